/*
 * Tests the preprocessor's macro control: IF blocks, RUN, LEARN and macro listings, checked
 * through the lines that reach the program, the text written to the output unit and the shared
 * state. Macro lines wait at the end of MACBUF, and MACPTR is the number of the slot just before
 * the first waiting one, so MACPTR equal to kMacroLines means nothing is pending. Some tests read
 * lines through next() or all_lines(), where commands are consumed on the way; others put a
 * command into PRDCOM.LINE and call PCMD() directly. Output accumulates within a test, so checks
 * made in a loop compare only the part written since a remembered size.
 */
#include "preprocessor/macctl.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "not_a_file.h"
#include "preprocessor/fixture.h"
#include "support/failnote.h"
#include "support/platform.h"

namespace {

const std::string kInvalid = " Invalid PREAD command\n";

// Puts macro lines straight into the buffer, so the IF tests depend neither on a macro file nor on
// the loading and argument substitution that RUN does.
class MacroControlTest : public PreprocessorTest {
protected:
    // Runs the lines as a macro (followed by the input "TYPED"): the lines
    // the program receives and what the preprocessor wrote.
    std::vector<std::string> run_macro(const std::vector<std::string>& lines) {
        MACBUF = MacroBuffer{};
        MACCTL = MacroControl{};
        const auto n = static_cast<int32_t>(lines.size());
        // The lines must end exactly at slot kMacroLines. With 600 slots, a macro of 6 lines sets
        // MACPTR to 594 and fills slots 595 to 600.
        MACBUF.MACPTR = kMacroLines - n;
        for (int32_t i = 0; i < n; ++i) MACBUF.line(MACBUF.MACPTR + 1 + i) = lines[static_cast<std::size_t>(i)];
        PRDCOM.FMACRO = true;
        // The input unit is closed and the first-read state restored, so that each call in a loop
        // of cases starts on its own "TYPED" line instead of continuing the previous input.
        unit_close(kInput);
        PRDCOM.first_read = true;
        unit_ = kInput;
        input("TYPED\n");
        return all_lines();
    }
};

using Lines = std::vector<std::string>;

TEST_F(MacroControlTest, IfBlocksChooseTheirLines) {
    struct Case {
        std::string_view name;
        Lines macro;
        Lines want;
    };
    // ONE shows that the condition held, TWO that the ELSE branch ran, and AFTER that reading
    // resumed behind the ENDIF. A malformed IF yields AFTER alone.
    const auto simple = [](std::string_view test) {
        return Lines{std::string(test), "ONE", "!ELSE", "TWO", "!ENDIF", "AFTER"};
    };
    // The array size is written out: a row added without raising it does not compile, and a size
    // too large adds empty cases, which fail because "TYPED " still arrives.
    const std::array<Case, 12> cases{{
        {"true", simple("!IF X .EQ. X THEN"), {"ONE ", "AFTER ", "TYPED "}},
        {"false", simple("!IF X .EQ. Y THEN"), {"TWO ", "AFTER ", "TYPED "}},
        {"case matters", simple("!IF x .EQ. X THEN"), {"TWO ", "AFTER ", "TYPED "}},
        {"keywords in any case", simple("!if A .eq. A then"), {"ONE ", "AFTER ", "TYPED "}},
        {"not equal", simple("!IF A .NE. B THEN"), {"ONE ", "AFTER ", "TYPED "}},
        {"four words run neither branch", simple("!IF A .EQ. A"), {"AFTER ", "TYPED "}},
        {"unknown operator", simple("!IF A .GT. A THEN"), {"AFTER ", "TYPED "}},
        {"empty words", simple("!IF \"\" .EQ. '' THEN"), {"ONE ", "AFTER ", "TYPED "}},
        {"empty is not blank", simple("!IF \"\" .EQ. ' ' THEN"), {"TWO ", "AFTER ", "TYPED "}},
        {"trailing blanks do not count", simple("!IF 'a  ' .EQ. a THEN"), {"ONE ", "AFTER ", "TYPED "}},
        // A nested block in a skipped branch is passed over whole.
        {"nested",
         {"!IF A .EQ. B THEN", "!IF C .EQ. C THEN", "IN1", "!ELSE", "IN2", "!ENDIF", "!ELSEIF A .EQ. A THEN",
          "OUT2", "!ENDIF", "AFTER"},
         {"OUT2 ", "AFTER ", "TYPED "}},
        // ELSEIF after a taken branch skips to the ENDIF, its own condition
        // notwithstanding.
        {"elseif after a taken branch",
         {"!IF A .EQ. A THEN", "ONE", "!ELSEIF B .EQ. B THEN", "TWO", "!ELSE", "THREE", "!ENDIF", "AFTER"},
         {"ONE ", "AFTER ", "TYPED "}},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(run_macro(c.macro), c.want) << c.name;
        // IFDONE has to be true again after every block, including the malformed ones and those
        // whose branches were all skipped.
        EXPECT_TRUE(MACCTL.IFDONE) << c.name;
    }
    // Checked once for all cases: even an IF with a missing THEN or an unknown operator is passed
    // over without a message.
    EXPECT_EQ(output(), "");
}

TEST_F(MacroControlTest, SkipRunningOffTheEndDropsThePendingLines) {
    EXPECT_EQ(run_macro({"!IF A .EQ. B THEN", "ONE", "MORE"}), (Lines{"TYPED "}));
    EXPECT_EQ(output(), "\n Macro line ELSEIF, ELSE, or ENDIF not found\n\n" + kInvalid);
    EXPECT_TRUE(MACCTL.IFDONE);
    // The pointer is back at the empty position, so ONE and MORE are gone and cannot run later.
    EXPECT_EQ(MACBUF.MACPTR, kMacroLines);
}

TEST_F(MacroControlTest, ConditionsTypedWithoutAMacro) {
    const auto run = [&](std::string_view line) {
        const std::size_t before = output().size();
        PRDCOM.LINE = line;
        PCMD();
        return output().substr(before);
    };
    EXPECT_EQ(run("!IF A .EQ. A THEN"), "");
    EXPECT_TRUE(MACCTL.IFDONE);
    // With no macro lines pending, a false condition has nothing to skip through and fails at
    // once. The true one above needs no skip and stays silent.
    EXPECT_EQ(run("!IF A .EQ. B THEN"), "\n Macro line ELSEIF, ELSE, or ENDIF not found\n\n" + kInvalid);
    // An ELSE that is reached directly skips to the ENDIF only, so its message does not name
    // ELSEIF or ELSE.
    EXPECT_EQ(run("!ELSE"), "\n Macro line ENDIF not found\n\n" + kInvalid);
    EXPECT_EQ(run("!ENDIF"), "");
}

TEST_F(MacroControlTest, RunAndStopMacros) {
    write_file("macros", "MACRO DEMO\nD1\nD2\nENDMACRO\n");
    ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    // -RUN loads without running; RUN alone resumes.
    input("!-RUN DEMO\nTYPED\n!RUN\nLAST\n");
    EXPECT_EQ(*next(), "TYPED ");
    // D1 and D2 occupy slots 599 and 600. They are loaded but not yet running, which is why the
    // typed line came first.
    EXPECT_EQ(MACBUF.MACPTR, 598);
    EXPECT_EQ(*next(), "D1 ");
    EXPECT_EQ(*next(), "D2 ");
    EXPECT_EQ(*next(), "LAST ");

    // A macro that is not found leaves an interrupted macro interrupted.
    MACBUF.MACPTR = 599;
    // One line waits in the last slot while FMACRO is off, the state of an interrupted macro.
    MACBUF.line(600) = "WAITING";
    PRDCOM.FMACRO = false;
    PRDCOM.LINE = "!RUN NOSUCH";
    PCMD();
    EXPECT_FALSE(PRDCOM.FMACRO);
    EXPECT_EQ(MACBUF.MACPTR, 599);
}

TEST_F(MacroControlTest, RunCutsTheMacroNameToEightCharacters) {
    // A header name of more than 8 characters never matches; the name given
    // to RUN is cut to 8 before it is compared.
    write_file("macros", "MACRO LONGNAME9\nNINE\nENDMACRO\nMACRO LONGNAME A\nBODY A\nENDMACRO\n");
    ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    struct Case {
        std::string line;
        Lines pending;    // macro lines loaded
        std::string out;  // what the preprocessor wrote
    };
    const std::string listing = " MACRO LONGNAME A \n BODY A \n ENDMACRO \n";
    const std::array<Case, 6> cases{{
        {"!RUN LONGNAMEXYZ x", {"BODY x"}, ""},
        {"!RUN longnamexyz y", {"BODY y"}, ""},
        {"!RUN LONGNAME9 z", {"BODY z"}, ""},
        {"!-RUN LONGNAMEXYZ w", {"BODY w"}, ""},
        {"!=RUN LONGNAMEXYZ", {}, listing},
        {"!=MACRO longname9", {}, listing},
    }};
    // LONGNAME9 is also cut to LONGNAME, so it passes by the first macro and finds the second,
    // whose formal A becomes z. The listing forms print the macro with A unreplaced and load
    // nothing.
    for (const Case& c : cases) {
        MACBUF = MacroBuffer{};
        const std::size_t before = output().size();
        PRDCOM.LINE = c.line;
        PCMD();
        EXPECT_EQ(output().substr(before), c.out) << c.line;
        Lines pending;
        for (int32_t k = MACBUF.MACPTR + 1; k <= kMacroLines; ++k) pending.emplace_back(MACBUF.line(k).trimmed());
        EXPECT_EQ(pending, c.pending) << c.line;
    }
}

TEST_F(MacroControlTest, RefusalsCountAsFailures) {
    // Every refusal of LEARN and of a listing is a failed command, as the
    // editor's refusals of the same names are; a command that works is not.
    write_file("macros", "MACRO DEMO\nD1\nENDMACRO\n");
    ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    PRDCOM.FMACOP = true;
    struct Case {
        std::string line;
        bool learning;  // a LEARN is in progress
        bool failed;
    };
    const std::array<Case, 8> cases{{
        {"!LEARN", false, true},
        {"!LEARN TOOLONGNM", false, true},
        {"!LEARN A B", false, true},
        {"!LEARN 'abc'", false, true},
        {"!LEARN NEW", true, true},
        {"!=RUN NOSUCH", false, true},
        {"!=RUN DEMO", false, false},
        {"!=RUN", false, false},
    }};
    for (const Case& c : cases) {
        PRDCOM.FLEARN = c.learning;
        // Drops a note left by the previous case, so that the check below sees only this command's
        // result.
        take_failure_note();
        PRDCOM.LINE = c.line;
        PCMD();
        EXPECT_EQ(take_failure_note(), c.failed) << c.line;
    }
    PRDCOM.FLEARN = false;
    EXPECT_EQ(read_file("macros"), "MACRO DEMO\nD1\nENDMACRO\n");
}

TEST_F(MacroControlTest, MacroFileThatIsNoFileIsNeverOpened) {
    const std::string warning = "**  WARNING:  NOT ABLE TO ACCESS FILE " + path("macros") + "\n";
    const std::string not_connected = "\n *** Error:  PREAD Macro File Not Connected ***\n\n";
    for (const NotAFile kind : kNotAFile) {
        SCOPED_TRACE(not_a_file_name(kind));
        ASSERT_TRUE(make_not_a_file(path("macros"), kind));
        unit_close(kMacros);
        PRDCOM.FMACOP = false;
        RAWST = RawLineState{};
        const std::size_t before = output().size();
        take_failure_note();
        // Bounds the time for each kind, since reading a pipe or a device might wait or never end.
        const Deadline deadline(10);
        // The first line read passes the macro file's head by, with the
        // warning.
        unit_close(kInput);
        PRDCOM.first_read = true;
        unit_ = kInput;
        input("LINE\n");
        EXPECT_EQ(next(), "LINE ");
        EXPECT_TRUE(take_failure_note());
        FixedText<4> answer;
        int32_t value = 0;
        PINQR("BOOT", answer.span(), value);
        EXPECT_EQ(answer.trimmed(), "OFF");
        for (const char* line : {"!RUN DEMO", "!=RUN", "!LEARN NEW", "!EDIT NEW"}) {
            PRDCOM.LINE = line;
            PCMD();
            EXPECT_TRUE(take_failure_note()) << line;
        }
        // One warning from the first read, then one framed error for each of the four commands:
        // the warning is not repeated.
        EXPECT_EQ(output().substr(before), warning + not_connected + not_connected + not_connected + not_connected);
        EXPECT_FALSE(PRDCOM.FLEARN);
        EXPECT_FALSE(file_identity(path("macros")).regular);
    }
}

TEST_F(MacroControlTest, LearnThatCannotReplaceTheFileLearnsNothing) {
    write_file("macros", "MACRO OLD\nX\nENDMACRO\n");
    ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    PRDCOM.FMACOP = true;
    // The macro file's name now names a directory: it cannot be replaced.
    std::filesystem::create_directory(path("sub"));
    PRDCOM.NMMAC = path("sub");
    // The name matches the existing macro OLD in lower case. The unit is still connected to the
    // old file while NMMAC already names the folder, so the refusal arises in replacing the file.
    PRDCOM.LINE = "!LEARN old";
    PCMD();
    EXPECT_FALSE(PRDCOM.FLEARN);
    EXPECT_EQ(output(), "\n *** Error:  PREAD Macro File Not Connected ***\n\n");
    EXPECT_EQ(read_file("macros"), "MACRO OLD\nX\nENDMACRO\n");
    // A count of three also shows that no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // macros, out, sub
}

}  // namespace
