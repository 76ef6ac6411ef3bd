// Reading catalogs: the catalog name, opening and checking a catalog, and
// reading record lines back by reference number.
#include "krd/kinds/catread.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog_text.h"
#include "krd/kinds/catfmt.h"
#include "krd/store/message_capture.h"
#include "not_a_file.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "temp_dir.h"
#include "support/units.h"

namespace {

constexpr int kCatUnit = 61;
using cattest::Lines;

// The extension goes in at the first dot of the last path component and overwrites four characters
// there: in a.b.krd the ".b.k" becomes ".krc", which leaves a.krcrd. Dots in folder names do not
// count, trailing blanks are dropped, and a name without a dot has the extension added. An empty
// answer means there is no usable catalog name.
TEST(CatalogName, NameRule) {
    const struct {
        std::string_view krd;
        // Longest name the caller can take; 83 is also the room try_open gives to ZOPCAT. The 15
        // characters of /data/basin.krc do not fit in 14, and the answer is then empty instead of
        // cut short.
        std::size_t room;
        std::string_view catalog;
    } cases[] = {
        {"/data/basin.krd", 83, "/data/basin.krc"}, {"basin   ", 83, "basin.krc"},
        {"a.b.krd", 83, "a.krcrd"},                 {"./x.krd", 83, "./x.krc"},
        {"/d.dir/x.krd", 83, "/d.dir/x.krc"},       {"x.k", 83, "x.krc"},
        {"/data/basin.krd", 14, ""},                // does not fit
        {"x.krc.krd", 83, ""},                      // would be the file itself
        {"x.krc", 83, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_name_of(c.krd, c.room), c.catalog) << c.krd;
}

// Most tests write basin.krc as text into a folder of their own, open it with ZOPCAT under the
// name basin.krd and read lines back with ZRDPAT or ZRDTAG. The state of the open lock file lives
// in the global CATCOM, which is why the fixture saves it and puts it back around each test.
class CatalogReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        saved_ = CATCOM;
    }
    // The unit and the lock file are closed while CATCOM still describes them. Putting the saved
    // state back first would overwrite the record of an open lock file before it is closed.
    void TearDown() override {
        unit_close(kCatUnit);
        catalog_lock_close();
        CATCOM = saved_;
    }

