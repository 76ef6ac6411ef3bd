// Rating tables, curve families and polynomials.
#include "mathlib/rating.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/packed.h"

namespace {

// Converts a time series element by element through paired data: a rating table read in either
// direction, a family of labelled curves, or a polynomial or its integral. RTBDRV, RTABL2 and
// POLYDR check the call's parameters first, take slot numbers from the shared FNPARM, and hand
// arrays of the shared VARLST to RTBFWD, RTBREV, CRVINT and POLYWK, which see nothing but their
// arguments. The result's units must be in place before finish_table_call, because that call packs
// them into the result's header. A failed check leaves status nonzero and ends the call early.
constexpr std::array<int32_t, 2> kSeriesTable{kExpectSeries, kParamPaired};
constexpr std::array<int32_t, 3> kTwoSeriesFamily{kExpectSeries, kExpectSeries, kParamPaired};
constexpr std::array<int32_t, 2> kFirstTwo{1, 2};

constexpr int32_t kResultHeaderWords = 68;
constexpr int32_t kTransformNeedsWords = 38;  // header length holding the keyword
constexpr std::size_t kSeriesText = 8;

// An 8-character field read as a number without implied decimals.
bool read_number(std::string_view field, float& value) {
    // The value is cleared before the read and again after a failed one, so a caller that goes on
    // regardless finds 0 and no half-read number.
    value = 0.0F;
    if (read_fmt("(F8.0)", field, value) == 0) return true;
    value = 0.0F;
    return false;
}

// Characters of header words first .. first + count - 1 (1-based).
template <std::size_t N>
FixedText<N> header_chars(std::span<const int32_t> header, int first) {
    // A header word holds four characters, so N = 48 from word 19 covers words 19 to 30. The
    // header must reach that far, since subspan does not check.
    FixedText<N> text;
    constexpr int kWords = static_cast<int>(N / 4);
    WRDTXT(header.subspan(static_cast<std::size_t>(first - 1), kWords), text.span(), kWords);
    return text;
}

// OFFSET, SHIFT, DATUM and the keyword of a rating table's header, with the
// lines the look-ups write. reverse: RTBREV's wording and keyword rule.
TableItems decode_items(std::span<const int32_t> header, int32_t header_length, bool reverse) {
    const auto blank_controls = [](std::span<char> t) {
        // The cast keeps bytes of 128 and above from turning negative where char is signed; they
        // would otherwise count as controls and be blanked.
        std::ranges::replace_if(t, [](char c) { return static_cast<unsigned char>(c) < 32; }, ' ');
    };
    // Within these 48 characters OFFSET starts at 0, SHIFT at 16 and DATUM at 32, which are header
    // words 19, 23 and 27.
    FixedText<48> text = header_chars<48>(header, 19);
    blank_controls(text.span());
    TableItems items;
    const std::string_view all = text.view();
    const bool ok = read_number(all.substr(0, 8), items.offset) &&
                    read_number(all.substr(16, 8), items.shift) &&
                    read_number(all.substr(32, 8), items.datum);
    if (!ok) {
        // One unreadable item drops all of them, including those already read. loglog is false
        // again too, so the table is then interpolated linearly.
        items = TableItems{};
        write_free(LUOUT, " Warning - Error encountered in:");
        write_free(LUOUT, reverse ? " DECODING OFFSET, SHIFT,DATUM or TRANSFORM"
                                  : " DECODING OFFSET, SHIFT, DATUM or TRANSFORM");
        write_free(LUOUT, reverse ? " Setting them to default values "
                                  : " Setting then to default values ");
        write_free(LUOUT, " OFFSET=", 0.0F, "   SHIFT=", 0.0F, "    DATUM=", 0.0F);
        write_fmt(LUOUT, "(1X,A6,' TRANSFORMATION ')", "LINLIN");
        return items;
    }
    FixedText<8> keyword;
    // A header shorter than this is not searched for the keyword, and its table is interpolated
    // linearly.
    if (header_length >= kTransformNeedsWords) keyword = header_chars<8>(header, 35).view().substr(0, 6);
    // Unused header words hold zero bytes: they read as blanks, never shown.
    blank_controls(keyword.span());
    const std::string_view word = keyword.view().substr(0, 6);
    items.loglog = word == "LOGLOG";
    std::string_view shown = word;
    // This affects the printed line alone; the arithmetic follows items.loglog. A reverse look-up
    // prints a nonblank keyword as it stands, while a forward one prints LINLIN for anything but
    // LOGLOG.
    if (reverse ? keyword.trimmed().empty() : !items.loglog) shown = "LINLIN";
    write_fmt(LUOUT, "(1X,A6,' TRANSFORMATION ')", shown);
    write_fmt(LUOUT, "(' OFFSET = ',F10.2,5X,'SHIFT = ',F10.2,5X,'DATUM = ',F10.2)", items.offset,
              items.shift, items.datum);
    return items;
}

// The segment (1 .. n - 1) of x in the non-decreasing list(1 .. n), n >= 2:
// the last k below n with list(k) <= x, or 1 when there is none.
int32_t segment_of(std::span<const float> list, float x) {
    // The last element stays out of the search so that the segment always has a right-hand end. In
    // {1, 3, 5}, x = 9 gives segment 2, which the callers extend, and x = 0 finds nothing and is
    // raised to 1. Where an inner X is repeated, the last of the equals starts the segment.
    const auto k = upper_index(list.first(list.size() - 1), x);
    return std::max<int32_t>(1, static_cast<int32_t>(k));
}

// 1-based element of a span.
inline float at(std::span<const float> list, int32_t i) {
    return list[static_cast<std::size_t>(i - 1)];
}

// Position of the first element that is above the one before, 0 when none
// decreases.
int32_t first_decrease(std::span<const float> list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        // The result is the 1-based place of the lower element: {1, 4, 3} gives 3. Equal
        // neighbours pass, so steps and flat pieces are allowed.
        if (list[i - 1] > list[i]) return static_cast<int32_t>(i) + 1;
    }
    return 0;
}

