// Lagging and smoothing: "OLY", and "SS", "SSW", "SSB" through LAGDRV.
#include "mathlib/lagsmooth.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>

#include "krd/kinds/tsbuf.h"
#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "mathlib/winsum.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/abort.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

// Averages a series over a sliding window, in two families. OLY checks its parameters, then OLYWRK
// judges values by their flags. LAGDRV checks its own, then either lags the input once with LAGSER
// and averages it with CTRAVG, or runs LAGAVG pass after pass; these two averages judge values by
// the missing-value list and not by flags. Both work areas are shared by all calls, so two calls
// must not overlap, and marks returned by missing_by_value hold only until its next call.
constexpr std::array<int32_t, 3> kOlyTypes{kExpectSeries, kParamNumber, kExpectAny};
constexpr std::array<int32_t, 4> kLagTypes{kParamRegular, kParamNumber, kParamNumber,
                                           kParamNumber};

// Elements whose value is not in the missing-value list, found once per pass.
struct NotMissing {
    std::span<const uint8_t> missing;
    bool operator()(std::size_t i) const { return missing[i] == 0; }
};

// The marks of missing_by_value: a work area, holding nothing from one call
// to the next.
std::array<uint8_t, NTSV> missing_marks;

// The length is checked before the marks are cut to size, because a span longer than the work area
// would be undefined behaviour. The result points into the shared area, one mark per element, 1
// for a missing value.
std::span<const uint8_t> missing_by_value(std::span<const float> v) {
    if (v.size() > missing_marks.size())
        index_fault("missing-value marks", static_cast<int64_t>(v.size()), 1, NTSV, std::source_location::current());
    const auto missing = std::span(missing_marks).first(v.size());
    std::ranges::transform(v, missing.begin(), [](float x) { return ISMISS(x) ? 1 : 0; });
    return missing;
}

// The input's flags as the lag smoothing copied them to its result, which
// every pass gives its computed elements while later passes overwrite the
// input: a work area, holding nothing from one call to the next.
std::array<int32_t, NTSV> copied_flags;

// An element with flag 0.
struct Unflagged {
    std::span<const int32_t> flags;
    bool operator()(std::size_t i) const { return flags[i] == kFlagValid; }
};

}  // namespace

// The four levels come down to two switches: strict refuses a window holding any flagged value,
// full refuses windows that run over an end. With full, the end zones are settled first and the
// windows then cover only what lies between; without it, every element gets a window.
void OLYWRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf) {
    const std::size_t count = common_count(n, {v.size(), f.size(), mask.size(), rv.size(), rf.size()});
    // An empty series has to leave here, since count - 1 below is unsigned and would wrap.
    if (count == 0 || window < 1) return;
    v = v.first(count);
    const auto h = static_cast<std::size_t>(window / 2);
    const bool strict = level == SmoothLevel::kLevel1 || level == SmoothLevel::kLevel2;
    const bool full = level == SmoothLevel::kLevel1 || level == SmoothLevel::kLevel3;
    const auto keep_input = [&](std::size_t i) {
        rv[i] = v[i];
        rf[i] = f[i];
    };
    const auto missing = [&](std::size_t i) {
        rv[i] = RMISS;
        rf[i] = kFlagMissing;
    };
    std::size_t first = 0;
    std::size_t last = count - 1;
    if (full) {
        for (std::size_t i = 0; i < count; ++i) {
            // With window 5 and count 10, h is 2: elements 0, 1, 8 and 9 are end zone and 2 to 7
            // are averaged.
            if (i >= h && i + h < count) continue;
            if (mask[i] == kMaskFalse) keep_input(i);
            else missing(i);
        }
        // When no full window fits, the loop above has treated every element as end zone, so the
        // result is complete; going on would wrap the unsigned last.
        if (count < 2 * h + 1) return;
        first = h;
        last = count - 1 - h;
    }
    // Settles the elements that get no average. Strict levels turn a flagged or masked element
    // into a missing one, while the others let a masked element keep its input and still average a
    // flagged one from its neighbours.
    const auto wanted = [&](std::size_t j) {
        if (strict && (f[j] != kFlagValid || mask[j] != kMaskCompute)) {
            missing(j);
            return false;
        }
        if (!strict && mask[j] == kMaskFalse) {
            keep_input(j);
            return false;
        }
        return true;
    };
    centred_windows(v, Unflagged{f}, 0, count - 1, h, first, last, wanted,
                    [&](std::size_t j, const auto& sums, int32_t) {
                        // The unnamed third argument, which CMAWRK uses to refuse windows reaching
                        // past the ends, is ignored here, so a shortened window is averaged even
                        // at a strict level. The test for nothing counted also keeps the division
                        // from being by zero.
                        if ((strict && sums.left_out() > 0) || sums.counted() == 0) {
                            missing(j);
                            return;
                        }
                        rv[j] = krd_to_single(sums.sum() / sums.counted());
                        rf[j] = kFlagValid;
                    });
}

