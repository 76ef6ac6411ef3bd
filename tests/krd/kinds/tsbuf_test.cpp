/*
 * Checks that krd_to_single narrows doubles to floats in range, overflows to signed infinity and
 * keeps NaN.
 */
#include "krd/kinds/tsbuf.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kFloatMax = std::numeric_limits<float>::max();

TEST(ToSingle, ValuesWithinRangeNarrowAsACastDoes) {
    // 1.0e-40 is below the smallest normal float, so it narrows to a subnormal.
    for (const double v : {0.0, -0.0, 1.0, -2.5, 0.1, 1.0e-40, 3.0e38, -3.0e38, kFloatMax, -kFloatMax}) {
        EXPECT_EQ(krd_to_single(v), static_cast<float>(v)) << v;
    }
}

TEST(ToSingle, ValuesBeyondRangeBecomeInfinitiesOfTheirSign) {
    // Casting a finite double beyond about 3.4e38 is undefined, so infinity is expected by name.
    for (const double v : {1.0e39, 1.0e300, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(krd_to_single(v), kInf) << v;
        EXPECT_EQ(krd_to_single(-v), -kInf) << -v;
    }
}

TEST(ToSingle, NotANumberStaysNotANumber) {
    // NaN equals nothing, itself included, so EXPECT_EQ would fail here.
    EXPECT_TRUE(std::isnan(krd_to_single(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
