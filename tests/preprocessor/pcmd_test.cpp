#include "preprocessor/pcmd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/failnote.h"

namespace {

const std::string kInvalid = " Invalid PREAD command\n";
const std::string kAmbiguous = " ABBREVIATED COMMAND DOES NOT IDENTIFY A UNIQUE COMMAND\n" + kInvalid;

class PcmdTest : public PreprocessorTest {
protected:
    // Runs one line through the command processor; what it wrote to the
    // output unit.
    std::string run(std::string_view line) {
        const std::size_t before = output().size();
        PRDCOM.LINE = line;
        PCMD();
        return output().substr(before);
    }
};

TEST_F(PcmdTest, CommandWordsSelectTheirRow) {
    struct Case {
        std::string line;
        int32_t row;  // LSTCMD afterwards (0: nothing matched)
        std::string out;
    };
    const std::array<Case, 37> cases{{
        // Abbreviations: any leading part that no other name shares.
        {"!E", kCmdEndIf, kAmbiguous},  // ECHO, EDIT, ELSEIF, ELSEDO, ENDIF: the last match stays
        {"!EC", kCmdEcho, ""},
        {"!ELS", kCmdElseDo, kAmbiguous},
        {"!R", kCmdRun, ""},
        {"!M", kCmdMacro, ""},
        {"!D", kCmdDisplay, "  FILE DOES NOT EXIST: \n"},  // no file named yet
        {"!W", kCmdWait, kInvalid},  // WAIT without a count
        {"!J", kCmdJcl, ""},  // the shell's messages go to the console
        {"!G", kCmdGet, kInvalid},
        {"!P", kCmdPrint, kAmbiguous},
        {"!PA", 17, kAmbiguous},
        {"!T", kCmdTime, kAmbiguous},  // TEACH counts although it is not built yet
        {"!S", 31, kAmbiguous},
        {"!K", 23, kAmbiguous},
        {"!L", 26, kAmbiguous},
        {"!F", 27, kAmbiguous},
        {"!I", kCmdIf, kAmbiguous},
        // The word is upper-cased; the two lower-case rows never match.
        {"!echo", kCmdEcho, ""},
        {"!menu", 0, kInvalid},
        {"!hardcopy", 0, kInvalid},
        {"!H", 0, kInvalid},
        {"!FUNCTIONS", 0, kInvalid},  // longer than any name
        // "-" alone leaves an empty word, which matches every row.
        {"!-", 36, kAmbiguous},
        // Comments, empty lines and lines without a word.
        {"! * note", 0, ""},
        {"!*note", 0, ""},
        {"!", 0, kInvalid},
        {"!    ", 0, kInvalid},
        {"!=", 0, ""},
        {"!,X", 0, ""},
        {"!" + std::string(198, ' ') + "=", 0, ""},
        // Options are blanked in the line: PRINT writes the blanks left.
        {"!PRINT.X Hello", kCmdPrint, "    Hello\n"},
        {"!PRINT", kCmdPrint, "\n"},
        {"!-print  two  blanks  ", kCmdPrint, "   two  blanks\n"},
        {"!INPUT X", kCmdInput, ""},
        {"!INPUT abcdefgh y", kCmdInput, " INPUT option ABCDEF not recognized.\n"},
        {"!/ anything", 0, ""},  // "/" is a delimiter: the first word is empty
        {"!IJOB", 28, ""},
    }};
    for (const Case& c : cases) {
        LSTCMD = 0;
        EXPECT_EQ(run(c.line), c.out) << c.line;
        EXPECT_EQ(LSTCMD, c.row) << c.line;
        EXPECT_TRUE(PRDCOM.FCMDSN) << c.line;
    }
    // A line without the command character is the program's.
    EXPECT_EQ(run(" !ECHO"), "");
    EXPECT_FALSE(PRDCOM.FCMDSN);
}

TEST_F(PcmdTest, FlagCommandsFollowTheMinusSign) {
    PreprocessorState& s = PRDCOM;
    run("!ECHO");
    EXPECT_TRUE(s.FECHO);
    run("!-ECHO");
    EXPECT_FALSE(s.FECHO);

    run("!FUNCTION");
    EXPECT_TRUE(s.FFUNC);
    EXPECT_EQ(run("!=FUNCTION"), "");  // no key defined: nothing listed
    run("!-FUNC");
    EXPECT_FALSE(s.FFUNC);

    // KEYBOARD stops taking macro lines; with the menu flag it sends the
    // menu sequence to the terminal control unit.
    s.FMACRO = true;
    s.FMENU = true;
    s.IUKEYB = kOut;
    EXPECT_EQ(run("!KEYBOARD"), "\x1b!8");
    EXPECT_FALSE(s.FMACRO);
    EXPECT_FALSE(s.FMENU);
    // Nobody opened the default unit: the sequence goes nowhere.
    s.FMENU = true;
    s.IUKEYB = 3;
    EXPECT_EQ(run("!KEY"), "");
    EXPECT_FALSE(s.FMENU);
}

TEST_F(PcmdTest, LogAppendsAfterTheLastLine) {
    write_file("log", "an old line that is longer\nand another\n");
    input("!LOG\nGET A\nGET B\n!-LOG\nGET C\n");
    EXPECT_EQ(*next(), "GET A ");
    EXPECT_TRUE(PRDCOM.FLOG);
    EXPECT_EQ(*next(), "GET B ");
    EXPECT_EQ(*next(), "GET C ");
    EXPECT_FALSE(PRDCOM.FLOG);
    unit_flush(kLog);
    EXPECT_EQ(read_file("log"), "an old line that is longer\nand another\n GET A \n GET B \n !-LOG \n");

    // A log file that cannot be opened (here a folder): logging stays off,
    // and the command says so and fails.
    unit_close(kLog);
    const PreprocessorFileName log_name = PRDCOM.NMLOG;
    PRDCOM.NMLOG = path("");
    take_failure_note();
    EXPECT_EQ(run("!LOG"), " *** Error:  PREAD Log File Not Opened: " + path("") + " ***\n");
    EXPECT_FALSE(PRDCOM.FLOG);
    EXPECT_TRUE(take_failure_note());
    EXPECT_EQ(run("!-LOG"), "");
    EXPECT_FALSE(take_failure_note());
    PRDCOM.NMLOG = log_name;

    // Without a log unit LOG does nothing.
    PRDCOM.IULOG = -1;
    run("!LOG");
    EXPECT_FALSE(PRDCOM.FLOG);
}

TEST_F(PcmdTest, LogIsOpenedForAppendingWithoutReadingIt) {
    // Read to find its end, a device would never end and a pipe or a terminal
    // would wait (and take away what is typed); a file keeps its lines.
    write_file("log", "an old line\nthe last one without its line end");
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const std::string_view opening : {"PSET LOGF", "!LOG"}) {
        for (const std::string& name : {path("log"), std::string("/dev/zero"), fifo}) {
            unit_close(kLog);
            PRDCOM.NMLOG = name;
            PRDCOM.FLOG = false;
            if (opening == "!LOG") {
                EXPECT_EQ(run(opening), "");
            } else {
                PSET("LOGF", "ON", 0);
            }
            EXPECT_TRUE(PRDCOM.FLOG) << opening << " " << name;
            input("GET A\n");
            EXPECT_EQ(*next(), "GET A ");
            EXPECT_EQ(unit_write_out(kLog), 0) << opening << " " << name;
        }
    }
    unit_close(kLog);
    EXPECT_EQ(read_file("log"), "an old line\nthe last one without its line end\n GET A \n GET A \n");
    std::string piped(100, '\0');
    const ssize_t n = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    EXPECT_EQ(piped.substr(0, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), " GET A \n GET A \n");
}

