// Catalog sort: key order, renumbering, subsets and their merge, failures.
#include "krd/kinds/catsort.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_text.h"
#include "krd/kinds/catfmt.h"
#include "support/clock.h"
#include "temp_dir.h"
#include "support/units.h"
#include "unit_lines.h"

namespace {

constexpr int kMsgUnit = 45;
using cattest::Lines;
using cattest::brief_header;
// Part numbers run from 1 to 6 for A to F, so this order compares A, B, C, F, E and then D, and
// the header shows it as ABCFED.
constexpr std::array<int32_t, 6> kDefault{1, 2, 3, 6, 5, 4};

// Brief record lines numbered from 1: tag Tn for the n-th pathname.
Lines brief_lines(const Lines& paths) {
    Lines out;
    for (std::size_t i = 0; i < paths.size(); ++i)
        out.push_back(catalog_brief_line(static_cast<int32_t>(i + 1), "T" + std::to_string(i + 1), paths[i]));
    return out;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Lines split(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The pathnames of the record lines (after the 10 header lines), in order.
Lines paths_of(const Lines& lines) {
    Lines out;
    // Takes the text from the first slash on, which suits brief lines with tags like T1. A line
    // without a slash makes substr throw std::out_of_range.
    for (std::size_t i = 10; i < lines.size(); ++i) out.push_back(lines[i].substr(lines[i].find('/')));
    return out;
}

// Tests write basin.krc as text, run sortcatc on it in place and compare the file and the messages
// that came in on a memory unit. TMP points to a folder of the test's own, so work files left
// there can be counted. The sort's memory limit, the clock and TMP hold for the whole process, so
// TearDown puts them back.
class CatalogSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(unit_open_memory(kMsgUnit), 0);
        std::filesystem::create_directory(dir_.file("tmp"));
        const char* tmp = std::getenv("TMP");
        // The value is copied because setenv may overwrite what getenv points to. An unset TMP is
        // kept apart from an empty one so that TearDown can unset it again.
        saved_tmp_ = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
        ::setenv("TMP", dir_.file("tmp").c_str(), 1);
        catalog_ = dir_.file("basin.krc");
    }
    void TearDown() override {
        sortcat_set_memory(kCatalogSortDefaultMemory);
        if (saved_tmp_) {
            ::setenv("TMP", saved_tmp_->c_str(), 1);
        } else {
            ::unsetenv("TMP");
        }
        clock_use_system();
        unit_close(kMsgUnit);
    }

    // Header and records come separately so that a test can drop a header line or give a count
    // that does not match the lines. Binary mode writes the line ends just as given.
    void write_catalog(const Lines& header, const Lines& records, std::string_view end = "\n") {
        std::ofstream out(catalog_, std::ios::binary);
        for (const std::string& l : header) out << l << end;
        for (const std::string& l : records) out << l << end;
    }

    // Sorts the catalog; the messages written.
    Lines sort(std::span<const int32_t, 6> order = kDefault, bool condensed = false,
               int32_t interrupt = 0, bool progress_lines = false) {
        progress_ = 0;
        sortcatc(catalog_, order, condensed, interrupt, progress_, progress_lines, kMsgUnit);
        return messages();
    }

    // Takes the lines out of the unit, so a second sort in the same test returns its own messages
    // only.
    Lines messages() { return take_unit_lines(kMsgUnit); }

    Lines catalog_lines() { return split(read_file(catalog_)); }

    TempDir dir_;
    std::optional<std::string> saved_tmp_;
    std::string catalog_;
    int32_t progress_ = 0;
};

TEST_F(CatalogSortTest, DatePartsSortByYearMonthDayAndAreRenumbered) {
    write_catalog(brief_header(3), brief_lines({"/A/B/C/01FEB1990/1DAY/F/", "/A/B/C/01JAN1991/1DAY/F/",
                                                "/A/B/C/01MAR1989/1DAY/F/"}));
    ::chmod(catalog_.c_str(), 0640);
    EXPECT_EQ(sort(), Lines{});
    EXPECT_EQ(progress_, -3);

    Lines want = brief_header(3);
    want[5] = "     Sort Order: ABCFED";
    want.push_back("     1  T3        /A/B/C/01MAR1989/1DAY/F/");
    want.push_back("     2  T1        /A/B/C/01FEB1990/1DAY/F/");
    want.push_back("     3  T2        /A/B/C/01JAN1991/1DAY/F/");
    EXPECT_EQ(catalog_lines(), want);

    struct stat st {};
    ASSERT_EQ(::stat(catalog_.c_str(), &st), 0);
    // A newly made file does not normally get mode 0640, so this shows that the sorted catalog
    // keeps the mode of the unsorted one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the catalog is left behind, here or in TMP.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("tmp")),
                            std::filesystem::directory_iterator{}), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("")),
                            std::filesystem::directory_iterator{}), 2);  // basin.krc and tmp
}

