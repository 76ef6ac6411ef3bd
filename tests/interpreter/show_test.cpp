// "SHOW" and "STATUS" listings.
#include "interpreter/show.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"

namespace {

using ::testing::ElementsAre;

// Compares SHOW and STATUS listings line by line, blanks included, so a change of column width or
// line order fails here. The fixture fills the global variable store directly, and show() runs a
// command and returns the lines it printed. The tests also follow the side effects: a listed
// variable becomes the default, and the default decides whether STATUS has a pathname to print.
const int32_t kJan1 = YMDDAY(2000, 1, 1);

class ShowTest : public GetPutTest {
protected:
    void SetUp() override {
        GetPutTest::SetUp();
        window("01JAN2000 0100 01JAN2000 0500");
        // Discards lines from the setup, since show() returns everything printed so far.
        output();
    }
    static std::vector<std::string> show(std::string_view line) {
        // SHOW also takes the output unit, while run() passes just a status, so the lambda
        // supplies LUOUT.
        run(line, [](int& status) { SHOW(LUOUT, status); });
        return output();
    }
    // Builds a paired table with two points per curve. The Y values lie curve after curve, so
    // point p of curve c is 10 * (2 * (c - 1) + p); the first point of curve 3 is 50.
    static int32_t table(std::string_view name, int curves) {
        const int32_t s = define(name, kKindPaired);
        const int32_t k = s - NTS;
        VARLST.NDATA(s) = 2;
        VARLST.NCURVE(k) = curves;
        VARLST.UNITS(s) = "FEET    CFS";
        VARLST.TYPES(s) = "UNT     LOG";
        for (int i = 1; i <= 2; ++i) VARLST.PDX(i, k) = static_cast<float>(i);
        for (int i = 1; i <= 2 * curves; ++i) VARLST.PDY(i, k) = static_cast<float>(10 * i);
        for (int c = 1; c <= curves; ++c) VARLST.LABELS(c, k) = "L" + std::to_string(c);
        return s;
    }
};

TEST_F(ShowTest, SeriesListsEveryValueWithItsTimeAndFlag) {
    // The time column is in days: 60 minutes / 1440 = 0.041667. The letter comes from the flag and
    // not from the value, which is why -901 is listed with Q here.
    const int32_t y = series("Y", kJan1, 60, 60, {10, 1.5, -901, 4, 5});
    for (int i = 2; i <= 5; ++i) VARLST.VFLAG(i, y) = i - 1;  // E, Q, M, and 4 shown as M
    VARLST.VFLAG(5, y) = 4;
    EXPECT_THAT(show("SHOW Y"), ElementsAre("", " VARIABLE=Y       ",
                                            "      1      0.041667  01JAN2000 0100           10.0000       ",
                                            "      2      0.083333  01JAN2000 0200           1.50000      E",
                                            "      3      0.125000  01JAN2000 0300          -901.000      Q",
                                            "      4      0.166667  01JAN2000 0400           4.00000      M",
                                            "      5      0.208333  01JAN2000 0500           5.00000      M"));
    EXPECT_EQ(VARLST.IDEFV, y);
    // SHOW uses up the command line, leaving it blank.
    EXPECT_EQ(CMDLIN.CLINE.trimmed(), "");
}

// Seven curves give a block of five and a block of two, each with its own heading and both points.
TEST_F(ShowTest, PairedTableComesInGroupsOfFiveCurves) {
    table("RATING", 7);
    const auto lines = show("SHOW RATING");
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                ElementsAre("", " VARIABLE=RATING  ", "  UNITS = FEET       CFS     ", "  TYPES = UNT        LOG     ",
                            "  LABEL = L1      "));
    // Four heading lines and seven labels take indexes 0 to 10, which puts this line at 11.
    EXPECT_EQ(lines.at(11), "  SHIFT =            OFFSET =            DATUM =         ");
    EXPECT_EQ(lines.at(12), "");
    EXPECT_EQ(lines.at(13), "    X-AXIS         L1           L2           L3           L4           L5      ");
    EXPECT_EQ(lines.at(14), "        1.0000      10.0000      30.0000      50.0000      70.0000      90.0000");
    EXPECT_EQ(lines.at(16), "    X-AXIS         L6           L7      ");
    EXPECT_EQ(lines.at(17), "        1.0000     110.0000     130.0000");
    // After the blank line at 12 come two blocks of a heading and two rows: 13 + 2 * 3 = 19 lines.
    EXPECT_EQ(lines.size(), 19U);
}

TEST_F(ShowTest, ScalarsErrorsAndSeveralNames) {
    VARLST.SVAL(define("A", kKindScalar)) = 2.5F;
    define("B", kKindScalar);
    EXPECT_THAT(show("SHOW SCALARS"), ElementsAre(" A       =   2.500000    ", " B       =   0.000000    "));
    // An unknown name is reported and the listing goes on with the next one.
    EXPECT_THAT(show("SHOW NOPE A"), ElementsAre("  ERROR - VARIABLE NOPE     DOES NOT EXIST", "", " VARIABLE=A       ",
                                                 " A       =   2.500000    "));
    EXPECT_THAT(show("SHOW"), ElementsAre("  ERROR - NO VARIABLE NAMES SPECIFIED"));
}

