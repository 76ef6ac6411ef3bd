// Output held in blocks and the points that write it out: whoever reads the
// program's output sees it before the program waits, and lines written to
// one destination through several units keep their order.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/abort.h"
#include "support/process.h"
#include "support/syscmd.h"
#include "support/units.h"
#include "temp_dir.h"

namespace {

constexpr int kFileUnit = 20;
const std::string kLines = "one\ntwo\nI>";

void write_lines() {
    unit_write(kConsoleOut, "one");
    PUTTXT(kConsoleOut, "two\n", -1);
    unit_put(kConsoleOut, "I>");
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
    int in = -1;   // write end of the child's standard input
};

// Starts body in a child process in a session of its own (no terminal),
// standard input and output pipes to this process. body ends the child.
Child start(const std::function<void()>& body) {
    unit_flush_all();  // the child must not inherit pending output
    std::array<int, 2> out{};
    std::array<int, 2> in{};
    if (::pipe(out.data()) != 0 || ::pipe(in.data()) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        body();
        std::_Exit(99);
    }
    ::close(in[0]);
    ::close(out[1]);
    return {pid, out[0], in[1]};
}

// Waits for a child that should end by a signal: the signal, or 0 when it
// exited (or could not be waited for).
int signal_that_ended(Child& c) {
    if (c.in >= 0) ::close(c.in);
    if (c.out >= 0) ::close(c.out);
    int status = 0;
    if (::waitpid(c.pid, &status, 0) != c.pid || !WIFSIGNALED(status)) return 0;
    return WTERMSIG(status);
}

// Waits for the child: its exit status, or -1 when it did not exit.
int finish(Child& c) {
    if (c.in >= 0) ::close(c.in);
    if (c.out >= 0) ::close(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child ends at once, dropping whatever is still pending: what reached
// the pipe is what the step before wrote out.
[[noreturn]] void drop_pending() { std::_Exit(0); }

TEST(OutputFlush, PendingOutputIsWrittenOutAtEachPointBeforeAWait) {
    struct Case {
        const char* point;
        std::function<void()> step;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no flush point: the lines are held", [] {}, ""},
        {"reading the in-memory hand-over unit",
         [] {
             unit_open_memory(kFileUnit);
             unit_write(kFileUnit, "x");
             unit_rewind(kFileUnit);
             std::string line;
             unit_read_line(kFileUnit, line);
         },
         ""},
        {"every unit flushed", [] { unit_flush_all(); }, kLines},
        {"a pause", [] { NAPSEC(0.001F); }, kLines},
        {"a key read", [] {
             char key = 0;
             KEYGET(key);
         },
         kLines},
        {"a system command", [] { run_system_command("true"); }, kLines},
        {"a read of the console's input", [] {
             std::string line;
             unit_read_line(kConsoleIn, line);
         },
         kLines},
        {"a buffer full", [] { unit_write(kConsoleOut, std::string(70000, 'z')); },
         kLines + std::string(70000, 'z') + "\n"},
    };
    for (const Case& c : cases) {
        Child child = start([&] {
            write_lines();
            c.step();
            drop_pending();
        });
        ASSERT_GT(child.pid, 0);
        ::close(child.in);  // the console's input is at its end at once
        child.in = -1;
        const std::string out = drain(child.out);
        EXPECT_EQ(finish(child), 0) << c.point;
        EXPECT_EQ(out, c.expected) << c.point;
    }
}

TEST(OutputFlush, PromptShowsBeforeTheConsoleReadWaits) {
    // Another program drives this one through pipes: it answers only once it
    // has seen the prompt.
    Child child = start([] {
        unit_write(kConsoleOut, "ready");
        unit_put(kConsoleOut, "I>");
        std::string line;
        const int st = unit_read_line(kConsoleIn, line);
        unit_write(kConsoleOut, st == 0 ? "got " + line : "no reply");
        end_run(0);
    });
    ASSERT_GT(child.pid, 0);
    std::string seen;
    std::array<char, 64> buf{};
    pollfd p{child.out, POLLIN, 0};
    while (seen != "ready\nI>" && ::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::read(child.out, buf.data(), buf.size());
        if (n <= 0) break;
        seen.append(buf.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, "ready\nI>");
    ASSERT_EQ(::write(child.in, "answer\n", 7), 7);
    EXPECT_EQ(drain(child.out), "got answer\n");
    EXPECT_EQ(finish(child), 0);
}

TEST(OutputFlush, TerminalGetsEachLineAtOnce) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
    const std::string slave = ::ptsname(master);
    unit_flush_all();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int fd = ::open(slave.c_str(), O_RDWR);
        if (fd < 0) std::_Exit(2);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        ::dup2(fd, STDOUT_FILENO);
        write_lines();
        ::tcdrain(STDOUT_FILENO);
        drop_pending();
    }
    EXPECT_EQ(drain(master, 2000), kLines);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
}

// Standard output as a pipe, or as a file: the console unit, the raw console
// writer, a unit opened on /dev/stdout and a system command all write to it.
TEST(OutputFlush, UnitsSharingStandardOutputKeepTheOrderWritten) {
    const TempDir dir("outorder");
    for (const bool to_file : {false, true}) {
        const std::string file = dir.file("out.txt");
        Child child = start([&] {
            if (to_file) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, STDOUT_FILENO);
                ::close(fd);
            }
            unit_write(kConsoleOut, "1");
            if (unit_open(kFileUnit, "/dev/stdout", UnitStatus::Unknown) != 0) std::_Exit(3);
            unit_write(kFileUnit, "2");
            int written = 0;
            CWRITE(STDOUT_FILENO, "3", 1, written);
            unit_put(kConsoleOut, "4");
            unit_write(kFileUnit, "5");
            run_system_command("echo 6");
            unit_write(kFileUnit, "7");
            unit_write(kConsoleOut, "8");
            end_run(0);
        });
        ASSERT_GT(child.pid, 0);
        std::string out = drain(child.out);
        EXPECT_EQ(finish(child), 0) << (to_file ? "file" : "pipe");
        if (to_file) out = file_text(file);
        EXPECT_EQ(out, "1\n2\n345\n6\n7\n8\n") << (to_file ? "file" : "pipe");
    }
}

