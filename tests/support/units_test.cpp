#include "support/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "support/failnote.h"
#include "support/iounit.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kU = 20;   // the unit most tests use
constexpr int kU2 = 21;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}

std::string read_line(int unit, int* status = nullptr) {
    std::string line;
    const int st = unit_read_line(unit, line);
    if (status != nullptr) *status = st;
    return line;
}

// The status of reading the next record.
int read_status(int unit) {
    int st = 0;
    read_line(unit, &st);
    return st;
}

// Runs body with descriptor fd connected to the write end of a pipe and
// returns everything written to it.
template <class F>
std::string capture_fd(int fd, F body) {
    std::array<int, 2> p{};
    EXPECT_EQ(::pipe(p.data()), 0);
    const int saved = ::dup(fd);
    ::dup2(p[1], fd);
    ::close(p[1]);
    body();
    unit_flush_all();
    ::dup2(saved, fd);
    ::close(saved);
    const std::string out = descriptor_text(p[0]);
    ::close(p[0]);
    return out;
}

class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("units");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        for (int u = 0; u <= kMaxUnit; ++u) unit_close(u);
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(UnitsTest, SequentialRecordsRoundTrip) {
    const std::string f = path("seq.txt");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::New), 0);
    EXPECT_TRUE(unit_is_open(kU));
    EXPECT_EQ(unit_name(kU), f);
    EXPECT_EQ(unit_write(kU, "first"), 0);
    EXPECT_EQ(unit_write_trimmed(kU, "second   "), 0);
    EXPECT_EQ(unit_write_trimmed(kU, "    "), 0);
    EXPECT_EQ(unit_write(kU, "a much longer third record"), 0);
    ASSERT_EQ(unit_rewind(kU), 0);

    std::array<char, 8> rec{};
    int n = -1;
    ASSERT_EQ(unit_read(kU, rec, &n), 0);
    EXPECT_EQ(std::string(rec.data(), rec.size()), "first   ");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(read_line(kU), "second");
    EXPECT_EQ(read_line(kU), "");
    ASSERT_EQ(unit_read(kU, rec, &n), 0);  // cut to the length asked
    EXPECT_EQ(std::string(rec.data(), rec.size()), "a much l");
    EXPECT_EQ(n, 8);
    EXPECT_EQ(unit_read(kU, rec, &n), kEndOfFile);
    EXPECT_EQ(unit_read(kU, rec, &n), kEndOfFile);

    EXPECT_EQ(unit_close(kU), 0);
    EXPECT_FALSE(unit_is_open(kU));
    EXPECT_EQ(unit_name(kU), "");
    EXPECT_EQ(slurp(f), "first\nsecond\n\na much longer third record\n");
}

TEST_F(UnitsTest, OpenRules) {
    const std::string existing = path("there.txt");
    spit(existing, "x\n");
    fs::create_directory(path("sub"));
    struct Case {
        const char* what;
        int unit;
        std::string name;
        UnitStatus status;
        UnitAccess access;
        int recl;
        int expected;
    } cases[] = {
        {"old missing", kU, path("missing"), UnitStatus::Old, UnitAccess::Sequential, 0, kUnitError},
        {"new existing", kU, existing, UnitStatus::New, UnitAccess::Sequential, 0, kUnitError},
        {"old existing", kU, existing, UnitStatus::Old, UnitAccess::Sequential, 0, 0},
        {"unknown missing", kU, path("made.txt"), UnitStatus::Unknown, UnitAccess::Sequential, 0, 0},
        {"new lower case, trailing blanks", kU, path("lower.txt") + "   ", UnitStatus::New,
         UnitAccess::Sequential, 0, 0},
        {"directory", kU, path("sub"), UnitStatus::Old, UnitAccess::Sequential, 0, kUnitError},
        {"blank name", kU, "   ", UnitStatus::Unknown, UnitAccess::Sequential, 0, kUnitError},
        {"direct without length", kU, path("d"), UnitStatus::Unknown, UnitAccess::Direct, 0, kUnitError},
        {"negative unit", -1, path("a"), UnitStatus::Unknown, UnitAccess::Sequential, 0, kUnitError},
        {"unit too large", kMaxUnit + 1, path("a"), UnitStatus::Unknown, UnitAccess::Sequential, 0, kUnitError},
        {"console input", kConsoleIn, path("a"), UnitStatus::Unknown, UnitAccess::Sequential, 0, kUnitError},
        {"console output", kConsoleOut, path("a"), UnitStatus::Unknown, UnitAccess::Sequential, 0, kUnitError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unit_open(c.unit, c.name, c.status, c.access, c.recl), c.expected);
        EXPECT_EQ(unit_is_open(c.unit), c.expected == 0 || c.unit == kConsoleIn || c.unit == kConsoleOut);
        unit_close(c.unit);
    }
    EXPECT_TRUE(fs::exists(path("made.txt")));
    EXPECT_TRUE(fs::exists(path("lower.txt")));
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_EQ(slurp(existing), "x\n");  // the failed NEW left it alone
}

