// Condensed catalog: runs of records that differ only in their D part, date
// ranges and missing periods.
#include "krd/kinds/condense.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_text.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/catsort.h"
#include "temp_dir.h"
#include "support/units.h"

namespace {

// Sorts small brief catalogs written to a temporary directory and compares the condensed text that
// comes out, line by line. The fixture's helper writes basin.krc, runs sortcatc on it and reads
// the result from basin.krn, while messages collect in an in-memory unit that must stay empty
// after a good sort. The open-failure test calls catalog_condense directly and expects a message
// in that unit instead. The gap table at the end needs no files and drives catalog_gap alone.
constexpr int kMsgUnit = 46;
using cattest::Lines;
using cattest::file_lines;
// Parts in the order A, B, C, F, E, D. With D last, records that differ only in their D part come
// out next to each other, which is what lets them form one run.
constexpr std::array<int32_t, 6> kDefault{1, 2, 3, 6, 5, 4};

Lines header(int count) { return cattest::brief_header(count, "     Pathnames Not Sorted     A=BASIN"); }

class CondensedCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // A fatal failure here keeps the test body from running, so no test sorts with the message
        // unit unopened.
        ASSERT_EQ(unit_open_memory(kMsgUnit), 0);
    }
    void TearDown() override { unit_close(kMsgUnit); }

    // Sorts a brief catalog of the pathnames (tags T1, T2, ...) with the
    // condensed catalog; the condensed catalog's lines (header left out).
    Lines condense(const Lines& paths) {
        {
            // The inner block closes the stream, so the whole catalog is on disk before sortcatc
            // opens it by name.
            std::ofstream out(catalog());
            for (const std::string& l : header(static_cast<int>(paths.size()))) out << l << "\n";
            for (std::size_t i = 0; i < paths.size(); ++i)
                out << catalog_brief_line(static_cast<int32_t>(i + 1), "T" + std::to_string(i + 1), paths[i])
                    << "\n";
        }
        int32_t interrupt = 0;
        int32_t progress = 0;
        sortcatc(catalog(), kDefault, true, interrupt, progress, false, kMsgUnit);
        // Writing leaves the unit at its end; without the rewind the next read would miss a
        // message that is there.
        unit_rewind(kMsgUnit);
        std::string message;
        EXPECT_NE(unit_read_line(kMsgUnit, message), 0) << message;
        Lines lines = file_lines(dir_.file("basin.krn"));
        // The first nine lines are the header. A shorter file is returned whole, so a failed
        // comparison shows what was written.
        return lines.size() >= 9 ? Lines(lines.begin() + 9, lines.end()) : lines;
    }
    std::string catalog() const { return dir_.file("basin.krc"); }

    TempDir dir_;
};

TEST_F(CondensedCatalogTest, GoldenCondensedCatalog) {
    const Lines lines = condense({"/BASIN/LOC1/FLOW/01JAN1990/1MON/OBS/", "/BASIN/LOC1/FLOW/01JAN2000/1MON/OBS/",
                                  "/BASIN/LOC1/FLOW/01JAN1990/1DAY/OBS/", "/BASIN/LOC1/FLOW/01JAN2000/1DAY/OBS/",
                                  "/BASIN/LOC1/FLOW/01JAN1990/1DAY/SIM/", "/BASIN/LOC2//NODATE/1DAY/OBS/"});
    const Lines whole = file_lines(dir_.file("basin.krn"));
    ASSERT_GE(whole.size(), 9u);
    EXPECT_EQ(Lines(whole.begin(), whole.begin() + 9),
              (Lines{"", "     ZANKRD Condensed Catalog of Record Pathnames in File /d/basin.krd", "",
                     header(6)[3], header(6)[4], "     Sort Order: ABCFED", "",
                     " Tag  A Part  B Part  C Part  F Part  E Part  D Part", ""}));
    // A part equal to the one above prints as dashes until the first part that differs; from there
    // on the parts print in full, so T6 repeats OBS and 1DAY after LOC2. The ten-year step is a
    // gap for 1DAY but not for 1MON.
    EXPECT_EQ(lines, (Lines{" T3   BASIN   LOC1    FLOW    OBS     1DAY    01JAN1990 - 01JAN2000 *",
                            " T1   - - -   - - -   - - -   - - -   1MON    01JAN1990 - 01JAN2000",
                            " T5   - - -   - - -   - - -   SIM     1DAY    01JAN1990",
                            " T6   - - -   LOC2    (null)  OBS     1DAY    NODATE",
                            "   *  Record time span has missing periods."}));
}

TEST_F(CondensedCatalogTest, WideColumnsAndDashFields) {
    const Lines lines = condense({"/LONGBASINNAME/L/C/01JAN1990/1DAY/F/", "/LONGBASINNAME/L/C/01JAN1990/1DAY/G/",
                                  "/LONGBASINNAME/L/C/01JAN1991/1DAY/G/"});
    // The 13-character A part widens only its own column, and its dash field grows from three
    // dashes to six.
    EXPECT_EQ(lines, (Lines{" T1   LONGBASINNAME  L       C       F       1DAY    01JAN1990",
                            " T2   - - - - - -    - - -   - - -   G       1DAY    01JAN1990 - 01JAN1991"}));
}

