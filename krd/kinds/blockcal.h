// The block calendar of time series: which calendar period (day, month,
// year, decade or century) one stored block covers, stepping from one block
// start to the next, and the comparison of two times.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Block kinds. A negative kind given to ZBLKNX steps backwards.
enum KrdBlockKind : int32_t {
    kBlockNone = -1,  // ZIRKND: the E part names no block kind
    kBlockDay = 1,
    kBlockMonth = 2,
    kBlockYear = 3,
    kBlockDecade = 4,
    kBlockCentury = 5,
};

// Files whose version code (IFLTAB word 2) is below this keep 15-, 20- and
// 30-minute series in day blocks; newer files keep them in month blocks.
constexpr int32_t kKrdMonthBlockVersion = 7300;

// Kind and start (year, month, day) of the regular block holding the day for
// an interval of `interval` minutes in a file of version code `version`. The
// caller forms the start's day number from year, month and day.
void ZBLKST(int32_t daynum, int32_t interval, int32_t& year, int32_t& month, int32_t& day,
            int32_t& kind, int32_t version);

// Moves the date by one period of the kind: forwards for a positive kind,
// backwards for a negative one; daynum = the new date's day number. A kind
// whose absolute value is not 1 to 5 changes nothing. Month, year, decade and
// century steps keep the day of the month (block starts have day 1).
void ZBLKNX(int32_t kind, int32_t& daynum, int32_t& year, int32_t& month, int32_t& day);

// Kind and start of the irregular block holding the day for the E part
// ("IR-DAY" .. "IR-CENTURY" by their first six characters, exact case; or
// "~" and a regular interval), with the file's initial capacity of that kind
// (root word 45 + kind) and its growth step (root word 45). An E part naming
// no kind gives kind -1, the day itself as the date, and leaves the two
// capacity outputs unchanged.
void ZIRKND(std::span<int32_t> IFLTAB, int32_t daynum, std::string_view epart, int32_t& year,
            int32_t& month, int32_t& day, int32_t& kind, int32_t& initial, int32_t& growth);

// -1 when time 1 is earlier than time 2, 0 when equal, 1 when later. Minutes
// outside 1 .. 1440 are normalised first (minute 0 is 1440 of the day before).
int32_t ZCMPDT(int32_t day1, int32_t minutes1, int32_t day2, int32_t minutes2);
