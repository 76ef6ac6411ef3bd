// Moving averages: "CMA", "CMA1", "FMA", "FMAW".
#include "mathlib/movavg.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "series_cases.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// An empty subclass gives these tests their own suite name, while the set-up and the helpers stay
// those of MathCall.
class MovingAverage : public MathCall {};

// The centred means of "CMA" computed directly: level 1 .. 4, N odd.
std::vector<Expected> centred_oracle(const VariedSeries& in, int level, int window) {
    const int n = static_cast<int>(in.values.size());
    const auto missing = [&](int i) { return in.flags[static_cast<std::size_t>(i)] == 3; };
    // If each entry is missing, c stops at n and b at -1, which makes the range empty; the bounds
    // tests come before the flag lookups to keep those inside the vector.
    int c = 0;
    while (c < n && missing(c)) ++c;
    int b = n - 1;
    while (b >= 0 && missing(b)) --b;
    const int h = window / 2;
    const bool full = level == 1 || level == 3;
    return centred_means(in.values, missing, c, b, h, full ? c + h : c, full ? b - h : b,
                         level == 1 || level == 2);
}

TEST_F(MovingAverage, CmaOracleAllLevels) {
    // Missing values at both ends and inside, some in runs.
    VariedSeries in = varied_series(400, 20.0F, 15.0F, 17, 2);
    // Value and flag are set together, because the oracle recognises a missing entry by its flag
    // alone. The entries at both ends push c to 2 or more and b to 397 or less.
    for (const int i : {0, 1, 150, 151, 152, 153, 398, 399}) {
        in.values[static_cast<std::size_t>(i)] = RMISS;
        in.flags[static_cast<std::size_t>(i)] = 3;
    }
    in.flags[40] = 2;  // counted like a valid value
    series("Q", in.values, in.flags);
    for (const int window : {3, 9, 25}) {
        for (const int level : {1, 2, 3, 4}) {
            // The previous round's result is removed first, so each level and window starts
            // without an OUT and its slot is looked up again after the call.
            CLRVAR(slot_of("OUT"));
            const std::string word = "LEVEL" + std::to_string(level);
            ASSERT_EQ(call("CMA", {"Q", std::to_string(window), word}), 0);
            const int32_t r = slot_of("OUT");
            expect_oracle(values_of(r), flags_of(r), centred_oracle(in, level, window),
                          "CMA N " + std::to_string(window) + " " + word);
        }
    }
}

TEST_F(MovingAverage, CmaExamplesAndOptionWords) {
    series("Q", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(call("CMA", {"Q", "3"}), 0);  // two parameters: LEVEL3
    // The first and last entries lack a neighbour on one side and stay missing; the second is (1 +
    // 2 + 3) / 3 = 2.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 2, 3, 4, 5, 6, 7, 8, RMISS));
    // The call writes the default word back into the parameter list, where it can be read
    // afterwards.
    EXPECT_EQ(FNPARM.PARNAM(3).trimmed(), "LEVEL3");
    ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL4"}), 0);
    // LEVEL4 fills the ends too. The first entry is 1, not the 1.5 that a one-sided mean of 1 and
    // 2 would give.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    CLRVAR(slot_of("OUT"));
    // An unknown word is not refused: it is replaced by LEVEL3, in the parameter list as well as
    // in the result.
    ASSERT_EQ(call("CMA", {"Q", "3", "XYZ"}), 0);
    EXPECT_EQ(FNPARM.PARNAM(3).trimmed(), "LEVEL3");
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 2, 3, 4, 5, 6, 7, 8, RMISS));
}

