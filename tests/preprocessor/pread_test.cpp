/*
 * Feeds lines to PREAD and PRDNXT and checks the records handed over, the messages, the log and
 * the macro file. A line comes from the macro file's head, the macro buffer or the input unit; a
 * command line is run and consumed, while any other has its function keys expanded and is written
 * to the hand-over unit, where the caller reads it. PRDCOM, FKTAB and MACBUF are global, and many
 * tests fill them directly before the first read. unit_ starts as the input unit and is switched
 * to the hand-over unit by a normal read.
 */
#include "preprocessor/pread.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"

namespace {

using PreadTest = PreprocessorTest;

TEST_F(PreadTest, HandsOverOneRecordPerLineUntilTheEndOfTheInput) {
    input("GET A\n\n   X = 1   \r\nlast\n");
    // Each record ends in exactly one blank: trailing blanks and the carriage return go, leading
    // blanks stay, and an empty line becomes a single blank.
    EXPECT_EQ(all_lines(), (std::vector<std::string>{"GET A ", " ", "   X = 1 ", "last "}));
    EXPECT_EQ(unit_, kScratch);
    // The end stays the end.
    EXPECT_FALSE(next());
    EXPECT_EQ(output(), "");
}

TEST_F(PreadTest, EofLineEndsTheInputWhereverItComesFrom) {
    input("ONE\nEOF\nTWO\n");
    EXPECT_EQ(all_lines(), (std::vector<std::string>{"ONE "}));

    // "EOF" reached through a function key ends it as well; lower case does not.
    unit_close(kInput);
    // Setting first_read and going back to the input unit makes the next call start over as at the
    // beginning of a run.
    PRDCOM.first_read = true;
    unit_ = kInput;
    FKTAB.NFKEY = 1;
    // Key characters are stored from index 1, but texts and lengths from index 0, so key 1 has its
    // text at 0.
    FKTAB.FKCHR.at(1) = 'e';
    FKTAB.FKTXT.at(0) = "EOF";
    FKTAB.FKLEN.at(0) = 3;
    input("eof\n^e\nAFTER\n");
    EXPECT_EQ(all_lines(), (std::vector<std::string>{"eof "}));
}

TEST_F(PreadTest, RequestThreeReturnsTheLineAndItsLength) {
    const std::string longline(150, 'x');
    input("abc\n\n" + longline + "\nEOF\n");
    struct Case {
        std::string text;
        int result;
    };
    // The result is the line's length or a special code, so an empty line (0) differs from the end
    // of the input. Of the 150 characters 133 are returned; the rest is dropped, as the next call
    // already meets EOF.
    const std::array<Case, 5> cases{{
        {"abc", 3},
        {"", 0},
        {std::string(133, 'x'), kReadTooLong},
        {"", kReadEnd},
        {"", kReadEnd},  // after the end
    }};
    for (const Case& c : cases) {
        // Starting with "junk" shows that the text is blanked even when there is no line to
        // return.
        FixedText<133> text1("junk");
        FixedText<8> text2;
        int request = kReadText;
        PREAD(unit_, text1.span(), text2.span(), request);
        EXPECT_EQ(request, c.result) << c.text;
        EXPECT_EQ(text1.trimmed(), c.text);
    }
    // Request 3 leaves the caller's unit alone.
    EXPECT_EQ(unit_, kInput);
}

TEST_F(PreadTest, EchoAndLogFollowTheirSwitches) {
    input("GET A\n!PRINT hello\nPUT B\nSHOW\n");
    // The prompt is set from the start but must stay out of echo and log until BECH is on.
    PSET("PROM", "I>", 2);

    EXPECT_EQ(*next(), "GET A ");
    EXPECT_EQ(output(), "");  // echo off by default

    PSET("ECHO", "ON", 0);
    PRDCOM.FLOG = true;
    // FLOG was set directly rather than through PSET, so the test has to open the log unit itself.
    ASSERT_EQ(unit_open(kLog, path("log"), UnitStatus::Unknown), 0);
    // The PRINT command is not echoed; it prints.
    EXPECT_EQ(*next(), "PUT B ");
    EXPECT_EQ(output(), "  hello\n PUT B \n");
    unit_flush(kLog);
    // Unlike the echo, the log does contain the command line.
    EXPECT_EQ(read_file("log"), " !PRINT hello \n PUT B \n");

    // With BECH echo and log show the prompt.
    PSET("BECH", "ON", 0);
    EXPECT_EQ(*next(), "SHOW ");
    EXPECT_EQ(output(), "  hello\n PUT B \n I>SHOW \n");
    unit_flush(kLog);
    EXPECT_EQ(read_file("log"), " !PRINT hello \n PUT B \n I>SHOW \n");
}

TEST_F(PreadTest, CommandLinesNeverReachTheCaller) {
    input("!NOSUCH X\n!\n  !LATE\n");
    // A command needs its character in the first column; after two blanks "!LATE" is ordinary
    // text.
    EXPECT_EQ(*next(), "  !LATE ");
    EXPECT_EQ(output(), " Invalid PREAD command\n Invalid PREAD command\n");
}

TEST_F(PreadTest, MacroLinesAreBatchedUpToTheNextCommand) {
    input("TYPED\n");
    const std::array<std::string, 4> macro{"L1", "L2", "!CMD", "L4"};
    MACBUF.MACPTR = 596;
    for (int i = 0; i < 4; ++i) MACBUF.line(597 + i) = macro[static_cast<std::size_t>(i)];
    PRDCOM.FMACRO = true;

    PRDNXT(unit_);
    // Batching stops at "!CMD", because a command may run only after the caller has taken the
    // lines before it. L1 and L2 are therefore queued, and L4 is not.
    EXPECT_EQ(PRDCOM.NQUEUE, 2);
    std::string rec;
    ASSERT_EQ(unit_read_line(unit_, rec), 0);
    EXPECT_EQ(rec, "L1 ");
    PRDNXT(unit_);  // returns at once: the record waits
    EXPECT_EQ(PRDCOM.NQUEUE, 1);
    ASSERT_EQ(unit_read_line(unit_, rec), 0);
    EXPECT_EQ(rec, "L2 ");
    EXPECT_EQ(output(), "");  // the command has not run yet

    // With the queue used up, this call runs "!CMD", which is refused, and goes on to L4.
    EXPECT_EQ(*next(), "L4 ");
    EXPECT_EQ(output(), " Invalid PREAD command\n");
    EXPECT_EQ(*next(), "TYPED ");
    // The macro flag goes off once the buffer is used up and reading has returned to the input.
    EXPECT_FALSE(PRDCOM.FMACRO);
}

TEST_F(PreadTest, PendingMacroLinesWaitWhileNoMacroRuns) {
    input("TYPED\n");
    // A line is waiting in the buffer, but FMACRO is off, so the input is read and MACPTR does not
    // move.
    MACBUF.MACPTR = 599;
    MACBUF.line(600) = "WAITING";
    EXPECT_EQ(*next(), "TYPED ");
    EXPECT_EQ(MACBUF.MACPTR, 599);
}

TEST_F(PreadTest, GivenLineAndExpandOnlyRequests) {
    FKTAB.NFKEY = 1;
    FKTAB.FKCHR.at(1) = 'a';
    FKTAB.FKTXT.at(0) = "GET X";
    FKTAB.FKLEN.at(0) = 5;

    FixedText<40> text1("x=^a");
    FixedText<40> text2("junk");
    // Expand-only takes the line from the first text and returns it in the second; no record is
    // written and the unit stays as it was.
    int request = kExpandOnly;
    int32_t unit = kInput;
    PREAD(unit, text1.span(), text2.span(), request);
    EXPECT_EQ(text2.trimmed(), "x=GET X");
    EXPECT_EQ(unit, kInput);

    text1 = "^a, given";
    // A given line takes the place of one read from the input, but is expanded and handed over
    // like any other.
    request = kReadGiven;
    PREAD(unit, text1.span(), text2.span(), request);
    EXPECT_EQ(unit, kScratch);
    std::string rec;
    ASSERT_EQ(unit_read_line(unit, rec), 0);
    EXPECT_EQ(rec, "GET X, given ");

    // A given command line is consumed: nothing new to read.
    text1 = "!ECHO";
    PREAD(unit, text1.span(), text2.span(), request);
    EXPECT_TRUE(PRDCOM.FECHO);
    EXPECT_EQ(output(), "");
}

TEST_F(PreadTest, NegativeUnitOnlyReloadsTheKeys) {
    input("GET A\nGET B\n");
    EXPECT_EQ(*next(), "GET A ");
    // The key file changes after the first read, so the new key can only come from the reload
    // requested by the negative unit.
    write_file("keys", "^\nq\nQUIT\n");
    int32_t unit = -1;
    FixedText<8> w1;
    FixedText<8> w2;
    int request = kReadNext;
    PREAD(unit, w1.span(), w2.span(), request);
    EXPECT_EQ(unit, -1);
    ASSERT_EQ(FKTAB.NFKEY, 1);
    EXPECT_EQ(FKTAB.FKTXT.at(0).trimmed(), "QUIT");
    // The record already handed over is still the one to read again.
    ASSERT_EQ(unit_rewind(kScratch), 0);
    std::string rec;
    ASSERT_EQ(unit_read_line(kScratch, rec), 0);
    EXPECT_EQ(rec, "GET A ");
}

TEST_F(PreadTest, LongExpansionIsCutWithAWarning) {
    FKTAB.NFKEY = 1;
    FKTAB.FKCHR.at(1) = 'g';
    FKTAB.FKTXT.at(0) = "^g^g";  // calls itself twice: doubles each pass
    FKTAB.FKLEN.at(0) = 4;
    input("^g\n");
    const auto rec = next();
    ASSERT_TRUE(rec);
    // The 132 characters kept plus the closing blank make 133.
    EXPECT_EQ(rec->size(), 133u);
    EXPECT_EQ(output(),
              " WARNING: FUNCTION EXPANDED BEYOND BUFFER LENGTH\n"
              "          (LINE TRUNCATED TO 132 CHARACTERS)\n");
}

TEST_F(PreadTest, LearnModeStoresLinesAsTyped) {
    FKTAB.NFKEY = 1;
    FKTAB.FKCHR.at(1) = 'a';
    FKTAB.FKTXT.at(0) = "GET X";
    FKTAB.FKLEN.at(0) = 5;
    write_file("macros", "MACRO M\n");
    ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    // The macro file was opened by hand, so FMACOP has to say that it is open.
    PRDCOM.FMACOP = true;
    PRDCOM.FLEARN = true;
    input("^a and more\n");
    EXPECT_EQ(*next(), "GET X and more ");
    unit_flush(kMacros);
    // The caller gets the expanded line, but the macro file keeps "^a" as typed.
    EXPECT_EQ(read_file("macros"), "MACRO M\n^a and more \n");
}

TEST_F(PreadTest, MacroFileHeadSetsCommandCharacterAndBootstrap) {
    // The new command character is set before the keys load, so it cannot be
    // a key.
    write_file("macros", "CC   #\nBOOTSTRAP\nGET BOOT\nMACRO X\n");
    write_file("keys", "^\n#\nNOT A KEY\nk\nKEY\n");
    input("#PRINT typed\nGET INPUT\n");
    // The bootstrap lines come before the input, and the MACRO line ends them.
    EXPECT_EQ(*next(), "GET BOOT ");
    EXPECT_EQ(PRDCOM.PSPCH.at(1), '#');
    // Of the two keys in the file only "k" is kept, since "#" is already the command character.
    EXPECT_EQ(FKTAB.NFKEY, 1);
    EXPECT_EQ(*next(), "GET INPUT ");
    EXPECT_EQ(output(),
              " THE # CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n"
              "  typed\n");
}

TEST_F(PreadTest, BootstrapNeedsTheWordAlone) {
    write_file("macros", "BOOTSTRAPX\nGET BOOT\n");
    input("GET INPUT\n");
    // The line after "BOOTSTRAPX" is not run either; reading starts directly with the input.
    EXPECT_EQ(*next(), "GET INPUT ");
    EXPECT_FALSE(PRDCOM.FBOOT);
}

TEST_F(PreadTest, DefaultUnitsWhenNothingWasAttached) {
    // The fixture's hand-over unit is closed and PRDCOM emptied, so the first read has to choose
    // the units itself: 30 for handing over and 31 for the keys.
    unit_close(kScratch);
    PRDCOM = PreprocessorState{};
    input("GET A\n");
    EXPECT_EQ(*next(), "GET A ");
    EXPECT_EQ(unit_, 30);
    EXPECT_EQ(PRDCOM.IUFUN, 31);
    EXPECT_EQ(PRDCOM.IUIN, kInput);
    EXPECT_FALSE(PRDCOM.FCONS);
}

TEST_F(PreadTest, MissingScratchUnitStopsTheRun) {
    PRDCOM.IUSCR = -1;
    FixedText<8> w1;
    FixedText<8> w2;
    int request = kReadNext;
    // The call ends the process with exit code 1, so EXPECT_EXIT runs it in a child process and
    // the other tests can go on.
    EXPECT_EXIT(PREAD(unit_, w1.span(), w2.span(), request), ::testing::ExitedWithCode(1), "");
}

}  // namespace
