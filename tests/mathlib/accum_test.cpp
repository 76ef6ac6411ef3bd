// Accumulation, differences and series arithmetic.
#include "mathlib/accum.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "series_cases.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Tests work through named series: series() stores one and returns its slot, call() runs a
// function on text parameters and puts the result in "OUT" unless a third argument names another
// target. Elements count from 1 in VARLST and from 0 in the vectors. A missing element has flag 3.
// Calling output() before a function drops earlier lines, so the next output() holds only that
// function's messages.
class Accum : public MathCall {};

// ---------------------------------------------------------------- ACC, ACC2

TEST_F(Accum, AccRunningSumOracle) {
    // Includes 2**24 followed by ones, where a single-precision total stalls.
    VariedSeries in = varied_series(500, 50.0F, 40.0F, 7, 3);
    // From 2**24 on, neighbouring floats are 2 apart, so a float total would lose the fractions of
    // all later amounts. The oracle adds in double for this reason.
    in.values[100] = 16777216.0F;
    const int32_t q = series("Q", in.values, in.flags);
    VARLST.TYPES(q) = "PER-CUM";
    output();
    ASSERT_EQ(call("ACC", {"Q"}), 0);
    const int32_t r = slot_of("OUT");
    std::vector<Expected> oracle;
    double total = 0.0;
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        if (in.flags[i] == 3) {
            // An empty entry expects a missing element. The total is not reset, so accumulation
            // goes on across the gap.
            oracle.emplace_back();
            continue;
        }
        total += in.values[i];
        oracle.emplace_back(total);
    }
    expect_oracle(values_of(r), flags_of(r), oracle, "ACC", 1e-7);
    // Compared exactly, unlike the tolerance above: the result must be the double total rounded to
    // float just once. Element 499 is oracle[498] and must not be a missing one.
    EXPECT_EQ(VARLST.VALUE(499, r), static_cast<float>(*oracle[498]));
    // A per-period cumulative input becomes an instantaneous cumulative result; the next test
    // shows INST-VAL for a series whose type was not set.
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-CUM");
    EXPECT_THAT(output(), ElementsAre(free_line(" FINAL ACCUMULATED VALUE =",
                                                static_cast<float>(total))));
}

