// "TABULATE": series tables on merged times, decimals, missing and absent
// cells, scalar tables, options and the tabulation file.
#include "interpreter/tabulate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"
#include "interpreter/progfiles.h"
#include "interpreter/tabset.h"

namespace {

using ::testing::ElementsAre;

const int32_t kJan1 = YMDDAY(2000, 1, 1);

class TabulateTest : public GetPutTest {
protected:
    void SetUp() override {
        GetPutTest::SetUp();
        TABSET = TableSettings{};
        // The window comes before the series, because irregular works out its times from
        // TWINDO.IBASDY, which the window decides.
        window("01JAN2000 0100 01JAN2000 0400");
        output();
    }
    void TearDown() override {
        // A tabulation file stays open from one command to the next, so it is closed here before
        // TABSET forgets about it.
        unit_close(kTabUnit);
        TABSET = TableSettings{};
        GetPutTest::TearDown();
    }
    // Runs the command (no page replies: option N is added unless the line
    // asks for the tabulation file); its output.
    static std::vector<std::string> tabulate(std::string_view line, int expected_status = 0) {
        EXPECT_EQ(run(line, TABULATE), expected_status) << line;
        return output();
    }
    // An irregular series of the values at the given minutes after 01JAN2000 0000.
    static int32_t irregular(std::string_view name, const std::vector<int32_t>& minutes, const std::vector<float>& values) {
        const int32_t s = define(name, kKindIrregular);
        VARLST.VKIND(s) = kKindIrregular;
        VARLST.NDATA(s) = static_cast<int32_t>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int e = static_cast<int>(i) + 1;
            VARLST.VTIME(e, s) = TMDAYS(kJan1, minutes[i], TWINDO.IBASDY);
            VARLST.VALUE(e, s) = values[i];
        }
        return s;
    }
    // The worked example: H regular hourly in CFS, I irregular in FT.
    static void example() {
        VARLST.UNITS(series("H", kJan1, 60, 60, {1234.5F, -901, 1236.25F, 1237})) = "CFS";
        VARLST.UNITS(irregular("I", {60, 150, 240}, {0.00042F, 0.00068F, 0.00091F})) = "FT";
    }
    static std::string file_text(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(TabulateTest, SeriesSideBySideOnMergedTimes) {
    example();
    EXPECT_THAT(tabulate("TABULATE.NH H I"),
                ElementsAre(" Variables ----      H            I", " Units     ----     CFS          FT",
                            " Time   Date", " 0100 01JAN2000     1234.500       0.0004",
                            " 0200 01JAN2000        M            -", " 0230 01JAN2000        -           0.0007",
                            " 0300 01JAN2000     1236.250        -", " 0400 01JAN2000     1237.000       0.0009"));
    // Option M keeps just the rows where a variable holds a missing value. At 0230 and 0300 one
    // series has no entry and shows a dash; that absence does not count as missing, so only 0200
    // is left.
    EXPECT_THAT(tabulate("TABULATE.NHM H I"),
                ElementsAre(" Variables ----      H            I", " Units     ----     CFS          FT",
                            " Time   Date", " 0200 01JAN2000        M            -"));
    // Without H, option N leaves the header out.
    EXPECT_EQ(tabulate("TABULATE.N H I").at(0), " 0100 01JAN2000     1234.500       0.0004");
}

TEST_F(TabulateTest, MissingTextAbsenceAndEmptyColumns) {
    example();
    define("E", kKindRegular);  // no values at all: an empty column
    TABSET.CMSON = -1;  // as "CMISSING NODATA" sets it
    TABSET.NMTXT = 6;
    TABSET.CMTXT = "NODATA";
    EXPECT_EQ(tabulate("TABULATE.N H E I").at(1), " 0200 01JAN2000       NODATA" + std::string(21, ' ') + "-");
    // A stored value equal to the absent marker is a number; with it as the
    // missing value, absent cells still show "-".
    run("SMISSING -901.5", SMISSING);
    series("K", kJan1, 60, 60, {-901.5F, 1});
    // With the default list back in force, -901.5 is an ordinary value again; zero in CMSON brings
    // back M for missing ones.
    MISSLS = MissingValues{};
    TABSET.CMSON = 0;
    const auto lines = tabulate("TABULATE.N K I");
    EXPECT_EQ(lines.at(0), " 0100 01JAN2000     -901.500       0.0004");
    EXPECT_EQ(lines.at(2), " 0230 01JAN2000        -           0.0007");
    run("SMISSING -901.5", SMISSING);
    EXPECT_EQ(tabulate("TABULATE.N K I").at(0), " 0100 01JAN2000        M           0.0004");
}

TEST_F(TabulateTest, DecimalsFollowTheMagnitudes) {
    struct Case {
        std::vector<float> values;
        std::string first;
    };
    // One count of decimals serves the whole column, chosen from its values: 1234.5 and 1236 get
    // three, 0.00012 and 0.00018 four, 1.0e8 two. The twelve digits of 137438953472 and the point
    // already fill the 13 characters, so no decimals are left, for the 1 below it either.
    const std::vector<Case> cases{
        {{1234.5F, 1236}, "     1234.500"},
        {{0.00012F, 0.00018F}, "       0.0001"},
        {{1.0e8F, 2.0e8F}, " 100000000.00"},
        {{-901, 0.000002F, 0.5F}, "        M"},   // missing first: 6 decimals below
        {{137438953472.0F, 1}, "137438953472."},
        {{-901, -901}, "        M"},
        {{0, 0}, "        0.000"},
    };
    const std::vector<std::string> seconds{"     1236.000", "       0.0002", " 200000000.00", "     0.000002",
                                           "           1.", "        M", "        0.000"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CLRALL();
        series("X", kJan1, 60, 60, cases[i].values);
        const auto lines = tabulate("TABULATE.N X");
        ASSERT_GE(lines.size(), 2U) << i;
        // The first 15 characters hold the time and date; what follows is the column under test.
        EXPECT_EQ(lines[0].substr(15), cases[i].first.substr(0, NBLAST(cases[i].first))) << i;
        EXPECT_EQ(lines[1].substr(15), seconds[i].substr(0, NBLAST(seconds[i]))) << i;
    }
}

TEST_F(TabulateTest, DecimalSettingsPerColumnAndOutOfRange) {
    series("A", kJan1, 60, 60, {1.3F});
    series("B", kJan1, 60, 60, {2.5F});
    // DECON switches from decimals chosen by magnitude to the counts in IDEC, one per column and
    // indexed from 0.
    TABSET.DECON = -1;
    TABSET.IDEC[0] = 1;
    TABSET.IDEC[1] = 4;
    EXPECT_EQ(tabulate("TABULATE.N A B").at(0), " 0100 01JAN2000          1.3       2.5000");
    // Neither a negative count nor 20 decimals can be printed in a column of 13, so each cell is
    // filled with asterisks, 26 for the two.
    TABSET.IDEC[0] = -2;
    TABSET.IDEC[1] = 20;
    EXPECT_EQ(tabulate("TABULATE.N A B").at(0), " 0100 01JAN2000" + std::string(26, '*'));
}

TEST_F(TabulateTest, NamesOfOtherClassesAreSkipped) {
    example();
    VARLST.SVAL(define("S", kKindScalar)) = 2.5F;
    // H comes first and fixes the type of the table. The unknown name and the scalar are each
    // reported and passed over, yet the command still ends with status 0 and tabulates H.
    auto lines = tabulate("TABULATE.N H NOPE S");
    EXPECT_EQ(lines.at(0), "  ERROR - VARIABLE NOPE     DOES NOT EXIST");
    EXPECT_EQ(lines.at(1), "  ERROR - VARIABLE S IS NOT THE SAME TYPE AS PREVIOUS VARIABLE ");
    EXPECT_EQ(lines.at(2), "  VARIABLE BEING IGNORED ");
    EXPECT_EQ(lines.at(3), " 0100 01JAN2000     1234.500");
    EXPECT_THAT(tabulate("TABULATE NOPE", -1),
                ElementsAre("  ERROR - VARIABLE NOPE     DOES NOT EXIST", "  ERROR - NO PLOTTING VARIABLE NAMES GIVEN"));
    EXPECT_THAT(tabulate("TABULATE", -1), ElementsAre("  ERROR - NO PLOTTING VARIABLE NAMES GIVEN"));
}

TEST_F(TabulateTest, ScalarTable) {
    VARLST.SVAL(define("A", kKindScalar)) = 2.75F;
    VARLST.SVAL(define("LONGNAME", kKindScalar)) = -1234.5F;
    EXPECT_THAT(tabulate("TABULATE A LONGNAME"),
                ElementsAre("      A      LONGNAME  ", "         2.8    -1234.5"));
    EXPECT_THAT(tabulate("TABULATE.N A"), ElementsAre("         2.8"));
    TABSET.DECON = -1;
    // With zero decimals the value is rounded but the point stays, so 2.75 prints as 3 followed by
    // a point.
    TABSET.IDEC[0] = 0;
    TABSET.IDEC[1] = 3;
    EXPECT_THAT(tabulate("TABULATE A LONGNAME"),
                ElementsAre("      A      LONGNAME  ", "          3.  -1234.500"));
    EXPECT_EQ(CMDLIN.CLINE.trimmed(), "");
}

TEST_F(TabulateTest, PairedDataGoesThroughShowAndRefusesMixing) {
    const int32_t s = define("RATING", kKindPaired);
    VARLST.NDATA(s) = 1;
    // NCURVE is indexed by the slot less NTS, whereas NDATA takes the slot itself.
    VARLST.NCURVE(s - NTS) = 1;
    example();
    auto lines = tabulate("TABULATE.N RATING");
    EXPECT_EQ(lines.at(1), " VARIABLE=RATING  ");
    lines = tabulate("TABULATE.N RATING H", -1);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("  ERROR MIXED PAIRED AND TIME SERIES", "  UNABLE TO TABULATE "));
}

TEST_F(TabulateTest, TabulationFilePagesWithFormFeeds) {
    std::vector<float> values(60, 1);
    series("X", kJan1, 60, 60, values);
    TABSET.TABFIL = "tab.out";
    EXPECT_THAT(tabulate("TABULATE.F X"), ElementsAre());
    // The file is closed so that its text is complete before it is read. TABOPN is cleared with
    // it, so the next F command opens the file anew.
    unit_close(kTabUnit);
    TABSET.TABOPN = 0;
    std::vector<std::string> lines;
    std::istringstream in(file_text("tab.out"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The first page has 3 heading lines and 52 rows, then a form feed on a line of its own. The
    // second repeats the heading for the remaining 8 of 60 rows and ends with a form feed too.
    // That makes 68 lines, with the first form feed at index 55.
    ASSERT_EQ(lines.size(), 3U + 52 + 1 + 3 + 8 + 1);
    EXPECT_EQ(lines[0], " Variables ----      X");
    EXPECT_EQ(lines[55], "\f");
    EXPECT_EQ(lines[56], " Variables ----      X");
    EXPECT_EQ(lines.back(), "\f");

    // The file is emptied when opened, then appended to while it stays open.
    EXPECT_THAT(tabulate("TABULATE.FN X"), ElementsAre());
    EXPECT_THAT(tabulate("TABULATE.FNH X"), ElementsAre());
    unit_close(kTabUnit);
    TABSET.TABOPN = 0;
    const std::string text = file_text("tab.out");
    EXPECT_EQ(text.find('\f'), std::string::npos);
    // The first command writes 60 rows without a heading, the second adds 3 heading lines and 60
    // more rows, 123 in all. The 68 lines from before are gone because the file was opened anew.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60 + 3 + 60);
}

TEST_F(TabulateTest, TabulationFileThatCannotBeOpenedFailsTheCommand) {
    series("X", kJan1, 60, 60, {1});
    ASSERT_EQ(open("data.krd"), 0);
    const auto size = std::filesystem::file_size("data.krd");
    std::filesystem::create_directory("folder");
    // An open KRD file is refused (emptying it would lose its records).
    TABSET.TABFIL = "data.krd";
    EXPECT_THAT(tabulate("TABULATE.F X", -1), ElementsAre("  ERROR - TABULATION FILE IS A KRD FILE: data.krd"));
    // A refused file must not be marked as open, or a later F command would take it for one it can
    // write to.
    EXPECT_EQ(TABSET.TABOPN, 0);
    // A folder, a file in a folder that does not exist.
    for (const std::string name : {"folder", "no/such/dir/tab.out"}) {
        SCOPED_TRACE(name);
        TABSET.TABFIL = name;
        const auto lines = tabulate("TABULATE.F X", -1);
        ASSERT_EQ(lines.size(), 3U);
        EXPECT_EQ(lines[1], " Unable to open Tabulate file: " + name + std::string(79 - name.size(), ' '));
        EXPECT_TRUE(lines[2].starts_with(" Status:"));
        EXPECT_EQ(TABSET.TABOPN, 0);
    }
    EXPECT_EQ(std::filesystem::file_size("data.krd"), size);
}

TEST_F(TabulateTest, BatchInputGetsTheWholeTableWithoutPageReplies) {
    // Thirty rows need two pages, 20 rows and then 10, each under a heading of 3 lines. Batch
    // input gets all 36 lines; at the console the table stops after the first page, at 23.
    std::vector<float> values(30, 1);
    series("X", kJan1, 60, 60, values);
    for (const int32_t batch : {1, 0}) {
        SCOPED_TRACE(batch);
        IOUNIT.IBATCH = batch;
        const auto lines = tabulate("TABULATE X");
        // At the console the end of the input at the first page prompt ends
        // the table; a script has no one to answer.
        EXPECT_EQ(lines.size(), batch == 1 ? 30U + 2 * 3 : 20U + 3);
    }
}

}  // namespace
