// Lagging and smoothing: "OLY", "SS", "SSW", "SSB".
#include "mathlib/lagsmooth.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "series_cases.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Runs the centred mean "OLY" and the lag-and-smooth operations "SS", "SSW" and "SSB", and
// compares values, flags and messages with what they should give. Expected results come from
// oracles that compute them directly and from small hand-worked tables. series() stores an input
// under a name, call() returns 0 or -1, and the result is read from the slot named "OUT".
// Variables outlive a call and the lag operations can rewrite their input, so tests use CLRALL()
// and store the series again where a fresh input matters. Messages stay until read, hence the bare
// output() calls before a message check.
class LagSmooth : public MathCall {};

// "OLY" computed directly: any flag other than 0 is missing.
std::vector<Expected> oly_oracle(const VariedSeries& in, int level, int window) {
    // Levels 1 and 3 limit the results to places where the whole window fits: with 300 values and
    // window 25, h is 12 and the bounds are 12 and 287. Levels 2 and 4 pass the full range 0 to
    // 299. The last argument is true for levels 1 and 2, where one missing value in the window
    // makes the mean missing.
    const int n = static_cast<int>(in.values.size());
    const int h = window / 2;
    const bool full = level == 1 || level == 3;
    return centred_means(
        in.values, [&](int i) { return in.flags[static_cast<std::size_t>(i)] != 0; }, 0, n - 1, h,
        full ? h : 0, full ? n - 1 - h : n - 1, level == 1 || level == 2);
}

TEST_F(LagSmooth, OlyOracleAllLevels) {
    VariedSeries in = varied_series(300, 50.0F, 30.0F, 23, 0);
    // Places 4, 35, 66 and so on get flag 1 or 2 by parity (4 gives 1, 35 gives 2), and a 3
    // already there stays. This puts flags other than 0 and 3 into the input, which the oracle
    // must also treat as missing.
    for (std::size_t i = 4; i < 300; i += 31) in.flags[i] = in.flags[i] == 3 ? 3 : 1 + static_cast<int32_t>(i % 2);
    series("Q", in.values, in.flags);
    for (const int window : {3, 7, 25}) {
        for (const int level : {1, 2, 3, 4}) {
            const std::string word = "LEVEL" + std::to_string(level);
            // "Q" is stored once for all twelve combinations, so the test also relies on "OLY"
            // leaving its input as it was.
            ASSERT_EQ(call("OLY", {"Q", std::to_string(window), word}), 0);
            const int32_t r = slot_of("OUT");
            expect_oracle(values_of(r), flags_of(r), oly_oracle(in, level, window),
                          "OLY " + std::to_string(window) + " " + word);
        }
    }
}

