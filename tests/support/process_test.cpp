/*
 * Exercises the calls for environment values, deleting and renaming files, pauses, console size,
 * key input, scratch units, unit flushing and random bits. Simple calls are checked in the test
 * process itself, while those that depend on the terminal or end the program run in a forked
 * child. in_child gives that child no terminal and with_terminal gives it a Pty; both return its
 * exit code and its standard output. A gtest failure recorded in a child would not reach the
 * parent, so the bodies report through their return value and the bytes they write. Where keys are
 * typed, the child first writes "R" and the parent sends only after wait_ready has seen it.
 */
#include "support/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/abort.h"
#include "support/iounit.h"
#include "support/units.h"
#include "temp_dir.h"

namespace {


// The stream is a temporary, so the text is flushed and the file closed before the function
// returns. An existing file is truncated first.
void write_file(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

std::string read_file(const std::string& name) {
    std::ifstream in(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ChildResult {
    // 100 when the pipe could not be made or the child did not exit normally, for example when a
    // signal ended it.
    int exit_code;
    std::string output;  // what the child wrote on standard output
};

// Runs body in a child process with no controlling terminal, standard input
// from stdin_fd (or /dev/null) and standard output into a pipe.
ChildResult in_child(const std::function<int()>& body, int stdin_fd = -1) {
    std::array<int, 2> out{};
    if (pipe(out.data()) != 0) return {100, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so the terminal the tests were started from
        // cannot be reached through it.
        setsid();
        const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written a second time.
        _exit(body());
    }
    // The pipe reports end of file only when no write end is open, so the parent has to give up
    // its own copy before reading.
    close(out[1]);
    // Read before waiting: a child that writes more than the pipe holds blocks until someone
    // reads, and waitpid would then never return.
    std::string text = drain(out[0], 20000);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 100, text};
}

TEST(Process, EnvironmentValues) {
    setenv("SERCALC_ENV_T", "hello", 1);
    setenv("SERCALC_ENV_EMPTY", "", 1);
    unsetenv("SERCALC_ENV_UNSET");
    struct Case {
        std::string name;
        std::size_t field;
        int32_t status;
        int32_t length;
        std::string value;
    };
    // The field size decides between found and cut: "hello" in 8 places is padded and has length
    // 5, in 3 places it becomes "hel" with length 3. Names of 255 and 256 characters stand on
    // either side of the length limit. The explicit 15 in the last case keeps the NUL and the X
    // after the 13-character name; without it the string would end at the NUL and name the
    // variable that is set.
    const std::vector<Case> cases{
        {"SERCALC_ENV_T", 8, kEnvFound, 5, "hello   "},
        {"SERCALC_ENV_T     ", 5, kEnvFound, 5, "hello"},
        {"SERCALC_ENV_T", 3, kEnvCut, 3, "hel"},
        {"SERCALC_ENV_EMPTY", 4, kEnvFound, 0, "    "},
        {"SERCALC_ENV_UNSET", 4, kEnvNotSet, 0, "    "},
        {std::string(255, 'X'), 4, kEnvNotSet, 0, "    "},
        {std::string(256, 'X'), 4, kEnvNameTooLong, 0, "    "},
        {std::string("SERCALC_ENV_T\0X", 15), 4, kEnvNotSet, 0, "    "},
    };
    for (const auto& c : cases) {
        // The '#' fill and the -9 values match no expected result, so an output that ENVGET leaves
        // alone shows up as a failure.
        std::string value(c.field, '#');
        int32_t length = -9;
        int32_t status = -9;
        ENVGET(c.name, value, length, status);
        EXPECT_EQ(status, c.status) << c.name.substr(0, 20);
        EXPECT_EQ(length, c.length) << c.name.substr(0, 20);
        EXPECT_EQ(value, c.value) << c.name.substr(0, 20);
    }
}

TEST(Process, DeleteAndRename) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.file("a.txt");
    const std::string b = dir.file("b.txt");
    const std::string gone = dir.file("gone.txt");

    write_file(a, "A");
    EXPECT_EQ(FUNLNK(a + "   "), 0);
    EXPECT_FALSE(std::filesystem::exists(a));

    int32_t status = 0;
    FILDEL(gone, status);
    EXPECT_EQ(status, ENOENT);
    EXPECT_EQ(ERRNUM(), ENOENT);
    // The message is shorter than the 40 places, so the last one must come back as a blank and not
    // as the NUL it starts with.
    std::array<char, 40> text{};
    SYSERR(text);
    EXPECT_EQ(std::string(text.data(), text.size()).find("No such file"), 0u);
    EXPECT_EQ(text.back(), ' ');

    // A name holding a NUL never reaches the system cut short.
    write_file(a, "A");
    EXPECT_EQ(FUNLNK(a + std::string("\0.bak", 5)), EINVAL);
    EXPECT_TRUE(std::filesystem::exists(a));

    // Renaming over an existing file replaces it.
    write_file(b, "B");
    EXPECT_EQ(FRENAM(a, b + "  "), 0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(read_file(b), "A");
    // A missing source must fail before the target is harmed: b still holds "A" from the rename
    // above.
    EXPECT_EQ(FRENAM(gone, b), ENOENT);
    EXPECT_EQ(read_file(b), "A");
}

TEST(Process, Pauses) {
    using Clock = std::chrono::steady_clock;
    const auto elapsed_ms = [](float seconds) {
        const auto t0 = Clock::now();
        NAPSEC(seconds);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // Negative, NaN, zero and less than a millisecond all count as no pause, and must return at
    // once instead of failing or waiting without end.
    for (float none : {-1.0f, -0.001f, std::nanf(""), 0.0f, 0.0009f}) {
        // Generous bound: the tests may run on a loaded machine.
        EXPECT_LT(elapsed_ms(none), 150.0) << none;
    }
    // The lower bound is 1.0 and not 1.5, so a pause cut down to whole milliseconds passes.
    EXPECT_GE(elapsed_ms(0.0015f), 1.0);
    EXPECT_GE(elapsed_ms(0.3f), 300.0);
}

TEST(Process, ConsoleSizeWithoutTerminal) {
    struct Case {
        const char* lines;
        const char* columns;
        int32_t rows;
        int32_t cols;
    };
    const std::array<Case, 4> cases{{
        {"33", "101", 33, 101},
        {nullptr, nullptr, 0, 0},  // not known: the callers' own fallbacks apply
        {"abc", "-5", 0, 0},
        {"50", nullptr, 50, 0},
    }};
    for (const auto& c : cases) {
        const auto r = in_child([&] {
            dup2(STDIN_FILENO, STDERR_FILENO);  // nothing of ours is a terminal
            // The variables are changed after the fork, so neither the parent nor the next case
            // sees them. A null pointer in the table means unset, which is a different case from
            // text that is no positive number.
            c.lines != nullptr ? setenv("LINES", c.lines, 1) : unsetenv("LINES");
            c.columns != nullptr ? setenv("COLUMNS", c.columns, 1) : unsetenv("COLUMNS");
            int32_t rows = 0;
            int32_t cols = 0;
            CONDIM(rows, cols);
            int32_t only_rows = 0;
            CONROW(only_rows);
            // CONROW has to agree with the row count from CONDIM, also when only LINES is given:
            // "50" alone yields 50 rows and 0 columns.
            return rows == c.rows && cols == c.cols && only_rows == c.rows ? 0 : 1;
        });
        EXPECT_EQ(r.exit_code, 0) << (c.lines ? c.lines : "-") << " " << (c.columns ? c.columns : "-");
    }
}

// A pseudo-terminal: the child side becomes the controlling terminal and
// standard input of a child process.
class Pty {
public:
    Pty() {
        // O_NOCTTY keeps the test process from gaining this terminal as its own controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The other side can be opened only after grantpt and unlockpt. The name is stored once
        // all steps have succeeded, which is why ok() needs to look at nothing but the name.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            const char* name = ptsname(master_);
            if (name != nullptr) slave_name_ = name;
        }
    }
    ~Pty() {
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return !slave_name_.empty(); }
    int master() const { return master_; }

    // In the child: makes the terminal the controlling terminal and stdin.
    bool attach() const {
        // TIOCSCTTY works only for a session leader that has no controlling terminal yet, so
        // setsid has to come first.
        setsid();
        const int fd = open(slave_name_.c_str(), O_RDWR);
        if (fd < 0) return false;
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, STDIN_FILENO);
        return true;
    }
    // Bytes written to the master side arrive at the other side as if typed, passing through
    // whatever terminal modes are set there at that moment.
    void send(std::string_view bytes) const { (void)!write(master_, bytes.data(), bytes.size()); }

private:
    int master_ = -1;
    std::string slave_name_;
};

// Runs body in a child attached to the terminal; its standard output comes back.
// parent runs meanwhile with the read end of that output.
ChildResult with_terminal(const Pty& pty, const std::function<int()>& body,
                          const std::function<void(int)>& parent) {
    std::array<int, 2> out{};
    if (pipe(out.data()) != 0) return {100, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        // 99 tells that the terminal could not be attached and body never ran.
        _exit(pty.attach() ? body() : 99);
    }
    close(out[1]);
    // Whatever parent reads here is gone from the returned output; wait_ready takes the "R" this
    // way, so the result starts with the bytes after it.
    parent(out[0]);
    std::string text = drain(out[0], 10000);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 100, text};
}

// Waits for the child's "R" (ready) on its output.
bool wait_ready(int from_child) {
    // If the child ends without writing, poll returns on the hang-up and read gives 0, so the
    // answer is false without the full ten seconds passing.
    pollfd p{from_child, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 10000) == 1 && read(from_child, &c, 1) == 1 && c == 'R';
}

// Where char is signed, 224 is held as -32; the cast brings it back to 224 for comparison.
int code(char c) { return static_cast<unsigned char>(c); }

TEST(Process, KeystrokesMapToConsoleCodes) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    struct Case {
        std::string bytes;
        std::vector<int> codes;
    };
    // Special keys give two codes, a lead of 224 or 0 and then the key: the three bytes of
    // "\x1b[A" become 224, 72. The cases are sent as one run of bytes, so each sequence must end
    // exactly where the next begins. A lone Esc can only come last, since a byte after it would be
    // read together with it, as in "\x1bx".
    const std::vector<Case> cases{
        {"a", {'a'}},
        {"\r", {13}},
        {"\n", {13}},
        {"\x7f", {8}},
        {"\x1b[A", {224, 72}},
        {"\x1b[B", {224, 80}},
        {"\x1b[C", {224, 77}},
        {"\x1b[D", {224, 75}},
        {"\x1bOA", {224, 72}},
        {"\x1b[1;5A", {224, 72}},
        {"\x1b[H", {224, 71}},
        {"\x1b[F", {224, 79}},
        {"\x1b[1~", {224, 71}},
        {"\x1b[4~", {224, 79}},
        {"\x1b[5~", {224, 73}},
        {"\x1b[6~", {224, 81}},
        {"\x1b[2~", {224, 82}},
        {"\x1b[3~", {224, 83}},
        {"\x1bOP", {0, 59}},
        {"\x1bOS", {0, 62}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[15~", {0, 63}},
        {"\x1b[17~", {0, 64}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[23~", {224, 133}},
        {"\x1b[24~", {224, 134}},
        {"\x1bx", {27, 'x'}},
        {"\x1b", {27}},  // last: nothing follows the Esc
    };
    std::string stream;
    std::vector<int> expected;
    for (const auto& c : cases) {
        stream += c.bytes;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    }
    const auto r = with_terminal(
        pty,
        [&] {
            // Raw already, so the bytes arrive as typed whenever they come.
            termios t{};
            tcgetattr(STDIN_FILENO, &t);
            // In the default modes the terminal would hold the bytes until a line end, turn "\r"
            // into "\n" and treat some control bytes as editing or signals.
            cfmakeraw(&t);
            tcsetattr(STDIN_FILENO, TCSANOW, &t);
            // The parent types only after the "R", so a key reported here would be a false one.
            if (KEYHIT()) return 2;  // nothing typed yet
            (void)!write(STDOUT_FILENO, "R", 1);
            std::string got;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                char key = 0;
                KEYGET(key);
                got.push_back(key);
                // The second code of a two-code key is waiting at once.
                if ((code(key) == 224 || key == 0) && !KEYHIT()) return 3;
            }
            (void)!write(STDOUT_FILENO, got.data(), got.size());
            return 0;
        },
        [&](int from_child) {
            if (wait_ready(from_child)) pty.send(stream);
        });
    ASSERT_EQ(r.exit_code, 0);
    // The sizes must agree before the loop below indexes the output by the expected codes.
    ASSERT_EQ(r.output.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(code(r.output[i]), expected[i]) << "code " << i;
    }
}

TEST(Process, KeyReadWithoutEchoRestoresTheTerminal) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const auto r = with_terminal(
        pty,
        [] {
            (void)!write(STDOUT_FILENO, "R", 1);
            char key = 0;
            KEYGET(key);
            termios t{};
            tcgetattr(STDIN_FILENO, &t);
            const bool restored = (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
            (void)!write(STDOUT_FILENO, &key, 1);
            return restored ? 0 : 1;
        },
        [&](int from_child) {
            // Type only once the child is reading.
            if (!wait_ready(from_child)) return;
            // The "R" is written before KEYGET has changed the terminal modes. A key typed in that
            // gap would be echoed by the terminal itself and fail the last check; the delay gives
            // the child time to get into the read.
            usleep(300000);
            pty.send("x");
        });
    EXPECT_EQ(r.exit_code, 0) << "terminal modes not restored";
    EXPECT_EQ(r.output, "x");
    // An echo by the terminal comes back on the master side, not in the child's output pipe.
    EXPECT_EQ(drain(pty.master(), 200).find('x'), std::string::npos) << "the key was echoed";
}

TEST(Process, AFatalStopDuringAKeyReadRestoresTheTerminal) {
    // The wait for a key runs the idle work of the run (letting go of a KRD
    // file), which may end the run: the terminal keeps the user's modes.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    // The modes are read through the master, before and after, because the child ends inside
    // KEYGET and cannot report them itself.
    ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
    const auto r = with_terminal(
        pty,
        [] {
            // No key is ever sent, so KEYGET has to wait, and the hook then stops the child in the
            // middle of the read. Exit code 1 shows the stop happened; a normal return would give
            // 0.
            const InputWaitHook idle([] { ABORT(); });
            char key = 0;
            KEYGET(key);
            return 0;
        },
        [](int) {});
    EXPECT_EQ(r.exit_code, 1);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal modes not restored";
}

TEST(Process, PipedInputIsNeverTakenAsKeys) {
    std::array<int, 2> in{};
    ASSERT_EQ(pipe(in.data()), 0);
    (void)!write(in[1], "line\n", 5);
    // The five bytes stay in the pipe, and closing the write end makes end of file follow them, so
    // no read in the child can hang.
    close(in[1]);
    const auto r = in_child(
        [] {
            const bool hit = KEYHIT();
            char key = 0;
            KEYGET(key);
            std::array<char, 16> buf{};
            const ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
            // KEYGET answers 13, as for Enter, without taking anything: the whole line must still
            // be there for the next ordinary reader.
            return !hit && key == 13 && std::string(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0) == "line\n"
                       ? 0
                       : 1;
        },
        in[0]);
    close(in[0]);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, ScratchUnits) {
    int32_t unit = 0;
    SCRATU(unit);
    EXPECT_EQ(unit, 40);
    ASSERT_EQ(unit_open_memory(40), 0);
    ASSERT_EQ(unit_open_memory(41), 0);
    SCRATU(unit);
    EXPECT_EQ(unit, 42);
    // Closing 40 while 41 stays open shows that the lowest free unit is chosen, not the one after
    // the highest in use.
    unit_close(40);
    SCRATU(unit);
    EXPECT_EQ(unit, 40);
    unit_close(41);

    // All taken: the error line on LUOUT and the fatal stop.
    const auto r = in_child([] {
        // Filling the 30 units in a child leaves the parent's units alone and lets the fatal stop
        // end only the child.
        for (int u = 40; u <= 69; ++u) unit_open_memory(u);
        int32_t none = 0;
        SCRATU(none);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(" *** Error - SCRATU - No units available (40-69)\n"), std::string::npos);
    EXPECT_NE(r.output.find("PROGRAM CALLED ABORT"), std::string::npos);
    EXPECT_EQ(LUOUT, 6);
}

TEST(Process, FlushUnit) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string name = dir.file("out.txt");
    EXPECT_EQ(UFLUSH(47), 0);
    ASSERT_EQ(unit_open(47, name, UnitStatus::Unknown), 0);
    unit_write(47, "first record");
    EXPECT_EQ(UFLUSH(47), 1);
    // The file is read while the unit is still open, so the record can only be there because
    // UFLUSH passed it on. UFLUSH gives 1 for an open unit and 0 for one that is not.
    EXPECT_EQ(read_file(name), "first record\n");
    unit_close(47);
    EXPECT_EQ(UFLUSH(47), 0);
}

}  // namespace

// Update ids come from one stream a process: no value repeats within a
// process, and a child of fork (a test's child, a shell escape) draws from a
// stream of its own, never the parent's next values.
TEST(Process, RandomBitsNeverRepeatAcrossAForkedChild) {
    std::vector<uint64_t> parent(64);
    // Without this draw each process could seed itself on first use after the fork, and a stream
    // copied from the parent would go unnoticed.
    random_bits();  // the parent's stream seeded before the fork
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<uint64_t, 64> drawn{};
        for (uint64_t& v : drawn) v = random_bits();
        // 64 values of 8 bytes are 512 bytes, which a pipe takes in one write without waiting for
        // the reader.
        const ssize_t n = ::write(pipe_fds[1], drawn.data(), sizeof drawn);
        ::_exit(n == static_cast<ssize_t>(sizeof drawn) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    for (uint64_t& v : parent) v = random_bits();
    std::array<uint64_t, 64> from_child{};
    std::size_t got = 0;
    // A read may return only part of the 512 bytes, so it is repeated until all have come. End of
    // file or an error leaves the loop, and the size check below then fails.
    while (got < sizeof from_child) {
        const ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(from_child.data()) + got, sizeof from_child - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, sizeof from_child);
    std::vector<uint64_t> all(parent);
    all.insert(all.end(), from_child.begin(), from_child.end());
    // Sorting puts equal values next to each other, so one pass over all 128 finds a repeat within
    // either process as well as between the two.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}
