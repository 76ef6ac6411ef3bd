#include "support/filehandle.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "support/faultseam.h"
#include "support/units.h"
#include "temp_dir.h"

namespace {


int32_t open_handle(const std::string& name, int32_t mode) {
    int32_t handle = 0;
    int32_t error = 0;
    HOPEN(name, mode, handle, error);
    return error == 0 ? handle : -1;
}

void close_handle(int32_t handle) {
    int32_t status = 0;
    HCLOSE(handle, status);
}

// Runs body in a child process (which opens its own handles) and returns its
// exit status; the child never returns into the test framework.
int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The result of HLOCKC(mode, offset, length) on a fresh handle of name in
// another process.
int32_t other_process_lock(const std::string& name, int32_t mode, int64_t offset, int64_t length) {
    return in_child([&] {
        const int32_t h = open_handle(name, kOpenReadWrite);
        return h < 0 ? 99 : (HLOCKC(h, mode, offset, length) == 0 ? 0 : 1);
    }) == 0
               ? 0
               : -1;
}

class FileHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        name_ = dir_.file("data.krd");
        h_ = open_handle(name_, kOpenReadWrite | kOpenCreate);
        ASSERT_GE(h_, 0);
    }
    void TearDown() override {
        if (h_ >= 0) close_handle(h_);
    }

    TempDir dir_;
    std::string name_;
    int32_t h_ = -1;
};

TEST_F(FileHandleTest, OpenModes) {
    const std::string missing = dir_.file("missing.dat");
    int32_t handle = 0;
    int32_t error = 0;

    HOPEN(missing, kOpenReadWrite, handle, error);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(handle, -1);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Read access with create makes the file; a padded name means the trimmed one.
    HOPEN(missing + "    ", kOpenRead | kOpenCreate, handle, error);
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(std::filesystem::exists(missing));
    close_handle(handle);

    // Open with create never truncates an existing file.
    std::array<std::byte, 4> data{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    int32_t status = 0;
    int32_t count = 0;
    HWRITE(h_, data, 4, status, count);
    const int32_t again = open_handle(name_, kOpenReadWrite | kOpenCreate);
    int64_t size = 0;
    HSIZE(again, size);
    EXPECT_EQ(size, 4);
    close_handle(again);

    // A write-only handle reads nothing.
    const int32_t wo = open_handle(name_, kOpenWrite);
    ASSERT_GE(wo, 0);
    HREAD(wo, data, 4, status, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 0);
    close_handle(wo);

    // A name holding a NUL is refused rather than cut short.
    HOPEN(std::string(name_) + std::string("\0x", 2), kOpenRead, handle, error);
    EXPECT_EQ(error, 1);

    HCLOSE(-5, status);
    EXPECT_EQ(status, -1);
}

TEST_F(FileHandleTest, ReadWriteSeekAndSize) {
    std::array<std::byte, 10> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(i + 1);
    int32_t status = -1;
    int32_t count = 0;
    HWRITE(h_, out, 10, status, count);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 10);

    int64_t pos = 0;
    HSEEK8(h_, 2, 0, pos, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, 10);
    int64_t size = 0;
    HSIZE(h_, size);
    EXPECT_EQ(size, 10);

    // A read asking more than the file holds gives what there is.
    std::array<std::byte, 20> in{};
    HSEEK8(h_, 0, 2, pos, status);
    HREAD(h_, in, 20, status, count);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(in[0], std::byte{3});
    // At the end of the file: count 0, status 0.
    HREAD(h_, in, 20, status, count);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 0);
    // n is never allowed past the buffer.
    HSEEK8(h_, 0, 0, pos, status);
    HREAD(h_, std::span(in).first(3), 20, status, count);
    EXPECT_EQ(count, 3);

    // Method 1 moves from the current position.
    HSEEK8(h_, 1, 4, pos, status);
    EXPECT_EQ(pos, 7);

    // Failures: bad method, a position before the start, a bad handle.
    for (const auto& [handle, method, distance] :
         std::array<std::tuple<int32_t, int32_t, int64_t>, 3>{{{h_, 3, 0}, {h_, 0, -1}, {-1, 0, 0}}}) {
        HSEEK8(handle, method, distance, pos, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(pos, -1);
    }
    HSIZE(-1, size);
    EXPECT_EQ(size, -1);
}

