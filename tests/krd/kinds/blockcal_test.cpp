/*
 * Checks the calendar arithmetic that divides a time series into blocks (day, month, year, decade
 * or century) against hand-worked dates and counts. A block is found with ZBLKST for regular
 * intervals or ZIRKND for irregular ones, and ZBLKNX moves from one block start to a neighbouring
 * one. The first tests pin these calls to literal tables. The last test then uses ZBLKST and
 * ZBLKNX as the reference for the stepping class KrdBlockSteps, so a fault in them would show in
 * the tables first.
 */
#include "krd/kinds/blockcal.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "krd/store/ifltab.h"
#include "krd/store/intervals.h"
#include "support/dates.h"
#include "support/timewin.h"

namespace {

int32_t day_of(int32_t y, int32_t m, int32_t d) { return YMDDAY(y, m, d); }

// Gives a date as nine characters such as 01JAN1990. The buffer is exactly that wide, so the
// result compares with the literals in the tables without trimming.
std::string text_of(int32_t y, int32_t m, int32_t d) {
    std::string t(9, ' ');
    int count = 0, status = 0;
    YMDTXT(y, m, d, 104, t, count, status);
    return t;
}

// The block of a day for an interval as the series routines walk it: the
// start text, the values of the block and the position of the value at the
// end of that day. Weekly blocks count from the Sunday on or before the
// block start, as the series store and reader do.
struct Walk {
    int32_t kind;
    std::string start;
    int64_t values;
    int64_t position;
};

// Steps one block on from the block's start and counts intervals between the two starts. For 15
// June 1990 at 1440 minutes the block runs from 01JAN1990 to 01JAN1991, which gives 365 values,
// and the end of 15 June is value 151 + 15 = 166.
Walk walk(int32_t daynum, int32_t interval, int32_t version) {
    int32_t y = 0, m = 0, d = 0, kind = 0;
    ZBLKST(daynum, interval, y, m, d, kind, version);
    Walk w{kind, text_of(y, m, d), 0, 0};
    int32_t JULSD = YMDDAY(y, m, d);
    int32_t next = 0;
    // ZBLKNX overwrites y, m and d with the next block's start, so the start text and JULSD have
    // to be taken before this call.
    ZBLKNX(kind, next, y, m, d);
    if (interval == 10080) {
        // WEEKDY gives 1 for Sunday. 1 January 1990 is a Monday, so the start moves back one day.
        // 1 January 2000 is a Saturday, so the end moves back six. That leaves 3652 + 1 - 6 = 3647
        // days, or 521 whole weeks.
        JULSD -= WEEKDY(JULSD) - 1;
        next -= WEEKDY(next) - 1;
    }
    w.values = INTCNT(interval, 0, JULSD, 0, next, 0);
    // Minute 1440 is the end of the day, so a value stamped at 2400 on daynum is counted in the
    // position.
    w.position = INTCNT(interval, 0, JULSD, 0, daynum, 1440);
    return w;
}

TEST(Blockcal, BlockOfEachIntervalKind) {
    struct Case {
        int32_t y, m, d, interval, version;
        int32_t kind;
        const char* start;
        int64_t values, position;
    };
    // Partial intervals are dropped: a day holds 1440 / 14 = 102 values. Monthly and yearly
    // intervals count calendar units, so 15 June 1999 is at 9 * 12 + 5 = 113 months into its
    // decade. The two 15-minute rows show the block growing from a day to a month at file version
    // 7300.
    const Case cases[] = {
        {1990, 6, 15, 1440, 8669, kBlockYear, "01JAN1990", 365, 166},
        {2000, 2, 15, 60, 8669, kBlockMonth, "01FEB2000", 24 * 29, 24 * 15},
        {1990, 6, 15, 60, 8669, kBlockMonth, "01JUN1990", 24 * 30, 24 * 15},
        {1990, 6, 15, 14, 8669, kBlockDay, "15JUN1990", 102, 102},
        {1990, 6, 15, 15, 7299, kBlockDay, "15JUN1990", 96, 96},
        {1990, 6, 15, 15, 7300, kBlockMonth, "01JUN1990", 96 * 30, 96 * 15},
        {1990, 6, 15, 30, 8669, kBlockMonth, "01JUN1990", 48 * 30, 48 * 15},
        {1990, 6, 15, 1439, 8669, kBlockMonth, "01JUN1990", 30, 15},
        {1999, 6, 15, 10080, 8669, kBlockDecade, "01JAN1990", 521, 493},
        {1999, 6, 15, 43200, 8669, kBlockDecade, "01JAN1990", 120, 113},
        {1999, 6, 15, 525600, 8669, kBlockCentury, "01JAN1900", 100, 99},
        {2000, 1, 1, 525600, 8669, kBlockCentury, "01JAN2000", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " minutes, version " + std::to_string(c.version));
        const Walk w = walk(day_of(c.y, c.m, c.d), c.interval, c.version);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.values, c.values);
        EXPECT_EQ(w.position, c.position);
    }
}

