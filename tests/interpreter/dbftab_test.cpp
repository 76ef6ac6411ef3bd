#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "dbftab_fixture.h"
#include "krd/store/zopen.h"
#include "state/stflag.h"
#include "support/units.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using DbftabTest = KrdFilesTest;

TEST_F(DbftabTest, SixthFileClosesSlotsInRotation) {
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) ASSERT_EQ(open(name), 0) << name;
    EXPECT_EQ(DBFTAB.NFILES, 5);
    EXPECT_EQ(DBFTAB.ICURF, 5);
    EXPECT_EQ(slot_name(1), "f1.krd");
    EXPECT_THAT(output(), IsEmpty());

    ASSERT_EQ(open("f6"), 0);
    EXPECT_THAT(output(), ElementsAre(" OPEN FILE LIMIT REACHED -- CLOSING FILE f1.krd"));
    EXPECT_EQ(DBFTAB.NFILES, 5);
    EXPECT_EQ(DBFTAB.ICURF, 1);
    EXPECT_EQ(DBFTAB.ILSTCL, 1);
    EXPECT_EQ(slot_name(1), "f6.krd");
    EXPECT_TRUE(slot_is_open(1));

    ASSERT_EQ(open("f7"), 0);
    EXPECT_THAT(output(), ElementsAre(" OPEN FILE LIMIT REACHED -- CLOSING FILE f2.krd"));
    EXPECT_EQ(DBFTAB.ICURF, 2);

    // A file still in the table only becomes current; nothing is closed.
    ASSERT_EQ(open("f4"), 0);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_EQ(DBFTAB.ICURF, 4);
    EXPECT_EQ(DBFTAB.ILSTCL, 2);

    // The rotation goes on from the slot it closed last, whatever is current.
    ASSERT_EQ(open("f1"), 0);
    EXPECT_EQ(DBFTAB.ICURF, 3);
    EXPECT_EQ(slot_name(3), "f1.krd");
    for (int k = 1; k <= MAXF; ++k) EXPECT_TRUE(slot_is_open(k)) << k;
}

TEST_F(DbftabTest, LowerCaseNameOpensTheFileAsTyped) {
    ASSERT_EQ(open("basin"), 0);
    EXPECT_TRUE(exists("basin.krd"));
    EXPECT_FALSE(exists("BASIN.krd"));
    EXPECT_EQ(slot_name(1), "basin.krd");

    // A final colon is no part of the name; an extension is kept.
    ASSERT_EQ(open("Flow.Dss:"), 0);
    EXPECT_TRUE(exists("Flow.Dss"));
    EXPECT_EQ(slot_name(2), "Flow.Dss");
}

TEST_F(DbftabTest, OneFileUnderTwoNamesIsOneSlot) {
    ASSERT_EQ(open("data"), 0);
    ASSERT_EQ(open("other"), 0);
    for (const char* name : {"data", "data.krd", "./data", "./data.krd"}) {
        ASSERT_EQ(open(name), 0) << name;
        EXPECT_EQ(DBFTAB.NFILES, 2) << name;
        EXPECT_EQ(DBFTAB.ICURF, 1) << name;
        ASSERT_EQ(open("other"), 0);
    }
    // Through a link as well.
    std::filesystem::create_symlink("data.krd", "alias.krd");
    ASSERT_EQ(open("alias"), 0);
    EXPECT_EQ(DBFTAB.NFILES, 2);
    EXPECT_EQ(DBFTAB.ICURF, 1);
}

// Names that differ in case are different files, each in its own slot and
// known by its own name; the name that reaches no file must exist fails.
TEST_F(DbftabTest, NamesDifferingInCaseAreDifferentFiles) {
    ASSERT_EQ(open("MyData"), 0);
    ASSERT_EQ(open("MYDATA.KRD"), 0);
    EXPECT_EQ(DBFTAB.NFILES, 2);
    EXPECT_EQ(slot_name(1), "MyData.krd");
    EXPECT_EQ(slot_name(2), "MYDATA.KRD");
    EXPECT_TRUE(exists("MyData.krd"));
    EXPECT_TRUE(exists("MYDATA.KRD"));
    ASSERT_EQ(open("MyData.krd"), 0);
    EXPECT_EQ(DBFTAB.ICURF, 1);
    FixedText<kDbfNameLen> name("MYDATA");
    int status = 1;
    FILOPN(name.span(), status, "mydata");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(DBFTAB.NFILES, 2);
}

TEST_F(DbftabTest, MissingFileThatMustExist) {
    ASSERT_EQ(open("f1"), 0);
    FixedText<kDbfNameLen> name("NEW");
    int status = 1;
    FILOPN(name.span(), status, "new");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(name.trimmed(), "new.krd");
    EXPECT_THAT(output(), ElementsAre(" *** ERROR *** Unable to create KRD File", " KRD File: new.krd"));
    EXPECT_FALSE(exists("new.krd"));
    EXPECT_EQ(DBFTAB.NFILES, 1);
    EXPECT_EQ(DBFTAB.ICURF, 1);

    // Any other mode creates it.
    status = 0;
    FILOPN(name.span(), status, "new");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists("new.krd"));
}

