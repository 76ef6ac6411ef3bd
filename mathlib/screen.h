// Screening of time series and quality: "SCREEN" records the verdict of a
// questionable range and a rejection range in each value's quality word,
// "SCRN1" flags values outside a range or changing too fast, "SCRN2" flags
// values too far from the mean of the values before them, and "BQUAL" builds
// one series from a primary and a secondary one by their quality words.
//
// Quality word bits (numbered from 1, read and set through BITGS): 1 screened,
// 2 okay, 3 missing, 4 questionable, 5 rejected, 16 a range limit decided,
// 32 protected.
#pragma once

#include <cstdint>

// Bits of the quality word.
enum QualityBit : int {
    kQualScreened = 1,
    kQualOkay = 2,
    kQualMissing = 3,
    kQualQuestionable = 4,
    kQualRejected = 5,
    kQualRangeDecided = 16,
    kQualProtected = 32,
};

// Time tolerance (days) of BQUAL's pairing of primary and secondary times.
constexpr float kQualityTimeTolerance = 3.4722e-4F;

// The functions of FNDISP. Each creates its result on the frame of parameter
// 1 (units and types of parameter 1). status 0, or -1 after the message of a
// failed check.
//  SCREEN(series, qlow, qhigh, rlow, rhigh[, option]): adds the verdict bits
//    to the result's quality words; option "M" removes rejected values.
//  SCRN1(series, DMIN, DMAX, DEL, option): range and rate test; option "Q"
//    flags failing values 2, "M" makes them missing. Skips masked elements.
//  SCRN2(series, N, deviation, option): deviation from the mean of the
//    previous N results; the result may not be the input.
//  BQUAL(primary, secondary[, "P"[, "M"]]): the primary with elements taken
//    from the secondary by quality; "P" keeps protected primary values, "M"
//    removes rejected ones.
void SCREEN(int& status);
void SCRN1(int& status);
void SCRN2(int& status);
void BQUAL(int& status);
