// Duration texts and the regular result grid.
#include "mathlib/duration.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Duration : public MathCall {};

TEST_F(Duration, ReadsNumberAndUnit) {
    struct Case {
        std::string_view text;
        int32_t minutes;
    };
    // The shortest forms show how units are told apart: "1M" is a minute, "1MO" a month of 30 days
    // (43200). "T" is 10 days, "S" 15 days and "Y" 365 days. Blanks are dropped, so " 3 0 MIN"
    // reads as 30, and a "|" or ">" after the number means minutes. 366 days, 527040 minutes, is
    // the longest length accepted, and 0 passes.
    const Case cases[] = {
        {"1DAY", 1440},       {"1 DAY", 1440},     {"15MIN", 15},        {"6HOUR", 360},
        {"1MONTH", 43200},    {"1MO", 43200},      {"1M", 1},            {"1MI", 1},
        {"15|", 15},          {"15>", 15},         {"2H", 120},          {"1W", 10080},
        {"1T", 14400},        {"1S", 21600},       {"1Y", 525600},       {"366DAY", 527040},
        {"0M", 0},            {"1WEEKS", 10080},   {" 3 0 MIN", 30},     {"1DAYS|", 1440},
    };
    for (const Case& c : cases) {
        const FixedText<10> text(c.text);
        // Neither start value is a result the cases expect, so a call that leaves one unset shows
        // up.
        int32_t minutes = -5;
        int status = 99;
        CD2MIN(LUOUT, text, minutes, status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(minutes, c.minutes) << c.text;
    }
    EXPECT_THAT(output(), IsEmpty());
}

TEST_F(Duration, RefusedTextsNameTheirReason) {
    struct Case {
        std::string_view text;
        std::string_view reason;
    };
    // The reason shows which check stopped the text. FixedText<10> cuts "1234567890MIN" to its ten
    // digits, leaving no unit. "1SEC" is refused although "1S" is a valid unit. 367 days are
    // 528480 minutes, just over the limit. 8172 years are 4295203200 minutes, which would wrap in
    // 32 bits to 235904 and look valid, so the product must be judged at full width.
    const Case cases[] = {
        {"D", "*** Time spec too short "},
        {"", "*** Time spec too short "},
        {"15", "*** No duration specified "},
        {"1234567890MIN", "*** No duration specified "},  // judged on its first 10
        {"DAY1", "*** Could not read number "},
        {"-5MIN", "*** Could not read number "},
        {"1SEC", "*** Time units not recognized "},
        {"1X", "*** Time units not recognized "},
        {"2YEAR", "*** Time spec < 0 or > 1 Year  "},
        {"367DAY", "*** Time spec < 0 or > 1 Year  "},
        // Far beyond 32 bits once multiplied: still a range error.
        {"999999999Y", "*** Time spec < 0 or > 1 Year  "},
        {"8172Y", "*** Time spec < 0 or > 1 Year  "},
    };
    for (const Case& c : cases) {
        const FixedText<10> text(c.text);
        int32_t minutes = -5;
        int status = 99;
        CD2MIN(LUOUT, text, minutes, status);
        EXPECT_EQ(status, -1) << c.text;
        // A refused text leaves the caller's minutes as they were.
        EXPECT_EQ(minutes, -5) << c.text;
        // The message quotes the text with its padding to ten characters, so view() is used
        // without trimming.
        const std::string line = " " + std::string(c.reason) + std::string(text.view()) + " ***";
        EXPECT_THAT(output(), ElementsAre(line)) << c.text;
    }
}

// CD2MIN accepts "0M" as 0 minutes, but a grid cannot advance by steps of zero, so
// interval_minutes refuses it with the same range message and leaves the interval unchanged.
TEST_F(Duration, IntervalBelowOneMinuteIsRefused) {
    const FixedText<10> zero("0M");
    GridInterval interval{-5, -5, -5};
    int status = 99;
    interval_minutes(LUOUT, zero, interval, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(interval.minutes, -5);
    EXPECT_THAT(output(), ElementsAre(" *** Time spec < 0 or > 1 Year  0M         ***"));

    interval_minutes(LUOUT, FixedText<10>("1M"), interval, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(interval.minutes, 1);
}

// Calendar units step by whole calendar periods; every other unit by the
// duration's length, whatever its minutes.
TEST_F(Duration, IntervalsTellCalendarStepsFromLengths) {
    // For calendar units, period is the nominal minutes of one unit and periods how many of them
    // make a step; both are 0 for plain lengths.
    struct Case {
        std::string_view text;
        int32_t minutes, period, periods;
    };
    // Equal minutes do not mean equal steps: "1MON", "30DAY" and "720HOUR" are all 43200, yet only
    // the first has a period. In the same way "1TRI" differs from "10DAY". "3SEM" is three periods
    // of 21600, together 64800.
    const Case cases[] = {
        {"1MON", 43200, 43200, 1}, {"2MON", 86400, 43200, 2},   {"1TRI", 14400, 14400, 1},
        {"3SEM", 64800, 21600, 3}, {"1YEAR", 525600, 525600, 1}, {"30DAY", 43200, 0, 0},
        {"10DAY", 14400, 0, 0},    {"4WEEK", 40320, 0, 0},       {"366DAY", 527040, 0, 0},
        {"720HOUR", 43200, 0, 0},  {"1HOUR", 60, 0, 0},
    };
    for (const Case& c : cases) {
        GridInterval interval;
        int status = 99;
        interval_minutes(LUOUT, FixedText<10>(c.text), interval, status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(interval.minutes, c.minutes) << c.text;
        EXPECT_EQ(interval.period, c.period) << c.text;
        EXPECT_EQ(interval.periods, c.periods) << c.text;
    }
}

class Grid : public MathCall {
protected:
    // RGGRID into the result OUT; the result's slot (0 when undefined).
    int grid(std::string_view interval, int32_t offset) {
        // RGGRID takes the result's name from FNPARM, so it has to be set before the call.
        FNPARM.OUTNAM = "OUT";
        int status = 99;
        RGGRID(FixedText<10>(interval), offset, status);
        return status;
    }
};

// Uses the window the base fixture sets up. The new series has its times in place but only missing
// values with flag 3, ready to be filled, and FNPARM.IOUT points to its slot.
TEST_F(Grid, HourlyOverWindowAllMissing) {
    ASSERT_EQ(grid("1HOUR", 0), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(FNPARM.IOUT, r);
    EXPECT_THAT(minutes_of(r), ElementsAre(60, 120, 180, 240, 300));
    EXPECT_THAT(values_of(r), ElementsAre(RMISS, RMISS, RMISS, RMISS, RMISS));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 3, 3, 3, 3));
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
}

TEST_F(Grid, OffsetsAndShortWindows) {
    const int32_t d = base_day();
    struct Case {
        int32_t smin, emin;
        std::string_view interval;
        int32_t offset;
        std::vector<int32_t> minutes;
    };
    // Minutes count from the start of the day. With 630 (10:30) and offset 15 the grid times are
    // 11:15 and 12:15; 13:15 is 795 and needs a window reaching that far. An empty grid is still a
    // success. In the 6HOUR case minute 0 is not a grid time: the first is 360.
    const std::vector<Case> cases = {
        {630, 780, "1HOUR", 15, {675, 735}},       // 10:15 lies before the window
        {630, 795, "1HOUR", 15, {675, 735, 795}},  // the end itself is a grid time
        {630, 780, "1HOUR", 60, {660, 720, 780}},  // an offset of one interval is none
        {610, 650, "1HOUR", 0, {}},                // no boundary inside the window
        {0, 1440, "6HOUR", 0, {360, 720, 1080, 1440}},
        {1, 1440, "1DAY", 360, {360}},
    };
    for (const Case& c : cases) {
        CLRALL();
        set_window(d, c.smin, d, c.emin);
        ASSERT_EQ(grid(c.interval, c.offset), 0) << c.smin << " " << c.interval;
        EXPECT_EQ(minutes_of(slot_of("OUT")), c.minutes) << c.smin << " " << c.interval;
    }
}

TEST_F(Grid, MonthsEndAtTheLastDay) {
    // The window ends on 30 April at 05:00, before that month's 24:00, so April gives no time.
    // 2020 is a leap year, hence 29 February.
    set_window(YMDDAY(2020, 1, 1), 1, YMDDAY(2020, 4, 30), 300);
    ASSERT_EQ(grid("1MON", 0), 0);
    const int32_t r = slot_of("OUT");
    std::vector<StoreTime> expected;
    for (const int32_t day : {YMDDAY(2020, 1, 31), YMDDAY(2020, 2, 29), YMDDAY(2020, 3, 31)}) {
        expected.push_back(TMDAYS(day, 1440, TWINDO.IBASDY));
    }
    EXPECT_EQ(times_of(r), expected);
}

TEST_F(Grid, Failures) {
    // Too many times.
    set_window(base_day(), 1, base_day() + 30, 1440);
    // 31 days of single minutes are 44640 times. The result is defined by then but left without
    // data.
    EXPECT_EQ(grid("1MIN", 0), -1);
    EXPECT_THAT(output(), ElementsAre(" *** ERROR : NUMBER OF DEPENDENT OBS > MAX"));
    EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 0);

    // A bad interval text.
    EXPECT_EQ(grid("1SEC", 0), -1);
    // The first line appears because the failed call above left OUT defined; the name is handled
    // before the interval text is read.
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      " *** Time units not recognized 1SEC       ***"));

    // A result name held by a scalar.
    CLRALL();
    scalar("OUT", 1.0F);
    EXPECT_EQ(grid("1HOUR", 0), -1);
}

}  // namespace