TEST_F(DbftabTest, FailedOpenLeavesTheTableAsItWas) {
    {
        std::ofstream junk("junk.krd", std::ios::binary);
        junk << std::string(4096, 'x');
    }
    ASSERT_EQ(open("f1"), 0);
    ASSERT_EQ(open("f2"), 0);
    ASSERT_EQ(open("f1"), 0);
    output();

    // Room left: the new slot is given back. A file that is no KRD file, and
    // one that cannot be opened or created at all (the library's positive
    // "unable to open"), both fail.
    for (const char* bad : {"junk", "missing/f9"}) {
        SCOPED_TRACE(bad);
        EXPECT_LT(open(bad), 0);
        EXPECT_THAT(output().back(), " *** ERROR ***  ERROR DETECTED IN KRD FILE");
        EXPECT_EQ(DBFTAB.NFILES, 2);
        EXPECT_EQ(DBFTAB.ICURF, 1);
    }

    // Table full: the file the rotation closed is open again, and the
    // rotation does not advance.
    for (const char* name : {"f3", "f4", "f5"}) ASSERT_EQ(open(name), 0);
    ASSERT_EQ(open("f2"), 0);
    output();
    for (const char* bad : {"junk", "missing/f9"}) {
        SCOPED_TRACE(bad);
        EXPECT_LT(open(bad), 0);
        EXPECT_THAT(output().front(), " OPEN FILE LIMIT REACHED -- CLOSING FILE f1.krd");
        EXPECT_EQ(DBFTAB.NFILES, 5);
        EXPECT_EQ(DBFTAB.ICURF, 2);
        EXPECT_EQ(DBFTAB.ILSTCL, 0);
        EXPECT_EQ(slot_name(1), "f1.krd");
        EXPECT_TRUE(slot_is_open(1));
    }
    EXPECT_EQ(std::filesystem::file_size("junk.krd"), 4096U);

    ASSERT_EQ(open("f6"), 0);
    EXPECT_EQ(DBFTAB.ICURF, 1);
}

TEST_F(DbftabTest, OpenWithoutNameFailsQuietly) {
    command("OPEN");
    int status = 0;
    open_krd_command(status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_EQ(DBFTAB.NFILES, 0);
}

// A name that fits the table only without its extension is refused, and
// the refusal says why, with the limit.
TEST_F(DbftabTest, NameTooLongForTheTableIsRefused) {
    const std::string name(kDbfNameLen - 2, 'a');
    EXPECT_EQ(open(name), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR *** Unable to create KRD File", " KRD File: " + name,
                                      " FILE NAME LONGER THAN 83 CHARACTERS"));
    EXPECT_EQ(DBFTAB.NFILES, 0);
}

// A file the program has open on one of its units (the listing, the
// tabulation file, a log) is no KRD file to open or create: the records and
// the unit's lines would write over each other. Also while the unit has not
// written anything yet (an empty file, which an open would make a KRD file).
TEST_F(DbftabTest, FileOpenOnAUnitIsRefused) {
    constexpr int kListing = 16;
    for (const char* listing : {"new.krd", "listing.txt"}) {
        SCOPED_TRACE(listing);
        ASSERT_EQ(unit_open(kListing, listing, UnitStatus::Unknown), 0);
        for (const int mode : {0, 1}) {
            FixedText<kDbfNameLen> name(listing);
            int status = mode;
            FILOPN(name.span(), status, listing);
            EXPECT_EQ(status, -1);
            EXPECT_THAT(output(), ElementsAre(" *** ERROR *** Unable to open KRD File",
                                              " KRD File: " + std::string(listing),
                                              " THE FILE IS OPEN AS ANOTHER FILE OF THIS RUN"));
            EXPECT_EQ(DBFTAB.NFILES, 0);
        }
        unit_write(kListing, "the listing's line");
        ASSERT_EQ(unit_close(kListing), 0);
        std::ifstream in(listing);
        std::string line;
        EXPECT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "the listing's line");
    }
    // Closed, the file is an ordinary name again (here no KRD file).
    EXPECT_LT(open("listing.txt"), 0);
    EXPECT_THAT(output().back(), " *** ERROR ***  ERROR DETECTED IN KRD FILE");
}

// A home directory that makes a name too long for the table is refused,
// never cut: two names cut alike would be taken for one file.
TEST_F(DbftabTest, NameTooLongWithItsHomeDirectoryIsRefused) {
    const StartFlags saved = STFLAG;
    const std::string home = "home/" + std::string(72, 'h');
    STFLAG.VHMON = -1;
    STFLAG.VHMDIR = home;
    STFLAG.VHMLEN = static_cast<int32_t>(home.size());
    std::filesystem::create_directories(home);
    // Cut to 83 characters, this name would end in a name of its own:
    // home/a.krd.
    EXPECT_EQ(open("$VARN_HOME/a.krd.krd"), -1);  // 77 + 10 characters
    EXPECT_THAT(output().back(), " FILE NAME LONGER THAN 83 CHARACTERS");
    EXPECT_EQ(DBFTAB.NFILES, 0);
    EXPECT_EQ(open("$VARN_HOME/a"), 0);  // 77 + 2 + 4 characters
    EXPECT_EQ(slot_name(1), home + "/a.krd");
    STFLAG = saved;
}

TEST_F(DbftabTest, CloseAllClosesEverySlot) {
    for (const char* name : {"f1", "f2", "f3"}) ASSERT_EQ(open(name), 0);
    close_all_krd_files();
    for (int k = 1; k <= 3; ++k) EXPECT_FALSE(slot_is_open(k)) << k;
    // Another process can now take the files.
    std::array<int32_t, IFL_CALLER_SIZE> table{};
    int32_t status = 0;
    ZOPEN(table, "f2.krd", status);
    EXPECT_EQ(status, 0);
    ZCLOSE(table);
}

}  // namespace