void OLY(int& status) {
    default_level_option();
    FNPCHK(3, kOlyTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    int32_t window = 0;
    // The window must be smaller than the series and odd, so that it has a middle element: with n
    // = 10, the sizes 3, 5, 7 and 9 pass.
    if (!whole_number(FNPARM.PVAL(2), kWholeBias, window) || window >= n || window < 3 ||
        window % 2 == 0) {
        fn_fail(status, " ERROR IN SECOND PARAMETER ");
        return;
    }
    const int32_t r = start_guarded(status);
    if (r == 0) return;
    OLYWRK(smooth_level(3), slot_values(s, n), slot_flags(s, n), mask_first(n), n, window,
           slot_values(r, n), slot_flags(r, n));
    finish_series(s, r);
}

void LAGSER(std::span<float> values, std::span<int32_t> flags, int32_t n, int32_t lag) {
    const std::size_t count = common_count(n, {values.size(), flags.size()});
    // A negative lag counts as 0 and one beyond the series as its whole length. Lag 2 turns 1 2 3
    // 4 5 into RMISS RMISS 1 2 3.
    const std::size_t shift = std::min(static_cast<std::size_t>(std::max(lag, 0)), count);
    std::shift_right(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                     static_cast<std::ptrdiff_t>(shift));
    std::shift_right(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(count),
                     static_cast<std::ptrdiff_t>(shift));
    // Filling must follow the shift, or it would overwrite values still to be moved. With a shift
    // of the full length shift_right moves nothing, and this fill alone makes every element
    // missing.
    std::fill_n(values.begin(), shift, RMISS);
    std::fill_n(flags.begin(), shift, kFlagMissing);
}

void CTRAVG(std::span<const float> v, int32_t n, int32_t width, std::span<float> rv,
            std::span<int32_t> rf) {
    const auto count = static_cast<int64_t>(common_count(n, {v.size(), rv.size(), rf.size()}));
    if (count == 0 || width < 1) return;
    v = v.first(static_cast<std::size_t>(count));
    const std::span<const uint8_t> missing = missing_by_value(v);
    WindowSum<NotMissing> sums(v, NotMissing{missing});
    // Positions before the first and past the last element stand for them.
    const double first = v.front();
    const double last = v.back();
    const int32_t first_counts = missing.front() == 0 ? 1 : 0;
    const int32_t last_counts = missing.back() == 0 ? 1 : 0;
    for (int64_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (missing[i] != 0) {
            rv[i] = v[i];
            rf[i] = kFlagMissing;
            continue;
        }
        // An even width reaches one element further back than forward: width 4 at k = 5 covers 3
        // to 6.
        const int64_t lo = k - width / 2;
        const int64_t hi = lo + width - 1;
        const int64_t before = std::max<int64_t>(0, -lo);
        const int64_t after = std::max<int64_t>(0, hi - (count - 1));
        sums.move_to(static_cast<std::size_t>(std::max<int64_t>(lo, 0)),
                     static_cast<std::size_t>(std::min(hi, count - 1) + 1));
        // Positions outside the series are added as multiples of the end values. Width 5 at k = 0
        // spans -2 to 2, so the first element counts three times in all; a missing end value adds
        // nothing to total or used.
        const double total = sums.sum() + static_cast<double>(before * first_counts) * first +
                             static_cast<double>(after * last_counts) * last;
        const auto used = static_cast<double>(sums.counted()) +
                          static_cast<double>(before * first_counts + after * last_counts);
        // The window always contains element k, which is not missing here, so used is at least 1.
        // The flag is left alone, so the caller must have filled rf beforehand.
        rv[i] = krd_to_single(total / used);
    }
}

void LAGAVG(std::span<const float> v, std::span<const int32_t> flags, int32_t n,
            int32_t width, int32_t lag, bool trailing, std::span<float> rv,
            std::span<int32_t> rf) {
    const auto count = static_cast<int64_t>(
        common_count(n, {v.size(), flags.size(), rv.size(), rf.size()}));
    if (count == 0 || width < 1) return;
    v = v.first(static_cast<std::size_t>(count));
    const std::span<const uint8_t> missing = missing_by_value(v);
    WindowSum<NotMissing> sums(v, NotMissing{missing});
    // For width 4 and e = 10, trailing covers 7 to 10 and centred covers 9 to 12, one more after e
    // than before.
    const int64_t back = trailing ? width - 1 : (width - 1) / 2;
    for (int64_t j = 0; j < count; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const int64_t e = j - lag;
        const int64_t lo = e - back;
        const int64_t hi = lo + width - 1;
        // Both ends need the test: a negative lag, which LAGDRV lets through for this function,
        // moves the window past the end of the series.
        if (lo < 0 || hi >= count) {
            rv[i] = RMISS;
            rf[i] = kFlagMissing;
            continue;
        }
        sums.move_to(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi + 1));
        if (sums.left_out() > 0) {
            rv[i] = RMISS;
            rf[i] = kFlagMissing;
            continue;
        }
        // Dividing by width is right only because windows with a missing value were turned away
        // above.
        rv[i] = krd_to_single(sums.sum() / width);
        rf[i] = flags[i];
    }
}

