// A stop signal while a KRD file's catalog is created and made: at any read,
// write or flush of the making, the process ends by the signal, and the
// catalog file either does not exist, with no "Created Catalog File" line in
// the listing, or holds the whole catalog, with the line; nothing else is
// left beside the KRD file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dbftab_fixture.h"
#include "interpreter/catalog.h"
#include "krd/kinds/catfmt.h"
#include "stop_child.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of a text file that hold the text.
Lines lines_with(const std::string& file, std::string_view text) {
    Lines out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

// The files a making may leave: the KRD file, its catalog and the catalog's
// lock file, and the listing.
const std::set<std::string> kKept{"basin.krd", "basin.krc", "basin.krk", "catalog.lst"};

class CatalogStop : public KrdCatalogTest {
protected:
    // The slot's catalog closed and removed, and its lock file closed, as
    // at the first catalog of a run: the next CATOPN creates them.
    static void forget_catalog() {
        close_catalog();
        std::filesystem::remove("basin.krc");
    }
};

TEST_F(CatalogStop, ACatalogCreatedIsWholeOrNotThere) {
    ASSERT_EQ(open("basin"), 0);
    for (int k = 0; k < 30; ++k)
        store_record("/BASIN/LOC" + std::to_string(k % 7) + "/FLOW/0" + std::to_string(1 + k % 9) + "JAN19" +
                         std::to_string(50 + k / 9) + "/1DAY/OBS/",
                     "T" + std::to_string(k));
    const auto make = [] { EXPECT_EQ(CATOPN(false, true), CatalogReady::Ready); };
    forget_catalog();
    make();
    const Lines whole = lines_with("basin.krc", "/BASIN/");
    ASSERT_EQ(whole.size(), 30u);

    for (const FileCall kind : {FileCall::kRead, FileCall::kWrite, FileCall::kSync}) {
        forget_catalog();
        const int64_t calls = file_calls_of(kind, make);
        for (int64_t n = 1; n <= calls; ++n) {
            const std::string where = std::string(kind == FileCall::kRead ? "read " : kind == FileCall::kWrite ? "write " : "flush ") +
                                      std::to_string(n);
            forget_catalog();
            const std::string listing = dir_ + "/catalog.lst";
            const int status = run_with_stop(listing, kind, n, [&] {
                KRDSET.MUNIT = kStopListingUnit;
                KRDSET.MLEVEL = kLvWarning;
                CATOPN(false, true);
            });
            EXPECT_TRUE(ended_by_stop(status)) << where << ", status " << status;
            const bool made = exists("basin.krc");
            EXPECT_EQ(lines_with(listing, "Created Catalog File").size(), made ? 1u : 0u) << where;
            if (made) {
                EXPECT_EQ(lines_with("basin.krc", "/BASIN/"), whole) << where;
            }
            for (const auto& e : std::filesystem::directory_iterator(dir_)) {
                const std::string file = e.path().filename().string();
                EXPECT_TRUE(kKept.contains(file)) << where << ": " << file << " left behind";
            }
        }
    }
}

}  // namespace
