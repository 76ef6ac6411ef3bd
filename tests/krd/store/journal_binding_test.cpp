// Which update a journal completes, and the way out when none can: a file
// carries the mark and the id of the one update that marked it, and only
// that update's journal completes it; another update's journal (a twin's,
// a stale one brought back, one written through another name of the file)
// is said and left. A marked file whose journal is missing or another
// update's is read as it stands, with a warning on every open and the run's
// failure noted; its updates are refused, nothing written, until the
// journal is back or the file is taken as it stands, after which no journal
// written before applies to it. A torn final count never makes a reader
// spin.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "support/failnote.h"

namespace {

using journaltest::bytes_of;
using journaltest::Found;
using journaltest::path_of;
using journaltest::Parts;
using journaltest::Table;
namespace fs = std::filesystem;

class Binding : public Found {
protected:
    // Cuts the children's update off (opened by `via`) at the first write
    // call after which its journal is whole while the file has no mark yet.
    void journal_before_mark(std::string_view name, const std::string& via) {
        const std::string before = file_name(std::string(name) + ".unmarked");
        fs::copy_file(krd(name), before, fs::copy_options::overwrite_existing);
        for (int n = 1; n < 40; ++n) {
            ASSERT_EQ(cut_off_via(via, n), kCrashStatus) << n;
            const std::string at = real_path(via) + "-journal";
            if (journal_sound(name) && (disk_word(name, ROOT_UPDATES) & kKrdUpdateMark) == 0) return;
            fs::copy_file(before, krd(name), fs::copy_options::overwrite_existing);
            fs::remove(at);
        }
        FAIL() << "no crash point left a whole journal before the mark";
    }