// Positioned transfers leave the file pointer alone, give what the file
// holds past its end, and go on after a short write until the system refuses.
TEST_F(FileHandleTest, PositionedTransfersAndShortOnes) {
    std::array<std::byte, 100> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(i + 1);
    int32_t count = -1;
    HPWRITE(h_, 20, std::span(out).first(10), 10, count);
    EXPECT_EQ(count, 10);
    int64_t pos = -1;
    int32_t status = -1;
    HSEEK8(h_, 1, 0, pos, status);
    EXPECT_EQ(pos, 0);

    std::array<std::byte, 20> in{};
    HPREAD(h_, 24, in, 20, count);  // 6 bytes before the end
    EXPECT_EQ(count, 6);
    EXPECT_EQ(in[0], std::byte{5});
    HPREAD(h_, 30, in, 20, count);
    EXPECT_EQ(count, 0);
    // Content with what there is once the least has come.
    HPREADSOME(h_, 20, in, 4, 20, count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(in[9], std::byte{10});
    HPREADSOME(h_, 28, in, 4, 20, count);
    EXPECT_EQ(count, 2);
    // Failures: a position before the start, a bad handle.
    HPREAD(h_, -1, in, 4, count);
    EXPECT_EQ(count, 0);
    HPWRITE(h_, -1, out, 4, count);
    EXPECT_EQ(count, 0);
    HPREAD(-1, 0, in, 4, count);
    EXPECT_EQ(count, 0);

    // A file-size limit cuts a write short: the bytes up to it are written.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    HPWRITE(h_, 0, out, 100, count);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(count, 50);
    HPREAD(h_, 45, in, 20, count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(in[4], std::byte{50});
}

// The folder of a name is flushed: a file's own folder, the current one for
// a bare name, and a failure for a folder that is not there or a flush the
// disk refuses.
TEST_F(FileHandleTest, FlushingTheFolderOfAName) {
    EXPECT_EQ(HSYNCDIR(name_), 0);
    EXPECT_EQ(HSYNCDIR(name_ + "   "), 0);
    EXPECT_EQ(HSYNCDIR("data.krd"), 0);
    EXPECT_EQ(HSYNCDIR(dir_.file("missing/data.krd")), -1);
    set_file_fault(FileCall::kSync, 1, FileFault::kIoError);
    EXPECT_EQ(HSYNCDIR(name_), -1);
    EXPECT_EQ(errno, EIO);
    set_file_fault(FileCall::kSync, 0, FileFault::kNone);
}

TEST_F(FileHandleTest, Seek4BeyondThirtyOneBits) {
    int64_t pos8 = 0;
    int32_t status = 0;
    HSEEK8(h_, 0, int64_t{3} << 30, pos8, status);
    ASSERT_EQ(status, 0);
    int32_t pos = 7;
    HSEEK4(h_, 1, 0, pos, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, -1);
    HSEEK4(h_, 0, std::numeric_limits<int32_t>::max(), pos, status);
    EXPECT_EQ(pos, std::numeric_limits<int32_t>::max());
    // A failure leaves the position argument alone.
    pos = 7;
    HSEEK4(h_, 0, -1, pos, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(pos, 7);
}

TEST(FileHandle, High32) {
    const std::array<std::pair<int64_t, int32_t>, 5> cases{{
        {(int64_t{1} << 32) + 5, 1},
        {-1, -1},
        {0x7FFFFFFF, 0},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min()},
    }};
    for (const auto& [value, high] : cases) EXPECT_EQ(HIGH32(value), high) << value;
}

TEST_F(FileHandleTest, LocalDrive) {
    const std::array<std::pair<std::string, int32_t>, 5> cases{{
        {name_, 1},
        {name_ + "   ", 1},
        {dir_.file("missing.dat"), 0},
        {"\\\\server\\share\\data.krd", 0},
        {"//server/share/data.krd", 0},
    }};
    for (const auto& [name, local] : cases) {
        int32_t flag = -1;
        LOCDRV(name, flag);
        EXPECT_EQ(flag, local) << name;
    }
}

TEST_F(FileHandleTest, ExclusiveLockAcrossProcesses) {
    ASSERT_EQ(HLOCKC(h_, kLockTry, 100, 4), 0);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 100, 4), -1);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 102, 8), -1);  // overlapping
    EXPECT_EQ(other_process_lock(name_, kLockTry, 104, 4), 0);   // next to it

    // A waiting lock blocks until the holder lets go, then is granted.
    std::array<int, 2> pipefd{};
    ASSERT_EQ(pipe(pipefd.data()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        const int32_t h = open_handle(name_, kOpenReadWrite);
        (void)!write(pipefd[1], "W", 1);
        const int32_t r = HLOCKC(h, kLockWait, 100, 4);
        (void)!write(pipefd[1], r == 0 ? "G" : "F", 1);
        _exit(0);
    }
    close(pipefd[1]);
    char c = 0;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    EXPECT_EQ(c, 'W');
    pollfd p{pipefd[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "the waiting lock was granted while the range was held";
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 100, 4), 0);
    if (poll(&p, 1, 10000) == 1 && read(pipefd[0], &c, 1) == 1) {
        EXPECT_EQ(c, 'G');
    } else {
        ADD_FAILURE() << "the waiting lock was not granted after the release";
        kill(pid, SIGKILL);
    }
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
}