TEST_F(CatalogSortTest, IrregularBlockNamesSortFirst) {
    write_catalog(brief_header(4), brief_lines({"/A/B/C/D/1DAY/F/", "/A/B/C/D/IR-MONTH/F/",
                                                "/A/B/C/D/IR-CENTURY/F/", "/A/B/C/D/IR-DAY/F/"}));
    const std::array<int32_t, 6> abcedf{1, 2, 3, 5, 4, 6};
    EXPECT_EQ(sort(abcedf), Lines{});
    const Lines lines = catalog_lines();
    EXPECT_EQ(lines[5], "     Sort Order: ABCEDF");
    EXPECT_EQ(paths_of(lines), (Lines{"/A/B/C/D/IR-DAY/F/", "/A/B/C/D/IR-MONTH/F/", "/A/B/C/D/1DAY/F/",
                                      "/A/B/C/D/IR-CENTURY/F/"}));
}

TEST_F(CatalogSortTest, EveryPartIsWrittenBackAsItWasRead) {
    // Parts that look like key fields (leading blanks, the date key form),
    // dates with a tail, trailing blanks and empty parts.
    const Lines paths{"/  X/ 19900315/01JAN1990-X/01JAN1990/IR-DAY/F /",
                      "/A/B/C//E//",
                      "/ A/  IR-DAY/15MAR1990/ 1/1DAY/   /"};
    write_catalog(brief_header(3), brief_lines(paths));
    EXPECT_EQ(sort(), Lines{});
    // Both lists are sorted because only the texts matter here, not their order. The B part "
    // 19900315" has the form that catdatefmt turns into 15MAR1990, yet it must come back as it
    // stood.
    Lines got = paths_of(catalog_lines());
    std::sort(got.begin(), got.end());
    Lines want = paths;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(CatalogSortTest, SubsetsMergeInOrder) {
    // Room for two keys splits the four lines into the subsets B, D and A, C. Sorted subsets
    // merely joined would give B, D, A, C, so the expected order needs a real merge.
    sortcat_set_memory(2 * kCatalogKeyBytes);
    write_catalog(brief_header(4), brief_lines({"/B/X/X/X/X/X/", "/D/X/X/X/X/X/", "/A/X/X/X/X/X/",
                                                "/C/X/X/X/X/X/"}));
    EXPECT_EQ(sort(), Lines{});
    const Lines lines = catalog_lines();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[10], "     1  T3        /A/X/X/X/X/X/");
    EXPECT_EQ(lines[11], "     2  T1        /B/X/X/X/X/X/");
    EXPECT_EQ(lines[12], "     3  T4        /C/X/X/X/X/X/");
    EXPECT_EQ(lines[13], "     4  T2        /D/X/X/X/X/X/");
}

