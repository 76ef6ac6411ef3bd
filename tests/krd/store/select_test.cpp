/*
 * Checks how catalog instructions become selection criteria and how these are applied to
 * pathnames. ZSETCA parses a text such as A=BAS@ or LW>01JAN2012 into the global CATSEL, and
 * ZMATCA then tests a pathname, its last write date and its program against it. The helpers set
 * and selects wrap these two steps and run in that order. ZRELDT, which turns words such as T-7D
 * into dates, is tested both through ZSETCA and alone.
 */
#include "krd/store/select.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "krd/store/message_capture.h"
#include "krd/store/pathname.h"
#include "support/clock.h"
#include "support/dates.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ZMATCA on a pathname, with the columns ZPPOSN gives (last raised to first).
bool selects(std::string_view path, std::string_view lwdate = "02JAN2012",
             std::string_view program = "MYPROG") {
    std::array<int32_t, 6> first{}, last{}, length{};
    int status = 0;
    ZPPOSN(path, first, last, length, status);
    // An empty part can have its last column before its first. The F= cases on a pathname with an
    // empty part F reach ZMATCA with this widened range.
    for (std::size_t k = 0; k < 6; ++k) last[k] = std::max(last[k], first[k]);
    bool match = false;
    ZMATCA(path, first, last, length, lwdate, program, match);
    return match;
}

// Clears the substring first because ZSETCA keeps it from one call to the next, and an old S=
// would select pathnames in a later test. The result is ZSETCA's flag, which is false when a
// substring is given alone.
bool set(std::string_view instructions) {
    CATSEL.substring = "";
    CATSEL.substring_length = 0;
    bool lselca = false;
    ZSETCA(instructions, lselca);
    return lselca;
}

class SelectTest : public ::testing::Test {
protected:
    // Relative dates count from the clock, so it is held at noon on 10 January 2012. TearDown has
    // to release it for the tests that follow.
    void SetUp() override { clock_set_now(YMDDAY(2012, 1, 10), 12 * 3600); }
    void TearDown() override { clock_use_system(); }
};

// ---------------------------------------------------------------- patterns

struct MatchCase {
    std::string instructions;
    std::string path;
    bool selected;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.instructions << " on " << c.path; }

class ZmatcaTable : public SelectTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(ZmatcaTable, Selects) {
    const MatchCase& c = GetParam();
    set(c.instructions);
    EXPECT_EQ(selects(c.path), c.selected);
}

const std::string kBasin = "/BASIN/X/FLOW/01JAN2000/1DAY/OBS/";
const std::string kAbasin = "/ABASIN/X/FLOW/01JAN2000/1DAY/OBS/";
const std::string kBa = "/BA/X/FLOW/01JAN2000/1DAY/OBS/";
const std::string kIn = "/IN/X/FLOW/01JAN2000/1DAY/OBS/";
const std::string kNoF = "/BASIN/X/FLOW/01JAN2000/1DAY//";
const std::string kStage = "/XYZ/X/STAGE/01JAN2000/1DAY/OBS/";
const std::string kOther = "/ABC/X/STAGE/01JAN2000/1DAY/OBS/";
const std::string k25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";