    void write(const std::string& name, const Lines& lines) {
        std::ofstream out(dir_.file(name));
        for (const std::string& l : lines) out << l << "\n";
    }
    // A catalog of basin.krd with record lines numbered as given.
    void catalog(const std::vector<int>& numbers, bool complete = false) {
        // The count in the header is the number of lines, not the highest reference number: {3, 7,
        // 12, 40} gives 4.
        Lines lines = cattest::brief_header(static_cast<int>(numbers.size()));
        for (const int n : numbers) {
            const std::string path = "/A/LOC" + std::to_string(n) + "/FLOW/01JAN1990/1DAY/OBS/";
            lines.push_back(complete ? catalog_complete_line(n, "T" + std::to_string(n), "SERCAL", "07SEP12",
                                                             "09:05:00", "RTS", 1, 365, path)
                                     : catalog_brief_line(n, "T" + std::to_string(n), path));
        }
        write("basin.krc", lines);
    }
    // ZOPCAT of basin.krd's catalog (created when missing): whether it is
    // open.
    bool try_open(int32_t& count, bool& pathnames) {
        FixedText<83> name;
        bool open = false;
        ZOPCAT(dir_.file("basin.krd"), name, kCatUnit, open, pathnames, true, count);
        EXPECT_EQ(name.trimmed(), dir_.file("basin.krc"));
        return open;
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper is void and hands its
    // results out through pointers. A failed open leaves them unchanged and ends the helper only,
    // not the calling test.
    void open_catalog(int32_t* count = nullptr, bool* pathnames = nullptr) {
        bool paths = false;
        int32_t n = 0;
        ASSERT_TRUE(try_open(n, paths));
        if (count != nullptr) *count = n;
        if (pathnames != nullptr) *pathnames = paths;
    }

    struct Read {
        int32_t ref, wanted;
        std::string tag, path;
        bool end;
    };
    // ref and wanted are copies that ZRDPAT may change; the result holds them as they are after
    // the call. The pathname is cut by npath and not by trimming, so a wrong length fails the
    // comparisons as well.
    Read read(int32_t ref, int32_t wanted) {
        FixedText<8> tag;
        FixedText<400> path;
        int32_t npath = 0;
        bool end = false;
        ZRDPAT(kCatUnit, ref, wanted, tag, path, npath, end);
        return {ref, wanted, std::string(tag.trimmed()), std::string(path.view().substr(0, static_cast<std::size_t>(npath))), end};
    }

    TempDir dir_;
    CatalogState saved_;
    KrdMessageCapture quiet_{0, 42};
};

TEST_F(CatalogReadTest, OpensTheCatalogAndReadsItsCount) {
    catalog({1, 2, 3});
    int32_t count = 0;
    bool pathnames = false;
    open_catalog(&count, &pathnames);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(pathnames);
    EXPECT_TRUE(CATCOM.lock_open);
    EXPECT_EQ(CATCOM.lock_file, dir_.file("basin.krk"));
}

// The title is found after leading blanks and in either letter case, and the count after "=" or
// ":". Without the title, or when 25 lines bring no count, the count is -1 and pathnames is false,
// yet the open itself succeeds.
TEST_F(CatalogReadTest, HeaderForms) {
    const struct {
        Lines lines;
        int32_t count;
        bool pathnames;
    } cases[] = {
        {{"  zankrd catalog", "  number of records = 567", "     1  T  /A/B/C/D/E/F/"}, 567, true},
        {{"ZANKRD CATALOG", "Number of Records:   1234", "", "no paths"}, 1234, false},
        {{"no title", "Number of Records:      5", "     1  T        /A/B/C/D/E/F/"}, -1, false},
        {Lines(25, "ZANKRD"), -1, false},
    };
    for (const auto& c : cases) {
        // From the second pass on the unit is still open from the pass before, so ZOPCAT must also
        // work on a unit already in use.
        write("basin.krc", c.lines);
        int32_t count = 0;
        bool pathnames = false;
        open_catalog(&count, &pathnames);
        EXPECT_EQ(count, c.count) << c.lines[0];
        EXPECT_EQ(pathnames, c.pathnames) << c.lines[0];
    }
}

TEST_F(CatalogReadTest, MissingCatalogIsCreated) {
    KrdMessageCapture messages(2);
    open_catalog();
    EXPECT_TRUE(std::filesystem::exists(dir_.file("basin.krc")));
    const auto lines = messages.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], " Created Catalog File: " + dir_.file("basin.krc"));
}

TEST_F(CatalogReadTest, ReadsByReferenceNumber) {
    catalog({1, 2, 3, 4, 5});
    open_catalog();
    const Read first = read(0, 1);
    EXPECT_FALSE(first.end);
    EXPECT_EQ(first.ref, 1);
    EXPECT_EQ(first.tag, "T1");
    EXPECT_EQ(first.path, "/A/LOC1/FLOW/01JAN1990/1DAY/OBS/");

    const Read fourth = read(first.ref, 4);
    EXPECT_EQ(fourth.ref, 4);
    EXPECT_EQ(fourth.wanted, 4);
    EXPECT_EQ(fourth.path, "/A/LOC4/FLOW/01JAN1990/1DAY/OBS/");

    // 9 is past the last line: end is set and wanted comes back as 5, the last number in the
    // catalog.
    const Read past = read(fourth.ref, 9);
    EXPECT_TRUE(past.end);
    EXPECT_EQ(past.wanted, 5);

    FixedText<400> path;
    int32_t npath = 0;
    int32_t ref = 0;
    int32_t wanted = 2;
    // The read before this one ran to the end of the catalog, so ZRDTAG has to go back to find
    // number 2.
    ZRDTAG(kCatUnit, ref, wanted, path, npath);
    EXPECT_EQ(ref, 2);
    EXPECT_EQ(path.trimmed(), "/A/LOC2/FLOW/01JAN1990/1DAY/OBS/");
    wanted = 99;
    ZRDTAG(kCatUnit, ref, wanted, path, npath);
    // ZRDTAG has no end flag; a ref of 1000000 says that it found no line to give.
    EXPECT_EQ(ref, 1000000);
}

