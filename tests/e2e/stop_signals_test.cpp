// A scheduler's stop signal ends a batch run of the program whose listing
// (standard output, a pipe or a terminal) or log (LOGFILE=, a FIFO) waits
// for a reader that has stopped reading: within a second, by the signal;
// what the reader drains afterwards is the start of what a full run writes,
// in whole lines; standard error names the file whose output was not all
// written. A SIGINT or SIGQUIT that comes while a system command runs ends
// the run once the command has returned.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace e2e;

// Waits until the pipe or FIFO that fd reads is full and stays so: its
// writer waits for a reader. False after 60 s.
bool wait_until_full(int fd) {
    constexpr int kFull = 48 * 1024;
    int last = -1;
    for (int k = 0; k < 6000; ++k) {
        ::usleep(10000);
        int now = 0;
        if (::ioctl(fd, FIONREAD, &now) != 0) return false;
        if (now >= kFull && now == last) return true;
        last = now;
    }
    return false;
}

// A listing of 70,000 lines; each line read is logged.
class StopSignals : public RunDir {
protected:
    void SetUp() override {
        RunDir::SetUp();
        std::ofstream job(dir_ / "job.txt");
        job << "!LOG\n";
        for (int k = 1; k <= 3000; ++k) job << "* a comment line of the job, logged as it is read " << k << "\n";
        job << "TIME 01JAN2000 0100 31DEC2003 2400\nCOMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\nSHOW Q\nSHOW Q\nFINISH\n";
    }
};

TEST_F(StopSignals, EndTheRunWhileItsListingOrLogIsBlocked) {
    // What a run writes when nothing stops it.
    ASSERT_EQ(run_program(dir_, {"LOGFILE=full.log"}, dir_ / "full.out"), 0);
    const std::string full_listing = without_run_time(file_text(dir_ / "full.out"));
    const std::string full_log = file_text(dir_ / "full.log");
    ASSERT_GT(full_listing.size(), 1000000u);
    ASSERT_GT(full_log.size(), 150000u);

    for (const bool log : {false, true}) {
        for (const int sig : {SIGTERM, SIGINT}) {
            const std::string what = std::string(log ? "log" : "listing") + ", signal " + std::to_string(sig);
            // The reader: a pipe the test leaves unread, or a FIFO opened
            // before the program (so what it holds stays after the run).
            std::array<int, 2> listing{};
            std::array<int, 2> err{};
            ASSERT_EQ(::pipe(listing.data()), 0);
            ASSERT_EQ(::pipe(err.data()), 0);
            const fs::path fifo = dir_ / "log.fifo";
            fs::remove(fifo);
            int reader = listing[0];
            std::vector<std::string> args;
            int out = listing[1];
            if (log) {
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
                args.push_back("LOGFILE=log.fifo");
                out = ::open("/dev/null", O_WRONLY);
            }
            const pid_t pid = start_program(dir_, args, {-1, out, err[1]});
            ASSERT_GT(pid, 0);
            ::close(err[1]);
            ::close(listing[1]);
            if (log) ::close(out);
            ASSERT_TRUE(wait_until_full(reader)) << what;

            const auto sent = std::chrono::steady_clock::now();
            ::kill(pid, sig);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
            EXPECT_LT(took.count(), 1.0) << what;

            const std::string drained = without_run_time(drain(reader));
            const std::string& full = log ? full_log : full_listing;
            EXPECT_FALSE(drained.empty()) << what;
            EXPECT_LT(drained.size(), full.size()) << what;
            EXPECT_TRUE(full.starts_with(drained)) << what;
            EXPECT_TRUE(drained.ends_with("\n")) << what;
            const std::string said = drain(err[0]);
            const std::string name = log ? "log.fifo" : "standard output (pipe:[";
            EXPECT_THAT(said, ::testing::StartsWith(" Unable to write to file: " + name)) << what;
            EXPECT_THAT(said, ::testing::MatchesRegex(".*: the run was stopped with [1-9][0-9]* bytes not written\n"))
                << what;
            if (log) ::close(reader);
            ::close(listing[0]);
            ::close(err[0]);
        }
    }
}

// Waits until the program's output to the terminal whose master side is
// master has stalled: what the master holds for its reader stays the same
// for half a second. False after 60 s.
bool wait_until_stalled(int master) {
    int last = -1;
    int steady = 0;
    for (int k = 0; k < 6000; ++k) {
        ::usleep(10000);
        int now = 0;
        if (::ioctl(master, FIONREAD, &now) != 0) return false;
        steady = now > 0 && now == last ? steady + 1 : 0;
        if (steady >= 50) return true;
        last = now;
    }
    return false;
}

