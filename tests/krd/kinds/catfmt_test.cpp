// Catalog layout: header lines, record lines, map lines, the lock file and
// the scratch record.
#include "krd/kinds/catfmt.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_text.h"
#include "krd/kinds/catsort.h"
#include "krd/store/directory_fixture.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/filehandle.h"
#include "temp_dir.h"
#include "support/units.h"

namespace {

using cattest::file_lines;
constexpr int kCatUnit = 60;

// A line with texts placed at 1-based columns, blanks between.
std::string cols(std::initializer_list<std::pair<int, std::string_view>> fields) {
    std::string s;
    for (const auto& [col, text] : fields) {
        // resize pads with blanks up to the column, but would cut text that already reaches past
        // it. Fields must therefore be given in ascending columns and must not overlap. No blanks
        // follow the last text, so the result matches a line without trailing blanks.
        s.resize(static_cast<std::size_t>(col - 1), ' ');
        s += text;
    }
    return s;
}

// Runs the header writer on a real KRD file and reads the catalog back as text. The writer takes
// settings from the global CATCOM and the time from the replaceable clock, so both are put back
// after a test.
class CatalogHeaderTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        saved_catcom_ = CATCOM;
        catalog_ = file_name("basin.krc");
    }
    void TearDown() override {
        // Closing here as well covers a test that left early on a failed assertion. An open unit
        // would otherwise carry over into the next test.
        unit_close(kCatUnit);
        clock_use_system();
        CATCOM = saved_catcom_;
        DirectoryTest::TearDown();
    }

    // Writes the header of the file on a new catalog; its lines.
    std::vector<std::string> header(dirtest::Table& t, bool selective, bool condensed,
                                    std::string_view instructions, int32_t* status = nullptr) {
        EXPECT_EQ(unit_open(kCatUnit, catalog_, UnitStatus::Unknown), 0);
        // The 99 is a value the writer is not expected to give, so a call that sets no status can
        // be told from one that reports success.
        int32_t st = 99;
        ZCATHD(t, kCatUnit, selective, condensed, instructions, st);
        // The unit is closed before the file is read by name, so that lines still held in the
        // unit's buffer are on disk.
        unit_close(kCatUnit);
        if (status != nullptr) *status = st;
        return file_lines(catalog_);
    }

    // Writes the given number of records, which differ in the B part alone, so the count the
    // header should show is known.
    dirtest::Table& file_of(int records) {
        dirtest::Table& t = open("basin");
        for (int i = 1; i <= records; ++i)
            write(t, "/BASIN/LOC" + std::to_string(i) + "/FLOW/01JAN1990/1DAY/OBS/", 10);
        return t;
    }

    CatalogState saved_catcom_;
    std::string catalog_;
};

TEST_F(CatalogHeaderTest, CompleteHeaderLinesAtTheirColumns) {
    // The clock is fixed at 9:05:07. The header should show it as " 9:05", with the hour padded to
    // two places and the seconds dropped.
    clock_set_now(YMDDAY(2012, 9, 7), 9 * 3600 + 5 * 60 + 7);
    dirtest::Table& t = file_of(3);
    // This selects the long headings with the last-written, program and type columns. With false
    // the writer gives the brief ones, which the next test covers.
    CATCOM.complete = true;
    int32_t status = 99;
    const auto lines = header(t, false, false, "", &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(lines[1].starts_with("     ZANKRD Complete Catalog of Record Pathnames in File "))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with("basin.krd")) << lines[1];
    EXPECT_EQ(lines[2], "");
    // The file's creation date is masked: it comes from the file.
    EXPECT_EQ(lines[3].substr(0, 65), cols({{6, "Catalog Created on Sep 7, 2012 at  9:05"},
                                            {50, "File Created on "}}));
    EXPECT_GT(lines[3].size(), 65u);
    // The count is right-justified in seven places, columns 24 to 30, directly after the label.
    EXPECT_EQ(lines[4], cols({{6, "Number of Records:"}, {24, "      3"},
                              {50, "KRD Version 6-VE,  File 6-VE"}}));
    EXPECT_EQ(lines[5], "     Pathnames Not Sorted");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], cols({{3, "Ref."}, {28, "Last Written"}}));
    EXPECT_EQ(lines[8], cols({{2, "Number"}, {11, "Tag"}, {19, "Program"}, {29, "Date"},
                              {35, "Time"}, {41, "Type"}, {46, "Vers"}, {51, "Data"},
                              {63, "Record Pathname"}}));
    EXPECT_EQ(lines[9], "");
}