TEST_F(MovingAverage, CmaMissingCentreMaskAndEndZones) {
    series("Q", {1, 2, RMISS, 4, 5, 6}, {0, 0, 3, 0, 0, 0});
    ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL3"}), 0);
    // LEVEL3 averages what is present: (1 + 2) / 2 = 1.5, then (2 + 4) / 2 = 3 although the centre
    // itself is missing, then (4 + 5) / 2 = 4.5.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 1.5F, 3, 4.5F, 5, RMISS));
    ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL1"}), 0);
    // LEVEL1 needs each value of the window, and 4, 5, 6 is the one window without the gap.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, RMISS, RMISS, RMISS, 5, RMISS));

    // Masked: untouched (LEVEL3 computes entries other than 1); masked end
    // zones of LEVEL1 and LEVEL3 take the input.
    CLRALL();
    // OUT is filled beforehand with -1 and flag 2, so an entry that the call leaves alone can be
    // told from a computed one.
    const int32_t out = series("OUT", {-1, -1, -1, -1, -1, -1}, {2, 2, 2, 2, 2, 2});
    series("Q", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 1});
    FNPARM.IFMASK(1) = 1;
    FNPARM.IFMASK(3) = 1;
    FNPARM.IFMASK(4) = 2;
    FNPARM.IFMASK(6) = 1;
    ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL3"}), 0);
    // Entry 3 has mask 1 and keeps its -1, while entry 4 has mask 2 and is computed as (3 + 4 + 5)
    // / 3 = 4. Entries 1 and 6 are masked end zones and take 1 and 6 from the input, the latter
    // with its flag 1.
    EXPECT_THAT(values_of(out), ElementsAre(1, 2, -1, 4, 5, 6));
    EXPECT_THAT(flags_of(out), ElementsAre(0, 0, 2, 0, 0, 1));
    ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL1"}), 0);
    // This call works on the OUT left by the LEVEL3 call, so the -1 in entry 3 has now survived
    // both.
    EXPECT_THAT(values_of(out), ElementsAre(1, 2, -1, 4, 5, 6));
}

