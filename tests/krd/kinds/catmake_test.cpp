// Making catalogs of a KRD file (or of an input catalog): selection, sort
// order, the lock, map lines, duplicate suppression and reading back.
#include "krd/kinds/catmake.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_text.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/catread.h"
#include "krd/store/directory_fixture.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/faultseam.h"
#include "support/filehandle.h"
#include "support/units.h"
#include "unit_lines.h"

namespace {

using cattest::file_lines;
using cattest::Lines;

constexpr int kCatUnit = 62;
constexpr int kInUnit = 63;
constexpr int kMapUnit = 64;

// The order is deliberately unsorted, and later tests give their expected results as indexes into
// this list. Sorted in the default order it reads 3, 1, 2, 0.
const Lines kPaths{"/BASIN/LOC2/FLOW/01JAN1991/1DAY/OBS/", "/BASIN/LOC1/FLOW/01FEB1990/1DAY/OBS/",
                   "/BASIN/LOC1/STAGE/01MAR1989/1DAY/OBS/", "/BASIN/LOC1/FLOW/01MAR1989/1DAY/OBS/"};

// Making a catalog touches several globals: the selection criteria, the catalog state, the lock
// and the clock. The fixture sets or clears them around a test so that one making cannot influence
// the next.
class CatalogMakeTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        saved_catcom_ = CATCOM;
        catalog_ = file_name("basin.krc");
        // With a fixed clock the creation time in the header is the same from one making to the
        // next, so whole catalogs can be compared line by line.
        clock_set_now(YMDDAY(2012, 9, 7), 9 * 3600 + 5 * 60);
    }
    void TearDown() override {
        unit_close(kCatUnit);
        unit_close(kInUnit);
        unit_close(kMapUnit);
        // The lock has to be closed before CATCOM is restored, because CATCOM holds its handle.
        // The other way round, the handle would be overwritten while still open.
        catalog_lock_close();
        clock_use_system();
        CATSEL = CatalogCriteria{};
        CATCOM = saved_catcom_;
        DirectoryTest::TearDown();
    }

    dirtest::Table& file_of(const Lines& paths) {
        dirtest::Table& t = open("basin");
        for (const std::string& p : paths) write(t, p, 10);
        return t;
    }

    // Makes a catalog on the catalog unit; the catalog's lines.
    Lines make(dirtest::Table& t, std::string_view instructions, bool brief, bool sort,
               int32_t* count = nullptr, int32_t input = 0) {
        // The unit is opened just when it is closed, so a test can make several catalogs in a row
        // on it, or open it beforehand in its own way.
        if (!unit_is_open(kCatUnit)) {
            EXPECT_EQ(unit_open(kCatUnit, catalog_, UnitStatus::Unknown), 0);
        }
        bool condensed = true;
        // The -1 lets callers tell a making that failed before it set a count from one that listed
        // nothing, which gives 0.
        int32_t n = -1;
        ZCAT(t, kCatUnit, 0, input, instructions, brief, sort, condensed, n);
        if (count != nullptr) *count = n;
        // The unit stays open, so its buffer is written out before the file is read by name.
        unit_flush(kCatUnit);
        return file_lines(catalog_);
    }
    // Drops the ten header lines. A refused or empty catalog is shorter than that and gives an
    // empty list instead of an invalid range.
    static Lines records(const Lines& lines) {
        return lines.size() > 10 ? Lines(lines.begin() + 10, lines.end()) : Lines{};
    }
    // A pathname begins at the first slash of its line, since the columns before it hold none.
    // This serves both the brief and the complete layout.
    static Lines paths(const Lines& lines) {
        Lines out;
        for (const std::string& l : records(lines)) out.push_back(l.substr(l.find('/')));
        return out;
    }

    CatalogState saved_catcom_;
    std::string catalog_;
};

TEST_F(CatalogMakeTest, CompleteCatalogInBinOrder) {
    dirtest::Table& t = file_of(kPaths);
    int32_t count = 0;
    const Lines lines = make(t, "", false, false, &count);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_TRUE(lines[1].starts_with("     ZANKRD Complete Catalog of Record Pathnames in File "));
    EXPECT_EQ(lines[4].substr(0, 30), "     Number of Records:      4");
    EXPECT_EQ(lines[5], "     Pathnames Not Sorted");
    // The unsorted order follows the bins of the KRD file and is not fixed by this test, so both
    // lists are sorted before they are compared.
    Lines got = paths(lines);
    std::sort(got.begin(), got.end());
    Lines want = kPaths;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    const Lines lines_of_records = records(lines);
    for (std::size_t i = 0; i < 4; ++i) {
        // The reference numbers must run from 1 in listing order, whatever record stands on the
        // line.
        const std::string& l = lines_of_records[i];
        EXPECT_EQ(l.substr(0, 8), "     " + std::to_string(i + 1) + "  ");
        EXPECT_EQ(l.find('/'), 56u) << l;        // pathname at column 57
        EXPECT_EQ(l.substr(48, 5), "   10") << l;  // data count
    }
    EXPECT_EQ(KRDSET.catalog_current, -4);
}