// A positive kind moves to the next block and a negative one to the block before. The rows cross a
// leap day, a year end and a century, where a carry in day, month or year could go wrong.
TEST(Blockcal, StepsForwardsAndBackwards) {
    struct Case {
        int32_t kind;
        std::array<int32_t, 3> from, to;
    };
    const Case cases[] = {
        {1, {2000, 2, 28}, {2000, 2, 29}},   {-1, {2000, 3, 1}, {2000, 2, 29}},
        {1, {1999, 12, 31}, {2000, 1, 1}},   {2, {1999, 12, 1}, {2000, 1, 1}},
        {-2, {2000, 1, 1}, {1999, 12, 1}},   {2, {2000, 6, 1}, {2000, 7, 1}},
        {3, {1999, 1, 1}, {2000, 1, 1}},     {-3, {2000, 1, 1}, {1999, 1, 1}},
        {4, {1990, 1, 1}, {2000, 1, 1}},     {-4, {1990, 1, 1}, {1980, 1, 1}},
        {5, {1900, 1, 1}, {2000, 1, 1}},     {-5, {2000, 1, 1}, {1900, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        int32_t y = c.from[0], m = c.from[1], d = c.from[2], daynum = 0;
        ZBLKNX(c.kind, daynum, y, m, d);
        EXPECT_EQ((std::array<int32_t, 3>{y, m, d}), c.to);
        EXPECT_EQ(daynum, day_of(c.to[0], c.to[1], c.to[2]));
    }
    // A kind outside 1 to 5, in either direction, must leave all four values as they were,
    // including the day number, which is otherwise pure output.
    for (const int32_t kind : {0, 6, -6}) {
        int32_t y = 2000, m = 3, d = 1, daynum = 12345;
        ZBLKNX(kind, daynum, y, m, d);
        EXPECT_EQ((std::array<int32_t, 4>{y, m, d, daynum}), (std::array<int32_t, 4>{2000, 3, 1, 12345}));
    }
}

// The growth size is one table word shared by the kinds, and the initial size is the word that
// lies the block kind's number after it. Distinct values (100, and 201 to 205) show which word was
// read.
TEST(Blockcal, IrregularBlockKindsAndCapacities) {
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    root(t, ROOT_IRGROW) = 100;
    for (int k = 1; k <= 5; ++k) root(t, ROOT_IRGROW + k) = 200 + k;
    struct Case {
        const char* epart;
        int32_t kind;
        const char* start;
    };
    const Case cases[] = {
        {"IR-DAY", kBlockDay, "15JUN1999"},       {"IR-MONTH", kBlockMonth, "01JUN1999"},
        {"IR-YEAR", kBlockYear, "01JAN1999"},     {"IR-DECADE", kBlockDecade, "01JAN1990"},
        {"IR-CENTURY", kBlockCentury, "01JAN1900"}, {"~1HOUR", kBlockMonth, "01JUN1999"},
        {"~1MIN", kBlockDay, "15JUN1999"},        {"~1DAY", kBlockYear, "01JAN1999"},
        {"~1WEEK", kBlockDecade, "01JAN1990"},    {"~1MON", kBlockDecade, "01JAN1990"}, {"~1YEAR", kBlockCentury, "01JAN1900"},
        {"ir-day", kBlockNone, "15JUN1999"},      {"~XYZ", kBlockNone, "15JUN1999"},
        {"IR-DA", kBlockNone, "15JUN1999"},       {"1HOUR", kBlockNone, "15JUN1999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epart);
        // The -7 is a marker: for an E part that is not recognised, both sizes must come back
        // untouched and the date must stay the day passed in. The names are case-sensitive, so
        // ir-day is refused.
        int32_t y = 0, m = 0, d = 0, kind = 0, initial = -7, growth = -7;
        ZIRKND(t, day_of(1999, 6, 15), c.epart, y, m, d, kind, initial, growth);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(text_of(y, m, d), c.start);
        if (c.kind == kBlockNone) {
            EXPECT_EQ(initial, -7);
            EXPECT_EQ(growth, -7);
        } else {
            EXPECT_EQ(initial, 200 + c.kind);
            EXPECT_EQ(growth, 100);
        }
    }
}

// Minutes may lie outside 0 to 1439 and are carried into days before comparing. Minute 1440 of one
// day equals minute 0 of the next, and minute -1 equals minute 1439 of the day before.
TEST(Blockcal, ComparesNormalisedTimes) {
    const int32_t d = day_of(2000, 3, 1);
    struct Case {
        int32_t d1, m1, d2, m2, result;
    };
    const Case cases[] = {
        {d, 1440, d + 1, 0, 0},   {d, 1440, d + 1, 1, -1}, {d + 1, 1, d, 1440, 1},
        {d, 2880, d + 1, 1440, 0}, {d, -1, d - 1, 1439, 0}, {d, 600, d, 601, -1},
        {d - 5, 1440, d, 1, -1},   {d, 1, d, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m1) + " vs " + std::to_string(c.m2));
        EXPECT_EQ(ZCMPDT(c.d1, c.m1, c.d2, c.m2), c.result);
    }
}

// A walk's blocks formed by stepping (KrdBlockSteps) are those that ZBLKNX,
// calendar_day and calendar_text form afresh, block after block: for every
// regular interval, over leap years and centuries that are and are not leap
// years, across the years formed afresh (up to 100, their year kept as it
// is: the year 0 block is 01JAN0000) and the end of the years a date text
// holds (9999).
TEST(Blockcal, SteppedBlocksAreTheFormattedOnes) {
    constexpr int32_t k400Years = 146097;  // days: the calendar repeats
    struct Start {
        const char* what;
        int32_t daynum;
    };
    // The start in year 98 is reached by taking five 400-year cycles, 2000 years, off a day in
    // 2098. Month, day and leap years fall the same way in both.
    const Start starts[] = {
        {"1899 to 1901", day_of(1899, 11, 20)},  {"1999 to 2001", day_of(1999, 11, 20)},
        {"leap February", day_of(2004, 2, 20)},  {"2099 to 2101", day_of(2099, 11, 20)},
        {"years 98 to 101", day_of(2098, 11, 20) - 5 * k400Years},
        {"to year 10000", day_of(9998, 11, 20)}, {"1 January", day_of(1990, 1, 1)},
    };
    // Blocks walked: far enough for each kind to cross a few years.
    const auto steps_of = [](int32_t kind) {
        switch (kind) {
        case kBlockDay: return 800;
        case kBlockMonth: return 40;
        case kBlockYear: return 5;
        default: return 3;
        }
    };
    for (const KrdInterval& row : KRDINT) {
        if (row.minutes <= 0) continue;
        // The two versions lie on either side of the change at 7300, so 15-minute data is walked
        // in day blocks once and in month blocks once.
        for (const int32_t version : {7299, 8669}) {
            for (const Start& start : starts) {
                SCOPED_TRACE(std::string(row.name) + " version " + std::to_string(version) + " from " + start.what);
                int32_t y = 0, m = 0, d = 0, kind = 0;
                ZBLKST(start.daynum, row.minutes, y, m, d, kind, version);
                KrdBlockSteps steps(kind, y, m, d);
                for (int n = 0; n < steps_of(kind); ++n) {
                    ASSERT_EQ((std::array<int32_t, 3>{steps.year(), steps.month(), steps.day()}),
                              (std::array<int32_t, 3>{y, m, d}))
                        << "block " << n;
                    std::string text(12, ' ');
                    int count = 0, status = 0;
                    calendar_text(y, m, d, 104, text, count, status);
                    // Past year 9999 the formatter reports a status, and the stepper must then say
                    // that it has no text. The walk still goes on, because day numbers remain
                    // valid there.
                    ASSERT_EQ(steps.text_formed(), status == 0) << "block " << n;
                    if (status == 0) {
                        ASSERT_EQ(steps.text(), text.substr(0, text.find_last_not_of(' ') + 1)) << "block " << n;
                    }
                    ASSERT_EQ(steps.daynum(), calendar_day(y, m, d)) << "block " << n;
                    int32_t next = 0;
                    ZBLKNX(kind, next, y, m, d);
                    // next() returns the following block's day number and also moves the stepper
                    // on, so it comes after the checks of the current block and is called once a
                    // round, in step with ZBLKNX.
                    ASSERT_EQ(steps.next(), next) << "block " << n;
                }
            }
        }
    }
}

}  // namespace