TEST_F(CatalogReadTest, NumbersNeedNotBeConsecutive) {
    // A catalog made from an input catalog keeps the input's numbers.
    catalog({3, 7, 12, 40}, true);
    open_catalog();
    // No line has number 5, so the next higher one is taken, 7. In the same way 13 below passes
    // over 12 and gives 40.
    const Read r = read(0, 5);
    EXPECT_EQ(r.ref, 7);
    EXPECT_EQ(r.tag, "T7");
    EXPECT_EQ(r.path, "/A/LOC7/FLOW/01JAN1990/1DAY/OBS/");
    // These columns of a complete line do not come back through the arguments; the read leaves
    // them in CATCOM.
    EXPECT_EQ(CATCOM.last_program, "SERCAL");
    EXPECT_EQ(CATCOM.last_date, "07SEP12");
    EXPECT_EQ(read(r.ref, 13).ref, 40);
}

TEST_F(CatalogReadTest, PathnameTextAfterItsLastSlashIsCut) {
    write("basin.krc", {"     1  T1        /A/B/C/D/E/F/junk", "     2  T2        A/B/C/D/E/F/"});
    open_catalog();
    const Read r = read(0, 1);
    EXPECT_EQ(r.path, "/A/B/C/D/E/F/");
    // Set up after the good read, so it holds only what the bad one says. The second pathname does
    // not begin with a slash, which ends the read with an error.
    KrdMessageCapture messages(0);
    const Read bad = read(r.ref, 2);
    EXPECT_TRUE(bad.end);
    EXPECT_EQ(messages.lines(),
              (Lines{"", " -----KRD--- ZRDPAT:  Error - Unable to Recognize the Catalog File ", ""}));
}

TEST_F(CatalogReadTest, LinesWithoutAReferenceNumberAreSkippedAndEveryListingEnds) {
    const std::string one = catalog_brief_line(1, "T1", "/A/B/ONE/D/E/F/");
    const std::string two = catalog_brief_line(2, "T2", "/A/B/TWO/D/E/F/");
    const std::string three = catalog_brief_line(3, "T3", "/A/B/THREE/D/E/F/");
    // Overwrites the six columns of the reference number and leaves the tag and pathname whole.
    // The line is taken by value, so one, two and three stay intact for the other cases.
    const auto damaged = [](std::string line, std::string_view number) { return line.replace(0, 6, number); };
    const struct {
        std::string_view what;
        Lines records;
        std::vector<int32_t> listed;
    } cases[] = {
        {"first line", {damaged(one, "     x"), two, three}, {2, 3}},
        {"middle line", {one, damaged(two, "    2?"), three}, {1, 3}},
        {"last line", {one, two, damaged(three, "      ")}, {1, 2}},
        {"every line", {damaged(one, "     x"), damaged(two, "  -- 2")}, {}},
    };
    for (const auto& c : cases) {
        Lines lines = cattest::brief_header(3);
        // A damaged title line that holds a pathname is no record line.
        lines[1] = "     ZANKRD Complete Catalog of Record Pathnames in File  /d/basin.krd";
        lines.insert(lines.end(), c.records.begin(), c.records.end());
        write("basin.krc", lines);
        open_catalog();
        // Read as the listing reads: each time the number after the last.
        std::vector<int32_t> listed;
        int32_t ref = 0;
        // Three lines need at most four reads. The bound turns a reader that does not end into a
        // failed comparison instead of a hang.
        for (int guard = 0; guard < 10; ++guard) {
            const Read r = read(ref, ref + 1);
            if (r.end) break;
            listed.push_back(r.ref);
            ref = r.ref;
        }
        EXPECT_EQ(listed, c.listed) << c.what;
        unit_close(kCatUnit);
    }
}