// Sorting is requested in each case, and the instructions can change it. "O=CA" puts the named
// parts first and fills up in the default order, giving CABFED. "O=OFF" cancels the sort. An order
// alone leaves the catalog Complete; a selection makes it Partial, and it may be written in lower
// case.
TEST_F(CatalogMakeTest, SortedAndSelectiveCatalogs) {
    dirtest::Table& t = file_of(kPaths);
    const struct {
        std::string_view instructions;
        std::string_view title, sort_line;
        Lines paths;
    } cases[] = {
        {"", "Complete", "     Sort Order: ABCFED",
         {kPaths[3], kPaths[1], kPaths[2], kPaths[0]}},
        {"c=flow", "Partial ", "     Sort Order: ABCFED", {kPaths[3], kPaths[1], kPaths[0]}},
        {"O=CA", "Complete", "     Sort Order: CABFED", {kPaths[3], kPaths[1], kPaths[0], kPaths[2]}},
        {"O=OFF B=LOC1", "Partial ", "     Pathnames Not Sorted    B=LOC1", {}},
    };
    for (const auto& c : cases) {
        int32_t count = 0;
        const Lines lines = make(t, c.instructions, true, true, &count);
        ASSERT_GE(lines.size(), 10u) << c.instructions;
        EXPECT_EQ(lines[1].substr(12, 8), c.title) << c.instructions;
        EXPECT_EQ(lines[5], c.sort_line) << c.instructions;
        // An empty list marks the case without a sort, whose order is not fixed, so just its count
        // is checked there.
        if (!c.paths.empty()) {
            EXPECT_EQ(paths(lines), c.paths) << c.instructions;
        }
        EXPECT_EQ(count, static_cast<int32_t>(records(lines).size())) << c.instructions;
        // The sort works on the file by name, but the caller passed an open unit and must get it
        // back open. The next case relies on this, as it writes to the same unit.
        EXPECT_TRUE(unit_is_open(kCatUnit));  // open again after the sort
    }
}

TEST_F(CatalogMakeTest, RefusalsLeaveNoCatalog) {
    dirtest::Table& t = file_of(kPaths);
    {
        // A bad last-write word.
        KrdMessageCapture messages(1);
        // The list is empty because opening the unit created the file and the refusal came before
        // the header was written.
        EXPECT_EQ(make(t, "LW9JAN2012", true, false), Lines{});
        const Lines said = messages.lines();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), " -----KRD*** ZCAT:  Unrecognized Last Write Date");
        EXPECT_EQ(said.back(), " **** ERROR - ZCAT:  Invalid Selective Catalog Parameter ***");
    }
    {
        // Another process is writing the catalog (this one has no lock file open).
        catalog_lock_close();
        int32_t other = -1;
        int32_t error = 0;
        // The create flag lets this handle make the lock file itself, as the other program would
        // if it came first.
        HOPEN(file_name("basin.krk"), kOpenReadWrite | kOpenCreate, other, error);
        ASSERT_EQ(error, 0);
        int32_t status = 0;
        IUEXC(other, status);
        ASSERT_EQ(status, 0);
        KrdMessageCapture messages(0);
        EXPECT_EQ(make(t, "", true, false), Lines{});
        // The refusal is immediate and comes with a message; the maker does not wait for the
        // token.
        EXPECT_EQ(messages.lines(), (Lines{"", " **** ERROR - ZCAT:  Catalog file Currently in use;",
                                           " Cannot Create New Catalog at this Time.", ""}));
        // With the token free again, the same request must succeed, which shows that the refusal
        // left nothing behind that blocks a later making.
        IUREL(other, status);
        // After a catalog the maker holds the token shared: readers may
        // share it, another maker may not have it.
        EXPECT_EQ(records(make(t, "", true, false)).size(), 4u);
        IUSHR(other, status);
        EXPECT_EQ(status, 0);
        IUEXC(other, status);
        EXPECT_NE(status, 0);
        HCLOSE(other, status);
    }
}