TEST_F(Accum, AccMissingAndMasked) {
    series("Q", {1.0F, RMISS, 2.0F}, {0, 3, 0});
    output();
    ASSERT_EQ(call("ACC", {"Q"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(1.0F, RMISS, 3.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(0, 3, 0));
    EXPECT_THAT(output(), ElementsAre(free_line(" FINAL ACCUMULATED VALUE =", 3.0F)));
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-VAL");

    // A masked element repeats the total so far, also over a missing value.
    CLRALL();
    series("Q", {1.0F, 5.0F, RMISS, 2.0F}, {0, 0, 3, 0});
    // Masking skips the amount but still writes a value: 1, then 1 again in place of 1 + 5, then 1
    // over the missing element with flag 0, and finally 1 + 2 = 3.
    FNPARM.IFMASK(2) = 1;
    FNPARM.IFMASK(3) = 1;
    ASSERT_EQ(call("ACC", {"Q"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1.0F, 1.0F, 1.0F, 3.0F));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 0, 0, 0));
}

TEST_F(Accum, Acc2Bounded) {
    series("Q", {1.0F, 5.0F, -20.0F, RMISS, 3.0F}, {0, 0, 0, 3, 0});
    output();
    // The parameters are start value, lower limit and upper limit. The total itself is held within
    // the limits, not just the printed value: 10 + 1 = 11, 11 + 5 = 16 held to 12, 12 - 20 = -8
    // held to 0, missing, 0 + 3 = 3.
    ASSERT_EQ(call("ACC2", {"Q", "10", "0", "12"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(11.0F, 12.0F, 0.0F, RMISS, 3.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(0, 0, 0, 3, 0));
    EXPECT_THAT(output(), ElementsAre(free_line(" FINAL ACCUMULATED VALUE =", 3.0F)));
    // The upper limit cannot be left out; the call fails on the parameter count.
    EXPECT_EQ(call("ACC2", {"Q", "10", "0"}), -1);
}

// --------------------------------------------------------------- DIFF, DDT

TEST_F(Accum, DifferencesOracle) {
    VariedSeries in = varied_series(300, 100.0F, 80.0F, 11, 5);
    std::vector<StoreTime> t;
    // Uneven steps, so that dividing by a fixed interval would show up: the first differences are
    // 0.006, 0.010 and 0.014 days.
    for (int i = 0; i < 300; ++i) t.push_back(0.01 * i + (i % 3 == 0 ? 0.004 : 0.0));
    t[200] = t[199];  // equal times: no derivative
    series("Q", in.values, in.flags, kKindIrregular, t);
    for (const bool per_day : {false, true}) {
        ASSERT_EQ(call(per_day ? "DDT" : "DIFF", {"Q"}), 0);
        // The first element has no predecessor, so both functions give it as missing.
        std::vector<Expected> oracle{std::nullopt};
        for (std::size_t i = 1; i < in.values.size(); ++i) {
            // A difference needs both neighbours, so one missing input makes two results missing.
            // Equal times matter only for DDT, which divides by the interval; DIFF still gives a
            // value there.
            if (in.flags[i] == 3 || in.flags[i - 1] == 3 || (per_day && t[i] == t[i - 1])) {
                oracle.emplace_back();
                continue;
            }
            // Widened before the subtraction, so the oracle has no float rounding of its own.
            const double d = static_cast<double>(in.values[i]) - in.values[i - 1];
            oracle.emplace_back(per_day ? d / (t[i] - t[i - 1]) : d);
        }
        const int32_t r = slot_of("OUT");
        expect_oracle(values_of(r), flags_of(r), oracle, per_day ? "DDT" : "DIFF");
        EXPECT_EQ(VARLST.TYPES(r).trimmed(), per_day ? "PER-AVER" : "INST-VAL");
        EXPECT_EQ(times_of(r), t);
    }
}

TEST_F(Accum, DifferencesInPlaceAndTypes) {
    const int32_t q = series("Q", {1.0F, 4.0F, 9.0F, 16.0F});
    VARLST.TYPES(q) = "INST-CUM";
    ASSERT_EQ(call("DIFF", {"Q"}, "Q"), 0);
    // The result overwrites its input, so the old value must be kept for the next step: 9 - 4 = 5,
    // where using the stored 3 would give 6.
    EXPECT_THAT(values_of(q), ElementsAre(RMISS, 3.0F, 5.0F, 7.0F));
    // Differencing an instantaneous cumulative series gives per-period amounts, the reverse of the
    // type change in ACC. The eighth character checks that the rest of the field is blank.
    EXPECT_EQ(VARLST.TYPES(q).view().substr(0, 8), "PER-CUM ");
    // Per day.
    series("P", {1.0F, 2.0F, 4.0F}, {}, kKindIrregular, {0.5F, 1.0F, 1.5F});
    ASSERT_EQ(call("DDT", {"P"}, "P"), 0);
    // Half a day lies between the values, so a rise of 1 gives 2 per day and a rise of 2 gives 4
    // per day.
    EXPECT_THAT(values_of(slot_of("P")), ElementsAre(RMISS, 2.0F, 4.0F));
}

// ------------------------------------------------------------------- DIFF1

// Hourly counts from 01:00 on 10 March 2020 that restart at 0 at 08:00 every
// 24 values: count(k) holds the sum of the increments since the last 08:00.
TEST_F(Accum, Diff1RoundTrip) {
    const int n = 24 * 5;
    std::vector<float> increments;
    std::vector<float> counts;
    double count = 0.0;
    for (int k = 1; k <= n; ++k) {
        // The added 0.25 keeps every increment above zero, so each hour changes the count. For k =
        // 1, 37 % 11 = 4 gives 4.25.
        const float x = static_cast<float>((k * 37) % 11) + 0.25F;
        increments.push_back(x);
        const int hour = k % 24;  // element k is at hour k (01:00 first)
        // The reset comes before the addition, so the count at 08:00 already holds that hour's
        // increment. DIFF1 must copy this value, as subtracting the 07:00 count would give a wrong
        // amount.
        if (hour == 8) count = 0.0;
        count += x;
        counts.push_back(static_cast<float>(count));
    }
    series("C", counts);
    ASSERT_EQ(call("DIFF1", {"C", "0800", "24"}), 0);
    const int32_t r = slot_of("OUT");
    // The series starts in the middle of a period, so the first count has neither a predecessor
    // nor a known start and stays missing.
    std::vector<Expected> oracle{std::nullopt};  // element 1, at 01:00
    for (int k = 2; k <= n; ++k) oracle.emplace_back(increments[static_cast<std::size_t>(k - 1)]);
    expect_oracle(values_of(r), flags_of(r), oracle, "DIFF1", 1e-5);

    // Starting at 08:00, element 1 is a period's first value.
    CLRALL();
    // Index 7 is element 8, the value at 08:00; the times are rebuilt from hour 8 to match.
    std::vector<float> from8(counts.begin() + 7, counts.end());
    std::vector<StoreTime> times;
    for (int k = 8; k <= n; ++k) times.push_back(hours(k));
    series("C", from8, {}, kKindRegular, times);
    ASSERT_EQ(call("DIFF1", {"C", "0800", "24"}), 0);
    // The first value starts a period and is copied without a predecessor: 8 * 37 % 11 = 10 gives
    // 10.25.
    EXPECT_FLOAT_EQ(VARLST.VALUE(1, slot_of("OUT")), increments[7]);
    EXPECT_EQ(VARLST.VFLAG(1, slot_of("OUT")), 0);
}

TEST_F(Accum, Diff1PlainForms) {
    // One parameter, N above 900 and N below 1 difference the whole series;
    // the plain form never starts a period, also past 32000 values.
    std::vector<float> v;
    // Steps of 0.5 are exact in float, so differences can be compared with equality. At element
    // 1000 the value drops from 499.5 to 0, and the result must be -499.5, not a copied period
    // start.
    for (int i = 1; i <= 32005; ++i) v.push_back(static_cast<float>(i % 1000) * 0.5F);
    series("C", v);
    for (const auto& params : std::vector<std::vector<std::string_view>>{
             {"C"}, {"C", "0800", "950"}, {"C", "0800", "0"}, {"C", "0800", "-3", "TOT"}}) {
        output();
        int status = 0;
        if (params.size() == 1) status = call("DIFF1", {params[0]});
        else if (params.size() == 3) status = call("DIFF1", {params[0], params[1], params[2]});
        else status = call("DIFF1", {params[0], params[1], params[2], params[3]});
        ASSERT_EQ(status, 0) << params.size();
        const int32_t r = slot_of("OUT");
        EXPECT_EQ(VARLST.VFLAG(1, r), 3);
        // Elements 1000 and 1001 lie around a drop in the input, and 32001 and 32005 lie past
        // 32000 values.
        for (const int k : {2, 1000, 1001, 32001, 32005}) {
            const auto e = static_cast<std::size_t>(k - 1);
            EXPECT_EQ(VARLST.VALUE(k, r), v[e] - v[e - 1]) << k;
        }
    }
    // Two parameters fail the count check.
    output();
    EXPECT_EQ(call("DIFF1", {"C", "0800"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
    // A starting time with minutes past 59 is no time of a day (0060 is not
    // 01:00, the series' first time).
    output();
    EXPECT_EQ(call("DIFF1", {"C", "0060", "24"}), -1);
    EXPECT_THAT(output(), ElementsAre("  FATAL ERROR IN DIFF1 ", "  UNABLE TO FIND MATCH FOR STARTING TIME PERIOD "));
}

TEST_F(Accum, Diff1GapRules) {
    // 10, missing, missing, 40 within one period starting at 01:00.
    struct Case {
        std::string_view rule;
        std::vector<float> out;
        std::vector<int32_t> flags;
    };
    // The rise from 10 to 40 is 30. "EVA" spreads it evenly over elements 2 to 4, 10 each; "TOTAL"
    // puts all 30 on element 4; "NONE" leaves element 4 missing because its predecessor is.
    // Element 1 is copied as the period's first value, and element 5 is 41 - 40 = 1.
    const Case cases[] = {
        {"EVA", {10.0F, 10.0F, 10.0F, 10.0F, 1.0F}, {0, 0, 0, 0, 0}},
        {"TOTAL", {10.0F, RMISS, RMISS, 30.0F, 1.0F}, {0, 3, 3, 0, 0}},
        {"NONE", {10.0F, RMISS, RMISS, RMISS, 1.0F}, {0, 3, 3, 3, 0}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("C", {10.0F, RMISS, RMISS, 40.0F, 41.0F}, {0, 3, 3, 0, 0});
        ASSERT_EQ(call("DIFF1", {"C", "0100", "24", c.rule}), 0) << c.rule;
        EXPECT_THAT(values_of(slot_of("OUT")), ElementsAreArray(c.out)) << c.rule;
        EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAreArray(c.flags)) << c.rule;
    }
    // "EVA" with the run's missing element masked: the run has no start, the
    // amount goes to the element that ends it.
    CLRALL();
    series("C", {10.0F, RMISS, 40.0F}, {0, 3, 0});
    FNPARM.IFMASK(2) = 1;
    ASSERT_EQ(call("DIFF1", {"C", "0100", "24", "EVA"}), 0);
    // The 30 is 40 - 10, taken from the last present value before the gap; element 2 stays missing
    // instead of getting a share.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(10.0F, RMISS, 30.0F));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 3, 0));
}

TEST_F(Accum, Diff1Midnight) {
    // HHMM 2400 with hourly values from 01:00: element 24 (24:00) is in
    // phase 1 and is copied.
    std::vector<float> v;
    // Squares make a copied value easy to tell from a difference: element 24 is 576 when copied,
    // but would be 576 - 529 = 47 when differenced.
    for (int k = 1; k <= 30; ++k) v.push_back(static_cast<float>(k * k));
    const int32_t c = series("C", v);
    VARLST.TYPES(c) = "INST-CUM";
    ASSERT_EQ(call("DIFF1", {"C", "2400", "24"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(VARLST.VFLAG(1, r), 3);
    EXPECT_EQ(VARLST.VALUE(2, r), 4.0F - 1.0F);
    EXPECT_EQ(VARLST.VALUE(24, r), 576.0F);
    // Differencing resumes right after the copied element and uses the input value 576 as its
    // base.
    EXPECT_EQ(VARLST.VALUE(25, r), 625.0F - 576.0F);
    EXPECT_EQ(VARLST.TYPES(r).view().substr(0, 8), "PER-CUM ");
}

TEST_F(Accum, Diff1NoMatchAndInPlace) {
    series("C", {1.0F, 2.0F, 3.0F});
    output();
    // Hourly times never fall on 08:30, so no element can start a period and the call fails.
    EXPECT_EQ(call("DIFF1", {"C", "0830", "24"}), -1);
    EXPECT_THAT(output(), ElementsAre("  FATAL ERROR IN DIFF1 ",
                                      "  UNABLE TO FIND MATCH FOR STARTING TIME PERIOD "));
    // Slot 0 means no such variable: a failed call must not leave a result behind.
    EXPECT_EQ(slot_of("OUT"), 0);
    // In place, each difference is taken from the input as it was.
    const int32_t c = slot_of("C");
    ASSERT_EQ(call("DIFF1", {"C"}, "C"), 0);
    // Had the stored difference 1 been used in place of the input 2, the last element would be 3 -
    // 1 = 2.
    EXPECT_THAT(values_of(c), ElementsAre(RMISS, 1.0F, 1.0F));
}

// ------------------------------------------------------------------ DECPAR

TEST_F(Accum, DecparRecursionInPlace) {
    const int n = 200;
    VariedSeries w = varied_series(n, 5.0F, 4.0F, 9, 4);
    VariedSeries x = varied_series(n, 1.0F, 1.0F, 0);
    x.flags[0] = 3;
    x.values[0] = RMISS;
    const int32_t xs = series("X", x.values, x.flags);
    series("W", w.values, w.flags);
    output();
    // X is both input and result, so each step reads the value just written. This turns result(i)
    // = R * x(i-1) + w(i) into a running recursion, with 0.8 as R.
    ASSERT_EQ(call("DECPAR", {"X", "W", "0.8"}, "X"), 0);
    EXPECT_THAT(output(), ElementsAre(free_line("TYPE FOR PARAM NO. 3 IS = ", 4),
                                      " WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      free_line("R = ", 0.8F)));
    std::vector<Expected> oracle{std::nullopt};
    double previous = 0.0;  // a missing first value counts as 0
    for (int i = 1; i < n; ++i) {
        // A missing amount adds nothing but does not break the chain; the previous value still
        // decays by 0.8.
        const double amount = w.flags[static_cast<std::size_t>(i)] == 3 ? 0.0 : w.values[static_cast<std::size_t>(i)];
        previous = 0.8 * previous + amount;
        oracle.emplace_back(previous);
    }
    expect_oracle(values_of(xs), flags_of(xs), oracle, "DECPAR", 1e-5);
    EXPECT_EQ(VARLST.TYPES(xs).trimmed(), "INST-VAL");
}

TEST_F(Accum, DecparOtherResult) {
    const int32_t x = series("X", {RMISS, 2.0F, RMISS, 4.0F, 5.0F}, {3, 0, 3, 0, 0});
    series("W", {1.0F, 1.0F, 1.0F, RMISS, 1.0F}, {0, 0, 0, 3, 0});
    // With a separate result each step reads the stored X, so nothing runs on from earlier
    // results: 2 * 0 + 1 = 1, 2 * 2 + 1 = 5, and the last is 2 * 4 + 1 = 9.
    ASSERT_EQ(call("DECPAR", {"X", "W", "2"}), 0);
    const int32_t r = slot_of("OUT");
    // x(1) missing counts 0; x(3) missing makes element 4 missing.
    EXPECT_THAT(values_of(r), ElementsAre(RMISS, 1.0F, 5.0F, RMISS, 9.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 0, 0, 3, 0));
    EXPECT_EQ(VARLST.VALUE(1, x), RMISS);  // the input is not changed
    // Series of other times are refused.
    series("V", {1.0F, 2.0F});
    // V has two elements against five in X; the series must share their times before they are
    // combined.
    EXPECT_EQ(call("DECPAR", {"X", "V", "2"}), -1);
}

// --------------------------------------------------------------------- QAC

TEST_F(Accum, QacRisingFallingAndMissing) {
    const int32_t x = series("X", {1.0F, 3.0F, 2.0F, 5.0F, 6.0F, 7.0F, 8.0F, 9.0F},
                             {0, 0, 0, 0, 0, 3, 0, 0});
    series("Y", {1.0F, 2.0F, 1.0F, 0.0F, 4.0F, 5.0F, 6.0F, 7.0F});
    FNPARM.IFMASK(8) = 1;
    // On a rise the result is the ratio of the changes, (3 - 1) / (2 - 1) = 2; on a fall it is the
    // ratio of the values themselves, 2 / 1 = 2.
    ASSERT_EQ(call("QAC", {"X", "Y"}), 0);
    const int32_t r = slot_of("OUT");
    // 2: both rise, 2/1; 3: both fall, x/y = 2/1; 4, 5: y 0; 6, 7: flag 3;
    // 8: masked.
    EXPECT_THAT(values_of(r), ElementsAre(RMISS, 2.0F, 2.0F, RMISS, RMISS, RMISS, RMISS, RMISS));
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "PER-AVER");
    FNPARM.IFMASK = {};
    // Named like x: every ratio from x as it was before the call.
    series("Y2", {1.0F, 2.0F, 4.0F});
    const int32_t x2 = series("X2", {1.0F, 2.0F, 4.0F});
    ASSERT_EQ(call("QAC", {"X2", "Y2"}, "X2"), 0);
    // Element 3 is (4 - 2) / (4 - 2) = 1. Reading the overwritten element 2, which is now 1, would
    // give (4 - 1) / 2 = 1.5.
    EXPECT_THAT(values_of(x2), ElementsAre(RMISS, 1.0F, 1.0F));
    (void)x;
}

// --------------------------------------------------------------------- RND

TEST_F(Accum, RndExamples) {
    struct Case {
        float in;
        std::string_view nsig, p;
        float out;
    };
    // Two limits apply and the coarser one wins: nsig is the number of digits kept, p the lowest
    // power of ten kept. 1234.5 with 3 digits is 1230, but with p = 2 it is 1200. When the whole
    // value lies below 10**p, it becomes 0 or 10**p: 40 gives 0, 60 gives 100, and exactly half,
    // 500 with p = 3, goes up to 1000.
    const Case cases[] = {
        {1234.5F, "3", "0", 1230.0F}, {1234.5F, "3", "2", 1200.0F}, {60.0F, "3", "2", 100.0F},
        {40.0F, "3", "2", 0.0F},      {-60.0F, "3", "2", -100.0F},  {500.0F, "3", "3", 1000.0F},
        // Rounded up to a power of ten by the 3-digit text, yet below half of
        // 10**3.
        {99.96F, "3", "3", 0.0F},     {0.0F, "3", "0", 0.0F},       {0.01234F, "2", "-3", 0.012F},
        // Places far beyond any exponent.
        {1234.5F, "3", "-2000000000", 1230.0F}, {1234.5F, "3", "2000000000", 0.0F},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", {c.in});
        ASSERT_EQ(call("RND", {"Q", c.nsig, c.p}), 0) << c.in;
        EXPECT_EQ(VARLST.VALUE(1, slot_of("OUT")), c.out) << c.in << " " << c.nsig << " " << c.p;
    }
}

TEST_F(Accum, RndDigitsOracle) {
    // Rounded a second way: the shortest scientific text of the same digits.
    const auto round_to = [](float v, int digits) {
        char buffer[64];
        // Scientific precision counts the digits after the point, hence digits - 1 for the wanted
        // number of digits.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v),
                                       std::chars_format::scientific, digits - 1).ptr;
        return static_cast<float>(std::strtod(std::string(buffer, end).c_str(), nullptr));
    };
    VariedSeries in = varied_series(60, 0.0F, 1.0F, 13, 6);
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        // Spreads the magnitudes by factors from 10**-3 to 10**5. Missing elements are skipped so
        // that their marker value stays intact.
        if (in.flags[i] == 0) in.values[i] *= std::pow(10.0F, static_cast<float>(i % 9) - 3.0F);
    }
    series("Q", in.values, in.flags);
    for (const int nsig : {1, 3, 5, 8}) {
        for (const int p : {-12, -1, 1}) {
            ASSERT_EQ(call("RND", {"Q", std::to_string(nsig), std::to_string(p)}), 0);
            const int32_t r = slot_of("OUT");
            for (std::size_t i = 0; i < in.values.size(); ++i) {
                const float v = in.values[i];
                const auto k = static_cast<int32_t>(i + 1);
                if (in.flags[i] == 3) {
                    EXPECT_EQ(VARLST.VFLAG(k, r), 3);
                    continue;
                }
                // The exponent g of 0.ddd x 10**g at nsig digits.
                const float first = round_to(v, nsig);
                // The exponent is taken after rounding, since rounding can add a place: 99.96 at 3
                // digits is 100, so g is 3 and not 2. For 1234.5 the rounded 1230 gives g = 4.
                const int g = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(first))))) + 1;
                const int diff = g - p;
                if (diff < 1) continue;  // rounded to 0 or to 10**p, covered above
                // With g = 4 and p = 1, only 3 digits lie at or above the tens, so at most 3 are
                // kept whatever nsig says. The rounding starts from v again, not from first, so
                // nothing is rounded twice.
                const float want = round_to(v, std::min(diff, nsig));
                EXPECT_EQ(VARLST.VALUE(k, r), want) << v << " nsig " << nsig << " p " << p;
                EXPECT_EQ(VARLST.VFLAG(k, r), 0);
            }
        }
    }
}

TEST_F(Accum, RndAdjustsDigits) {
    series("Q", {1234.5F});
    output();
    ASSERT_EQ(call("RND", {"Q", "12", "-5"}), 0);
    // The number is lowered and the call still succeeds. Eight digits down to 10**-5 leave 1234.5
    // unchanged.
    EXPECT_THAT(output(), ElementsAre(" NSIG ADJUSTED TO MAX OF 8"));
    EXPECT_EQ(VARLST.VALUE(1, slot_of("OUT")), 1234.5F);
    ASSERT_EQ(call("RND", {"Q", "0", "0"}), 0);
    // OUT exists from the first call, so the warning about it comes before the adjustment message.
    // One digit of 1234.5 is 1000.
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED", " NSIG ADJUSTED TO MIN OF 1"));
    EXPECT_EQ(VARLST.VALUE(1, slot_of("OUT")), 1000.0F);
}

// ----------------------------------------------------------------- DTSHIFT

TEST_F(Accum, DtshiftMinutesOracle) {
    using namespace std::chrono;
    struct Case {
        std::string_view d1, t1, d2, t2;
        sys_days day1, day2;
        int m1, m2;
    };
    // The cases cover a shift within a day, a month's end, 28 February to 1 March in a leap year
    // (2 days, 2880 minutes) and in a common year (1440), and a shift backwards, which must come
    // out negative.
    const Case cases[] = {
        {"10MAR2020", "0800", "10MAR2020", "0930", sys_days(2020y / March / 10),
         sys_days(2020y / March / 10), 480, 570},
        {"31JAN2020", "2300", "01FEB2020", "0100", sys_days(2020y / January / 31),
         sys_days(2020y / February / 1), 1380, 60},
        {"28FEB2020", "1200", "01MAR2020", "1200", sys_days(2020y / February / 28),
         sys_days(2020y / March / 1), 720, 720},
        {"28FEB2019", "1200", "01MAR2019", "1200", sys_days(2019y / February / 28),
         sys_days(2019y / March / 1), 720, 720},
        {"01MAR2020", "0100", "28FEB2020", "0000", sys_days(2020y / March / 1),
         sys_days(2020y / February / 28), 60, 0},
    };
    for (const Case& c : cases) {
        CLRALL();
        ASSERT_EQ(call("DTSHIFT", {c.d1, c.t1, c.d2, c.t2}, "DT"), 0) << c.d1;
        // The day difference and the minutes of the day are added separately: 31 January 23:00 to
        // 1 February 01:00 is 1440 + 60 - 1380 = 120. The last case gives -2880 - 60 = -2940.
        const auto want = (c.day2 - c.day1).count() * 1440 + (c.m2 - c.m1);
        EXPECT_EQ(VARLST.SVAL(slot_of("DT")), static_cast<float>(want)) << c.d1 << " " << c.d2;
    }
}

TEST_F(Accum, DtshiftErrors) {
    output();
    // An unknown month name fails the call, and the message repeats the four parameters as
    // entered.
    EXPECT_EQ(call("DTSHIFT", {"31FOO2020", "0800", "01FEB2020", "0100"}), -1);
    EXPECT_THAT(output(), ElementsAre("  Error in function Parameters entered",
                                      " 31FOO2020 0800 01FEB2020 0100"));
    // A wrong count is reported first, and the line that would repeat the parameters is then
    // blank.
    EXPECT_EQ(call("DTSHIFT", {"31JAN2020", "0800", "01FEB2020"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED",
                                      "  Error in function Parameters entered", " "));
}

}  // namespace
