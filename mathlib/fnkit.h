// The kit every math function is built from: a function's source includes
// this header (never mathlib/fndisp.h, the dispatcher that calls it).
//
// Every math function takes only its status (0 success, -1 failure after its
// own message on LUOUT) and reads the call from FNPARM and the variables from
// VARLST. Parameters count from 1 (FNPARM.PARNAM(1) is the first).
//
//   checks      FNPCHK(nexp, etype, nsame, same, neq, eq, status): the call's
//               parameters against the function's description; OUTCHK: a
//               result that must not be the input.
//   flags       ValueFlag codes kFlagValid .. kFlagMissing and flag_missing()
//               (varlst.h); NTSV bounds every series, kMaskSize = NTSV.
//   spans       slot_values/slot_flags/slot_times/slot_quality(slot, n) and
//               mask_first(n): the first n elements of a series slot or of
//               IFMASK (n clamped to 0 .. NTSV); first_n(span, n) for any
//               other array.
//   count       common_count(n, {a.size(), b.size(), ...}): n limited to what
//               every array holds.
//   loop        for_unmasked(n, [&](int32_t i) { ... }): i = 1 .. n where
//               IFMASK(i) is 0; store_value(r, i, v) writes a value with flag
//               0 and store_missing(r, i) RMISS with flag 3.
//   failing     fn_fail(status, items...): one free-form message line on
//               LUOUT (as write_free), status -1. Several lines: call it with
//               the last line after write_free of the others, or use
//               fn_fail_lines(status, {"line 1", "line 2"}).
//   integers    whole_parameter(k, message, n, status): the count, position,
//               lag, step, curve number or tolerance that PVAL(k) stands
//               for, int(PVAL(k) + 0.0001) (bias 0 for functions that truncate
//               plainly); a value that is not finite or does not fit writes
//               the function's message and fails. Never cast PVAL to an
//               integer directly. whole_number(x, bias, n) is the bare test.
//   words       leading_part(text, word): text abbreviates the option word.
//   results     STHDPV(k) / define_result(kind) start a result with no
//               quality words, QPRES 0 and, for STHDPV, flag 3 past the new
//               count; a result that is also a parameter keeps its words,
//               since the function reads them. copy_units_types gives a
//               result the units and type of a series.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/iounit.h"
#include "support/layout.h"

// The first n elements of an array, n limited to 0 .. its size.
template <class T, std::size_t N>
std::span<T> first_n(std::span<T, N> all, int32_t n) {
    const auto count = std::min(static_cast<std::size_t>(std::max<int32_t>(n, 0)), all.size());
    return std::span<T>(all).first(count);
}

// The first n values, flags, times and quality words of series slot 1 .. NTS.
std::span<float> slot_values(int32_t slot, int32_t n);
std::span<int32_t> slot_flags(int32_t slot, int32_t n);
std::span<StoreTime> slot_times(int32_t slot, int32_t n);
std::span<int32_t> slot_quality(int32_t slot, int32_t n);
// The first n entries of the IF mask.
std::span<int32_t> mask_first(int32_t n);

// The first n elements, limited to those that every array holds.
std::size_t common_count(int32_t n, std::initializer_list<std::size_t> sizes);

// Calls body(i) for each element i = 1 .. n (n limited to kMaskSize) that
// the IF mask leaves to the computation.
template <class Body>
void for_unmasked(int32_t n, Body&& body) {
    const int32_t last = std::clamp<int32_t>(n, 0, kMaskSize);
    for (int32_t i = 1; i <= last; ++i) {
        if (FNPARM.IFMASK(i) == kMaskCompute) body(i);
    }
}

// Element i of series slot r: a computed value with flag 0, or RMISS with
// flag 3.
inline void store_value(int32_t r, int32_t i, float value) {
    VARLST.VALUE(i, r) = value;
    VARLST.VFLAG(i, r) = kFlagValid;
}
inline void store_missing(int32_t r, int32_t i) {
    VARLST.VALUE(i, r) = RMISS;
    VARLST.VFLAG(i, r) = kFlagMissing;
}

// Writes one free-form message line of the items on LUOUT and fails the call
// (status -1).
template <class... T>
void fn_fail(int& status, const T&... items) {
    write_free(LUOUT, items...);
    status = -1;
}

// Writes each text as a free-form line on LUOUT and fails the call.
void fn_fail_lines(int& status, std::initializer_list<std::string_view> lines);

// What a real that stands for a whole number gets added before truncation.
constexpr float kWholeBias = 0.0001F;

// The whole part of x + bias (single precision, truncated toward zero) into
// n; false (n unchanged) when x is not finite or the result does not fit an
// int32_t.
bool whole_number(float x, float bias, int32_t& n);

// Parameter k's PVAL as a whole number (whole_number with the bias). When it
// is refused: message written on LUOUT as one free-form line, status -1,
// false. status is left as it is on success.
bool whole_parameter(int32_t k, std::string_view message, int32_t& n, int& status,
                     float bias = kWholeBias);

// A leading part (possibly empty) of the word: how option words are
// abbreviated.
constexpr bool leading_part(std::string_view text, std::string_view word) {
    return text.size() <= word.size() && word.substr(0, text.size()) == text;
}

// Expected-type codes of FNPCHK besides the parameter types 1 .. 5 (5 also
// means "any").
constexpr int32_t kExpectAny = 5;     // any kind of parameter
constexpr int32_t kExpectSeries = 12; // a regular or an irregular time series

// Series times closer than this (days) count as the same in FNPCHK.
constexpr float kSameTimeTolerance = 6.94e-4F;

// Checks the call's parameters against a function's description, in this
// order, stopping at the first failure with its message and status -1:
// NPARM must equal nexp; each parameter's ITYPE must match etype(k) (5 any,
// 12 series); the series of same(i) and same(i+1), i = 1 .. nsame, must start
// within kSameTimeTolerance; those of eq(i) and eq(i+1), i = 1 .. neq, must
// have equal counts and times within kSameTimeTolerance. etype needs nexp
// entries, same nsame + 1 and eq neq + 1 (1-based parameter numbers).
void FNPCHK(int32_t nexp, std::span<const int32_t> etype, int32_t nsame,
            std::span<const int32_t> same, int32_t neq, std::span<const int32_t> eq,
            int& status);

// Defines (or re-defines) the result OUTNAM with the kind of series parameter
// k, sets IOUT and IOUTK, and copies the parameter's NVHEAD, NDATA, header
// words, VKIND and times into it. As define_result, it starts the result
// without quality words; a result other than the parameter also gets flag 3
// past the new count. Values, flags up to the count, units, types and
// pathname are the caller's. status is LOCVAR's (nothing copied on -1).
void STHDPV(int32_t k, int& status);

// When the result slot equals the input slot, writes "Input and output arrays
// may NOT be the same name" in two lines to the unit and sets status -1;
// otherwise leaves status as it is.
void OUTCHK(int32_t iout, int32_t iin, int32_t unit, int& status);

// Defines (or re-defines) the result OUTNAM with the kind through LOCVAR:
// sets IOUTK to the kind and IOUT to the slot. A series result that is none
// of the call's parameters loses its quality words and QPRES, so that nothing
// of an earlier variable of the name is stored with the new one. status is
// LOCVAR's.
void define_result(int32_t kind, int& status);

// Copies the first 8 characters of UNITS and TYPES of one series slot to
// another (the rest of the receiving texts stays).
void copy_units_types(int32_t from, int32_t to);