// Elements a worker walks: n limited to what every series array holds.
int32_t walkable(int32_t n, std::span<const float> values, std::span<const int32_t> flags,
                 std::span<const int32_t> mask, std::span<float> result,
                 std::span<int32_t> result_flags) {
    return static_cast<int32_t>(common_count(
        n, {values.size(), flags.size(), mask.size(), result.size(), result_flags.size()}));
}

// The points of a rating table a look-up uses, its header items (with their
// lines), and the check that X (reverse: Y) never decreases. False with status
// -1 when the table cannot serve: after the order message, or without one for
// a table of no points.
bool rating_table(std::span<const float> table_x, std::span<const float> table_y, int32_t points,
                  std::span<const int32_t> header, int32_t header_length, bool reverse,
                  std::span<const float>& tx, std::span<const float>& ty, TableItems& items,
                  int& status) {
    status = 0;
    const auto np = common_count(points, {table_x.size(), table_y.size()});
    tx = table_x.first(np);
    ty = table_y.first(np);
    // Decoding comes before the order check, so the header lines are written even for a table that
    // is then refused.
    items = decode_items(header, header_length, reverse);
    // The look-ups search by halving, which needs a non-decreasing list, so the column searched is
    // the one checked: X forward, Y in reverse.
    if (first_decrease(reverse ? ty : tx) != 0) {
        fn_fail(status, reverse ? "ERROR: TABLE Y VALUES NOT IN ASCENDING ORDER"
                                : "ERROR: TABLE X VALUES NOT IN ASCENDING ORDER");
        return false;
    }
    if (np < 1) status = -1;
    return np >= 1;
}

// Log-log interpolation applies on a segment whose two points lie above
// OFFSET with positive Y.
bool loglog_segment(const TableItems& items, float x1, float x2, float y1, float y2) {
    // These conditions keep the logarithms and the divisions by x1 - OFFSET and y1 defined. A
    // segment that fails them is interpolated linearly while others of the same table may still be
    // log-log.
    return items.loglog && x1 - items.offset > 0.0F && x2 - items.offset > 0.0F && y1 > 0.0F &&
           y2 > 0.0F;
}