// A job stopped by a signal (a scheduler's time limit, a hang-up) keeps what
// it wrote up to then, on its standard output and in its files; it ends as
// the signal ends it. A signal the job was started with ignored stays
// ignored.
TEST(OutputFlush, ASignalThatEndsTheRunWritesOutThePendingOutputFirst) {
    const TempDir dir("outsignal");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string file = dir.file("listing.txt");
        Child child = start([&] {
            unit_write_out_on_signals();
            if (unit_open(kFileUnit, file, UnitStatus::Unknown) != 0) std::_Exit(3);
            write_lines();
            for (int k = 0; k < 500; ++k) unit_write(kFileUnit, "line " + std::to_string(k));
            ::raise(sig);
            std::_Exit(4);
        });
        ASSERT_GT(child.pid, 0);
        const std::string out = drain(child.out);
        EXPECT_EQ(signal_that_ended(child), sig);
        EXPECT_EQ(out, kLines) << sig;
        const std::string listing = file_text(file);
        EXPECT_TRUE(listing.starts_with("line 0\nline 1\n") && listing.ends_with("line 499\n")) << sig;
        EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 500) << sig;
    }

    Child child = start([&] {
        ::signal(SIGHUP, SIG_IGN);
        unit_write_out_on_signals();
        write_lines();
        ::raise(SIGHUP);
        unit_flush_all();
        std::_Exit(0);
    });
    ASSERT_GT(child.pid, 0);
    const std::string out = drain(child.out);
    EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(out, kLines);
}

