#include "support/timewin.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

#include "support/clock.h"
#include "support/dates.h"

namespace {

constexpr int32_t kTri = 14400;
constexpr int32_t kSemi = 21600;
constexpr int32_t kMonth = 43200;
constexpr int32_t kYear = 525600;

int32_t D(int32_t y, int32_t m, int32_t d) { return YMDDAY(y, m, d); }

struct Time {
    int32_t day, minutes;
    bool operator==(const Time&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Time& t) {
    int32_t y = 0, m = 0, d = 0;
    DAYYMD(t.day, y, m, d);
    return os << y << "-" << m << "-" << d << " (" << t.day << ") minute " << t.minutes;
}

Time add(int32_t interval, int32_t n, Time t) {
    Time out{};
    EXPECT_EQ(INTADD(interval, 0, n, t.day, t.minutes, out.day, out.minutes), 0);
    return out;
}

TEST(Intcnt, CountsPlainAndCalendarIntervals) {
    const int32_t d = D(2012, 5, 5);
    EXPECT_EQ(INTCNT(60, 0, d, 60, d, 1440), 23);
    EXPECT_EQ(INTCNT(60, 0, d, 1440, d, 60), -23);
    EXPECT_EQ(INTCNT(1, 1, d, 0, d + 3, 0), 3);
    EXPECT_EQ(INTCNT(15, 0, d, 1, d, 1440), 95);
    EXPECT_EQ(INTCNT(kMonth, 0, D(2012, 1, 31), 1440, D(2012, 3, 31), 1440), 2);
    EXPECT_EQ(INTCNT(kMonth, 0, D(2012, 1, 31), 1440, D(2012, 2, 29), 1440), 1);
    EXPECT_EQ(INTCNT(kMonth, 0, D(2012, 3, 31), 1440, D(2012, 1, 31), 1440), -2);
    EXPECT_EQ(INTCNT(kYear, 0, D(2000, 12, 31), 1440, D(2010, 12, 31), 1440), 10);
    EXPECT_EQ(INTCNT(kTri, 0, D(2012, 1, 10), 1440, D(2012, 2, 29), 1440), 5);
    EXPECT_EQ(INTCNT(kSemi, 0, D(2012, 1, 15), 1440, D(2012, 12, 31), 1440), 23);
    EXPECT_EQ(INTCNT(0, 0, d, 1, d + 5, 1), 0);  // no interval, no division by zero
    // Beyond 32 bits: minutes from year 101 to year 9999.
    const int64_t span = static_cast<int64_t>(D(9999, 12, 31)) - D(101, 1, 1);
    EXPECT_EQ(INTCNT(1, 0, D(101, 1, 1), 1440, D(9999, 12, 31), 1440), span * 1440);
}

TEST(Intadd, PlainIntervalsMoveMinutesAndDays) {
    const int32_t d = D(2012, 5, 5);
    EXPECT_EQ(add(60, 1, {d, 1440}), (Time{d + 1, 60}));
    EXPECT_EQ(add(60, -1, {d, 60}), (Time{d - 1, 1440}));
    EXPECT_EQ(add(60, -25, {d, 60}), (Time{d - 2, 1440}));
    EXPECT_EQ(add(1440, 3, {d, 600}), (Time{d + 3, 600}));
    EXPECT_EQ(add(10080, -2, {d, 1440}), (Time{d - 14, 1440}));
    EXPECT_EQ(add(7, 0, {d, 0}), (Time{d - 1, 1440}));
    Time t{};
    INTADD(2, 1, 3, d, 600, t.day, t.minutes);  // interval in days
    EXPECT_EQ(t, (Time{d + 6, 600}));
    // n x interval beyond 32 bits.
    EXPECT_EQ(add(1000000, 10000, {1, 60}), (Time{1 + 6944444, 700}));
    EXPECT_EQ(add(1000000, -10000, {1, 60}), (Time{1 - 6944445, 860}));
    // The outputs may be the inputs.
    t = {d, 1440};
    INTADD(60, 0, 2, t.day, t.minutes, t.day, t.minutes);
    EXPECT_EQ(t, (Time{d + 1, 120}));
}

struct CalendarCase {
    int32_t interval, n;
    Time from, to;
};

TEST(Intadd, CalendarIntervalsStepByTheCalendar) {
    const CalendarCase cases[] = {
        {kMonth, 1, {D(2012, 1, 31), 1440}, {D(2012, 2, 29), 1440}},
        {kMonth, 1, {D(2012, 4, 30), 1440}, {D(2012, 5, 31), 1440}},
        {kMonth, 1, {D(2012, 1, 15), 1440}, {D(2012, 2, 15), 1440}},
        {kMonth, -1, {D(2012, 3, 31), 1440}, {D(2012, 2, 29), 1440}},
        {kMonth, 1, {D(2011, 1, 29), 1440}, {D(2011, 3, 1), 1440}},
        {kMonth, -13, {D(2012, 1, 15), 720}, {D(2010, 12, 15), 720}},
        {kMonth, 25, {D(2012, 1, 15), 720}, {D(2014, 2, 15), 720}},
        {42300, 1, {D(2010, 3, 15), 570}, {D(2010, 4, 15), 570}},
        {kMonth, 1, {D(2012, 1, 15), 0}, {D(2012, 2, 14), 1440}},
        {kTri, 1, {D(2012, 1, 10), 1440}, {D(2012, 1, 20), 1440}},
        {kTri, 1, {D(2012, 1, 20), 1440}, {D(2012, 1, 31), 1440}},
        {kTri, 1, {D(2012, 1, 31), 1440}, {D(2012, 2, 10), 1440}},
        {kTri, 1, {D(2011, 2, 20), 1440}, {D(2011, 2, 28), 1440}},
        {kTri, 1, {D(2012, 1, 25), 1440}, {D(2012, 2, 5), 1440}},
        {kTri, -1, {D(2012, 2, 10), 1440}, {D(2012, 1, 31), 1440}},
        {kTri, -1, {D(2012, 1, 31), 1440}, {D(2012, 1, 20), 1440}},
        {kTri, 2, {D(2012, 1, 20), 1440}, {D(2012, 2, 10), 1440}},
        {kTri, 3, {D(2012, 1, 31), 1440}, {D(2012, 2, 29), 1440}},
        {kTri, 1, {D(2012, 2, 29), 1440}, {D(2012, 3, 10), 1440}},
        {kTri, 36, {D(2012, 1, 10), 1440}, {D(2013, 1, 10), 1440}},
        {kTri, -1, {D(2012, 1, 10), 1440}, {D(2011, 12, 31), 1440}},
        {kSemi, 1, {D(2012, 1, 15), 1440}, {D(2012, 1, 31), 1440}},
        {kSemi, 1, {D(2012, 1, 31), 1440}, {D(2012, 2, 15), 1440}},
        {kSemi, 1, {D(2011, 2, 20), 1440}, {D(2011, 3, 5), 1440}},
        {kSemi, -1, {D(2012, 3, 15), 1440}, {D(2012, 2, 29), 1440}},
        {kSemi, -2, {D(2012, 3, 15), 1440}, {D(2012, 2, 15), 1440}},
        {kYear, 1, {D(2000, 2, 29), 1440}, {D(2001, 2, 28), 1440}},
        {kYear, -3, {D(2012, 7, 4), 60}, {D(2009, 7, 4), 60}},
    };
    for (const CalendarCase& c : cases)
        EXPECT_EQ(add(c.interval, c.n, c.from), c.to) << c.interval << " x " << c.n << " from " << c.from;
}

// A grid's times are those of INTADD from its first time, k x stride
// intervals on, as minutes after the base day's midnight: for plain and
// calendar intervals (all four classes, also at the edges of the month and
// year classes), in days (unit flag 1) and taken several times a step, from
// every kind of day of a month (the last two, the tri- and semi-month
// boundaries and their neighbours) about the leap day of 2000 and the 28
// February of 1900, and at minutes 0 and 1440 (which INTADD normalises).
TEST(GridSteps, TimesAreThoseOfIntaddFromTheFirst) {
    struct Case {
        int32_t interval;
        int unit_flag;
        int32_t stride;
    };
    const Case cases[] = {
        {1, 0, 1},      {7, 0, 1},       {60, 0, 1},      {1440, 0, 1},     {10080, 0, 1},  {1, 1, 1},
        {3, 1, 2},      {0, 0, 1},       {-60, 0, 1},     {kTri, 0, 1},     {kTri, 0, 3},   {kSemi, 0, 1},
        {kSemi, 0, 2},  {kMonth, 0, 1},  {kMonth, 0, 5},  {40000, 0, 1},    {44999, 0, 1},  {kYear, 0, 1},
        {520001, 0, 2}, {529999, 0, 1},  {30, 1, 1},      {365, 1, 1},
    };
    const int32_t base = D(1950, 6, 1);
    for (const int32_t year : {1900, 2000}) {
        for (const int32_t month : {1, 2, 3, 12}) {
            for (const int32_t day : {1, 9, 10, 11, 14, 15, 16, 19, 20, 21, 27, 28, 29, 30, 31}) {
                const int32_t start = D(year, month, 1) + day - 1;  // days past a short month's end roll on
                for (const int32_t minutes : {0, 1, 737, 1440}) {
                    for (const Case& c : cases) {
                        const GridSteps grid = GridSteps::by_interval(c.interval, c.unit_flag, c.stride, start,
                                                                      minutes, static_cast<double>(base));
                        for (int32_t k = 0; k < 40; ++k) {
                            Time t{};
                            INTADD(c.interval, c.unit_flag, k * c.stride, start, minutes, t.day, t.minutes);
                            ASSERT_EQ(grid.at(k), (int64_t{t.day} - base) * 1440 + t.minutes)
                                << c.interval << " x " << c.stride << " step " << k << " from "
                                << Time{start, minutes};
                        }
                    }
                }
            }
        }
    }
    // A day before year 0 is never moved by the calendar, as INTADD leaves it.
    const int32_t early = D(0, 1, 1) - 40;
    const GridSteps grid = GridSteps::by_interval(kMonth, 0, 1, early, 60, 0.0);
    Time t{};
    INTADD(kMonth, 0, 3, early, 60, t.day, t.minutes);
    EXPECT_EQ(grid.at(3), int64_t{t.day} * 1440 + t.minutes);
}

TEST(GridSteps, LengthsAddTheirMinutes) {
    const GridSteps grid = GridSteps::by_length(43200, D(2000, 1, 31), 1440, static_cast<double>(D(2000, 1, 1)));
    EXPECT_EQ(grid.at(0), 31 * 1440);
    EXPECT_EQ(grid.at(1), 31 * 1440 + 43200);  // 30 days on: no calendar month
    EXPECT_EQ(grid.at(-2), 31 * 1440 - 86400);
    // A base day given with a fraction counts from its whole day.
    EXPECT_EQ(GridSteps::by_length(60, 10, 60, 9.75).at(2), 1440 + 180);
}

// days() gives each time's minutes_days, for grids near the base day, far
// from it (beyond 32-bit minutes) or stepping towards it, and by the calendar.
TEST(GridSteps, DaysAreTheTimesInDays) {
    const int32_t d = D(2000, 2, 20);
    const GridSteps grids[] = {
        GridSteps::by_length(60, d, 1440, static_cast<double>(d)),
        GridSteps::by_length(7, d, 13, static_cast<double>(d - 40)),
        GridSteps::by_length(-45, d, 1440, static_cast<double>(d + 2)),
        GridSteps::by_length(525600, d, 1440, static_cast<double>(D(1500, 1, 1))),
        GridSteps::by_length(60, d, 1440, static_cast<double>(D(4000, 1, 1))),
        GridSteps::by_length(1440, D(100, 1, 1), 60, static_cast<double>(D(2020, 1, 1))),
        GridSteps::by_interval(kMonth, 0, 1, D(1999, 12, 31), 1440, static_cast<double>(d)),
    };
    for (const GridSteps& grid : grids) {
        for (const int64_t k : {0, 5}) {
            std::array<double, 3000> days{};
            grid.days(k, days);
            for (std::size_t i = 0; i < days.size(); ++i) {
                ASSERT_EQ(days[i], minutes_days(grid.at(k + static_cast<int64_t>(i)))) << i;
            }
        }
    }
    EXPECT_EQ(minutes_days(1440 + 30), 1.0 + 30.0 / 1440.0);
    EXPECT_EQ(minutes_days(-720), -0.5);
}

bool isBoundary(int32_t interval, int32_t day) {
    int32_t y = 0, m = 0, d = 0, y2 = 0, m2 = 0, d2 = 0;
    DAYYMD(day, y, m, d);
    DAYYMD(day + 1, y2, m2, d2);
    if (d2 == 1) return true;
    return (interval == kTri && (d == 10 || d == 20)) || (interval == kSemi && d == 15);
}

// Stepping through forty years of boundaries one interval at a time meets
// every boundary in turn, and stepping back returns to the one before.
TEST(Intadd, CalendarStepsWalkEveryBoundaryBothWays) {
    for (const int32_t interval : {kTri, kSemi, kMonth}) {
        Time t{D(1999, 12, 31), 1440};
        int32_t expect = t.day;
        for (int i = 0; i < 40 * 36; ++i) {
            do ++expect;
            while (!isBoundary(interval, expect));
            const Time next = add(interval, 1, t);
            ASSERT_EQ(next, (Time{expect, 1440})) << interval << " from " << t;
            ASSERT_EQ(add(interval, -1, next), t) << interval << " back from " << next;
            t = next;
        }
    }
}

struct OfsCase {
    int32_t interval;
    Time at;
    int32_t offset;  // mode 0
    Time moved;      // mode 1
};

TEST(Intofs, OffsetsFromTheBoundaryAndMovesToTheNext) {
    const int32_t d = D(2012, 1, 4);  // a Wednesday
    const OfsCase cases[] = {
        {60, {d, 90}, 30, {d, 120}},
        {60, {d, 120}, 0, {d, 120}},
        {1440, {d, 1440}, 0, {d, 1440}},
        {1440, {d, 0}, 0, {d, 0}},
        {15, {d, 1439}, 14, {d, 1440}},
        {10080, {D(2012, 1, 7), 1440}, 0, {D(2012, 1, 7), 1440}},
        {10080, {D(2012, 1, 8), 60}, 60, {D(2012, 1, 14), 1440}},
        {10080, {d, 60}, 3 * 1440 + 60, {D(2012, 1, 7), 1440}},
        {kMonth, {D(2012, 1, 31), 1440}, 0, {D(2012, 1, 31), 1440}},
        {kMonth, {D(2012, 2, 1), 720}, 720, {D(2012, 2, 29), 1440}},
        {kMonth, {D(2012, 1, 31), 720}, 720 + 41760, {D(2012, 1, 31), 1440}},
        {kTri, {D(2012, 1, 10), 1440}, 0, {D(2012, 1, 10), 1440}},
        {kTri, {D(2012, 1, 11), 60}, 60, {D(2012, 1, 20), 1440}},
        {kTri, {D(2012, 1, 25), 60}, 4 * 1440 + 60, {D(2012, 1, 31), 1440}},
        {kTri, {D(2012, 1, 30), 60}, 8 * 1440 + 60, {D(2012, 1, 31), 1440}},
        {kSemi, {D(2012, 1, 15), 1440}, 0, {D(2012, 1, 15), 1440}},
        {kSemi, {D(2012, 2, 16), 60}, 60, {D(2012, 2, 29), 1440}},
        {kYear, {D(2012, 1, 1), 60}, 60, {D(2012, 12, 31), 1440}},
        {kYear, {D(2011, 12, 31), 1440}, 0, {D(2011, 12, 31), 1440}},
        {kYear, {D(2012, 1, 31), 1440}, 31 * 1440, {D(2012, 12, 31), 1440}},
        // Late on day 10 or 20 (tri-month) or 15 (semi-month): the end of a
        // full period, not a negative offset that would clash with "none".
        {kTri, {D(2012, 1, 10), 720}, 9 * 1440 + 720, {D(2012, 1, 10), 1440}},
        {kTri, {D(2012, 1, 20), 1439}, 14399, {D(2012, 1, 20), 1440}},
        {kSemi, {D(2012, 1, 15), 1439}, 21599, {D(2012, 1, 15), 1440}},
        // Month ends give offset 0 for any interval above a day.
        {100000, {D(2012, 1, 31), 1440}, 0, {D(2012, 1, 31), 1440}},
    };
    for (const OfsCase& c : cases) {
        Time t = c.at;
        int32_t offset = 99;
        INTOFS(t.day, t.minutes, c.interval, 0, offset);
        EXPECT_EQ(offset, c.offset) << c.interval << " at " << c.at;
        EXPECT_EQ(t, c.at) << c.interval;
        offset = 99;
        INTOFS(t.day, t.minutes, c.interval, 1, offset);
        EXPECT_EQ(offset, c.offset) << c.interval << " at " << c.at;
        EXPECT_EQ(t, c.moved) << c.interval << " at " << c.at;
    }
}

TEST(Intofs, IntervalsWithoutBoundariesGiveMinusOne) {
    for (const int32_t interval : {100000, 2000, 0, -60}) {
        for (const int mode : {0, 1, 2}) {
            Time t{D(2012, 1, 4), 600};
            int32_t offset = 5;
            INTOFS(t.day, t.minutes, interval, mode, offset);
            EXPECT_EQ(offset, -1) << interval << " mode " << mode;
            EXPECT_EQ(t, (Time{D(2012, 1, 4), 600})) << interval << " mode " << mode;
        }
    }
}

TEST(Intofs, ModeTwoPlacesTheTimeAtAnOffsetInItsPeriod) {
    const int32_t d = D(2012, 1, 4);
    struct Case {
        int32_t interval;
        Time at;
        int32_t wanted, offset;
        Time result;
    };
    const Case cases[] = {
        {60, {d, 90}, 15, 15, {d, 75}},
        {60, {d, 90}, 0, 0, {d, 120}},
        {60, {d, 120}, 15, 15, {d, 75}},
        {60, {d, 90}, 60, 60, {d, 120}},
        {60, {d, 90}, 61, -1, {d, 90}},
        {60, {d, 90}, -5, -1, {d, 90}},
        {kMonth, {D(2012, 2, 10), 60}, 1440, 1440, {D(2012, 2, 1), 1440}},
        {kTri, {D(2012, 2, 25), 60}, 720, 720, {D(2012, 2, 21), 720}},
    };
    for (const Case& c : cases) {
        Time t = c.at;
        int32_t offset = c.wanted;
        INTOFS(t.day, t.minutes, c.interval, 2, offset);
        EXPECT_EQ(offset, c.offset) << c.interval << " at " << c.at << " to " << c.wanted;
        EXPECT_EQ(t, c.result) << c.interval << " at " << c.at << " to " << c.wanted;
    }
}

// The offset of a time, given back in mode 2 from anywhere in the same
// period, restores the time: for every hour of a year of tri-months,
// semi-months and months (days 30 and 31 of tri- and semi-months aside,
// which share the offset of the day before).
TEST(Intofs, OffsetsRestoreTheirTimes) {
    for (const int32_t interval : {kTri, kSemi, kMonth}) {
        for (int32_t day = D(2012, 1, 1); day <= D(2012, 12, 31); ++day) {
            int32_t y = 0, m = 0, dd = 0;
            DAYYMD(day, y, m, dd);
            if (dd >= 30 && interval != kMonth) continue;
            if (dd == 31 && interval == kMonth) continue;
            for (int32_t minutes = 60; minutes <= 1440; minutes += 60) {
                Time t{day, minutes};
                int32_t offset = 0;
                INTOFS(t.day, t.minutes, interval, 0, offset);
                ASSERT_GE(offset, 0) << interval << " at " << t;
                ASSERT_LE(offset, interval) << interval << " at " << t;
                Time back = t;
                int32_t wanted = offset;
                INTOFS(back.day, back.minutes, interval, 2, wanted);
                if (offset != 0) {
                    ASSERT_EQ(back, t) << interval << " offset " << offset;
                }
            }
        }
    }
}

class Twpars : public ::testing::Test {
protected:
    static constexpr int32_t kToday = 46092;  // 12 March 2026, 08:30
    void SetUp() override { clock_set_now(kToday, 8 * 3600 + 30 * 60 + 15); }
    void TearDown() override { clock_use_system(); }