// A wait for a lock in timed steps: a range another process holds is not
// granted within the time, which is no failure (1); once let go it is
// granted (0); a request this handle's own ranges forbid fails (-1).
TEST_F(FileHandleTest, AWaitForALockInTimedSteps) {
    std::array<int, 2> pipefd{};
    ASSERT_EQ(pipe(pipefd.data()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[1]);
        const int32_t h = open_handle(name_, kOpenReadWrite);
        if (HLOCKC(h, kLockTry, 100, 4) != 0) _exit(1);
        char c = 0;
        (void)!read(pipefd[0], &c, 1);  // held until the parent says
        _exit(0);
    }
    close(pipefd[0]);
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000; ++i) {
            if (HLOCKC(h_, kLockTest, 100, 4) != 0) return true;
            usleep(10000);
        }
        return false;
    }());
    EXPECT_EQ(HLOCKWAITFOR(h_, 100, 4, 0.2), 1);
    (void)!write(pipefd[1], "R", 1);
    close(pipefd[1]);
    EXPECT_EQ(HLOCKWAITFOR(h_, 100, 4, 30.0), 0);
    EXPECT_EQ(HLOCKWAITFOR(h_, 102, 4, 0.2), -1);  // overlaps this handle's own
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 100, 4), 0);
    waitpid(pid, nullptr, 0);
}

TEST_F(FileHandleTest, TestModeReportsAndLeavesLocksAlone) {
    // A free range tests free and stays free.
    EXPECT_EQ(HLOCKC(h_, kLockTest, 8, 4), 0);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 8, 4), 0);

    ASSERT_EQ(HLOCKC(h_, kLockTry, 8, 4), 0);
    // Held elsewhere: the test fails, and neither test releases the lock.
    EXPECT_EQ(other_process_lock(name_, kLockTest, 8, 4), -1);
    EXPECT_EQ(HLOCKC(h_, kLockTest, 8, 4), -1);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 8, 4), -1);
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 8, 4), 0);
    EXPECT_EQ(other_process_lock(name_, kLockTest, 8, 4), 0);

    // A read-only handle can test.
    const int32_t ro = open_handle(name_, kOpenRead);
    const int32_t other = open_handle(name_, kOpenReadWrite);
    ASSERT_EQ(HLOCKC(other, kLockTry, 8, 4), 0);
    EXPECT_EQ(HLOCKC(ro, kLockTest, 8, 4), -1);
    close_handle(other);
    EXPECT_EQ(HLOCKC(ro, kLockTest, 8, 4), 0);
    close_handle(ro);
}

TEST_F(FileHandleTest, HandlesOfOneProcessExcludeEachOther) {
    const int32_t h2 = open_handle(name_, kOpenReadWrite);
    ASSERT_GE(h2, 0);
    ASSERT_EQ(HLOCKC(h_, kLockTry, 0, 12), 0);
    EXPECT_EQ(HLOCKC(h2, kLockTry, 4, 4), -1);
    EXPECT_EQ(HLOCKC(h2, kLockTest, 4, 4), -1);

    // Closing an unrelated handle of the same file keeps h_'s lock.
    const int32_t h3 = open_handle(name_, kOpenRead);
    close_handle(h3);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 0, 12), -1);

    // Closing the holder drops its locks.
    close_handle(h_);
    h_ = -1;
    EXPECT_EQ(HLOCKC(h2, kLockTry, 4, 4), 0);
    close_handle(h2);
}

// A handle opened for reading only takes a range shared: exclusive locks of
// other handles (and processes) wait or fail meanwhile, and it is refused
// while another handle holds the range exclusively.
TEST_F(FileHandleTest, SharedLocksOfReadOnlyHandles) {
    const int32_t reader = open_handle(name_, kOpenRead);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(HLOCKSHARED(reader, 0, 4), 0);
    EXPECT_EQ(HLOCKC(h_, kLockTry, 0, 4), -1);
    EXPECT_EQ(HLOCKC(h_, kLockTest, 2, 4), -1);
    EXPECT_EQ(other_process_lock(name_, kLockTry, 0, 4), -1);
    EXPECT_EQ(HLOCKC(reader, kLockRelease, 0, 4), 0);
    EXPECT_EQ(HLOCKC(h_, kLockTry, 0, 4), 0);
    EXPECT_EQ(HLOCKSHARED(reader, 0, 4), -1);
    EXPECT_EQ(HLOCKSHARED(reader, -1, 4), -1);
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 0, 4), 0);
    close_handle(reader);
}

