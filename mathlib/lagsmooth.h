// Lagging and smoothing of regular time series: "OLY", a centred moving
// average over the whole series that counts any flagged value as missing,
// and "SS", "SSW", "SSB", which lag a series by L intervals and average it
// over a window of W values in P passes (a lag-and-route smoothing of flows).
// The result must not be the input.
#pragma once

#include <cstdint>
#include <span>

#include "mathlib/movavg.h"

// Codes of LAGDRV.
enum LagCode : int32_t {
    kLagCentred = 1,   // "SS": lag the input, then the centred mean
    kLagTrailing = 2,  // "SSW": the mean of the W values ending at j - L
    kLagBoth = 3,      // "SSB": the mean of the W values centred on j - L
};

// "OLY"(series, N [, option]): the centred mean of N values (odd, 3 <= N <
// count); a value with a flag other than 0 is missing. Elements that cannot
// be computed are RMISS with flag 3.
void OLY(int& status);

// The smoothing of "OLY" over elements 1 .. n into rv, rf (not the input's
// arrays). Under "LEVEL1" and "LEVEL3" the end zones 1 .. h and n-h+1 .. n
// (h = N / 2) are missing, masked elements taking the input's value and
// flag; under "LEVEL2" and "LEVEL4" the windows shrink towards both ends.
void OLYWRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf);

// "SS", "SSW", "SSB"(regular series, W, L, P) by code. W below 1, P below 1
// and ("SS") L outside 0 .. n fail with a message before the result is made.
// "SS" lags its input variable itself. "SSW" and "SSB" run P passes over the
// input variable; after each pass but the last the result's values and flags
// go into the input, so with P > 1 the input ends holding the result of pass
// P - 1. Writes a warning that the variable has been lagged.
void LAGDRV(int& status, int32_t code);

// Lags values and flags by lag elements towards the end: element i takes
// element i - lag; elements 1 .. lag become RMISS with flag 3.
void LAGSER(std::span<float> values, std::span<int32_t> flags, int32_t n, int32_t lag);

// "SS" after the lag: element k, unless its value is missing (kept with flag
// 3), becomes the mean of the values not missing among positions k - W/2 ..
// k - W/2 + W - 1, a position before 1 or past n standing for element 1 or n.
// Flags other than those of missing values are left as they are.
void CTRAVG(std::span<const float> v, int32_t n, int32_t width, std::span<float> rv,
            std::span<int32_t> rf);

// One pass of "SSW" (trailing) or "SSB": element j becomes the mean of the W
// values of its window about e = j - L, e - W + 1 .. e or e - (W-1)/2 ..
// e + W/2, with flags(j), the flag the input had at j; a window outside
// 1 .. n or holding a missing value gives RMISS with flag 3.
void LAGAVG(std::span<const float> v, std::span<const int32_t> flags, int32_t n,
            int32_t width, int32_t lag, bool trailing, std::span<float> rv,
            std::span<int32_t> rf);
