// SELECT: extraction of series elements by calendar or value ranges.
#include "mathlib/select.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"

namespace {

// Copies to a result series the elements of parameter 1 whose time or value lies inside a range
// or, with mode E, outside it. SELECT checks the call, creates the result, reads level, range and
// options, then tests the elements one by one with in_range. Calendar levels turn the time into an
// integer compared by in_cycle, while MINMAX compares the value itself. Kept elements are packed
// from position 1, or keep their spacing in a regular result. Parameters and series are shared
// state, and the result slot is read only after define_result.
constexpr std::array<int32_t, 6> kSelectTypes{kExpectSeries, kExpectAny, kExpectAny,
                                              kExpectAny,    kParamNumber, kExpectAny};

// Each value is one more than the index of its word in kLevels, because SELECT turns the matching
// index straight into a Level; the two lists must keep the same order.
enum Level : int32_t { kYear = 1, kMonth, kDayMonth, kDayWeek, kTime, kMinMax };
constexpr std::array<std::string_view, 6> kLevels{"YEAR",    "MONTH", "DAYMONTH",
                                                  "DAYWEEK", "TIME",  "MINMAX"};

constexpr std::array<std::string_view, 12> kMonths{"JANUARY ", "FEBRUARY", "MARCH   ",
                                                   "APRIL   ", "MAY     ", "JUNE    ",
                                                   "JULY    ", "AUGUST  ", "SEPTEMBE",
                                                   "OCTOBER ", "NOVEMBER", "DECEMBER"};
constexpr std::array<std::string_view, 7> kDays{"SUNDAY  ", "MONDAY  ", "TUESDAY ", "WEDNESDA",
                                                "THURSDAY", "FRIDAY  ", "SATURDAY"};

constexpr int32_t kLastDay = -1;  // bound standing for each month's last day

// The position (1-based) of the last name the word abbreviates, 0 for none.
template <std::size_t N>
int32_t name_number(std::string_view word, const std::array<std::string_view, N>& names) {
    int32_t found = 0;
    if (word.size() > 8) return 0;
    for (std::size_t i = 0; i < N; ++i) {
        // Later matches overwrite earlier ones, so an ambiguous word takes the last name: MA gives
        // MAY (5), not MARCH, and JU gives JULY (7). An empty word matches every name and gives N.
        if (names[i].substr(0, word.size()) == word) found = static_cast<int32_t>(i) + 1;
    }
    return found;
}

// The bounds of a range: integers for the calendar levels, reals for MINMAX.
struct Bounds {
    int32_t start = 0;
    int32_t end = 0;
    double low = 0.0;
    double high = 0.0;
};

bool read_integer(std::string_view text, int32_t& value) {
    int status = 0;
    value = TXTTOI(text, 1, static_cast<int>(text.size()), status);
    return status == 0;
}

// A MINMAX bound: a real, or the value of a scalar variable of that name.
bool read_real(std::string_view text, double& value) {
    // A number is tried before a name, so text that reads as a number is never looked up as a
    // variable.
    int status = 0;
    const float number = TXTTOR(text, 1, static_cast<int>(text.size()), status);
    if (status == 0) {
        value = number;
        return true;
    }
    int32_t kind = 0;
    int32_t slot = 0;
    LOCVAR(text, kind, slot, false, status);
    if (status != 0 || kind != kKindScalar) return false;
    value = VARLST.SVAL(slot);
    return true;
}

// A DAYMONTH end bound: a leading part of "LASTDAY" or an integer.
bool read_day(std::string_view text, int32_t& value) {
    if (leading_part(text, "LASTDAY")) {
        value = kLastDay;
        return true;
    }
    return read_integer(text, value);
}

// Reads the range word's bounds for the level; false when one cannot be read.
bool read_bounds(Level level, std::string_view word, Bounds& b) {
    std::size_t sep = word.find('_');
    // A hyphen separates only when there is no underscore, and a separator in first place does not
    // split: -5_10 gives -5 and 10, while -5 alone is one value used for both bounds.
    if (sep == std::string_view::npos) sep = word.find('-');
    const bool split = sep != std::string_view::npos && sep >= 1;
    const std::string_view first = split ? word.substr(0, sep) : word;
    const std::string_view last = split ? word.substr(sep + 1) : word;
    switch (level) {
        case kYear: return read_integer(first, b.start) && read_integer(last, b.end);
        case kMonth:
            b.start = name_number(first, kMonths);
            b.end = name_number(last, kMonths);
            return b.start != 0 && b.end != 0;
        case kDayWeek:
            b.start = name_number(first, kDays);
            b.end = name_number(last, kDays);
            return b.start != 0 && b.end != 0;
        case kDayMonth:
            // Only the whole word or the end bound can be spelled LASTDAY; the start of a split
            // range has to be an integer.
            if (!split && leading_part(word, "LASTDAY")) {
                b.start = b.end = kLastDay;
                return true;
            }
            return read_integer(first, b.start) && read_day(last, b.end);
        case kTime:
            b.start = user_clock_minutes(first);
            b.end = user_clock_minutes(last);
            return b.start >= 0 && b.end >= 0;
        case kMinMax: return read_real(first, b.low) && read_real(last, b.high);
    }
    return false;
}

// Whether c lies in [start, end], or for a wrapped range at or after start or
// at or before end.
bool in_cycle(int32_t c, int32_t start, int32_t end, bool wrapped) {
    return wrapped ? c >= start || c <= end : c >= start && c <= end;
}

void range_invalid(std::string_view message, int& status) {
    write_free(LUOUT, message);
    write_fmt(LUOUT, "(1X,A,1X,A)", "RANGE = ", FNPARM.PARNAM(3).view());
    status = -1;
}

}  // namespace

