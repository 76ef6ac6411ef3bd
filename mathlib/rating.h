// Rating tables, curve families and polynomials: "RTABLE" looks series values
// up in a table (X to Y), "RTABLR" the other way (Y to X), "RTABL2"
// interpolates in a family of curves labelled by numbers, "POLY" and "POLY2"
// evaluate a polynomial whose coefficients a paired variable holds, or its
// integral. Also the table helpers the reservoir functions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mathlib/fnkit.h"

// The header items of a paired table as the look-ups read them.
struct TableItems {
    float offset = 0.0F;  // X at which the log-log argument is zero
    float shift = 0.0F;   // added to a stage
    float datum = 0.0F;   // subtracted from a stage
    bool loglog = false;  // keyword exactly "LOGLOG"
};

// The points of paired slot s (21 .. 25) a look-up uses: header word 3 when it
// lies in 1 .. NDATA, else NDATA. NDATA is lowered to it, never raised.
int32_t table_points(int32_t s);

// A double-precision result as a single-precision value: beyond the largest
// single value it is infinite, as IEEE rounding gives it, without relying on
// an out-of-range conversion.
float to_single(double value);

// The first index (0-based) whose element passes above(element, x),
// list.size() when none does; above must hold for every element after one
// that passes. Branch-free halving, for look-ups in random order.
template <class T, class Above>
std::size_t first_index(std::span<const T> list, T x, Above above) {
    std::size_t n = list.size();
    if (n == 0) return 0;
    std::size_t base = 0;
    while (n > 1) {
        const std::size_t half = n / 2;
        base = above(list[base + half - 1], x) ? base : base + half;
        n -= half;
    }
    return above(list[base], x) ? base : base + 1;
}

// Index (0-based) of the first element of the non-decreasing list that is
// above x (upper_index) or not below x (lower_index); list.size() when there
// is none.
std::size_t upper_index(std::span<const float> list, float x);
std::size_t lower_index(std::span<const float> list, float x);

// What a table conversion makes of one series value.
enum class Converted { kValue, kMissing, kStop };

// The element loop of the table conversions over the first n elements (n
// limited to the arrays): a flag above 2 gives RMISS with flag 3, masked or
// not; an element whose mask entry is above 0 is left alone; any other gets
// convert(value, out): kValue stores out with the input flag, kMissing RMISS
// with flag 3, kStop ends the loop there. False when the loop was stopped.
template <class Convert>
bool convert_elements(std::span<const float> values, std::span<const int32_t> flags,
                      std::span<const int32_t> mask, std::span<float> result,
                      std::span<int32_t> result_flags, int32_t n, Convert convert) {
    const std::size_t count = common_count(
        n, {values.size(), flags.size(), mask.size(), result.size(), result_flags.size()});
    for (std::size_t j = 0; j < count; ++j) {
        const int32_t flag = flags[j];
        if (!flag_missing(flag) && mask[j] > 0) continue;
        float out = 0.0F;
        const Converted c = flag_missing(flag) ? Converted::kMissing : convert(values[j], out);
        if (c == Converted::kStop) return false;
        result[j] = c == Converted::kValue ? out : RMISS;
        result_flags[j] = c == Converted::kValue ? flag : kFlagMissing;
    }
    return true;
}

// Packs the first 8 characters of series slot r's UNITS into its header:
// words 7-8 for an irregular series, words 1-2 otherwise.
void pack_result_units(int32_t r);

// The slots of a conversion of series parameter 1 through table parameter 2.
struct TableCallSlots {
    int32_t series = 0;
    int32_t table = 0;
    int32_t result = 0;
};

// The start of such a conversion: FNPCHK with the description, STHDPV(1) and
// the series' data type (characters 1-8 of TYPES) on the result. False when
// either fails (status -1 after its message).
bool start_table_call(int32_t nexp, std::span<const int32_t> etype, TableCallSlots& slots,
                      int& status);

// The end of it: the result's units packed into its header, its kind that of
// series slot s, and a header of 68 words.
void finish_table_call(int32_t r, int32_t s);

// "RTABLE" and "RTABLR" (by FUNNAM): series parameter 1 through table
// parameter 2; a third parameter "EXT" or "MIS" chooses what RTABLE gives
// outside the table.
void RTBDRV(int& status);

// Forward look-up of the first n values into result: x = v + SHIFT - DATUM,
// linear or log-log within the segment of x. Outside the table: extended along
// the end segment, or with ext the end's Y, or with mis RMISS and flag 3.
// Flags above 2 give RMISS with flag 3; elements whose mask is above 0 are
// left alone; others take the input flag. status -1 after its message when X
// decreases, -1 without one for a table of no points.
void RTBFWD(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t points, std::span<const int32_t> header,
            int32_t header_length, bool ext, bool mis, int& status);

// Reverse look-up (Y to X), the result x - SHIFT + DATUM; a flat piece gives
// the middle of its X. Y must not decrease.
void RTBREV(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t points, std::span<const int32_t> header,
            int32_t header_length, int& status);

// Copies the series' quality words to the result when it has them, with the
// word "missing" (bits 1 and 3) where the result flag is 3.
void QUALCP(int32_t series_qpres, std::span<const int32_t> series_quality,
            int32_t& result_qpres, std::span<int32_t> result_quality,
            std::span<const int32_t> result_flags, int32_t n);

// "RTABL2": series 1 through the family parameter 3 at the curve parameter of
// series 2.
void RTABL2(int& status);

// Bracketing indexes (1-based) of value in list(1 .. n), ascending when
// list(2) > list(1), else descending: below the smallest both are the
// smallest's, above the largest both the largest's; otherwise, from the second
// smallest on, the first element e with value <= list(e) gives (e - 1, e)
// ascending, (e + 1, e) descending. n < 2 gives (1, 1).
void BRKSRC(float value, std::span<const float> list, int32_t n, int32_t& lower,
            int32_t& upper);

// Interpolates the family (curve c at curves((c - 1) x nx + 1 ..)) at the
// curve parameter p and x; status 1 (result RMISS) when either lies outside
// its list or an X bracket has zero width, else 0.
void CRVINT(std::span<const float> labels, std::span<const float> xs,
            std::span<const float> curves, int32_t ncurve, int32_t nx, float p, float x,
            float& result, int& status);

// "POLY" and "POLY2" (by FUNNAM): the polynomial of the coefficients of
// parameter 2 at the series values above DATUM.
void POLYDR(int& status);

// mode 'N': sum of a(k) t^k, 'I': sum of a(k) t^(k+1) / (k + 1), k = 1 .. m,
// t = value - DATUM (double precision). A flag of 3 or a value below DATUM
// gives RMISS with flag 3; elements with a mask entry are left alone.
// OFFSET, SHIFT and DATUM are read from the header words 19-20, 23-24 and
// 27-28 (a paired table's header items).
// Writes: LUOUT on every call: the line "DATUM=" with the datum, or, when
// the items do not read, a warning and the defaults.
void POLYWK(char mode, std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> coefficients,
            int32_t m, std::span<const int32_t> header, int& status);
