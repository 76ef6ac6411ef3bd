// MRG, TSHIFT and TSNAP.
#include "mathlib/mergeshift.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "mathlib/duration.h"
#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "mathlib/typeinterp.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"

namespace {


constexpr std::array<int32_t, 3> kMergeTypes{kExpectSeries, kExpectSeries, kExpectAny};
constexpr std::array<int32_t, 2> kShiftTypes{kExpectSeries, kExpectAny};
constexpr std::array<int32_t, 5> kSnapTypes{kExpectSeries, kExpectAny, kExpectAny, kExpectAny,
                                            kExpectAny};

constexpr std::string_view kQualityLetters = "NEQM";
constexpr int64_t kMinutesPerHour = 60;

// --- MRG -------------------------------------------------------------------

void merge_dependent(int& status) {
    write_fmt(LUOUT, "(A,A8,A)", " *** ERROR *** ", FNPARM.OUTNAM.view(),
              " CANNOT BE DEPENDENT VARIABLE");
    status = -1;
}

// --- TSHIFT ----------------------------------------------------------------

// A number as a shift: its value moved by 0.001 toward its sign and cut to a
// whole number of minutes, plus 0.001 minute, the same for every number
// (also one of a single digit after its "-"). false for a number that no
// 32-bit count of minutes holds.
bool number_shift(double value, double& minutes) {
    const double moved = std::trunc(value + (value < 0.0 ? -0.001 : 0.001));
    if (!std::isfinite(moved) || moved < INT32_MIN || moved > INT32_MAX) return false;
    minutes = moved + 0.001;
    return true;
}

// Time k of series s moved by minutes, plus the 0.1 minute every shifted
// time carries.
StoreTime shifted_time(int32_t s, int32_t k, double minutes) {
    return (VARLST.VTIME(k, s) * kMinutesPerDay + minutes + 0.1) / kMinutesPerDay;
}

// Copies series s to the result r with every time moved by minutes. A shift
// that would move a time off the days a listing can show (years 0 .. 9999)
// writes "ERROR IN TIME SHIFT" and fails, the result untouched: the times
// ascend, so the first and the last decide.
void shift_times(int32_t s, int32_t r, double minutes, int32_t n, int& status) {
    const auto listable = [&](int32_t k) {
        int32_t day = 0;
        int32_t at = 0;
        DAYSTM(TWINDO.IBASDY, shifted_time(s, k, minutes), day, at);
        return listable_day(day);
    };
    if (n >= 1 && (!listable(1) || !listable(n))) {
        fn_fail(status, "ERROR IN TIME SHIFT");
        return;
    }
    if (n >= 2 && VARLST.VTIME(2, s) - VARLST.VTIME(1, s) > 27.0) {
        write_free(LUOUT, " WARNING - Time series interval equal or greater than a",
                   " month is being used ");
    }
    for (int32_t k = 1; k <= n; ++k) {
        VARLST.VTIME(k, r) = shifted_time(s, k, minutes);
        VARLST.VALUE(k, r) = VARLST.VALUE(k, s);
        VARLST.VFLAG(k, r) = VARLST.VFLAG(k, s);
    }
}

// Moves the values and flags of series s by positions into r; the places
// left empty get missing values. The series may be r: the elements move as
// one block, copied from the end they move away from, so each is read
// before it is overwritten.
void shift_positions(int32_t s, int32_t r, int64_t positions, int32_t n) {
    const auto move = [&](auto from, auto to, auto missing) {
        const auto size = static_cast<int64_t>(from.size());
        const int64_t moved = std::clamp(positions, -size, size);
        const auto gap = static_cast<std::ptrdiff_t>(moved < 0 ? -moved : moved);
        if (moved == 0) {
            if (s != r) std::ranges::copy(from, to.begin());
        } else if (moved > 0) {
            std::copy_backward(from.begin(), from.end() - gap, to.end());
            std::fill(to.begin(), to.begin() + gap, missing);
        } else {
            std::copy(from.begin() + gap, from.end(), to.begin());
            std::fill(to.end() - gap, to.end(), missing);
        }
    };
    move(slot_values(s, n), slot_values(r, n), RMISS);
    move(slot_flags(s, n), slot_flags(r, n), kFlagMissing);
}

// --- TSNAP -----------------------------------------------------------------

// Minutes of the duration word of parameter k, "0H" when it was not given.
int32_t snap_minutes(int32_t k, int& status) {
    int32_t minutes = 0;
    const std::string_view text = k <= FNPARM.NPARM ? FNPARM.PARNAM(k).view() : "0H";
    CD2MIN(LUOUT, text, minutes, status);
    return minutes;
}

}  // namespace

