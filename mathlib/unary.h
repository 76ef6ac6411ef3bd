// Single-argument functions ("SQRT", "LOG10", "LOG", "ABS", "INT", "NINT",
// "SIN", "COS", "TAN", "1/X", "ATAN", "ACOS", "ASIN") on a time series, the
// Y values of a paired-data variable or a number, and the summaries "MAX",
// "MIN", "MEAN", "LAST" and "COUNT" of a time series into a scalar.
// Single-precision arithmetic throughout; angles in radians.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Operation codes of UNADRV and UNAEVL.
enum UnaryOp : int32_t {
    kUnarySqrt = 1,
    kUnaryLog10 = 2,
    kUnaryLn = 3,
    kUnaryAbs = 4,
    kUnaryTrunc = 5,
    kUnaryNint = 6,
    kUnarySin = 7,
    kUnaryCos = 8,
    kUnaryTan = 9,
    kUnaryRecip = 10,
    kUnaryAtan = 11,
    kUnaryAcos = 12,
    kUnaryAsin = 13,
};

// Applies the operation to parameter 1 of the call:
//  - a number (result new or a scalar): the scalar result;
//  - paired data (result new or paired data): a paired-data result with the
//    same ordinates, curves and labels, every Y value operated on;
//  - otherwise a time series (FNPCHK refuses anything else): a series on the
//    parameter's times; IF-masked elements keep what the result held, input
//    elements with flag 3 stay missing, others are computed with flag 0.
// A value outside the operation's domain gives RMISS (flag 3 in a series) on
// every road; the call still succeeds. status 0, or -1 from the checks.
void UNADRV(int32_t code, int& status);

// Replaces x by the operation's result. A square root of x < 0 or a logarithm
// of x <= 0 sets domain_error and leaves x unchanged; otherwise domain_error
// is cleared (other values follow IEEE rules: 1/0 is infinite, ASIN(2) not a
// number). An unknown code sets domain_error.
void UNAEVL(int32_t code, float& x, bool& domain_error);

// Defines the paired-data result OUTNAM (IOUT, IOUTK 3) and copies parameter
// k's header words 1-68, horizontal-axis indicator, units, types, curve count
// and labels and ordinate count to it (NVHEAD 68, VKIND 3); the ordinates and
// values are the caller's. -1 with " ERROR FUNCTION PARAMETER IS NOT PAIRED
// DATA" when parameter k is not paired data, or LOCVAR's status.
void PDRSLT(int32_t k, int& status);

// "MAX", "MEAN", "MIN", "LAST" (name(1 .. length)): the summary of series
// parameter 1 into the scalar result, after printing all four. status is
// SUMSTA's: -1 when the series has no usable value.
void SUMDRV(std::string_view name, int& status, int length);

// The summary of the first n elements: an element is used when its flag is
// below 3 and its mask entry is 0. Without a used value: maximum -1.0E20,
// minimum 1.0E20, mean 0, last -901.0, status -1; else status 0.
void SUMSTA(std::span<const float> values, int32_t n, std::span<const int32_t> flags,
            std::span<const int32_t> mask, float& maximum, float& minimum, float& mean,
            float& last, int& status);

// "COUNT": the number of valid values of series parameter 1 into the scalar
// result, or the number of missing ones when parameter 2 is a leading part of
// "MISSING" and not of "VALID". Prints both counts.
void COUNT(int& status);

// Counts the first n elements: missing when the flag is above 2 or the mask
// entry is non-zero, valid otherwise.
void CNTVAL(int32_t n, std::span<const int32_t> flags, std::span<const int32_t> mask,
            int32_t& valid, int32_t& missing);