TEST_F(UnitsTest, ReopeningAUnitClosesTheFirstFile) {
    ASSERT_EQ(unit_open(kU, path("one"), UnitStatus::New), 0);
    unit_write(kU, "kept");
    ASSERT_EQ(unit_open(kU, path("two"), UnitStatus::New), 0);
    EXPECT_EQ(slurp(path("one")), "kept\n");
    EXPECT_EQ(unit_name(kU), path("two"));
}

// A file the run comes to write is looked up among the files its units
// hold: by the file itself, whatever name reaches it; a memory unit and a
// closed unit hold none.
TEST_F(UnitsTest, TheUnitHoldingAFileIsFoundByAnyOfItsNames) {
    const std::string listing = path("listing.txt");
    ASSERT_EQ(unit_open(kU, listing, UnitStatus::New), 0);
    ASSERT_EQ(unit_open_memory(kU2), 0);
    fs::create_symlink(listing, path("link"));
    ASSERT_EQ(::link(listing.c_str(), path("hard").c_str()), 0);
    spit(path("other.txt"), "x\n");
    EXPECT_EQ(unit_holding_file(file_identity(listing)), kU);
    EXPECT_EQ(unit_holding_file(file_identity(path("link"))), kU);
    EXPECT_EQ(unit_holding_file(file_identity(path("hard"))), kU);
    EXPECT_EQ(unit_holding_file(file_identity(path("other.txt"))), -1);
    EXPECT_EQ(unit_holding_file(file_identity(path("missing"))), -1);
    unit_close(kU);
    EXPECT_EQ(unit_holding_file(file_identity(listing)), -1);
}

TEST_F(UnitsTest, RecordsFromWindowsAndOverlongRecords) {
    const std::string f = path("win.txt");
    spit(f, "abc\r\nx\r\r\n" + std::string(100, 'L') + "\r\ntail\r\n\r\nlast");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    std::array<char, 6> rec{};
    int n = 0;
    struct Expect {
        std::string text;
        int n;
    } expected[] = {
        {"abc   ", 3},   // carriage return stripped, blank-padded
        {"x\r    ", 2},  // only one carriage return goes
        {"LLLLLL", 6},   // cut; the rest of the record is skipped
        {"tail  ", 4},
        {"      ", 0},
        {"last  ", 4},   // a last line without its line feed is a record
    };
    for (const Expect& e : expected) {
        ASSERT_EQ(unit_read(kU, rec, &n), 0);
        EXPECT_EQ(std::string(rec.data(), rec.size()), e.text);
        EXPECT_EQ(n, e.n);
    }
    EXPECT_EQ(unit_read(kU, rec, &n), kEndOfFile);
    EXPECT_EQ(n, 0);
}

