// TS1-TS4, TSMXMN, SHIFT and PERCON through the dispatcher.
#include "mathlib/regrid.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;

namespace {

// Runs regridding statements by name through call() and checks the series each one leaves in
// VARLST: times, values, flags, type and kind. Each test stores an input whose type steers the
// calculation, then reads the result, by default OUT, from its slot. Some statements take a fixed
// interval such as 1HOUR, others take their times from a second series. The message lines are
// shared state: output() hands over those gathered so far and empties them, so where it is read
// decides which calls an expected list covers.
class Regrid : public MathCall {
protected:
    // The type is written after series() has made the variable, since series() takes no type
    // argument; a statement must not run before both steps are done.
    static int32_t typed(std::string_view name, const std::vector<float>& values,
                         const std::vector<StoreTime>& times, std::string_view type,
                         const std::vector<int32_t>& flags = {},
                         int32_t kind = kKindIrregular) {
        const int32_t s = series(name, values, flags, kind, times);
        VARLST.TYPES(s) = type;
        return s;
    }
    // Types are compared at a fixed width of eight characters, so a shorter one keeps its trailing
    // blank, as in "PER-CUM ".
    static std::string type_of(int32_t slot) { return VARLST.TYPES(slot).str().substr(0, 8); }
};

TEST_F(Regrid, Ts1InterpolatesInstantaneousValues) {
    typed("X", {1.0F, 2.0F, 3.0F}, in_hours({1.5, 2.5, 3.5}), "INST-VAL");
    ASSERT_EQ(call("TS1", {"X", "1HOUR", "0M"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(minutes_of(r), ElementsAre(60, 120, 180, 240, 300));
    // 02:00 lies midway between 1 at 01:30 and 2 at 02:30, hence 1.5. 01:00 comes before the first
    // input and 04:00 and 05:00 after the last; TS1 does not extrapolate, so they are missing with
    // flag 3.
    EXPECT_THAT(values_of(r), near({kM, 1.5F, 2.5F, kM, kM}));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 0, 0, 3, 3));
    EXPECT_EQ(type_of(r), "INST-VAL");
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
    EXPECT_EQ(VARLST.UNITS(r).str().substr(0, 8), "CFS     ");
}

TEST_F(Regrid, PeriodAmountsSumOverNewHours) {
    std::vector<float> v;
    std::vector<StoreTime> t;
    for (int k = 0; k <= 8; ++k) {
        v.push_back(1.0F);
        t.push_back(hours(1.0 + 0.5 * k));
    }
    typed("X", v, t, "PER-CUM");
    ASSERT_EQ(call("TS1", {"X", "1HOUR", "0M"}), 0);
    // The hour ending 02:00 adds the amounts at 01:30 and 02:00, 1 + 1 = 2. The hour ending 01:00
    // is missing because the data only begin there. TS2 below must give the same sums and keep the
    // type: amounts are not averaged.
    EXPECT_THAT(values_of(slot_of("OUT")), near({kM, 2.0F, 2.0F, 2.0F, 2.0F}));
    EXPECT_EQ(type_of(slot_of("OUT")), "PER-CUM ");
    ASSERT_EQ(call("TS2", {"X", "1HOUR", "0M"}, "AV"), 0);
    EXPECT_THAT(values_of(slot_of("AV")), near({kM, 2.0F, 2.0F, 2.0F, 2.0F}));
    EXPECT_EQ(type_of(slot_of("AV")), "PER-CUM ");
}

TEST_F(Regrid, Ts2AveragesTheLineExactly) {
    // A bent line sampled every 20 minutes; each hour's average is the
    // integral of the straight pieces over the hour.
    std::vector<float> v;
    std::vector<StoreTime> t;
    // The slope changes at 03:00, which is itself a sample (k = 6), so straight lines between
    // samples reproduce f exactly. The averages for the hours ending 02:00 to 05:00 are 15, 25, 28
    // and 24.
    const auto f = [](double h) { return h < 3.0 ? 10.0 * h : 30.0 - 4.0 * (h - 3.0); };
    for (int k = 0; k <= 12; ++k) {
        const double h = 1.0 + k / 3.0;
        t.push_back(hours(h));
        v.push_back(static_cast<float>(f(h)));
    }
    typed("X", v, t, "INST-VAL");
    ASSERT_EQ(call("TS2", {"X", "1HOUR", "0M"}), 0);
    const int32_t r = slot_of("OUT");
    std::vector<float> want = {kM};
    for (int h = 2; h <= 5; ++h) {
        // Trapezoids of the pieces of the hour (h-1, h].
        double sum = 0.0;
        for (int q = 0; q < 3; ++q) {
            const double a = h - 1 + q / 3.0, b = a + 1.0 / 3.0;
            sum += (f(a) + f(b)) / 2.0 / 3.0;
        }
        want.push_back(static_cast<float>(sum));
    }
    EXPECT_THAT(values_of(r), Pointwise(FloatNear(1e-3F), want));
    EXPECT_EQ(type_of(r), "PER-AVER");
}

TEST_F(Regrid, TypesWithoutAverageWarnAndLeaveMissing) {
    // A re-defined result holding old values: the warning leaves it wholly
    // missing on the new grid.
    series("OUT", {7.0F, 7.0F, 7.0F, 7.0F, 7.0F, 7.0F});
    typed("X", {1.0F, 2.0F}, in_hours({1, 2}), "INST-CUM", {}, kKindRegular);
    // Empties the message lines, so the list expected below holds only what the TS2 call writes.
    output();
    ASSERT_EQ(call("TS2", {"X", "1HOUR", "0M"}), 0);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " *** CANNOT AVERAGE INST-CUM ***"));
    EXPECT_THAT(values_of(slot_of("OUT")), Each(kM));
    // The old OUT had six values; the new count must be that of the hourly grid, five, although X
    // ends at 02:00.
    EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 5);
    typed("Y", {1.0F, 2.0F}, in_hours({1, 2}), "XYZ");
    ASSERT_EQ(call("TS1", {"Y", "1HOUR", "0M"}, "Z"), 0);
    EXPECT_THAT(output(), ElementsAre("*** WARNING *** CANNOT COMP AVE FOR TYPE=XYZ     "));
    EXPECT_THAT(flags_of(slot_of("Z")), Each(3));
}

