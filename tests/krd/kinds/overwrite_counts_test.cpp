// The root's record count and dead words, and each record's logical count,
// follow every overwrite (in place at the same size, smaller, larger within
// the record's space, moved to the end of the file) and deletion: checked
// after each against what the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krd/kinds/itsread.h"
#include "krd/kinds/itsstore.h"
#include "krd/store/file_counts.h"
#include "krd/store/recio_fixture.h"
#include "support/dates.h"

namespace {

using dirtest::Table;
using reciotest::Parts;

class OverwriteCounts : public reciotest::RecioTest {
protected:
    krdcounts::Counts counts(Table& t, std::string_view name) {
        ZBDUMP(t, 1);
        return krdcounts::file_counts(file_name(std::string(name) + ".krd"));
    }
};

// A record rewritten again and again: its spare words are dead words once,
// however often it is rewritten at the same size.
TEST_F(OverwriteCounts, DeadWordsCountEachWordOnce) {
    constexpr std::string_view kPath = "/COUNT/LOC/FLOW//1HOUR/OBS/";
    struct Step {
        const char* what;
        int32_t ndata;  // 0: deleted
        bool known;     // the change of root word 7 is known beforehand:
        int32_t dead_change;
    };
    constexpr auto kSteps = std::to_array<Step>({
        {"new", 100, true, 0},
        {"smaller, in place", 60, true, 40},
        {"same size", 60, true, 0},
        {"same size again", 60, true, 0},
        {"same size a third time", 60, true, 0},
        {"larger, within its space", 90, true, -30},
        {"its whole space", 100, true, -10},
        {"larger than its space: moved", 150, false, 0},
        {"smaller after the move", 50, true, 100},
        {"deleted", 0, false, 0},
    });
    Table& t = open("dead", 1);
    Parts other = reciotest::parts(0, 0, 0, 25, 9);
    ASSERT_EQ(put(t, "/COUNT/OTHER/FLOW//1HOUR/OBS/", other), 0);
    for (const Step& s : kSteps) {
        const int32_t dead = root(t, ROOT_DEAD);
        if (s.ndata > 0) {
            Parts p = reciotest::parts(0, 0, 0, s.ndata, s.ndata);
            ASSERT_EQ(put(t, kPath, p), 0) << s.what;
        } else {
            ASSERT_TRUE(remove(t, kPath)) << s.what;
        }
        if (s.known) {
            EXPECT_EQ(root(t, ROOT_DEAD) - dead, s.dead_change) << s.what;
        }
        const krdcounts::Counts c = counts(t, "dead");
        EXPECT_TRUE(c.agree()) << s.what << ": " << c.text();
    }
    close(t);
}

// An irregular series rewritten in place keeps its record's logical count
// (what a catalog lists) equal to the values it holds: 98 values, then 4
// replacing a window of 7.
TEST_F(OverwriteCounts, TheLogicalCountFollowsAnOverwriteInPlace) {
    constexpr std::string_view kSeries = "/COUNT/LOC/STAGE//IR-MONTH/OBS/";
    constexpr std::string_view kBlock = "/COUNT/LOC/STAGE/01JAN2000/IR-MONTH/OBS/";
    const int32_t base = YMDDAY(2000, 1, 1);
    const auto store = [&](Table& t, const std::vector<int32_t>& hours) {
        std::vector<int32_t> times;
        std::vector<float> values;
        for (const int32_t h : hours) {
            times.push_back(h * 60);
            values.push_back(static_cast<float>(h));
        }
        int32_t status = -99;
        ZSITS(t, kSeries, times, values, static_cast<int32_t>(times.size()), base, {}, false, "FEET", "INST-VAL", {}, 0,
              kItsReplace, status);
        return status;
    };
    Table& t = open("logical", 1);
    std::vector<int32_t> hours;
    for (int32_t h = 1; h <= 98; ++h) hours.push_back(h);
    ASSERT_EQ(store(t, hours), 0);
    ASSERT_EQ(store(t, {10, 12, 14, 16}), 0);
    int32_t nuhead = 0, ndata = 0, status = 0;
    ZRDINF(t, kBlock, nuhead, ndata, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(krd_info_word(KRDWRK.NPW + INF_NLDATA), 95);
    const krdcounts::Counts c = counts(t, "logical");
    EXPECT_TRUE(c.agree()) << c.text();
    close(t);
}

}  // namespace