// A stop signal that arrives while a hold stands (an update being written)
// waits for the outermost release, however often it comes; then the pending
// output is written out and the process ends by the signal. Outside a hold
// the signal ends the process at once.
TEST(OutputFlush, AStopSignalWaitsForTheHoldsToEnd) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Child child = start([&] {
            unit_write_out_on_signals();
            stop_signals_hold();
            {
                const StopSignalHold inner;
                unit_write(kConsoleOut, "held");
                ::raise(sig);
                ::raise(sig);
                unit_write(kConsoleOut, "still held");
            }
            unit_write(kConsoleOut, "released inner");
            stop_signals_release();
            unit_write(kConsoleOut, "after");
            unit_flush_all();
            std::_Exit(4);
        });
        ASSERT_GT(child.pid, 0);
        const std::string out = drain(child.out);
        EXPECT_EQ(signal_that_ended(child), sig);
        EXPECT_EQ(out, "held\nstill held\nreleased inner\n") << sig;
    }
}

// What the child of PendingOutputAtEveryStep knows when its signal is raised:
// the lines whose writes returned before it, and where to say so.
struct StepProbe {
    PendingStep step = PendingStep::kWriting;
    int occurrence = 0;  // the step's occurrence that raises the signal
    int seen = 0;
    int lines_done = 0;
    int report_fd = -1;
};
StepProbe step_probe;

void raise_at_step(PendingStep step) {
    StepProbe& p = step_probe;
    if (step != p.step || ++p.seen != p.occurrence) return;
    const std::string done = std::to_string(p.lines_done);
    if (::write(p.report_fd, done.data(), done.size()) < 0) std::_Exit(5);
    ::raise(SIGTERM);
}

std::string numbered_line(int k) {
    std::string line = std::to_string(k);
    return "line " + std::string(5 - line.size(), '0') + line;
}

// A stop signal at any step of the pending output's life (appended, moved
// to a larger buffer, written out) finds every line written before it, each
// once: the listing is the lines up to the signal, whole, in order. The file
// unit and the console (a pipe) alike.
TEST(OutputFlush, AStopSignalAtAnyStepOfThePendingOutputKeepsEveryLine) {
    const TempDir dir("outsteps");
    struct Case {
        PendingStep step;
        int occurrence;  // growths start at an empty buffer: the third has lines to lose
    };
    const std::vector<Case> cases{
        {PendingStep::kGrown, 3},    {PendingStep::kCopied, 3},   {PendingStep::kRepublished, 3},
        {PendingStep::kSwapped, 3},  {PendingStep::kFreed, 3},    {PendingStep::kAppended, 700},
        {PendingStep::kWriting, 1},  {PendingStep::kGrown, 5},    {PendingStep::kSwapped, 6},
    };
    constexpr int kLines = 20000;  // several buffers full
    for (const bool to_file : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(to_file ? "file" : "console") + ", step " +
                                     std::to_string(static_cast<int>(c.step)) + " #" + std::to_string(c.occurrence);
            const std::string listing = dir.file("listing.txt");
            std::filesystem::remove(listing);
            std::array<int, 2> report{};
            ASSERT_EQ(::pipe(report.data()), 0);
            Child child = start([&] {
                ::close(report[0]);
                unit_write_out_on_signals();
                const int unit = to_file ? kFileUnit : kConsoleOut;
                if (to_file && unit_open(kFileUnit, listing, UnitStatus::Unknown) != 0) std::_Exit(3);
                step_probe = {c.step, c.occurrence, 0, 0, report[1]};
                set_pending_step_hook(raise_at_step);
                for (int k = 0; k < kLines; ++k) {
                    unit_write(unit, numbered_line(k));
                    step_probe.lines_done = k + 1;
                }
                std::_Exit(4);  // the signal never came
            });
            ASSERT_GT(child.pid, 0);
            ::close(report[1]);
            const std::string out = drain(child.out);
            const std::string done_text = drain(report[0]);
            ::close(report[0]);
            ASSERT_EQ(signal_that_ended(child), SIGTERM) << what;
            const std::string got = to_file ? file_text(listing) : out;
            const int done = std::stoi(done_text);
            ASSERT_GT(done, 0) << what;
            // The line being written when the signal came may be there or
            // not; every line before it is, each once.
            std::string want;
            for (int k = 0; k < done; ++k) want += numbered_line(k) + "\n";
            const std::string with_next = want + numbered_line(done) + "\n";
            EXPECT_TRUE(got == want || got == with_next)
                << what << ": " << std::count(got.begin(), got.end(), '\n') << " lines for " << done << " written";
        }
    }
}

