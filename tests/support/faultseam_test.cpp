// The fault seam under the file-handle calls: each kind of call counts on
// its own, the armed call (and, from then on, every later one) meets its
// fault with the system's error set, a short transfer moves half its bytes,
// and nothing else is touched.
#include "support/faultseam.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/filehandle.h"
#include "temp_dir.h"

namespace {

class FaultSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        name_ = dir_.file("seam.dat");
        int32_t error = 0;
        HOPEN(name_, kOpenReadWrite | kOpenCreate, h_, error);
        ASSERT_EQ(error, 0);
        std::array<std::byte, 64> fill{};
        fill.fill(std::byte{7});
        int32_t count = 0;
        HPWRITE(h_, 0, fill, 64, count);
        ASSERT_EQ(count, 64);
    }
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        int32_t status = 0;
        HCLOSE(h_, status);
    }

    // One call of the kind on the file; the bytes moved (0 or -1 for a call
    // that moves none: its result).
    int32_t call(FileCall kind) {
        std::array<std::byte, 40> buffer{};
        int32_t count = 0;
        switch (kind) {
            case FileCall::kRead: HPREAD(h_, 0, buffer, 40, count); return count;
            case FileCall::kWrite: HPWRITE(h_, 0, buffer, 40, count); return count;
            case FileCall::kSync: return HFSYNC(h_);
            case FileCall::kTruncate: return HTRUNC(h_, 64);
        }
        return -2;
    }

    TempDir dir_;
    std::string name_;
    int32_t h_ = -1;
};

struct Case {
    FileCall call;
    FileFault fault;
    bool from_then_on;
    int32_t failed_result;  // what the call gives when it meets the fault
    int expected_errno;
};

TEST_F(FaultSeamTest, TheArmedCallOfItsKindMeetsTheFault) {
    constexpr auto kCases = std::to_array<Case>({
        {FileCall::kRead, FileFault::kIoError, false, 0, EIO},
        {FileCall::kRead, FileFault::kNoSpace, true, 0, ENOSPC},
        {FileCall::kRead, FileFault::kShort, false, 20, EIO},
        {FileCall::kWrite, FileFault::kNoSpace, false, 0, ENOSPC},
        {FileCall::kWrite, FileFault::kIoError, true, 0, EIO},
        {FileCall::kWrite, FileFault::kShort, true, 20, ENOSPC},
        {FileCall::kSync, FileFault::kIoError, false, -1, EIO},
        {FileCall::kSync, FileFault::kShort, true, -1, EIO},
        {FileCall::kTruncate, FileFault::kNoSpace, false, -1, ENOSPC},
        {FileCall::kTruncate, FileFault::kIoError, true, -1, EIO},
    });
    constexpr std::array kAll{FileCall::kRead, FileCall::kWrite, FileCall::kSync, FileCall::kTruncate};
    for (const Case& c : kCases) {
        const std::string row = std::to_string(static_cast<int>(c.call)) + "/" +
                                std::to_string(static_cast<int>(c.fault)) + (c.from_then_on ? " on" : " once");
        const auto passed = [](FileCall k) { return k == FileCall::kRead || k == FileCall::kWrite ? 40 : 0; };
        const int32_t sound = passed(c.call);
        set_file_fault(c.call, 2, c.fault, c.from_then_on);
        // Calls of the other kinds pass and count on their own.
        for (FileCall other : kAll) {
            if (other == c.call) continue;
            EXPECT_EQ(call(other), passed(other)) << row;
        }
        EXPECT_EQ(call(c.call), sound) << row;  // the first passes
        errno = 0;
        EXPECT_EQ(call(c.call), c.failed_result) << row;
        EXPECT_EQ(errno, c.expected_errno) << row;
        EXPECT_EQ(call(c.call), c.from_then_on ? c.failed_result : sound) << row;
        EXPECT_EQ(file_calls_counted(c.call), 3) << row;
        for (FileCall other : kAll) {
            if (other == c.call) continue;
            EXPECT_EQ(file_calls_counted(other), 1) << row;
        }
        EXPECT_EQ(file_faults_met(), c.from_then_on ? 2 : 1) << row;
        set_file_fault(c.call, 0, FileFault::kNone);
        EXPECT_EQ(call(c.call), sound) << row;
        EXPECT_EQ(file_faults_met(), 0) << row;
    }
}

