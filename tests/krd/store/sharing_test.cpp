// Several processes on one file, interrupted creation and updates, and
// damaged files: the store never reports a sound file as damaged, never
// serves another process's old data after that process's update, never
// leaves a name that cannot be opened, and never writes to or computes past
// a file whose words cannot be right.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>

#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/update.h"
#include "krd/store/physio.h"
#include "recio_fixture.h"
#include "support/faultseam.h"

namespace {

using dirtest::Table;
using reciotest::Parts;

class Sharing : public reciotest::RecioTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        RecioTest::TearDown();
    }

    // Opens the file in a table of the child's own.
    int32_t open_own(Table& t, std::string_view name) const {
        t.fill(0);
        int32_t status = -99;
        ZOPEN(t, file_name(name), status);
        return status;
    }

    // The data words of a record read back; empty when not found.
    static std::vector<int32_t> data_of(Table& t, std::string_view path) {
        bool found = false;
        Parts p = get(t, path, found, 1000);
        return found ? p.data : std::vector<int32_t>{};
    }

    static std::string path_of(int k) { return "/SHARE/LOC" + std::to_string(k) + "/FLOW//1HOUR/OBS/"; }

    // A new file of records path_of(0 .. count - 1), record k holding ndata
    // words from 100 x k, closed and opened again: the table holds no lock.
    Table& stored_and_reopened(std::string_view name, int count, int32_t ndata) {
        Table& t = open(name, 3);
        for (int k = 0; k < count; ++k) {
            Parts p = reciotest::parts(0, 0, 0, ndata, 100 * k);
            EXPECT_EQ(put(t, path_of(k), p), 0) << k;
        }
        close(t);
        reopen(t, name);
        return t;
    }
};

// Process B keeps the file open and has read every record; process C then
// moves one record (a longer version) and overwrites another in place with
// the same length. B, reading on, finds the moved record without a damage
// report and sees both new versions; its own updates leave it trusting its
// buffers.
TEST_F(Sharing, AReaderSeesAnotherProcesssMovesAndOverwrites) {
    Table& b = stored_and_reopened("share", 10, 24);  // B only reads from here on
    for (int k = 0; k < 10; ++k) ASSERT_EQ(data_of(b, path_of(k)).size(), 24u);

    ASSERT_EQ(in_child([&] {
                  Table c{};
                  if (open_own(c, "share") != 0) return 1;
                  Parts longer = reciotest::parts(0, 0, 0, 300, 5000);
                  Parts same = reciotest::parts(0, 0, 0, 24, 7000);
                  if (put(c, path_of(3), longer) != 0 || put(c, path_of(6), same) != 0) return 2;
                  ZCLOSE(c);
                  return 0;
              }),
              0);

    for (int k : {0, 1, 2, 4, 5, 7, 8, 9}) EXPECT_EQ(data_of(b, path_of(k)), reciotest::run(24, 100 * k)) << k;
    EXPECT_EQ(data_of(b, path_of(3)), reciotest::run(300, 5000));
    EXPECT_EQ(data_of(b, path_of(6)), reciotest::run(24, 7000));
    EXPECT_EQ(ifl(b, IFL_STATUS), 0);
    EXPECT_FALSE(any_line_has(messages(), "Damaged"));

    // B's own update: the count it has seen follows the file's.
    Parts mine = reciotest::parts(0, 0, 0, 24, 9000);
    ASSERT_EQ(put(b, path_of(0), mine), 0);
    EXPECT_EQ(ifl(b, IFL_SEEN), disk_word("share", ROOT_UPDATES));
    EXPECT_EQ(data_of(b, path_of(0)), reciotest::run(24, 9000));
}

// Records of several hundred words span several file records, which B's
// reads bring in ahead of need. Another process's update in place is seen
// by B's next reads, exactly as when every record was read from the file.
TEST_F(Sharing, RecordsReadAheadGiveWayToAnotherProcesssUpdate) {
    Table& b = stored_and_reopened("ahead", 12, 300);
    for (int k = 0; k < 12; ++k) ASSERT_EQ(data_of(b, path_of(k)), reciotest::run(300, 100 * k)) << k;

    ASSERT_EQ(in_child([&] {
                  Table c{};
                  if (open_own(c, "ahead") != 0) return 1;
                  for (int k : {2, 5, 11}) {
                      Parts p = reciotest::parts(0, 0, 0, 300, 50000 + k);
                      if (put(c, path_of(k), p) != 0) return 2;
                  }
                  ZCLOSE(c);
                  return 0;
              }),
              0);

    for (int k = 0; k < 12; ++k) {
        const bool changed = k == 2 || k == 5 || k == 11;
        EXPECT_EQ(data_of(b, path_of(k)), reciotest::run(300, changed ? 50000 + k : 100 * k)) << k;
    }
    EXPECT_EQ(ifl(b, IFL_STATUS), 0);
}