// ---- stop signals while the output is blocked -------------------------------

// Bytes in the pipe or FIFO that fd reads, not yet read.
int bytes_waiting(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Waits until the writer of the pipe fd reads has filled it and stopped
// (the count of waiting bytes large and steady): its next write waits for
// a reader that never comes. False after 20 s.
bool wait_until_full(int fd) {
    constexpr int kFull = 48 * 1024;
    int last = -1;
    for (int k = 0; k < 2000; ++k) {
        ::usleep(10000);
        const int now = bytes_waiting(fd);
        if (now >= kFull && now == last) return true;
        last = now;
    }
    return false;
}

// Sends sig to the child and waits for its end: the signal that ended it (0
// when it exited) and the seconds from the signal to its end.
struct Ending {
    int signal = 0;
    double seconds = 0.0;
};
Ending stop_child(pid_t pid, int sig) {
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    return {WIFSIGNALED(status) ? WTERMSIG(status) : 0, took.count()};
}

// The count of numbered lines that text holds, from line 0 on, each once,
// whole and in order; -1 when it holds anything else.
int numbered_lines(const std::string& text) {
    int k = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string line = numbered_line(k) + "\n";
        if (text.compare(at, line.size(), line) != 0) return -1;
        at += line.size();
        ++k;
    }
    return k;
}

// The child's stop signals as a scheduler finds them: not ignored, whatever
// the test's own were.
void default_stop_signals() {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
}

constexpr int kManyLines = 99000;  // far more than a pipe holds (numbered_line takes 5 digits)

