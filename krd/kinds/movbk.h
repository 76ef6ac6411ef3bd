// Merging new values into a regular-series block: ZMOVBK merges into a copy
// of the block held in memory, ZUPRTS changes an uncompressed single-value
// block directly in the file. Both start at caller position NSTART and
// advance it past the values they merged.
//
// Block positions: value k (1 .. N) of a block belongs to 00:00 of its base
// day JULSD plus k intervals. A value is missing when it equals -901.0 or
// -902.0 exactly.
#pragma once

#include <cstdint>
#include <span>

// Statuses of ZMOVBK (0 merged).
enum KrdMergeStatus : int32_t {
    kMergeBadStart = 21,  // the span starts before the block's first position
    kMergeBadType = 22,   // double values into a block of single values
};

// Merge modes of ZMOVBK.
enum KrdMergeMode : int32_t {
    kMergeReplace = 1,       // every value is replaced
    kMergeFillMissing = -1,  // only stored values that are missing
    kMergeSkipMissing = -4,  // only with new values that are not missing
};

// True when the protection bit (bit 32, the most significant) of a quality
// flag is set.
bool ZQPROT(int32_t flag);

// True when |a - b|, in double precision, is not greater than the tolerance.
bool ZTOLCK(double a, double b, float tolerance);

// Merges values(NSTART..) (dvalues when doubles_given) and their flags (when
// flags_given) into the block held in `block`, words in one of four
// arrangements of N values: single (value k at word k), single with flags
// (value k at word 2k-1, flag at 2k), double (value k at words 2k-1, 2k, in
// memory order), double with flags (values as double, flag k at word 2N+k).
// JULS, ISTIME: the span's start; NVALS: the span's values; interval in
// minutes; mode: a KrdMergeMode (any other value replaces every value).
// While "TOL" is on a new value within the tolerance keeps the stored one;
// while "QPRO" is on and flags are given a protected stored flag is not
// replaced by an unprotected new one. status 0 or a KrdMergeStatus (with a
// message); NSTART is then unchanged.
void ZMOVBK(std::span<const float> values, std::span<const double> dvalues, bool doubles_given,
            bool block_double, std::span<const int32_t> flags, bool flags_given, bool block_flags,
            int32_t& NSTART, int32_t NVALS, int32_t JULS, int32_t ISTIME, int32_t interval,
            std::span<int32_t> block, int32_t N, int32_t JULSD, int32_t& status, int32_t mode);

// Changes the stored values of an uncompressed single-value block in the
// file (value and flag pairs when flags_given), reading and writing only the
// values concerned, under the write plan IPLAN (0 and 2 replace; 1 fills
// missing values; 4 skips new missing values). Expects the record's
// information block in KRDWRK.info as the lookup left it, and first stamps
// it (date, time, program, precision, version + 1 up to 999) and writes it
// back. status 0, or -1 (message) when the span starts before the block.
// A transfer failure is left in the file's error word.
void ZUPRTS(std::span<int32_t> IFLTAB, int32_t JULS, int32_t ISTIME, int32_t interval, int32_t JULSD,
            int32_t& NSTART, int32_t N, int32_t NVALS, std::span<const float> values,
            std::span<const int32_t> flags, bool flags_given, int32_t IPLAN, int32_t& status);