TEST_F(MovingAverage, CmaRefusals) {
    const int32_t q = series("Q", {1, 2, 3, 4, 5});
    // 4 is even and 1 is too small; 5 and 7 are odd but not shorter than the series of 5 values.
    // The same two lines are printed for each.
    for (const std::string_view n : {"4", "1", "5", "7"}) {
        // Reading the output also empties it, so the exact match below sees just the lines of this
        // call.
        output();
        EXPECT_EQ(call("CMA", {"Q", n, "LEVEL1"}), -1) << n;
        EXPECT_THAT(output(), ElementsAre("  ERROR IN SECOND PARAMETER ",
                                          "  ONLY ODD VALUES ALLOWED FOR SECOND PARAMETER"));
        EXPECT_EQ(slot_of("OUT"), 0);
    }
    output();
    EXPECT_EQ(call("CMA", {"Q", "3"}, "Q"), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      "  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
    EXPECT_THAT(values_of(q), ElementsAre(1, 2, 3, 4, 5));
    // "CMA1" needs all five parameters.
    EXPECT_EQ(call("CMA1", {"Q", "3"}), -1);
}

// A running float sum that adds and later subtracts the big value would lose the small ones: 1e30
// + 0.1 rounds to 1e30, and taking 1e30 away again leaves 0. The means must be right again as soon
// as the window has moved past entry 1.
TEST_F(MovingAverage, FarLargerValueLeavesTheWindow) {
    for (const float big : {100000.0F, 1e30F}) {
        CLRALL();
        std::vector<float> v(40, 0.1F);
        v[0] = big;
        series("Q", v);
        for (const std::string_view name : {"FMA", "FMAW"}) {
            ASSERT_EQ(call(name, {"Q", "3"}), 0);
            // A trailing window of 3 at entry j covers j - 2 .. j, so entry 4 is the first one
            // free of the big value.
            for (int j = 4; j <= 40; ++j) {
                EXPECT_FLOAT_EQ(VARLST.VALUE(j, slot_of("OUT")), 0.1F) << name << big << " " << j;
            }
        }
        ASSERT_EQ(call("CMA", {"Q", "3", "LEVEL4"}), 0);
        // A centred window of 3 covers j - 1 .. j + 1 and is free of entry 1 from j = 3 on. The
        // comparison here is exact.
        for (int j = 3; j <= 40; ++j) EXPECT_EQ(VARLST.VALUE(j, slot_of("OUT")), 0.1F) << big << " " << j;
    }
}

// ------------------------------------------------------------------- CMA1

TEST_F(MovingAverage, Cma1ContinuesALine) {
    std::vector<float> v;
    for (int i = 1; i <= 30; ++i) v.push_back(2.0F * static_cast<float>(i) + 1.0F);
    v[28] = 500.0F;  // off the line, beyond every window the slope uses
    v[29] = -50.0F;
    series("Q", v);
    // With NE 4 the smoothing is trusted up to e = 30 - 4 = 26, whose window of 5 covers 24 .. 28
    // and so misses the two stray values. The slope is 2 and r(26) is 53, so entry 27 becomes 55.
    ASSERT_EQ(call("CMA1", {"Q", "5", "LEVEL3", "4", "6"}), 0);
    const int32_t r = slot_of("OUT");
    // Up to e the input is returned, not the smoothed series: LEVEL3 would leave entries 1 and 2
    // missing.
    std::vector<float> want(v.begin(), v.begin() + 26);
    for (int i = 27; i <= 30; ++i) want.push_back(2.0F * static_cast<float>(i) + 1.0F);
    EXPECT_THAT(values_of(r), ElementsAreArray(want));
    EXPECT_THAT(flags_of(r), ElementsAreArray(std::vector<int32_t>(30, 0)));
    // Any name of up to 7 characters that begins with CMA1 reaches it.
    CLRVAR(r);
    ASSERT_EQ(call("CMA12", {"Q", "5", "LEVEL3", "4", "6"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAreArray(want));
}

TEST_F(MovingAverage, Cma1SlopeOracle) {
    // The slope counts the increments of computed smoothed values whose input
    // flags are below 3.
    VariedSeries in = varied_series(120, 10.0F, 6.0F, 9, 4);
    in.flags[100] = 2;
    series("Q", in.values, in.flags);
    const int ne = 11;  // e = 109: its window holds no missing value
    const int ns = 20;
    for (const int level : {1, 3, 4}) {
        const std::vector<Expected> smooth = centred_oracle(in, level, 5);
        const int n = 120;
        const int e = n - ne;
        double sum = 0.0;
        int used = 0;
        // With e = 109 and NS 20 this visits i = 90 .. 109, so the smoothed values from 89 on take
        // part.
        for (int i = e - ns + 1; i <= e; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            // The flag test is needed besides the test for a computed value, as LEVEL3 and LEVEL4
            // can compute a mean around a missing centre. Skipped increments also drop out of the
            // divisor, which is used and not ns.
            if (!smooth[k] || !smooth[k - 1] || in.flags[k] == 3 || in.flags[k - 1] == 3) continue;
            sum += *smooth[k] - *smooth[k - 1];
            ++used;
        }
        ASSERT_GT(used, 0);
        // The line starts at r(e), which is dereferenced for each extrapolated value below.
        ASSERT_TRUE(smooth[static_cast<std::size_t>(e - 1)]) << level;
        std::vector<Expected> oracle;
        for (int i = 1; i <= e; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            oracle.push_back(in.flags[k] == 3 ? Expected() : Expected(in.values[k]));
        }
        for (int m = 1; m <= ne; ++m) oracle.emplace_back(*smooth[static_cast<std::size_t>(e - 1)] + m * sum / used);
        CLRVAR(slot_of("OUT"));
        output();
        ASSERT_EQ(call("CMA1", {"Q", "5", "LEVEL" + std::to_string(level), std::to_string(ne),
                                std::to_string(ns)}),
                  0);
        EXPECT_THAT(output(), ElementsAre());
        const int32_t r = slot_of("OUT");
        std::vector<int32_t> f = flags_of(r);
        // Elements 1 .. e carry the input's flags (2 at element 101).
        EXPECT_EQ(f[100], 2);
        // The flag has just been checked, so it is set to 0 and expect_oracle treats element 101
        // like the other valid ones.
        f[100] = 0;
        expect_oracle(values_of(r), f, oracle, "CMA1 LEVEL" + std::to_string(level), 1e-5);
    }
}

TEST_F(MovingAverage, Cma1WithoutSlope) {
    std::vector<float> v;
    for (int i = 1; i <= 10; ++i) v.push_back(static_cast<float>(i * i));
    v[7] = RMISS;
    std::vector<int32_t> f(10, 0);
    f[7] = 3;
    series("Q", v, f);
    struct Case {
        std::string_view level, ne, ns;
    };
    // r(e) not computed (LEVEL3 leaves the last value), e below 1, NS below 1,
    // no increment whose input flags are below 3 (element 8 is missing).
    const Case cases[] = {{"LEVEL3", "0", "3"}, {"LEVEL4", "12", "3"}, {"LEVEL4", "2", "0"},
                          {"LEVEL3", "2", "1"}};
    for (const Case& c : cases) {
        CLRVAR(slot_of("OUT"));
        ASSERT_EQ(call("CMA", {"Q", "3", c.level}), 0);
        // Without a slope CMA1 still returns 0 and hands back the smoothed series, so a plain CMA
        // run supplies the values to compare with.
        const std::vector<float> smoothed = values_of(slot_of("OUT"));
        CLRVAR(slot_of("OUT"));
        output();
        ASSERT_EQ(call("CMA1", {"Q", "3", c.level, c.ne, c.ns}), 0) << c.level << c.ne << c.ns;
        EXPECT_THAT(output(), ElementsAre("  Warning - Not able to extrapolate values",
                                          "  All values are missing"));
        EXPECT_EQ(values_of(slot_of("OUT")), smoothed);
    }
    // NE below 0 counts as 0: nothing replaced, the input comes back.
    CLRVAR(slot_of("OUT"));
    // Here e is 10 and a slope exists, from the increment between elements 9 and 10. Since there
    // is nothing to extrapolate, the result is the input, with element 8 still missing.
    ASSERT_EQ(call("CMA1", {"Q", "3", "LEVEL4", "-2", "3"}), 0);
    EXPECT_EQ(values_of(slot_of("OUT")), v);
}

// -------------------------------------------------------------- FMA, FMAW

std::vector<Expected> trailing_oracle(const VariedSeries& in, int window, bool weighted) {
    const int n = static_cast<int>(in.values.size());
    std::vector<Expected> out(static_cast<std::size_t>(n));
    if (window < 2) return out;
    for (int j = window - 1; j < n; ++j) {
        double sum = 0.0;
        double weights = 0.0;
        int used = 0;
        for (int p = 1; p <= window; ++p) {
            const auto e = static_cast<std::size_t>(j - window + p);
            // The weighted mean also leaves out flag 2, which the plain mean still counts.
            if (in.flags[e] >= (weighted ? 2 : 3)) continue;
            // The newest value has weight 1 and older ones less: with window 2 the weights are
            // 0.25 and 1, so 1 and 3 give (0.25 + 3) / 1.25 = 2.6.
            const double w = weighted ? std::pow(static_cast<double>(p) / window, 2) : 1.0;
            sum += w * in.values[e];
            weights += w;
            ++used;
        }
        if (used >= 2) out[static_cast<std::size_t>(j)] = sum / weights;
    }
    return out;
}

TEST_F(MovingAverage, TrailingOracle) {
    VariedSeries in = varied_series(600, 30.0F, 25.0F, 13, 1);
    // Every 19th entry gets flag 0, 1 or 2, which makes the two functions differ in what they
    // count; missing entries keep their 3.
    for (std::size_t i = 5; i < 600; i += 19) in.flags[i] = in.flags[i] == 3 ? 3 : static_cast<int32_t>(i % 3);
    for (std::size_t i = 300; i < 330; ++i) {  // a long gap
        in.values[i] = RMISS;
        in.flags[i] = 3;
    }
    series("Q", in.values, in.flags);
    for (const bool weighted : {false, true}) {
        // Windows 1 and 721 give no value at all, and 599 reaches just the last two entries.
        // Windows up to 25 can lie wholly inside the gap of 30.
        for (const int window : {1, 2, 3, 25, 97, 599, 721}) {
            ASSERT_EQ(call(weighted ? "FMAW" : "FMA", {"Q", std::to_string(window)}), 0);
            const int32_t r = slot_of("OUT");
            expect_oracle(values_of(r), flags_of(r), trailing_oracle(in, window, weighted),
                          std::string(weighted ? "FMAW " : "FMA ") + std::to_string(window), 1e-6);
        }
    }
}

TEST_F(MovingAverage, TrailingExamples) {
    series("Q", {1, 2, 3, RMISS, 5}, {0, 0, 0, 3, 0});
    ASSERT_EQ(call("FMA", {"Q", "3"}), 0);
    // The missing entry is left out of the mean: (2 + 3) / 2 = 2.5 and (3 + 5) / 2 = 4.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, RMISS, 2, 2.5F, 4));
    series("P", {1, 3});
    ASSERT_EQ(call("FMAW", {"P", "2"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 2.6F));
    // The IF mask is not consulted.
    FNPARM.IFMASK(2) = 1;
    // The window is cut to 2, not rounded: with 3 no entry of this series of two would have a full
    // window.
    ASSERT_EQ(call("FMAW", {"P", "2.9"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 2.6F));
    output();
    EXPECT_EQ(call("FMA", {"P", "2"}, "P"), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      "  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
}

}  // namespace
