// "CORR", "SDEV" and "SKEW".
#include "mathlib/correlation.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks CORR, a straight-line fit of one series on another, and SDEV and SKEW, the moments of a
// single series. A test stores series, runs a function with call() and reads the chosen statistic
// from OUT through result(). CORR also leaves its seven statistics in the shared record CORREC,
// which several tests preload or read directly. The large cases recompute every figure in double
// precision, skipping the same missing and masked elements; the small ones pin down refusals and
// limits.
class Correlation : public MathCall {
protected:
    // The base setup runs first, then the fit record is cleared, because CORREC is global and
    // would otherwise carry the statistics of the previous test into this one.
    void SetUp() override {
        MathCall::SetUp();
        CORREC = FitRecord{};
    }

    static float result() { return VARLST.SVAL(slot_of("OUT")); }

    // Relative above 1 and absolute below it: a wanted 0.003 is allowed 2e-5, not 6e-8. A NaN
    // fails, since the comparison is then false.
    static testing::AssertionResult near(double got, double want, double rel = 2e-5) {
        if (std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want))) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << got << " vs " << want;
    }
};

// A few thousand pairs with a large common offset, missing values in either
// series, valid values flagged 1 and 2, and IF-masked elements.
struct PairData {
    std::vector<float> x, y;
    std::vector<int32_t> fx, fy;
    std::vector<int32_t> mask;
};

// The mean of 2000 against a spread of 12 is a hard case for raw sums: squares near 4,000,000 have
// to yield a variance of 144. The fixed seed repeats the same pairs in each run, with a slope near
// 0.8 and a determination near 0.85.
PairData make_pairs(int n) {
    std::mt19937 gen(29);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::normal_distribution<double> spread(0.0, 12.0);
    PairData d;
    for (int i = 0; i < n; ++i) {
        const double x = 2000.0 + spread(gen);
        d.x.push_back(static_cast<float>(x));
        d.y.push_back(static_cast<float>(7.0 + 0.8 * x + noise(gen)));
        d.fx.push_back(i % 17 == 3 ? 3 : i % 5 == 1 ? 1 : 0);
        d.fy.push_back(i % 23 == 4 ? 3 : i % 7 == 2 ? 2 : 0);
        d.mask.push_back(i % 31 == 5 ? 1 : 0);
        // The value is replaced only after y has been derived from x, so a missing x still leaves
        // a sensible y. A function that ignored the other series' flag would then count that y.
        if (d.fx.back() == 3) d.x.back() = RMISS;
        if (d.fy.back() == 3) d.y.back() = RMISS;
    }
    return d;
}