// Y of the table at x in segment i; false when the segment has zero width.
bool forward_value(const TableItems& items, std::span<const float> tx, std::span<const float> ty,
                   int32_t i, float x, float& y) {
    const float x1 = at(tx, i), x2 = at(tx, i + 1), y1 = at(ty, i), y2 = at(ty, i + 1);
    // This happens when x lies outside a table whose end points share one X: {3, 3, 5} with x = 1
    // picks segment 1. The caller then marks the element missing.
    if (x2 == x1) return false;
    // Below the first point the line is used even for a LOGLOG table, since x - OFFSET could be
    // negative there and have no real power.
    if (x > at(tx, 1) && loglog_segment(items, x1, x2, y1, y2)) {
        // With OFFSET 0 and the points (1, 2) and (4, 16), p = ln 8 / ln 4 = 1.5, so x = 2.25
        // gives 2 * 2.25^1.5 = 6.75.
        const float p = std::log(y2 / y1) / std::log((x2 - items.offset) / (x1 - items.offset));
        y = y1 * std::pow((x - items.offset) / (x1 - items.offset), p);
    } else {
        // Nothing limits x to the segment, so a value beyond either end is extended along the end
        // segment's line.
        y = y1 + (x - x1) * (y2 - y1) / (x2 - x1);
    }
    return true;
}

// X of the table at y in segment l (the two Y differ).
float reverse_value(const TableItems& items, std::span<const float> tx, std::span<const float> ty,
                    int32_t l, float v) {
    const float x1 = at(tx, l), x2 = at(tx, l + 1), y1 = at(ty, l), y2 = at(ty, l + 1);
    if (v > at(ty, 1) && loglog_segment(items, x1, x2, y1, y2)) {
        // This inverts the forward formula: for (1, 2) and (4, 16), q = 2/3, and y = 6.75 leads
        // back to x = 2.25.
        const float q = std::log((x2 - items.offset) / (x1 - items.offset)) / std::log(y2 / y1);
        return (x1 - items.offset) * std::pow(v / y1, q) + items.offset;
    }
    return x1 + (v - y1) * (x2 - x1) / (y2 - y1);
}

// Characters 1-8 of series slot r's UNITS := characters from .. from + 7 of
// paired slot t's UNITS.
void units_from_table(int32_t r, int32_t t, std::size_t from) {
    std::copy_n(VARLST.UNITS(t).data() + from, kSeriesText, VARLST.UNITS(r).data());
}

// Paired slot s as the index of the paired arrays.
int32_t paired(int32_t s) { return s - NTS; }

}  // namespace

int32_t table_points(int32_t s) {
    const int32_t ndata = VARLST.NDATA(s);
    const int32_t word3 = VARLST.VHEAD(3, s);
    if (word3 >= 1 && word3 <= ndata) {
        // The lowered count is stored, so later readers of this slot see it too. With NDATA 10, a
        // word of 7 gives 7, while 0 or 12 leaves 10.
        VARLST.NDATA(s) = word3;
        return word3;
    }
    return std::max(ndata, 0);
}

std::size_t upper_index(std::span<const float> list, float x) {
    // The index equals the number of elements not above x: {1, 3, 3, 5} with x = 3 gives 3.
    return first_index<float>(list, x, [](float e, float v) { return e > v; });
}

std::size_t lower_index(std::span<const float> list, float x) {
    // The index equals the number of elements below x: {1, 3, 3, 5} with x = 3 gives 1, the first
    // of the equals.
    return first_index<float>(list, x, [](float e, float v) { return !(e < v); });
}