    struct Window {
        Time start, end;
        int status;
    };
    static Window parse(const std::string& text, Time start = {0, -1}, Time end = {0, -1}) {
        Window w{start, end, 99};
        TWPARS(text, 1, static_cast<int>(text.size()), w.start.day, w.start.minutes, w.end.day,
               w.end.minutes, w.status);
        return w;
    }
};

TEST_F(Twpars, ParsesDatesTimesKeywordsAndOffsets) {
    struct Case {
        std::string text;
        Time start, end;
    };
    const int32_t now = 8 * 60 + 30;
    const Case cases[] = {
        {"01JAN2000 0000 30JUN2000 2400", {D(2000, 1, 1), 0}, {D(2000, 6, 30), 1440}},
        {"15MAR2010 0930 B+1M", {40251, 570}, {40282, 570}},
        {"15mar2010,0930,s+2d", {40251, 570}, {40253, 570}},
        {"T-7D T", {kToday - 7, now}, {kToday, now}},
        {"T-6H T+1H", {kToday, now - 360}, {kToday, now + 60}},
        {"T 0900", {kToday, 540}, {0, 1440}},
        {"01JAN2000 1/3/2000", {D(2000, 1, 1), 1}, {D(2000, 1, 3), 1440}},
        {"01JAN2000 -1Y", {D(2000, 1, 1), 1}, {-365, 1440}},
        {"D", {kToday, 1}, {0, 1440}},
        {"D 0800 D 1700", {kToday, 480}, {kToday, 1020}},
    };
    for (const Case& c : cases) {
        const Window w = parse(c.text);
        EXPECT_EQ(w.status, 0) << c.text;
        EXPECT_EQ(w.start, c.start) << c.text;
        EXPECT_EQ(w.end, c.end) << c.text;
    }
}

TEST_F(Twpars, KeepsTheCallersValuesUntilAWordReplacesThem) {
    Window w = parse("01JAN2000", {5, 600}, {D(2001, 1, 1), 720});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.start, (Time{D(2000, 1, 1), 600}));
    EXPECT_EQ(w.end, (Time{D(2001, 1, 1), 720}));

