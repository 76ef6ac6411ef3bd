/*
 * Runs short scripts through the command loop and then looks at the settings they leave in shared
 * state such as KRDSET, TABSET, CMDLIN and PSHBUF. Each run starts the library level at 4, or at 0
 * in selective mode, and DIAG lines in the scripts act as markers: the final level tells which of
 * them were run. A command that returns a failure status in batch starts recovery, which skips
 * lines up to $C. Settings in TABSET last from one run to the next, and several tests build on
 * that.
 */
#include "fixture.h"

#include <array>
#include <string>

#include "support/failnote.h"

namespace {

class CommandLoopTest : public InterpreterTest {};

TEST_F(CommandLoopTest, DiagAndDbugSetTheLibraryLevel) {
    struct Case {
        const char* script;
        int32_t level;
        const char* diagst;  // columns 4-6
    };
    // DIAG alone switches between 9 with ON and 4 with OFF. With a number it sets the level and
    // leaves the ON or OFF text as it was, so "DIAG 2" after "DIAG" still shows ON. DBUG alone
    // goes back to 4, while a word that is no number changes nothing.
    const Case cases[] = {
        {"DIAG\n", 9, "ON "},
        {"DIAG\nDIAG\n", 4, "OFF"},
        {"DIAG 7\n", 7, "OFF"},
        {"DIAG\nDIAG 2\n", 2, "ON "},
        {"DIAG X\n", 4, "OFF"},
        {"DBUG 12\n", 12, "OFF"},
        {"DB 12\nDBUG\n", 4, "OFF"},
        {"DBUG 12\nDBUG X\n", 12, "OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The text outlives a run, so it is reset or the switch would start from the previous
        // case.
        DIAGST = "OFFOFF";
        run_loop(c.script);
        EXPECT_EQ(KRDSET.MLEVEL, c.level);
        EXPECT_EQ(DIAGST.view().substr(3), c.diagst);
    }
}

TEST_F(CommandLoopTest, SelectiveModeSilencesTheLibrary) {
    STFLAG.SELON = -1;
    run_loop("");
    EXPECT_EQ(KRDSET.MLEVEL, 0);
    STFLAG.SELON = 0;
    run_loop("");
    EXPECT_EQ(KRDSET.MLEVEL, 4);
}

TEST_F(CommandLoopTest, DecimalReadsColumnsSeparatedByBlanksAndCommas) {
    run_loop("DECIMAL 1 X 5,0 6=7\n");
    // A field that is not a whole number still uses up its column and gives 3, as "X" and "6=7" do
    // here; columns not named get 3 too.
    const std::array<int32_t, 15> want{1, 3, 5, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    EXPECT_EQ(TABSET.IDEC, want);
    EXPECT_EQ(TABSET.DECON, -1);
    run_loop("DEC\n");
    // The command without numbers turns the setting off but keeps the digits.
    EXPECT_EQ(TABSET.DECON, 0);
    EXPECT_EQ(TABSET.IDEC, want);
}

TEST_F(CommandLoopTest, DecimalSetsAtMostFifteenColumns) {
    // Seventeen numbers are given, and the last two are dropped.
    run_loop("DECIMAL 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 9 9\n");
    const std::array<int32_t, 15> want{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(TABSET.IDEC, want);
}

TEST_F(CommandLoopTest, CmissingSetsTheMissingText) {
    run_loop("CMISSING none-value\n");
    EXPECT_EQ(TABSET.CMSON, -1);
    EXPECT_EQ(TABSET.NMTXT, 8);
    // The text is put in upper case and cut to 8 characters; a shorter one is padded, with NMTXT
    // keeping its real length.
    EXPECT_EQ(TABSET.CMTXT.view(), "NONE-VAL");
    run_loop("CM ab\n");
    EXPECT_EQ(TABSET.NMTXT, 2);
    EXPECT_EQ(TABSET.CMTXT.view(), "AB      ");
    run_loop("CMISSING\n");
    EXPECT_EQ(TABSET.CMSON, 0);
}

TEST_F(CommandLoopTest, TabfileKeepsTheTypedCaseAndClosesTheOldFile) {
    ASSERT_EQ(unit_open(kTabUnit, path("old.tab"), UnitStatus::Unknown), 0);
    TABSET.TABOPN = -1;
    run_loop("tabfile My.Tab\n");
    EXPECT_EQ(TABSET.TABFIL.trimmed(), "My.Tab");
    EXPECT_EQ(TABSET.TABOPN, 0);
    EXPECT_FALSE(unit_is_open(kTabUnit));
    run_loop("TABFILE\n");
    // Without a name the command keeps the file already set.
    EXPECT_EQ(TABSET.TABFIL.trimmed(), "My.Tab");
}

// A line holds 132 columns: a name that ends at the last one is whole when
// nothing follows it, and was cut when text follows (refused; the file in
// use stays).
TEST_F(CommandLoopTest, TabfileRefusesANameTheLineCut) {
    // "TABFILE " takes 8 columns, so 124 characters end exactly at column 132.
    const std::string whole(132 - 8, 'w');
    run_loop("TABFILE " + whole + "\n");
    EXPECT_EQ(TABSET.TABFIL.trimmed(), whole);
    run_loop("TABFILE " + whole + "x.out\n");
    EXPECT_EQ(TABSET.TABFIL.trimmed(), whole);
    EXPECT_TRUE(output_has(" ERROR - FILE NAME RUNS PAST COLUMN 132 OF THE LINE: " + whole));
}

TEST_F(CommandLoopTest, OptionsAreCutFromTheCommandWord) {
    run_loop("DB.AB 5\n");
    EXPECT_EQ(KRDSET.MLEVEL, 5);
    // The dot is the third character, counted from 1, which leaves a command word of 2; CLINEO
    // keeps the line as typed.
    EXPECT_EQ(CMDLIN.IDOTP, 3);
    EXPECT_EQ(CMDLIN.IFLEN[0], 2);
    EXPECT_EQ(CMDLIN.CLINEO.trimmed(), "DB.AB 5");
}

TEST_F(CommandLoopTest, InvalidWordsAndBlankLinesStartRecoveryInBatch) {
    // In each script DIAG 9 must be skipped and DIAG 6, after $C, must run.
    const char* scripts[] = {
        "COMPUTER\nDIAG 9\n$C\nDIAG 6\n",  // longer than every keyword
        "\nDIAG 9\n$C\nDIAG 6\n",          // blank line
        ".X\nDIAG 9\n$C\nDIAG 6\n",        // empty command word
        "GET A=B\nDIAG 9\n$C\nDIAG 6\n",   // no time window yet
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        run_loop(script);
        EXPECT_EQ(IOUNIT.IBATCH, 1);
        EXPECT_EQ(KRDSET.MLEVEL, 6);
    }
    EXPECT_TRUE(output_has("ERROR ... TIME WINDOW NOT DEFINED"));
}

// Every failed command counts for the run's exit status; only those that
// return a failure status start recovery (DIAG 1 is then skipped up to $C).
TEST_F(CommandLoopTest, FailedCommandsAreCountedWhetherOrNotRecoveryStarts) {
    struct Case {
        const char* script;
        int failed;
    };
    const Case cases[] = {
        {"COMPUTE S = 1\nSHOW S\nSTATUS S\nSD\n", 1},
        {"COMPUTE S = 1\nSHOW S\nSTATUS S\nTABULATE S\n", 0},
        {"SHOW NOPE\n", 1},
        {"SHOW\n", 1},
        {"STATUS NOPE\n", 1},
        {"HELP NOPE\n", 1},
        {"COMPUTE S = 1\nTABULATE S NOPE\n", 1},
        {"COMPUTE S = 1\nTABULATE.N S\nTABULATE.N S 5\n", 1},
        {"COMPUTE S = 1\nSD S\n", 1},
        {"COMPUTE S = 1\nSP S\n", 1},
        {"CLEAR\n", 1},
        {"TEACH a\n", 1},
        {"COMPUTE S = 1\nTEACH a S (A8)\n", 1},
        {"!RUN NOPE\n", 1},
        {"NOPE\nDIAG 1\n$C\n", 1},
        {"\nDIAG 1\n$C\n", 1},
        {"SD NOPE\nDIAG 1\n$C\n", 1},
        {"COMPUTE X = NOPE * 2\nDIAG 1\n$C\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The count grows over the whole process, so only the difference belongs to this script.
        const int before = failed_command_count();
        // The added DIAG 9 runs only if the loop is not in recovery at the end, because none
        // started or because $C ended it.
        run_loop(std::string(c.script) + "DIAG 9\n");
        EXPECT_EQ(failed_command_count() - before, c.failed);
        EXPECT_EQ(KRDSET.MLEVEL, 9);
    }
    EXPECT_TRUE(run_failure_noted());
}

TEST_F(CommandLoopTest, RecoveryMessagesOnlyOutsideSelectiveMode) {
    struct Case {
        int32_t selon;
        int32_t selrej;
        bool shown;
    };
    for (const Case c : {Case{0, 0, true}, Case{-1, 0, false}, Case{0, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.selon << " " << c.selrej);
        STFLAG.SELON = c.selon;
        STFLAG.SELREJ = c.selrej;
        ASSERT_EQ(unit_open(kOut, path("out"), UnitStatus::Unknown), 0);
        // Empties the output, or the messages of the first case would still be found in the later
        // ones.
        unit_endfile(kOut);
        run_loop("NOPE\nSKIPPED LINE\n$C\n");
        // The error itself is shown in each mode; only the recovery messages are held back.
        EXPECT_TRUE(output_has("INVALID COMMAND -- PLEASE RE-ENTER"));
        EXPECT_EQ(output_has("TRYING TO RECOVER"), c.shown);
        EXPECT_EQ(output_has(" SKIPPED LINE"), c.shown);
        EXPECT_EQ(output_has("RECOVERY COMPLETE"), c.shown);
    }
}

TEST_F(CommandLoopTest, PendingLineRunsFirstAndEndOfInputAtAPromptEndsTheLoop) {
    LNPUSH("DIAG 6");
    run_loop("");
    EXPECT_EQ(KRDSET.MLEVEL, 6);
    EXPECT_EQ(PSHBUF.PBSTAT, kPendNone);

    // End of input met at a prompt stops the loop before DIAG 8 is read, so the level stays at its
    // starting 4.
    PSHBUF.PBSTAT = kPendEnd;
    run_loop("DIAG 8\n");
    EXPECT_EQ(KRDSET.MLEVEL, 4);
}

TEST_F(CommandLoopTest, FinishAndEofEndTheLoop) {
    // The short lower-case form "fi" ends the loop as well.
    for (const char* script : {"DIAG 6\nFINISH\nDIAG 8\n", "DIAG 6\nEOF\nDIAG 8\n", "DIAG 6\nfi\nDIAG 8\n"}) {
        SCOPED_TRACE(script);
        run_loop(script);
        EXPECT_EQ(KRDSET.MLEVEL, 6);
    }
}

TEST_F(CommandLoopTest, CommaSeparatesTheFieldsOfACommandLine) {
    run_loop("DECIMAL 1,2\n");
    // The command word counts as the first field, so "2" is field 3.
    EXPECT_EQ(CMDLIN.NFIELD, 3);
    EXPECT_EQ(CMDLIN.field(3), "2");
}

}  // namespace
