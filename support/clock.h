// The current local date and time in the forms the rest of the system needs.
//
// Every reading comes from one source: the system clock in local time
// (daylight saving as the system's local-time conversion reports it), or a
// fixed time set through clock_set_now, so that tests (and anything that
// must be repeatable) see a known "now". Day numbers are those of dates.h
// (1 January 1970 is day 25568); seconds of the day run 0 .. 86399 and
// minutes of the day 0 .. 1439. Arithmetic is 64-bit: nothing runs out in
// 2038.
#pragma once

#include <cstdint>
#include <span>

// The current local day number and seconds of the day.
void CLKNOW(int32_t& daynum, int32_t& seconds);

// The current local day number and minutes of the day (0 .. 1439).
void NOWDM(int32_t& daynum, int32_t& minutes);

// The current year, day of the year (1 = 1 January) and tenths of a second
// of the day.
void CLKYDT(int32_t& year, int32_t& day_of_year, int32_t& tenths);

// The current time "hh:mm:ss" followed by blanks; a text shorter than 8
// positions is filled with "*".
void NOWHMS(std::span<char> text);

// The current date in date style 117 ("02 SEP 12") followed by blanks; a text
// shorter than 9 positions is filled with "*".
void NOWDAT(std::span<char> text);

// A date and time stamp from one reading of the clock: the time text gets
// NOWHMS's form, the date text the date without blanks ("02SEP12"); both are
// blanked first.
void NOWTXT(std::span<char> date, std::span<char> time);

// The 24-character date-and-time text "Sun Sep  2 09:05:07 2012" (weekday,
// month, day of the month in two places, time, four-digit year); a shorter
// text gets what fits, a longer one is blank-filled after position 24.
void CLK24(std::span<char> text);

// Test seam: from now on every reading gives this local time (day number and
// seconds of the day, 0 .. 86399) until clock_use_system is called.
void clock_set_now(int32_t daynum, int32_t seconds);
// Every reading comes from the system clock again.
void clock_use_system();
