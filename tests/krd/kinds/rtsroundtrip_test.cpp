#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "krd/store/intervals.h"
#include "rts_fixture.h"

namespace {

using rtstest::Put;
using rtstest::RtsTest;
using rtstest::Table;

class RoundTrip : public RtsTest, public ::testing::WithParamInterface<int> {};

// Every regular interval: a window that starts and ends inside blocks and
// spans at least three of them comes back as stored, in every layout, and
// again after the file is closed and opened.
TEST_P(RoundTrip, WindowOverSeveralBlocks) {
    const KrdInterval& row = KRDINT[static_cast<std::size_t>(GetParam())];
    const int32_t n = 2 * row.per_block + row.per_block / 2 + 1;
    const std::string path = "/BASIN/SITE/FLOW//" + std::string(row.name) + "/RT/";
    int file = 0;
    for (const rtstest::Layout& m : rtstest::kLayouts) {
        SCOPED_TRACE(std::string(row.name) + " " + m.name);
        const std::string name = "rt" + std::to_string(file++);
        Table& t = m.swapped ? open_swapped(name) : open(name);
        const int32_t count = t[ifl_root_word(ROOT_UPDATES) - 1];
        std::vector<float> v(static_cast<std::size_t>(n));
        std::vector<double> d(static_cast<std::size_t>(n));
        Put o;
        o.jcomp = m.jcomp;
        for (int32_t i = 0; i < n; ++i) {
            // Runs of equal whole values let compression save space.
            v[static_cast<std::size_t>(i)] = m.jcomp != 0 ? static_cast<float>(i / 3) : 0.5f * static_cast<float>(i) - 7.0f;
            d[static_cast<std::size_t>(i)] = i + 1.0 / 3.0;
            if (m.flags) o.flags.push_back(i * 16 + 3);
        }
        const int32_t st = m.doubles ? store_d(t, path, "17MAR1995", "2400", d, o) : store(t, path, "17MAR1995", "2400", v, o);
        ASSERT_EQ(st, 0);
        for (int pass = 0; pass < 2; ++pass) {
            const auto g = read(t, path, "17MAR1995", "2400", n, m.flags, m.doubles);
            ASSERT_EQ(g.status, 0);
            ASSERT_EQ(g.n, n);
            if (m.doubles) {
                EXPECT_EQ(g.d, d);
            } else {
                EXPECT_EQ(g.v, v);
            }
            EXPECT_EQ(g.flags_read, m.flags);
            if (m.flags) {
                EXPECT_EQ(g.f, o.flags);
            }
            EXPECT_EQ(g.stored_double, m.doubles);
            EXPECT_EQ(g.units, "CFS     ");
            EXPECT_EQ(g.type, "INST-VAL");
            if (m.jcomp != 0) {
                EXPECT_GT(g.jcomp, 0);
            }
            close(t);
            reopen(t, name);
        }
        // The store was one update: the file's update count, in the file's
        // own byte order, is one more and carries no mark.
        EXPECT_EQ(t[ifl_root_word(ROOT_UPDATES) - 1], count + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(AllRegularIntervals, RoundTrip, ::testing::Range(0, 24),
                         [](const ::testing::TestParamInfo<int>& p) {
                             std::string s(KRDINT[static_cast<std::size_t>(p.param)].name);
                             for (char& c : s)
                                 if (c == '-') c = '_';
                             return s;
                         });

}  // namespace
