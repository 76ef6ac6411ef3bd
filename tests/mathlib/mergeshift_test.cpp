// MRG, TSHIFT and TSNAP through the dispatcher.
#include "mathlib/mergeshift.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs three time operations through the dispatcher: "MRG" joins two series by time, "TSHIFT"
// moves a series by a duration or by whole positions, and "TSNAP" puts irregular values onto a
// regular time grid. Tests store inputs with series(), check the 0 or -1 from call(), then read
// values, flags and times from the result's slot. Times are kept in days, and exact_minutes()
// turns them into minutes so that small shifts can be compared. The variables and the time window
// are shared state, and messages collect until output() reads them, so the order of calls and
// reads matters.
class MergeShift : public MathCall {
protected:
    // Minutes of each time of a slot from the base day's midnight, unrounded.
    static std::vector<double> exact_minutes(int32_t slot) {
        std::vector<double> v;
        // The time is widened to double before the multiplication, so the product is not rounded
        // to float a second time.
        for (const float t : times_of(slot)) v.push_back(static_cast<double>(t) * 1440.0);
        return v;
    }
};

TEST_F(MergeShift, MergeInterleavesByTime) {
    series("A", {1.0F, 3.0F, 5.0F}, {}, kKindIrregular, {hours(1), hours(3), hours(5)});
    // 2:00, 3:00 plus 20 seconds (the same time), 5:00 plus 40 seconds (not).
    series("B", {2.0F, 30.0F, 50.0F}, {}, kKindIrregular,
           {hours(2), hours(3 + 20.0 / 3600), hours(5 + 40.0 / 3600)});
    ASSERT_EQ(call("MRG", {"A", "B", "N"}), 0);
    const int32_t r = slot_of("OUT");
    // The 30 at 3:00:20 counts as the same time as the 3 at 3:00, and the first series wins. The
    // 50 at 5:00:40 is a time of its own and follows the 5. The limit for "same" thus lies between
    // 20 and 40 seconds.
    EXPECT_THAT(values_of(r), ElementsAre(1.0F, 2.0F, 3.0F, 5.0F, 50.0F));
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    EXPECT_THAT(output(), IsEmpty());
}

TEST_F(MergeShift, MergeChoosesByFlagThreshold) {
    struct Case {
        std::string letter;
        int32_t flag1, flag2;
        float want;
        int32_t want_flag;
    };
    // The rows fit one rule: the second value is taken when the first one's flag reaches the
    // letter's threshold and its own flag is below it. The threshold is 3 for "M", 2 for "Q" and 1
    // for "E". With "Q", flags 2 and 1 give 20, while 1 and 0 keep 10. "N" keeps the first value
    // even when its flag is 3.
    const std::vector<Case> cases = {
        {"M", 3, 0, 20.0F, 0}, {"M", 3, 3, 10.0F, 3}, {"M", 2, 0, 10.0F, 2},
        {"N", 3, 0, 10.0F, 3}, {"E", 1, 0, 20.0F, 0}, {"E", 1, 1, 10.0F, 1},
        {"Q", 1, 0, 10.0F, 1}, {"Q", 2, 1, 20.0F, 1},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("A", {10.0F}, {c.flag1});
        series("B", {20.0F}, {c.flag2});
        ASSERT_EQ(call("MRG", {"A", "B", c.letter}), 0) << c.letter;
        const int32_t r = slot_of("OUT");
        EXPECT_THAT(values_of(r), ElementsAre(c.want)) << c.letter << c.flag1 << c.flag2;
        EXPECT_THAT(flags_of(r), ElementsAre(c.want_flag)) << c.letter << c.flag1 << c.flag2;
    }
}