// An existing catalog survives the refusal, so the file still reads "old". The count becomes 0,
// which differs from the -1 left by other failed makings.
TEST_F(CatalogMakeTest, FileWithoutRecords) {
    dirtest::Table& t = open("basin");
    std::ofstream(catalog_) << "old\n";
    KrdMessageCapture messages(0);
    int32_t count = -1;
    EXPECT_EQ(make(t, "", true, false, &count), Lines{"old"});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.lines(),
              (Lines{"", " **** ERROR - ZCAT:  No Records in KRD File (Catalog not Created) ****", ""}));
}

// A file without records makes no catalog and says so as an error: the
// command failed. A selection that finds nothing is a catalog of nothing,
// said by no message: no failure.
TEST_F(CatalogMakeTest, OnlyAFileWithoutRecordsFailsTheCommand) {
    const struct {
        const char* what;
        Lines paths;
        std::string_view instructions;
        bool failed;
    } cases[] = {
        {"no records", {}, "", true},
        {"nothing selected", kPaths, "C=NOSUCH", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dirtest::Table& t = file_of(c.paths);
        // Taken here for its effect alone: it discards a note left by earlier work, so the one
        // read after the making belongs to that making.
        take_failure_note();
        int32_t count = -1;
        make(t, c.instructions, true, false, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(take_failure_note(), c.failed);
        close(t);
    }
}

// Three of eight records are removed, and the remaining five are numbered 1 to 5 without gaps. The
// reference number counts listed records, not places in the file.
TEST_F(CatalogMakeTest, DeletedRecordsAreNotListed) {
    Lines many;
    for (int i = 1; i <= 8; ++i) many.push_back("/A/B" + std::to_string(i) + "/C/D/E/F/");
    dirtest::Table& t = file_of(many);
    for (int i : {2, 5, 7}) EXPECT_TRUE(remove(t, many[static_cast<std::size_t>(i - 1)]));
    const Lines lines = records(make(t, "", true, false));
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].substr(0, 6), "     " + std::to_string(i + 1));
}

// The map setting is used up by one catalog. Two are made here, so eight lines would appear if it
// stayed on, and four are expected.
TEST_F(CatalogMakeTest, MapLinesServeOneCatalog) {
    dirtest::Table& t = file_of(kPaths);
    ASSERT_EQ(unit_open_memory(kMapUnit), 0);
    ZSET("MAPU", "", kMapUnit);
    ZSET("MAP ", "ON", 0);
    make(t, "", true, false);
    make(t, "", true, false);
    Lines map = read_unit_lines(kMapUnit);
    std::sort(map.begin(), map.end());
    Lines want = kPaths;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(map, want);
}

// With an input unit the records come from the lines of another catalog instead of the KRD file.
// They keep that catalog's numbers and tags, so leaving out a line leaves a gap: C=C drops number
// 5.
TEST_F(CatalogMakeTest, CatalogFromAnInputCatalog) {
    dirtest::Table& t = file_of(kPaths);
    const std::string input = file_name("input.krc");
    {
        std::ofstream out(input);
        for (const std::string& l : cattest::brief_header(9)) out << l << "\n";
        const Lines in{"/A/B/C/01JAN1990/1DAY/F/", "/A/B/C/01JAN1991/1DAY/F/", "/A/B/FLOW/01JAN1990/1DAY/F/",
                       "/A/B/C//TABLE/F/", "/A/B/C/01JAN1992/1DAY/F/"};
        const int numbers[] = {2, 3, 5, 8, 9};
        for (std::size_t i = 0; i < in.size(); ++i) out << catalog_brief_line(numbers[i], "T", in[i]) << "\n";
    }
    ASSERT_EQ(unit_open(kInUnit, input, UnitStatus::Old), 0);
    int32_t count = 0;
    Lines lines = records(make(t, "C=C", false, true, &count, kInUnit));
    EXPECT_EQ(lines, (Lines{"     2  T         /A/B/C/01JAN1990/1DAY/F/", "     3  T         /A/B/C/01JAN1991/1DAY/F/",
                            "     8  T         /A/B/C//TABLE/F/", "     9  T         /A/B/C/01JAN1992/1DAY/F/"}));
    // The count comes back as 9 although four lines were listed, so with an input catalog it must
    // not be read as the number of lines.
    EXPECT_EQ(count, 9);
    EXPECT_FALSE(std::filesystem::exists(file_name("basin.krk")));  // no lock taken

    // Duplicate suppression: a series once, whatever its D part.
    ZSET("TWCA", "ON", 0);
    // Numbers 3 and 9 differ from 2 in the D part alone and are dropped. Number 8 has another E
    // part and stays. The input unit was already read by the first making, so this also shows that
    // it is read again from its start.
    lines = records(make(t, "", false, true, &count, kInUnit));
    EXPECT_EQ(lines, (Lines{"     2  T         /A/B/C/01JAN1990/1DAY/F/", "     5  T         /A/B/FLOW/01JAN1990/1DAY/F/",
                            "     8  T         /A/B/C//TABLE/F/"}));
    EXPECT_FALSE(KRDSET.catalog_via_scratch);
}