// Every read ends: a device that never gives a line feed is a read error once
// a record passes a million characters, for a cut record and a whole one.
TEST_F(UnitsTest, ARecordWithoutEndIsAReadError) {
    if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
    std::array<char, 132> rec{};
    ASSERT_EQ(unit_open(kU, "/dev/zero", UnitStatus::Old), 0);
    EXPECT_EQ(unit_read(kU, rec), kUnitError);
    EXPECT_EQ(errno, EOVERFLOW);
    int st = 0;
    EXPECT_TRUE(read_line(kU, &st).empty());
    EXPECT_EQ(st, kUnitError);
    // A record within the limit is read as before; one past it is an error
    // in a file too.
    const std::string f = path("long.txt");
    spit(f, std::string(1 << 20, 'x') + "\nnext\n" + std::string(3 << 20, 'y') + "\n");
    ASSERT_EQ(unit_open(kU2, f, UnitStatus::Old), 0);
    EXPECT_EQ(read_line(kU2).size(), std::size_t{1} << 20);
    EXPECT_EQ(read_line(kU2), "next");
    EXPECT_EQ(unit_read(kU2, rec), kUnitError);
}

// One limit for the longest record, whatever brings it: a file read in
// blocks, or a FIFO whose writer hands it over in pieces of any size. A
// record of kUnitLongestRecord characters is taken (with a carriage return
// after it too); one character more is a read error, also when its line feed
// comes in the same piece as its last characters.
TEST_F(UnitsTest, TheLongestRecordIsOneLimitFromAFileAndAPipe) {
    const std::size_t n = kUnitLongestRecord;
    struct Case {
        std::string record;
        bool taken;
    };
    const std::vector<Case> cases{
        {std::string(n, 'x'), true},
        {std::string(n, 'x') + "\r", true},
        {std::string(n + 1, 'x'), false},
        {std::string(n + 1, 'x') + "\r", false},
        {std::string(n + 40000, 'x'), false},
    };
    // Without a reader the writer of a FIFO would be stopped by SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ::sigaction(SIGPIPE, &ignore, &saved);
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        const std::string text = c.record + "\nnext\n";
        // 0: a file; else a FIFO written in pieces of that size.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{65536}, std::size_t{4096}, std::size_t{65537},
                                        text.size()}) {
            const std::string what = std::to_string(c.record.size()) + " characters, piece " + std::to_string(piece);
            std::thread writer;
            if (piece == 0) spit(path("long.txt"), text);
            if (piece != 0) {
                writer = std::thread([&] {
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    for (std::size_t at = 0; fd >= 0 && at < text.size(); at += piece) {
                        if (::write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) break;
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
                    ::close(fd);
                });
            }
            if (unit_open(kU, piece == 0 ? path("long.txt") : fifo, UnitStatus::Old) != 0) {
                ADD_FAILURE() << what << ": not opened";
                ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // lets the writer go
                if (writer.joinable()) writer.join();
                continue;
            }
            int st = 0;
            const std::string line = read_line(kU, &st);
            if (c.taken) {
                EXPECT_EQ(st, 0) << what;
                EXPECT_EQ(line.size(), n) << what;
                EXPECT_EQ(read_line(kU), "next") << what;
            } else {
                EXPECT_EQ(st, kUnitError) << what;
                EXPECT_EQ(errno, EOVERFLOW) << what;
            }
            unit_close(kU);
            if (writer.joinable()) writer.join();
        }
    }
    ::sigaction(SIGPIPE, &saved, nullptr);
}

// While a read waits on a stream whose writer is quiet, the input-wait hook
// runs about every half second, and only while its object stands.
TEST_F(UnitsTest, AReadThatWaitsCallsTheInputWaitHook) {
    static int calls = 0;
    calls = 0;
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        const bool ok = ::write(fd, "later\n", 6) == 6;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::close(fd);
        EXPECT_TRUE(ok);
    });
    const bool opened = unit_open(kU, fifo, UnitStatus::Old) == 0;
    if (!opened) ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // lets the writer go
    if (!opened) {
        writer.join();
        FAIL() << "not opened";
    }
    {
        const InputWaitHook hook([] { ++calls; });
        EXPECT_EQ(read_line(kU), "later");
        EXPECT_GE(calls, 2);
        EXPECT_LE(calls, 4);
    }
    const int before = calls;
    EXPECT_EQ(read_status(kU), kEndOfFile);  // waited for without a hook
    EXPECT_EQ(calls, before);
    writer.join();
}