void SELECT(int& status) {
    status = 0;
    const int32_t given = FNPARM.NPARM;
    const int32_t nexp = given >= 3 && given <= 5 ? given : 6;
    // A new result (slot 0) is never parameter 1, also when parameter 1 is
    // no variable.
    if (FNPARM.IOUT != 0) OUTCHK(FNPARM.IOUT, FNPARM.IPARM(1), LUOUT, status);
    if (status != 0) return;
    FNPCHK(nexp, std::span<const int32_t>(kSelectTypes).first(static_cast<std::size_t>(nexp)), 0,
           {}, 0, {}, status);
    if (status != 0) return;
    define_result(kKindIrregular, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    const int32_t n = std::clamp(VARLST.NDATA(s), 0, NTSV);
    VARLST.NDATA(r) = n;
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
    std::ranges::copy(VARLST.VHEAD.column(s), VARLST.VHEAD.column(r).begin());
    std::ranges::copy(slot_times(s, n), slot_times(r, n).begin());
    copy_units_types(s, r);

    const bool exclude = nexp >= 4 && FNPARM.PARNAM(4).at(1) == 'E';
    // The tolerance in whole minutes; beyond a day either way it widens (or
    // narrows) a range no further.
    int32_t tolerance = 0;
    // NaN would pass through clamp, so it is tested first and leaves the tolerance at 0. Clamping
    // precedes the conversion so that a huge number still fits the integer.
    if (nexp >= 5 && !std::isnan(FNPARM.PVAL(5))) {
        const float days_either_way = 2.0F * kMinutesPerDay;
        whole_number(std::clamp(FNPARM.PVAL(5), -days_either_way, days_either_way), 0.0F, tolerance);
    }
    const bool regular = nexp >= 6 && FNPARM.PARNAM(6).at(1) == 'R';
    VARLST.VKIND(r) = regular ? kKindRegular : kKindIrregular;

    const std::string_view level_word = FNPARM.PARNAM(2).trimmed();
    int32_t level = 0;
    // The search stops at the first match, so DAY means DAYMONTH rather than DAYWEEK, the opposite
    // of name_number's choice.
    for (std::size_t i = 0; i < kLevels.size() && level == 0; ++i) {
        if (leading_part(level_word, kLevels[i])) level = static_cast<int32_t>(i) + 1;
    }
    if (level == 0) {
        write_free(LUOUT, " FATAL ERROR - INVALID LEVEL SPECIFIED");
        write_fmt(LUOUT, "(1X,A,1X,A)", " LEVEL ENTERED =", FNPARM.PARNAM(2).view());
        status = -1;
        return;
    }
    Bounds b;
    if (!read_bounds(static_cast<Level>(level), FNPARM.PARNAM(3).trimmed(), b)) {
        range_invalid(level == kMonth || level == kDayWeek ? " ERROR - Range value is invalid"
                                                           : " ERROR Range value is invalid ",
                      status);
        return;
    }
    // Decided before the tolerance is applied: 600 to 610 with tolerance -20 becomes 620 to 590,
    // which selects nothing instead of turning into a wrapped range. A wrapped 1320 to 120 with
    // tolerance 30 takes minutes from 1290 on and up to 150.
    const bool wrapped = b.end < b.start;
    if (level == kTime) {
        // A wrapped range widens as typed: before its start and after its end.
        b.start = wrapped ? b.start - tolerance : std::max(0, b.start - tolerance);
        b.end = wrapped ? b.end + tolerance : std::min(kMinutesPerDay, b.end + tolerance);
    }

    const float base = TWINDO.IBASDY;
    const auto in_range = [&](int32_t i) {
        if (level == kMinMax) {
            const double v = VARLST.VALUE(i, s);
            // This level does not wrap: a low bound above the high one selects nothing.
            return b.low <= v && v <= b.high;
        }
        int32_t day = 0, minutes = 0;
        DAYSTM(base, VARLST.VTIME(i, s), day, minutes);
        // A time without a date counts as outside the range, so mode E keeps the element.
        if (day == NODATE) return false;
        if (level == kTime) return in_cycle(minutes, b.start, b.end, wrapped);
        if (level == kDayWeek) return in_cycle(WEEKDY(day), b.start, b.end, wrapped);
        int32_t year = 0, month = 0, dom = 0;
        if (DAYYMD(day, year, month, dom) != 0) return false;
        if (level == kYear) return in_cycle(year, b.start, b.end, wrapped);
        if (level == kMonth) return in_cycle(month, b.start, b.end, wrapped);
        // The month's length is the distance between two firsts; for December calendar_day has to
        // accept month 13. The last day is resolved per element, so 25 to LASTDAY ends at 30 in
        // April and 31 in May. Wrapping is judged anew because the -1 of kLastDay says nothing
        // about order.
        const int32_t last = calendar_day(year, month + 1, 1) - calendar_day(year, month, 1);
        const int32_t from = b.start == kLastDay ? last : b.start;
        const int32_t to = b.end == kLastDay ? last : b.end;
        return in_cycle(dom, from, to, to < from);
    };

    int32_t first = 0;
    int32_t last = 0;
    int32_t count = 0;
    for (int32_t i = 1; i <= n; ++i) {
        // One comparison serves both modes: an element is skipped when its being in range equals
        // exclude. Masked elements are skipped in either mode.
        if (FNPARM.IFMASK(i) != 0 || in_range(i) == exclude) continue;
        if (regular) {
            // Keep the elements between selected ones in place, as missing.
            if (first == 0) first = i;
            // With elements 3 and 6 selected, 3 goes to position 1, 4 and 5 become missing at 2
            // and 3, and 6 lands at 4. The test of last skips the filling at the first selection,
            // so nothing before it is kept.
            for (int32_t g = last + 1; last != 0 && g < i; ++g) {
                const int32_t k = g - first + 1;
                VARLST.VTIME(k, r) = VARLST.VTIME(g, s);
                store_missing(r, k);
            }
            last = i;
            count = i - first + 1;
        } else {
            ++count;
        }
        VARLST.VTIME(count, r) = VARLST.VTIME(i, s);
        VARLST.VALUE(count, r) = VARLST.VALUE(i, s);
        VARLST.VFLAG(count, r) = VARLST.VFLAG(i, s);
    }
    VARLST.NDATA(r) = count;
    if (count == 0) fn_fail(status, "ERROR - NO data was extracted ");
}
