// Time-series intervals, time windows, and the conversion between whole
// minutes and real day numbers.
//
// Times are (day number, minutes) pairs as in dates.h. An interval is a count
// of minutes, or of days when the unit flag is 1. Some intervals step by the
// calendar instead of by a fixed count of minutes:
//
//   class        INTCNT, INTADD       INTOFS           standard boundaries
//   tri-month    14400                14400            24:00 of day 10, day 20
//                                                      and the month's last day
//   semi-month   21600                21600            24:00 of day 15 and the
//                                                      month's last day
//   month        40000 .. 44999       43200            24:00 of the last day
//   year         520001 .. 529999     525600           24:00 of 31 December
//   week         plain (7 days)       10080            24:00 of Saturday
//   other        plain minutes        1 .. 1440 only   multiples of the
//                                                      interval from midnight
//
// Counts and products of counts and intervals are computed in 64 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/dates.h"

// Whole intervals from time 1 to time 2, negative when time 2 is earlier.
// Calendar intervals count by year, month and day (minutes ignored). An
// interval of 0 counts 0.
int64_t INTCNT(int32_t interval, int unit_flag, int32_t day1, int32_t minutes1, int32_t day2,
               int32_t minutes2);

// The time n intervals after (n negative: before) the given time. Calendar
// steps keep the minutes and move the last two days of a month to the last
// day of the target month. Always returns 0.
int INTADD(int32_t interval, int unit_flag, int32_t n, int32_t day, int32_t minutes,
           int32_t& out_day, int32_t& out_minutes);

// Days of a count of whole minutes: minutes / 1440 in double precision, one
// rounding of the exact quotient, so that every whole minute of any span
// comes back as that minute. Series times and MINRDY's days are formed so.
constexpr double minutes_days(int64_t minutes) {
    return static_cast<double>(minutes) / static_cast<double>(kMinutesPerDay);
}

// The times of a regular grid as whole minutes after the midnight that
// starts the base day (a whole day number): at(k) is the time k steps after
// the first (k = 0, 1, ...). A step is a length of minutes (by_length), or
// INTADD's interval taken stride times (by_interval: at(k) is the time of
// INTADD(interval, unit_flag, k x stride, day, minutes)). The grid is set up
// once: a length adds k lengths; a calendar interval takes the first day's
// date apart once and moves it by k x stride periods, so every time equals
// the one its own INTADD call gives, without redoing the first date's
// calendar arithmetic per time.
class GridSteps {
public:
    static GridSteps by_length(int64_t length, int32_t day, int32_t minutes, double base);
    static GridSteps by_interval(int32_t interval, int unit_flag, int32_t stride, int32_t day, int32_t minutes,
                                 double base);

    int64_t at(int64_t k) const { return calendar_ == 0 ? first_ + k * length_ : calendar_at(k); }

    // The times k, k + 1, ... in days (minutes_days), one an element of days.
    void days(int64_t k, std::span<double> days) const;

private:
    int64_t calendar_at(int64_t k) const;

    int64_t first_ = 0;   // by length: the first time
    int64_t length_ = 0;  // and the step
    int32_t calendar_ = 0;  // by the calendar: its step class; 0 by length
    int32_t stride_ = 1;
    int32_t day_ = 0;
    int32_t minutes_ = 0;
    int64_t base_day_ = 0;
    int32_t y_ = 0, m_ = 0, dd_ = 0;  // the first day's date
    bool end_day_ = false;           // one of its month's last two days
    bool dated_ = false;             // false: before year 0, never moved
};

// The offset of a time from the standard boundary before it, in minutes.
// mode 0 (or less): offset = that offset, time unchanged.
// mode 1: also moves the time to the next boundary (when not on one).
// mode 2: the offset argument is the wanted offset o (0 .. interval): the
//   time moves to offset o within its interval period (o = 0: to the
//   boundary); an o outside 0 .. interval gives offset -1, time unchanged.
// offset -1 when the interval has no standard boundaries (time unchanged);
// a time at 24:00 of a month's last day has offset 0 for every interval
// above 1440 other than the week.
void INTOFS(int32_t& day, int32_t& minutes, int32_t interval, int mode, int32_t& offset);

// Parses the time-window text text(p .. p+n-1) (at most 80 characters, words
// separated by blanks or commas) into a start and an end time: dates
// ("01JAN2000", "1/2/2000"; a real day of years 0 .. 9999, user_date_day),
// clock times ("0930"; 0000 .. 2400, user_clock_minutes), the keywords T (now),
// D (today), B or S (end = start), E (start = end, first word only) and
// relative offsets (-7D, +1M, 2Y, 6H) that move the start (in the first date
// word: word 1, or word 2 of three or more) or the end. Start minutes -1 come
// in as 1 and end minutes -1 as 1440; other values given stand until a word
// replaces them. status 0, or -1 with both days NODATE and both minutes -1.
void TWPARS(std::string_view text, int p, int n, int32_t& start_day, int32_t& start_minutes,
            int32_t& end_day, int32_t& end_minutes, int& status);

// days(i) = minutes(i) / 1440 + base for the first count values, in double
// precision, so that every whole minute of any span comes back as that
// minute.
void MINRDY(std::span<const int32_t> minutes, std::span<double> days, double base, int count);

// minutes(i) = days(i) in whole minutes (rounded half away from zero within
// the day) relative to the base day, for the first count values.
void RDYMIN(std::span<int32_t> minutes, std::span<const double> days, int32_t base, int count);