// A FIFO read as an existing file reaches its end when its writer closes it
// (a unit that held it open for writing too would wait for ever).
TEST_F(UnitsTest, AFifoReadToItsEnd) {
    const std::string f = path("fifo");
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string_view text = "one\ntwo\n";
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::alarm(10);  // a wait for ever shows as a failure
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    EXPECT_EQ(read_line(kU), "one");
    EXPECT_EQ(read_line(kU), "two");
    EXPECT_EQ(read_status(kU), kEndOfFile);
    ::alarm(0);
    int ws = 0;
    ASSERT_EQ(::waitpid(writer, &ws, 0), writer);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST_F(UnitsTest, WritingFromTheStartReplacesTheOldContents) {
    const std::string f = path("re.txt");
    spit(f, "one\ntwo\nthree\n");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Unknown), 0);
    unit_write(kU, "new");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "new\n");

    // After reading the first record, a write ends the file after itself.
    spit(f, "one\ntwo\nthree\n");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    EXPECT_EQ(read_line(kU), "one");
    unit_write(kU, "2");
    EXPECT_EQ(read_status(kU), kEndOfFile);
    unit_close(kU);
    EXPECT_EQ(slurp(f), "one\n2\n");
}

TEST_F(UnitsTest, AppendWritesAfterTheLastRecord) {
    const std::string f = path("app.txt");
    spit(f, "one\n");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Unknown, UnitAccess::Append), 0);
    unit_write(kU, "two");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "one\ntwo\n");
}

TEST_F(UnitsTest, NewRecordNeverJoinsALastLineWithoutLineFeed) {
    const std::string f = path("nolf.txt");
    // Appending, and writing after reading to the end.
    spit(f, "one");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old, UnitAccess::Append), 0);
    unit_write(kU, "two");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "one\ntwo\n");

    spit(f, "a\nb");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    std::string line;
    while (unit_read_line(kU, line) == 0) {
    }
    unit_put(kU, "c");
    unit_write(kU, "d");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "a\nb\ncd\n");
}

TEST_F(UnitsTest, BackspaceStepsBackOneRecord) {
    const std::string f = path("bs.txt");
    const std::string wide(2000, 'w');
    spit(f, "one\n\n" + wide + "\nthree\nfour");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    EXPECT_EQ(unit_backspace(kU), 0);  // at the start: stays
    EXPECT_EQ(read_line(kU), "one");
    EXPECT_EQ(read_line(kU), "");
    EXPECT_EQ(unit_backspace(kU), 0);  // back over an empty record
    EXPECT_EQ(read_line(kU), "");
    EXPECT_EQ(read_line(kU), wide);
    EXPECT_EQ(unit_backspace(kU), 0);  // back over a long record
    EXPECT_EQ(read_line(kU), wide);
    EXPECT_EQ(read_line(kU), "three");
    EXPECT_EQ(read_line(kU), "four");
    EXPECT_EQ(unit_backspace(kU), 0);  // a last record without line feed
    EXPECT_EQ(read_line(kU), "four");
    unit_backspace(kU);
    unit_backspace(kU);
    EXPECT_EQ(read_line(kU), "three");

    // Read to the end, step back, write: the usual way to add to a file.
    spit(f, "one\ntwo\n");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    int st = 0;
    while ((st = read_status(kU)) == 0) {
    }
    EXPECT_EQ(st, kEndOfFile);
    EXPECT_EQ(unit_backspace(kU), 0);
    unit_write(kU, "three");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "one\ntwo\nthree\n");
}

TEST_F(UnitsTest, EndfileCutsTheFileAfterTheCurrentRecord) {
    const std::string f = path("ef.txt");
    spit(f, "one\ntwo\nthree\n");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    EXPECT_EQ(read_line(kU), "one");
    EXPECT_EQ(unit_endfile(kU), 0);
    EXPECT_EQ(read_status(kU), kEndOfFile);
    EXPECT_EQ(unit_backspace(kU), 0);
    unit_write(kU, "more");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "one\nmore\n");
}

