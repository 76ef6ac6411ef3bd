// The interval vocabulary of time-series pathnames (E parts): the 24 regular
// intervals with their length in minutes and the most values one block of
// that interval holds, and the 5 irregular block names ("IR-DAY" ..
// "IR-CENTURY", codes -1 .. -5). A pseudo-regular irregular series is named
// "~" followed by a regular interval ("~1HOUR") and stored under an
// irregular block name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct KrdInterval {
    std::string_view name;  // at most 10 characters
    int32_t minutes;        // negative code for an irregular block name
    int32_t per_block;      // 0 for an irregular block name
};

// The table in its fixed order: rows 1-24 regular (longest first), 25-29
// irregular ("IR-CENTURY" to "IR-DAY").
extern const std::array<KrdInterval, 29> KRDINT;

// Modes of ZINTAB.
enum ZintabMode : int {
    kIntNameToMinutes = 1,
    kIntMinutesToName = 2,
    kIntEnumStart = 3,
    kIntEnumNext = 4,
};

// Interval table look-ups; mode_status is the mode on entry and the status on
// return.
//  Mode 1: name to minutes. A leading "~" is dropped; a regular row matches
//    on the first four characters, an irregular row on the first six (case
//    ignored). status 0 regular; 1 irregular name, or any name after "~";
//    -1 not found (minutes and per_block unchanged).
//  Mode 2: minutes to name (regular rows only): status 0 and the row's name
//    (blank-padded or cut), or -1 with name and per_block unchanged.
//  Mode 3 starts an enumeration and returns its first row, mode 4 the next:
//    rows from the last ("IR-DAY") to the first ("1YEAR"), status 4 while
//    more follow, 0 for the last row, then -1 with blank name and zeros.
//  Any other mode: status -1, nothing else changes.
// Reads and writes: KRDENM (the enumeration of modes 3 and 4).
void ZINTAB(int32_t& minutes, std::span<char> name, int32_t& per_block, int& mode_status);

// Irregular block names of pseudo-regular series.
//  Mode 1: the E part "~" + a regular interval becomes its block name
//    ("IR-DAY" below 15 minutes, "IR-MONTH" below 1 day, "IR-YEAR" below 1
//    week, "IR-DECADE" below 50000 minutes, else "IR-CENTURY"); minutes =
//    the interval. status 0; -1 when the E part has no "~" or names no
//    interval; 1 when it names an irregular block name after the "~".
//  Mode 2: the E part becomes "~" + the regular interval of `minutes`;
//    status 0, or -1 when the minutes are not a regular interval.
//  Either mode: -1 when the pathname has fewer than seven slashes, or when
//    the result does not fit new_path or exceeds 392 characters. On any
//    failure new_path and minutes keep their contents; any other mode writes
//    nothing and gives 0. new_path is blank-padded after the pathname.
void ZIRBLK(std::string_view path, std::span<char> new_path, int32_t& minutes, int mode, int& status);

// Listings show an irregular-block pathname stored with a pseudo interval
// (minutes > 0) under that interval ("~15MIN") while the "PSEU" setting is on:
// path(1 .. npath) is replaced in place, blank-padded, and npath updated. A
// result that does not fit leaves the pathname as it was.
// Reads: KRDSET.pseudo_listing.
void krd_show_pseudo(std::span<char> path, int32_t& npath, int32_t minutes);
