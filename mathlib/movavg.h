// Moving averages of a time series: "CMA", a centred mean over an odd number
// of values with four rules for missing values and the series' ends; "CMA1",
// the same smoothing continued as a line over the series' last values; "FMA",
// a trailing mean; and "FMAW", a trailing mean weighted towards the newest
// value. The result must not be the input; it takes the input's times,
// units, type, count and kind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Option words of "CMA", "CMA1" and "OLY" (any other word means "LEVEL3").
enum class SmoothLevel {
    kLevel1,  // full windows only; a missing value in the window: missing
    kLevel2,  // windows shrink towards the ends; a missing value: missing
    kLevel3,  // full windows only; missing values left out
    kLevel4,  // windows shrink towards the ends; missing values left out
};

// The level an option word names; PARNAM(k) is rewritten "LEVEL3" when the
// word names none.
SmoothLevel smooth_level(int32_t k);

// "CMA"(series, N [, option]): the centred mean of N values (odd, 3 <= N <
// count), between the first and the last valid element.
void CMA(int& status);

// "CMA1"(series, N, option, NE, NS): "CMA", then the last NE elements
// replaced by the line continued from the smoothed value before them with
// the mean of the last NS smoothed increments as slope; all other elements
// take the input's values and flags. Without a slope: a warning and the
// smoothed series, status 0.
void CMA1(int& status);

// "FMA"(series, N): the mean of elements j-N+1 .. j with a flag below 3,
// when there are at least 2; elements 1 .. N-1 missing.
void FMA(int& status);

// "FMAW"(series, N): as "FMA" over the elements with a flag below 2, the
// value at position p = 1 .. N of the window weighted (p / N) squared.
void FMAW(int& status);

// The centred smoothing of "CMA" over elements 1 .. n of the input values v,
// flags f and the IF mask into the result rv, rf (not the input's arrays). c
// and b are the first and last elements whose flag is not 3; under "LEVEL1"
// and "LEVEL3" the elements c+h .. b-h are computed (h = N / 2) and masked
// elements of the two end zones take the input's value and flag; under
// "LEVEL2" and "LEVEL4" c .. b are computed, the window shrinking
// symmetrically near c and b. Elements not computed keep what they held.
void CMAWRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf);

// CMAWRK followed by the end step of "CMA1" with e = n - NE (NE below 0
// counts as 0): the slope S is the mean of the smoothed increments r(i) -
// r(i-1), i = e-NS+1 .. e within 2 .. n, of elements computed by the
// smoothing whose input flags at i and i-1 are below 3; element e+m (m = 1 ..
// NE) becomes r(e) + m x S with flag 0, and elements 1 .. e take the input's
// values and flags. When e < 1, r(e) was not computed or no increment counts,
// writes the two-line warning and leaves the smoothed series.
void CM1WRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf, int32_t ne, int32_t ns);
