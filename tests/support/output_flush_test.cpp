// Output held in blocks and the points that write it out: whoever reads the
// program's output sees it before the program waits, and lines written to
// one destination through several units keep their order.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Reads what arrives on fd until it closes, or until nothing has come for
// timeout_ms.
std::string drain(int fd, int timeout_ms = 5000) {
    std::string out;
    std::array<char, 4096> buf{};
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) == 1) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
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

}  // namespace