TEST_F(CatalogMakeTest, ShortEntryKeepsLateInstructions) {
    dirtest::Table& t = file_of(kPaths);
    std::string line(133, ' ');
    // Offset 69 is column 70, which is the start column handed to ZCATSH below with the 63
    // characters that remain of the 133. Instructions that begin this late in the line must still
    // take effect.
    line.replace(69, 6, "C=FLOW");
    ASSERT_EQ(unit_open(kCatUnit, catalog_, UnitStatus::Unknown), 0);
    int32_t count = 0;
    ZCATSH(t, kCatUnit, 0, line, 70, 133 - 70, true, false, count);
    EXPECT_EQ(count, 3);
    unit_flush(kCatUnit);
    EXPECT_EQ(file_lines(catalog_)[5], "     Pathnames Not Sorted    C=FLOW");
}

// Follows a catalog from its maker to its reader. The reader is given the name of the KRD file and
// finds the catalog that belongs to it.
TEST_F(CatalogMakeTest, ReadBackByReferenceNumberAndTag) {
    dirtest::Table& t = file_of(kPaths);
    const Lines lines = make(t, "", true, true);
    // The reader opens the catalog on this same unit, so the maker's use of it and its lock have
    // to end first.
    unit_close(kCatUnit);
    catalog_lock_close();
    FixedText<83> name;
    bool open = false;
    bool pathnames = false;
    int32_t count = 0;
    KrdMessageCapture quiet(0);
    ZOPCAT(file_name("basin.krd"), name, kCatUnit, open, pathnames, false, count);
    ASSERT_TRUE(open);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(pathnames);
    int32_t ref = 0;
    // The catalog is sorted, so number 3 is the third path in sorted order, kPaths[2]. Its line is
    // at index 12, after the ten header lines and two records.
    int32_t wanted = 3;
    FixedText<8> tag;
    FixedText<400> path;
    int32_t npath = 0;
    bool end = false;
    ZRDPAT(kCatUnit, ref, wanted, tag, path, npath, end);
    ASSERT_FALSE(end);
    EXPECT_EQ(ref, 3);
    EXPECT_EQ(path.view().substr(0, static_cast<std::size_t>(npath)), kPaths[2]);
    EXPECT_EQ(tag.view(), std::string_view(lines[12]).substr(8, 8));
}

// A catalog whose making meets a damaged record (a wrong INFO flag, a
// fatal stop in a run) never leaves a half-made catalog to be trusted: the
// file there keeps what it held (the empty file the catalog's open made, or
// the last whole catalog), and no new file is left beside it. Without the
// fatal stop the making fails the same way, with the catalog left on its
// unit.
TEST_F(CatalogMakeTest, AMakingThatFailsLeavesTheCatalogThereAsItWas) {
    dirtest::Table& t = file_of(kPaths);
    const Lines whole = make(t, "", false, false);
    ASSERT_EQ(records(whole).size(), kPaths.size());
    // The INFO flag of the record catalogued second.
    const std::string second = paths(whole)[1];
    ASSERT_TRUE(find(t, second));
    // find leaves the address of the record's INFO block in the table. It has to be read before
    // the file is closed, and the file is closed so that the word can be changed on disk.
    const int32_t info = ifl(t, IFL_INFADR);
    close(t);
    poke_word("basin", info, KINFLG + 1);
    // Fails on anything but the KRD file, the catalog, its lock file and the message file, so a
    // temporary catalog that was not removed is reported by name.
    const auto only_own_files = [&](const std::string& what) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "basin.krd" || name == "basin.krc" || name == "basin.krk" || name == "messages")
                << what << ": " << name << " left behind";
        }
    };
    for (const bool fatal : {true, false}) {
        for (const bool old : {true, false}) {
            const std::string what = std::string(fatal ? "fatal stop, " : "error trapped, ") +
                                     (old ? "a whole catalog there" : "an empty catalog there");
            // The unit and the lock of the previous round are closed before the catalog is
            // rewritten from outside, so the round starts as a fresh program would.
            unit_close(kCatUnit);
            catalog_lock_close();
            {
                std::ofstream out(catalog_, std::ios::trunc);
                for (const std::string& l : old ? whole : Lines{}) out << l << "\n";
            }
            // Opens the damaged file in a table of its own, so it can run in this process or in a
            // child. It returns 2 when the count stayed negative, which keeps a trapped failure
            // apart from the fatal stop's status 1.
            const auto run = [&] {
                dirtest::Table c{};
                int32_t status = 0;
                ZOPEN(c, file_name("basin"), status);
                int32_t count = 0;
                make(c, "", false, false, &count);
                ZCLOSE(c);
                return count < 0 ? 2 : 0;
            };
            if (fatal) {
                EXPECT_EQ(exit_status(start_as_program(file_name("messages"), 65, 1, run)), 1) << what;
                const Lines said = file_lines(file_name("messages"));
                EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& l) {
                    return l.find("KRD Data Base File is Damaged") != std::string::npos;
                })) << what;
            } else {
                EXPECT_EQ(run(), 2) << what;
                EXPECT_TRUE(unit_is_open(kCatUnit)) << what;
                messages();
            }
            // The same result is required whether the process ended or the error was returned: the
            // whole old catalog, or the empty file, with no part of the new one.
            EXPECT_EQ(file_lines(catalog_), old ? whole : Lines{}) << what;
            only_own_files(what);
        }
    }
}