float to_single(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Converting a double outside the range of float is undefined in C++, hence the tests before
    // the cast. A NaN passes both tests and stays a NaN.
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool start_table_call(int32_t nexp, std::span<const int32_t> etype, TableCallSlots& slots,
                      int& status) {
    FNPCHK(nexp, etype, 0, {}, 0, {}, status);
    // Slot numbers are taken from FNPARM after both calls have succeeded; on false, slots is left
    // as the caller made it.
    if (status != 0) return false;
    STHDPV(1, status);
    if (status != 0) return false;
    slots = {FNPARM.IPARM(1), FNPARM.IPARM(2), FNPARM.IOUT};
    std::copy_n(VARLST.TYPES(slots.series).data(), kSeriesText, VARLST.TYPES(slots.result).data());
    return true;
}

void finish_table_call(int32_t r, int32_t s) {
    pack_result_units(r);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = kResultHeaderWords;
}

void pack_result_units(int32_t r) {
    const std::size_t first = VARLST.VKIND(r) == kKindIrregular ? 6 : 0;
    TXTWRD(VARLST.UNITS(r).view().substr(0, kSeriesText), VARLST.VHEAD.column(r).subspan(first, 2),
           2);
}

void RTBDRV(int& status) {
    status = 0;
    // Any function name other than RTABLR is treated as the forward look-up.
    const bool reverse = FNPARM.FUNNAM.trimmed() == "RTABLR";
    bool ext = false;
    bool mis = false;
    if (FNPARM.NPARM >= 3) {
        // Three characters decide, and any other text leaves both options off, so the table is
        // extended along its end segments. The reverse look-up accepts the parameter but does not
        // use it.
        const std::string_view option = FNPARM.PARNAM(3).view().substr(0, 3);
        ext = option == "EXT";
        mis = option == "MIS";
        // The option is taken off the count before start_table_call, which is told to expect two
        // parameters, the series and the table.
        FNPARM.NPARM = 2;
    }
    TableCallSlots slots;
    if (!start_table_call(2, kSeriesTable, slots, status)) return;
    const auto [s, t, r] = slots;
    const int32_t k = paired(t);
    // A paired slot's UNITS hold those of X first and those of Y from character 8. The result
    // takes the units of the column it is read from.
    units_from_table(r, t, reverse ? 0 : kSeriesText);
    const int32_t n = VARLST.NDATA(s);
    // This comes before the spans are cut, because the header may name fewer points than the slot
    // holds.
    const int32_t points = table_points(t);
    const auto tx = first_n(VARLST.PDX.column(k), points);
    const auto ty = first_n(VARLST.PDY.column(k), points);
    if (reverse) {
        RTBREV(slot_values(s, n), slot_flags(s, n), mask_first(n), slot_values(r, n),
               slot_flags(r, n), n, tx, ty, points, VARLST.VHEAD.column(t), VARLST.NVHEAD(t),
               status);
    } else {
        RTBFWD(slot_values(s, n), slot_flags(s, n), mask_first(n), slot_values(r, n),
               slot_flags(r, n), n, tx, ty, points, VARLST.VHEAD.column(t), VARLST.NVHEAD(t), ext,
               mis, status);
    }
    if (status != 0) return;
    // The copy needs the finished result flags, as they decide which elements get the missing
    // word.
    QUALCP(VARLST.QPRES(s), slot_quality(s, n), VARLST.QPRES(r), slot_quality(r, n),
           slot_flags(r, n), n);
    finish_table_call(r, s);
}

void RTBFWD(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t points, std::span<const int32_t> header,
            int32_t header_length, bool ext, bool mis, int& status) {
    std::span<const float> tx, ty;
    TableItems items;
    if (!rating_table(table_x, table_y, points, header, header_length, false, tx, ty, items, status)) return;
    const auto np = static_cast<int32_t>(tx.size());
    convert_elements(values, flags, mask, result, result_flags, n, [&](float v, float& y) {
        // With SHIFT 0.5 and DATUM 2, a stage of 5 is looked up at x = 3.5.
        float x = v + items.shift - items.datum;
        // A single point has no segment, so x is moved onto it and each converted value gets its
        // Y.
        if (np == 1) x = at(tx, 1);
        const int32_t i = np == 1 ? 1 : segment_of(tx, x);
        // An exact hit avoids rounding and also settles steps: for X {1, 3, 3, 5} and Y {10, 20,
        // 30, 40}, x = 3 gives 30, the Y after the step. It also keeps a first point that is hit
        // exactly out of the zero-width test.
        if (x == at(tx, i)) {
            y = at(ty, i);
            return Converted::kValue;
        }
        // The end points themselves count as inside. When both options are set, mis wins.
        if ((ext || mis) && (x < at(tx, 1) || x > at(tx, np))) {
            y = x < at(tx, 1) ? at(ty, 1) : at(ty, np);
            return mis ? Converted::kMissing : Converted::kValue;
        }
        return forward_value(items, tx, ty, i, x, y) ? Converted::kValue : Converted::kMissing;
    });
}

void RTBREV(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t points, std::span<const int32_t> header,
            int32_t header_length, int& status) {
    std::span<const float> tx, ty;
    TableItems items;
    if (!rating_table(table_x, table_y, points, header, header_length, true, tx, ty, items, status)) return;
    const auto np = static_cast<int32_t>(tx.size());
    convert_elements(values, flags, mask, result, result_flags, n, [&](float v, float& out) {
        float x = at(tx, 1);
        if (np >= 2) {
            int32_t l = segment_of(ty, v);
            // The search lands on the last of equal Y values, so one step back brings the flat
            // piece into view. With Y {1, 2, 2, 4} and X {10, 20, 30, 40}, y = 2 finds segment 3,
            // steps back to 2 and gives 25.
            if (l >= 2 && at(ty, l - 1) == v) --l;
            // This test also catches values beyond a table that starts or ends flat, where
            // reverse_value would divide by zero.
            if (at(ty, l) == at(ty, l + 1)) {
                x = (at(tx, l) + at(tx, l + 1)) / 2.0F;
            } else if (v != at(ty, l)) {
                x = reverse_value(items, tx, ty, l, v);
            } else {
                x = at(tx, l);
            }
        }
        // This undoes the forward shift: x = 3.5 with SHIFT 0.5 and DATUM 2 gives a stage of 5.
        out = x - items.shift + items.datum;
        return Converted::kValue;
    });
}

void QUALCP(int32_t series_qpres, std::span<const int32_t> series_quality,
            int32_t& result_qpres, std::span<int32_t> result_quality,
            std::span<const int32_t> result_flags, int32_t n) {
    // Without quality words on the series, the result's own indicator and words are left
    // untouched.
    if (series_qpres == 0) return;
    result_qpres = series_qpres;
    // The word of a missing value: bits 1 (screened) and 3 (missing).
    std::array<int32_t, 1> missing_word{0};
    int one = 1;
    BITGS(missing_word, 1, one, false);
    BITGS(missing_word, 3, one, false);
    const auto count = common_count(n, {series_quality.size(), result_quality.size(),
                                        result_flags.size()});
    for (std::size_t i = 0; i < count; ++i) {
        result_quality[i] = result_flags[i] == kFlagMissing ? missing_word[0] : series_quality[i];
    }
}

void RTABL2(int& status) {
    status = 0;
    FNPCHK(3, kTwoSeriesFamily, 1, kFirstTwo, 1, kFirstTwo, status);
    if (status != 0) return;
    STHDPV(1, status);
    if (status != 0) return;
    const int32_t s1 = FNPARM.IPARM(1);
    const int32_t s2 = FNPARM.IPARM(2);
    const int32_t f = FNPARM.IPARM(3);
    const int32_t r = FNPARM.IOUT;
    const int32_t k = paired(f);
    copy_units_types(s1, r);
    // The order matters: copy_units_types brings the units of series 1, the family's Y units then
    // replace the first 8 characters, and finish_table_call packs those. The header is therefore
    // already written if a label fails below.
    units_from_table(r, f, kSeriesText);
    finish_table_call(r, s1);

    // The clamp keeps the loop within labels, which has room for NPFC curves.
    const int32_t ncurve = std::clamp(VARLST.NCURVE(k), 0, NPFC);
    std::array<float, NPFC> labels{};
    for (int32_t c = 1; c <= ncurve; ++c) {
        const FixedText<8>& label = VARLST.LABELS(c, k);
        int read = 0;
        const float number = TXTTOR(label.view(), 1, 8, read);
        if (read != 0) {
            write_fmt(LUOUT, "(' *** ERROR : CURVE LABEL NOT A NUMBER',' VAR =',A,'   LABEL =',A,/)",
                      FNPARM.PARNAM(3).view(), label.view());
            status = -1;
            return;
        }
        // Labels must rise strictly. Equal neighbours would make CRVINT divide by zero between two
        // curves, so 10, 20, 20 stops at the third.
        if (c > 1 && number <= labels[static_cast<std::size_t>(c - 2)]) {
            write_fmt(LUOUT, "(' ERROR : CURVE NUMBERS NOT ASCENDING ',' VAR =',A,/)", label.view());
            status = -1;
            return;
        }
        labels[static_cast<std::size_t>(c - 1)] = number;
    }
    const int32_t nx = VARLST.NDATA(f);
    // The product is formed in 64 bits so that it cannot overflow before the comparison. Passing
    // the test also makes the plain product used for the curves' span valid.
    if (ncurve < 1 || nx < 1 || int64_t{nx} * ncurve > NPFV) {
        status = -1;
        return;
    }
    const auto xs = first_n(VARLST.PDX.column(k), nx);
    const auto curves = first_n(VARLST.PDY.column(k), nx * ncurve);
    const auto label_list = std::span<const float>(labels).first(static_cast<std::size_t>(ncurve));
    const int32_t n = VARLST.NDATA(s1);
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t f1 = VARLST.VFLAG(j, s1);
        const int32_t f2 = VARLST.VFLAG(j, s2);
        // Missing input is handled before the mask, so a masked element with a missing input is
        // still marked missing.
        if (f1 == kFlagMissing || f2 == kFlagMissing) {
            store_missing(r, j);
            continue;
        }
        if (FNPARM.IFMASK(j) > 0) continue;
        float value = 0.0F;
        int outside = 0;
        // Series 2 selects the position between curves and series 1 the position along X; swapping
        // them would still compile.
        CRVINT(label_list, xs, curves, ncurve, nx, VARLST.VALUE(j, s2), VARLST.VALUE(j, s1), value,
               outside);
        if (outside != 0) {
            store_missing(r, j);
        } else {
            VARLST.VALUE(j, r) = value;
            // The result carries the larger of the two input flags: 0 and 1 give 1.
            VARLST.VFLAG(j, r) = std::max(f1, f2);
        }
    }
}