TEST_F(UnitsTest, PutLeavesTheLineOpenForTheNextWrite) {
    const std::string f = path("put.txt");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::New), 0);
    unit_put(kU, "ab");
    PUTTXT(kU, "cdef", 2);
    PUTTXT(kU, "xyz", 0);
    PUTTXT(kU, "gh", 9);
    PUTTXT(kU, "ij", -1);
    unit_write(kU, "!");
    unit_write(kU, "next");
    unit_close(kU);
    EXPECT_EQ(slurp(f), "abcdghij!\nnext\n");
}

TEST_F(UnitsTest, ScratchFilesLeaveNothingBehind) {
    const std::string tmp = path("tmp");
    fs::create_directory(tmp);
    const char* old = std::getenv("TMP");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TMP", tmp.c_str(), 1);
    const int st = unit_open(kU, "ignored", UnitStatus::Scratch);
    if (old != nullptr) ::setenv("TMP", saved.c_str(), 1); else ::unsetenv("TMP");
    ASSERT_EQ(st, 0);
    EXPECT_EQ(unit_name(kU), "");
    EXPECT_FALSE(file_exists("ignored"));
    EXPECT_TRUE(fs::is_empty(tmp));  // gone from the directory even while open

    unit_write(kU, "kept in the scratch file");
    unit_rewind(kU);
    EXPECT_EQ(read_line(kU), "kept in the scratch file");
    EXPECT_EQ(unit_close(kU, true), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(UnitsTest, CloseWithDeletionRemovesTheFile) {
    const std::string f = path("del.txt");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::New), 0);
    unit_write(kU, "x");
    EXPECT_TRUE(file_exists(f));
    EXPECT_EQ(unit_close(kU, true), 0);
    EXPECT_FALSE(file_exists(f));
    EXPECT_EQ(unit_close(kU), 0);  // closing a closed unit is harmless
}

TEST_F(UnitsTest, DirectAccessRecords) {
    const std::string f = path("direct.dat");
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Unknown, UnitAccess::Direct, 10), 0);
    EXPECT_EQ(unit_write_direct(kU, 3, "third"), 0);
    EXPECT_EQ(unit_write_direct(kU, 1, "first record is too long"), 0);
    EXPECT_EQ(unit_write_direct(kU, 0, "x"), kUnitError);
    EXPECT_EQ(unit_write(kU, "sequential"), kUnitError);
    unit_close(kU);
    EXPECT_EQ(fs::file_size(f), 30u);

    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old, UnitAccess::Direct, 10), 0);
    std::array<char, 12> rec{};
    ASSERT_EQ(unit_read_direct(kU, 3, rec), 0);
    EXPECT_EQ(std::string(rec.data(), rec.size()), "third       ");
    ASSERT_EQ(unit_read_direct(kU, 1, rec), 0);
    EXPECT_EQ(std::string(rec.data(), rec.size()), "first reco  ");
    std::array<char, 4> shortrec{};
    ASSERT_EQ(unit_read_direct(kU, 1, shortrec), 0);
    EXPECT_EQ(std::string(shortrec.data(), shortrec.size()), "firs");
    EXPECT_EQ(unit_read_direct(kU, 2, rec), kEndOfFile);  // never written
    EXPECT_EQ(unit_read_direct(kU, 4, rec), kEndOfFile);  // past the end
    EXPECT_EQ(unit_read_direct(kU, 0, rec), kUnitError);
    EXPECT_EQ(unit_read(kU, rec), kUnitError);
    EXPECT_EQ(unit_write_direct(kU, 2, "second"), 0);
    ASSERT_EQ(unit_read_direct(kU, 2, rec), 0);
    EXPECT_EQ(std::string(rec.data(), rec.size()), "second      ");
}