TEST_F(LagSmooth, OlyExamplesMaskAndRefusals) {
    series("Q", {1, 2, 4, 8, 16});
    // The inner values are plain means of three, such as (1+2+4)/3 = 7/3. At the ends "LEVEL4"
    // returns 1 and 16, the end values themselves, not the mean of the two values that a cut-off
    // window would still hold (1.5 and 12).
    ASSERT_EQ(call("OLY", {"Q", "3", "LEVEL4"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")),
                ElementsAre(1, 7.0F / 3.0F, 14.0F / 3.0F, 28.0F / 3.0F, 16));
    // Two parameters: "LEVEL3"; the ends are missing with flag 3.
    ASSERT_EQ(call("OLY", {"Q", "3"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 7.0F / 3.0F, 14.0F / 3.0F, 28.0F / 3.0F, RMISS));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(3, 0, 0, 0, 3));

    // Masked: LEVEL3 keeps the input (end zones too), LEVEL1 gives missing
    // except in the end zones.
    CLRALL();
    series("Q", {1, 2, 4, 8, 16}, {0, 0, 2, 0, 0});
    // IFMASK counts from 1, so these two entries mask the values 1 and 4, at indexes 0 and 2.
    FNPARM.IFMASK(1) = 1;
    FNPARM.IFMASK(3) = 1;
    ASSERT_EQ(call("OLY", {"Q", "3", "LEVEL3"}), 0);
    // The value 4 has flag 2 and is left out of its neighbours' means: 1.5 is (1+2)/2 and 12 is
    // (8+16)/2. The first end is masked and keeps 1, while the last end is not masked and becomes
    // missing.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1, 1.5F, 4, 12, RMISS));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 0, 2, 0, 3));
    ASSERT_EQ(call("OLY", {"Q", "3", "LEVEL1"}), 0);
    // With "LEVEL1" the windows about indexes 1 and 3 both contain the flagged 4, so they are
    // missing instead of being averaged over the two values left.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1, RMISS, RMISS, RMISS, RMISS));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 3, 3, 3, 3));
    // The mask is shared state that later calls would still see, so it is cleared here.
    FNPARM.IFMASK = {};

    // An even window, a window of 1 and a window as long as the five-value series are each
    // refused. The result is named "NEW" because "OUT" already exists from the calls above, and
    // slot 0 can then show that nothing was created.
    for (const std::string_view n : {"2", "1", "5"}) {
        output();
        EXPECT_EQ(call("OLY", {"Q", n, "LEVEL2"}, "NEW"), -1);
        EXPECT_THAT(output(), ElementsAre("  ERROR IN SECOND PARAMETER "));
        EXPECT_EQ(slot_of("NEW"), 0);
    }
    // The result may not overwrite the input, though the window of 3 is itself valid.
    EXPECT_EQ(call("OLY", {"Q", "3"}, "Q"), -1);
}

// ---------------------------------------------------------------- SS family

std::string lag_warning(std::string_view name) {
    std::string padded(name);
    // The message has a ten-character name field, so "Q" is followed by nine blanks from the field
    // before the fixed text.
    padded.resize(10, ' ');
    return " Warning - Variable:  " + padded + "  Has been lagged ";
}

// The parameters after the name are width, lag and passes. Width 1 does no smoothing, which leaves
// the lag alone visible: the values move two places later in "Q" itself, and the two places freed
// at the front become missing with flag 3.
TEST_F(LagSmooth, SsLagsTheInput) {
    const int32_t q = series("Q", {10, 20, 30, 40});
    output();
    ASSERT_EQ(call("SS", {"Q", "1", "2", "1"}), 0);
    EXPECT_THAT(values_of(q), ElementsAre(RMISS, RMISS, 10, 20));
    EXPECT_THAT(flags_of(q), ElementsAre(3, 3, 0, 0));
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, RMISS, 10, 20));
    EXPECT_THAT(output(), ElementsAre(lag_warning("Q")));
}

TEST_F(LagSmooth, SsOracle) {
    VariedSeries in = varied_series(200, 40.0F, 20.0F, 19, 7);
    // A nonzero flag on a value that is present. Unlike "OLY", the oracle below tests the value
    // against RMISS and not the flag, so this element still counts in the means.
    in.flags[50] = 1;
    const int lag = 3;
    for (const int width : {1, 4, 5, 25}) {
        CLRALL();
        series("Q", in.values, in.flags);
        // The oracle does not use the pass count: 1 and 3 passes are expected to give the same
        // result.
        for (const std::string_view passes : {"1", "3"}) {
            // Without the reset the second call would start from a series already moved by 3 and
            // end with a total lag of 6.
            if (passes == "3") {  // the input is lagged again by the second call
                CLRALL();
                series("Q", in.values, in.flags);
            }
            ASSERT_EQ(call("SS", {"Q", std::to_string(width), std::to_string(lag), passes}), 0);
            // Lag, then the centred mean with the end values repeated.
            std::vector<float> lagged(in.values.size(), RMISS);
            std::vector<int32_t> lagged_flags(in.values.size(), 3);
            // The last three values fall off the end, and the first three places keep the RMISS
            // and flag 3 they were filled with.
            std::copy(in.values.begin(), in.values.end() - lag, lagged.begin() + lag);
            std::copy(in.flags.begin(), in.flags.end() - lag, lagged_flags.begin() + lag);
            const int n = static_cast<int>(lagged.size());
            std::vector<Expected> oracle;
            for (int k = 0; k < n; ++k) {
                // A missing centre stays missing even when its neighbours are present. Past this
                // test the centre itself is in the window, so used is at least 1 and the division
                // below cannot be by zero.
                if (lagged[static_cast<std::size_t>(k)] == RMISS) {
                    oracle.emplace_back();
                    continue;
                }
                double sum = 0.0;
                int used = 0;
                // An even width reaches further back than forward: width 4 covers k-2 to k+1.
                for (int p = k - width / 2; p < k - width / 2 + width; ++p) {
                    // Beyond the last element the clamp repeats its value, so at k = 199 with
                    // width 25 the places 200 to 211 all read element 199. Before the start it
                    // reads element 0, which the lag has made missing, so nothing is added there.
                    const float x = lagged[static_cast<std::size_t>(std::clamp(p, 0, n - 1))];
                    if (x == RMISS) continue;
                    sum += x;
                    ++used;
                }
                oracle.emplace_back(sum / used);
            }
            const int32_t r = slot_of("OUT");
            std::vector<int32_t> f = flags_of(r);
            EXPECT_EQ(f[50 + lag], 1);  // the flags move with the values
            // The oracle holds values but no flags of its own, so the moved flag 1 is checked
            // first and then set to 0 for the general comparison.
            f[50 + lag] = 0;
            expect_oracle(values_of(r), f, oracle, "SS " + std::to_string(width), 1e-6);
        }
    }
}

