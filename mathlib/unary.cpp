// Single-argument functions and the summaries of a series.
#include "mathlib/unary.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr auto kOneSeries = std::to_array<int32_t>({kExpectSeries});
constexpr auto kSeriesAndWord = std::to_array<int32_t>({kExpectSeries, kExpectAny});

// Both the number of VHEAD words copied to a paired result and the NVHEAD count stored with it, so
// the two must change together.
constexpr int kPairedHeaderWords = 68;

// Checks the parameters of a summary and defines its scalar result.
void start_summary(std::span<const int32_t> etype, int& status) {
    // The parameters are checked before the result is defined, so a refused call returns with its
    // error status and define_result is not reached.
    FNPCHK(static_cast<int32_t>(etype.size()), etype, 0, {}, 0, {}, status);
    if (status != 0) return;
    define_result(kKindScalar, status);
}

// The operation on x, or RMISS when x lies outside its domain.
float evaluated(int32_t code, float x) {
    // x is a copy here, so UNAEVL may overwrite it without touching the caller's stored input.
    bool domain_error = false;
    UNAEVL(code, x, domain_error);
    return domain_error ? RMISS : x;
}

// A scalar result has no flag to set, so an argument outside the domain shows only as RMISS in
// SVAL; status stays 0.
void unary_scalar(int32_t code, int& status) {
    define_result(kKindScalar, status);
    if (status != 0) return;
    VARLST.SVAL(FNPARM.IOUT) = evaluated(code, FNPARM.PVAL(1));
}

// PDRSLT must run first: it defines the result slot and sets its curve count and headers, while
// this routine fills in only the points. The x column is carried over unchanged and the function
// is applied to the y values alone.
void unary_paired(int32_t code, int& status) {
    PDRSLT(1, status);
    if (status != 0) return;
    // Slot numbers run over all series, but the paired arrays are indexed from the slot after NTS,
    // hence the subtraction. NDATA is indexed by the full slot number.
    const int32_t s = FNPARM.IPARM(1) - NTS;
    const int32_t r = FNPARM.IOUT - NTS;
    const int32_t n = VARLST.NDATA(FNPARM.IPARM(1));
    for (int32_t i = 1; i <= n; ++i) {
        VARLST.PDX(i, r) = VARLST.PDX(i, s);
        for (int32_t c = 1; c <= VARLST.NCURVE(s); ++c) {
            // The curves lie one after another in PDY, n values each: with n = 10, point 3 of
            // curve 2 is element 13.
            const int32_t e = (c - 1) * n + i;
            VARLST.PDY(e, r) = evaluated(code, VARLST.PDY(e, s));
        }
    }
}

void unary_series(int32_t code, int& status) {
    const int32_t r = start_series(kOneSeries, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    for_unmasked(VARLST.NDATA(s), [&](int32_t i) {
        // Starting from the missing flag sends a missing input down the same path as a domain
        // error, and UNAEVL never sees its placeholder value.
        bool domain_error = VARLST.VFLAG(i, s) == kFlagMissing;
        float x = VARLST.VALUE(i, s);
        if (!domain_error) UNAEVL(code, x, domain_error);
        if (domain_error) store_missing(r, i);
        else store_value(r, i, x);
    });
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
}

}  // namespace

// Works in place. A case that succeeds returns directly; one that breaks out, or an unknown code,
// reaches the end, where the error is set and x still holds its input value.
void UNAEVL(int32_t code, float& x, bool& domain_error) {
    domain_error = false;
    switch (code) {
        case kUnarySqrt:
            // Zero is accepted here but refused by both logarithms.
            if (x < 0.0F) break;
            x = std::sqrt(x);
            return;
        case kUnaryLog10:
            if (x <= 0.0F) break;
            x = std::log10(x);
            return;
        case kUnaryLn:
            if (x <= 0.0F) break;
            x = std::log(x);
            return;
        case kUnaryAbs: x = std::fabs(x); return;
        case kUnaryTrunc: x = std::trunc(x); return;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        case kUnaryNint: x = std::round(x); return;
        case kUnarySin: x = std::sin(x); return;
        case kUnaryCos: x = std::cos(x); return;
        case kUnaryTan: x = std::tan(x); return;
        case kUnaryRecip: x = 1.0F / x; return;
        case kUnaryAtan: x = std::atan(x); return;
        case kUnaryAcos: x = std::acos(x); return;
        case kUnaryAsin: x = std::asin(x); return;
        default: break;
    }
    domain_error = true;
}

// Picks the scalar or paired form only if the first parameter's kind agrees with the result kind
// in IOUTK, where 0 agrees with either. Everything else goes to the series form, including a
// number whose result kind is already something other than scalar.
void UNADRV(int32_t code, int& status) {
    status = 0;
    const int32_t kind = FNPARM.ITYPE(1);
    const int32_t result_kind = FNPARM.IOUTK;
    if (kind == kParamNumber && (result_kind == 0 || result_kind == kKindScalar)) {
        unary_scalar(code, status);
    } else if (kind == kParamPaired && (result_kind == 0 || result_kind == kKindPaired)) {
        unary_paired(code, status);
    } else {
        unary_series(code, status);
    }
}