TEST_F(CatalogSortTest, ManySubsetsGiveTheSameCatalogAsOne) {
    Lines paths;
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 have no common factor, so k takes each value from 0 to 59 once in a scattered
        // order: 0, 37, 14, 51. The part OBSk makes each pathname different, so no ties leave the
        // order open.
        const int k = (i * 37) % 60;
        paths.push_back("/BASIN" + std::to_string(k % 7) + "/LOC/FLOW/" +
                        std::string(k % 2 ? "01JAN19" : "15MAR19") + std::to_string(70 + k % 30) +
                        "/" + (k % 3 ? "1DAY" : "IR-MONTH") + "/OBS" + std::to_string(k) + "/");
    }
    write_catalog(brief_header(60), brief_lines(paths));
    EXPECT_EQ(sort(), Lines{});
    const std::string whole = read_file(catalog_);

    write_catalog(brief_header(60), brief_lines(paths));
    sortcat_set_memory(9 * kCatalogKeyBytes);  // 7 subsets
    EXPECT_EQ(sort(), Lines{});
    EXPECT_EQ(read_file(catalog_), whole);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("tmp")),
                            std::filesystem::directory_iterator{}), 0);
}

TEST_F(CatalogSortTest, SelectiveCatalogIsSorted) {
    // The header keeps the file's count; the catalog holds fewer lines.
    write_catalog(brief_header(1234), brief_lines({"/B/X/X/X/X/X/", "/A/X/X/X/X/X/"}));
    EXPECT_EQ(sort(), Lines{});
    EXPECT_EQ(paths_of(catalog_lines()), (Lines{"/A/X/X/X/X/X/", "/B/X/X/X/X/X/"}));
    // The sort must neither fail on finding fewer than 1234 lines nor change the count to 2.
    EXPECT_EQ(catalog_lines()[4].substr(0, 30), "     Number of Records:   1234");
}

TEST_F(CatalogSortTest, WindowsLineEndsAndAMissingLastLineEnd) {
    write_catalog(brief_header(2), brief_lines({"/B/X/X/X/X/X/", "/A/X/X/X/X/X/"}), "\r\n");
    EXPECT_EQ(sort(), Lines{});
    const std::string text = read_file(catalog_);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(paths_of(split(text)), (Lines{"/A/X/X/X/X/X/", "/B/X/X/X/X/X/"}));

    write_catalog(brief_header(2), brief_lines({"/B/X/X/X/X/X/"}));
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the sort reads it.
    std::ofstream(catalog_, std::ios::app) << catalog_brief_line(2, "T2", "/A/X/X/X/X/X/");  // no line end
    EXPECT_EQ(sort(), Lines{});
    EXPECT_EQ(paths_of(catalog_lines()), (Lines{"/A/X/X/X/X/X/", "/B/X/X/X/X/X/"}));
}

TEST_F(CatalogSortTest, CompleteLinesKeepTheirColumns) {
    Lines header = brief_header(2);
    const Lines records{
        catalog_complete_line(1, "T1", "SERCAL", "07SEP12", "09:05:07", "RTS", 1, 365, "/Z/X/X/X/X/X/"),
        catalog_complete_line(2, "", "OTHERP", "08SEP12", "10:00:00", "PD", 12, 20, "/A/X/X/X/X/X/")};
    write_catalog(header, records);
    EXPECT_EQ(sort(), Lines{});
    const Lines lines = catalog_lines();
    ASSERT_EQ(lines.size(), 12u);
    // The number fills the first six columns; the rest of the line, an empty tag included, must
    // come back unchanged.
    EXPECT_EQ(lines[10], "     1" + records[1].substr(6));
    EXPECT_EQ(lines[11], "     2" + records[0].substr(6));
}

TEST_F(CatalogSortTest, HeaderOnlyCatalogGetsItsSortOrder) {
    write_catalog(brief_header(5), {});
    // A count of 5 with no record lines is no failure; only the sort order line changes.
    EXPECT_EQ(sort(), Lines{});
    Lines want = brief_header(5);
    want[5] = "     Sort Order: ABCFED";
    EXPECT_EQ(catalog_lines(), want);
}