// An @ at the end means begins with, at the start ends with, and at both ends contains; a leading
// # negates the test. So A=@SIN takes BASIN and ABASIN but not BA. With no text behind the signs,
// F= wants an empty part, F=# a filled one, and F=@ takes either.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ZmatcaTable,
    ::testing::Values(
        MatchCase{"A=BASIN", kBasin, true}, MatchCase{"A=BASIN", kAbasin, false},
        MatchCase{"A=BAS@", kBasin, true}, MatchCase{"A=BAS@", kAbasin, false},
        MatchCase{"A=@SIN", kBasin, true}, MatchCase{"A=@SIN", kAbasin, true}, MatchCase{"A=@SIN", kBa, false},
        MatchCase{"A=@AS@", kBasin, true}, MatchCase{"A=@AS@", kAbasin, true}, MatchCase{"A=@AS@", kIn, false},
        MatchCase{"A=#BASIN", kBasin, false}, MatchCase{"A=#BASIN", kAbasin, true},
        MatchCase{"A=#BAS@", kBasin, false}, MatchCase{"A=#BAS@", kAbasin, true},
        // A part shorter than the literal fails the negated begins-with and
        // contains tests, but passes the negated ends-with test.
        MatchCase{"A=#BAS@", kBa, false}, MatchCase{"A=#@ASI@", kIn, false},
        MatchCase{"A=#@SIN", kIn, true}, MatchCase{"A=#@SIN", kBasin, false},
        MatchCase{"A=#@AS@", kBasin, false}, MatchCase{"A=#@AS@", kIn, true},
        MatchCase{"F=", kNoF, true}, MatchCase{"F=", kBasin, false},
        MatchCase{"F=#", kNoF, false}, MatchCase{"F=#", kBasin, true},
        MatchCase{"F=@", kNoF, true}, MatchCase{"F=@", kBasin, true},
        MatchCase{"C=FLOW, E=1DAY", kBasin, true}, MatchCase{"C=FLOW, E=1HOUR", kBasin, false},
        // S= alone leaves no other criterion, so everything passes.
        MatchCase{"S=FLOW", kBasin, true}, MatchCase{"S=FLOW", kStage, true},
        // The substring selects whatever the other criteria say.
        MatchCase{"A=XYZ, S=FLOW", kBasin, true}, MatchCase{"A=XYZ, S=FLOW", kStage, true},
        MatchCase{"A=XYZ, S=FLOW", kOther, false},
        // Literals with a leading marker keep 20 characters; the rest compares blanks.
        MatchCase{"A=@" + k25, "/" + k25 + "/X/FLOW/01JAN2000/1DAY/OBS/", false},
        MatchCase{"A=@" + k25.substr(0, 20), "/" + k25.substr(0, 20) + "/X/FLOW/01JAN2000/1DAY/OBS/", true}));

struct KindCase {
    std::string value;
    int32_t kind, length;
    std::string literal;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << "A=" << c.value; }

class ZsetcaKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ZsetcaKinds, Classifies) {
    const KindCase& c = GetParam();
    // True is expected even for values such as @ that set no pattern and end as kPatNone.
    EXPECT_TRUE(set("A=" + c.value));
    EXPECT_EQ(CATSEL.kind[0], c.kind);
    // The length counts the characters to compare, not those stored: BAS@ keeps its marker but has
    // length 3. The 25 letters after @ have length 25 with only 20 stored, which is why such a
    // pattern misses the very part it spells.
    EXPECT_EQ(CATSEL.length[0], c.length);
    EXPECT_EQ(CATSEL.pattern[0], c.literal);
    EXPECT_EQ(CATSEL.kind[1], kPatNone);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ZsetcaKinds,
    ::testing::Values(KindCase{"BASIN", kPatEquals, 5, "BASIN"}, KindCase{"BAS@", kPatBegins, 3, "BAS@"},
                      KindCase{"@SIN", kPatEnds, 3, "SIN"}, KindCase{"@AS@", kPatContains, 2, "AS@"},
                      KindCase{"#BASIN", kPatNotEquals, 5, "BASIN"}, KindCase{"#BAS@", kPatNotBegins, 3, "BAS@"},
                      KindCase{"#@SIN", kPatNotEnds, 3, "SIN"}, KindCase{"#@AS@", kPatNotContains, 2, "AS@"},
                      KindCase{"#", kPatNotEquals, 0, ""}, KindCase{"", kPatEquals, 0, ""},
                      KindCase{"@", kPatNone, 0, ""}, KindCase{"@@", kPatNone, 0, ""},
                      KindCase{"#@", kPatNone, 0, ""}, KindCase{"#@@", kPatNone, 0, ""},
                      KindCase{"@" + k25, kPatEnds, 25, k25.substr(0, 20)}));

// ---------------------------------------------------------------- words