TEST_F(UnitsTest, MemoryUnitBehavesLikeASequentialFile) {
    const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator{});
    ASSERT_EQ(unit_open_memory(30), 0);
    EXPECT_TRUE(unit_is_open(30));
    unit_write(30, "line one");
    unit_put(30, "line ");
    unit_write(30, "two");
    unit_write(30, "line three");
    unit_endfile(30);
    unit_rewind(30);
    std::array<char, 133> rec{};
    int n = 0;
    ASSERT_EQ(unit_read(30, rec, &n), 0);
    EXPECT_EQ(std::string(rec.data(), 8), "line one");
    EXPECT_EQ(rec[132], ' ');
    EXPECT_EQ(read_line(30), "line two");
    unit_backspace(30);
    EXPECT_EQ(read_line(30), "line two");
    EXPECT_EQ(read_line(30), "line three");
    EXPECT_EQ(unit_read(30, rec, &n), kEndOfFile);

    // Rewound and written again, it holds only the new lines.
    unit_rewind(30);
    unit_write(30, "again");
    unit_rewind(30);
    EXPECT_EQ(read_line(30), "again");
    EXPECT_EQ(unit_read(30, rec, &n), kEndOfFile);
    EXPECT_EQ(unit_close(30), 0);
    EXPECT_FALSE(unit_is_open(30));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), before);
}

TEST_F(UnitsTest, ManyRecordsAcrossBufferBoundaries) {
    const std::string f = path("big.txt");
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) lines.push_back(std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26) + std::to_string(i));
    ASSERT_EQ(unit_open(kU, f, UnitStatus::New), 0);
    for (const std::string& l : lines) ASSERT_EQ(unit_write(kU, l), 0);
    ASSERT_EQ(unit_rewind(kU), 0);
    for (const std::string& l : lines) ASSERT_EQ(read_line(kU), l);
    EXPECT_EQ(read_status(kU), kEndOfFile);
    // Step back over records whose start lies in an earlier block of the file.
    unit_backspace(kU);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(unit_backspace(kU), 0);
    EXPECT_EQ(read_line(kU), lines[lines.size() - 3000]);
}

TEST_F(UnitsTest, ReadOnlyFileCanBeReadButNotWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
    const std::string f = path("ro.txt");
    spit(f, "data\n");
    fs::permissions(f, fs::perms::owner_read);
    ASSERT_EQ(unit_open(kU, f, UnitStatus::Old), 0);
    EXPECT_EQ(read_line(kU), "data");
    EXPECT_EQ(unit_write(kU, "x"), kUnitError);
}

// Output that never reaches its file (a full disk) is a failure of the run,
// even where no caller looks at the status of the write, and standard error
// says so once for the unit, however many writes fail.
TEST_F(UnitsTest, OutputThatCannotBeWrittenOutIsNotedAsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    take_failure_note();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(unit_open(kU, "/dev/full", UnitStatus::Old), 0);
    unit_write(kU, "a line the disk has no room for");
    EXPECT_FALSE(take_failure_note());  // still pending in the buffer
    EXPECT_NE(unit_write_out(kU), 0);
    EXPECT_TRUE(take_failure_note());
    unit_write(kU, "and another");
    EXPECT_NE(unit_close(kU), 0);
    EXPECT_TRUE(take_failure_note());
    EXPECT_TRUE(run_failure_noted());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              " Unable to write to file: /dev/full: No space left on device\n");
}

// Standard descriptors closed at start are opened on the null device before
// any file is opened, so none of them is a file of the run: a closed input
// reads as empty, and a standard output that was closed is still a listing
// that cannot be written.
TEST(ConsoleTest, ClosedStandardStreamsAreOpenedOnTheNullDevice) {
    const std::vector<std::vector<int>> cases{{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        const std::string what = ::testing::PrintToString(closed);
        std::array<int, 2> report{};
        ASSERT_EQ(::pipe(report.data()), 0);
        unit_flush_all();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Findings go to the report pipe, out of the way of 0, 1 and 2.
            const int out = ::fcntl(report[1], F_DUPFD, 10);
            for (const int fd : closed) ::close(fd);
            open_closed_standard_streams();
            std::string found;
            for (int fd = 0; fd <= 2; ++fd) {
                std::array<char, 64> target{};
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
                found += std::string(target.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))) + ";";
            }
            const bool input_closed = closed.front() == 0;  // only then is a read sure not to wait
            found += (input_closed ? std::to_string(read_status(kConsoleIn)) : "-") + ";";
            unit_write(kConsoleOut, "listing");
            found += std::to_string(unit_write_out(kConsoleOut));
            if (::write(out, found.data(), found.size()) < 0) std::_Exit(3);
            std::_Exit(0);
        }
        ::close(report[1]);
        const std::string found = descriptor_text(report[0]);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
        const std::vector<std::string> parts = [&] {
            std::vector<std::string> v;
            std::istringstream in(found);
            for (std::string p; std::getline(in, p, ';');) v.push_back(p);
            return v;
        }();
        ASSERT_EQ(parts.size(), 5u) << what << " " << found;
        for (const int fd : closed) EXPECT_EQ(parts[static_cast<std::size_t>(fd)], "/dev/null") << what << " " << fd;
        EXPECT_EQ(parts[3], closed.front() == 0 ? std::to_string(kEndOfFile) : "-") << what;
        const bool output_closed = std::find(closed.begin(), closed.end(), 1) != closed.end();
        EXPECT_EQ(parts[4], output_closed ? std::to_string(kUnitError) : "0") << what;
    }
}