TEST_F(MergeShift, MergeRefusals) {
    series("A", {1.0F});
    series("B", {2.0F});
    // Naming an input as the result is refused, and reading the output here also empties it for
    // the next check.
    EXPECT_EQ(call("MRG", {"A", "B", "N"}, "B"), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR *** B        CANNOT BE DEPENDENT VARIABLE"));
    EXPECT_EQ(call("MRG", {"A", "B", "Z"}), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR : INVALID FLAG SPECIFIED"));
}

TEST_F(MergeShift, MergeLimit) {
    const auto fill = [](std::string_view name, int32_t n, double start) {
        std::vector<float> v(static_cast<std::size_t>(n), 1.0F);
        std::vector<StoreTime> t;
        // Times are two hours apart, so a series starting at hour 1 and one starting at hour 2
        // never share a time. No values are joined, and the merged count is the plain sum of the
        // two.
        for (int32_t i = 0; i < n; ++i) t.push_back(hours(start + 2.0 * i));
        series(name, v, {}, kKindIrregular, t);
    };
    fill("A", 18000, 1.0);
    fill("B", 18000, 2.0);
    EXPECT_EQ(call("MRG", {"A", "B", "N"}), 0);
    EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 36000);
    // One more value makes 36,001, just over the 36,000 that was accepted above. The result is
    // called "C" so that the name in the message can be told from the earlier "OUT".
    fill("B", 18001, 2.0);
    output();
    EXPECT_EQ(call("MRG", {"A", "B", "N"}, "C"), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR : EXCEEDED MAX POINTS IN C       ", ""));
}

TEST_F(MergeShift, ShiftByDurations) {
    struct Case {
        std::string shift;
        double minutes;
    };
    // A number shifts by the same rule whatever its digits: -5 as -15.
    const std::vector<Case> cases = {
        {"2H", 120.1},    {"1D", 1440.1},   {"30M", 30.1},    {"15", 15.101},   {"-15", -14.899},
        {"-1", -0.899},   {"-5", -4.899},   {"-9", -8.899},   {"-1.5", -0.899}, {"-9.9", -8.899},
        {"5", 5.101},     {"0", 0.101},     {"-10", -9.899},  {"-0.5", 0.101},
        {"2000000D", 2000000.0 * 1440.0 + 0.1},
    };
    for (const Case& c : cases) {
        CLRALL();
        const int32_t s = series("X", {1.0F, 2.0F}, {0, 3});
        const std::vector<double> before = exact_minutes(s);
        ASSERT_EQ(call("TSHIFT", {"X", c.shift}), 0) << c.shift;
        const int32_t r = slot_of("OUT");
        const std::vector<double> after = exact_minutes(r);
        ASSERT_EQ(after.size(), 2U);
        for (std::size_t k = 0; k < 2; ++k) {
            // The fixed part of the tolerance covers the rounding of stored times in short shifts.
            // The relative part matters for 2000000D, where it allows about 2,880 minutes.
            EXPECT_NEAR(after[k] - before[k], c.minutes, 1e-6 * std::fabs(c.minutes) + 2e-3)
                << c.shift;
        }
        EXPECT_THAT(values_of(r), ElementsAre(1.0F, 2.0F));
        EXPECT_THAT(flags_of(r), ElementsAre(0, 3));
        EXPECT_THAT(output(), IsEmpty()) << c.shift;
    }
}

TEST_F(MergeShift, ShiftWordsRefused) {
    struct Case {
        std::string shift;
        std::string message;
        std::vector<StoreTime> times;  // days after the base day
    };
    // A fraction is refused when a unit follows it, though a bare "-1.5" is accepted above. In the
    // 100000D row only the last time goes out of range: 2.9 million days is about 7,940 years
    // after the base day, and the shift adds some 274 more. One such time is enough to refuse the
    // whole call.
    const std::vector<Case> cases = {
        {"15X", " TIME UNITS NOT RECOGNIZED", {}},
        {"M", " ERROR IN TIME SHIFT", {}},
        {"1.5H", " ERROR IN TIME SHIFT", {}},
        {"1E12", " ERROR IN TIME SHIFT", {}},  // a number no 32-bit integer holds
        // Times moved off the years 0 .. 9999: the last one, or the first.
        {"100000D", " ERROR IN TIME SHIFT", {0.0, 1.0, 2.9e6}},
        {"-800000D", " ERROR IN TIME SHIFT", {0.0, 1.0, 2.0}},
    };
    for (const Case& c : cases) {
        CLRALL();
        // Rows without times get two values; the others need exactly one value for each time.
        const std::vector<float> values(c.times.empty() ? 2 : c.times.size(), 1.0F);
        series("X", values, {}, kKindRegular, c.times);
        EXPECT_EQ(call("TSHIFT", {"X", c.shift}), -1) << c.shift;
        EXPECT_THAT(output(), ElementsAre(c.message)) << c.shift;
    }
}

TEST_F(MergeShift, ShiftByPositions) {
    struct Case {
        std::string shift;
        std::vector<float> want;
    };
    // A positive count moves values later and a negative one earlier, with missing values filling
    // the places left free. A count of the series length or more is no error and leaves everything
    // missing.
    const std::vector<Case> cases = {
        {"2P", {kM, kM, 1.0F, 2.0F}}, {"-1P", {2.0F, 3.0F, 4.0F, kM}},
        {"0P", {1.0F, 2.0F, 3.0F, 4.0F}}, {"4P", {kM, kM, kM, kM}}, {"-9P", {kM, kM, kM, kM}},
    };
    for (const Case& c : cases) {
        CLRALL();
        const int32_t s = series("X", {1.0F, 2.0F, 3.0F, 4.0F});
        // Taken before the call, since a shift by positions must move the values and keep the time
        // axis as it was.
        const std::vector<StoreTime> times = times_of(s);
        ASSERT_EQ(call("TSHIFT", {"X", c.shift}), 0) << c.shift;
        EXPECT_EQ(values_of(slot_of("OUT")), c.want) << c.shift;
        EXPECT_EQ(times_of(slot_of("OUT")), times) << c.shift;
    }
    // In place, either way: each value is read before it is overwritten, and
    // the flags move with their values.
    for (const std::string shift : {"1P", "2P", "-1P", "-3P", "0P", "4P", "-5P"}) {
        CLRALL();
        const std::vector<float> values{1.0F, 2.0F, 3.0F, 4.0F, 5.0F};
        const std::vector<int32_t> flags{0, 1, 2, 0, 1};
        series("X", values, flags);
        // The first call writes to "OUT" and leaves "X" alone, so its result can serve as the
        // expected one for the same shift done in place. A plain front-to-back copy would fail
        // here for 1P, spreading the first value over the whole series.
        ASSERT_EQ(call("TSHIFT", {"X", shift}), 0) << shift;
        const std::vector<float> want_values = values_of(slot_of("OUT"));
        const std::vector<int32_t> want_flags = flags_of(slot_of("OUT"));
        ASSERT_EQ(call("TSHIFT", {"X", shift}, "X"), 0) << shift;
        EXPECT_EQ(values_of(slot_of("X")), want_values) << shift;
        EXPECT_EQ(flags_of(slot_of("X")), want_flags) << shift;
    }
    CLRALL();
    const int32_t x = series("X", {1.0F, 2.0F, 3.0F, 4.0F}, {0, 1, 2, 0});
    ASSERT_EQ(call("TSHIFT", {"X", "1P"}, "X"), 0);
    EXPECT_THAT(values_of(x), ElementsAre(kM, 1.0F, 2.0F, 3.0F));
    EXPECT_THAT(flags_of(x), ElementsAre(3, 0, 1, 2));
    // Starts from the already shifted series, so the 4 pushed off the end by the first shift does
    // not come back, and the two places at the end become missing with flag 3.
    ASSERT_EQ(call("TSHIFT", {"X", "-2P"}, "X"), 0);
    EXPECT_THAT(values_of(x), ElementsAre(2.0F, 3.0F, kM, kM));
    EXPECT_THAT(flags_of(x), ElementsAre(1, 2, 3, 3));
}

TEST_F(MergeShift, ShiftOfMonthlySeriesWarns) {
    // Days 31 and 60 are only 29 days apart, yet this counts as a monthly interval. The call warns
    // but still succeeds, moving day 31 to day 32 plus the usual 0.1 minute.
    series("X", {1.0F, 2.0F}, {}, kKindRegular, {31.0F, 60.0F});
    ASSERT_EQ(call("TSHIFT", {"X", "1D"}), 0);
    EXPECT_THAT(output(), ElementsAre("  WARNING - Time series interval equal or greater than a"
                                      " month is being used "));
    EXPECT_NEAR(times_of(slot_of("OUT"))[0], 32.0F + 0.1F / 1440.0F, 1e-5);
}

TEST_F(MergeShift, SnapWithinTolerances) {
    // Grid 01:00 .. 05:00 hourly. Values 20 minutes before 02:00, 1 minute
    // after 03:00, exactly at 04:00, and 05:00 with flag 3.
    series("X", {1.0F, 2.0F, 3.0F, 4.0F}, {0, 0, 1, 3}, kKindIrregular,
           {hours(2 - 20.0 / 60), hours(3 + 1.0 / 60), hours(4), hours(5)});
    // With no tolerances given only exact matches count, so even the value one minute after 03:00
    // is left out.
    ASSERT_EQ(call("TSNAP", {"X", "1HOUR"}), 0);
    const int32_t r = slot_of("OUT");
    // A missing value within the tolerance is taken with its flag.
    EXPECT_THAT(values_of(r), ElementsAre(kM, kM, kM, 3.0F, 4.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 3, 3, 1, 3));
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
    EXPECT_EQ(VARLST.NVHEAD(r), 5);

    // The fourth parameter reaches back before a grid time and the fifth reaches after it. The
    // value at 01:40 is within 30 minutes before 02:00 and is taken; the one at 03:01 is after
    // 03:00, where the tolerance is zero, and 59 minutes before 04:00.
    ASSERT_EQ(call("TSNAP", {"X", "1HOUR", "0M", "30MIN", "0H"}), 0);
    EXPECT_THAT(values_of(r), ElementsAre(kM, 1.0F, kM, 3.0F, 4.0F));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 0, 3, 1, 3));
}