// This process's own updates keep the records it has read: in multi-user
// access an update reads only the root section again from the file (whose
// update count tells whether another process has written); a file held
// alone reads nothing again.
TEST_F(Sharing, OwnUpdatesKeepTheRecordsRead) {
    struct Case {
        std::string_view setting;  // the open's access setting
        int32_t kmult;
        int64_t reads_per_update;
    };
    const std::vector<Case> cases{{"MULT", 2, 1}, {"", 3, 0}, {"EXCL", 4, 0}};
    for (const Case& c : cases) {
        const std::string name = "own" + std::to_string(c.kmult);
        Table& t = open(name, 3);
        close(t);
        if (!c.setting.empty()) ZSET(c.setting, "", 0);
        reopen(t, name);
        ASSERT_EQ(ifl(t, IFL_KMULT), c.kmult);
        for (int k = 0; k < 10; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 24, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        const int64_t reads = KRDPHY.file_reads;
        for (int k = 10; k < 30; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 24, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        EXPECT_EQ(KRDPHY.file_reads - reads, 20 * c.reads_per_update) << c.setting;
        for (int k = 0; k < 30; ++k) EXPECT_EQ(data_of(t, path_of(k)), reciotest::run(24, 100 * k)) << c.setting << k;
        close(t);
    }
}

// Between two updates of this process (multi-user access) another process
// adds a record in the bin of this process's next record and rewrites one
// in place. The next update reads the root again, finds the other update's
// count and drops what was kept: its record goes in beside the other's, and
// its reads give the other's data.
TEST_F(Sharing, AnotherProcesssUpdateBetweenOursDropsTheRecordsKept) {
    // Three pathnames of one hash code of a file of 8 hash codes.
    std::vector<std::string> same;
    int32_t wanted = 0;
    for (int k = 100; same.size() < 3; ++k) {
        const std::string path = path_of(k);
        int32_t hash = 0;
        ZHASH(path, static_cast<int32_t>(path.size()), 8, hash);
        if (same.empty()) wanted = hash;
        if (hash == wanted) same.push_back(path);
    }
    ZSET("MULT", "", 0);
    Table& a = open("between", 1);
    ASSERT_EQ(ifl(a, IFL_KMULT), 2);
    for (int k = 0; k < 4; ++k) {
        Parts p = reciotest::parts(0, 0, 0, 24, 100 * k);
        ASSERT_EQ(put(a, path_of(k), p), 0);
    }
    Parts first = reciotest::parts(0, 0, 0, 12, 3000);
    ASSERT_EQ(put(a, same[0], first), 0);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(data_of(a, path_of(k)), reciotest::run(24, 100 * k));
    ASSERT_FALSE(find(a, same[2]));

    ASSERT_EQ(in_child([&] {
                  Table c{};
                  if (open_own(c, "between") != 0) return 1;
                  Parts theirs = reciotest::parts(0, 0, 0, 12, 5000);
                  Parts in_place = reciotest::parts(0, 0, 0, 24, 7000);
                  if (put(c, same[1], theirs) != 0 || put(c, path_of(1), in_place) != 0) return 2;
                  ZCLOSE(c);
                  return 0;
              }),
              0);

    Parts mine = reciotest::parts(0, 0, 0, 12, 9000);
    ASSERT_EQ(put(a, same[2], mine), 0);
    Table& fresh = open("between");
    for (Table* t : {&a, &fresh}) {
        EXPECT_EQ(data_of(*t, same[0]), reciotest::run(12, 3000));
        EXPECT_EQ(data_of(*t, same[1]), reciotest::run(12, 5000));
        EXPECT_EQ(data_of(*t, same[2]), reciotest::run(12, 9000));
        EXPECT_EQ(data_of(*t, path_of(1)), reciotest::run(24, 7000));
    }
    EXPECT_EQ(root(fresh, ROOT_NREC), 7);
}

// A file closed, replaced by another process with a new file of the same
// name, and opened again is read afresh: nothing of the old one is served.
TEST_F(Sharing, AFileReplacedWhileClosedIsReadAfresh) {
    Table& b = open("replaced", 3);
    Parts first = reciotest::parts(0, 0, 0, 300, 10);
    ASSERT_EQ(put(b, path_of(1), first), 0);
    close(b);
    reopen(b, "replaced");
    ASSERT_EQ(data_of(b, path_of(1)), reciotest::run(300, 10));
    close(b);

    ASSERT_EQ(in_child([&] {
                  std::filesystem::remove(file_name("replaced") + ".krd");
                  Table c{};
                  if (open_own(c, "replaced") != 0) return 1;
                  Parts second = reciotest::parts(0, 0, 0, 300, 900);
                  if (put(c, path_of(1), second) != 0) return 2;
                  ZCLOSE(c);
                  return 0;
              }),
              0);
    reopen(b, "replaced");
    EXPECT_EQ(data_of(b, path_of(1)), reciotest::run(300, 900));
}

// A record added by another process after this one looked for it in vain is
// found at the next lookup.
TEST_F(Sharing, ARecordAddedElsewhereIsFoundAfterAMiss) {
    Table& b = open("added", 3);
    Parts p = reciotest::parts(0, 0, 0, 10);
    ASSERT_EQ(put(b, path_of(1), p), 0);
    close(b);
    reopen(b, "added");
    EXPECT_TRUE(data_of(b, path_of(2)).empty());
    ASSERT_EQ(in_child([&] {
                  Table c{};
                  Parts q = reciotest::parts(0, 0, 0, 12, 40);
                  if (open_own(c, "added") != 0 || put(c, path_of(2), q) != 0) return 1;
                  ZCLOSE(c);
                  return 0;
              }),
              0);
    EXPECT_EQ(data_of(b, path_of(2)), reciotest::run(12, 40));
}

// The first collection pathname looked up in a file marks the file's root.
// A process that has made no update yet does so inside an update of its
// own, under the update lock: a root written without the lock could undo
// another process's update.
TEST_F(Sharing, MarkingCollectionsTakesTheUpdateLock) {
    Table& b = stored_and_reopened("coll", 2, 10);
    ASSERT_EQ(ifl(b, IFL_KLOCK), 0);
    EXPECT_TRUE(data_of(b, "/A/B/C/D/E/C:000001|RUN/").empty());
    EXPECT_EQ(disk_word("coll", ROOT_COLL), 1);
    EXPECT_NE(ifl(b, IFL_KLOCK), 0);  // an update was begun and ended
    for (int k = 0; k < 2; ++k) EXPECT_EQ(data_of(b, path_of(k)), reciotest::run(10, 100 * k)) << k;
}

// Damaged root words of an existing file: the open refuses it with the
// damaged-file report and nothing is written to it (one flipped bit in the
// file size used to send the next record 2^26 words past the end).
TEST_F(Sharing, ARootThatDoesNotFitTheFileIsRefusedAtOpen) {
    struct Case {
        int word;
        std::function<int32_t(int32_t)> change;
    };
    const std::vector<Case> cases{
        {ROOT_FSIZE, [](int32_t v) { return v ^ (1 << 26); }},
        {ROOT_FSIZE, [](int32_t) { return std::numeric_limits<int32_t>::max(); }},
        {ROOT_NEXTBIN, [](int32_t) { return std::numeric_limits<int32_t>::max(); }},
        {ROOT_NEXTBIN, [](int32_t) { return 5; }},
        {ROOT_BIN1, [](int32_t v) { return v + 127; }},
        {ROOT_BINBLK, [](int32_t) { return 0; }},
        {ROOT_COMPLEN, [](int32_t) { return 75; }},
        {ROOT_TAGIDX, [](int32_t) { return -4; }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "root" + std::to_string(i);
        Table& t = open(name, 1);
        Parts p = reciotest::parts(0, 0, 0, 50);
        ASSERT_EQ(put(t, path_of(1), p), 0);
        close(t);
        const int word = cases[i].word;
        poke_word(name, word, cases[i].change(disk_word(name, word)));
        const auto size = std::filesystem::file_size(file_name(name) + ".krd");
        t.fill(0);
        int32_t status = 0;
        ZOPEN(t, file_name(name), status);
        EXPECT_EQ(status, kOpenNotKrd) << i;
        EXPECT_TRUE(any_line_has(messages(), "KRD Data Base File is Damaged")) << i;
        EXPECT_EQ(std::filesystem::file_size(file_name(name) + ".krd"), size) << i;
    }
}

// The root changes under an open file (another process, or the disk): the
// re-read at the next update finds it damaged, and nothing is written.
TEST_F(Sharing, ARootDamagedWhileOpenStopsTheWrite) {
    Table& t = open("later", 1);
    Parts p = reciotest::parts(0, 0, 0, 50);
    ASSERT_EQ(put(t, path_of(1), p), 0);
    ifl(t, IFL_KMULT) = 2;  // another process seen: every update re-reads the root
    ZMULTU(t, false, true);
    const int32_t fsize = disk_word("later", ROOT_FSIZE);
    poke_word("later", ROOT_FSIZE, fsize ^ (1 << 26));
    const auto size = std::filesystem::file_size(file_name("later") + ".krd");
    Parts q = reciotest::parts(0, 0, 0, 60);
    EXPECT_NE(put(t, path_of(2), q), 0);
    EXPECT_EQ(ifl(t, IFL_STATUS), kErrDamaged);
    EXPECT_EQ(ifl(t, IFL_RDONLY), 1);
    EXPECT_EQ(std::filesystem::file_size(file_name("later") + ".krd"), size);
    EXPECT_EQ(disk_word("later", ROOT_FSIZE), fsize ^ (1 << 26));
}

// Damaged INFO words: addresses and lengths near the top of the 32-bit
// range are damage (error 11), never arithmetic past it.
TEST_F(Sharing, DamagedInfoWordsAreReportedNotComputedWith) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const std::vector<std::pair<int, int32_t>> cases{
        {INF_DATADR, kMax}, {INF_NDATA, kMax},     {INF_UHADR, kMax}, {INF_NUHEAD, kMax - 10},
        {INF_NUHEAD, -3},   {INF_IHADR, kMax - 1}, {INF_NIHEAD, kMax}, {INF_DATADR, 0},
    };
    const std::string path = path_of(1);
    const int32_t npw = krd_words(static_cast<int32_t>(path.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "info" + std::to_string(i);
        Table& t = open(name, 1);
        Parts p = reciotest::parts(0, 0, 4, 40);
        ASSERT_EQ(put(t, path, p), 0);
        ASSERT_TRUE(find(t, path));
        const int32_t info = ifl(t, IFL_INFADR);
        close(t);
        poke_word(name, info + npw + cases[i].first - 1, cases[i].second);
        reopen(t, name);
        bool found = true;
        get(t, path, found);
        EXPECT_FALSE(found) << i;
        EXPECT_TRUE(any_line_has(messages(), "KRD Data Base File is Damaged")) << i;
    }
}

// A crash at any write while a new file is being made leaves either no file
// under the name or a complete one: the next run opens (or makes) it and
// stores records in it. A failed write leaves no file under the name.
TEST_F(Sharing, CreationInterruptedAtEveryWriteLeavesAUsableName) {
    int crash_points = 0;
    for (int n = 1; n < 200; ++n) {
        const std::string name = "new" + std::to_string(n);
        const int code = in_child([&] {
            Table t{};
            set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
            return open_own(t, name) == 0 ? 0 : 1;
        });
        ASSERT_TRUE(code == 0 || code == kCrashStatus) << n << " " << code;
        Table& t = open(name, 1);
        Parts p = reciotest::parts(0, 0, 0, 20, n);
        EXPECT_EQ(put(t, path_of(1), p), 0) << n;
        EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(20, n)) << n;
        close(t);
        if (code == 0) break;
        ++crash_points;
    }
    EXPECT_GT(crash_points, 5);
    std::printf("crash points in the creation: %d\n", crash_points);

    set_file_fault(FileCall::kWrite, 3, FileFault::kIoError);
    Table t{};
    EXPECT_NE(open_own(t, "failed"), 0);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    EXPECT_FALSE(std::filesystem::exists(file_name("failed") + ".krd"));
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find("failed"), std::string::npos) << entry.path();
}

// A creation whose write failed leaves changed record buffers behind. The
// handle it had goes to the next file opened, which must get none of them:
// an existing file opened next keeps its records and opens sound.
TEST_F(Sharing, AFailedCreationWritesNothingIntoTheNextFile) {
    Table& a = open("kept", 1);
    Parts p = reciotest::parts(0, 0, 0, 20, 5);
    ASSERT_EQ(put(a, path_of(1), p), 0);
    close(a);
    const std::vector<int32_t> root_before = [&] {
        std::vector<int32_t> w;
        for (int32_t address = 1; address <= KRECL; ++address) w.push_back(disk_word("kept", address));
        return w;
    }();

    set_file_fault(FileCall::kWrite, 3, FileFault::kIoError);
    Table failed{};
    EXPECT_NE(open_own(failed, "failed"), 0);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);

    Table& again = open("kept", 1);  // takes the failed creation's handle
    EXPECT_EQ(ifl(again, IFL_STATUS), 0);
    EXPECT_EQ(data_of(again, path_of(1)), reciotest::run(20, 5));
    close(again);
    for (int32_t address = 1; address <= KRECL; ++address)
        EXPECT_EQ(disk_word("kept", address), root_before[static_cast<std::size_t>(address - 1)]) << address;
}