TEST_F(SelectTest, LastWriteDate) {
    // The comparison is strict, so the day itself fails both > and <. It works on days and not on
    // text: 01JAN12 equals 01JAN2012. A write date that cannot be read is not selected.
    EXPECT_TRUE(set("LW>01JAN2012"));
    EXPECT_EQ(CATSEL.lw_mode, kLwAfter);
    EXPECT_TRUE(selects(kBasin, "02JAN2012"));
    EXPECT_FALSE(selects(kBasin, "01JAN2012"));
    EXPECT_FALSE(selects(kBasin, "garbage"));

    set("LW=01JAN2012");
    EXPECT_TRUE(selects(kBasin, "01JAN12"));
    EXPECT_FALSE(selects(kBasin, "02JAN12"));
    set("LW<01JAN2012");
    EXPECT_TRUE(selects(kBasin, "31DEC11"));
    EXPECT_FALSE(selects(kBasin, "01JAN12"));
}

TEST_F(SelectTest, Program) {
    EXPECT_TRUE(set("PR=ABCDEFGH"));
    EXPECT_EQ(CATSEL.program, "ABCDEF");
    EXPECT_TRUE(selects(kBasin, "02JAN2012", "ABCDEF"));
    EXPECT_FALSE(selects(kBasin, "02JAN2012", "ABCDEG"));

    // Without an = there is no program test, and the one from the call before is gone as well.
    EXPECT_FALSE(set("PRX"));
    EXPECT_FALSE(CATSEL.program_test);
    EXPECT_TRUE(set("PROGRAM=XY"));
    EXPECT_EQ(CATSEL.program, "XY");
}

struct ErrorCase {
    std::string instructions;
    std::string message;
    bool lselca;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.instructions; }

class ZsetcaErrors : public ::testing::TestWithParam<ErrorCase> {};

// An error ends the parsing and sets lw_mode to kLwError, for a bad program reference too. Exactly
// two lines must appear, the reason and then the instructions as given.
TEST_P(ZsetcaErrors, ReportAndRefuse) {
    const ErrorCase& c = GetParam();
    KrdMessageCapture messages(1);
    EXPECT_EQ(set(c.instructions), c.lselca);
    EXPECT_EQ(CATSEL.lw_mode, kLwError);
    EXPECT_EQ(CATSEL.substring_length, 0) << "S= after the error is not read";
    EXPECT_THAT(messages.lines(),
                ElementsAre(" -----KRD*** ZCAT:  " + c.message, " Catalog Instructions: " + c.instructions));
}

// A faulty LW alone leaves the flag false, but A=B read before it has already made it true. An
// empty PR= gives true as well.
INSTANTIATE_TEST_SUITE_P(
    Words, ZsetcaErrors,
    ::testing::Values(ErrorCase{"LW#01JAN2012 S=X", "Unrecognized Last Write Date", false},
                      ErrorCase{"LW> S=X", "Unrecognized Last Write Date", false},
                      ErrorCase{"LW>NOTADATE S=X", "Unrecognized Last Write Date", false},
                      ErrorCase{"A=B LW", "Unrecognized Last Write Date", true},
                      ErrorCase{"PR= S=X", "Unrecognized Program Reference", true}));

TEST(Zsetca, ValuesRunToTheNextKey) {
    set("A=X B=Y");
    EXPECT_EQ(CATSEL.pattern[0], "X");
    EXPECT_EQ(CATSEL.pattern[1], "Y");

    set("A=X LW>01JAN2012");
    // LW> does not end a value as B= does, so the pattern of part A takes in the rest of the text.
    // The date is still found and read separately.
    EXPECT_EQ(CATSEL.pattern[0], "X LW>01JAN2012");
    EXPECT_EQ(CATSEL.lw_mode, kLwAfter);
    EXPECT_EQ(CATSEL.lw_day, YMDDAY(2012, 1, 1));
}