TEST_F(CatalogSortTest, FailuresLeaveTheCatalogAsItWas) {
    const Lines two = brief_lines({"/B/X/X/X/X/X/", "/A/X/X/X/X/X/"});
    Lines no_count = brief_header(2);
    no_count.erase(no_count.begin() + 4);
    const std::array<int32_t, 6> abcdef{1, 2, 3, 4, 5, 6};
    struct Case {
        const char* what;
        Lines header, records;
        std::span<const int32_t, 6> order;
        bool condensed;
        int32_t interrupt;
        std::size_t memory;
        std::string_view message;
    };
    // Room for one key would make three subsets of the three lines, which is refused, while two
    // subsets in room for two keys pass in SubsetsMergeInOrder. In the last case the second
    // pathname has only three parts, so the failure comes while the records are being read.
    const Case cases[] = {
        {"no count", no_count, two, kDefault, false, 0, kCatalogSortDefaultMemory,
         "Cannot determine record count."},
        {"count 0", brief_header(0), two, kDefault, false, 0, kCatalogSortDefaultMemory,
         "Cannot determine record count."},
        {"condensed order", brief_header(2), two, abcdef, true, 0, kCatalogSortDefaultMemory,
         "Invalid sort order for condensed catalog."},
        {"interrupted", brief_header(2), two, kDefault, false, 1, kCatalogSortDefaultMemory,
         "Catalog sort interrupted"},
        {"too many subsets", brief_header(3),
         brief_lines({"/C/X/X/X/X/X/", "/B/X/X/X/X/X/", "/A/X/X/X/X/X/"}), kDefault, false, 0,
         kCatalogKeyBytes, "Too many sort groups required."},
        {"not a pathname", brief_header(2), {two[0], "     2  T2        /A/X/X/"}, kDefault, false, 0,
         kCatalogSortDefaultMemory, "Error reading unsorted catalog."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_catalog(c.header, c.records);
        const std::string before = read_file(catalog_);
        sortcat_set_memory(c.memory);
        EXPECT_EQ(sort(c.order, c.condensed, c.interrupt),
                  (Lines{"", "Catalog Sort Error: " + std::string(c.message)}));
        EXPECT_EQ(read_file(catalog_), before);
        // A failed sort must leave neither a basin.krn beside the catalog nor work files in TMP.
        EXPECT_FALSE(std::filesystem::exists(dir_.file("basin.krn")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("tmp")),
                                std::filesystem::directory_iterator{}), 0);
    }
    std::filesystem::remove(catalog_);
    EXPECT_EQ(sort(), (Lines{"", "Catalog Sort Error: Cannot open catalog for reading."}));
}

TEST_F(CatalogSortTest, CatalogNames) {
    write_catalog(brief_header(1), brief_lines({"/A/X/X/X/X/X/"}));
    const std::filesystem::path upper = dir_.file("BASIN.KRC");
    std::filesystem::copy_file(catalog_, upper);
    const Lines invalid{"", "Catalog Sort Error: Invalid catalog file name."};
    // A name needs something before its .krc, so krc and .krc alone are refused. The extension
    // also counts in capitals, and trailing blanks are dropped.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {{dir_.file("basin.krd"), false}, {"krc", false}, {".krc", false},
                 {upper.string() + "     ", true}};
    for (const auto& c : cases) {
        int32_t interrupt = 0;
        int32_t progress = 0;
        sortcatc(c.name, kDefault, false, interrupt, progress, false, kMsgUnit);
        EXPECT_EQ(messages(), c.valid ? Lines{} : invalid) << c.name;
    }
    // Having no message would also fit a call that did nothing, so the header is read to show that
    // the file was sorted.
    EXPECT_EQ(split(read_file(upper.string()))[5], "     Sort Order: ABCFED");
}

