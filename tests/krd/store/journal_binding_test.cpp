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
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

}  // namespace