// A stop signal that comes while a catalog is being made (between its
// reads of the KRD file, or while the sorted catalog replaces the first one)
// waits for the catalog to be written: the process ends by the signal, the
// catalog is whole, and no work file of the sort is left beside it.
TEST_F(CatalogMakeTest, AStopSignalWaitsForTheCatalogToBeWritten) {
    Lines paths;
    // The day comes from k % 9 and the year from k / 9, so the 200 dates differ and no path is
    // repeated. For k = 10 the path is LOC3 with 02JAN1951.
    for (int k = 0; k < 200; ++k) paths.push_back("/BASIN/LOC" + std::to_string(k % 7) + "/FLOW/0" +
                                                  std::to_string(1 + k % 9) + "JAN19" + std::to_string(50 + k / 9) +
                                                  "/1DAY/OBS/");
    dirtest::Table& t = file_of(paths);
    struct Case {
        bool sort;
        FileCall call;
    };
    for (const Case c : {Case{false, FileCall::kRead}, Case{true, FileCall::kRead}, Case{true, FileCall::kSync}}) {
        set_file_fault(FileCall::kRead, 0, FileFault::kNone);
        unit_close(kCatUnit);
        // A making without a fault supplies the catalog to compare with. The file calls counted
        // during it tell how far into a making the signal can be placed.
        const Lines whole = make(t, "", false, c.sort);
        const int64_t calls = file_calls_counted(c.call);
        ASSERT_GT(calls, 0) << c.sort;
        ASSERT_EQ(records(whole).size(), paths.size());
        // The signal is tried at the first, the middle and the last call; with 5 calls these are
        // 1, 3 and 5. The set removes repeats when there are so few calls that the positions
        // coincide.
        for (const int64_t nth : std::set<int64_t>{1, (calls + 1) / 2, calls}) {
            const std::string what = std::string(c.sort ? "sorted" : "unsorted") + ", call " + std::to_string(nth) +
                                     " of " + std::to_string(calls);
            unit_close(kCatUnit);
            // With the file removed, a whole catalog found afterwards must have been written by
            // the child and cannot be the one from the run before.
            std::filesystem::remove(catalog_);
            unit_flush_all();  // the child must not inherit pending output
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The handler and the fault are set after the fork, so they affect the child
                // alone. The handler comes first, because the signal may arrive at the first file
                // call.
                unit_write_out_on_signals();
                set_file_fault(c.call, nth, FileFault::kStop);
                make(t, "", false, c.sort);
                ::_exit(0);  // the signal never came
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // The child must still die of the signal and not exit normally after finishing, so
            // that whoever sent it sees the process as stopped by it.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << what << " " << status;
            EXPECT_EQ(file_lines(catalog_), whole) << what;
            for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "basin.krd" || name == "basin.krc" || name == "basin.krk")
                    << what << ": " << name << " left behind";
            }
        }
    }
    // The fault setting is global to the process, so it is cleared for the tests that run after
    // this one.
    set_file_fault(FileCall::kRead, 0, FileFault::kNone);
}

}  // namespace