TEST_F(MergeShift, SnapNearestAndTies) {
    // A daily grid at day ends 1 .. 4; values at noon of days 2 and 3, 12
    // hours on each side of the day end between them: the earlier value wins
    // the tie, and one value serves two grid times.
    set_window(base_day(), 1440, base_day() + 3, 1440);
    series("X", {1.0F, 2.0F}, {}, kKindIrregular, {1.5F, 2.5F});
    // The 13-hour tolerances reach the values 12 hours away but not those 36 hours away, so the
    // fourth day end, 36 hours after the last value, stays missing.
    ASSERT_EQ(call("TSNAP", {"X", "1DAY", "0M", "13HOUR", "13HOUR"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1.0F, 1.0F, 2.0F, kM));
}

TEST_F(MergeShift, SnapRefusals) {
    series("X", {1.0F});
    EXPECT_EQ(call("TSNAP", {"X"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
    EXPECT_EQ(call("TSNAP", {"X", "1HOUR"}, "X"), -1);
    EXPECT_THAT(output(), ElementsAre("  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
    // A zero interval is refused, although "0M" is accepted as the third parameter. The output is
    // not read between these two calls, so both messages appear together below, in call order.
    EXPECT_EQ(call("TSNAP", {"X", "0M"}), -1);
    EXPECT_EQ(call("TSNAP", {"X", "1HOUR", "0M", "5SEC"}), -1);
    EXPECT_THAT(output(), ElementsAre(" *** Time spec < 0 or > 1 Year  0M         ***",
                                      " *** Time units not recognized 5SEC       ***"));
}

TEST_F(MergeShift, SnapOfManyValuesMissingEveryTolerance) {
    // 36,000 values each half-way between hourly grid times, none within the
    // tolerances: every grid time missing, in one pass over the values.
    set_window(base_day(), 60, base_day() + 1499, 1440);
    std::vector<float> v(36000, 1.0F);
    std::vector<StoreTime> t;
    // The values lie at 1:30, 2:30 and so on, 30 minutes from the nearest grid time and well
    // outside the 10 minutes allowed on either side.
    for (int i = 0; i < 36000; ++i) t.push_back(hours(1.5 + i));
    series("X", v, {}, kKindIrregular, t);
    ASSERT_EQ(call("TSNAP", {"X", "1HOUR", "0M", "10MIN", "10MIN"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(VARLST.NDATA(r), 36000);
    EXPECT_THAT(flags_of(r), Each(3));
}

}  // namespace