TEST_F(Correlation, FitAgainstOrdinaryLeastSquares) {
    const PairData d = make_pairs(4000);
    series("X", d.x, d.fx);
    series("Y", d.y, d.fy);

    // Independent oracle: centred sums in double precision.
    double m = 0, sx = 0, sy = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        if (d.fx[i] == 3 || d.fy[i] == 3 || d.mask[i] != 0) continue;
        ++m;
        sx += d.x[i];
        sy += d.y[i];
    }
    const double mx = sx / m, my = sy / m;
    double sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        if (d.fx[i] == 3 || d.fy[i] == 3 || d.mask[i] != 0) continue;
        sxx += (d.x[i] - mx) * (d.x[i] - mx);
        sxy += (d.x[i] - mx) * (d.y[i] - my);
        syy += (d.y[i] - my) * (d.y[i] - my);
    }
    const double b = sxy / sxx;
    const double a = my - b * mx;
    const double r2 = sxy * sxy / (sxx * syy);
    double sse = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        if (d.fx[i] == 3 || d.fy[i] == 3 || d.mask[i] != 0) continue;
        const double e = d.y[i] - (a + b * d.x[i]);
        sse += e * e;
    }
    // Listed in the order of the CORR index, 1 to 7: count, constant, slope, determination,
    // standard error, and the last two adjusted for degrees of freedom. The plain error divides by
    // m - 1 and the adjusted one by m - 2.
    const std::vector<double> want = {m, a, b, r2, std::sqrt(sse / (m - 1)),
                                      1 - (1 - r2) * (m - 1) / (m - 2), std::sqrt(sse / (m - 2))};
    for (int index = 1; index <= 7; ++index) {
        // The mask is set again before each call, so the loop does not depend on it outlasting the
        // call before.
        for (std::size_t i = 0; i < d.mask.size(); ++i) FNPARM.IFMASK(static_cast<int>(i) + 1) = d.mask[i];
        ASSERT_EQ(call("CORR", {"X", "Y", std::to_string(index)}), 0);
        // The constant gets ten times the tolerance because it is the mean of y less slope times
        // the mean of x: a slope error is multiplied by about 2000.
        EXPECT_TRUE(near(result(), want[static_cast<std::size_t>(index - 1)], index == 2 ? 2e-4 : 2e-5))
            << "index " << index;
    }
    const auto lines = output();
    ASSERT_GE(lines.size(), 7U);
    EXPECT_EQ(lines[0], free_line(" NUMBER OF VALID PAIRS FOR CORRELATION", static_cast<float>(m)));
    EXPECT_EQ(lines[6].substr(0, 43), "  STANDARD ERROR ADJ FOR DEGREES OF FREEDOM");
}

TEST_F(Correlation, IndexIsReadWithItsBiasAndOutOfRangeMeansSeven) {
    series("X", {1, 2, 3, 4, 6});
    series("Y", {2, 4, 5, 4, 5});
    struct Case {
        std::string index;
        int used;
        bool warned;
    };
    for (const Case& c : std::vector<Case>{{"0", 7, true}, {"8", 7, true}, {"-3", 7, true},
                                           {"3.995", 4, false}, {"6.98", 6, false}}) {
        // The index gets 0.01 added and is then cut to a whole number: 3.995 becomes 4.005 and so
        // 4, while 6.98 becomes 6.99 and so 6. The range check follows, and a value outside 1 to 7
        // falls back to 7 with two extra lines.
        ASSERT_EQ(call("CORR", {"X", "Y", c.index}), 0) << c.index;
        EXPECT_EQ(result(), CORREC(c.used)) << c.index;
        const auto lines = output();
        ASSERT_EQ(lines.size(), c.warned ? 9U : 7U) << c.index;
        if (c.warned) {
            const int typed = static_cast<int>(std::stof(c.index) + 0.01F);  // -3 reads as -2
            EXPECT_EQ(lines[7], free_line("WARNING - INVALID INDEX ENTERED", typed));
            EXPECT_EQ(lines[8], free_line(" SETTING INDEX VALUE EQUAL TO 7"));
        }
        // Removing OUT lets the next round create it afresh. A result stored over an existing name
        // writes a line of its own, which would upset the exact counts of 7 and 9.
        CLRVAR(slot_of("OUT"));
    }
}

// The first operand is the independent series, so swapping the two changes the divisor of the
// slope and not just its label.
TEST_F(Correlation, OperandOrderChoosesTheDependentSeries) {
    series("X", {1, 2, 3, 4});
    series("Y", {2, 2, 4, 4});
    ASSERT_EQ(call("CORR", {"X", "Y", "3"}), 0);
    EXPECT_FLOAT_EQ(result(), 0.8F);  // sxy 4 / sxx 5
    ASSERT_EQ(call("CORR", {"Y", "X", "3"}), 0);
    EXPECT_FLOAT_EQ(result(), 1.0F);  // sxy 4 / syy 4
}

