// Series onto new times: "TS1" (a regular grid over the time window, by the
// series' data type), "TS2" (the grid, as period averages), "TS3" (the grid,
// as the maximum or minimum within each new period) and "TS4" (the times of a
// second series, by data type), all through TSNDRV; "SHIFT" and "PERCON" (the
// times of a second series: interpolated by type and held, or the value in
// effect).
#pragma once

#include <cstdint>
#include <string_view>

#include "mathlib/typeinterp.h"

// STHDPV(k), but the result is defined with the kind it ends with (a grid is
// regular; a result on another series' times takes that series' kind), so
// that the same statement run again finds its result of the same kind.
void start_result(int32_t k, int32_t kind, int& status);

// TS1(series, interval, offset), TS2(series, interval, offset),
// TS3(series, interval, offset, MAX|MIN), TS4(series 1, series 2): the
// variant is the third letter of FUNNAM. The result may be neither series 1
// nor (TS4) series 2. Every result value starts missing; a data type the
// variant cannot convert leaves it so with a warning and status 0.
void TSNDRV(int& status);

// The maximum ("MAX...") or minimum ("MIN...") of the inputs within each new
// period (previous new time, new time], both ends widened by half a minute;
// inputs flagged 3 are skipped ("MOK", the only missing rule). New value 1,
// and a period with no value taken, are missing.
void TSMXMN(std::string_view option, std::string_view missing_rule, const TypedSeries& in,
            const NewTimes& out, int& status);

// SHIFT(series 1, series 2): series 1 at series 2's times, interpolated by
// its type (TSINTI), its last value held after its end and 0 before its
// start. PERCON(series 1, series 2): for each time of series 2 the value and
// flag of series 1 in effect then (the last at or before it); missing before
// series 1 begins. Neither result may be series 1 or series 2.
void SHIFT(int& status);
void PERCON(int& status);
