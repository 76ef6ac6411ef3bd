// "CORR": a least-squares line between two series and its fit statistics;
// "SDEV" and "SKEW": the standard deviation and skew coefficient of a series.
// Each prints its statistics on LUOUT and stores the chosen one in a scalar
// result. Sums are formed in double precision; the statistics kept and stored
// are single-precision reals.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// The fit statistics in the order of the index "CORR" takes (1 .. 7).
enum FitIndex : int32_t {
    kFitPairs = 1,          // number of valid pairs (as a real)
    kFitConstant = 2,       // regression constant a
    kFitSlope = 3,          // regression coefficient b
    kFitDetermination = 4,  // r squared
    kFitStdError = 5,       // standard error of regression
    kFitAdjDetermination = 6,
    kFitAdjStdError = 7,
};
constexpr int kFitStatistics = 7;

// The last fit computed by "CORR" (zeros before the first), kept for the run.
struct FitRecord {
    std::array<float, kFitStatistics> value{};
    float& operator()(int32_t index) { return value.at(static_cast<std::size_t>(index - 1)); }
};
extern FitRecord CORREC;

// Statuses of CORRST besides 0.
constexpr int kCorrFewPairs = -1;    // fewer than two pairs valid in both series
constexpr int kCorrNoVariance = -2;  // every valid x is the same value

// Codes of MOMDRV: the statistic stored in the result.
enum MomentCode : int32_t {
    kMomentSkew = 1,
    kMomentStdDev = 2,
};

// "CORR"(x series, y series, index): fits y = a + b x over the pairs valid in
// both series (flag not 3, not IF-masked), prints the seven statistics and
// stores statistic index (outside 1 .. 7: 7, after a warning) in the scalar
// result. status 0 or -1.
void CORR(int& status);

// Fills the record from elements 1 .. n of x and y. With m valid pairs:
// m = 2 gives n, a, b, r2 and the standard error, the adjusted statistics
// -901.0. Every y equal: b = 0, a = mean y, r2 = 0. status 0, kCorrFewPairs
// or kCorrNoVariance (the record unchanged on failure).
void CORRST(int32_t n, std::span<const float> x, std::span<const float> y,
            std::span<const int32_t> xflags, std::span<const int32_t> yflags,
            std::span<const int32_t> mask, FitRecord& record, int& status);

// "SDEV" (code kMomentStdDev) and "SKEW" (kMomentSkew) of series parameter 1:
// prints the counts, mean, standard deviation and skew, stores the one the
// code names. status 0 or -1.
void MOMDRV(int32_t code, int& status);

// Moments of elements 1 .. n: flag 3 counts as missing, any other flag as
// valid; IF-masked elements count as neither. Standard deviation with divisor
// valid - 1; bias-corrected skew (0 when the deviation is at most 1e-8).
// status set to -1 with at most two valid values (counts still returned),
// left alone otherwise.
void MOMSTA(int32_t n, std::span<const float> values, int32_t& valid, int32_t& missing,
            float& mean, float& sd, float& skew, std::span<const int32_t> flags,
            std::span<const int32_t> mask, int& status);
