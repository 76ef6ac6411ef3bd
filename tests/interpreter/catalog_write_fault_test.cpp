// CATALOG on a full or failing disk: a lock file whose first bytes cannot be
// written is said as such, with the reason, never as a catalog in use; no
// empty catalog or lock file the making created is left, and a catalog that
// was there before stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbftab_fixture.h"
#include "interpreter/catalog.h"
#include "krd/kinds/catfmt.h"
#include "support/failnote.h"
#include "support/faultseam.h"
#include "temp_dir.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class CatalogWriteFault : public KrdCatalogTest {
protected:
    void SetUp() override {
        KrdCatalogTest::SetUp();
        ASSERT_EQ(open("basin"), 0);
        for (int k = 1; k <= 3; ++k) store_record("/BASIN/LOC" + std::to_string(k) + "/FLOW//1DAY/OBS/", "T");
    }
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        KrdCatalogTest::TearDown();
    }
};

TEST_F(CatalogWriteFault, ALockFileThatCannotBeWrittenIsSaidAndNoEmptyFileIsLeft) {
    const struct {
        FileFault fault;
        const char* reason;
    } cases[] = {
        {FileFault::kNoSpace, "No space left on device"},
        {FileFault::kIoError, "Input/output error"},
    };
    const std::string lock = dir_ + "/basin.krk";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        close_catalog();
        std::filesystem::remove("basin.krc");
        std::filesystem::remove("basin.krk");
        output();
        take_failure_note();
        // Every write from now on fails, as on a full disk.
        set_file_fault(FileCall::kWrite, 1, c.fault, true);
        EXPECT_EQ(CATOPN(false, true), CatalogReady::Empty);
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        const auto lines = output();
        EXPECT_THAT(lines, Contains(" **** ERROR - ZCAT:  Cannot Use the Catalog Lock File (New Catalog Not Created)"));
        EXPECT_THAT(lines, Contains(" basin.krk: write failed: " + std::string(c.reason)));
        EXPECT_THAT(lines, Not(Contains(HasSubstr("Currently in use"))));
        EXPECT_TRUE(take_failure_note());
        EXPECT_FALSE(exists("basin.krc"));
        EXPECT_FALSE(exists("basin.krk"));
        EXPECT_EQ(DBFTAB.DBFW2[0], 0);
    }
    // The disk takes writes again: the catalog is made.
    EXPECT_EQ(CATOPN(false, true), CatalogReady::Ready);
    EXPECT_THAT(file_text(dir_ + "/basin.krc"), HasSubstr("/BASIN/LOC3/FLOW//1DAY/OBS/"));
    EXPECT_EQ(std::filesystem::file_size(lock), 4U);
}

TEST_F(CatalogWriteFault, ACatalogThatWasThereStaysWhenItsLockFileCannotBeWritten) {
    ASSERT_EQ(CATOPN(false, true), CatalogReady::Ready);
    const std::string before = file_text(dir_ + "/basin.krc");
    close_catalog();
    std::filesystem::remove("basin.krk");
    output();
    set_file_fault(FileCall::kWrite, 1, FileFault::kNoSpace, true);
    EXPECT_EQ(CATOPN(false, true, "", true), CatalogReady::Empty);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    EXPECT_THAT(output(), Contains(" basin.krk: write failed: No space left on device"));
    EXPECT_EQ(file_text(dir_ + "/basin.krc"), before);
    EXPECT_FALSE(exists("basin.krk"));
}

}  // namespace