// Four processes create the same new file at the same moment, each writing
// a record of its own: they end sharing one file that holds all four.
TEST_F(Sharing, ProcessesCreatingOneFileTogetherShareIt) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (int w = 0; w < 4; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c = 0;
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // all start when the pipe closes
            Table t{};
            Parts p = reciotest::parts(0, 0, 0, 16, 100 * w);
            if (open_own(t, "together") != 0 || put(t, path_of(w), p) != 0) ::_exit(1);
            ZCLOSE(t);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    Table& t = open("together");
    for (int w = 0; w < 4; ++w) EXPECT_EQ(data_of(t, path_of(w)), reciotest::run(16, 100 * w)) << w;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// A crash at any write of an update loses no update that had completed:
// every other record reads back as it was; the interrupted record is old,
// new, or (overwritten in place across records) a mix of both, which is
// counted. The file opens and takes new records afterwards.
TEST_F(Sharing, UpdatesInterruptedAtEveryWriteLoseNothingCompleted) {
    int torn = 0;
    int points = 0;
    for (int n = 1; n < 100; ++n) {
        const std::string name = "upd" + std::to_string(n);
        Table& t = open(name, 1);
        for (int k = 0; k < 4; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 300, 1000 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        close(t);
        const int code = in_child([&] {
            Table c{};
            if (open_own(c, name) != 0) return 1;
            set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
            Parts in_place = reciotest::parts(0, 0, 0, 300, 50000);
            Parts moved = reciotest::parts(0, 0, 0, 600, 60000);
            Parts added = reciotest::parts(0, 0, 0, 100, 70000);
            if (put(c, path_of(1), in_place) != 0 || put(c, path_of(2), moved) != 0 || put(c, path_of(9), added) != 0)
                return 2;
            ZCLOSE(c);
            return 0;
        });
        ASSERT_TRUE(code == 0 || code == kCrashStatus) << n << " " << code;
        reopen(t, name);
        EXPECT_EQ(data_of(t, path_of(0)), reciotest::run(300, 0)) << n;
        EXPECT_EQ(data_of(t, path_of(3)), reciotest::run(300, 3000)) << n;
        const std::vector<int32_t> one = data_of(t, path_of(1));
        if (one != reciotest::run(300, 1000) && one != reciotest::run(300, 50000)) {
            EXPECT_EQ(one.size(), 300u) << n;
            ++torn;
        }
        const std::vector<int32_t> two = data_of(t, path_of(2));
        EXPECT_TRUE(two == reciotest::run(300, 2000) || two == reciotest::run(600, 60000)) << n;
        const std::vector<int32_t> nine = data_of(t, path_of(9));
        EXPECT_TRUE(nine.empty() || nine == reciotest::run(100, 70000)) << n;
        Parts after = reciotest::parts(0, 0, 0, 30, 80000);
        EXPECT_EQ(put(t, path_of(5), after), 0) << n;
        EXPECT_EQ(data_of(t, path_of(5)), reciotest::run(30, 80000)) << n;
        EXPECT_FALSE(any_line_has(messages(), "Damaged")) << n;
        close(t);
        if (code == 0) break;
        ++points;
    }
    EXPECT_GT(points, 5);
    std::printf("crash points in the update: %d, torn in-place records: %d\n", points, torn);
}

// Another process is in the middle of writing an update that overwrites a
// record in place: its mark and half of its new words are in the file, the
// other half not yet (the words are put there as its end writes them, while
// it holds the update lock). A read made meanwhile waits for the update to
// end and gives the new version whole, never the mix the file holds while
// it waits.
TEST_F(Sharing, AReadWaitsForAnUpdateBeingWritten) {
    Table& b = stored_and_reopened("busy", 4, 300);
    const int32_t count_before = disk_word("busy", ROOT_UPDATES);
    int marked[2];
    ASSERT_EQ(::pipe(marked), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(marked[0]);
        Table c{};
        if (open_own(c, "busy") != 0) ::_exit(1);
        std::vector<int32_t> next = reciotest::run(300, 9000);
        int32_t nuhead = 0, ndata = 0, status = 0;
        ZMULTU(c, true, true);
        ZRDINF(c, path_of(1), nuhead, ndata, status);
        if (status != 0) ::_exit(2);
        const int32_t data = krd_info_word(KRDWRK.NPW + INF_DATADR);
        ZPTREC(c, next, 300, data, false);
        // The update's end as far as its mark and half of the record: the
        // file now holds a mix of the two versions.
        poke_word("busy", ROOT_UPDATES, count_before | kKrdUpdateMark);
        for (int32_t k = 0; k < 150; ++k) poke_word("busy", data + k, next[static_cast<std::size_t>(k)]);
        const char c1 = 'm';
        if (::write(marked[1], &c1, 1) != 1) ::_exit(3);
        ::usleep(300000);
        ZMULTU(c, false, true);
        ZCLOSE(c);
        ::_exit(0);
    }
    ::close(marked[1]);
    char c1 = 0;
    ASSERT_EQ(::read(marked[0], &c1, 1), 1);
    ::close(marked[0]);
    EXPECT_EQ(disk_word("busy", ROOT_UPDATES), count_before | kKrdUpdateMark);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(data_of(b, path_of(1)), reciotest::run(300, 9000));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    int st = 0;
    ASSERT_EQ(::waitpid(writer, &st, 0), writer);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(disk_word("busy", ROOT_UPDATES), count_before + 1);
    for (int k : {0, 2, 3}) EXPECT_EQ(data_of(b, path_of(k)), reciotest::run(300, 100 * k)) << k;
}

// A process that died during an update leaves its mark in the file, and
// beside it the journal it wrote first. Other processes' reads go on at once
// (nobody holds the update lock): the first completes the update from the
// journal, and every read gives the new version; the next update takes the
// count past the update's.
TEST_F(Sharing, AMarkLeftByADeadUpdateNeitherHoldsReadsNorLasts) {
    Table& b = stored_and_reopened("dead", 4, 24);
    const int32_t count_before = disk_word("dead", ROOT_UPDATES);
    ASSERT_EQ(in_child([&] {
                  Table c{};
                  if (open_own(c, "dead") != 0) return 1;
                  set_file_fault(FileCall::kWrite, 3, FileFault::kCrash);  // the journal and the mark written
                  Parts p = reciotest::parts(0, 0, 0, 24, 5000);
                  put(c, path_of(1), p);
                  return 2;
              }),
              kCrashStatus);
    ASSERT_EQ(disk_word("dead", ROOT_UPDATES), count_before | kKrdUpdateMark);

    // The bound on the reads' time only catches a wait for the dead update,
    // however loaded the machine.
    const auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(data_of(b, path_of(k)), reciotest::run(24, k == 1 ? 5000 : 100 * k)) << k;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(disk_word("dead", ROOT_UPDATES), count_before + 1);

    Parts p = reciotest::parts(0, 0, 0, 24, 7000);
    ASSERT_EQ(put(b, path_of(2), p), 0);
    EXPECT_EQ(disk_word("dead", ROOT_UPDATES), count_before + 2);
    EXPECT_EQ(ifl(b, IFL_SEEN), count_before + 2);
    EXPECT_EQ(data_of(b, path_of(2)), reciotest::run(24, 7000));
}

}  // namespace