TEST_F(FileHandleTest, OwnRangesBehaveAsHandleLocks) {
    ASSERT_EQ(HLOCKC(h_, kLockTry, 100, 4), 0);
    struct Case {
        int32_t mode;
        int64_t offset;
        int64_t length;
        const char* what;
    };
    const std::array<Case, 7> refused{{
        {kLockTry, 100, 4, "re-lock of a held range"},
        {kLockTry, 98, 4, "overlap of a held range"},
        {kLockRelease, 100, 2, "unlock of part of a held range"},
        {kLockRelease, 200, 4, "unlock of a range not held"},
        {kLockTry, 0, 0, "empty range"},
        {kLockTry, -4, 4, "negative offset"},
        {kLockTry, std::numeric_limits<int64_t>::max() - 2, 4, "range past 2^63"},
    }};
    for (const auto& c : refused) EXPECT_EQ(HLOCKC(h_, c.mode, c.offset, c.length), -1) << c.what;
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 100, 4), 0);
    EXPECT_EQ(HLOCKC(h_, kLockRelease, 100, 4), -1) << "second unlock";
}

TEST_F(FileHandleTest, ReleasingOneOfAdjacentRangesKeepsTheOther) {
    // The update lock and the waiting signal are neighbouring 4-byte words.
    ASSERT_EQ(HLOCKC(h_, kLockTry, 200, 4), 0);
    ASSERT_EQ(HLOCKC(h_, kLockTry, 204, 4), 0);
    ASSERT_EQ(HLOCKC(h_, kLockRelease, 200, 4), 0);
    EXPECT_EQ(other_process_lock(name_, kLockTest, 200, 4), 0);
    EXPECT_EQ(other_process_lock(name_, kLockTest, 204, 4), -1);

    // 32-bit form: sign-extended, status out.
    int32_t status = 1;
    HLOCK(h_, kLockRelease, 204, 4, status);
    EXPECT_EQ(status, 0);
    HLOCK(h_, kLockTry, -1, 4, status);
    EXPECT_EQ(status, -1);
}

TEST_F(FileHandleTest, InvalidModesAndFailedWaitsSayWhy) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(HLOCKC(h_, 7, 0, 4), -1);
    EXPECT_EQ(IULOCK(h_, 3), -1);
    unit_flush(kConsoleOut);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nInvalid lock mode: 7\n\nInvalid lock mode: 3\n");

    // A wait interrupted by a signal is one failed wait.
    ASSERT_EQ(HLOCKC(h_, kLockTry, 0, 4), 0);
    const int rc = in_child([&] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART
        itimerval t{};
        t.it_value.tv_usec = 200000;
        setitimer(ITIMER_REAL, &t, nullptr);
        const int32_t h = open_handle(name_, kOpenReadWrite);
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0) return 98;
        dup2(fds[1], STDOUT_FILENO);
        const int32_t r = HLOCKC(h, kLockWait, 0, 4);
        unit_flush(kConsoleOut);
        char buf[64] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        return r == -1 && n > 0 && std::string(buf) == "\nError: Lock Failed:\n" ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(FileHandleTest, InUseTokens) {
    const int32_t h2 = open_handle(name_, kOpenReadWrite);
    int32_t status = -1;
    int64_t pos = 0;
    HSEEK8(h_, 0, 3, pos, status);

    IUSHR(h_, status);
    EXPECT_EQ(status, 0);
    IUSHR(h2, status);
    EXPECT_EQ(status, 0) << "two shared holders coexist";
    IUEXC(h2, status);
    EXPECT_EQ(status, -1) << "exclusive while another handle shares";
    EXPECT_EQ(in_child([&] {
                  const int32_t h = open_handle(name_, kOpenReadWrite);
                  return IULOCK(h, kTokenExclusive) == -1 && IULOCK(h, kTokenShared) == 0 ? 0 : 1;
              }),
              0);

    // h2's failed exclusive request released its shared token; once h_ lets
    // go too, the token is free for an exclusive holder.
    IUREL(h_, status);
    EXPECT_EQ(status, 0);
    IUREL(h_, status);
    EXPECT_EQ(status, -1) << "release of a token not held";
    IUEXC(h_, status);
    EXPECT_EQ(status, 0);
    IUSHR(h2, status);
    EXPECT_EQ(status, -1) << "shared while another handle holds it exclusively";
    // Taking the token again switches this handle's own kind of hold.
    IUSHR(h_, status);
    EXPECT_EQ(status, 0);
    IUSHR(h2, status);
    EXPECT_EQ(status, 0);

    HSEEK8(h_, 1, 0, pos, status);
    EXPECT_EQ(pos, 3) << "the token leaves the file pointer alone";
    close_handle(h2);
}

}  // namespace
