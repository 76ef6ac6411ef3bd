// Day numbers, times of day and date texts: the calendar of the whole system.
//
// A date is a day number (DAYNUM): a signed 32-bit count of days, day 1 =
// 1 January 1900, day 0 = 31 December 1899, Gregorian leap rule for every
// year. NODATE marks an undefined or invalid date. A time is a pair (day
// number, minutes past midnight) whose normalised minutes lie in 1 .. 1440:
// midnight is minute 1440 of the day that ends; minute 0 is accepted on input
// and means minute 1440 of the previous day.
//
// Date styles (DATSTY) of YMDTXT and DAYTXT, shown for 2 January 2012:
//   units digit 0 "January 2, 2012"  1 "Jan 2, 2012"   2 "2 January 2012"
//               3 "January 2012"     4 "02Jan2012"     5 "2Jan2012"
//               6 "Jan2012"          7 "02 Jan 2012"   8 "2 Jan 2012"
//               9 "Jan 2012"
//   10 .. 19: the same with a two-digit year (14: "02Jan12");
//   100 .. 119: codes 0 .. 19 in upper case (104: "02JAN2012");
//   negative: numeric, month first: -1 "1/2/12", -2 "1-2-12", -11 "01/02/12",
//   -12 "01-02-12" ("-" for -2 and -12, "/" otherwise; codes below -10 write
//   month and day with leading zeros; the year is always two digits).
//
// Nothing here prints; failures come back through results and statuses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

constexpr int32_t NODATE = -777777;

constexpr int32_t kMinutesPerDay = 1440;

// The date style of GET, PUT, SHOW, the time window and the select list:
// "02JAN2012".
constexpr int32_t kUpperDateStyle = 104;

// The day number of year, month, day. Months 13 .. 24 and -11 .. 0 roll into
// the next and previous year; any other month outside 1 .. 12 gives NODATE.
// A (rolled) year below 100 is widened with YR4DIG. The day is used as given:
// day 0, 32 or a negative day count from the month's start.
int32_t YMDDAY(int32_t year, int32_t month, int32_t day);

// YMDDAY with the year taken as it is, also below 100 (the year 50 stays the
// year 50): for dates the program works out itself from a day number (a
// DAYYMD result moved by months or years, a month's or year's end). Only a
// year a user typed with two digits is widened. The same day number as
// YMDDAY wherever the rolled year is 100 or more.
int32_t calendar_day(int32_t year, int32_t month, int32_t day);

// Splits a day number into year, month and day: the exact inverse of YMDDAY
// for years 101 .. 9999; earlier days give their true Gregorian date while
// the year is 0 or more. Returns 0, or -1 (year, month, day all 0) for a day
// before 1 January of year 0.
int DAYYMD(int32_t daynum, int32_t& year, int32_t& month, int32_t& day);

// A year of 100 or less moves into the 101-year window around the current
// year (the next 10 years and the past 90); larger years are unchanged.
void YR4DIG(int32_t& year);

// The normalised time of (day, minutes): minutes in 1 .. 1440. DAYNR2 is the
// same operation under its second name.
void DAYNRM(int32_t day, int32_t minutes, int32_t& out_day, int32_t& out_minutes);
void DAYNR2(int32_t day, int32_t minutes, int32_t& out_day, int32_t& out_minutes);

// Day of the week, 1 = Sunday .. 7 = Saturday (day 1 was a Monday: 2). Also
// for negative day numbers (floor modulo).
int32_t WEEKDY(int32_t daynum);

// The clock time hours x 100 + minutes of minutes past midnight, also written
// into the text as four digits HHMM followed by blanks (1440 gives 2400).
// Minutes outside 0 .. 1440: the text is filled with "*" and the result is
// -1. A text shorter than 4 positions is left alone.
int32_t MINHHM(int32_t minutes, std::span<char> text);

// Minutes past midnight read from an HHMM or HH:MM text: digits count from the
// right (at most four), ":" ";" and characters below "0" (blank . - / ...) are
// skipped. -1 for a blank text or one holding a character from "<" upward
// (letters included). Hours and minutes are not range-checked: "2500" gives
// 1500, "0075" gives 75.
int32_t HHMMIN(std::string_view text);

// Writes the date in the given style into the text. count = characters
// written. Numeric styles write only the non-blank characters and leave the
// text after them as it was; the other styles fill the whole text (cut or
// blank-padded). status 0, or -1 for an invalid date (month outside 1 .. 12,
// day outside 1 .. 31, year outside 0 .. 9999): text blanked, count 0.
void YMDTXT(int32_t year, int32_t month, int32_t day, int32_t style, std::span<char> text,
            int& count, int& status);

// YMDTXT with the year written as it is (the year 50 as 0050), for dates the
// program works out itself, as calendar_day takes them; the same text as
// YMDTXT for years of 100 or more.
void calendar_text(int32_t year, int32_t month, int32_t day, int32_t style, std::span<char> text,
                   int& count, int& status);

// DAYYMD then YMDTXT, the year written as it is (year 50 as 0050, where
// YMDTXT would widen it); on any failure the text becomes all blank and count
// is 1.
void DAYTXT(int32_t daynum, int32_t style, std::span<char> text, int& count);

// Reads a date text (3 to 40 characters): numeric "month/day[/year]" (or with
// "-"), or a form with a month name ("24 Dec 2008", "December 24, 2008",
// "24DEC08", "JAN"). A missing year is the current year; a two-digit year is
// widened with YR4DIG; a missing day is 1. status 0, or -1.
void TXTYMD(std::string_view text, int32_t& year, int32_t& month, int32_t& day, int& status);

// TXTYMD then YMDDAY, except that a year written with four digits is that
// year (01JAN0050 is the year 50, as DAYTXT writes it); on failure daynum =
// NODATE and status -1.
void TXTDAY(std::string_view text, int32_t& daynum, int& status);

// A date typed by a user, read as TXTDAY reads it but strictly: the day must
// lie within its month (no 30 February) and the year in 0 .. 9999. The
// rolling date arithmetic of YMDDAY stays for the program's own use. status
// 0, or -1 with daynum NODATE.
void user_date_day(std::string_view text, int32_t& daynum, int& status);

// A clock time typed by a user, read as HHMMIN reads it but with hours 0 ..
// 24 and minutes 0 .. 59, at most 2400: the minutes past midnight, or -1.
int32_t user_clock_minutes(std::string_view text);

// True for a day whose date a listing can show: years 0 .. 9999.
bool listable_day(int32_t daynum);