TEST_F(PcmdTest, StatusShowsFlagsAndBufferCounts) {
    const std::string tail =
        " MENU       OFF\n ECHO       ON \n FUNCTION   OFF\n LEARN      OFF\n LOG        OFF\n"
        " AUTOSCREEN OFF\n\n THE COMMAND CHARACTER IS  !\n THE FUNCTION CHARACTER IS ^\n";
    PRDCOM.FECHO = true;
    // No macro line pending: 600 available does not fit its two places.
    EXPECT_EQ(run("!STATUS"),
              " FLAG STATUS\n\n MACRO      OFF     buffer lines filled  0     available **\n" + tail);
    MACBUF.MACPTR = 590;
    PRDCOM.FMACRO = true;
    EXPECT_EQ(run("!STAT"),
              " FLAG STATUS\n\n MACRO      ON      buffer lines filled 10     available **\n" + tail);
}

TEST_F(PcmdTest, QuestionMarkListsTheCommandNames) {
    EXPECT_EQ(run("!?"),
              " VALID PRE-READ COMMANDS\n"
              " RUN      LEARN    ECHO     menu     KEYBOARD hardcopy FUNCTION JCL     \n"
              " VEDO     LOG      TEACH    ?        CHAIN    STATUS   PAGE     WAIT    \n"
              " PAUSE    /        *        MACRO    EDIT     SCREEN   KBLINE   PRINT   \n"
              " DISPLAY  LIST     FIND     IJOB     INPUT    TIME     SET      GET     \n"
              " IF       ELSEIF   ELSEDO   ENDIF   \n");
    EXPECT_EQ(run("!? more"), "");
}

