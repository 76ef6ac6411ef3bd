// The kit the math functions share: whole-number parameters, the masked
// loop, and results that start without an earlier variable's quality words.
#include "mathlib/fnkit.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;

namespace {

TEST(WholeNumber, TruncatesAfterTheBiasAndRefusesWhatDoesNotFit) {
    struct Case {
        float x;
        float bias;
        bool ok;
        int32_t n;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2.9999F, kWholeBias, true, 3},   {2.9999F, 0.0F, true, 2},
        {-2.9999F, kWholeBias, true, -2}, {-0.5F, kWholeBias, true, 0},
        {7.0F, kWholeBias, true, 7},      {2.0e9F, kWholeBias, true, 2000000000},
        {3.0e9F, kWholeBias, false, 0},   {-3.0e9F, kWholeBias, false, 0},
        {inf, kWholeBias, false, 0},      {-inf, 0.0F, false, 0},
        {nan, kWholeBias, false, 0},      {1.0e30F, 0.0F, false, 0},
    };
    for (const Case& c : cases) {
        int32_t n = -77;
        EXPECT_EQ(whole_number(c.x, c.bias, n), c.ok) << c.x;
        EXPECT_EQ(n, c.ok ? c.n : -77) << c.x;
    }
}

class Kit : public MathCall {};

TEST_F(Kit, RefusedParameterWritesTheFunctionsMessage) {
    prepare("NOFUNC", {"1E30", "4.9999"});
    int status = 0;
    int32_t n = 0;
    EXPECT_TRUE(whole_parameter(2, " ERROR - N TOO LARGE", n, status));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(whole_parameter(1, " ERROR - N TOO LARGE", n, status));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(n, 5);
    EXPECT_THAT(output(), ElementsAre("  ERROR - N TOO LARGE"));
}

TEST_F(Kit, MaskedLoopVisitsComputedElementsOnly) {
    FNPARM.IFMASK(2) = kMaskFalse;
    FNPARM.IFMASK(4) = kMaskMissing;
    std::vector<int32_t> seen;
    for_unmasked(5, [&](int32_t i) { seen.push_back(i); });
    EXPECT_THAT(seen, ElementsAre(1, 3, 5));
    seen.clear();
    for_unmasked(-3, [&](int32_t i) { seen.push_back(i); });
    EXPECT_TRUE(seen.empty());
    FNPARM.IFMASK.all()[NTSV - 1] = kMaskFalse;
    int32_t count = 0;
    for_unmasked(NTSV + 10, [&](int32_t) { ++count; });
    EXPECT_EQ(count, NTSV - 3);
}

TEST_F(Kit, SpansStopAtTheSlot) {
    const int32_t q = series("Q", {1.0F, 2.0F, 3.0F});
    EXPECT_EQ(slot_values(q, 2).size(), 2U);
    EXPECT_EQ(slot_flags(q, -1).size(), 0U);
    EXPECT_EQ(slot_times(q, NTSV + 1).size(), static_cast<std::size_t>(NTSV));
    EXPECT_EQ(common_count(9, {slot_values(q, 3).size(), mask_first(5).size()}), 3U);
}

// A result re-defined under the name of a series with quality words keeps
// none of them, and flags past its new count are missing.
TEST_F(Kit, RedefinedResultStartsWithoutQualityWords) {
    series("Q", {4.0F, 9.0F});
    const int32_t r = series("R", {1.0F, 2.0F, 3.0F}, {0, 1, 2});
    VARLST.QPRES(r) = -1;
    VARLST.VQUAL(1, r) = 5;
    VARLST.VQUAL(3, r) = 7;
    EXPECT_EQ(call("SQRT", {"Q"}, "R"), 0);
    EXPECT_EQ(VARLST.QPRES(r), 0);
    EXPECT_EQ(VARLST.VQUAL(1, r), 0);
    EXPECT_EQ(VARLST.VQUAL(3, r), 0);
    EXPECT_THAT(flags_of(r), ElementsAre(0, 0));
    EXPECT_EQ(VARLST.VFLAG(3, r), kFlagMissing);

    const int32_t g = series("G", {1.0F});
    VARLST.QPRES(g) = -1;
    VARLST.VQUAL(1, g) = 5;
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}, "G"), 0);
    EXPECT_EQ(VARLST.QPRES(g), 0);
    EXPECT_EQ(VARLST.VQUAL(1, g), 0);
}

// A result that is its own parameter keeps its words: the function reads them.
TEST_F(Kit, ResultThatIsItsInputKeepsItsWords) {
    const int32_t q = series("Q", {4.0F, 9.0F});
    VARLST.QPRES(q) = -1;
    VARLST.VQUAL(2, q) = 5;
    EXPECT_EQ(call("SQRT", {"Q"}, "Q"), 0);
    EXPECT_EQ(VARLST.QPRES(q), -1);
    EXPECT_EQ(VARLST.VQUAL(2, q), 5);
    EXPECT_THAT(values_of(q), ElementsAre(2.0F, 3.0F));
}

}  // namespace