    // E alone: the start becomes the end, offsets move the start.
    w = parse("E", {5, 600}, {D(2001, 1, 1), 720});
    EXPECT_EQ(w.start, (Time{D(2001, 1, 1), 720}));
    // An end before 1900 (day numbers 0 and below) is a day like any other.
    w = parse("E", {5, 600}, {D(1850, 1, 5), 1440});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.start, (Time{D(1850, 1, 5), 1440}));
    w = parse("E", {5, 600}, {0, 720});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.start, (Time{0, 720}));
    // Without an end there is nothing to start from.
    w = parse("E", {5, 600}, {NODATE, -1});
    EXPECT_EQ(w.status, -1);
    EXPECT_EQ(w.start, (Time{NODATE, -1}));
    w = parse("E-1D", {5, 600}, {D(2001, 1, 1), 720});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.start, (Time{D(2000, 12, 31), 720}));
    // E first with other words: those first, then E.
    w = parse("E 01JAN2000 31DEC2000 0900");
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.start, (Time{D(2000, 12, 31), 1440}));
    EXPECT_EQ(w.end, (Time{D(2000, 12, 31), 1440}));

    // A window inside a longer text.
    const std::string line = "TIME=01JAN2000 02JAN2000;";
    Time s{0, -1}, e{0, -1};
    int status = 99;
    TWPARS(line, 6, 19, s.day, s.minutes, e.day, e.minutes, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s, (Time{D(2000, 1, 1), 1}));
    EXPECT_EQ(e, (Time{D(2000, 1, 2), 1440}));
}