// ZRDTAG takes the line with the number asked for, or else the next higher one, but not the higher
// one when a damaged line was passed on the way. Among 3, 7, a damaged line and 40, asking for 12
// is refused, because the damaged line might have been 12; asking for 40 is an exact match and is
// answered. With 12 readable, asking for 5 gives 7.
TEST_F(CatalogReadTest, NumberAskedForPastADamagedLineIsNotGuessed) {
    const auto line = [](int n) {
        return catalog_brief_line(n, "T" + std::to_string(n), "/A/LOC" + std::to_string(n) + "/E/F/");
    };
    const auto damaged = [&](int n) { return line(n).replace(0, 6, "    x" + std::to_string(n % 10)); };
    const Lines refused{"", " -----KRD--- ZRDTAG:  Error - A Catalog Line's Reference Number Does Not Read",
                        " Reference Number Asked For:", ""};
    const struct {
        std::string_view what;
        Lines records;
        int32_t asked;
        int32_t found;  // 0: refused
    } cases[] = {
        {"line before the damaged one", {line(1), line(2), damaged(3), line(4)}, 2, 2},
        {"the damaged line's place", {line(1), line(2), damaged(3), line(4)}, 3, 0},
        {"line after the damaged one", {line(1), line(2), damaged(3), line(4)}, 4, 4},
        {"damaged first line", {damaged(1), line(2), line(3)}, 1, 0},
        {"after a damaged first line", {damaged(1), line(2), line(3)}, 2, 2},
        {"damaged last line", {line(1), line(2), damaged(3)}, 3, 0},
        {"numbers apart", {line(3), line(7), damaged(9), line(40)}, 12, 0},
        {"numbers apart, the number itself", {line(3), line(7), damaged(9), line(40)}, 40, 40},
        {"numbers apart, nothing damaged", {line(3), line(7), line(12), line(40)}, 5, 7},
    };
    for (const auto& c : cases) {
        Lines lines = cattest::brief_header(static_cast<int>(c.records.size()));
        lines.insert(lines.end(), c.records.begin(), c.records.end());
        write("basin.krc", lines);
        open_catalog();
        KrdMessageCapture messages(0);
        // Start values that differ from the expected results, so the checks below show that a
        // refusal clears both the path and its length.
        FixedText<400> path("#");
        int32_t npath = -1;
        int32_t ref = 0;
        int32_t wanted = c.asked;
        ZRDTAG(kCatUnit, ref, wanted, path, npath);
        if (c.found == 0) {
            EXPECT_EQ(ref, 1000000) << c.what;
            EXPECT_EQ(npath, 0) << c.what;
            EXPECT_EQ(path.trimmed(), "") << c.what;
            Lines said = refused;
            const std::string number = std::to_string(c.asked);
            // The number stands right-aligned in seven columns: 12 gets five blanks in front.
            said[2] += std::string(7 - number.size(), ' ') + number;
            EXPECT_EQ(messages.lines(), said) << c.what;
        } else {
            EXPECT_EQ(ref, c.found) << c.what;
            EXPECT_EQ(path.trimmed(), "/A/LOC" + std::to_string(c.found) + "/E/F/") << c.what;
            EXPECT_EQ(messages.lines(), Lines{}) << c.what;
        }
        unit_close(kCatUnit);
    }
}

TEST_F(CatalogReadTest, CatalogThatIsNoFileIsNotOpened) {
    for (const NotAFile kind : kNotAFile) {
        if (kind == NotAFile::Folder) continue;  // no file there: a catalog is made
        SCOPED_TRACE(not_a_file_name(kind));
        ASSERT_TRUE(make_not_a_file(dir_.file("basin.krc"), kind));
        KrdMessageCapture messages(1);
        // Opening a FIFO can wait for a process at its other end, so the time limit is set before
        // the open is tried.
        const Deadline deadline(10);
        bool paths = false;
        int32_t count = 0;
        EXPECT_FALSE(try_open(count, paths));
        EXPECT_EQ(count, -1);
        // Said by its name, with why it is not taken.
        const Lines lines = messages.lines();
        ASSERT_EQ(lines.size(), 4U);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
                  (Lines{"", " **** ZOPCAT - ERROR:  Unable to Access the Catalog File ****",
                         " Catalog File: " + dir_.file("basin.krc")}));
        EXPECT_THAT(lines[3], ::testing::StartsWith(" " + dir_.file("basin.krc") + " is "));
    }
}

