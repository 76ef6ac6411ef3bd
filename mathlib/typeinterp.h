// Moving a series' values onto a new, ascending set of times by the rule of
// its data type:
//   TSINTI  instantaneous values interpolated on a straight line ("INST-VAL",
//           "INST-CUM"); for SHIFT also the period types, by overlap;
//   TSPCUM  period amounts ("PER-CUM") summed over the new periods;
//   TSPAVG  period averages ("PER-AVER") averaged over the new periods;
//   TSIV2A  instantaneous values ("INST-VAL") averaged over the new periods.
// A new period is (previous new time, new time]; the first new time has none.
// An input value of a period type covers (its previous time, its time].
//
// All four take the same arguments: new count m, input count n, the input's
// values, times and flags (at least n of each), the element mask (nonzero
// excludes an input value as if it were missing; used by the period rules
// only), the input's data type (its first 8 characters count), the new values
// and flags to write (at least m) and the new times to read (at least m).
// Status 0, or -1 after one of the messages:
//   "*** NOT ENOUGH DEP POINTS FOR INTERP ***"    too few new times
//   "*** NOT ENOUGH INDEP POINTS FOR INTERP ***"  too few input values
//   " TYPE NOT RECOGNIZED" and "TYPE=" + type      a type the routine refuses
// On success every new value 1 .. m is written: a computed one with its flag,
// any other RMISS with flag 3.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/varlst.h"  // StoreTime

// Two times closer than this (days, half a minute) are the same time for
// TSINTI.
constexpr double kHalfMinuteDays = 3.4722e-4;

struct TypedSeries {
    int32_t count = 0;
    std::span<const float> values;
    std::span<const StoreTime> times;
    std::span<const int32_t> flags;
    std::span<const int32_t> mask;
    std::string_view type;
};

struct NewTimes {
    int32_t count = 0;
    std::span<float> values;
    std::span<const StoreTime> times;
    std::span<int32_t> flags;
};

void TSINTI(const TypedSeries& in, const NewTimes& out, int& status);
void TSPCUM(const TypedSeries& in, const NewTimes& out, int& status);
void TSPAVG(const TypedSeries& in, const NewTimes& out, int& status);
void TSIV2A(const TypedSeries& in, const NewTimes& out, int& status);