TEST_F(PcmdTest, FunctionListingShowsEveryKey) {
    FunctionKeys& t = FKTAB;
    t.NFKEY = 3;
    t.FKCHR = std::string_view("a\x01z");
    t.FKTXT.at(0) = "GET X";
    t.FKLEN.at(0) = 5;
    t.FKTXT.at(1) = "DIR  /W";
    t.FKLEN.at(1) = 3;
    t.FKLEN.at(2) = 0;
    EXPECT_EQ(run("!=FUNCTION"),
              " THE FUNCTION CHARACTER IS ^\n"
              " FUNCTION: a  ===>GET X<===\n"
              " FUNCTION: CONTROL-A  ===>DIR<===\n"
              " FUNCTION: z  ===><===\n");
    EXPECT_FALSE(PRDCOM.FFUNC);  // listing leaves the flag alone
}

TEST_F(PcmdTest, PageAndCursorSequences) {
    RawLineState& r = RAWST;
    r.FFULL = true;
    r.IUTERM = kOut;
    struct Case {
        std::string_view line;
        std::string out;
    };
    const std::array<Case, 16> cases{{
        {"!PAGE", "\x1b[2J\x1b[01;01H"},
        {"!PAGE G", "\x1b[2J\x1b[01;01H"},
        {"!PAGE Pnext", "\f"},
        {"!PAGE g", ""},  // letters compared exactly
        {"!PAGE X", ""},
        {"!PRINT.C 5 10 hi", "\x1b[05;10Hhi"},            // absolute
        {"!PRINT.C +3 -2 x", "\x1b[03B\x1b[02Dx"},        // relative: down 3, left 2
        {"!PRINT.C -12 +0 x", "\x1b[12Ax"},               // a zero count moves nothing
        {"!PRINT.C -3 7 x", "\x1b[01;07Hx"},              // mixed: absolute, 1 for the relative one
        {"!PRINT.C 120 5 ''", "\x1b[120;05H"},            // more digits when needed; empty text
        {"!PRINT.C 1000 5 x", kInvalid},                  // above 999
        {"!PRINT.C +1000 5 x", kInvalid},
        {"!PRINT.C a 5 x", kInvalid},
        {"!PRINT.C 5 5", kInvalid},                       // not four words
        {"!PRINT.C 5 5 x y", kInvalid},
        {"!PRINT.c 5 5 x", "    5 5 x\n"},                // lower-case letter: no option
    }};
    for (const Case& c : cases) EXPECT_EQ(run(c.line), c.out) << c.line;

    // Full-screen mode off: line ends instead of cursor moves.
    r.FFULL = false;
    EXPECT_EQ(run("!PRINT.C 5 5 x"), std::string("\r\0\n\0x", 5));
    EXPECT_EQ(run("!PAGE G"), "");
}

TEST_F(PcmdTest, TimeAndWait) {
    clock_set_now(YMDDAY(2012, 9, 2), 9 * 3600 + 5 * 60 + 7);
    EXPECT_EQ(run("!TIME"), " **** Current date/time: 02 SEP 12,  09:05:07 ****\n");
    clock_use_system();
    // A count that does not read, or is negative, gives no pause.
    EXPECT_EQ(run("!WAIT abc"), "");
    EXPECT_EQ(run("!WAIT -5"), "");
    EXPECT_EQ(run("!WAIT 0"), "");
    EXPECT_EQ(run("!WAIT.X"), kInvalid);
}

}  // namespace