TEST_F(CondensedCatalogTest, FootnoteWhenOnlyTheLastRunHasGaps) {
    const Lines lines = condense({"/A/B/C/01JAN1990/1MON/F/", "/A/B/C/01JAN2010/1MON/F/",
                                  "/A/B/C/01JAN1990/1DAY/F/", "/A/B/C/01JAN1991/1DAY/F/"});
    // 1DAY sorts before 1MON, so the run with the gap is the last one written and the footnote
    // must still follow it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with("1DAY    01JAN1990 - 01JAN1991")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("1MON    01JAN1990 - 01JAN2010 *")) << lines[1];
    EXPECT_EQ(lines[2], "   *  Record time span has missing periods.");
}

TEST_F(CondensedCatalogTest, DuplicatePathnameContinuesTheRun) {
    const Lines lines = condense({"/A/B/C/01JAN1990/1DAY/F/", "/A/B/C/01JAN1990/1DAY/F/", "/A/B/C/01JAN1991/1DAY/F/"});
    EXPECT_EQ(lines, (Lines{" T1   A       B       C       F       1DAY    01JAN1990 - 01JAN1991"}));
}

TEST_F(CondensedCatalogTest, UndatedRunStartCountsNoGaps) {
    // A dated run first, then a run that begins with an undated D part (it
    // sorts before the dates) and goes on with dates far apart.
    const Lines lines = condense({"/A/A/C/01JAN1950/1DAY/F/", "/A/B/C/  X/1DAY/F/", "/A/B/C/01JAN1990/1DAY/F/",
                                  "/A/B/C/01JAN1999/1DAY/F/"});
    // Two lines mean no footnote, although 1990 to 1999 skips years for 1DAY. The second run shows
    // its undated start alone, without a range.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("01JAN1950")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  X")) << lines[1];
}

TEST_F(CondensedCatalogTest, OpenFailureIsReported) {
    // A directory of that name defeats the open even for a user whom file permissions would not
    // stop.
    std::filesystem::create_directory(dir_.file("basin.krn"));  // cannot be written
    std::ofstream(catalog()) << "";
    const std::vector<std::string> kept = header(1);
    CondenseInput in;
    const std::string name = catalog();
    in.catalog = name;
    in.header = kept;
    int32_t interrupt = 0;
    EXPECT_FALSE(catalog_condense(in, interrupt, kMsgUnit));
    unit_rewind(kMsgUnit);
    std::string line;
    // The error text is on the second message line; the first is read only to get past it.
    ASSERT_EQ(unit_read_line(kMsgUnit, line), 0);
    ASSERT_EQ(unit_read_line(kMsgUnit, line), 0);
    EXPECT_EQ(line, "Catalog Sort Error: Cannot open condensed catalog for writing.");
}

TEST(CatalogGap, MissingPeriodsByEPart) {
    // 5MIN counts the skipped days: 30 January to 2 February gives 2, and 28 February to 1 March
    // gives 1 in 2000 but 0 in 1900, which has no leap day. Others give just 1 for a long jump, as
    // IR-DAY does over two years. 1HOUR turns from 0 to 1 between 46 and 47 days.
    const struct {
        std::string_view e;
        std::array<int32_t, 3> from, to;
        int32_t gaps;
    } cases[] = {
        {"5MIN", {1999, 12, 31}, {2000, 1, 1}, 0},  {"5MIN", {1999, 12, 30}, {2000, 1, 1}, 1},
        {"5MIN", {2000, 2, 28}, {2000, 3, 1}, 1},   {"5MIN", {1900, 2, 28}, {1900, 3, 1}, 0},
        {"5MIN", {1990, 3, 15}, {1990, 3, 17}, 1},  {"5MIN", {1990, 1, 30}, {1990, 2, 2}, 2},
        {"IR-DAY", {1990, 1, 1}, {1990, 1, 2}, 0},  {"IR-DAY", {1990, 1, 1}, {1992, 1, 1}, 1},
        {"IR-DAY", {1990, 1, 31}, {1990, 3, 1}, 1}, {"1HOUR", {1990, 1, 1}, {1990, 2, 16}, 0},
        {"1HOUR", {1990, 1, 1}, {1990, 2, 17}, 1},  {"1DAY", {1990, 1, 1}, {2000, 1, 1}, 1},
        {"IR-YEAR", {1990, 1, 1}, {1991, 6, 1}, 0}, {"1MON", {1990, 1, 1}, {2000, 1, 1}, 0},
        {"1WEEK", {1990, 1, 1}, {2005, 1, 1}, 1},   {"1YEAR", {1900, 1, 1}, {2000, 1, 1}, 0},
        {"IR-CENTURY", {1000, 1, 1}, {2000, 1, 1}, 0}, {"OTHER", {1000, 1, 1}, {2000, 1, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalog_gap(c.e, c.from, c.to), c.gaps)
            << c.e << " " << c.from[0] << "-" << c.from[1] << "-" << c.from[2] << " to " << c.to[0] << "-"
            << c.to[1] << "-" << c.to[2];
}

}  // namespace