// A refused write leaves the file as it was; a short one writes the first
// half of its bytes only; a refused truncation keeps the file's length.
TEST_F(FaultSeamTest, RefusedCallsChangeNothingShortOnesHalf) {
    std::array<std::byte, 8> ones{};
    ones.fill(std::byte{1});
    int32_t count = -1;
    set_file_fault(FileCall::kWrite, 1, FileFault::kIoError);
    HPWRITE(h_, 0, ones, 8, count);
    EXPECT_EQ(count, 0);
    set_file_fault(FileCall::kWrite, 1, FileFault::kShort);
    HPWRITE(h_, 8, ones, 8, count);
    EXPECT_EQ(count, 4);
    set_file_fault(FileCall::kTruncate, 1, FileFault::kIoError);
    EXPECT_EQ(HTRUNC(h_, 10), -1);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);

    EXPECT_EQ(std::filesystem::file_size(name_), 64u);
    const std::string bytes = file_text(name_);
    EXPECT_EQ(bytes.substr(0, 12), std::string(8, '\7') + std::string(4, '\1'));
    EXPECT_EQ(bytes.substr(12, 4), std::string(4, '\7'));
    EXPECT_EQ(HTRUNC(h_, 10), 0);
    EXPECT_EQ(std::filesystem::file_size(name_), 10u);
}

// The bytes each kind of transfer moved are counted on their own: a short
// transfer counts the half that moved, a refused one nothing.
TEST_F(FaultSeamTest, BytesMovedAreCountedByKind) {
    std::array<std::byte, 40> buffer{};
    int32_t count = 0;
    set_file_fault(FileCall::kWrite, 2, FileFault::kShort);
    HPWRITE(h_, 0, buffer, 8, count);
    HPWRITE(h_, 8, buffer, 8, count);
    HPREAD(h_, 0, buffer, 40, count);
    EXPECT_EQ(file_bytes_counted(FileCall::kWrite), 12);
    EXPECT_EQ(file_bytes_counted(FileCall::kRead), 40);
    set_file_fault(FileCall::kWrite, 1, FileFault::kNoSpace);
    HPWRITE(h_, 0, buffer, 8, count);
    EXPECT_EQ(file_bytes_counted(FileCall::kWrite), 0);
}

// A crash ends the process before the call, with the seam's status.
TEST_F(FaultSeamTest, ACrashEndsTheProcessBeforeTheCall) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        set_file_fault(FileCall::kSync, 1, FileFault::kCrash);
        HFSYNC(h_);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), kCrashStatus);
}

// A torn write moves its first bytes, as many as asked for, and then the
// process ends as a crash does; a cut past the write's end moves it whole.
TEST_F(FaultSeamTest, ATornWriteMovesItsFirstBytesThenEndsTheProcess) {
    struct Torn {
        int64_t cut;
        std::size_t moved;
    };
    for (const Torn& t : std::to_array<Torn>({{0, 0}, {3, 3}, {13, 13}, {100, 16}})) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::array<std::byte, 16> ones{};
            ones.fill(std::byte{1});
            int32_t count = 0;
            set_file_fault(FileCall::kWrite, 1, FileFault::kTorn, false, t.cut);
            HPWRITE(h_, 4, ones, 16, count);
            ::_exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), kCrashStatus) << t.cut;
        const std::string bytes = file_text(name_);
        EXPECT_EQ(bytes.substr(4, 16), std::string(t.moved, '\1') + std::string(16 - t.moved, '\7')) << t.cut;
        std::array<std::byte, 16> sevens{};
        sevens.fill(std::byte{7});
        int32_t count = 0;
        HPWRITE(h_, 4, sevens, 16, count);
    }
}

}  // namespace