TEST_F(ShowTest, StatusShowsWindowDefaultPathnameNamesAndFiles) {
    // No variable is the default yet, so there is no pathname to show.
    run("STATUS", status_command);
    auto lines = output();
    EXPECT_EQ(lines.at(1), " TIME WINDOW: 01JAN2000 0100   01JAN2000 0500");
    EXPECT_EQ(lines.at(3), " DEFAULT PATHNAME NOT DEFINED");
    EXPECT_EQ(lines.back(), "");
    EXPECT_TRUE(has_line(lines, " NO KRD FILES"));

    series("Y", kJan1, 60, 60, {1, 2});
    table("RATING", 1);
    // Opened first, so that the PUT below has to make test.krd the current file while other.krd
    // stays in the list.
    ASSERT_EQ(open("other.krd"), 0);
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/FLOW//1HOUR/F/", PUT), 0);
    output();
    run("STATUS ALL", status_command);
    lines = output();
    EXPECT_EQ(lines.at(3), " DEFAULT PATH NAME ");
    EXPECT_EQ(lines.at(4), " /A/B/FLOW//1HOUR/F/");
    EXPECT_EQ(lines.at(6), "                  VARIABLE NAMES");
    EXPECT_EQ(lines.at(7), " TIME SERIES:   ");
    // After 18 leading blanks the names fill 62 columns, padded to a line of 80 characters.
    EXPECT_EQ(lines.at(8), "                  Y" + std::string(61, ' '));
    EXPECT_EQ(lines.at(11), " PAIRED FUNCTION:");
    EXPECT_EQ(lines.at(12).substr(0, 26), "                  RATING  ");
    // Counted from the end, so the check does not depend on how many lines the name lists take.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 5, lines.end()),
                ElementsAre(" CURRENT KRD FILE: test.krd", " KRD FILES :", "            other.krd",
                            "            test.krd", ""));
}

// A part that would make the default pathname reach 80 characters is left
// out and marked, so the text is never taken for another pathname.
TEST_F(ShowTest, StatusMarksThePartsItLeavesOut) {
    const std::string a(64, 'A');
    const std::string b(20, 'B');
    struct Case {
        std::vector<std::string> parts;
        std::string shown;
    };
    // In the first case two slashes, 64 and 20 characters already make 86, so the second part is
    // replaced by dots, yet the shorter parts after it are still shown. Empty parts appear as two
    // slashes in a row, which keeps them distinct from parts left out.
    const std::vector<Case> cases = {
        {{a, b, "C", "D", "1HOUR", "F"}, "/" + a + "/.../C/D/1HOUR/F/"},
        {{"A", b, a, "D", "1HOUR", "F"}, "/A/" + b + "/.../D/1HOUR/F/"},
        {{a, "", "C", "", "1HOUR", "F"}, "/" + a + "//C//1HOUR/F/"},
        {{"A", "B", "C", "", "1HOUR", "F"}, "/A/B/C//1HOUR/F/"},
    };
    // STATUS prints the pathname just when there is a default variable, so one is set by hand.
    VARLST.IDEFV = series("Y", kJan1, 60, 60, {1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The parts are placed straight into PSPART, which is where STATUS takes the default
        // pathname from.
        for (std::size_t k = 0; k < 6; ++k) PSPART.PSPART[k] = c.parts[k];
        run("STATUS", status_command);
        EXPECT_EQ(output().at(4), " " + c.shown);
    }
}

TEST_F(ShowTest, StatusOfVariablesDescribesEachKind) {
    const int32_t y = series("Y", kJan1, 60, 60, {1, 2});
    series("C", kJan1, 60, 60, {1});
    VARLST.UNITS(y) = "CFS";
    VARLST.TYPES(y) = "INST-VAL";
    VARLST.VPATH(y) = "/A/B/FLOW//1HOUR/F/";
    // The pathname is set without a command, so its length must be set to match: the text has 19
    // characters.
    VARLST.LENPTH(y) = 19;
    table("RATING", 1);
    const int32_t s = define("S", kKindScalar);
    run("STATUS Y C RATING S NOPE", status_command);
    EXPECT_THAT(output(), ElementsAre("", " VARIABLE=Y       ", " /A/B/FLOW//1HOUR/F/",
                                      " UNITS=CFS       TYPE=INST-VAL  NO. VALUES=      2", "", "",
                                      " VARIABLE=C       ", " Pathname not defined",
                                      " UNITS=          TYPE=          NO. VALUES=      1", "", "",
                                      " VARIABLE=RATING  ", " Pathname not defined", "  UNITS = FEET       CFS     ",
                                      "  TYPES = UNT        LOG     ", "  LABEL = L1      ",
                                      "  SHIFT =            OFFSET =            DATUM =         ", "", "",
                                      " VARIABLE=S       ", " VALUE =    0.000000    ",
                                      "  ERROR - VARIABLE NOPE     DOES NOT EXIST"));
    // The unknown name at the end does not disturb the default, which stays with S, the last
    // variable found.
    EXPECT_EQ(VARLST.IDEFV, s);
}

}  // namespace
