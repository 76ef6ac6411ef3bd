// "TTSR" and "TTSI": a series summarised over new periods by a function
// (maximum, minimum, integral, average, end value, count or accumulation),
// with a rule for how many missing input values a period may hold. TTSR puts
// the result on a regular grid over the time window, TTSI on the times of a
// second series.
//
//   TTSR(series, interval, offset, FUNCT[, TREAT[, TYPE]])
//   TTSI(series 1, series 2, FUNCT[, TREAT[, TYPE]])
//
// FUNCT (first three letters): MAX, MIN, ITG (value x days), AVE, INT (value
// at the period's end), NUM (valid input values, at least 1), ACC (sum of the
// values taken). TREAT: "#n" allows n missing values, "p%" allows
// int((valid + missing) x p / 100), blank none. TYPE ("INST-...", "PER-A...",
// "PER-C...") overrides series 1's data type.
//
// New times before the data stay missing. The first period walked ends at the
// first new time not before the data and, like every later one, holds the
// input points after its start (an input at or before the start is only its
// previous point); the input steps it lacks before the data begin count as
// missing. A monthly TTSR's first period is its month, February's 28 or 29
// days included.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/varlst.h"  // StoreTime

// Function codes of FUNCT.
enum TtsFunction : int32_t {
    kTtsMax = 1,
    kTtsMin = 2,
    kTtsIntegral = 3,
    kTtsAverage = 4,
    kTtsEndValue = 5,
    kTtsCount = 6,
    kTtsAccumulate = 7,
};

// TREAT modes.
enum TtsTreat : int32_t {
    kTreatCount = 0,     // the allowance is a number of missing values
    kTreatFraction = 1,  // the allowance is a fraction of the period's values
};

// The input series and the new times of a summary.
struct TtsInput {
    int32_t count = 0;
    std::span<const float> values;
    std::span<const StoreTime> times;
    std::span<const int32_t> flags;
};
struct TtsOutput {
    int32_t count = 0;
    std::span<float> values;
    std::span<const StoreTime> times;
    std::span<int32_t> flags;
};

// TTSR and TTSI through one driver (the name picks the variant).
void TTSDRV(int& status);

// Decodes FUNCT, TREAT and the input type and runs the worker of the type.
// interval is the new interval in minutes (0 for TTSI: the new times are
// another series'). status 0, or -1 after " ERROR - INVALID FUNCT -- ",
// " ERROR - INVALID TREAT PARAMETER --- " or " ERROR - INVALID TYPE --- ".
void TTSDSP(const TtsInput& in, std::string_view type, std::string_view funct,
            std::string_view treat, const TtsOutput& out, int32_t& periods, int32_t interval,
            int& status);

// The workers by input type: instantaneous ("INST-"), period averages
// ("PER-AVE") and period amounts ("PER-CUM"). Every new value is written:
// RMISS with flag 3 where none is formed, else the value with flag 0.
// periods gets the number of new periods walked.
struct TtsRule {
    int32_t treat = kTreatCount;
    int32_t allowed = 0;       // count mode: missing values allowed
    int32_t function = kTtsMax;
    double fraction = 0.0;     // fraction mode: share of the period's values
};
void TTSINS(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status);
void TTSPAV(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status);
void TTSPCM(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status);