// The recording keeps every change the file calls make, in order: names
// made (an open that creates, a temporary file), given and removed, writes
// with their offsets and bytes (durable for a file opened so), flushes of a
// file and of a folder, a length set. Reads and calls that fail are not
// changes; nothing is kept once the recording stops.
TEST(FileRecording, KeepsEveryChangeInOrder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.file("changes");
    const std::string a = dir.file("a.dat");
    const std::string b = dir.file("b.dat");
    ASSERT_TRUE(set_file_recording(log));
    int32_t h = -1, error = 0, count = 0, status = 0;
    HOPEN(a, kOpenReadWrite | kOpenCreate, h, error);
    ASSERT_EQ(error, 0);
    const uint64_t ino = file_inode(a);
    const std::array<std::byte, 5> five{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}};
    HPWRITE(h, 1000, five, 5, count);
    HWRITE(h, five, 3, status, count);  // at the file pointer: 0
    std::array<std::byte, 5> back{};
    HPREAD(h, 1000, back, 5, count);
    EXPECT_EQ(HFSYNC(h), 0);
    EXPECT_EQ(HTRUNC(h, 600), 0);
    EXPECT_EQ(HLINKNEW(a, b), 0);
    EXPECT_EQ(HUNLINK(a), 0);
    EXPECT_EQ(HUNLINK(a), -1);
    EXPECT_EQ(HSYNCDIR(b), 0);
    int32_t d = -1;
    HOPEN(b, kOpenReadWrite | kOpenDurable, d, error);
    ASSERT_EQ(error, 0);
    HPWRITE(d, 8, five, 2, count);
    std::string temp;
    int32_t t = -1;
    HTEMP(b, t, temp, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(file_events_recorded(), 10);
    ASSERT_TRUE(set_file_recording(""));
    HPWRITE(h, 0, five, 5, count);
    EXPECT_EQ(HUNLINK(temp), 0);
    for (const int32_t x : {h, d, t}) HCLOSE(x, status);

    std::vector<FileEvent> e;
    ASSERT_TRUE(read_file_recording(log, e));
    struct Expected {
        FileEventKind kind;
        std::string name;
        std::string from;
        int64_t offset;
        std::size_t bytes;
        bool durable;
    };
    const auto expected = std::to_array<Expected>({
        {FileEventKind::kCreate, a, "", 0, 0, false},
        {FileEventKind::kWrite, "", "", 1000, 5, false},
        {FileEventKind::kWrite, "", "", 0, 3, false},
        {FileEventKind::kSync, "", "", 0, 0, false},
        {FileEventKind::kTruncate, "", "", 600, 0, false},
        {FileEventKind::kLink, b, a, 0, 0, false},
        {FileEventKind::kRemove, a, "", 0, 0, false},
        {FileEventKind::kSyncFolder, dir.path(), "", 0, 0, false},
        {FileEventKind::kWrite, "", "", 8, 2, true},
        {FileEventKind::kCreate, temp, "", 0, 0, false},
    });
    ASSERT_EQ(e.size(), expected.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
        const Expected& x = expected[k];
        EXPECT_EQ(e[k].kind, x.kind) << k;
        EXPECT_EQ(e[k].name, x.name) << k;
        EXPECT_EQ(e[k].from, x.from) << k;
        EXPECT_EQ(e[k].offset, x.offset) << k;
        EXPECT_EQ(e[k].bytes.size(), x.bytes) << k;
        EXPECT_EQ(e[k].durable, x.durable) << k;
        if (x.kind != FileEventKind::kSyncFolder && x.kind != FileEventKind::kCreate) {
            EXPECT_EQ(e[k].file, ino) << k;
        }
    }
    EXPECT_TRUE(std::equal(e[1].bytes.begin(), e[1].bytes.end(), five.begin()));
}

// A write torn by the seam is kept with the bytes that reached the file
// only, and the process then ends; a log cut inside an event (the process
// ended while writing it) gives the events before it.
TEST(FileRecording, ATornWriteKeepsWhatReachedTheFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.file("changes");
    const pid_t pid = ::fork();
    if (pid == 0) {
        int32_t h = -1, error = 0, count = 0;
        HOPEN(dir.file("f.dat"), kOpenReadWrite | kOpenCreate, h, error);
        if (error != 0 || !set_file_recording(log)) ::_exit(1);
        std::array<std::byte, 700> bytes{};
        HPWRITE(h, 0, bytes, 700, count);
        set_file_fault(FileCall::kWrite, 1, FileFault::kTorn, false, 300);
        HPWRITE(h, 512, bytes, 700, count);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), kCrashStatus);
    std::vector<FileEvent> e;
    ASSERT_TRUE(read_file_recording(log, e));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].bytes.size(), 700u);
    EXPECT_EQ(e[1].offset, 512);
    EXPECT_EQ(e[1].bytes.size(), 300u);

    std::filesystem::resize_file(log, std::filesystem::file_size(log) - 10);
    EXPECT_FALSE(read_file_recording(log, e));
    EXPECT_EQ(e.size(), 1u);
}