TEST_F(Regrid, Ts3MaximumAndMinimum) {
    // Quarter-hour inputs: the hour ending 02:00 holds 1, 5, 3, 2 (2 at 02:00
    // itself); 02:15 is missing; the hour ending 04:00 has only a missing one.
    typed("X", {9.0F, 1.0F, 5.0F, 3.0F, 2.0F, 8.0F, 4.0F, 6.0F},
          in_hours({1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.5}), "INST-VAL",
          {0, 0, 0, 0, 0, 3, 0, 3}, kKindRegular);
    // An hour leaves out its opening instant: the 9 at 01:00 would otherwise be the maximum of the
    // hour ending 02:00. In the next hour the missing 02:15 is passed over and the 4 at 02:30
    // stands alone.
    ASSERT_EQ(call("TS3", {"X", "1HOUR", "0M", "MAX"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(kM, 5.0F, 4.0F, kM, kM));
    EXPECT_EQ(type_of(r), "PER-MAX ");
    ASSERT_EQ(call("TS3", {"X", "1HOUR", "0M", "MINIMUM"}), 0);
    // r is still valid because OUT keeps its slot when a later statement writes it again.
    EXPECT_THAT(values_of(r), ElementsAre(kM, 1.0F, 4.0F, kM, kM));
    EXPECT_EQ(type_of(r), "PER-MIN ");
    EXPECT_EQ(call("TS3", {"X", "1HOUR", "0M", "AVG"}), -1);
    EXPECT_EQ(output().back(), " *** ERROR : MIN OR MAX NOT SPECIFIED ");
}

TEST_F(Regrid, SameStatementRunsAgain) {
    // An irregular input onto a regular grid or regular times: the result is
    // regular from the start, so the statement finds it again of its kind.
    typed("X", {1.0F, 2.0F, 3.0F}, in_hours({1.5, 2.5, 3.5}), "INST-VAL");
    series("T", {0, 0}, {}, kKindRegular, in_hours({2, 3}));
    // The second pass meets results that the first pass left behind, which is the case under test.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(call("TS1", {"X", "1HOUR", "0M"}), 0) << run;
        ASSERT_EQ(call("TTSR", {"X", "1HOUR", "0M", "MAX"}, "M"), 0) << run;
        ASSERT_EQ(call("SHIFT", {"X", "T"}, "S"), 0) << run;
        ASSERT_EQ(call("PERCON", {"X", "T"}, "P"), 0) << run;
        ASSERT_EQ(call("TS4", {"X", "T"}, "F"), 0) << run;
    }
    // SHIFT, PERCON and TS4 take the kind of T, which is regular here, and not that of the
    // irregular X.
    for (const std::string_view name : {"OUT", "M", "S", "P", "F"}) {
        EXPECT_EQ(VARLST.VKIND(slot_of(name)), kKindRegular) << name;
    }
}

TEST_F(Regrid, Ts4OntoAnotherSeriesTimes) {
    // The line runs from 0 at hour 0 to 10 at hour 10, so the value expected at each time equals
    // its hour.
    typed("X", {0.0F, 10.0F}, in_hours({0, 10}), "INST-VAL");
    series("T", {0, 0, 0, 0, 0}, {}, kKindIrregular, in_hours({1, 2, 3, 4, 5}));
    ASSERT_EQ(call("TS4", {"X", "T"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(times_of(r), times_of(slot_of("T")));
    EXPECT_THAT(values_of(r), near({1.0F, 2.0F, 3.0F, 4.0F, 5.0F}));
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
}

TEST_F(Regrid, ResultsOverTheirInputsAreRefused) {
    typed("X", {0.0F, 10.0F}, in_hours({0, 10}), "INST-VAL");
    series("T", {5.0F, 6.0F}, {}, kKindIrregular, in_hours({1, 2}));
    const std::vector<std::string> refused = {"  Error *** Input and output arrays may ",
                                              "            NOT be the same name  ! "};
    EXPECT_EQ(call("TS1", {"X", "1HOUR", "0M"}, "X"), -1);
    EXPECT_EQ(output(), refused);
    for (const std::string_view name : {"TS4", "SHIFT", "PERCON"}) {
        for (const std::string_view out : {"X", "T"}) {
            // Only TS4 writing over X is left out; this test says nothing about its outcome.
            if (name == "TS4" && out == "X") continue;
            EXPECT_EQ(call(name, {"X", "T"}, out), -1) << name << " " << out;
            EXPECT_EQ(output(), refused) << name << " " << out;
        }
    }
    // The values 5 and 6 are not zero, so a refused call that had already cleared or overwritten T
    // would show here.
    EXPECT_THAT(values_of(slot_of("T")), ElementsAre(5.0F, 6.0F));
}

TEST_F(Regrid, ShiftInterpolatesAndHolds) {
    typed("X", {0.0F, 10.0F}, in_hours({0, 1}), "INST-VAL");
    series("T", {0, 0, 0}, {}, kKindIrregular, in_hours({-1.0, 0.5, 2.0}));
    ASSERT_EQ(call("SHIFT", {"X", "T"}), 0);
    const int32_t r = slot_of("OUT");
    // 00:30 is halfway from 0 to 10, and after the last input its value 10 is held. The leading 0
    // does not show a hold of the first value, because X itself starts at 0; the cases below give
    // 0 there even with first values of 4 and 1.
    EXPECT_THAT(values_of(r), near({0.0F, 5.0F, 10.0F}));
    EXPECT_THAT(flags_of(r), Each(0));
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    EXPECT_EQ(VARLST.NVHEAD(r), 68);

    typed("ONE", {4.0F}, in_hours({1}), "INST-VAL");
    series("U", {0, 0, 0}, {}, kKindIrregular, in_hours({0.5, 1.0, 1.5}));
    ASSERT_EQ(call("SHIFT", {"ONE", "U"}), 0);
    // With a single input, times up to and including its own get 0, and only a later time gets the
    // 4.
    EXPECT_THAT(values_of(r), ElementsAre(0.0F, 0.0F, 4.0F));

    // A type no rule knows: the message and status -1, the hold and zero
    // values still filled.
    typed("ODD", {1.0F, 2.0F}, in_hours({1, 2}), "XYZ", {0, 1});
    series("V", {0, 0, 0}, {}, kKindIrregular, in_hours({0.5, 1.5, 3.0}));
    output();
    EXPECT_EQ(call("SHIFT", {"ODD", "V"}), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " TYPE NOT RECOGNIZED", " TYPE=XYZ     "));
    EXPECT_THAT(values_of(r), ElementsAre(0.0F, 0.0F, 2.0F));
}

TEST_F(Regrid, ShiftOfPeriodAmountsWithEqualTimes) {
    typed("X", {1.0F, 2.0F, 2.0F, 4.0F}, in_hours({0, 1, 1, 2}), "PER-CUM");
    series("T", {0, 0, 0}, {}, kKindIrregular, in_hours({0.0, 1.5, 2.0}));
    ASSERT_EQ(call("SHIFT", {"X", "T"}), 0);
    const std::vector<float> v = values_of(slot_of("OUT"));
    for (const float x : v) EXPECT_TRUE(std::isfinite(x));
    // The period up to 01:30 gets 2 for the hour to 01:00 plus half of the following 4, and the
    // last half hour gets the other 2. The repeated 01:00 spans no time: its amount must not count
    // twice, nor its zero width be divided by. The first time has no period before it and is
    // missing.
    EXPECT_THAT(v, near({kM, 2.0F + 2.0F, 2.0F}));
}

TEST_F(Regrid, PerconTakesTheValueInEffect) {
    typed("X", {1.0F, 2.0F, 3.0F}, in_hours({0, 1, 2}), "PER-AVER", {0, 2, 0});
    // 59 minutes is just before the input at 01:00, so it must still take the 1, without
    // interpolation; at 01:00 exactly the new value 2 applies, along with its flag 2.
    series("T", {0, 0, 0, 0}, {}, kKindRegular, in_hours({-1.0, 59.0 / 60.0, 1.0, 5.0}));
    ASSERT_EQ(call("PERCON", {"X", "T"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(kM, 1.0F, 2.0F, 3.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 0, 2, 0));
    EXPECT_EQ(type_of(r), "INST-VAL");
    EXPECT_EQ(VARLST.UNITS(r).str().substr(0, 8), "UNK     ");
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);

    series("E", {});
    // The re-definition warning comes before the refusal, so OUT has already been taken up when
    // the empty input is found.
    EXPECT_EQ(call("PERCON", {"E", "T"}), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " *** NOT ENOUGH DATA IN PARAM 1 ***"));
}

TEST_F(Regrid, PerconMatchesAnAsOfMerge) {
    std::vector<float> v;
    std::vector<StoreTime> t, u;
    for (int k = 0; k < 200; ++k) {
        // The gaps between inputs grow from 0.037 hours, while the targets are half an hour apart.
        // Early on several inputs fall between two targets, later several targets share one input,
        // and the two targets before hour 0 have none.
        t.push_back(hours(0.37 * k * k / 10.0));
        v.push_back(static_cast<float>(k));
    }
    for (int k = 0; k < 300; ++k) u.push_back(hours(-1.0 + 0.5 * k));
    typed("X", v, t, "INST-VAL");
    series("T", std::vector<float>(u.size(), 0.0F), {}, kKindIrregular, u);
    ASSERT_EQ(call("PERCON", {"X", "T"}), 0);
    const std::vector<float> got = values_of(slot_of("OUT"));
    for (std::size_t c = 0; c < u.size(); ++c) {
        float want = kM;
        // The plain scan keeps the last input at or before the target, equal times included. It
        // compares the same StoreTime values that were stored, so rounding in hours() cannot make
        // the two sides differ.
        for (std::size_t k = 0; k < t.size() && t[k] <= u[c]; ++k) want = v[k];
        EXPECT_EQ(got[c], want) << c;
    }
}

}  // namespace