// A lock file that is no plain file of its own (a FIFO, a link to a device
// or to another file, a second name of the KRD file, a folder) is refused by
// the catalog's reader as its maker refuses it: said with the lock file's
// name and why, the catalog not opened (one this open made goes again), no
// read made without the token, no wait on the lock file. Once the lock file
// is a plain file again the catalog reads.
TEST_F(CatalogReadTest, ALockFileThatIsNoPlainFileIsRefused) {
    const std::string lock = dir_.file("basin.krk");
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    // The lambdas run later, in the loop, once the previous lock file is gone: symlink and link
    // fail on a name that exists.
    const auto cases = std::to_array<Case>({
        {"a FIFO", [&] { return make_not_a_file(lock, NotAFile::Fifo); }},
        {"a link to a device", [&] { return make_not_a_file(lock, NotAFile::Device); }},
        {"a folder", [&] { return make_not_a_file(lock, NotAFile::Folder); }},
        {"a symbolic link to another file",
         [&] {
             write("other.txt", {"x"});
             return ::symlink(dir_.file("other.txt").c_str(), lock.c_str()) == 0;
         }},
        {"a hard link to the KRD file",
         [&] {
             write("basin.krd", {"ZKRD"});
             return ::link(dir_.file("basin.krd").c_str(), lock.c_str()) == 0;
         }},
    });
    for (const bool there : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (there ? ", catalog there" : ", no catalog");
            catalog_lock_close();
            // The lock name may be a folder from the case before, which remove_all takes with its
            // contents. It removes a symbolic link and not the target, and a missing name is no
            // error.
            std::filesystem::remove_all(lock);
            std::filesystem::remove(dir_.file("basin.krc"));
            if (there) catalog({1, 2});
            ASSERT_TRUE(c.make()) << what;
            KrdMessageCapture messages(1);
            const Deadline deadline(10);
            bool paths = false;
            int32_t count = 0;
            EXPECT_FALSE(try_open(count, paths)) << what;
            EXPECT_FALSE(CATCOM.lock_open) << what;
            EXPECT_FALSE(unit_is_open(kCatUnit)) << what;
            // One comparison covers both rounds: a catalog that was there must stay, and one made
            // during the refused open must be gone.
            EXPECT_EQ(std::filesystem::exists(dir_.file("basin.krc")), there) << what;
            const Lines lines = messages.lines();
            ASSERT_EQ(lines.size(), 4U) << what;
            EXPECT_EQ(lines[1], " **** ZOPCAT - ERROR:  Cannot Use the Catalog Lock File ****") << what;
            EXPECT_THAT(lines[2], ::testing::StartsWith(" " + lock + " ")) << what;
        }
    }
    std::filesystem::remove_all(lock);
    catalog({1, 2});
    open_catalog();
    EXPECT_TRUE(CATCOM.lock_open);
    const Read r = read(0, 2);
    EXPECT_FALSE(r.end);
    EXPECT_EQ(r.ref, 2);
}

TEST_F(CatalogReadTest, CatalogBeingWrittenIsRefused) {
    catalog({1, 2});
    open_catalog();
    // Given up first, so that the exclusive lock below is not refused because of this test's own
    // hold on the lock file.
    catalog_lock_token(kTokenRelease);
    // Another process making the catalog holds the token exclusively.
    int32_t other = -1;
    int32_t error = 0;
    // A second handle on the same lock file plays the other process: its lock counts against the
    // catalog reader although both are in this process.
    HOPEN(dir_.file("basin.krk"), kOpenReadWrite, other, error);
    ASSERT_EQ(error, 0);
    int32_t status = 0;
    IUEXC(other, status);
    ASSERT_EQ(status, 0);

    KrdMessageCapture messages(0);
    const Read r = read(0, 1);
    EXPECT_TRUE(r.end);
    // A wanted of 0 tells this refusal from the end of the catalog, where wanted is the last
    // number.
    EXPECT_EQ(r.wanted, 0);
    EXPECT_EQ(messages.lines(), (Lines{"", " **** ERROR - ZRDPAT:  Catalog file currently being written.",
                                       "Cannot read catalog at this time.", ""}));
    IUREL(other, status);
    // The refusal left the catalog open, so the same read works without a new ZOPCAT once the lock
    // is released.
    EXPECT_FALSE(read(0, 1).end);
    HCLOSE(other, status);
}

}  // namespace
