// Durations typed as function parameters (15MIN, 6HOUR, 1DAY, 1MON) and the
// regular grid of result times over the time window that the time functions
// build their results on.
//
// Duration units, matched on at most their first 3 letters in this order:
// MIN 1, HOU 60, DAY 1440, WEE 10080, TRI 14400 (tri-month), SEM 21600
// (semi-month), MON 43200, YEA 525600. A missing unit means minutes.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/varlst.h"

// Largest accepted duration in minutes (366 days).
constexpr int64_t kMaxDurationMinutes = 527040;

// Most values a result series holds.
constexpr int32_t kMaxResultValues = NTSV;

// Minutes of the duration text (blanks are dropped first; the first 10
// non-blank characters count): a whole number, then a unit, optionally ended
// by "|" or ">". On failure writes one line to the unit holding the reason,
// the whole text and " ***", and gives status -1:
//   "*** Time spec too short "           fewer than 2 characters
//   "*** No duration specified "         digits only
//   "*** Could not read number "         no leading digit
//   "*** Time units not recognized "     unknown unit
//   "*** Time spec < 0 or > 1 Year  "    above kMaxDurationMinutes
void CD2MIN(int32_t unit, std::string_view text, int32_t& minutes, int& status);

// The step of a result grid. A duration written in minutes, hours, days or
// weeks steps by its length, also where its minutes equal a calendar
// period's (10DAY, 30DAY, 4WEEK, 366DAY); one written in tri-months,
// semi-months, months or years steps by whole calendar periods.
struct GridInterval {
    int32_t minutes = 0;  // the duration in minutes, as CD2MIN reads it
    int32_t period = 0;   // the calendar period (14400, 21600, 43200, 525600); 0: by length
    int32_t periods = 0;  // calendar periods a step
};

// A duration read as the interval of a grid: CD2MIN, and an interval below one
// minute is refused with CD2MIN's range message (status -1), since no grid can
// step by it.
void interval_minutes(int32_t unit, std::string_view text, GridInterval& interval, int& status);

// The time n steps of the interval after (n negative: before) (day,
// minutes): by the calendar (INTADD, which keeps the minutes) or by the
// length (normalised).
void grid_step(const GridInterval& interval, int64_t n, int32_t day, int32_t minutes, int32_t& out_day,
               int32_t& out_minutes);

// The regular grid over the time window: the times that lie offset minutes
// after a standard boundary of the interval (at the boundary for offset 0),
// from the first at or after the window's start to the last at or before its
// end; an interval that steps by its length has boundaries only up to a day
// and for the week. first_day/first_minutes is the first time (later ones
// step by grid_step), count the number of times (0 when the window holds
// none); no time lies outside the window. More than kMaxResultValues writes
// "*** ERROR : NUMBER OF DEPENDENT OBS > MAX" on LUOUT and gives status -1.
void grid_layout(const GridInterval& interval, int32_t offset, int32_t& first_day, int32_t& first_minutes,
                 int32_t& count, int& status);

// Fills the result slot FNPARM.IOUT with count grid times from the first time
// stepping by the interval, every value the given value with the flag, and
// sets NDATA to count and VKIND to kind.
void fill_grid(const GridInterval& interval, int32_t first_day, int32_t first_minutes, int32_t count,
               float value, int32_t flag, int32_t kind);

// Lays the grid of the interval and offset (minutes) over the result slot
// FNPARM.IOUT as a regular series, every value RMISS with flag 3: grid_layout
// then fill_grid. status as grid_layout's.
void lay_result_grid(const GridInterval& interval, int32_t offset, int& status);

// Defines the result OUTNAM as a series of the kind (1 regular, 2 irregular),
// setting IOUT and IOUTK; status -1 when LOCVAR fails or the slot holds a
// variable that is no time series.
void define_series_result(int32_t kind, int& status);

// Makes the result variable OUTNAM (defined when new) a regular series over
// the time window with the interval text and the offset in minutes (0 or less:
// none), every value -901.0 with flag 3. Units, types, header and quality
// words are left to the caller. status 0, or -1 (a failed look-up or a result
// that is no series, a bad interval, too many times).
void RGGRID(std::string_view text, int32_t offset, int& status);