// Calls ZSETCA directly, since set would clear the substring. Each call resets the part patterns,
// while the nine characters of FLOW, OBS outlast both A=BASIN and empty instructions. The comma
// stays in the value because no key follows it.
TEST(Zsetca, SubstringStaysUntilGivenAgain) {
    bool lselca = true;
    ZSETCA("S=FLOW, OBS", lselca);
    EXPECT_FALSE(lselca);
    EXPECT_EQ(CATSEL.substring, "FLOW, OBS");
    EXPECT_EQ(CATSEL.substring_length, 9);
    ZSETCA("A=BASIN", lselca);
    EXPECT_TRUE(lselca);
    EXPECT_EQ(CATSEL.substring_length, 9);
    ZSETCA("", lselca);
    EXPECT_FALSE(lselca);
    EXPECT_EQ(CATSEL.kind[0], kPatNone);
    EXPECT_EQ(CATSEL.substring_length, 9);
}

// ---------------------------------------------------------------- relative dates

TEST_F(SelectTest, RelativeDPart) {
    KrdMessageCapture messages(4);
    EXPECT_TRUE(set("D=T-7D"));
    // 10 January less 7 days. The date takes the place of the word in the pattern of part D, index
    // 3, and is then matched like a literal.
    EXPECT_EQ(CATSEL.pattern[3], "03JAN2012");
    EXPECT_EQ(CATSEL.length[3], 9);
    EXPECT_THAT(messages.lines(), ElementsAre(" -----KRD--- ZCATLG: Date reference set to D=03JAN2012"));
    EXPECT_TRUE(selects("/A/B/C/03JAN2012/1DAY/F/"));
    EXPECT_FALSE(selects("/A/B/C/04JAN2012/1DAY/F/"));

    set("D=T7D");
    // T7D has no sign, so it stays a literal and no message is given.
    EXPECT_EQ(CATSEL.pattern[3], "T7D");
    EXPECT_THAT(messages.lines(), IsEmpty());
}

struct RelCase {
    std::string word;
    std::string result;  // the word afterwards
    int32_t length;
};

void PrintTo(const RelCase& c, std::ostream* os) { *os << c.word; }

class ZreldtTable : public SelectTest, public ::testing::WithParamInterface<RelCase> {};

TEST_P(ZreldtTable, Replaces) {
    const RelCase& c = GetParam();
    FixedText<12> word(c.word);
    // Starts at -5 so that a length of 0 must come from the call.
    int32_t length = -5;
    ZRELDT(word.span(), length);
    EXPECT_EQ(word, c.result);
    EXPECT_EQ(length, c.length);
}

// T and D count from today, M from the first of the month and Y from the first of the year, so
// M-1M goes from 1 January to 01DEC2011. T+100D crosses 29 February and gives 19APR2012. Three
// digits are accepted but not four; a refused word stays as it was, with length 0.
INSTANTIATE_TEST_SUITE_P(
    Words, ZreldtTable,
    ::testing::Values(RelCase{"T-7D", "03JAN2012", 9}, RelCase{"D+1D", "11JAN2012", 9},
                      RelCase{"T-1D", "09JAN2012", 9}, RelCase{"T-10D", "31DEC2011", 9},
                      RelCase{"M-1M", "01DEC2011", 9}, RelCase{"T+1M", "10FEB2012", 9},
                      RelCase{"Y+1Y", "01JAN2013", 9}, RelCase{"T-2Y", "10JAN2010", 9},
                      RelCase{"T+100D", "19APR2012", 9},
                      RelCase{"T7D", "T7D", 0}, RelCase{"T-7X", "T-7X", 0}, RelCase{"X-7D", "X-7D", 0},
                      RelCase{"T-D", "T-D", 0}, RelCase{"T--7D", "T--7D", 0}, RelCase{"T-1000D", "T-1000D", 0},
                      RelCase{"T-AD", "T-AD", 0}, RelCase{"", "", 0}));

// The date needs nine characters and the word has eight, so a valid T-7D is left unchanged and
// length 0 reports it.
TEST_F(SelectTest, ZreldtNeverWritesPastTheWord) {
    std::array<char, 8> word{'T', '-', '7', 'D', ' ', ' ', ' ', ' '};
    int32_t length = -5;
    ZRELDT(word, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::string(word.data(), 4), "T-7D");
}

}  // namespace