TEST_F(CatalogSortTest, OrderWithARepeatedPartLosesNoPart) {
    write_catalog(brief_header(2), brief_lines({"/A/B/C/D/E/F2/", "/A/B/C/D/E/F1/"}));
    // The numbers 3, 1 and 2 give C, A, B; the repeats and the 0 are passed over, and the parts
    // not named follow as F, E, D. The two pathnames differ only in F, so their order shows that
    // an added part is compared too.
    const std::array<int32_t, 6> repeated{3, 1, 1, 2, 2, 0};
    EXPECT_EQ(sort(repeated), Lines{});
    const Lines lines = catalog_lines();
    EXPECT_EQ(lines[5], "     Sort Order: CABFED");
    EXPECT_EQ(paths_of(lines), (Lines{"/A/B/C/D/E/F1/", "/A/B/C/D/E/F2/"}));
}

TEST_F(CatalogSortTest, ProgressLines) {
    // A clock that stands still makes each elapsed time 00:00:00, so the lines can be compared
    // whole.
    clock_set_now(40000, 3600);
    sortcat_set_memory(2 * kCatalogKeyBytes);
    write_catalog(brief_header(4), brief_lines({"/B/X/X/X/X/X/", "/D/X/X/X/X/X/", "/A/X/X/X/X/X/",
                                                "/C/X/X/X/X/X/"}));
    EXPECT_EQ(sort(kDefault, false, 0, true),
              (Lines{"Sorting catalog:", "  ==> Subset 1 of 2", "  Reading...00:00:00",
                     "  Sorting...00:00:00", "  Writing...00:00:00", "  ==> Subset 2 of 2",
                     "  Reading...00:00:00", "  Sorting...00:00:00", "  Writing...00:00:00",
                     "  ==> Combining 2 subsets", "  Merging...00:00:00", "  Total.....00:00:00"}));
    sortcat_set_memory(kCatalogSortDefaultMemory);
    EXPECT_EQ(sort(kDefault, false, 0, true),
              (Lines{"Sorting catalog:", "  Reading...00:00:00", "  Sorting...00:00:00",
                     "  Writing...00:00:00", "  Total.....00:00:00"}));
}

TEST(CatalogKey, MonthsDatesAndComparison) {
    // A date is two digits, a month in capitals and four digits, with more text allowed after it.
    // The other forms give month 0, as with 01Jan1990 or 1JAN1990.
    const struct {
        std::string_view text;
        int32_t month;
    } months[] = {{"15MAR1990", 3}, {"01DEC2000-X", 12}, {"01Jan1990", 0}, {"1JAN1990", 0},
                  {"01JAN199X", 0}, {"01XYZ1990", 0},    {"IR-DAY", 0}};
    for (const auto& m : months) EXPECT_EQ(catmonth(m.text), m.month) << m.text;

    // The key form is a blank and then year, month and day as eight digits. It is turned back into
    // a date in place, with its tail kept; month 13 or a missing digit leaves the text alone.
    const struct {
        std::string_view in, out;
    } dates[] = {{" 19900315", "15MAR1990"}, {" 19900101-X", "01JAN1990-X"}, {" 19901315", " 19901315"},
                 {"  IR-DAY", "  IR-DAY"},    {" 1990031", " 1990031"}};
    for (const auto& d : dates) {
        std::string text(d.in);
        catdatefmt(text);
        EXPECT_EQ(text, d.out);
    }

    CatalogKey a{};
    CatalogKey b{};
    a[0] = 'A';
    b[0] = 'B';
    EXPECT_EQ(catkeycmp(a, b), -1);
    EXPECT_EQ(catkeycmp(b, a), 1);
    b[0] = 'A';
    b[5] = 'Z';  // after the zero byte of a: not compared
    EXPECT_EQ(catkeycmp(a, b), 0);
    // As a signed char 0xE9 is -23 and would sort before A, which is 65; as an unsigned byte it is
    // 233 and sorts after it.
    a[0] = static_cast<char>(0xE9);  // bytes compare unsigned
    EXPECT_EQ(catkeycmp(a, b), 1);
}

}  // namespace