// One pass of "SSW" (trailing) or "SSB" computed directly.
std::vector<Expected> lag_average(const std::vector<float>& v, int width, int lag, bool trailing) {
    const int n = static_cast<int>(v.size());
    std::vector<Expected> out;
    for (int j = 0; j < n; ++j) {
        // The window is placed about e, not j. For width 4 the trailing form covers e-3 to e and
        // the other form e-1 to e+2, so here an even width reaches further forward, the opposite
        // of "SS". A negative lag puts e after j.
        const int e = j - lag;
        const int lo = trailing ? e - width + 1 : e - (width - 1) / 2;
        const int hi = trailing ? e : e + width / 2;
        // A window that leaves the series at either end gives a missing element; it is neither
        // shortened nor filled with repeated end values.
        if (lo < 0 || hi >= n) {
            out.emplace_back();
            continue;
        }
        double sum = 0.0;
        bool missing = false;
        for (int p = lo; p <= hi; ++p) {
            // RMISS does get added to the sum, but the result is then dropped, so dividing by the
            // full width is right whenever a mean is kept.
            missing = missing || v[static_cast<std::size_t>(p)] == RMISS;
            sum += v[static_cast<std::size_t>(p)];
        }
        out.push_back(missing ? Expected() : Expected(sum / width));
    }
    return out;
}

// Rounds the double means to float between passes, as the next pass works on stored float values.
// The test compares the input variable with this exactly, so skipping the rounding could break the
// match.
std::vector<float> as_values(const std::vector<Expected>& e) {
    std::vector<float> v;
    for (const Expected& x : e) v.push_back(x ? static_cast<float>(*x) : RMISS);
    return v;
}

TEST_F(LagSmooth, SswSsbOracleAndPasses) {
    const VariedSeries in = varied_series(300, 60.0F, 50.0F, 29, 11);
    for (const bool trailing : {true, false}) {
        for (const int width : {1, 2, 3, 25}) {
            for (const int lag : {0, 4, -2}) {
                for (const int passes : {1, 2, 3}) {
                    CLRALL();
                    const int32_t q = series("Q", in.values, in.flags);
                    const std::string name = trailing ? "SSW" : "SSB";
                    ASSERT_EQ(call(name, {"Q", std::to_string(width), std::to_string(lag),
                                          std::to_string(passes)}),
                              0);
                    // Each pass works on the result of the one before, which
                    // the input variable holds in the end.
                    std::vector<float> input = in.values;
                    std::vector<int32_t> input_flags = in.flags;
                    std::vector<Expected> oracle;
                    std::vector<int32_t> flags;
                    for (int p = 1; p <= passes; ++p) {
                        // On the first pass the input stays as stored, so after a single pass "Q"
                        // is expected to be unchanged.
                        if (p > 1) {
                            input = as_values(oracle);
                            input_flags = flags;
                        }
                        oracle = lag_average(input, width, lag, trailing);
                        // A computed element carries the flag the input had
                        // at its place before the first pass.
                        flags.clear();
                        // The flag comes from in.flags, the series before any pass, and not from
                        // the previous pass. A computed element can therefore carry flag 3 when
                        // the original value at that place was missing.
                        for (std::size_t i = 0; i < oracle.size(); ++i) flags.push_back(oracle[i] ? in.flags[i] : 3);
                    }
                    const std::string what = name + " W " + std::to_string(width) + " L " +
                                             std::to_string(lag) + " P " + std::to_string(passes);
                    const int32_t r = slot_of("OUT");
                    // Because of such elements the real flags cannot go into the value comparison.
                    // Flags made from the oracle stand in there, and the real ones are compared in
                    // full just below.
                    std::vector<int32_t> oracle_flags;
                    for (const Expected& x : oracle) oracle_flags.push_back(x ? 0 : 3);
                    expect_oracle(values_of(r), oracle_flags, oracle, what, 1e-6);
                    EXPECT_EQ(flags_of(r), flags) << what;
                    EXPECT_EQ(values_of(q), input) << what;
                    EXPECT_EQ(flags_of(q), input_flags) << what;
                }
            }
        }
    }
}

