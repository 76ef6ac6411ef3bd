// The run's own files and the side files it makes as it goes.
#include "support/sidefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/platform.h"
#include "support/units.h"

namespace {

struct RunFileEntry {
    // One entry stands for one keyword: set_run_file overwrites the name in place, and an entry
    // whose name is empty stays in the table but is passed over by run_file_at.
    std::string keyword;
    std::string name;
    bool written = false;
};

// The files start-up named: part of the operating-system layer's state, as
// the unit table is.
std::vector<RunFileEntry>& run_files_named() {
    static std::vector<RunFileEntry> files;
    return files;
}

std::string system_error_text(int error) { return std::strerror(error); }

// What a unit holding the file is, for a message (which names the file).
std::string unit_holding_text(int unit) {
    if (unit == kConsoleIn) return "standard input";
    if (unit == kConsoleOut) return "standard output";
    return "a file the run has open";
}

// The permission bits of a file made new: read and write, no wider than the
// served file's, less the umask.
mode_t new_file_bits(std::string_view serves) {
    // Starts from read and write for all and only takes bits away: a served file of mode 0664
    // under a umask of 022 gives 0644. When the served file cannot be looked up, only the umask
    // narrows the bits.
    mode_t bits = 0666;
    std::string path;
    struct stat st {};
    if (!serves.empty() && system_name(serves, path) && !path.empty() && ::stat(path.c_str(), &st) == 0)
        bits &= st.st_mode;
    return bits & ~static_cast<mode_t>(creation_mask());
}

}  // namespace

bool names_krd_journal(std::string_view name) {
    const std::string_view n = trimmed(name);
    if (!n.ends_with(kKrdJournalSuffix)) return false;
    const std::string_view stem = n.substr(0, n.size() - kKrdJournalSuffix.size());
    // The length test comes first so that the index cannot run below 0. "A.KRD-journal" passes
    // with the five-character stem "A.KRD"; ".KRD-journal" has a stem of four and fails.
    return stem.size() >= 5 && stem[stem.size() - 4] == '.';
}

void set_run_file(std::string_view keyword, WholeName name, bool written) {
    std::vector<RunFileEntry>& files = run_files_named();
    for (RunFileEntry& f : files) {
        if (f.keyword != keyword) continue;
        f.name = std::string(name.text);
        f.written = written;
        return;
    }
    files.push_back(RunFileEntry{std::string(keyword), std::string(name.text), written});
}

void set_run_file(std::string_view keyword, std::string_view name, bool written) {
    set_run_file(keyword, WholeName{trimmed(name)}, written);
}

void forget_run_files() { run_files_named().clear(); }

// The table is searched before the units, so a file that is both named at start-up and open on a
// unit is reported by its keyword. Each recorded name is looked up afresh on every call, so a file
// made since it was recorded is compared as it is now.
std::string run_file_at(const FilePlace& place, std::string_view own, int own_unit) {
    for (const RunFileEntry& f : run_files_named()) {
        if (f.keyword == own || f.name.empty()) continue;
        const FilePlace there = file_place(WholeName{f.name});
        // A file the run only reads cannot be harmed while it does not exist; one the run writes
        // is compared even then, by the place it will take.
        if (!f.written && !there.id.known) continue;
        if (same_place(place, there)) return "the " + f.keyword + " file";
    }
    // Units are matched by file identity, which a file not yet made does not have.
    if (!place.id.known) return {};
    if (const int unit = unit_holding_file(place.id, own_unit); unit >= 0) return unit_holding_text(unit);
    return {};
}

std::string run_file_clash(WholeName name, std::string_view own, int own_unit) {
    const FilePlace place = file_place(name);
    if (std::string run_file = run_file_at(place, own, own_unit); !run_file.empty()) return run_file;
    // Only an existing file can hold the mark. The test ignores own and own_unit, so a KRD file is
    // reported even under the caller's own keyword.
    if (place.id.known && file_begins_with(name, kKrdFileMark)) return "a KRD file";
    return {};
}

std::string run_file_clash(std::string_view name, std::string_view own, int own_unit) {
    return run_file_clash(WholeName{trimmed(name)}, own, own_unit);
}

SideFile::~SideFile() {
    // settled_ starts true and stays true when an open fails or takes an existing file in place,
    // so in those cases nothing is removed here.
    if (!settled_) discard();
}