// Three header variants share one file. The selective case also shows that the instructions lose
// their outer blanks, keep their inner ones and follow the sort line after four blanks.
TEST_F(CatalogHeaderTest, KindTimeInstructionsAndBriefHeadings) {
    dirtest::Table& t = file_of(2);
    CATCOM.complete = false;
    struct Case {
        bool selective, condensed;
        int32_t seconds;
        std::string_view instructions;
        std::string_view title, time, sorted;
    };
    const Case cases[] = {
        {false, false, 10 * 3600 + 5 * 60, "", "ZANKRD Complete Catalog", "at 10:05",
         "     Pathnames Not Sorted"},
        {true, false, 0, "  A=BASIN  C=FLOW  ", "ZANKRD Partial  Catalog", "at  0:00",
         "     Pathnames Not Sorted    A=BASIN  C=FLOW"},
        {false, true, 23 * 3600 + 59 * 60, "", "ZANKRD Condensed Catalog", "at 23:59",
         "     Pathnames Not Sorted"},
    };
    for (const Case& c : cases) {
        clock_set_now(YMDDAY(2012, 9, 7), c.seconds);
        // The condensed heading takes its column widths from these fields. A width of 6 is exactly
        // the length of "A Part", so the headings stand two blanks apart.
        CATCOM.widest_tag = 3;
        CATCOM.widest_part.fill(6);
        const auto lines = header(t, c.selective, c.condensed, c.instructions);
        // A condensed catalog has one heading line where the others have two, so its header is one
        // line shorter.
        ASSERT_EQ(lines.size(), c.condensed ? 9u : 10u);
        EXPECT_EQ(lines[1].substr(5, c.title.size()), c.title);
        EXPECT_NE(lines[3].find(c.time), std::string::npos) << lines[3];
        EXPECT_EQ(lines[5], c.sorted);
        if (c.condensed) {
            EXPECT_EQ(lines[7], " Tag  A Part  B Part  C Part  F Part  E Part  D Part");
        } else {
            EXPECT_EQ(lines[7], cols({{3, "Ref."}}));
            EXPECT_EQ(lines[8], cols({{2, "Number"}, {11, "Tag"}, {25, "Record Pathname"}}));
        }
    }
}

// The header is written before records are selected, so even a partial catalog shows the number of
// records in the KRD file, here 5, in columns 24 to 30.
TEST_F(CatalogHeaderTest, SelectiveCatalogShowsTheFilesRecordCount) {
    dirtest::Table& t = file_of(5);
    const auto lines = header(t, true, false, "A=BASIN");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4].substr(23, 7), "      5");
}

// The refusal must come before anything is written to the unit, because the user's earlier catalog
// is still there. Status starts at 0, so the -1 has to come from the call.
TEST_F(CatalogHeaderTest, FileWithoutRecordsLeavesTheCatalogAlone) {
    dirtest::Table& t = open("empty");
    {
        std::ofstream old(catalog_);
        old << "old catalog\n";
    }
    EXPECT_EQ(unit_open(kCatUnit, catalog_, UnitStatus::Old), 0);
    int32_t status = 0;
    ZCATHD(t, kCatUnit, false, false, "", status);
    unit_close(kCatUnit);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(file_lines(catalog_), std::vector<std::string>{"old catalog"});
}

// The old file has 40 lines and the header 10. Finding exactly 10 shows that the remainder was cut
// off and not left below the new header.
TEST_F(CatalogHeaderTest, HeaderReplacesALongerOldCatalog) {
    {
        std::ofstream old(catalog_);
        for (int i = 0; i < 40; ++i) old << "old line " << i << "\n";
    }
    dirtest::Table& t = file_of(1);
    EXPECT_EQ(header(t, false, false, "").size(), 10u);
}

