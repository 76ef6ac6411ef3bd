// Estimation of flagged values of a time series: "ESTLIN" interpolates
// linearly across short runs of flagged values, "ESTLIN2" also carries the
// nearest good value into short flagged runs at the start and the end, and
// "ESTPPT" fills a cumulative series, which may only rise (a run between equal
// values takes that value whatever its length, a short run before a rise is
// interpolated, a run before a fall is left).
//
// Flag codes: 0 valid, 1 estimated, 2 questionable, 3 missing. A threshold
// code t (1 "E", 2 "Q", 3 "M") makes a value whose flag is t or more a
// candidate for estimation; a value with a lower flag is good and anchors
// estimates. Estimated values get flag 1.
#pragma once

#include <cstdint>
#include <span>

// The front routines of FNDISP: parameters 1 the series, 2 the longest run
// that may be estimated, 3 the flag option word ("E", "Q" or "M"; only its
// first character counts). The result is a series on the times of parameter
// 1; the IF mask is not consulted. status 0, or -1 after the message of a
// failed check, an invalid flag letter or too few points.
void ESTLIN(int& status);
void ESTLIN2(int& status);
void ESTPPT(int& status);

// The workers: v and f are the input's values and flags (n elements), rv and
// rf the result's (they may be the same arrays). gap is the longest run that
// may be estimated, threshold the code t. The warnings of the call are
// written to LUOUT. status 0, or -1 with " ** ERROR -  INSUFFICIENT NUMBER OF
// POINTS FOR ESTIMATION" when fewer than four elements follow the first good
// one (inclusive); the leading run is then already copied (ESTL2W: filled).
void ESTLNW(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status);
void ESTL2W(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status);
void ESTPPW(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status);