void BRKSRC(float value, std::span<const float> list, int32_t n, int32_t& lower,
            int32_t& upper) {
    const auto size = static_cast<int32_t>(common_count(n, {list.size()}));
    lower = 1;
    upper = 1;
    if (size < 2) return;
    // The first two elements alone set the direction, so the list must keep to it throughout.
    if (at(list, 2) > at(list, 1)) {
        if (value < at(list, 1)) return;
        for (int32_t e = 2; e <= size; ++e) {
            // For {10, 20, 30}, 25 gives (2, 3) and 10 gives (1, 2), while 5 gives (1, 1) and 35
            // gives (3, 3). Equal indexes are how CRVINT recognises a value outside the list.
            if (value <= at(list, e)) {
                lower = e - 1;
                upper = e;
                return;
            }
        }
        lower = upper = size;
        return;
    }
    if (value < at(list, size)) {
        lower = upper = size;
        return;
    }
    for (int32_t e = size - 1; e >= 1; --e) {
        // The walk runs from the smallest value upwards: in {30, 20, 10}, 25 gives lower 2 and
        // upper 1. Lower thus refers to the smaller value, not the smaller index.
        if (value <= at(list, e)) {
            lower = e + 1;
            upper = e;
            return;
        }
    }
    lower = upper = 1;
}