// Sorting rewrites the catalog under its own name, after the unit has been closed. The records are
// listed as LOC2 1991, LOC1 1990 and LOC1 1989, which is the reverse of the sorted order, so each
// end line has to move.
TEST_F(CatalogHeaderTest, BriefCatalogOfAFileSortedInPlace) {
    clock_set_now(YMDDAY(2012, 9, 7), 9 * 3600 + 5 * 60);
    dirtest::Table& t = open("basin");
    const std::vector<std::string> paths{"/BASIN/LOC2/FLOW/01JAN1991/1DAY/OBS/",
                                         "/BASIN/LOC1/FLOW/01FEB1990/1DAY/OBS/",
                                         "/BASIN/LOC1/FLOW/01MAR1989/1DAY/OBS/"};
    for (const std::string& p : paths) write(t, p, 10);
    CATCOM.complete = false;
    ASSERT_EQ(unit_open(kCatUnit, catalog_, UnitStatus::Unknown), 0);
    int32_t status = 99;
    ZCATHD(t, kCatUnit, false, false, "", status);
    ASSERT_EQ(status, 0);
    for (std::size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(unit_write(kCatUnit, catalog_brief_line(static_cast<int32_t>(i + 1), "", paths[i])), 0);
    unit_close(kCatUnit);
    const auto unsorted = file_lines(catalog_);

    int32_t interrupt = 0;
    int32_t progress = 0;
    sortcatc(catalog_, kCatalogDefaultOrder, false, interrupt, progress, false, 43);
    const auto lines = file_lines(catalog_);
    ASSERT_EQ(lines.size(), 13u);
    // Index 5 is left out because it is the sort line, the one header line the sort replaces.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u}) EXPECT_EQ(lines[i], unsorted[i]);
    EXPECT_EQ(lines[5], "     Sort Order: ABCFED");
    // The D part is compared as a date: 01MAR1989 comes before 01FEB1990, although as text it
    // would come after. The reference numbers are given afresh from 1 and do not travel with their
    // records.
    EXPECT_EQ(lines[10], "     1            /BASIN/LOC1/FLOW/01MAR1989/1DAY/OBS/");
    EXPECT_EQ(lines[11], "     2            /BASIN/LOC1/FLOW/01FEB1990/1DAY/OBS/");
    EXPECT_EQ(lines[12], "     3            /BASIN/LOC2/FLOW/01JAN1991/1DAY/OBS/");
}

// A number takes six places, right-justified, and two blanks. A seventh digit uses up one of the
// blanks, so the field stays eight wide and the tag still starts at column 9.
TEST(CatalogLine, ReferenceNumberColumns) {
    const struct {
        int64_t ref;
        std::string_view field;
    } cases[] = {{1, "     1  "}, {999999, "999999  "}, {1000000, "1000000 "}, {1234567, "1234567 "}};
    for (const auto& c : cases) {
        EXPECT_EQ(catalog_reference(c.ref), c.field);
        const std::string brief = catalog_brief_line(c.ref, "T1", "/A/B/C/D/E/F/   ");
        EXPECT_EQ(brief, std::string(c.field) + "T1        /A/B/C/D/E/F/");
    }
}

// Fixed columns have to survive oversized values. A data count of 36000 is shown as 9999, the most
// its four places hold, and the time loses its seconds. A seven-digit reference number leaves the
// type at column 42 and the pathname at column 57.
TEST(CatalogLine, CompleteLineColumns) {
    const std::string line = catalog_complete_line(12, "TAG1", "SERCAL", "07SEP12", "09:05:07",
                                                   "RTS", 3, 36000, "/A/B/C/01JAN1990/1DAY/F/");
    EXPECT_EQ(line, cols({{5, "12"}, {9, "TAG1"}, {19, "SERCAL"}, {27, "07SEP12"}, {35, "09:05"},
                          {42, "RTS"}, {48, "3"}, {50, "9999"}, {57, "/A/B/C/01JAN1990/1DAY/F/"}}));
    const std::string big = catalog_complete_line(1000000, "", "", "", "", "UND", 1, 5, "/A/B/C/D/E/F/");
    EXPECT_EQ(big.substr(0, 8), "1000000 ");
    EXPECT_EQ(big.substr(41, 3), "UND");
    EXPECT_EQ(big.substr(56), "/A/B/C/D/E/F/");
}

TEST(CatalogLine, MapLineOnlyWhenTheMapSettingIsOn) {
    constexpr int kMapUnit = 44;
    // The settings are global, so they are saved here and put back at the end for the tests that
    // follow.
    const KrdSettings saved = KRDSET;
    ASSERT_EQ(unit_open_memory(kMapUnit), 0);
    KRDSET.map_unit = kMapUnit;
    KRDSET.catalog_map = false;
    EXPECT_EQ(catalog_map_line("/X/X/X/X/X/X/"), 0);
    KRDSET.catalog_map = true;
    EXPECT_EQ(catalog_map_line("/A/B/C/D/E/F/    "), 0);
    unit_rewind(kMapUnit);
    std::string line;
    ASSERT_EQ(unit_read_line(kMapUnit, line), 0);
    EXPECT_EQ(line, "/A/B/C/D/E/F/");
    // The second read must fail. This shows that the call made with the setting off wrote nothing,
    // although it too returned 0.
    EXPECT_NE(unit_read_line(kMapUnit, line), 0);
    unit_close(kMapUnit);
    KRDSET = saved;
}

// A scratch record is a two-character length followed by the pathname without its D part, padded
// with blanks. The length is that of the full pathname: 24 here, although just 14 characters are
// kept after it.
TEST(CatalogScratch, RecordLayout) {
    const std::string short_path = "/A/B/C/01JAN1990/1DAY/F/";
    const std::string rec = catalog_scratch_record(short_path, static_cast<int32_t>(short_path.size()));
    ASSERT_EQ(rec.size(), kCatalogScratchUsed);
    EXPECT_EQ(rec.substr(0, 16), "24/A/B/C/1DAY/F/");
    EXPECT_EQ(rec.find_first_not_of(' ', 16), std::string::npos);

    const std::string path120 = "/" + std::string(60, 'A') + "/B/C/01JAN1990/1DAY/" + std::string(38, 'F') + "/";
    ASSERT_EQ(path120.size(), 120u);
    // A length of 120 does not fit in two digits, so the length field is filled with asterisks.
    EXPECT_EQ(catalog_scratch_record(path120, 120).substr(0, 2), "**");

    // The longest pathname without its D part is kept whole.
    const std::string longest = "/" + std::string(64, 'A') + "/" + std::string(64, 'B') + "/" +
                                std::string(64, 'C') + "//" + std::string(64, 'E') + "/" +
                                std::string(64, 'F') + "/" + "";
    const std::string without_d = "/" + std::string(64, 'A') + "/" + std::string(64, 'B') + "/" +
                                  std::string(64, 'C') + "/" + std::string(64, 'E') + "/" +
                                  std::string(64, 'F') + "/";
    // Five parts of 64 characters and six slashes make 326 characters, which must fit after the
    // length field without being cut.
    const std::string big = catalog_scratch_record(longest, static_cast<int32_t>(longest.size()));
    EXPECT_EQ(big.substr(2, without_d.size()), without_d);
}

class CatalogLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    // The lock's handle and name live in the global CATCOM, so a lock left open would still be
    // held when the next test starts.
    void TearDown() override { catalog_lock_close(); }
    TempDir dir_;
};