// A stop signal ends a run whose output waits for a reader that stopped
// reading (the console a pipe, or a unit on a FIFO as the log is), within a
// second: the lines the reader drains later are each there once, whole and
// in order, and standard error says what could not be written. A reader
// that reads again as the signal comes also gets each line once.
TEST(OutputFlush, AStopSignalEndsTheRunWhileItsOutputIsBlocked) {
    const TempDir dir("outblocked");
    struct Case {
        bool fifo;
        int sig;
        bool reads_again;  // the reader drains from the signal on
    };
    const std::vector<Case> cases{
        {false, SIGTERM, false}, {false, SIGINT, false}, {false, SIGHUP, false}, {false, SIGTERM, true},
        {true, SIGTERM, false},  {true, SIGINT, false},  {true, SIGHUP, false},  {true, SIGTERM, true},
    };
    for (const auto& [fifo, sig, reads_again] : cases) {
        const std::string what = std::string(fifo ? "FIFO" : "console pipe") + ", signal " + std::to_string(sig) +
                                 (reads_again ? ", read again" : "");
        const std::string fifo_name = dir.file("log.fifo");
        int log = -1;
        if (fifo) {
            ::unlink(fifo_name.c_str());
            ASSERT_EQ(::mkfifo(fifo_name.c_str(), 0600), 0);
            log = ::open(fifo_name.c_str(), O_RDONLY | O_NONBLOCK);  // read only once the writer is gone
            ASSERT_GE(log, 0);
        }
        std::array<int, 2> err{};
        ASSERT_EQ(::pipe(err.data()), 0);
        Child child = start([&] {
            ::dup2(err[1], STDERR_FILENO);
            default_stop_signals();
            unit_write_out_on_signals();
            const int unit = fifo ? kFileUnit : kConsoleOut;
            if (fifo && unit_open(kFileUnit, fifo_name, UnitStatus::Old, UnitAccess::Append) != 0) std::_Exit(3);
            for (int k = 0; k < kManyLines; ++k) unit_write(unit, numbered_line(k));
            unit_flush_all();
            std::_Exit(4);  // the output never blocked
        });
        ASSERT_GT(child.pid, 0);
        ::close(err[1]);
        const int reader = fifo ? log : child.out;
        ASSERT_TRUE(wait_until_full(reader)) << what;
        std::string drained;
        if (reads_again) {
            ::kill(child.pid, sig);
            drained = drain(reader, 2000);
            int status = 0;
            ::waitpid(child.pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what;
        } else {
            const Ending end = stop_child(child.pid, sig);
            EXPECT_EQ(end.signal, sig) << what;
            EXPECT_LT(end.seconds, 1.0) << what;
            drained = drain(reader, 2000);
            const std::string said = drain(err[0], 2000);
            const std::string name = fifo ? fifo_name : "standard output (pipe:[";
            EXPECT_THAT(said, ::testing::StartsWith(" Unable to write to file: " + name)) << what;
            EXPECT_THAT(said, ::testing::MatchesRegex(".*: the run was stopped with [1-9][0-9]* bytes not written\n"))
                << what;
        }
        const int lines = numbered_lines(drained);
        EXPECT_GT(lines, 0) << what;
        EXPECT_LT(lines, kManyLines) << what;
        for (const int fd : {err[0], child.out, child.in}) ::close(fd);
        if (fifo) ::close(log);
    }
}

// Inside a hold (an update being written) output never waits: the update
// runs to its end with the reader stopped, and the stop signal that came
// meanwhile ends the run at the hold's release, every line written before
// it drained once.
TEST(OutputFlush, AnUpdateNeverWaitsForBlockedOutput) {
    std::array<int, 2> report{};
    std::array<int, 2> err{};
    ASSERT_EQ(::pipe(report.data()), 0);
    ASSERT_EQ(::pipe(err.data()), 0);
    Child child = start([&] {
        ::close(report[0]);
        ::dup2(err[1], STDERR_FILENO);
        default_stop_signals();
        unit_write_out_on_signals();
        const auto say = [&](std::string_view what) {
            if (::write(report[1], what.data(), what.size()) < 0) std::_Exit(5);
        };
        stop_signals_hold();
        for (int k = 0; k < kManyLines - 1000; ++k) unit_write(kConsoleOut, numbered_line(k));
        unit_flush_all();
        say("written;");
        char go = 0;
        if (::read(STDIN_FILENO, &go, 1) != 1) std::_Exit(6);  // the signal has come
        for (int k = kManyLines - 1000; k < kManyLines; ++k) unit_write(kConsoleOut, numbered_line(k));
        unit_flush_all();
        say("ended;");
        stop_signals_release();
        say("released;");
        std::_Exit(4);
    });
    ASSERT_GT(child.pid, 0);
    ::close(report[1]);
    ::close(err[1]);
    ASSERT_TRUE(wait_until_full(child.out));
    std::string said;
    std::array<char, 64> buf{};
    pollfd p{report[0], POLLIN, 0};
    while (said != "written;" && ::poll(&p, 1, 20000) == 1) {
        const ssize_t n = ::read(report[0], buf.data(), buf.size());
        if (n <= 0) break;
        said.append(buf.data(), static_cast<std::size_t>(n));
    }
    ASSERT_EQ(said, "written;");
    ::kill(child.pid, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(child.in, "g", 1), 1);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_LT(took.count(), 1.0);
    EXPECT_EQ(said + drain(report[0], 2000), "written;ended;");
    const int lines = numbered_lines(drain(child.out, 2000));
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, kManyLines);
    EXPECT_THAT(drain(err[0], 2000), ::testing::StartsWith(" Unable to write to file: standard output (pipe:["));
    for (const int fd : {report[0], err[0], child.out, child.in}) ::close(fd);
}

}  // namespace
