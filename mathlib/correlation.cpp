// Correlation of two series and the moments of one.
#include "mathlib/correlation.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "mathlib/fnkit.h"

// Fits a least-squares line to two series, or takes the moments of one, and hands a chosen
// statistic back as a scalar. CORR and MOMDRV check the parameters, define the result and call a
// worker, CORRST or MOMSTA, which computes from the values, flags and mask passed to it. CORREC
// carries the fit from CORRST to the printing and selection in CORR, and a failed fit leaves the
// previous one there. The scalar itself is written last, once the worker has succeeded.
FitRecord CORREC;

namespace {

constexpr std::array<int32_t, 3> kCorrTypes{kExpectSeries, kExpectSeries, kParamNumber};
constexpr std::array<int32_t, 2> kSameSeries{1, 2};
constexpr std::array<int32_t, 1> kOneSeries{kExpectSeries};

// Entry k - 1 labels statistic k of FitIndex. CORR pairs them by position alone, so the two orders
// must change together.
constexpr std::array<std::string_view, kFitStatistics> kFitLabels{
    " NUMBER OF VALID PAIRS FOR CORRELATION",
    " REGRESSION CONSTANT",
    " REGRESSION COEFFICIENT",
    " DETERMINATION COEFFICIENT",
    " STANDARD ERROR OF REGRESSION",
    " DETERMINATION COEFFICIENT ADJ DEGREES OF FREEDOM",
    " STANDARD ERROR ADJ FOR DEGREES OF FREEDOM",
};

// CORR adds this to the index before truncating it.
constexpr float kIndexBias = 0.01F;

// A flag of exactly 3 is missing here; estimated and questionable values
// count as valid.
bool missing(int32_t flag) { return flag == kFlagMissing; }

// A series too short for the statistic.
void not_enough_data(int& status) { fn_fail(status, "*** ERROR - NOT ENOUGH DATA  ***"); }

}  // namespace

