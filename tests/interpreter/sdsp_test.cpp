// "SD" and "SP": units, types and labels; pathnames from a full pathname or
// part assignments, and an illegal pathname that changes nothing.
#include "interpreter/sdsp.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"

namespace {

using ::testing::ElementsAre;

// Checks how SD edits the descriptive texts of a variable and how SP edits its pathname, using one
// regular series and one paired table set up afresh for every test. SD prints the texts as they
// were and then applies the assignments. SP keeps the variable's pathname, its separate parts, the
// default variable and the parsed parts in PSPART in step, and on an illegal pathname leaves them
// alone. Status 99 does not mean success by itself, since some errors return it too.
const int32_t kJan1 = YMDDAY(2000, 1, 1);

class SdSpTest : public GetPutTest {
protected:
    void SetUp() override {
        GetPutTest::SetUp();
        window("01JAN2000 0100 01JAN2000 0200");
        flow_ = series("FLOW", kJan1, 60, 60, {1, 2});
        VARLST.UNITS(flow_) = "CFS";
        VARLST.TYPES(flow_) = "INST-VAL";
        rating_ = define("RATING", kKindPaired);
        VARLST.NCURVE(rating_ - NTS) = 2;
        VARLST.UNITS(rating_) = "FT      CFS";
        VARLST.LABELS(1, rating_ - NTS) = "OLD1";
        VARLST.LABELS(2, rating_ - NTS) = "OLD2";
        // Discards what the setup printed, so the tests can compare the complete output.
        output();
    }
    // The stored pathname is fixed-width text, so it is cut at LENPTH; a wrong stored length would
    // therefore fail the comparisons too.
    std::string path(int32_t s) { return std::string(VARLST.VPATH(s).view().substr(0, VARLST.LENPTH(s))); }
    int32_t flow_ = 0;
    int32_t rating_ = 0;
};

TEST_F(SdSpTest, SdShowsThenSetsUnitsTypesAndLabels) {
    struct Case {
        std::string line;
        std::string units;
        std::string types;
    };
    // A value may contain blanks, as in CU FT, and is cut to eight characters, so CUBIC METERS
    // becomes CUBIC ME. An empty value, an unknown keyword, and labels for a time series change
    // nothing.
    const std::vector<Case> cases{
        {"SD FLOW", "CFS", "INST-VAL"},
        {"SD FLOW UNITS=FT TYPES=PER-AVER", "FT", "PER-AVER"},
        {"SD FLOW U=CU FT", "CU FT", "INST-VAL"},
        {"SD FLOW UNITS=CUBIC METERS", "CUBIC ME", "INST-VAL"},
        {"SD FLOW X=1 UNITS=", "CFS", "INST-VAL"},
        {"SD FLOW LABELS=A B", "CFS", "INST-VAL"},
    };
    for (const Case& c : cases) {
        VARLST.UNITS(flow_) = "CFS";
        VARLST.TYPES(flow_) = "INST-VAL";
        EXPECT_EQ(run(c.line, SD), 99) << c.line;
        // The line shows the old texts even when the command sets new ones.
        EXPECT_THAT(output(), ElementsAre("  UNITS = CFS       TYPE = INST-VAL")) << c.line;
        EXPECT_EQ(VARLST.UNITS(flow_).trimmed(), c.units) << c.line;
        EXPECT_EQ(VARLST.TYPES(flow_).trimmed(), c.types) << c.line;
    }
}

TEST_F(SdSpTest, SdOfPairedDataSetsXAndYTexts) {
    EXPECT_EQ(run("SD RATING UNITS=FEET CFS TYPES=UNT LOG LABELS=L1 L2 L3", SD), 99);
    EXPECT_THAT(output(), ElementsAre("  UNITS = FT         CFS     ", "  TYPES =                    ",
                                      "  LABEL = OLD1    ", "  LABEL = OLD2    "));
    EXPECT_EQ(VARLST.UNITS(rating_).view(), "FEET    CFS     ");
    EXPECT_EQ(VARLST.TYPES(rating_).view(), "UNT     LOG     ");
    EXPECT_EQ(VARLST.LABELS(1, rating_ - NTS), "L1");
    // The table has two curves, so the third label given has no place and is dropped.
    EXPECT_EQ(VARLST.LABELS(2, rating_ - NTS), "L2");
}

TEST_F(SdSpTest, HeadErrors) {
    define("S", kKindScalar);
    // Both handlers get the same command lines, as the checks on the name are alike. An unknown
    // name returns -1, while an absent name or a wrong kind returns 99.
    for (auto* handler : {SD, SP}) {
        EXPECT_EQ(run("SD", handler), 99);
        EXPECT_THAT(output(), ElementsAre("  ERROR - NO VARIABLE NAME SPECIFIED"));
        EXPECT_EQ(run("SD NOPE", handler), -1);
        EXPECT_THAT(output(), ElementsAre("  ERROR - VARIABLE NOPE     DOES NOT EXIST"));
        EXPECT_EQ(run("SD S", handler), 99);
        EXPECT_THAT(output(), ElementsAre("  ERROR - VARIABLE S        IS NOT VALID TYPE"));
    }
}

TEST_F(SdSpTest, SpSetsThePathname) {
    EXPECT_EQ(run("SP FLOW /A/B/C/D/1DAY/F/", SP), 99);
    EXPECT_EQ(path(flow_), "/A/B/C/D/1DAY/F/");
    EXPECT_EQ(VARLST.IDEFV, flow_);
    // Parts can come in any order, and those not named keep their text.
    EXPECT_EQ(run("SP FLOW C=STAGE,A=BASIN", SP), 99);
    EXPECT_EQ(path(flow_), "/BASIN/B/STAGE/D/1DAY/F/");
    EXPECT_EQ(VARLST.LENPRT(3, flow_), 5);
    // Clearing the default and the parsed parts shows that SP with a name alone fills both again
    // from the variable.
    VARLST.IDEFV = 0;
    PSPART = PathParse{};
    EXPECT_EQ(run("SP FLOW", SP), 99);
    EXPECT_EQ(path(flow_), "/BASIN/B/STAGE/D/1DAY/F/");
    EXPECT_EQ(VARLST.IDEFV, flow_);
    EXPECT_EQ(PSPART.PSPART[2].trimmed(), "STAGE");
    EXPECT_THAT(output(), ElementsAre());
}

TEST_F(SdSpTest, IllegalPathnameChangesNothing) {
    ASSERT_EQ(run("SP FLOW /A/B/C/D/1DAY/F/", SP), 99);
    // Blank starting state makes any change by the refused command visible below.
    VARLST.IDEFV = 0;
    PSPART = PathParse{};
    EXPECT_EQ(run("SP FLOW /X/Y/Z", SP), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - ILLEGAL PATHNAME ENTERED"));
    EXPECT_EQ(path(flow_), "/A/B/C/D/1DAY/F/");
    EXPECT_EQ(VARLST.VPART(1, flow_).trimmed(), "A");
    EXPECT_EQ(VARLST.LENPRT(2, flow_), 1);
    EXPECT_EQ(VARLST.IDEFV, 0);
    EXPECT_EQ(PSPART.PSPART[0].trimmed(), "");
}

}  // namespace
