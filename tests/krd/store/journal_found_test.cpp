// What a process does with the journal it finds beside a file: the journal
// is looked for beside the file's real path, so every name of the file that
// resolves to it finds it; a file carrying the mark of an update left
// unfinished is refused, nothing read, written or removed, while its journal
// is missing, unusable or not its state's; a journal is never followed
// through a link, never opened so that the run waits, never written through;
// its bits are never wider than the file's; a journal whose checksum holds
// but whose runs leave the file is damaged; and a file and its journal
// written in the other byte order still belong together.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "krd/store/plist.h"
#include "krd/store/zopen.h"
#include "support/platform.h"

namespace {

using journaltest::Journal;
using journaltest::path_of;
using journaltest::Parts;
using journaltest::Table;
namespace fs = std::filesystem;

using journaltest::bytes_of;
using journaltest::put_bytes;
using journaltest::Found;

// A table of the names that open a file after an update was cut off right
// after its mark (the crash by one name, the open by another): a name that
// resolves to the file's real path (the file's own, a symbolic link, a
// relative name) finds the journal and reads the new version; a hard link
// has another real path and finds none there: the marked file is read as it
// stands, with a warning naming the journal looked for, nothing written, the
// journal left where it is; by the name the update used, the file is read
// whole.
TEST_F(Found, EveryNameOfTheFileFindsItsJournalOrTheFileIsRefused) {
    enum class Via { kOwn, kSymlink, kHardLink, kRelative };
    struct Case {
        Via crash;
        Via open;
        bool found;
    };
    const auto cases = std::to_array<Case>({
        {Via::kOwn, Via::kOwn, true},
        {Via::kOwn, Via::kSymlink, true},
        {Via::kSymlink, Via::kOwn, true},
        {Via::kOwn, Via::kRelative, true},
        {Via::kOwn, Via::kHardLink, false},
        {Via::kHardLink, Via::kOwn, false},
        {Via::kHardLink, Via::kHardLink, true},
    });
    for (const Case& c : cases) {
        const std::string name = "names" + std::to_string(&c - cases.data());
        four_records(name);
        const std::string symlink = file_name(name + "-sym.krd");
        const std::string hard = file_name(name + "-hard.krd");
        fs::create_symlink(krd(name), symlink);
        fs::create_hard_link(krd(name), hard);
        const auto path = [&](Via v) {
            switch (v) {
            case Via::kOwn: return krd(name);
            case Via::kSymlink: return symlink;
            case Via::kHardLink: return hard;
            case Via::kRelative: return fs::relative(krd(name)).string();
            }
            return krd(name);
        };
        const std::string where = "case " + std::to_string(&c - cases.data());
        marked_crash(name, path(c.crash), true);
        const std::string journal_at = real_path(path(c.crash)) + "-journal";
        ASSERT_TRUE(fs::exists(journal_at)) << where;
        const std::vector<char> held = bytes_of(krd(name));
        messages();
        if (!c.found) {
            EXPECT_EQ(open_status(path(c.open)), kOpenOk) << where;  // read as it stands, with a warning
            const std::vector<std::string> lines = messages();
            EXPECT_TRUE(any_line_has(lines, real_path(path(c.open)) + "-journal is missing")) << where;
            EXPECT_EQ(bytes_of(krd(name)), held) << where;
            EXPECT_TRUE(fs::exists(journal_at)) << where;
            EXPECT_FALSE(fs::exists(real_path(path(c.open)) + "-journal")) << where;
        }
        // By the name the update used, or any resolving to it, the file is whole.
        Table& t = open_at(c.found ? path(c.open) : path(c.crash));
        EXPECT_TRUE(reads_new(t)) << where;
        whole(t, true, where);
        close(t);
        EXPECT_FALSE(fs::exists(journal_at)) << where;
    }
}

// Journals that belong to another file or another state: a crash journal
// copied beside another file of the same count, the file replaced by a
// backup taken before the update (in single-user access that backup lacks
// the space the update added, which the journal does not hold) or before an
// earlier update, by a new file, or updated further, and an ended journal
// beside the backup of its update's state. Only the journal of the state
// applies (a shared access journal holds the update's new space too, and
// applies to the backup of its state); another, beside a file without a
// mark, is said and left, and the next update removes it, saying so;
// beside a file with a mark, the file is read as it stands.
TEST_F(Found, OnlyTheJournalOfTheFilesStateApplies) {
    const std::string older = file_name("x.older");  // one update before the journal's state
    {
        Table& t = open("x", 1);
        for (int k = 0; k < 4; ++k) {
            if (k == 3) fs::copy_file(krd("x"), older);
            Parts p = reciotest::parts(0, 0, 0, 300, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        close(t);
    }
    marked_crash("x", {}, true);
    const std::string jx = file_name("x.journal");
    fs::copy_file(journal("x"), jx);
    const std::string before = file_name("x.before");  // the state the journal was written for
    struct Case {
        const char* what;
        std::function<void(const std::string& name)> make;  // the file, without its journal
        bool applies;
    };
    const auto cases = std::to_array<Case>({
        {"another file of the same count",
         [&](const std::string& name) {
             Table& t = open(name, 1);
             for (int k = 0; k < 4; ++k) {
                 Parts p = reciotest::parts(0, 0, 0, 300, 7 * k);
                 ASSERT_EQ(put(t, path_of(k), p), 0);
             }
             close(t);
         },
         false},
        {"a backup of the state it was written for, without the new space",
         [&](const std::string& name) { fs::copy_file(before, krd(name)); }, false},
        {"a backup of the state a shared-access journal was written for",
         [&](const std::string& name) {
             marked_crash(name, {}, false, true);
             fs::copy_file(file_name(name + ".before"), krd(name), fs::copy_options::overwrite_existing);
             fs::copy_file(journal(name), file_name(name + ".journal"));
         },
         true},
        {"a backup from before an earlier update", [&](const std::string& name) { fs::copy_file(older, krd(name)); },
         false},
        {"the file made anew", [&](const std::string& name) { close(open(name, 1)); }, false},
        {"the file updated further",
         [&](const std::string& name) {
             fs::copy_file(before, krd(name));
             fs::copy_file(jx, journal(name));
             Table& t = open(name, 0);  // the journal applies
             Parts p = reciotest::parts(0, 0, 0, 30, 999);
             ASSERT_EQ(put(t, path_of(5), p), 0);
             close(t);
         },
         false},
    });
    for (const Case& c : cases) {
        const std::string name = "foreign" + std::to_string(&c - cases.data());
        c.make(name);
        const std::string own = file_name(name + ".journal");
        fs::copy_file(fs::exists(own) ? own : jx, journal(name), fs::copy_options::overwrite_existing);
        const std::vector<char> held = bytes_of(krd(name));
        messages();
        Table& t = open(name, 0);
        const std::vector<std::string> lines = messages();
        EXPECT_EQ(reads_new(t), c.applies) << c.what;
        if (c.applies) {
            whole(t, true, c.what);
            EXPECT_FALSE(has_journal(name)) << c.what;
        } else {
            EXPECT_TRUE(any_line_has(lines, "does not belong to it as it stands")) << c.what;
            EXPECT_EQ(bytes_of(krd(name)), held) << c.what;
            EXPECT_TRUE(has_journal(name)) << c.what;
            Parts p = reciotest::parts(0, 0, 0, 10, 4242);
            EXPECT_EQ(put(t, path_of(8), p), 0) << c.what;
            EXPECT_TRUE(any_line_has(messages(), "This update removes it")) << c.what;
            EXPECT_FALSE(has_journal(name)) << c.what;
        }
        close(t);
    }

    // Beside a file that carries another update's mark, the copy does not
    // apply: the file is read as it stands.
    marked_crash("y");
    fs::copy_file(jx, journal("y"), fs::copy_options::overwrite_existing);
    const std::vector<char> held = bytes_of(krd("y"));
    messages();
    EXPECT_EQ(open_status(krd("y")), kOpenOk);
    EXPECT_TRUE(any_line_has(messages(), "belongs to another file, or to another state of this file"));
    EXPECT_EQ(bytes_of(krd("y")), held);
    EXPECT_EQ(bytes_of(journal("y")), bytes_of(jx));

    // In shared access a journal is ended before the update lock goes: put
    // back beside a backup of the state before its update, it applies no more.
    four_records("ended");
    fs::copy_file(krd("ended"), file_name("ended.before"));
    ZSET("MULT", "", 0);
    Table& w = open("ended", 0);
    Parts p = reciotest::parts(0, 0, 0, 300, 50000);
    ASSERT_EQ(put(w, path_of(1), p), 0);
    ASSERT_TRUE(has_journal("ended"));
    fs::copy_file(journal("ended"), file_name("ended.journal"));
    close(w);
    fs::copy_file(file_name("ended.before"), krd("ended"), fs::copy_options::overwrite_existing);
    fs::copy_file(file_name("ended.journal"), journal("ended"), fs::copy_options::overwrite_existing);
    Table& r = open("ended", 0);
    EXPECT_EQ(data_of(r, path_of(1)), reciotest::run(300, 100));
    close(r);
    EXPECT_FALSE(has_journal("ended"));  // the close removes an ended journal
}

// What stands at the journal's name and is no journal the run may read: a
// FIFO, a directory, a device, a symbolic link (dangling, to another file,
// to the KRD file itself), a file of two links. Beside a file with a mark,
// the open is refused at once (a child with a time limit), with the journal
// named and the reason; beside a file without one, the file opens and reads
// as it stands, and an update is refused; either way nothing is written,
// through the name or into the file, and nothing removed.
TEST_F(Found, WhatIsNoJournalIsNeverOpenedFollowedWrittenOrRemoved) {
    struct Case {
        const char* what;
        const char* reason;
        std::function<bool(const std::string& at, const std::string& name)> make;  // false: not here
    };
    const auto cases = std::to_array<Case>({
        {"a FIFO", "is not a regular file", [](const std::string& at, const std::string&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"a directory", "is not a regular file", [](const std::string& at, const std::string&) { return fs::create_directory(at); }},
        {"a device", "is not a regular file",
         [](const std::string& at, const std::string&) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"a dangling symbolic link", "is a symbolic link",
         [this](const std::string& at, const std::string&) {
             fs::create_symlink(file_name("nowhere"), at);
             return true;
         }},
        {"a symbolic link to another file", "is a symbolic link",
         [this](const std::string& at, const std::string&) {
             put_bytes(file_name("target"), std::vector<char>(2000, 'x'));
             fs::create_symlink(file_name("target"), at);
             return true;
         }},
        {"a symbolic link to the KRD file", "is a symbolic link",
         [this](const std::string& at, const std::string& name) {
             fs::create_symlink(krd(name), at);
             return true;
         }},
        {"a file of two links", "has more than one link",
         [this](const std::string& at, const std::string&) {
             put_bytes(file_name("linked"), std::vector<char>(2000, 'y'));
             fs::create_hard_link(file_name("linked"), at);
             return true;
         }},
    });
    for (const Case& c : cases) {
        for (const bool marked : {true, false}) {
            const std::string name = std::string("nojournal") + std::to_string(&c - cases.data()) + (marked ? "m" : "u");
            if (marked) marked_crash(name);
            else four_records(name);
            fs::remove(journal(name));
            if (!c.make(journal(name), name)) continue;  // no devices here
            const std::string where = std::string(c.what) + (marked ? ", marked" : "");
            const fs::file_status kind = fs::symlink_status(journal(name));
            const std::vector<char> held = bytes_of(krd(name));
            const std::vector<char> target = bytes_of(file_name("target"));
            const std::vector<char> linked = bytes_of(file_name("linked"));
            const std::string lines = file_name(name + ".lines");
            // A child: a wait on the FIFO would end it by the alarm.
            const pid_t pid = start_as_program(lines, 44, 4, [&] {
                ::alarm(10);
                KRDSET.abort_on_error = false;
                Table t{};
                int32_t status = -99;
                ZOPEN(t, krd(name), status);
                if (marked) return status == kOpenJournal ? 0 : 10;
                if (status != 0) return 11;
                if (data_of(t, path_of(1)) != reciotest::run(300, 100)) return 12;
                Parts p = reciotest::parts(0, 0, 0, 300, 777);
                if (put(t, path_of(1), p) == 0) return 13;
                ZCLOSE(t);
                return 0;
            });
            EXPECT_EQ(exit_status(pid), 0) << where << "\n" << file_text(lines);
            const std::string text = file_text(lines);
            EXPECT_NE(text.find(journal(name) + " " + c.reason), std::string::npos) << where << "\n" << text;
            EXPECT_EQ(bytes_of(krd(name)), held) << where;
            EXPECT_EQ(fs::symlink_status(journal(name)).type(), kind.type()) << where;
            EXPECT_EQ(bytes_of(file_name("target")), target) << where;
            EXPECT_EQ(bytes_of(file_name("linked")), linked) << where;
            fs::remove_all(journal(name));
            fs::remove(file_name("target"));
            fs::remove(file_name("linked"));
        }
    }
}

// Journals whose checksum holds but whose runs cannot be an update's: runs
// past the file's end, at the largest record, past 2^31 words, overlapping,
// holding the root, absurd counts of records or runs. Each is damaged:
// beside a file with a mark the file is refused, nothing written, the file
// not grown; beside a file without one it is said and left.
TEST_F(Found, ACraftedJournalIsDamagedAndNothingIsWritten) {
    marked_crash("model");
    const std::vector<char> raw = bytes_of(journal("model"));
    KrdJournal model;
    std::string why;
    ASSERT_EQ(krd_journal_parse(std::as_bytes(std::span(raw)), model, why), KrdJournalFound::kJournal) << why;
    const int32_t last_record = (model.head.file_size - 1) / KRECL + 1;

    // A journal of the model's header and roots, with these runs of zeros;
    // `patch` changes its bytes before it is sealed again.
    const auto crafted = [&](std::vector<KrdJournalRun> runs,
                             const std::function<void(std::vector<std::byte>&)>& patch = nullptr) {
        std::vector<std::byte> bytes(runs.empty() || runs.front().n < 1000 ? krd_journal_place(runs) : kKrdJournalRunsFrom + 8);
        std::copy(model.bytes.begin() + kKrdJournalRoots, model.bytes.begin() + kKrdJournalRunsFrom,
                  bytes.begin() + kKrdJournalRoots);
        if (runs.front().n >= 1000) {
            // A run too long to hold: its head alone.
            runs.front().at = kKrdJournalRunsFrom + 8;
        }
        krd_journal_seal(bytes, runs, model.head);
        if (patch) {
            patch(bytes);
            const uint64_t sum = krd_journal_checksum(std::span<const std::byte>(bytes).subspan(24));
            for (int k = 0; k < 8; ++k) bytes[16 + static_cast<std::size_t>(k)] = static_cast<std::byte>(sum >> (8 * k));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    const std::vector<Case> cases{
        {"a run past the end", crafted({{last_record + 1, 1, 0, true}})},
        {"a run at the largest record", crafted({{0x7FFFFF00, 1, 0, true}})},
        {"a run past 2^31 words", crafted({{0x7FFFFFFF, 2, 0, true}})},
        {"runs that overlap", crafted({{5, 3, 0, true}, {6, 2, 0, true}})},
        {"a run holding the root", crafted({{1, 2, 0, true}})},
        {"a run of absurdly many records", crafted({{5, 0x7FFFFFFF, 0, true}})},
        {"absurdly many runs", crafted({{5, 1, 0, true}}, [](std::vector<std::byte>& b) {
             for (int k = 0; k < 4; ++k) b[52 + static_cast<std::size_t>(k)] = std::byte{0xFF};
         })},
        {"a file size past 2^31 words", crafted({{5, 1, 0, true}}, [](std::vector<std::byte>& b) {
             for (int k = 0; k < 4; ++k) b[56 + static_cast<std::size_t>(k)] = std::byte{0xFF};
         })},
    };
    for (const Case& c : cases) {
        KrdJournal j;
        EXPECT_EQ(krd_journal_parse(c.bytes, j, why), KrdJournalFound::kDamaged) << c.what;
        for (const bool marked : {true, false}) {
            const std::string name = std::string("crafted") + std::to_string(&c - cases.data()) + (marked ? "m" : "u");
            if (marked) marked_crash(name);
            else four_records(name);
            put_bytes(journal(name), std::span(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()));
            const std::vector<char> held = bytes_of(krd(name));
            messages();
            if (marked) {
                EXPECT_EQ(open_status(krd(name)), kOpenJournal) << c.what;
            } else {
                Table& t = open(name, 0);
                EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(300, 100)) << c.what;
                close(t);
            }
            EXPECT_TRUE(any_line_has(messages(), "is damaged")) << c.what;
            EXPECT_EQ(bytes_of(krd(name)), held) << c.what;
            EXPECT_TRUE(has_journal(name)) << c.what;
        }
    }
}

// A file already open when another process dies in an update whose journal
// then goes away: it is read and listed as it stands, with the journal named
// once, and its updates are refused, nothing written; once the journal is
// back, the next read completes the update and the file reads the new
// version.
TEST_F(Found, AnOpenFileIsRefusedUntilItsJournalIsBack) {
    four_records("away");
    Table& b = open("away", 0);
    ASSERT_EQ(data_of(b, path_of(1)), reciotest::run(300, 100));
    marked_crash("away", {}, true);
    const std::string aside = file_name("away.aside");
    fs::rename(journal("away"), aside);
    const std::vector<char> held = bytes_of(krd("away"));
    messages();
    EXPECT_EQ(data_of(b, path_of(1)), reciotest::run(300, 100));
    EXPECT_EQ(ifl(b, IFL_STATUS), 0);
    EXPECT_EQ(data_of(b, path_of(0)), reciotest::run(300, 0));
    int32_t listed = 0;
    EXPECT_EQ(list(b, "", &listed).size(), 4u);
    Parts p = reciotest::parts(0, 0, 0, 300, 777);
    EXPECT_NE(put(b, path_of(3), p), 0);
    int refusals = 0;
    for (const std::string& line : messages()) refusals += line.find("WARNING: An update of the file was left unfinished") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(bytes_of(krd("away")), held);

    fs::rename(aside, journal("away"));
    EXPECT_TRUE(reads_new(b));
    EXPECT_EQ(ifl(b, IFL_STATUS), 0);
    whole(b, true, "the journal back");
    EXPECT_FALSE(has_journal("away"));
}

// A journal that is there but cannot be read (the disk fails the read) is
// never taken for one that does not apply: the look says why, and the
// journal is kept; beside the marked file the open is refused.
TEST_F(Found, AJournalThatCannotBeReadIsKept) {
    marked_crash("eio");
    const KrdJournalFile j{-1, journal("eio"), 0600};
    KrdJournal found;
    std::string why;
    set_file_fault(FileCall::kRead, 1, FileFault::kIoError, true);
    EXPECT_EQ(krd_journal_look(j, found, why), KrdJournalFound::kUnreadable);
    set_file_fault(FileCall::kRead, 0, FileFault::kNone);
    EXPECT_EQ(why, "cannot be read: Input/output error");
    EXPECT_TRUE(has_journal("eio"));
    EXPECT_EQ(krd_journal_look(j, found, why), KrdJournalFound::kJournal);
}

// A journal's permission bits are the file's, whatever the umask: a new
// journal's (single-user access, left by a crash) and an ended one kept
// beside the file (shared access), one found wider is narrowed.
TEST_F(Found, AJournalIsAsPrivateAsItsFile) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        for (const mode_t bits : {mode_t{0600}, mode_t{0640}, mode_t{0666}}) {
            const std::string where = "umask " + std::to_string(mask) + ", file " + std::to_string(bits);
            const std::string name = "mode" + std::to_string(mask) + "_" + std::to_string(bits);
            const mode_t saved = ::umask(mask);
            four_records(name);
            fs::permissions(krd(name), static_cast<fs::perms>(bits));
            marked_crash(name);
            fs::permissions(krd(name), static_cast<fs::perms>(bits));
            struct stat st {};
            ASSERT_EQ(::stat(journal(name).c_str(), &st), 0) << where;
            EXPECT_EQ(st.st_mode & 0777, bits) << where;
            Table& t = open(name, 0);
            close(t);
            ZSET("MULT", "", 0);
            Table& s = open(name, 0);
            Parts p = reciotest::parts(0, 0, 0, 300, 5);
            ASSERT_EQ(put(s, path_of(1), p), 0) << where;
            ASSERT_EQ(::stat(journal(name).c_str(), &st), 0) << where;
            EXPECT_EQ(st.st_mode & 0777, bits) << where;
            // An ended journal found wider than the file is narrowed.
            fs::permissions(journal(name), fs::perms(0666));
            ASSERT_EQ(put(s, path_of(1), p), 0) << where;
            ASSERT_EQ(::stat(journal(name).c_str(), &st), 0) << where;
            EXPECT_EQ(st.st_mode & 0777, bits) << where;
            close(s);
            ::umask(saved);
        }
    }
}

// A run that cannot make or replace the journal (a folder it may not write,
// another user's ended journal in a folder with the sticky bit) fails the
// update with a message naming the journal and the reason, and writes
// nothing. The runs are another user's: the test's own user may be root.
TEST_F(Found, AnUpdateThatCannotMakeItsJournalSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
    fs::permissions(dir_, fs::perms(0711));  // the other user reaches the folders below
    struct Case {
        const char* what;
        mode_t folder;
        bool ended_journal;  // another user's ended journal lies there
        const char* reason;
    };
    const auto cases = std::to_array<Case>({
        {"a folder without write access", 0755, false, "an update needs write access to the file's folder"},
        {"another user's journal in a sticky folder", 01777, true, "can neither be rewritten nor removed"},
    });
    for (const Case& c : cases) {
        const std::string folder = file_name(std::string("folder") + std::to_string(&c - cases.data()));
        fs::create_directory(folder);
        const std::string file = folder + "/f.krd";
        {
            ZSET("MULT", "", 0);
            Table& t = *tables_.emplace_back(std::make_unique<Table>());
            int32_t status = 0;
            ZOPEN(t, file, status);
            ASSERT_EQ(status, 0);
            Parts p = reciotest::parts(0, 0, 0, 30, 1);
            ASSERT_EQ(put(t, path_of(1), p), 0);
            ZCLOSE(t);
            if (c.ended_journal) {
                ZSET("MULT", "", 0);
                ZOPEN(t, file, status);
                ASSERT_EQ(put(t, path_of(1), p), 0);
                fs::copy_file(file + "-journal", file_name("kept"));
                ZCLOSE(t);
                fs::copy_file(file_name("kept"), file + "-journal");
                fs::permissions(file + "-journal", fs::perms(0644));
            }
        }
        fs::permissions(file, fs::perms(0666));
        ::chmod(folder.c_str(), c.folder);
        const std::vector<char> held = bytes_of(file);
        const std::string lines = file_name(std::string("lines") + std::to_string(&c - cases.data()));
        const pid_t pid = start_as_program(lines, 44, 4, [&] {
            KRDSET.abort_on_error = false;
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 20;
            ZSET("MULT", "", 0);
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file, status);
            if (status != 0) return 21;
            Parts p = reciotest::parts(0, 0, 0, 30, 2);
            return put(t, path_of(1), p) != 0 ? 0 : 22;
        });
        EXPECT_EQ(exit_status(pid), 0) << c.what << "\n" << file_text(lines);
        const std::string text = file_text(lines);
        EXPECT_NE(text.find(file + "-journal"), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("Number requested"), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(bytes_of(file), held) << c.what;
        ::chmod(folder.c_str(), 0755);
    }
}

// A file written in the other byte order (as a machine of that order writes
// it), its update cut off after the mark: the journal's fields are the same
// bytes any machine writes, its images the file's own, so it applies and
// the file reads the new version. A journal of the earlier format (fields
// in the writing machine's order) is never applied nor dropped unsaid:
// beside the marked file it refuses it, beside a file without a mark it is
// said and left.
TEST_F(Found, AJournalBelongsToItsFileInEitherByteOrder) {
    {
        Table& t = open("swapped", 1);
        close(t);
        std::vector<char> raw = bytes_of(krd("swapped"));
        std::vector<int32_t> w(raw.size() / 4);
        std::memcpy(w.data(), raw.data(), w.size() * 4);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const auto word = static_cast<int>(i % 128 + 1);
            const bool text = i < 128 && (word == 1 || word == 5 || (word >= 8 && word <= 13));
            if (!text) w[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w[i])));
        }
        std::memcpy(raw.data(), w.data(), w.size() * 4);
        put_bytes(krd("swapped"), raw);
        reopen(t, "swapped");
        ASSERT_EQ(ifl(t, IFL_SWAP), 1);
        for (int k = 0; k < 4; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 300, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        close(t);
    }
    const std::string before = file_name("swapped.before");
    fs::copy_file(krd("swapped"), before);
    bool marked = false;
    for (int n = 1; n < 40 && !marked; ++n) {
        fs::copy_file(before, krd("swapped"), fs::copy_options::overwrite_existing);
        fs::remove(journal("swapped"));
        ASSERT_EQ(cut_off("swapped", n), kCrashStatus);
        marked = (__builtin_bswap32(static_cast<uint32_t>(disk_word("swapped", ROOT_UPDATES))) & 0x80000000u) != 0;
    }
    ASSERT_TRUE(marked);
    const std::vector<char> raw = bytes_of(journal("swapped"));
    ASSERT_EQ(std::string(raw.data(), 12), "KRDJNL02LIVE");
    // The counts: little-endian in the journal, the other order in the file.
    const auto le = [&](std::size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(raw[at + static_cast<std::size_t>(k)])) << (8 * k);
        return v;
    };
    EXPECT_EQ(le(44), __builtin_bswap32(static_cast<uint32_t>(disk_word("swapped", ROOT_UPDATES))));
    fs::copy_file(journal("swapped"), file_name("swapped.journal"));
    Table& t = open("swapped", 0);
    EXPECT_EQ(ifl(t, IFL_SWAP), 1);
    EXPECT_TRUE(reads_new(t));
    whole(t, true, "the other byte order");
    close(t);

    // The same crash with a journal of the earlier format in its place.
    for (const bool with_mark : {true, false}) {
        const std::string name = with_mark ? "earlier_m" : "earlier_u";
        if (with_mark) marked_crash(name);
        else four_records(name);
        std::vector<char> old(2048, '\0');
        std::memcpy(old.data(), "KRDJNL01", 8);
        put_bytes(journal(name), old);
        const std::vector<char> held = bytes_of(krd(name));
        messages();
        if (with_mark) {
            EXPECT_EQ(open_status(krd(name)), kOpenJournal);
        } else {
            Table& u = open(name, 0);
            EXPECT_EQ(data_of(u, path_of(1)), reciotest::run(300, 100));
            close(u);
        }
        EXPECT_TRUE(any_line_has(messages(), "is a journal of an earlier format")) << with_mark;
        EXPECT_EQ(bytes_of(krd(name)), held) << with_mark;
        EXPECT_EQ(bytes_of(journal(name)), old) << with_mark;
    }
}

}  // namespace
