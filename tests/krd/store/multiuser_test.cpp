#include "krd/store/update.h"

#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "krd/store/layout.h"
#include "krd/store/readversion.h"
#include "krd/store/zopen.h"
#include "krd_fixture.h"
#include "support/filehandle.h"

using ::testing::HasSubstr;

namespace {

using Table = std::array<int32_t, IFL_CALLER_SIZE>;

constexpr int32_t kLock = 8704;     // lock record of a default file
constexpr int32_t kBin1 = 2287;     // first bin, record 19
constexpr int kChildMsgUnit = 78;

class MultiUser : public krdtest::KrdFixture {
protected:
    void SetUp() override {
        KrdFixture::SetUp();
        KRDSET.MLEVEL = 2;
        name_ = (dir_ / "mu.krd").string();
    }
    void TearDown() override {
        if (probe_ >= 0) ::close(probe_);
        KrdFixture::TearDown();
    }

    void create() {
        Table t{};
        ASSERT_EQ(open(t), 0);
        ZCLOSE(t);
        probe_ = ::open(name_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(probe_, 0);
    }

    // Opens the file into t; the status.
    int32_t open(std::span<int32_t> t) const {
        int32_t status = -99;
        ZOPEN(t, name_, status);
        return status;
    }

    // True when some other handle holds part of the lock words first..last.
    bool held(int first, int last) const {
        return HLOCKC(probe_, kLockTest, kLock + 4 * (first - 1), 4 * (last - first + 1)) != 0;
    }

    int32_t file_word(int32_t address) const {
        int32_t w = 0;
        const int32_t r = (address - 1) / 127;
        EXPECT_EQ(::pread(probe_, &w, 4, off_t{r} * 512 + (address - 1 - r * 127) * 4), 4);
        return w;
    }

    static void put(std::span<int32_t> t, int32_t address, int32_t value) {
        ZMULTU(t, true, true);
        std::array<int32_t, 1> v{value};
        ASSERT_EQ(ZPTREC(t, v, 1, address, false), 0);
        ZMULTU(t, false, true);
    }

    static bool wait_until(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs body in a child process with its own message file; returns the pid.
    pid_t spawn(const std::string& messages_file, const std::function<int()>& body) {
        unit_flush(krdtest::kMsgUnit);
        const pid_t pid = ::fork();
        if (pid == 0) {
            unit_open(kChildMsgUnit, messages_file, UnitStatus::Unknown);
            KRDSET.MUNIT = kChildMsgUnit;
            const int code = body();
            unit_close(kChildMsgUnit);
            ::_exit(code);
        }
        return pid;
    }
    static int exit_code(pid_t pid) {
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }
    static std::string read_file(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string name_;
    int probe_ = -1;
};

// Process A works alone and keeps the update lock between updates; process
// B's update waits, signalling through lock word 2; A lets go at the end of
// its next update, or at its next lookup, and B goes on. Nothing written by
// either is lost, and afterwards no lock is held between updates.
TEST_F(MultiUser, SingleUserHolderLetsAWaiterIn) {
    for (const bool at_lookup : {false, true}) {
        SCOPED_TRACE(at_lookup ? "released at a lookup" : "released at the end of an update");
        create();
        Table a{};
        ASSERT_EQ(open(a), 0);
        put(a, kBin1, 11);
        EXPECT_EQ(a[IFL_KMULT - 1], 3);
        EXPECT_EQ(a[IFL_KLOCK - 1], 2);
        EXPECT_TRUE(held(1, 1));
        EXPECT_FALSE(held(2, 3));

        const std::string child_messages = (dir_ / "child.txt").string();
        const pid_t pid = spawn(child_messages, [this] {
            Table b{};
            if (open(b) != 0) return 10;
            put(b, kBin1 + 2, 33);  // waits for A
            const bool ok = b[IFL_KMULT - 1] == 2 && b[IFL_KLOCK - 1] == 1 && b[IFL_LOCK2 - 1] == 0;
            ZCLOSE(b);
            return ok ? 0 : 11;
        });
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until([this] { return held(2, 2); })) << "B never signalled";
        EXPECT_TRUE(held(1, 1));  // B is still waiting

        if (at_lookup) {
            ZCKMUL(a);
        } else {
            put(a, kBin1 + 1, 22);
        }
        EXPECT_EQ(a[IFL_KMULT - 1], 2);
        EXPECT_EQ(a[IFL_KLOCK - 1], 1);
        ASSERT_EQ(exit_code(pid), 0);
        EXPECT_FALSE(held(1, 3));

        // From now on A takes and releases the update lock around each update.
        put(a, kBin1 + 3, 44);
        EXPECT_EQ(a[IFL_KLOCK - 1], 1);
        EXPECT_FALSE(held(1, 3));
        ZCLOSE(a);

        EXPECT_EQ(file_word(kBin1), 11);
        EXPECT_EQ(file_word(kBin1 + 1), at_lookup ? 0 : 22);
        EXPECT_EQ(file_word(kBin1 + 2), 33);
        EXPECT_EQ(file_word(kBin1 + 3), 44);
        EXPECT_THAT(read_file(child_messages), HasSubstr(" -----KRD--- File set to multi-user access, unit:"));
        if (at_lookup) {
            EXPECT_THAT(messages(), HasSubstr(" -----KRD--- ZCKMUL, File set to multi-user access, unit:"));
        }

        ::close(probe_);
        probe_ = -1;
        std::filesystem::remove(name_);
    }
}

// A process that keeps the update lock in single-user access sits idle (as
// at its prompt), its last update having stored nothing. A second process's
// update waits, and is never silent: the waiting message comes within
// seconds, while it still waits. The idle process checks for waiters as a
// process waiting for input does (ZCKMUL), lets the lock go, and the second
// process's update goes through.
TEST_F(MultiUser, AWaiterIsNeverSilentAndAnIdleHolderLetsGo) {
    create();
    Table a{};
    ASSERT_EQ(open(a), 0);
    ZMULTU(a, true, true);  // an update that stores nothing
    ZMULTU(a, false, true);
    ASSERT_EQ(a[IFL_KLOCK - 1], kLockHeld);
    ASSERT_EQ(a[IFL_WRITTEN - 1], 0);

    const std::string child_messages = (dir_ / "waiter.txt").string();
    const pid_t pid = spawn(child_messages, [this] {
        Table b{};
        if (open(b) != 0) return 10;
        put(b, kBin1 + 2, 33);  // waits for A
        ZCLOSE(b);
        return 0;
    });
    ASSERT_GT(pid, 0);
    // A child still waiting when a check fails is not left behind.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    ASSERT_TRUE(wait_until([this] { return held(2, 2); })) << "B never signalled";
    const auto waiting = [&] { return read_file(child_messages).find("Waiting for file access...") != std::string::npos; };
    ASSERT_TRUE(wait_until(waiting)) << "B waits without a word";
    EXPECT_TRUE(held(1, 1));  // B is still waiting

    ZCKMUL(a);
    EXPECT_EQ(a[IFL_KLOCK - 1], kLockFree);
    EXPECT_EQ(a[IFL_KMULT - 1], kAccessShared);
    reaper.pid = -1;
    ASSERT_EQ(exit_code(pid), 0);
    EXPECT_EQ(file_word(kBin1 + 2), 33);
    ZCLOSE(a);
}

TEST_F(MultiUser, ExclusiveAccessKeepsOthersOut) {
    create();
    KRDSET.MLEVEL = 1;
    ZSET("EXCL", "", 0);
    Table a{};
    ASSERT_EQ(open(a), 0);
    EXPECT_EQ(a[IFL_KMULT - 1], 4);
    EXPECT_EQ(a[IFL_KLOCK - 1], 2);
    EXPECT_TRUE(held(1, 1));
    EXPECT_TRUE(held(2, 2));
    EXPECT_TRUE(held(3, 3));

    // Another opener (another handle, as another process would be).
    Table b{};
    EXPECT_EQ(open(b), kOpenExclusive);
    EXPECT_NE(b[IFL_OPEN - 1], 6);
    EXPECT_THAT(messages(), HasSubstr("    -----KRD---ZOPEN:  ERROR:  KRD file is currently exclusively locked\n"
                                      "    KRD file: " + name_ + "\n"));
    EXPECT_THAT(messages(), HasSubstr("\n                       (Exclusive Access Only)\n"));

    // The end of an update writes nothing out; the close does.
    put(a, kBin1, 55);
    EXPECT_EQ(file_word(kBin1), 0);
    ZCLOSE(a);
    EXPECT_EQ(file_word(kBin1), 55);
    EXPECT_FALSE(held(1, 3));

    EXPECT_EQ(open(b), 0);
    ZCLOSE(b);
}

TEST_F(MultiUser, ReadOnlyAccessTakesNoLocks) {
    create();
    ZSET("READ", "ON", 0);
    Table a{};
    ASSERT_EQ(open(a), 0);
    EXPECT_EQ(a[IFL_KMULT - 1], 1);
    EXPECT_EQ(a[IFL_RDONLY - 1], 1);
    ZMULTU(a, true, true);
    EXPECT_EQ(a[IFL_KLOCK - 1], 2);
    EXPECT_FALSE(held(1, 3));
    ZMULTU(a, false, true);
    EXPECT_EQ(a[IFL_KLOCK - 1], 1);
    ZCLOSE(a);
}

// Several processes creating one new file at once end with one sound file.
TEST_F(MultiUser, SimultaneousCreation) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) {
        pids.push_back(spawn((dir_ / ("c" + std::to_string(i) + ".txt")).string(), [&] {
            char c = 0;
            ::close(go[1]);
            if (::read(go[0], &c, 1) != 0) return 12;  // released when the pipe closes
            Table t{};
            const int32_t st = open(t);
            ZCLOSE(t);
            return st == 0 ? 0 : 10;
        }));
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : pids) EXPECT_EQ(exit_code(pid), 0);

    EXPECT_EQ(std::filesystem::file_size(name_), 51u * 512);
    Table t{};
    EXPECT_EQ(open(t), 0);
    EXPECT_EQ(t[ifl_root_word(ROOT_FSIZE) - 1], 6351);
    ZCLOSE(t);
}

}  // namespace
