// Repair of cumulative series: "FIXCUMP", "FIXNCDC", "SPKENP".
#include "mathlib/cumfix.h"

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

// Checks three repairs of cumulative series: FIXCUMP handles falls, FIXNCDC spreads an accumulated
// amount over the marked elements before it, and SPKENP removes spikes and falls while restarting
// in October. Each test stores a series, runs one function through call() and compares both values
// and flags of OUT, since a repair may replace a value or turn it missing. Short series show
// single rules; longer ones are checked against a plain loop that restates the rule.
class CumFix : public MathCall {};

// ----------------------------------------------------------------- FIXCUMP

TEST_F(CumFix, FixcumpExamples) {
    series("Q", {5, 7, 6, 8, 7.5F}, {0, 1, 2, 0, 1});
    ASSERT_EQ(call("FIXCUMP", {"Q", "C"}), 0);
    // The option C lifts each fall to the highest value so far, so 6 becomes 7 and 7.5 becomes 8,
    // and the flags stay as they were. MISSING, below, drops the same two elements instead.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5, 7, 7, 8, 8));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 1, 2, 0, 1));
    ASSERT_EQ(call("FIXCUMP", {"Q", "MISSING"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5, 7, RMISS, 8, RMISS));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 1, 3, 0, 3));
    output();
    EXPECT_EQ(call("FIXCUMP", {"Q", "X"}), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " *** ERROR : X NOT A VALID FLAG"));
}

TEST_F(CumFix, FixcumpRunningMaximumOracle) {
    VariedSeries in = varied_series(400, 0.0F, 10.0F, 13, 0);  // starts missing
    float level = 0.0F;
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        if (in.flags[i] == 3) continue;
        // The level rises by 1 for each valid element, less than the variation already in the
        // values, so the series climbs overall but often falls from one element to the next.
        level += 1.0F;
        in.values[i] += level;  // rising with falls
    }
    in.values[26] = 5000.0F;  // a missing value above everything: skipped
    in.flags[26] = 3;
    series("Q", in.values, in.flags);
    for (const std::string_view option : {"C", "M"}) {
        ASSERT_EQ(call("FIXCUMP", {"Q", option}), 0);
        std::vector<float> want_values;
        std::vector<int32_t> want_flags;
        bool started = false;
        float highest = 0.0F;
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            float v = in.values[i];
            int32_t f = in.flags[i];
            if (f != 3) {
                // An equal value is not a fall: it stays valid even under M. The first valid
                // element always starts the maximum, whatever its size.
                if (!started || v >= highest) {
                    highest = v;
                    started = true;
                } else if (option == "C") {
                    v = highest;
                } else {
                    v = RMISS;
                    f = 3;
                }
            }
            want_values.push_back(v);
            want_flags.push_back(f);
        }
        EXPECT_EQ(values_of(slot_of("OUT")), want_values) << option;
        EXPECT_EQ(flags_of(slot_of("OUT")), want_flags) << option;
    }
}

// ----------------------------------------------------------------- FIXNCDC

TEST_F(CumFix, FixncdcRuns) {
    struct Case {
        std::vector<float> in;
        std::string_view option;
        std::vector<float> out;
        std::vector<int32_t> flags;
    };
    // A run of markers shares the value that ends it, the ending element included: -1, -1, 9
    // becomes 3, 3, 3. Under M the whole run and its ending value turn missing instead, since the
    // split is unknown.
    const Case cases[] = {
        {{5, -1, -1, 9, 4}, "U", {5, 3, 3, 3, 4}, {0, 0, 0, 0, 0}},
        {{5, -1, 8, -1, 4}, "UNIFORM", {5, 4, 4, 2, 2}, {0, 0, 0, 0, 0}},
        {{5, -1, 8, -1, 4}, "M", {5, RMISS, RMISS, RMISS, RMISS}, {0, 3, 3, 3, 3}},
        // The ending value is a missing value: the run and it are missing.
        {{5, -1, -902, 6}, "U", {5, RMISS, RMISS, 6}, {0, 3, 3, 0}},
        // A run at the end is missing.
        {{5, 6, -1, -1}, "U", {5, 6, RMISS, RMISS}, {0, 0, 3, 3}},
        // -1.00005 equals the marker, -1.0002 does not.
        {{-1.00005F, 4, -1.0002F}, "U", {2, 2, -1.0002F}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", c.in);
        ASSERT_EQ(call("FIXNCDC", {"Q", "-1", c.option}), 0);
        EXPECT_THAT(values_of(slot_of("OUT")), ElementsAreArray(c.out)) << c.in[1];
        EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAreArray(c.flags)) << c.in[1];
    }
}