void LAGDRV(int& status, int32_t code) {
    FNPCHK(4, kLagTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    if (n < 2) {
        fn_fail(status, " ERROR - NOT ENOUGH DATA VALUES TO ROUTE");
        return;
    }
    int32_t width = 0;
    int32_t lag = 0;
    int32_t passes = 0;
    if (!whole_parameter(2, " ERROR IN SECOND PARAMETER ", width, status, 0.0F)) return;
    if (width < 1) {
        fn_fail(status, " ERROR IN SECOND PARAMETER ");
        return;
    }
    if (!whole_parameter(3, " ERROR IN THIRD PARAMETER ", lag, status, 0.0F)) return;
    if (code == kLagCentred && (lag < 0 || lag > n)) {
        fn_fail(status, " ERROR IN THIRD PARAMETER ");
        return;
    }
    if (!whole_parameter(4, " ERROR IN FOURTH PARAMETER ", passes, status)) return;
    if (passes < 1) {
        fn_fail(status, " ERROR IN FOURTH PARAMETER ");
        return;
    }
    const int32_t r = start_guarded(status);
    if (r == 0) return;
    const auto v = slot_values(s, n);
    const auto f = slot_flags(s, n);
    const auto rv = slot_values(r, n);
    const auto rf = slot_flags(r, n);
    // The lag comes before the flags are copied, so that the result carries the lagged flags,
    // which CTRAVG keeps for the elements it computes.
    if (code == kLagCentred) LAGSER(v, f, n, lag);
    std::ranges::copy(f, rf.begin());
    write_fmt(LUOUT, "(1X,'Warning - Variable: ',1X,A10,1X,' Has been lagged ')",
              FNPARM.PARNAM(1).view());
    if (code == kLagCentred) {
        // Every pass works on the same lagged input and gives the same result.
        CTRAVG(v, n, width, rv, rf);
    } else {
        // Each pass reads the input variable; after each pass but the last
        // the result goes into the input for the next, so the input ends
        // holding the result of pass P - 1. A computed element carries the
        // input's flag as it was copied to the result before the first pass.
        std::span<const int32_t> flags = f;
        // With a single pass the input's flags are never overwritten and can be read directly.
        if (passes > 1) {
            const auto kept = std::span(copied_flags).first(f.size());
            std::ranges::copy(f, kept.begin());
            flags = kept;
        }
        // Each pass applies the lag again, so P passes delay the series by P x L. Missing values
        // spread too: trailing with W = 3 and L = 2 loses the first 4 elements in pass 1 and the
        // first 8 after pass 2.
        for (int32_t pass = 1; pass <= passes; ++pass) {
            LAGAVG(v, flags, n, width, lag, code == kLagTrailing, rv, rf);
            if (pass == passes) break;
            std::ranges::copy(rv, v.begin());
            std::ranges::copy(rf, f.begin());
        }
    }
    finish_series(s, r);
}