void CORRST(int32_t n, std::span<const float> x, std::span<const float> y,
            std::span<const int32_t> xflags, std::span<const int32_t> yflags,
            std::span<const int32_t> mask, FitRecord& record, int& status) {
    // Too few pairs is the standing answer: the early returns below rely on it, and status becomes
    // 0 only when the record is about to be written.
    status = kCorrFewPairs;
    if (n < 2) return;
    const std::size_t count =
        common_count(n, {x.size(), y.size(), xflags.size(), yflags.size(), mask.size()});
    // A pair counts only when both its flags and its mask entry allow it, so one missing y also
    // drops its x from the sums.
    const auto used = [&](std::size_t i) {
        return !missing(xflags[i]) && !missing(yflags[i]) && mask[i] <= 0;
    };
    // The first used pair is the origin of the sums, so it has to be known before they start.
    std::size_t first = 0;
    while (first < count && !used(first)) ++first;
    if (first == count) return;
    // Sums of the deviations from the first pair, so that nothing cancels
    // the way raw sums of squares do.
    const float x0 = x[first];
    const float y0 = y[first];
    double m = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
    bool x_varies = false, y_varies = false;
    for (std::size_t i = first; i < count; ++i) {
        if (!used(i)) continue;
        x_varies = x_varies || x[i] != x0;
        y_varies = y_varies || y[i] != y0;
        // The cast comes before the subtraction, so the deviation is formed in double precision.
        const double dx = static_cast<double>(x[i]) - x0;
        const double dy = static_cast<double>(y[i]) - y0;
        m += 1.0;
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    if (m < 2.0) return;
    const double mx = x0 + sx / m;
    const double my = y0 + sy / m;
    // A shifted origin leaves these central sums unchanged. For x = 1, 2, 3 and y = 2, 4, 5, sx =
    // 3 and sy = 5; sxx goes from 5 to 2, sxy from 8 to 3 and syy from 13 to 4.667. Rounding could
    // take a sum of squares just below zero, hence the clamps; sxy may properly be negative.
    sxx = std::max(0.0, sxx - sx * sx / m);
    sxy -= sx * sy / m;
    syy = std::max(0.0, syy - sy * sy / m);
    // sxx divides both b and r2. The test precedes the first write to the record, which keeps an
    // earlier fit intact.
    if (!x_varies || sxx <= 0.0) {
        status = kCorrNoVariance;
        return;
    }
    status = 0;
    // With every y equal, r2 would be 0 / 0, so the flat line is set directly.
    const bool flat = !y_varies;
    const double b = flat ? 0.0 : sxy / sxx;
    const double a = flat ? my : my - b * mx;
    const double r2 = flat ? 0.0 : sxy * sxy / sxx / syy;
    // Rounding can lift r2 slightly above 1, which would put a negative number under the square
    // root.
    const double unexplained = std::max(0.0, 1.0 - r2);
    record(kFitPairs) = static_cast<float>(m);
    record(kFitConstant) = static_cast<float>(a);
    record(kFitSlope) = static_cast<float>(b);
    record(kFitDetermination) = static_cast<float>(r2);
    record(kFitStdError) = static_cast<float>(std::sqrt(unexplained * syy / (m - 1.0)));
    if (m == 2.0) {
        // The adjusted statistics divide by m - 2.
        record(kFitAdjDetermination) = RMISS;
        record(kFitAdjStdError) = RMISS;
        return;
    }
    // In the three-pair example r2 = 0.964, so adjusted = 1 - 0.036 * 2 / 1 = 0.929. The adjusted
    // error then reduces to sqrt(syy * (1 - r2) / (m - 2)) = 0.408, against 0.289 with the divisor
    // m - 1.
    const double adjusted = 1.0 - unexplained * (m - 1.0) / (m - 2.0);
    record(kFitAdjDetermination) = static_cast<float>(adjusted);
    record(kFitAdjStdError) =
        static_cast<float>(std::sqrt(std::max(0.0, syy * (1.0 - adjusted) / (m - 1.0))));
}

void CORR(int& status) {
    FNPCHK(3, kCorrTypes, 1, kSameSeries, 1, kSameSeries, status);
    if (status != 0) return;
    const int32_t sx = FNPARM.IPARM(1);
    const int32_t sy = FNPARM.IPARM(2);
    const int32_t n = VARLST.NDATA(sx);
    // Checked before define_result, so a series that is too short never gets as far as a result.
    if (n <= 1 || VARLST.NDATA(sy) <= 1) {
        not_enough_data(status);
        return;
    }
    define_result(kKindScalar, status);
    if (status != 0) return;
    CORRST(n, slot_values(sx, n), slot_values(sy, n), slot_flags(sx, n), slot_flags(sy, n),
           mask_first(n), CORREC, status);
    // CORRST writes no message itself; its no-variance code is turned into one here, while too few
    // pairs ends in a plain -1.
    if (status == kCorrNoVariance) {
        fn_fail(status, " ERROR - NO VARIANCE IN INDEPENDENT SERIES");
        return;
    }
    if (status != 0) {
        status = -1;
        return;
    }
    for (int32_t k = 1; k <= kFitStatistics; ++k) {
        write_free(LUOUT, kFitLabels.at(static_cast<std::size_t>(k - 1)), CORREC(k));
    }
    int32_t index = 0;
    // The bias absorbs an index that arrives just under a whole number: 2.995 becomes 3.005 and
    // selects 3.
    if (!whole_number(FNPARM.PVAL(3), kIndexBias, index) || index < 1 || index > kFitStatistics) {
        write_free(LUOUT, "WARNING - INVALID INDEX ENTERED", index);
        write_free(LUOUT, " SETTING INDEX VALUE EQUAL TO 7");
        index = kFitAdjStdError;
    }
    // After a fit of exactly two pairs, index 6 or 7, including the fallback to 7, stores RMISS.
    VARLST.SVAL(FNPARM.IOUT) = CORREC(index);
}

// Works in two passes, since the deviations need the finished mean. On failure mean, sd and skew
// keep the caller's values.
void MOMSTA(int32_t n, std::span<const float> values, int32_t& valid, int32_t& missing_count,
            float& mean, float& sd, float& skew, std::span<const int32_t> flags,
            std::span<const int32_t> mask, int& status) {
    valid = 0;
    missing_count = 0;
    if (n < 1) {
        status = -1;
        return;
    }
    const std::size_t count = common_count(n, {values.size(), flags.size(), mask.size()});
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] != 0) continue;
        if (missing(flags[i])) {
            ++missing_count;
            continue;
        }
        ++valid;
        sum += values[i];
    }
    // The skew divides by valid - 2, so three valid values are the least that work.
    if (valid <= 2) {
        status = -1;
        return;
    }
    const double v = valid;
    const double m = sum / v;
    double s2 = 0.0, s3 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] != 0 || missing(flags[i])) continue;
        const double d = values[i] - m;
        s2 += d * d;
        s3 += d * d * d;
    }
    const double deviation = std::sqrt(std::max(0.0, s2) / (v - 1.0));
    mean = static_cast<float>(m);
    sd = static_cast<float>(deviation);
    // For 1, 2, 6 the mean is 3, s2 = 14, s3 = 18 and the deviation 2.646, giving 3 * 18 / (2 * 1
    // * 18.52) = 1.46. The threshold avoids dividing by nearly zero when the values are
    // practically equal.
    skew = deviation > 1.0e-8
               ? static_cast<float>(v * s3 / ((v - 1.0) * (v - 2.0) * deviation * deviation * deviation))
               : 0.0F;
}

void MOMDRV(int32_t code, int& status) {
    // MOMSTA does not set status on success, so it must be 0 before that call.
    status = 0;
    FNPCHK(1, kOneSeries, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    if (n <= 2) {
        not_enough_data(status);
        return;
    }
    define_result(kKindScalar, status);
    if (status != 0) return;
    int32_t valid = 0, missing_count = 0;
    float mean = 0.0F, sd = 0.0F, skew = 0.0F;
    MOMSTA(n, slot_values(s, n), valid, missing_count, mean, sd, skew, slot_flags(s, n),
           mask_first(n), status);
    // The earlier length test counts all elements; this one catches series left with too few after
    // missing and masked ones are dropped.
    if (status != 0) {
        fn_fail(status, " ERROR - NOT ENOUGH VALID VALUES TO COMPUTE", valid);
        return;
    }
    write_free(LUOUT, " NUMBER OF VALID PAIRS", valid);
    write_free(LUOUT, " NUMBER OF MISSING VALUES", missing_count);
    write_free(LUOUT, " MEAN", mean);
    write_free(LUOUT, " STANDARD DEVIATION", sd);
    write_free(LUOUT, " SKEW COEFFICIENT", skew);
    VARLST.SVAL(FNPARM.IOUT) = code == kMomentSkew ? skew : sd;
}