bool SideFile::open(std::string_view name, std::string_view serves, SideFileWay way) {
    if (!settled_) discard();
    name_ = std::string(trimmed(name));
    replacement_.discard();
    replacing_ = false;
    problem_.clear();
    handle_ = -1;
    made_ = false;
    refused_ = false;
    clashed_ = false;
    // Stays true through all the checks below and turns false only once this open has made or
    // begun something that must be committed or discarded. An early return therefore leaves the
    // destructor nothing to do.
    settled_ = true;
    const auto refuse = [&](std::string why) {
        problem_ = name_ + " " + why;
        refused_ = true;
        return false;
    };
    const auto fail = [&](int error) {
        problem_ = name_ + ": " + system_error_text(error);
        return false;
    };

    std::string path;
    if (!system_name(name_, path) || path.empty()) return fail(EINVAL);
    // Comes before the link and file-type tests, so a clash with one of the run's files is what
    // gets reported, with clashed_ set, even if a later test would refuse the name too.
    if (const std::string clash = run_file_clash(name_); !clash.empty()) {
        clashed_ = true;
        return refuse("is " + clash);
    }

    // A file there: a regular file of one link, reached without a link and
    // opened without waiting on a device. (Replaced or kept, it is never
    // written through another name.)
    struct stat st {};
    // lstat looks at the name itself; stat would follow a symbolic link and hide it from the next
    // test.
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (there && S_ISLNK(st.st_mode)) return refuse("is a symbolic link");
    if (there && !S_ISREG(st.st_mode)) return refuse("is not a regular file");
    if (there && st.st_nlink != 1) return refuse("has more than one name (a hard link)");

    if (way == SideFileWay::kReplace) {
        // One that cannot be read is never replaced unread.
        if (there && ::access(path.c_str(), R_OK) != 0) return fail(errno);
        if (!replacement_.open(path, false)) {
            problem_ = replacement_.problem();
            return false;
        }
        handle_ = replacement_.new_handle();
        if (handle_ < 0) {
            // errno is saved before the discard, whose own system calls may change it.
            const int error = errno;
            replacement_.discard();
            return fail(error);
        }
        // Only a replacement for a missing file takes its bits from the served file. One that
        // replaces an existing file is left with the bits replacement_ gave it.
        if (!there && !serves.empty()) ::fchmod(handle_, new_file_bits(serves));
        replacing_ = true;
        made_ = !replacement_.in_place();
        settled_ = false;
        return true;
    }

    // Creation is tried first and opening second, so the system decides whether the file exists.
    // Had the lstat result above decided it, a file appearing in between would be missed.
    if (HCREATEPLAIN(path, new_file_bits(serves), handle_) == PlainOpen::kOpened) {
        made_ = true;
        settled_ = false;
        return true;
    }
    if (errno != EEXIST || way == SideFileWay::kMakeNew) return fail(errno);
    // What is opened, not what the name showed a moment before.
    switch (HOPENPLAIN(path, true, handle_)) {
    // An existing file opened in place leaves made_ false and settled_ true: commit has nothing to
    // do, and neither a discard nor the destructor removes it.
    case PlainOpen::kOpened: return true;
    case PlainOpen::kSymlink: return refuse("is a symbolic link");
    case PlainOpen::kNotRegular:
    case PlainOpen::kLinked: return refuse("is not a regular file of one link");
    case PlainOpen::kMissing:
    case PlainOpen::kFailed: break;
    }
    return fail(errno);
}

std::string SideFile::message() const { return " ERROR - FILE NOT WRITTEN: " + problem_; }

bool SideFile::commit() {
    if (settled_) return true;
    // Set before the replacement is tried, so a failed commit is final and the destructor does not
    // discard a second time.
    settled_ = true;
    if (!replacing_) return true;
    replacing_ = false;
    made_ = false;
    if (replacement_.commit()) return true;
    problem_ = replacement_.problem();
    return false;
}

void SideFile::discard() {
    settled_ = true;
    if (replacing_) {
        replacement_.discard();
        replacing_ = false;
    } else if (made_) {
        ::unlink(name_.c_str());
    }
    made_ = false;
}

bool SideFile::settle_unit(int32_t unit, bool keep_open) {
    if (replacing_) {
        // The flags are cleared before the call because replacement_ now carries the outcome
        // either way; neither the destructor nor a later commit may act on it again. From here on
        // written_name() gives the file's own name.
        settled_ = true;
        replacing_ = false;
        made_ = false;
        if (replacement_.settle_unit(unit, keep_open)) return true;
        problem_ = replacement_.problem();
        return false;
    }
    // The error is held in a local, so the file removal inside discard cannot change the reason
    // put into problem_. The commit at the end is reached only when the unit reported no failed
    // write.
    if (const int error = unit_settle(unit, keep_open); error != 0) {
        discard();
        problem_ = name_ + ": " + system_error_text(error);
        return false;
    }
    return commit();
}