// The lock name is the catalog's with trailing blanks removed and the ending changed to krk, and a
// blank name gives a blank one. A token request returns 0 when granted and -1 when no lock file is
// open.
TEST_F(CatalogLockTest, LockFileNameAndTokens) {
    EXPECT_EQ(catalog_lock_name("/data/basin.krc   "), "/data/basin.krk");
    EXPECT_EQ(catalog_lock_name("   "), "");
    EXPECT_EQ(catalog_lock_token(kTokenShared), -1);  // no lock file yet

    const std::string cat = dir_.file("basin.krc");
    ASSERT_TRUE(catalog_lock_open(cat));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("basin.krk")));
    EXPECT_EQ(std::filesystem::file_size(dir_.file("basin.krk")), 4u);
    EXPECT_EQ(catalog_lock_token(kTokenExclusive), 0);

    // Another process's view: a handle of its own cannot share the token.
    int32_t other = -1;
    int32_t error = 0;
    // A second handle in the same process stands for another process. This works because the token
    // conflicts between handles, not between processes.
    HOPEN(dir_.file("basin.krk"), kOpenReadWrite, other, error);
    ASSERT_EQ(error, 0);
    int32_t status = 0;
    IUSHR(other, status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(catalog_lock_token(kTokenRelease), 0);
    // Once the exclusive token is released and taken again as shared, both handles can hold it
    // together.
    EXPECT_EQ(catalog_lock_token(kTokenShared), 0);
    IUSHR(other, status);
    EXPECT_EQ(status, 0);
    IUREL(other, status);
    HCLOSE(other, status);
}

TEST_F(CatalogLockTest, AnotherCatalogGetsItsOwnLockFile) {
    ASSERT_TRUE(catalog_lock_open(dir_.file("one.krc")));
    const int32_t first = CATCOM.lock_handle;
    ASSERT_TRUE(catalog_lock_open(dir_.file("one.krc")));
    EXPECT_EQ(CATCOM.lock_handle, first);  // the same catalog keeps its handle

    // Switching catalogs closes the old lock file: no handle is leaked.
    auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = open_descriptors();
    // One lock file is open before the loop and one after it, so equal counts mean that each
    // switch closed the file it left. Returning to two.krc covers a lock file that already exists.
    for (const char* name : {"two.krc", "three.krc", "two.krc"}) ASSERT_TRUE(catalog_lock_open(dir_.file(name)));
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(CATCOM.lock_file, dir_.file("two.krk"));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("three.krk")));

    // A failed switch does not fall back to the previous catalog's lock. After it no lock is held,
    // and a token request is refused.
    EXPECT_FALSE(catalog_lock_open(dir_.file("missing/dir/x.krc")));
    EXPECT_FALSE(CATCOM.lock_open);
    EXPECT_EQ(catalog_lock_token(kTokenShared), -1);
}

}  // namespace