TEST_F(CumFix, FixncdcOracleAndMissingValue) {
    // Runs of k markers (0) ended by V give V / (k + 1); other values stay.
    std::vector<float> in;
    std::vector<Expected> oracle;
    for (int run = 0; run < 40; ++run) {
        // Run lengths cycle from 0 to 4. Run 7 has two markers and ends with 10, so three elements
        // of 10/3 are expected; a length of 0 leaves the value as it is. The ending values start
        // at 3 and so never equal the marker 0.
        const int k = run % 5;
        const float v = 3.0F + static_cast<float>(run);
        for (int m = 0; m < k; ++m) in.push_back(0.0F);
        in.push_back(v);
        for (int m = 0; m <= k; ++m) oracle.emplace_back(static_cast<double>(v) / (k + 1));
    }
    series("Q", in);
    ASSERT_EQ(call("FIXNCDC", {"Q", "0", "U"}), 0);
    expect_oracle(values_of(slot_of("OUT")), flags_of(slot_of("OUT")), oracle, "FIXNCDC");

    // Missing elements take the first missing value of the list.
    MISSLS.XMISS(1) = -999.0F;
    // The run has no value to end it, so both markers turn missing, here shown with the replaced
    // missing value of -999.
    series("P", {5, -1, -1});
    ASSERT_EQ(call("FIXNCDC", {"P", "-1", "U"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5, -999, -999));
    output();
    EXPECT_EQ(call("FIXNCDC", {"P", "-1", "Z"}), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " *** ERROR : Z NOT A VALID FLAG"));
}

// ------------------------------------------------------------------ SPKENP

TEST_F(CumFix, SpkenpExamples) {
    series("Q", {10, 12, 500, 13, 11});
    ASSERT_EQ(call("SPKENP", {"Q"}), 0);
    // 500 is a rise of 488 over the running 12 and is rejected as a spike, while 13 is accepted.
    // The fall to 11 is held at 13.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(10, 12, 12, 13, 13));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 0, 0, 0, 0));

    // Flagged values are missing and keep the running value.
    series("P", {10, 50, 20, 30}, {0, 1, 3, 0});
    ASSERT_EQ(call("SPKENP", {"P"}), 0);
    // The accepted range is measured from the last valid value, 10, so the flagged 50 has no
    // effect on the step to 30.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(10, RMISS, RMISS, 30));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 3, 3, 0));
}

TEST_F(CumFix, SpkenpRestartsOnTheFirstOfOctober) {
    // Hourly from 30 September 2020 22:00 (times from the base day).
    const StoreTime start = TMDAYS(YMDDAY(2020, 9, 30), 22 * 60, base_day());
    std::vector<StoreTime> t;
    for (int k = 0; k < 5; ++k) t.push_back(start + hours(k));
    // 22:00, 23:00, 00:00 (minute 1440 of 30 September), 01:00, 02:00.
    series("Q", {900, 950, 5, 7, 8}, {}, kKindRegular, t);
    ASSERT_EQ(call("SPKENP", {"Q"}), 0);
    // Midnight still belongs to September, so the drop to 5 is held at 950. At 01:00 the drop to 7
    // is accepted as the new start; without the restart, 7 and 8 would both be held at 950.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(900, 950, 950, 7, 8));
    // A negative value in the window restarts at 0.
    series("P", {900, 950, 5, -3, 8}, {}, kKindRegular, t);
    ASSERT_EQ(call("SPKENP", {"P"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(900, 950, 950, 0, 8));
}

TEST_F(CumFix, SpkenpRunningValueOracle) {
    VariedSeries in = varied_series(300, 0.0F, 150.0F, 17, 3);
    float level = 0.0F;
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        level += 20.0F;
        if (in.flags[i] == 0) in.values[i] += level;
        if (i % 41 == 0 && in.flags[i] == 0) in.flags[i] = 2;
    }
    series("Q", in.values, in.flags);
    ASSERT_EQ(call("SPKENP", {"Q"}), 0);
    std::vector<Expected> oracle;
    // The running value starts at the first element with flag 0. Values flagged 1 or 2 cannot
    // start it, as SPKENP treats any flag above 0 as missing.
    const auto first = std::find(in.flags.begin(), in.flags.end(), 0) - in.flags.begin();
    double running = in.values[static_cast<std::size_t>(first)];
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        if (in.flags[i] > 0) {
            oracle.emplace_back();
            continue;
        }
        const double v = in.values[i];
        // Only a rise of less than 200 moves the running value. A fall, or a rise of 200 or more,
        // repeats the old one.
        if (v > running && v - running < 200.0) running = v;
        oracle.emplace_back(running);
    }
    // The tolerance is 0 because each expected value is a copy of an input, with no arithmetic
    // that could round.
    expect_oracle(values_of(slot_of("OUT")), flags_of(slot_of("OUT")), oracle, "SPKENP", 0.0);
}

TEST_F(CumFix, SpkenpWithoutValidData) {
    // The second set does hold a valid value, but in the last place with nothing after it, and
    // SPKENP refuses that with the same message as a series without one.
    for (const auto& flags : {std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{3, 3, 0}}) {
        CLRALL();
        series("Q", {1, 2, 3}, flags);
        output();
        EXPECT_EQ(call("SPKENP", {"Q"}), -1);
        EXPECT_THAT(output(), ElementsAre("  **** Error - SPKENP - No valid data in input"));
    }
}

}  // namespace