void CRVINT(std::span<const float> labels, std::span<const float> xs,
            std::span<const float> curves, int32_t ncurve, int32_t nx, float p, float x,
            float& result, int& status) {
    status = 0;
    result = RMISS;
    const auto nc = static_cast<int32_t>(common_count(ncurve, {labels.size()}));
    const auto nd = static_cast<int32_t>(common_count(nx, {xs.size()}));
    // The element access is unchecked, so the curves must hold nc times nd values before any is
    // read.
    if (nc < 1 || nd < 1 || static_cast<std::size_t>(nc) * static_cast<std::size_t>(nd) > curves.size()) {
        status = 1;
        return;
    }
    int32_t d = 0, h = 0, b = 0, c = 0;
    BRKSRC(x, xs, nd, d, h);
    BRKSRC(p, labels, nc, b, c);
    const auto value = [&](int32_t curve, int32_t ordinate) {
        return at(curves, (curve - 1) * nd + ordinate);
    };
    // g and l are the Y values at the left and right ends of the X bracket, first on curve b and
    // then moved towards curve c.
    float g = value(b, d);
    float l = value(b, h);
    if (b == c) {
        status = 1;
    } else {
        // With labels 10 and 20 and p = 15, m is 0.5. Values of 100 and 200 at the left end give g
        // = 150, and 140 and 260 at the right give l = 200; x a quarter of the way along then
        // gives 162.5.
        const float m = (p - at(labels, b)) / (at(labels, c) - at(labels, b));
        g += (value(c, d) - g) * m;
        l += (value(c, h) - l) * m;
    }
    if (d == h || at(xs, h) == at(xs, d)) {
        status = 1;
        // With x outside the list, or a single ordinate, result gets the edge value although
        // status is 1. Callers must therefore test status and not compare result with RMISS.
        if (d == h) result = g;
        return;
    }
    if (status != 0) return;
    result = g + (l - g) * (x - at(xs, d)) / (at(xs, h) - at(xs, d));
}

void POLYDR(int& status) {
    status = 0;
    TableCallSlots slots;
    if (!start_table_call(2, kSeriesTable, slots, status)) return;
    const auto [s, t, r] = slots;
    units_from_table(r, t, kSeriesText);
    const char mode = FNPARM.FUNNAM.trimmed() == "POLY2" ? 'I' : 'N';
    const int32_t n = VARLST.NDATA(s);
    const int32_t m = VARLST.NDATA(t);
    POLYWK(mode, slot_values(s, n), slot_flags(s, n), mask_first(n), slot_values(r, n),
           slot_flags(r, n), n, first_n(VARLST.PDX.column(paired(t)), m), m,
           VARLST.VHEAD.column(t), status);
    // No test of status is needed before this, since POLYWK sets it to 0 and never changes it.
    finish_table_call(r, s);
}