TEST_F(UnitsTest, FileExists) {
    spit(path("f"), "");
    fs::create_directory(path("d"));
    EXPECT_TRUE(file_exists(path("f")));
    EXPECT_TRUE(file_exists(path("f") + "  "));
    EXPECT_FALSE(file_exists(path("F")));  // names keep their case
    EXPECT_FALSE(file_exists(path("d")));
    EXPECT_FALSE(file_exists(""));
}

// The write calls this process has made so far (-1 when the system does not
// count them).
long write_calls() {
    std::ifstream io("/proc/self/io");
    std::string word;
    long n = -1;
    while (io >> word) {
        if (word == "syscw:") io >> n;
    }
    return n;
}

// Standard output on a regular file or on a character device that is not a
// terminal (/dev/null) never waits: it takes the console's output in whole
// blocks, one write each, not piece by piece.
TEST(ConsoleTest, AnOutputThatNeverWaitsTakesWholeBlocks) {
    if (write_calls() < 0) GTEST_SKIP() << "no count of write calls";
    const TempDir dir("blocks");
    for (const std::string& target : {std::string("/dev/null"), dir.file("out.txt")}) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        unit_flush_all();
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        const std::string line(99, 'a');
        constexpr int kLines = 10000;  // a megabyte, sixteen blocks
        const long before = write_calls();
        for (int k = 0; k < kLines; ++k) unit_write(kConsoleOut, line);
        unit_flush_all();
        const long calls = write_calls() - before;
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_LE(calls, kLines * 100 / 65536 + 2) << target;
    }
}

TEST(ConsoleTest, UnitsOfTheConsoleAreAlwaysOpen) {
    EXPECT_TRUE(unit_is_open(kConsoleIn));
    EXPECT_TRUE(unit_is_open(kConsoleOut));
    EXPECT_EQ(unit_close(kConsoleOut), 0);
    EXPECT_TRUE(unit_is_open(kConsoleOut));
    EXPECT_EQ(unit_write(kConsoleIn, "x"), kUnitError);
    EXPECT_EQ(unit_rewind(kConsoleIn), kUnitError);
    EXPECT_FALSE(unit_is_open(-1));
    EXPECT_FALSE(unit_is_open(kMaxUnit + 1));
}

TEST(ConsoleTest, WriteToAClosedConsoleFails) {
    const int saved = ::dup(1);
    ::close(1);
    const int st = unit_write(kConsoleOut, "lost");
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(st, kUnitError);
}

TEST(ConsoleTest, OutputToAPipeKeepsItsOrderAndIsNotTheConsole) {
    std::string name;
    bool terminal = true;
    const std::string out = capture_fd(1, [&] {
        name = unit_name(kConsoleOut);
        terminal = unit_is_terminal(kConsoleOut);
        unit_put(kConsoleOut, "a");
        int w = 0;
        CWRITE(1, "bXX", 1, w);
        EXPECT_EQ(w, 1);
        unit_write(kConsoleOut, "c");
        PUTTXT(kConsoleOut, "defg", 2);
        PUTTXT(kConsoleOut, "xyz", 0);
        PUTTXT(kConsoleOut, "hi", 5);
        unit_write_trimmed(kConsoleOut, "!   ");
    });
    EXPECT_EQ(out, "abc\ndehi!\n");
    EXPECT_NE(name, "CONOUT$");
    EXPECT_THAT(name, ::testing::StartsWith("pipe:"));
    EXPECT_FALSE(terminal);
}