// Defines a paired result modelled on parameter k (counted from 1) and copies everything but the
// points, which the caller must fill. The parameter is tested before define_result, so a refusal
// defines nothing.
void PDRSLT(int32_t k, int& status) {
    if (k < 1 || k > FNPARM.NPARM || FNPARM.ITYPE(k) != kParamPaired) {
        fn_fail(status, " ERROR FUNCTION PARAMETER IS NOT PAIRED DATA");
        return;
    }
    define_result(kKindPaired, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(k);
    const int32_t r = FNPARM.IOUT;
    if (r == s) return;  // re-defined onto itself: everything is in place
    std::copy_n(VARLST.VHEAD.column(s).begin(), kPairedHeaderWords,
                VARLST.VHEAD.column(r).begin());
    VARLST.IHORIZ(r) = VARLST.IHORIZ(s);
    VARLST.UNITS(r) = VARLST.UNITS(s);
    VARLST.TYPES(r) = VARLST.TYPES(s);
    const int32_t ps = s - NTS;
    const int32_t pr = r - NTS;
    VARLST.NCURVE(pr) = VARLST.NCURVE(ps);
    for (int32_t c = 1; c <= VARLST.NCURVE(ps); ++c) VARLST.LABELS(c, pr) = VARLST.LABELS(c, ps);
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.NVHEAD(r) = kPairedHeaderWords;
    VARLST.VKIND(r) = kKindPaired;
}

// Statistics over the values that are neither flagged missing nor masked out. For 2, missing, 4
// the mean is 6 / 2 = 3 and the last value 4. If none is usable, status is -1, the mean 0, last
// RMISS, and the extremes keep their starting values.
void SUMSTA(std::span<const float> values, int32_t n, std::span<const int32_t> flags,
            std::span<const int32_t> mask, float& maximum, float& minimum, float& mean,
            float& last, int& status) {
    maximum = -1.0E20F;
    minimum = 1.0E20F;
    float sum = 0.0F;
    int32_t used = 0;
    last = RMISS;
    // One index runs over all three arrays, so the count has to respect the shortest of them as
    // well as n.
    const std::size_t count = common_count(n, {values.size(), flags.size(), mask.size()});
    for (std::size_t i = 0; i < count; ++i) {
        if (flag_missing(flags[i]) || mask[i] != kMaskCompute) continue;
        const float v = values[i];
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
        sum += v;
        ++used;
        last = v;
    }
    if (used == 0) {
        mean = 0.0F;
        status = -1;
        return;
    }
    mean = sum / static_cast<float>(used);
    status = 0;
}

// Computes and prints all four statistics whatever the name, then stores the one the name asks
// for. The status left by SUMSTA is passed on to the caller.
void SUMDRV(std::string_view name, int& status, int length) {
    start_summary(kOneSeries, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    float maximum = 0.0F, minimum = 0.0F, mean = 0.0F, last = 0.0F;
    SUMSTA(slot_values(s, n), n, slot_flags(s, n), mask_first(n), maximum, minimum, mean, last,
           status);
    unit_write(LUOUT, "");
    write_fmt(LUOUT, "(1X,'MAX= ',F11.3,'  MIN= ',F11.3,'  MEAN= ',F11.3,'  LAST VALUE=',F11.3)",
              maximum, minimum, mean, last);
    // Clamping keeps the cut inside name for a negative or too large length. The comparison below
    // is exact, so a trailing blank counted in length would match no statistic and leave the
    // result unassigned.
    const auto named = static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(name.size())));
    const std::string_view statistic = name.substr(0, named);
    float& result = VARLST.SVAL(FNPARM.IOUT);
    if (statistic == "MAX") result = maximum;
    else if (statistic == "MIN") result = minimum;
    else if (statistic == "MEAN") result = mean;
    else if (statistic == "LAST") result = last;
}

// A masked value counts as missing even when its flag is good, so the two counts always add up to
// the number of elements examined.
void CNTVAL(int32_t n, std::span<const int32_t> flags, std::span<const int32_t> mask,
            int32_t& valid, int32_t& missing) {
    valid = 0;
    missing = 0;
    const std::size_t count = common_count(n, {flags.size(), mask.size()});
    for (std::size_t i = 0; i < count; ++i) {
        if (flag_missing(flags[i]) || mask[i] != kMaskCompute) ++missing;
        else ++valid;
    }
}

void COUNT(int& status) {
    start_summary(kSeriesAndWord, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    int32_t valid = 0;
    int32_t missing = 0;
    CNTVAL(n, slot_flags(s, n), mask_first(n), valid, missing);
    unit_write(LUOUT, "");
    write_fmt(LUOUT, "(2X,'NUMBER VALID= ',I7,'  NUMBER MISSING= ',I7)", valid, missing);
    const std::string_view word = FNPARM.PARNAM(2).trimmed();
    // VALID is tested first and wins if both tests pass. A word matching neither also yields the
    // valid count.
    const bool wants_missing = !leading_part(word, "VALID") && leading_part(word, "MISSING");
    VARLST.SVAL(FNPARM.IOUT) = static_cast<float>(wants_missing ? missing : valid);
    status = 0;
}