// The listing on a terminal (a pseudo-terminal here) whose reader stopped:
// in its usual cooked mode, the writes wait on a full output queue; in raw
// mode stopped by XOFF, on a terminal that takes nothing. Each stop signal
// ends the run within a second; the terminal's reader then finds the start
// of the full listing.
TEST_F(StopSignals, EndTheRunWhileItsListingWaitsOnAStoppedTerminal) {
    ASSERT_EQ(run_program(dir_, {}, dir_ / "full.out"), 0);
    const std::string full_listing = without_run_time(file_text(dir_ / "full.out"));
    struct Case {
        bool xoff;  // raw mode, output stopped by XOFF; else cooked
        int sig;
    };
    for (const auto& [xoff, sig] : {Case{false, SIGTERM}, Case{false, SIGINT}, Case{false, SIGHUP},
                                    Case{true, SIGTERM}}) {
        const std::string what = std::string(xoff ? "raw, XOFF" : "cooked") + ", signal " + std::to_string(sig);
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        if (xoff) {
            termios mode{};
            ASSERT_EQ(::tcgetattr(slave, &mode), 0);
            ::cfmakeraw(&mode);
            mode.c_iflag |= IXON;
            ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
        }
        std::array<int, 2> err{};
        ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
        const pid_t pid = start_program(dir_, {}, {-1, slave, err[1]});
        ASSERT_GT(pid, 0);
        ::close(slave);
        ::close(err[1]);
        std::string drained;
        if (xoff) {
            // Some of the listing first, then the terminal stops its output.
            pollfd p{master, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 20000), 1) << what;
            ASSERT_EQ(::write(master, "\x13", 1), 1) << what;
        }
        ASSERT_TRUE(wait_until_stalled(master)) << what;

        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(wait_status(pid, status, 10.0)) << what << ": not ended";
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
        EXPECT_LT(took.count(), 1.0) << what;

        drained = drain(master, 2000);
        // The terminal's output processing turns each line end into "\r\n".
        for (std::size_t at = 0; (at = drained.find("\r\n", at)) != std::string::npos;) drained.erase(at, 1);
        drained = without_run_time(drained);
        EXPECT_FALSE(drained.empty()) << what;
        EXPECT_LT(drained.size(), full_listing.size()) << what;
        EXPECT_TRUE(full_listing.starts_with(drained)) << what;
        EXPECT_THAT(drain(err[0], 2000), ::testing::StartsWith(" Unable to write to file: standard output (/dev/"))
            << what;
        ::close(master);
        ::close(err[0]);
    }
}

// A SIGINT or SIGQUIT that comes while a system command runs, sent to the
// program or to its whole process group (Ctrl-C at a terminal, a scheduler
// ending the job), ends the run by that signal once the command has
// returned, as a stop signal does: no later command runs.
TEST_F(StopSignals, AnInterruptDuringASystemCommandEndsTheRunAfterIt) {
    write_file(dir_ / "job.txt",
               "!JCL touch started; sleep 1\n"
               "TIME 01JAN2000 0100 01JAN2000 0500\n"
               "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
               "PUT Q = after.krd:/A/B/FLOW//1HOUR/F/\n"
               "SHOW Q\n"
               "FINISH\n");
    struct Case {
        int sig;
        bool group;
    };
    for (const auto& [sig, group] :
         {Case{SIGINT, false}, Case{SIGINT, true}, Case{SIGQUIT, false}, Case{SIGQUIT, true}}) {
        const std::string what = std::string(sig == SIGINT ? "SIGINT" : "SIGQUIT") + " to the " +
                                 (group ? "process group" : "process");
        fs::remove(dir_ / "started");
        const int out = ::open((dir_ / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = start_program(dir_, {}, {-1, out, null, true});
        ASSERT_GT(pid, 0);
        ::close(out);
        ::close(null);
        for (int k = 0; k < 2000 && !fs::exists(dir_ / "started"); ++k) ::usleep(10000);
        ASSERT_TRUE(fs::exists(dir_ / "started")) << what;

        const auto sent = std::chrono::steady_clock::now();
        ::kill(group ? -pid : pid, sig);
        int status = 0;
        ASSERT_TRUE(wait_status(pid, status, 10.0)) << what << ": not ended";
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
        EXPECT_FALSE(WCOREDUMP(status)) << what;
        // Sent to the program alone, the command runs to its end first.
        if (!group) {
            EXPECT_GT(took.count(), 0.5) << what;
        }
        EXPECT_LT(took.count(), 3.0) << what;
        EXPECT_FALSE(fs::exists(dir_ / "after.krd")) << what;
        EXPECT_THAT(file_text(dir_ / "run.out"), ::testing::Not(::testing::HasSubstr("VARIABLE="))) << what;
    }
}

}  // namespace
