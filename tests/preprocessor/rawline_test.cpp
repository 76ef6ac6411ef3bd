/*
 * Drives the console line reader from a pseudo-terminal in a child process, and checks file
 * reading, screen size and screen clearing in the test process. at_terminal puts the slave side on
 * descriptors 0 and 1, queues the keys before the body starts, and leaves the master in screen_fd,
 * from which screen() drains what the reader wrote. A terminal body reports trouble as returned
 * text, because a failed EXPECT in the child would not reach the parent, which sees the exit
 * status.
 */
#include "preprocessor/rawline.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"
#include "support/register.h"

namespace {

class RawLineTest : public PreprocessorTest {
protected:
    // Runs body in a child process whose standard input and output are a
    // pseudo-terminal that has keys waiting; body returns an empty text when
    // all is well, else what went wrong. screen() gives what was written to
    // the terminal so far.
    static void at_terminal(const std::string& keys, const std::function<std::string()>& body) {
        // The block runs in a child, so the replaced descriptors 0 and 1 leave the parent's own
        // alone. Echo is off before the keys are queued, so the driver adds nothing to the screen
        // text, and with ICRNL off a "\r" stays "\r". Status 2 means the terminal could not be set
        // up, 1 that the body found a problem.
        EXPECT_EXIT(
            {
                const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
                if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::_Exit(2);
                const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
                termios t{};
                if (slave < 0 || ::tcgetattr(slave, &t) != 0) std::_Exit(2);
                t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
                t.c_iflag &= static_cast<tcflag_t>(~ICRNL);
                t.c_oflag &= static_cast<tcflag_t>(~OPOST);
                if (::tcsetattr(slave, TCSANOW, &t) != 0) std::_Exit(2);
                ::dup2(slave, 0);
                ::dup2(slave, 1);
                if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::_Exit(2);
                screen_fd() = master;
                const std::string problem = body();
                if (!problem.empty()) {
                    // Standard output is the pseudo-terminal by now, so the text goes to standard
                    // error, which EXPECT_EXIT prints when the status is wrong.
                    std::fprintf(stderr, "%s\n", problem.c_str());
                    std::_Exit(1);
                }
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Set in the child just before the body runs; in the parent it stays -1, so screen() works
    // only inside a body.
    static int& screen_fd() {
        static int fd = -1;
        return fd;
    }
    // The master is made non-blocking, so the loop ends when nothing is left instead of waiting
    // for more. Reading consumes the text: a second call would return just what was written since
    // the first.
    static std::string screen() {
        std::string got;
        ::fcntl(screen_fd(), F_SETFL, O_NONBLOCK);
        char buf[256];
        ssize_t n;
        while ((n = ::read(screen_fd(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    // An empty result means a match, so the results of several checks can be joined into one
    // problem text.
    static std::string expect(const std::string& what, const std::string& got, const std::string& want) {
        return got == want ? "" : what + ": [" + got + "] instead of [" + want + "]";
    }
};

TEST_F(RawLineTest, TypedLineWithBackspacesShowsThePromptAgain) {
    // Two deletes empty the field, each shown as "\b \b"; the second leaves no text, so the prompt
    // is written again before "c". The literal is split because "c" would otherwise be read as a
    // hex digit of the escape.
    at_terminal("ab\x7f\x7f" "c\r", [] {
        FixedText<200> line;
        int32_t length = 0;
        PCONRD(kConsoleIn, "I>", 2, line.span(), length);
        std::string problem = expect("line", std::string(line.trimmed()), "c");
        if (length != 1) problem += " length " + std::to_string(length);
        return problem + expect("screen", screen(), "\rI>ab\b \b\b \b\rI>c\r\n");
    });
}

TEST_F(RawLineTest, TypingPastTheFieldReplacesItsLastCharacter) {
    // The field holds three characters: "d" overwrites "c" and the length stays 3, though all four
    // letters are echoed. The prompt is cut to three characters by the size of -3, whose sign
    // suppresses the line feed.
    at_terminal("abcd\x1b[A\n", [] {
        FixedText<3> line;
        int32_t length = 0;
        PCONRD(kConsoleIn, "PROMPT", -3, line.span(), length);  // no line feed, cursor key ignored
        std::string problem = expect("line", std::string(line.view()), "abd");
        if (length != 3) problem += " length " + std::to_string(length);
        return problem + expect("screen", screen(), "PROabcd\r");
    });
}

TEST_F(RawLineTest, ConsoleLinesReachTheCommandLoop) {
    at_terminal("GET A\r\rSHOW ^k\r", [this] {
        PRDCOM.IUOUT = kConsoleOut;
        FKTAB.NFKEY = 1;
        FKTAB.FKCHR.at(1) = 'k';
        FKTAB.FKTXT.at(0) = "X";
        FKTAB.FKLEN.at(0) = 1;
        PSET("PROM", "I>", 2);
        unit_ = kConsoleIn;
        std::string problem;
        // A record ends in a blank, so an empty line arrives as " " and differs from the end of
        // input. "^k" becomes the key's text "X" in the record, while the screen keeps what was
        // typed.
        for (const char* want : {"GET A ", " ", "SHOW X "}) {
            const auto rec = next();
            problem += expect("record", rec ? *rec : "(end)", want);
        }
        if (!PRDCOM.FCONS) problem += " not at the console";
        return problem + expect("screen", screen(), "\rI>GET A\r\n\rI>\r\n\rI>SHOW ^k\r\n");
    });
}

// Ctrl-D inside a line is ignored; on an empty line it ends the input, and
// the reader then reports the end as at the end of a file.
TEST_F(RawLineTest, CtrlDOnAnEmptyLineEndsTheInput) {
    at_terminal("a\x04" "b\r\x04", [] {
        FixedText<20> line;
        int32_t length = 0;
        PCONRD(kConsoleIn, "I>", 2, line.span(), length);
        std::string problem = expect("line", std::string(line.trimmed()), "ab");
        if (length != 2) problem += " length " + std::to_string(length);
        PCONRD(kConsoleIn, "I>", 2, line.span(), length);
        if (length != -1) problem += " end length " + std::to_string(length);
        // The end key is also answered with a carriage return and line feed after the second
        // prompt.
        problem += expect("screen", screen(), "\rI>ab\r\n\rI>\r\n");
        return problem;
    });
    at_terminal("\x04", [this] {
        PSET("PROM", "I>", 2);
        unit_ = kConsoleIn;
        const auto rec = next();
        return rec ? "record [" + *rec + "] instead of the end" : std::string();
    });
}

TEST_F(RawLineTest, ConsoleFileIsReadByRecords) {
    input("first  \n\n");
    FixedText<10> line("junk");
    int32_t length = 0;
    PCONRD(kInput, "I>", 2, line.span(), length);
    EXPECT_EQ(line.trimmed(), "first");
    EXPECT_EQ(length, 5);
    // An empty record has length 0 and the end of the file -1, so a caller can tell them apart;
    // trailing blanks are not counted.
    PCONRD(kInput, "I>", 2, line.span(), length);
    EXPECT_EQ(length, 0);
    PCONRD(kInput, "I>", 2, line.span(), length);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(line.trimmed(), "");
}

TEST_F(RawLineTest, ScreenLinesFromTheConsoleSizeElseTheRegister) {
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) ::close(tty);
    // Any terminal within reach, even one that is just the controlling terminal, would override
    // the values set below.
    if (::isatty(0) || ::isatty(1) || ::isatty(2) || tty >= 0) GTEST_SKIP() << "a terminal gives its own size";
    struct Case {
        const char* lines;  // the LINES variable, nullptr for none
        std::string_view lns;  // the register "LNS", empty for none
        int32_t want;
    };
    // LINES wins over the register, an empty LINES counts as unset, and a register that is empty,
    // not a number or not positive gives 25.
    const std::array<Case, 7> cases{{
        {"50", "10", 50},
        {nullptr, "10", 10},
        {"", "12", 12},
        {nullptr, "", 25},
        {nullptr, "abc", 25},
        {nullptr, "0", 25},
        {nullptr, "-3", 25},
    }};
    for (const Case& c : cases) {
        // The environment outlasts a pass of the loop, so a case without LINES has to remove the
        // value of an earlier one.
        c.lines != nullptr ? ::setenv("LINES", c.lines, 1) : ::unsetenv("LINES");
        int status = 0;
        SSTR("LNS", c.lns, static_cast<int>(c.lns.size()), status);
        ASSERT_EQ(status, 0);
        int32_t n = 0;
        PLINES(n);
        EXPECT_EQ(n, c.want) << (c.lines != nullptr ? c.lines : "-") << " " << c.lns;
    }
    ::unsetenv("LINES");
}

// Of the two clears just the second writes anything, and it goes to kOut because the later
// PSCRON(kLog) does not move the terminal unit.
TEST_F(RawLineTest, ScreenClearGoesToTheTerminalUnitInFullScreenMode) {
    PSCRCL();  // not in full-screen mode yet
    PSCRON(kOut);
    PSCRON(kLog);  // only the first call counts
    EXPECT_TRUE(RAWST.FFULL);
    EXPECT_EQ(RAWST.IUTERM, kOut);
    PSCRCL();
    EXPECT_EQ(output(), "\x1b[2J\x1b[01;01H");
}

}  // namespace