TEST_F(LagSmooth, CopiedFlagsAndExamples) {
    series("Q", {2, 4, 6});
    // Element 0 would need a value before the start and is missing; the others are (2+4)/2 = 3 and
    // (4+6)/2 = 5. One pass leaves "Q" alone, so the next call can use it again.
    ASSERT_EQ(call("SSW", {"Q", "2", "0", "1"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 3, 5));
    ASSERT_EQ(call("SSB", {"Q", "3", "0", "1"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 4, RMISS));

    // A computed element j keeps the input's flag at j as copied to the
    // result, not the flag of the lagged element e = j - L: element 5 takes
    // the flag 3 of the missing input at 5, element 7 its flag 1.
    CLRALL();
    series("P", {1, 2, 3, 4, RMISS, 6, 7}, {0, 2, 0, 0, 3, 0, 1});
    ASSERT_EQ(call("SSW", {"P", "1", "3", "1"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, RMISS, RMISS, 1, 2, 3, 4));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(3, 3, 3, 0, 3, 0, 1));
}

TEST_F(LagSmooth, PassesLeaveTheirResultInTheInput) {
    // Each pass works on the input variable; after every pass but the last
    // the result goes into it, so the input ends holding pass P - 1 (values
    // and flags). Element j takes the window about e = j - L and the flag
    // the input had at j before the first pass.
    const std::vector<float> v = {10, 20, 30, 40, kM, 60, 70, 80, 90, 100};
    const std::vector<int32_t> f = {0, 1, 0, 0, 3, 0, 2, 0, 0, 0};
    struct Case {
        std::string_view name, w, l, p;
        std::vector<float> values;
        std::vector<int32_t> flags;
        std::vector<float> input;  // the input variable's values afterwards
        std::vector<int32_t> input_flags;
    };
    // In the last row, pass 1 gives element 5 the mean of 60, 70 and 80, which is 70, and elements
    // 6 and 7 become 80 and 90. Pass 2 averages those three into 80 at element 5. Every other
    // window meets a missing value or runs off the end, so one element survives.
    const std::vector<Case> cases = {
        // W 1 moves each value L places a pass.
        {"SSW", "1", "1", "1", {kM, 10, 20, 30, 40, kM, 60, 70, 80, 90}, {3, 1, 0, 0, 3, 3, 2, 0, 0, 0}, v, f},
        {"SSW", "1", "1", "2", {kM, kM, 10, 20, 30, 40, kM, 60, 70, 80}, {3, 3, 0, 0, 3, 0, 3, 0, 0, 0},
         {kM, 10, 20, 30, 40, kM, 60, 70, 80, 90}, {3, 1, 0, 0, 3, 3, 2, 0, 0, 0}},
        {"SSW", "1", "1", "3", {kM, kM, kM, 10, 20, 30, 40, kM, 60, 70}, {3, 3, 3, 0, 3, 0, 2, 3, 0, 0},
         {kM, kM, 10, 20, 30, 40, kM, 60, 70, 80}, {3, 3, 0, 0, 3, 0, 3, 0, 0, 0}},
        {"SSB", "1", "2", "2", {kM, kM, kM, kM, 10, 20, 30, 40, kM, 60}, {3, 3, 3, 3, 3, 0, 2, 0, 3, 0},
         {kM, kM, 10, 20, 30, 40, kM, 60, 70, 80}, {3, 3, 0, 0, 3, 0, 3, 0, 0, 0}},
        // Pass 1: 15 25 35 at 3-5 and 65 75 85 at 8-10; pass 2 averages
        // those pairs.
        {"SSW", "2", "1", "2", {kM, kM, kM, kM, 20, 30, kM, kM, kM, 70}, {3, 3, 3, 3, 3, 0, 3, 3, 3, 0},
         {kM, kM, 15, 25, 35, kM, kM, 65, 75, 85}, {3, 3, 0, 0, 3, 3, 3, 0, 0, 0}},
        {"SSB", "2", "1", "1", {kM, 15, 25, 35, kM, kM, 65, 75, 85, 95}, {3, 1, 0, 0, 3, 3, 2, 0, 0, 0}, v, f},
        {"SSB", "2", "1", "2", {kM, kM, 20, 30, kM, kM, kM, 70, 80, 90}, {3, 3, 0, 0, 3, 3, 3, 0, 0, 0},
         {kM, 15, 25, 35, kM, kM, 65, 75, 85, 95}, {3, 1, 0, 0, 3, 3, 2, 0, 0, 0}},
        // A lag back in time: the window runs ahead of j.
        {"SSB", "3", "-1", "2", {kM, kM, kM, kM, kM, 80, kM, kM, kM, kM}, {3, 3, 3, 3, 3, 0, 3, 3, 3, 3},
         {20, 30, kM, kM, kM, 70, 80, 90, kM, kM}, {0, 1, 3, 3, 3, 0, 2, 0, 3, 3}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + " W " + std::string(c.w) + " L " + std::string(c.l) +
                                 " P " + std::string(c.p);
        CLRALL();
        // The slot is taken before the call and read after it, which shows what the call left in
        // the input variable.
        const int32_t q = series("Q", v, f);
        ASSERT_EQ(call(c.name, {"Q", c.w, c.l, c.p}), 0) << what;
        EXPECT_THAT(values_of(slot_of("OUT")), ElementsAreArray(c.values)) << what;
        EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAreArray(c.flags)) << what;
        EXPECT_THAT(values_of(q), ElementsAreArray(c.input)) << what;
        EXPECT_THAT(flags_of(q), ElementsAreArray(c.input_flags)) << what;
    }
}

TEST_F(LagSmooth, LagRefusals) {
    struct Case {
        std::string_view name, w, l, p, message;
    };
    // The message names the place of the bad parameter, with the series name as the first. "SS"
    // refuses a negative lag, which "SSB" accepts in the table above, and a lag of 5 on four
    // values. A fractional pass count and a width too big for 32 bits are refused as well.
    const Case cases[] = {
        {"SS", "0", "1", "1", "  ERROR IN SECOND PARAMETER "},
        {"SSW", "-2", "1", "1", "  ERROR IN SECOND PARAMETER "},
        {"SS", "2", "-1", "1", "  ERROR IN THIRD PARAMETER "},
        {"SS", "2", "5", "1", "  ERROR IN THIRD PARAMETER "},
        {"SSB", "3", "1", "0", "  ERROR IN FOURTH PARAMETER "},
        {"SS", "3", "1", "0.5", "  ERROR IN FOURTH PARAMETER "},
        {"SSW", "9999999999", "1", "1", "  ERROR IN SECOND PARAMETER "},
    };
    for (const Case& c : cases) {
        CLRALL();
        const int32_t q = series("Q", {1, 2, 3, 4});
        output();
        EXPECT_EQ(call(c.name, {"Q", c.w, c.l, c.p}), -1) << c.name << c.w << c.l << c.p;
        EXPECT_THAT(output(), ElementsAre(c.message)) << c.name << c.w << c.l << c.p;
        EXPECT_EQ(slot_of("OUT"), 0);
        EXPECT_THAT(values_of(q), ElementsAre(1, 2, 3, 4));  // not lagged
    }
    // "SS" may lag by the whole series: everything missing.
    CLRALL();
    series("Q", {1, 2, 3, 4});
    ASSERT_EQ(call("SS", {"Q", "3", "4", "1"}), 0);
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(3, 3, 3, 3));

    CLRALL();
    series("Q", {1});
    output();
    // Width 1 and lag 0 would fit a single value, so it is the length of the series that is
    // refused here.
    EXPECT_EQ(call("SSW", {"Q", "1", "0", "1"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - NOT ENOUGH DATA VALUES TO ROUTE"));
    // Regular series only; the result must not be the input.
    series("I", {1, 2}, {}, kKindIrregular);
    EXPECT_EQ(call("SSW", {"I", "1", "0", "1"}), -1);
    series("R", {1, 2, 3});
    EXPECT_EQ(call("SSB", {"R", "1", "0", "1"}, "R"), -1);
}

}  // namespace