void MRG(int& status) {
    FNPCHK(3, kMergeTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s1 = FNPARM.IPARM(1);
    const int32_t s2 = FNPARM.IPARM(2);
    if (FNPARM.IOUT == s1 || FNPARM.IOUT == s2) {
        merge_dependent(status);
        return;
    }
    STHDPV(1, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    copy_units_types(s1, r);
    const std::size_t letter = kQualityLetters.find(FNPARM.PARNAM(3).at(1));
    if (letter == std::string_view::npos) {
        fn_fail(status, "*** ERROR : INVALID FLAG SPECIFIED");
        return;
    }
    const auto threshold = static_cast<int32_t>(letter);
    const int32_t n1 = VARLST.NDATA(s1);
    const int32_t n2 = VARLST.NDATA(s2);
    int32_t i = 1;
    int32_t j = 1;
    int32_t k = 0;
    const auto append = [&](int32_t s, int32_t e) {
        ++k;
        VARLST.VTIME(k, r) = VARLST.VTIME(e, s);
        VARLST.VALUE(k, r) = VARLST.VALUE(e, s);
        VARLST.VFLAG(k, r) = VARLST.VFLAG(e, s);
    };
    while (i <= n1 || j <= n2) {
        if (k >= NTSV) {
            write_fmt(LUOUT, "(A,A8)", " *** ERROR : EXCEEDED MAX POINTS IN ",
                      FNPARM.OUTNAM.view());
            write_free(LUOUT);
            status = -1;
            return;
        }
        if (i > n1) {
            append(s2, j++);
            continue;
        }
        if (j > n2) {
            append(s1, i++);
            continue;
        }
        const double t1 = VARLST.VTIME(i, s1);
        const double t2 = VARLST.VTIME(j, s2);
        if (t2 < t1 - kHalfMinuteDays) {
            append(s2, j++);
        } else if (t2 - kHalfMinuteDays > t1) {
            append(s1, i++);
        } else {
            const bool take_second =
                VARLST.VFLAG(i, s1) >= threshold && VARLST.VFLAG(j, s2) < threshold;
            if (take_second) {
                append(s2, j);
            } else {
                append(s1, i);
            }
            ++i;
            ++j;
        }
    }
    VARLST.NDATA(r) = k;
}

void TSHIFT(int& status) {
    const bool numeric = FNPARM.ITYPE(2) == kParamNumber;
    const double value = FNPARM.PVAL(2);
    const FixedText<10> word = FNPARM.PARNAM(2).view();
    const int32_t r = start_series(kShiftTypes, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);

    if (numeric) {
        double minutes = 0.0;
        if (!number_shift(value, minutes)) {
            fn_fail(status, "ERROR IN TIME SHIFT");
            return;
        }
        shift_times(s, r, minutes, VARLST.NDATA(s), status);
        return;
    }
    const int last = NBLAST(word.view());
    int read_status = -1;
    const int32_t number = last >= 2 ? TXTTOI(word.view(), 1, last - 1, read_status) : 0;
    if (read_status != 0) {
        fn_fail(status, "ERROR IN TIME SHIFT");
        return;
    }
    double minutes = 0.0;
    switch (word.at(static_cast<std::size_t>(last))) {
        case 'M': minutes = static_cast<double>(number); break;
        case 'H': minutes = static_cast<double>(int64_t{number} * kMinutesPerHour); break;
        case 'D': minutes = static_cast<double>(int64_t{number} * kMinutesPerDay); break;
        case 'P': shift_positions(s, r, number, VARLST.NDATA(s)); return;
        default: {
            const int32_t whole = TXTTOI(word.view(), 1, last, read_status);
            if (read_status != 0) {
                fn_fail(status, "TIME UNITS NOT RECOGNIZED");
                return;
            }
            minutes = static_cast<double>(whole) + 0.001;
        }
    }
    shift_times(s, r, minutes, VARLST.NDATA(s), status);
}

void TSNAP(int& status) {
    const int32_t nparm = FNPARM.NPARM;
    FNPCHK(nparm >= 2 && nparm <= 5 ? nparm : 2, kSnapTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    // The grid is laid over the result before the series is read.
    OUTCHK(FNPARM.IOUT, s, LUOUT, status);
    if (status != 0) return;
    const int32_t offset = snap_minutes(3, status);
    if (status != 0) return;
    const int32_t backward = snap_minutes(4, status);
    if (status != 0) return;
    const int32_t forward = snap_minutes(5, status);
    if (status != 0) return;
    RGGRID(FNPARM.PARNAM(2).view(), offset, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    copy_units_types(s, r);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);

    // The spans are compared in minutes, with a margin far below a minute
    // for the rounding of two store times: a value as far from the grid time
    // as the tolerance is within it.
    constexpr double kMargin = 1.0e-6;
    const double before = backward + kMargin;
    const double after = forward + kMargin;
    const int32_t n = VARLST.NDATA(s);
    const auto too_early = [&](StoreTime d) { return d > 0.0 && d * kMinutesPerDay > before; };  // d = g - t
    const auto too_late = [&](StoreTime d) { return d < 0.0 && -d * kMinutesPerDay > after; };
    int32_t h = 1;
    for (int32_t c = 1; c <= VARLST.NDATA(r) && h <= n; ++c) {
        const StoreTime g = VARLST.VTIME(c, r);
        // Values too far before this grid time are too far before every
        // later one too: the start index passes them for good.
        while (h <= n && too_early(g - VARLST.VTIME(h, s))) ++h;
        if (h > n) break;
        if (too_late(g - VARLST.VTIME(h, s))) continue;
        int32_t best = h;
        StoreTime nearest = std::fabs(g - VARLST.VTIME(h, s));
        for (int32_t j = h + 1; j <= n; ++j) {
            const StoreTime d = g - VARLST.VTIME(j, s);
            if (too_early(d) || too_late(d)) break;
            if (std::fabs(d) < nearest) {
                nearest = std::fabs(d);
                best = j;
            }
        }
        VARLST.VALUE(c, r) = VARLST.VALUE(best, s);
        VARLST.VFLAG(c, r) = VARLST.VFLAG(best, s);
        h = best;
    }
}