// Three pairs remain, (1,1), (3,3) and (5,5), which lie on a perfect line. A 9 let in from either
// dropped pair would bend the slope away from 1.
TEST_F(Correlation, MissingOrMaskedPairsLeaveEverySum) {
    series("X", {1, 2, 3, 4, 5, 6}, {0, 3, 0, 0, 0, 0});
    series("Y", {1, 9, 3, 9, 5, 6}, {0, 0, 0, 3, 0, 0});
    FNPARM.IFMASK(6) = 1;
    ASSERT_EQ(call("CORR", {"X", "Y", "1"}), 0);
    EXPECT_EQ(result(), 3.0F);
    EXPECT_FLOAT_EQ(CORREC(kFitSlope), 1.0F);
    EXPECT_FLOAT_EQ(CORREC(kFitDetermination), 1.0F);
    EXPECT_EQ(CORREC(kFitStdError), 0.0F);  // 1 - r2 held at 0 before the root
}

// 2000.1 has no exact float form, so rounding in the sums could fake a small variance; the refusal
// must hold all the same. The 42 shows that a refused fit leaves the earlier record untouched.
TEST_F(Correlation, EqualIndependentValuesAreRefused) {
    series("X", {2000.1F, 2000.1F, 2000.1F, 2000.1F});
    series("Y", {1, 2, 3, 5});
    CORREC(kFitSlope) = 42.0F;
    EXPECT_EQ(call("CORR", {"X", "Y", "3"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - NO VARIANCE IN INDEPENDENT SERIES")));
    EXPECT_EQ(CORREC(kFitSlope), 42.0F);
}

// With no variance in y the determination would be 0 divided by 0, so it is reported as 0 and both
// standard errors as 0.
TEST_F(Correlation, EqualDependentValuesGiveAFlatLine) {
    series("X", {1, 2, 3, 5});
    series("Y", {3.3F, 3.3F, 3.3F, 3.3F});
    ASSERT_EQ(call("CORR", {"X", "Y", "3"}), 0);
    EXPECT_EQ(CORREC(kFitSlope), 0.0F);
    EXPECT_FLOAT_EQ(CORREC(kFitConstant), 3.3F);
    EXPECT_EQ(CORREC(kFitDetermination), 0.0F);
    EXPECT_EQ(CORREC(kFitStdError), 0.0F);
    EXPECT_EQ(CORREC(kFitAdjStdError), 0.0F);
}

TEST_F(Correlation, TwoPairsGiveFreshStatisticsWithoutTheAdjustedOnes) {
    series("X", {1, 2, 3}, {0, 0, 3});
    series("Y", {5, 7, 1});
    // The nines would expose a statistic left over from an earlier fit. Two pairs fix the line y =
    // 3 + 2x exactly, but the adjusted figures divide by m - 2 = 0 and are set missing.
    CORREC = FitRecord{{9, 9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(call("CORR", {"X", "Y", "2"}), 0);
    EXPECT_EQ(result(), 3.0F);
    EXPECT_THAT(CORREC.value, ElementsAre(2.0F, 3.0F, 2.0F, 1.0F, 0.0F, RMISS, RMISS));
}

TEST_F(Correlation, TooFewValuesOrPairs) {
    series("ONE", {1});
    series("X", {1, 2, 3});
    series("Y", {1, 2, 3}, {3, 3, 0});
    EXPECT_EQ(call("CORR", {"ONE", "ONE", "1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line("*** ERROR - NOT ENOUGH DATA  ***")));
    // Y has only one valid value, so a single pair is left. Unlike the one-element series above,
    // this fails without a message.
    EXPECT_EQ(call("CORR", {"X", "Y", "1"}), -1);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_EQ(call("CORR", {"X", "3", "1"}), -1);  // a number is no series
    EXPECT_EQ(call("CORR", {"X", "ONE", "1"}), -1);  // counts differ
}

// Moments: mean, n - 1 standard deviation and bias-corrected skew.
TEST_F(Correlation, MomentsAgainstTheirDefinitions) {
    std::mt19937 gen(7);
    std::exponential_distribution<double> tail(0.2);
    std::vector<float> v;
    std::vector<int32_t> f;
    for (int i = 0; i < 5000; ++i) {
        v.push_back(static_cast<float>(30000.0 + tail(gen)));
        f.push_back(i % 13 == 0 ? 3 : i % 9 == 0 ? 2 : 0);
    }
    series("Q", v, f);
    double n = 0, s = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (f[i] != 3 && i % 11 != 0) { ++n; s += v[i]; }
    }
    const double mean = s / n;
    double m2 = 0, m3 = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (f[i] == 3 || i % 11 == 0) continue;
        m2 += (v[i] - mean) * (v[i] - mean);
        m3 += (v[i] - mean) * (v[i] - mean) * (v[i] - mean);
    }
    const double sd = std::sqrt(m2 / (n - 1));
    const double g1 = (m3 / n) / std::pow(m2 / n, 1.5);
    // Corrects the plain skew for sample size. For 1, 2, 10 the plain value is about 0.675 and the
    // factor sqrt(3 * 2) / 1 raises it to about 1.65. The divisor n - 2 is why three valid values
    // are needed.
    const double skew = std::sqrt(n * (n - 1)) / (n - 2) * g1;
    const auto mask = [] {
        // IFMASK counts from 1, so elements 1, 12, 23 here are the indices 0, 11, 22 that the sums
        // above skip.
        for (int i = 1; i <= 5000; i += 11) FNPARM.IFMASK(i) = 1;
    };
    mask();
    ASSERT_EQ(call("SDEV", {"Q"}), 0);
    EXPECT_TRUE(near(result(), sd));
    CLRVAR(slot_of("OUT"));
    mask();
    ASSERT_EQ(call("SKEW", {"Q"}), 0);
    EXPECT_TRUE(near(result(), skew, 1e-4));
    const auto lines = output();
    // Each of the two calls writes five lines, so the SKEW report starts at index 5.
    ASSERT_EQ(lines.size(), 10U);
    int missing = 0;
    for (std::size_t i = 0; i < v.size(); ++i) missing += (f[i] == 3 && i % 11 != 0) ? 1 : 0;
    EXPECT_EQ(lines[5], free_line(" NUMBER OF VALID PAIRS", static_cast<int>(n)));
    EXPECT_EQ(lines[6], free_line(" NUMBER OF MISSING VALUES", missing));
    EXPECT_EQ(lines[7].substr(0, 7), "  MEAN ");
}

TEST_F(Correlation, SmallMomentCases) {
    series("A", {1, 2, 3});
    series("C", {4, 4, 4, 4});
    series("S", {1, 2, 10});
    ASSERT_EQ(call("SDEV", {"A"}), 0);
    EXPECT_EQ(result(), 1.0F);
    ASSERT_EQ(call("SKEW", {"C"}), 0);
    // Equal values have no variance to divide by, and the skew is given as 0.
    EXPECT_EQ(result(), 0.0F);
    ASSERT_EQ(call("SKEW", {"S"}), 0);
    EXPECT_GT(result(), 0.0F);
    // Masked elements count as neither valid nor missing.
    FNPARM.IFMASK(4) = 1;
    ASSERT_EQ(call("SDEV", {"C"}), 0);
    const auto lines = output();
    // Counted from the end, because the calls before this one have left their lines in the same
    // list.
    EXPECT_EQ(lines[lines.size() - 5], free_line(" NUMBER OF VALID PAIRS", 3));
    EXPECT_EQ(lines[lines.size() - 4], free_line(" NUMBER OF MISSING VALUES", 0));
}

TEST_F(Correlation, MomentFailures) {
    series("TWO", {1, 2});
    series("M", {1, RMISS, 3}, {0, 3, 0});
    EXPECT_EQ(call("SDEV", {"TWO"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line("*** ERROR - NOT ENOUGH DATA  ***")));
    EXPECT_EQ(call("SKEW", {"M"}), -1);
    // M has three elements, enough to pass the length check, but only two valid ones. That is a
    // separate message which reports the count.
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - NOT ENOUGH VALID VALUES TO COMPUTE", 2)));
}

}  // namespace