TEST_F(Twpars, FailuresClearTheWindow) {
    const std::string cases[] = {
        "",
        "    ",
        "01JAN2000 02JAN2000 03JAN2000",
        "01JAN2000 0000 30FEB200X",
        "01JAN2000 ABCDEFGHIJKLMNOPQ",
        "01JAN2000 1A30",
        "01JAN2000 +1X",
        "01JAN2000 1.5D",
        "01JAN2000 E",
        "XYZ",
        // Dates and clock times that name no real time of a day.
        "30FEB2001 0100 01MAR2001 0100",
        "01JAN2024 0100 31FEB2024",
        "29FEB1900",
        "01JAN2001 2500",
        "01JAN2001 0100 02JAN2001 0060",
        "01JAN2001 2401",
        "1/1/10000",
    };
    for (const std::string& text : cases) {
        const Window w = parse(text, {D(2000, 1, 1), 60}, {0, 1440});
        EXPECT_EQ(w.status, -1) << '"' << text << '"';
        EXPECT_EQ(w.start, (Time{NODATE, -1})) << '"' << text << '"';
        EXPECT_EQ(w.end, (Time{NODATE, -1})) << '"' << text << '"';
    }
}

TEST(DayMinutes, ConvertBetweenWholeMinutesAndRealDays) {
    std::array<int32_t, 4> minutes{};
    const std::array<double, 4> days = {1.5, 2.0, 1.0 + 1.0 / 1440.0, 7.0};
    RDYMIN(minutes, days, 1, 3);
    EXPECT_EQ(minutes, (std::array<int32_t, 4>{720, 1440, 1, 0}));  // the fourth is not touched

    std::array<int32_t, 2> neg{};
    RDYMIN(neg, std::array<double, 2>{-0.25, -1.5}, 0, 2);
    EXPECT_EQ(neg, (std::array<int32_t, 2>{-360, -2160}));

    std::array<double, 3> back{};
    MINRDY(std::array<int32_t, 3>{720, -360, 1440}, back, 1.0, 5);  // count beyond the arrays
    EXPECT_EQ(back, (std::array<double, 3>{1.5, 0.75, 2.0}));

    // Every minute of a century comes back as that minute (a single-precision
    // day loses the minute past about 16000 days).
    constexpr int32_t kCentury = 36525 * 1440;
    std::array<int32_t, 1> m{};
    std::array<double, 1> d{};
    for (int32_t minute = kCentury - 3000; minute <= kCentury; ++minute) {
        MINRDY(std::array<int32_t, 1>{minute}, d, 0.0, 1);
        RDYMIN(m, d, 0, 1);
        ASSERT_EQ(m[0], minute);
    }
}

}  // namespace