    // The file is read as it stands beside a journal that cannot complete
    // it: opened with the warning and the run's failure noted, nothing
    // written, the journal (if any) left; an update is refused with the way
    // out, nothing written.
    void read_as_it_stands(const std::string& path, const std::string& where) {
        const std::string file = real_path(path);
        const std::string journal = file + "-journal";
        const bool had_journal = fs::exists(journal);
        const std::vector<char> held = bytes_of(file);
        const std::vector<char> journal_bytes = had_journal ? bytes_of(journal) : std::vector<char>{};
        take_failure_note();
        messages();
        Table& t = open_at(path);
        const std::vector<std::string> lines = messages();
        EXPECT_TRUE(any_line_has(lines, "WARNING: An update of the file was left unfinished")) << where << "\n" << ::testing::PrintToString(lines);
        EXPECT_TRUE(any_line_has(lines, "may hold words of two versions")) << where;
        EXPECT_TRUE(any_line_has(lines, "ASIS " + file)) << where;
        EXPECT_TRUE(take_failure_note()) << where;
        EXPECT_EQ(data_of(t, path_of(0)), reciotest::run(300, 0)) << where;
        Parts p = reciotest::parts(0, 0, 0, 10, 4242);
        EXPECT_NE(put(t, path_of(8), p), 0) << where;
        EXPECT_TRUE(any_line_has(messages(), "Nothing has been written")) << where;
        close(t);
        EXPECT_EQ(bytes_of(file), held) << where;
        EXPECT_EQ(fs::exists(journal), had_journal) << where;
        if (had_journal) {
            EXPECT_EQ(bytes_of(journal), journal_bytes) << where;
        }
    }
};

// Journals of another update beside a marked file: a twin's (both copies of
// one state, each cut off after its mark), one of an earlier update given
// up and brought back by a restore, and one written through the other name
// of a file with hard links in two folders (its update cut off before its
// mark, the other name's after it). None completes the file: it is read as
// it stands; its own journal, where there is one, completes it.
TEST_F(Binding, OnlyItsOwnUpdatesJournalCompletesAFile) {
    struct Case {
        const char* what;
        // Leaves the file `name` marked, a journal not its update's beside
        // it; returns the name to open it by, and where its own journal is
        // (empty: nowhere).
        std::function<std::pair<std::string, std::string>(const std::string& name)> make;
    };
    const auto cases = std::to_array<Case>({
        {"a twin's journal",
         [&](const std::string& name) {
             four_records(name);
             const std::string twin = name + "twin";
             fs::copy_file(krd(name), krd(twin));
             marked_crash(name, {}, true);
             marked_crash(twin, {}, true);
             fs::rename(journal(name), file_name(name + ".own"));
             fs::copy_file(journal(twin), journal(name));
             return std::make_pair(krd(name), file_name(name + ".own"));
         }},
        {"a stale journal brought back",
         [&](const std::string& name) {
             four_records(name);
             const std::string state = file_name(name + ".state");
             fs::copy_file(krd(name), state);
             marked_crash(name, {}, true);
             const std::string stale = file_name(name + ".stale");
             fs::rename(journal(name), stale);
             fs::copy_file(state, krd(name), fs::copy_options::overwrite_existing);  // the restore
             marked_crash(name, {}, true);
             fs::rename(journal(name), file_name(name + ".own"));
             fs::rename(stale, journal(name));  // brought back
             return std::make_pair(krd(name), file_name(name + ".own"));
         }},
        {"the other name's journal",
         [&](const std::string& name) {
             four_records(name);
             fs::create_directory(file_name(name + "-a"));
             fs::create_directory(file_name(name + "-b"));
             const std::string a = file_name(name + "-a/f.krd");
             const std::string b = file_name(name + "-b/f.krd");
             fs::rename(krd(name), a);
             fs::create_hard_link(a, b);
             journal_before_mark(name + "-a/f", a);
             marked_crash(name + "-b/f", b, true);
             return std::make_pair(a, b + "-journal");
         }},
    });
    for (const Case& c : cases) {
        const std::string name = "own" + std::to_string(&c - cases.data());
        const auto [path, own] = c.make(name);
        if (HasFatalFailure()) return;
        const std::vector<char> root = bytes_of(real_path(path));
        int32_t count = 0;
        std::memcpy(&count, root.data() + (ROOT_UPDATES - 1) * 4, 4);
        ASSERT_NE(count & kKrdUpdateMark, 0) << c.what;
        read_as_it_stands(path, c.what);
        // Its own journal completes it, the new version whole.
        const std::string beside = real_path(path) + "-journal";
        fs::remove(beside);
        if (own != beside) fs::rename(own, beside);
        Table& t = open_at(path);
        EXPECT_TRUE(reads_new(t)) << c.what;
        whole(t, true, c.what);
        close(t);
        EXPECT_FALSE(fs::exists(beside)) << c.what;
    }
}

// A marked file whose journal is gone: every open reads it as it stands
// with the warning; its updates are refused until it is taken as it stands,
// after which updates go on, a second take has nothing to do, and the old
// journal put back never applies again.
TEST_F(Binding, AFileWhoseJournalIsGoneIsTakenAsItStands) {
    marked_crash("gone");
    const std::string kept = file_name("gone.journal");
    fs::rename(journal("gone"), kept);
    read_as_it_stands(krd("gone"), "first open");
    read_as_it_stands(krd("gone"), "second open");

    Table& t = open("gone", 0);
    messages();
    EXPECT_EQ(krd_take_as_it_stands(t), 0);
    EXPECT_TRUE(any_line_has(messages(), "The file is taken as it stands"));
    EXPECT_EQ(disk_word("gone", ROOT_UPDATES) & kKrdUpdateMark, 0);
    Parts p = reciotest::parts(0, 0, 0, 10, 4242);
    EXPECT_EQ(put(t, path_of(8), p), 0);
    EXPECT_EQ(krd_take_as_it_stands(t), 0);
    EXPECT_TRUE(any_line_has(messages(), "carries no update left unfinished"));
    close(t);

    // The old journal back: it belongs to no update of the file any more.
    fs::copy_file(kept, journal("gone"));
    const std::vector<char> held = bytes_of(krd("gone"));
    take_failure_note();
    Table& r = open("gone", 0);
    EXPECT_TRUE(any_line_has(messages(), "does not belong to it as it stands"));
    EXPECT_EQ(bytes_of(krd("gone")), held);
    EXPECT_EQ(data_of(r, path_of(8)), reciotest::run(10, 4242));
    EXPECT_EQ(data_of(r, path_of(1)), reciotest::run(300, 100));
    close(r);

    // A file taken while its journal is there and applies is completed instead.
    marked_crash("back");
    Table& b = open("back", 0);
    EXPECT_TRUE(reads_new(b));
    EXPECT_EQ(krd_take_as_it_stands(b), 0);
    whole(b, true, "taken with its journal");
    close(b);
}

// An update killed in the write of its final count (two of its four bytes
// written) leaves word 56 marked and matching neither count. A process that
// may only read the file, in either access mode, reads the new version from
// the journal and ends; the file is left as it is for a process that can
// write, which completes it.
TEST_F(Binding, ATornFinalCountNeverMakesAReaderSpin) {
    for (const bool shared : {false, true}) {
        const std::string name = shared ? "torn-shared" : "torn";
        four_records(name);
        const std::string before = file_name(name + ".before");
        fs::copy_file(krd(name), before);
        // The final count is the last write of word 56 alone that leaves
        // the file marked when torn after two bytes.
        bool torn = false;
        for (int n = 1; n < 60 && !torn; ++n) {
            const int code = in_child([&] {
                if (shared) ZSET("MULT", "", 0);
                Table c{};
                int32_t status = -99;
                ZOPEN(c, krd(name), status);
                if (status != 0) return 1;
                set_file_fault(FileCall::kWrite, n, FileFault::kTorn, false, 2);
                update(c);
                ZCLOSE(c);
                return 0;
            });
            ASSERT_TRUE(code == kCrashStatus || code == 0) << n;
            const int32_t count = disk_word(name, ROOT_UPDATES);
            KrdJournal jn;
            std::string why;
            const std::vector<char> raw = bytes_of(journal(name));
            torn = code == kCrashStatus && (count & kKrdUpdateMark) != 0 &&
                   krd_journal_parse(std::as_bytes(std::span(raw)), jn, why) == KrdJournalFound::kJournal &&
                   count != jn.head.mark && count != jn.head.count && count != jn.head.old_count;
            if (!torn) {
                fs::copy_file(before, krd(name), fs::copy_options::overwrite_existing);
                fs::remove(journal(name));
            }
        }
        ASSERT_TRUE(torn) << name;
        const std::vector<char> held = bytes_of(krd(name));
        const std::string lines = file_name(name + ".lines");
        const pid_t pid = start_as_program(lines, 44, 2, [&] {
            ::alarm(20);
            if (shared) ZSET("MULT", "", 0);
            ZSET("READ", "ON", 0);
            Table r{};
            int32_t status = -99;
            ZOPEN(r, krd(name), status);
            if (status != 0) return 10;
            for (int k = 0; k < 3; ++k)
                if (data_of(r, path_of(1)) != reciotest::run(300, 50000)) return 11;
            ZCLOSE(r);
            return 0;
        });
        EXPECT_EQ(exit_status(pid), 0) << name << "\n" << file_text(lines);
        EXPECT_EQ(bytes_of(krd(name)), held) << name;
        Table& w = open(name, 0);
        whole(w, true, name);
        close(w);
        EXPECT_FALSE(has_journal(name)) << name;
    }
}

// The journal's bytes sealed again after a change: its checksum holds.
void reseal(std::vector<char>& j) {
    const uint64_t sum = krd_journal_checksum(std::as_bytes(std::span(j)).subspan(24));
    for (int k = 0; k < 8; ++k) j[16 + static_cast<std::size_t>(k)] = static_cast<char>(sum >> (8 * k));
}

// Word `word` of the root after the update in a journal's bytes (this
// machine's order: the file's and the journal's here).
void set_after_word(std::vector<char>& j, int word, int32_t value) {
    std::memcpy(j.data() + kKrdJournalRoots + KRECB + static_cast<std::size_t>(word - 1) * 4, &value, 4);
}

// A journal whose checksum holds and whose update is the file's, but whose
// root after the update is not a root the file may hold: named damage (a
// file size near 2^31 words, in the header too, no hash codes, bins per
// block out of bounds, the first bin far away, a negative number of
// records) and a table of random changes of its words. Each is either
// applied, the file then whole and sound, or refused as damaged before
// anything is written: the file byte for byte as it was, not grown, the
// journal kept.
TEST_F(Binding, TheRootAfterTheUpdateIsCheckedBeforeAnythingIsWritten) {
    marked_crash("model");
    const std::vector<char> raw = bytes_of(journal("model"));
    const std::string marked = file_name("model.marked");
    fs::copy_file(krd("model"), marked);
    struct Change {
        int word;
        int32_t value;
        bool damaged;  // certainly refused
    };
    std::vector<Change> changes{{ROOT_FSIZE, 0x7FFFFFFF, true}, {ROOT_MAXHASH, 0, true},
                                {ROOT_BINBLK, 99999, true},     {ROOT_BIN1, 0x7FFFFF00, true},
                                {ROOT_NREC, -1, true}};
    std::mt19937 random(59);
    for (int k = 0; k < 120; ++k) {
        const int word = static_cast<int>(random() % NPERM) + 1;
        const uint32_t how = random() % 3;
        int32_t value = 0;
        std::memcpy(&value, raw.data() + kKrdJournalRoots + KRECB + static_cast<std::size_t>(word - 1) * 4, 4);
        value = how == 0 ? static_cast<int32_t>(random())
                : how == 1 ? value + static_cast<int32_t>(random() % 9) - 4
                           : value ^ static_cast<int32_t>(1u << (random() % 32));
        changes.push_back({word, value, false});
    }
    int applied = 0;
    for (const Change& c : changes) {
        const std::string where = "word " + std::to_string(c.word) + " = " + std::to_string(c.value);
        std::vector<char> j = raw;
        set_after_word(j, c.word, c.value);
        if (c.word == ROOT_FSIZE) std::memcpy(j.data() + 56, &c.value, 4);
        reseal(j);
        fs::copy_file(marked, krd("model"), fs::copy_options::overwrite_existing);
        journaltest::put_bytes(journal("model"), j);
        const std::vector<char> held = bytes_of(krd("model"));
        messages();
        Table& t = *tables_.emplace_back(std::make_unique<Table>());
        int32_t status = -99;
        ZOPEN(t, krd("model"), status);
        const std::vector<std::string> lines = messages();
        if (status == kOpenJournal) {
            EXPECT_TRUE(any_line_has(lines, "is damaged")) << where;
            EXPECT_EQ(bytes_of(krd("model")), held) << where;
            EXPECT_EQ(bytes_of(journal("model")), j) << where;
            continue;
        }
        ++applied;
        EXPECT_FALSE(c.damaged) << where;
        ASSERT_EQ(status, 0) << where;
        EXPECT_FALSE(any_line_has(lines, "Damaged")) << where << "\n" << ::testing::PrintToString(lines);
        EXPECT_TRUE(reads_new(t)) << where;
        whole(t, true, where);
        EXPECT_FALSE(any_line_has(messages(), "Damaged")) << where;
        close(t);
    }
    EXPECT_GT(applied, 0);
}

// A look at a journal costs what the file and the journal hold, not what
// the journal claims: a journal whose run claims millions of records past
// the file's end, and a file of the journal's name of 2 GB (zeros, or a
// header claiming all of it), are reported within a second, the memory of
// the process that looks far below the file's size.
TEST_F(Binding, ALookAtAJournalCostsWhatTheFilesHold) {
    marked_crash("claims");
    const std::string marked = file_name("claims.marked");
    fs::copy_file(krd("claims"), marked);
    KrdJournal model;
    std::string why;
    const std::vector<char> raw = bytes_of(journal("claims"));
    ASSERT_EQ(krd_journal_parse(std::as_bytes(std::span(raw)), model, why), KrdJournalFound::kJournal) << why;
    const int32_t last = (model.head.file_size - 1) / KRECL + 1;

    // One run the file is to hold: 16.9 million records past its end.
    std::vector<KrdJournalRun> runs{{last + 1, 16900000, 0, false, true}};
    std::vector<std::byte> bytes(krd_journal_place(runs));
    std::copy(model.bytes.begin() + kKrdJournalRoots, model.bytes.begin() + kKrdJournalRunsFrom,
              bytes.begin() + kKrdJournalRoots);
    KrdJournalHead head = model.head;
    head.file_size = (last + 16900000) * KRECL;
    head.space_sum = 12345;
    std::memcpy(bytes.data() + kKrdJournalRoots + KRECB + (ROOT_FSIZE - 1) * 4, &head.file_size, 4);
    krd_journal_seal(bytes, runs, head);
    journaltest::put_bytes(journal("claims"), std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto started = std::chrono::steady_clock::now();
    Table& t = open_at(krd("claims"));  // read as it stands: the journal is not its update's
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(bytes_of(krd("claims")), bytes_of(marked));
    close(t);

    // A file of 2 GB at the journal's name, in a child whose memory is measured.
    for (const bool header : {false, true}) {
        const std::string where = header ? "a header claiming 2 GB" : "2 GB of zeros";
        fs::remove(journal("claims"));
        std::vector<char> start(kKrdJournalHeader, '\0');
        const uint64_t length = 0x7FFFFFFF;
        if (header) {
            std::memcpy(start.data(), "KRDJNL02LIVE", 12);
            start[12] = static_cast<char>(kKrdJournalHeader);
            std::memcpy(start.data() + 24, &length, 8);
        }
        journaltest::put_bytes(journal("claims"), start);
        fs::resize_file(journal("claims"), length);
        started = std::chrono::steady_clock::now();
        const std::string lines = file_name("claims.lines");
        const pid_t pid = start_as_program(lines, 44, 2, [&] {
            Table r{};
            int32_t status = -99;
            ZOPEN(r, krd("claims"), status);
            return status == kOpenJournal ? 0 : 10;
        });
        EXPECT_EQ(exit_status(pid), 0) << where << "\n" << file_text(lines);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << where;
        struct rusage use {};
        ::getrusage(RUSAGE_CHILDREN, &use);
        EXPECT_LT(use.ru_maxrss, 1024 * 1024) << where;  // kilobytes: under 1 GB, 2 GB never held
        EXPECT_NE(file_text(lines).find(header ? "is damaged" : "is not a journal"), std::string::npos) << where;
        EXPECT_EQ(bytes_of(krd("claims")), bytes_of(marked)) << where;
    }
}

// A file whose real path is longer than the system resolves in one name,
// reached through symbolic links: an update cut off after its mark leaves
// its journal beside the real file, never beside the link, and another name
// of the file finds it there and completes the update.
TEST_F(Binding, AJournalLiesBesideARealPathOfAnyLength) {
    // The write call of the mark, found on a file of a short name.
    four_records("probe");
    const std::string probe_before = file_name("probe.before");
    fs::copy_file(krd("probe"), probe_before);
    int mark_call = 0;
    for (int n = 1; n < 40 && mark_call == 0; ++n) {
        ASSERT_EQ(cut_off_via(krd("probe"), n), kCrashStatus);
        if ((disk_word("probe", ROOT_UPDATES) & kKrdUpdateMark) != 0) mark_call = n;
        fs::copy_file(probe_before, krd("probe"), fs::copy_options::overwrite_existing);
        fs::remove(journal("probe"));
    }
    ASSERT_GT(mark_call, 0);

    // 24 folders of 200 characters: a real path of about 4,900.
    four_records("long");
    int folder = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string first_half;
    std::string second_half;
    for (int k = 0; k < 24; ++k) {
        const std::string part(200, static_cast<char>('a' + k));
        ASSERT_EQ(::mkdirat(folder, part.c_str(), 0700), 0) << std::strerror(errno);
        const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        (k < 12 ? first_half : second_half) += part + "/";
    }
    ASSERT_EQ(::renameat(AT_FDCWD, krd("long").c_str(), folder, "long.krd"), 0) << std::strerror(errno);
    // "mid" leads halfway down; "link.krd" and "other.krd" from there to the file.
    fs::create_symlink(dir_ / first_half, file_name("mid"));
    fs::create_symlink("mid/" + second_half + "long.krd", file_name("link.krd"));
    fs::create_symlink("mid/" + second_half + "long.krd", file_name("other.krd"));
    ASSERT_TRUE(real_path(file_name("link.krd")).empty());  // too long for the system at once

    ASSERT_EQ(cut_off_via(file_name("link.krd"), mark_call), kCrashStatus);
    ASSERT_NE(disk_word("link", ROOT_UPDATES) & kKrdUpdateMark, 0);
    struct stat st {};
    EXPECT_EQ(::fstatat(folder, "long.krd-journal", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_FALSE(fs::exists(file_name("link.krd-journal")));
    messages();
    Table& t = open_at(file_name("other.krd"));
    EXPECT_TRUE(any_line_has(messages(), "was completed from its journal"));
    EXPECT_TRUE(reads_new(t));
    whole(t, true, "by the other name");
    close(t);
    EXPECT_NE(::fstatat(folder, "long.krd-journal", &st, AT_SYMLINK_NOFOLLOW), 0);
    // The test's folder goes with its deep folders, which no name reaches at once.
    for (int k = 23; k >= 0; --k) {
        ::unlinkat(folder, "long.krd", 0);
        const int up = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = up;
        ::unlinkat(folder, std::string(200, static_cast<char>('a' + k)).c_str(), AT_REMOVEDIR);
    }
    ::close(folder);
}

}  // namespace