void POLYWK(char mode, std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> coefficients,
            int32_t m, std::span<const int32_t> header, int& status) {
    status = 0;
    float offset = 0.0F, shift = 0.0F, datum = 0.0F;
    // The three reads are separate statements so that each one is made even when an earlier one
    // fails.
    const bool ok_offset = read_number(header_chars<8>(header, 19).view(), offset);
    const bool ok_shift = read_number(header_chars<8>(header, 23).view(), shift);
    const bool ok_datum = read_number(header_chars<8>(header, 27).view(), datum);
    if (!(ok_offset && ok_shift && ok_datum)) {
        write_free(LUOUT, " Warning - Error encountered in:");
        write_free(LUOUT, " DECODING OFFSET, SHIFT, DATUM ");
        write_free(LUOUT, " Setting then to default values ");
        write_free(LUOUT, " OFFSET=", offset, "   SHIFT=", shift, "    DATUM=", datum);
        // DATUM is the one item that enters the sum. It is set to 0 when any of the three fails to
        // read, even if it was read itself.
        datum = 0.0F;
    } else {
        write_free(LUOUT, "DATUM=", datum);
    }
    // The terms b(k) t^k of the sum, k = 1 .. m: a(k) for the polynomial,
    // a(k) / (k + 1) for its integral, which has one power of t more.
    static std::array<double, NPFV> terms;
    const auto m_used = common_count(m, {coefficients.size()});
    for (std::size_t k = 0; k < m_used; ++k) {
        // k counts from 0 here, so the divisor is k + 2. Coefficients 3 and 4 stand for 3t + 4t^2,
        // and the integral's terms become 3/2 and 4/3, for t^2 and t^3.
        terms[k] = mode == 'I' ? static_cast<double>(coefficients[k]) / (static_cast<double>(k) + 2.0)
                               : static_cast<double>(coefficients[k]);
    }
    const auto b = std::span<const double>(terms).first(m_used);
    const bool integral = mode == 'I';
    const int32_t count = walkable(n, values, flags, mask, result, result_flags);
    // The sum of b(k) t^k, with the count of terms fixed at compile time for
    // the usual short polynomials so that the loop unrolls.
    const auto sum_of = [&]<std::size_t N>(double t) {
        // N = 0 stands for a count known only at run time.
        const std::size_t m_terms = N == 0 ? b.size() : N;
        double sum = 0.0;
        // The polynomial has no constant term: its lowest power is t, or t^2 for the integral, so
        // a value equal to DATUM gives 0.
        double power = integral ? t * t : t;
        for (std::size_t k = 0; k < m_terms; ++k) {
            sum += b[k] * power;
            power *= t;
        }
        return sum;
    };
    const auto evaluate = [&]<std::size_t N>() {
        for (std::size_t j = 0; j < static_cast<std::size_t>(count); ++j) {
            // Here the mask comes before the flag, so a masked element keeps its old result even
            // when its input is missing. convert_elements does it the other way round.
            if (mask[j] != 0) continue;
            if (flags[j] == kFlagMissing || values[j] < datum) {
                result[j] = RMISS;
                result_flags[j] = kFlagMissing;
                continue;
            }
            // Both operands are widened before the subtraction, so the difference is not rounded
            // to single precision.
            const double t = static_cast<double>(values[j]) - static_cast<double>(datum);
            result[j] = to_single(sum_of.template operator()<N>(t));
            // The result is marked valid whatever the input flag was, whereas the table look-ups
            // pass the input flag on.
            result_flags[j] = kFlagValid;
        }
    };
    switch (b.size()) {
        case 1: evaluate.template operator()<1>(); break;
        case 2: evaluate.template operator()<2>(); break;
        case 3: evaluate.template operator()<3>(); break;
        case 4: evaluate.template operator()<4>(); break;
        case 5: evaluate.template operator()<5>(); break;
        case 6: evaluate.template operator()<6>(); break;
        // This also serves an empty coefficient list, for which the sum is 0 at each evaluated
        // element.
        default: evaluate.template operator()<0>(); break;
    }
}