TEST(ConsoleTest, InputFromAPipeIsReadLineByLine) {
    std::array<int, 2> p{};
    ASSERT_EQ(::pipe(p.data()), 0);
    const std::string text = "first\r\nsecond\n" + std::string(70000, 'z') + "\nlast";
    // The pipe holds 64 KiB; a child writes the rest while we read.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(p[0]);
        ::write(p[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(p[1]);
    const int saved = ::dup(0);
    ::dup2(p[0], 0);
    ::close(p[0]);
    EXPECT_NE(unit_name(kConsoleIn), "CONIN$");
    EXPECT_FALSE(unit_is_terminal(kConsoleIn));
    std::array<char, 10> rec{};
    EXPECT_EQ(unit_read(kConsoleIn, rec), 0);
    EXPECT_EQ(std::string(rec.data(), rec.size()), "first     ");
    EXPECT_EQ(read_line(kConsoleIn), "second");
    EXPECT_EQ(read_line(kConsoleIn), std::string(70000, 'z'));
    EXPECT_EQ(read_line(kConsoleIn), "last");
    EXPECT_EQ(read_status(kConsoleIn), kEndOfFile);
    ::dup2(saved, 0);
    ::close(saved);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The library's test of the console tells a console that cannot be written
// without writing to it; its line shows only where the console carries the
// listing, so a run whose listing goes to a file writes nothing on standard
// output.
TEST(ConsoleTest, TheConsoleTestShowsOnlyWhereTheConsoleCarriesTheListing) {
    enum class Out { kPipe, kPipeWithoutReader, kFullDevice, kReadOnly };
    struct Case {
        const char* what;
        Out out;
        int32_t listing;  // LUOUT
        bool writable;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"pipe, listing in a file", Out::kPipe, 16, true, ""},
        {"pipe, listing on the console", Out::kPipe, kConsoleOut, true, " \n"},
        {"pipe whose reader has gone", Out::kPipeWithoutReader, kConsoleOut, false, ""},
        {"full device", Out::kFullDevice, kConsoleOut, false, ""},
        {"open for reading only", Out::kReadOnly, kConsoleOut, false, ""},
    };
    for (const Case& c : cases) {
        if (c.out == Out::kFullDevice && !fs::exists("/dev/full")) continue;
        std::array<int, 2> out{};
        std::array<int, 2> report{};
        ASSERT_EQ(::pipe(out.data()), 0);
        ASSERT_EQ(::pipe(report.data()), 0);
        if (c.out == Out::kPipeWithoutReader) ::close(out[0]);
        unit_flush_all();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGPIPE, SIG_DFL);  // a write to the pipe without reader would end the child
            int fd = out[1];
            if (c.out == Out::kFullDevice) fd = ::open("/dev/full", O_WRONLY);
            if (c.out == Out::kReadOnly) fd = ::open("/dev/null", O_RDONLY);
            ::dup2(fd, STDOUT_FILENO);
            ::close(out[1]);
            LUOUT = c.listing;
            const char found = unit_console_test_line(" ") ? 'y' : 'n';
            unit_flush_all();
            if (::write(report[1], &found, 1) != 1) std::_Exit(3);
            std::_Exit(0);
        }
        ::close(out[1]);
        ::close(report[1]);
        char found = '?';
        EXPECT_EQ(::read(report[0], &found, 1), 1) << c.what;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        EXPECT_EQ(found, c.writable ? 'y' : 'n') << c.what;
        if (c.out != Out::kPipeWithoutReader) {
            const std::string shown = descriptor_text(out[0]);
            ::close(out[0]);
            EXPECT_EQ(shown, c.shown) << c.what;
        }
        ::close(report[0]);
    }
}

TEST(ConsoleTest, CwriteFailureIsReportedNotFatal) {
    ::testing::internal::CaptureStderr();
    int written = 0;
    CWRITE(-1, "text", 4, written);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(written, 0);
    EXPECT_THAT(err, ::testing::StartsWith("Write Error:"));
}

}  // namespace
