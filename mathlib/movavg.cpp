// Moving averages: centred ("CMA", "CMA1") and trailing ("FMA", "FMAW").
#include "mathlib/movavg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "krd/kinds/tsbuf.h"
#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "mathlib/winsum.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr std::array<int32_t, 3> kCmaTypes{kExpectSeries, kParamNumber, kExpectAny};
constexpr std::array<int32_t, 5> kCma1Types{kExpectSeries, kParamNumber, kExpectAny,
                                            kParamNumber, kParamNumber};
constexpr std::array<int32_t, 2> kTrailingTypes{kExpectSeries, kParamNumber};

// The window of "CMA" and "CMA1": odd, 3 <= N < n. 0 after the two-line
// message (status -1).
int32_t centred_window(int& status) {
    int32_t window = 0;
    const int32_t n = VARLST.NDATA(FNPARM.IPARM(1));
    if (!whole_number(FNPARM.PVAL(2), kWholeBias, window) || window >= n || window < 3 ||
        window % 2 == 0) {
        fn_fail_lines(status, {" ERROR IN SECOND PARAMETER ",
                               " ONLY ODD VALUES ALLOWED FOR SECOND PARAMETER"});
        return 0;
    }
    return window;
}

// "CMA" and "CMA1" up to their worker: check, window, result. Returns the
// window, 0 on failure.
int32_t start_centred(std::span<const int32_t> etype, int& status) {
    default_level_option();
    FNPCHK(static_cast<int32_t>(etype.size()), etype, 0, {}, 0, {}, status);
    if (status != 0) return 0;
    const int32_t window = centred_window(status);
    if (window == 0 || start_guarded(status) == 0) return 0;
    return window;
}

// "FMA" and "FMAW": elements 1 .. N-1 missing, then each element's trailing
// window through mean(j) (0-based), which stores the element.
template <class Mean>
void trailing(int& status, Mean mean) {
    FNPCHK(2, kTrailingTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t r = start_guarded(status);
    if (r == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    int32_t window = 0;
    if (!whole_number(FNPARM.PVAL(2), 0.0F, window) || window < 2) window = n + 1;
    const int32_t lead = std::min(window - 1, n);
    for (int32_t i = 1; i <= lead; ++i) store_missing(r, i);
    const auto v = slot_values(s, n);
    const auto f = slot_flags(s, n);
    const auto rv = slot_values(r, n);
    const auto rf = slot_flags(r, n);
    const auto count = common_count(n, {v.size(), f.size(), rv.size(), rf.size()});
    for (auto j = static_cast<std::size_t>(lead); j < count; ++j) {
        float value = RMISS;
        rf[j] = mean(v, f, j, static_cast<std::size_t>(window), value) ? kFlagValid : kFlagMissing;
        rv[j] = value;
    }
    finish_series(s, r);
}

// An element with a flag below 3.
struct ValidFlag {
    std::span<const int32_t> flags;
    bool operator()(std::size_t i) const { return !flag_missing(flags[i]); }
};

// The trailing window of "FMAW", elements j-N+1 .. j at positions p = 1 ..
// N, as running sums over its values with a flag below 2: the count and the
// sums of p**k and of p**k x v, k = 0, 1, 2. Moving the window by one
// element removes the oldest (p = 1), lowers every position by one (the sums
// of p**2 and p follow from the lower ones) and adds the newest at p = N.
// The position sums are whole numbers, exact in double. The value sums carry
// rounding from step to step, growing with the cube of the steps against a
// sum that grows with the cube of N: they are taken afresh every 8 N steps,
// and when a value far larger than the window's others leaves it.
class WeightedWindow {
public:
    WeightedWindow(std::span<const float> v, std::span<const int32_t> f, std::size_t width)
        : v_(v), f_(f), width_(width), refresh_(8 * std::max<std::size_t>(8, width)) {}

    // Moves the window to end at element j (0-based, j >= N - 1).
    void end_at(std::size_t j) {
        if (steps_ == 0 || j != end_ + 1) {
            resum(j);
            return;
        }
        end_ = j;
        ++steps_;
        const std::size_t oldest = j - width_;
        if (counted(oldest)) add(oldest, 1.0, -1.0);
        s2_ += s0_ - 2.0 * s1_;
        s1_ -= s0_;
        p2_ += p0_ - 2.0 * p1_;
        p1_ -= p0_;
        if (counted(j)) add(j, static_cast<double>(width_), 1.0);
        // Written so that sums gone not-a-number are also taken afresh.
        if (steps_ >= refresh_ || !(static_cast<double>(steps_) * largest_ <= kMargin * magnitude_)) {
            resum(j);
        }
    }

    int32_t valid() const { return static_cast<int32_t>(p0_); }
    // The mean weighted by (p / N)**2 (the N**2 cancels).
    double mean() const { return s2_ / p2_; }

private:
    // Steps times the largest magnitude against the window's magnitudes above
    // which the rounding carried may reach a single-precision result.
    static constexpr double kMargin = 0x1p20;

    bool counted(std::size_t e) const { return f_[e] < kFlagQuestionable; }

    void add(std::size_t e, double p, double sign) {
        const double x = v_[e];
        s0_ += sign * x;
        s1_ += sign * p * x;
        s2_ += sign * p * p * x;
        p0_ += sign;
        p1_ += sign * p;
        p2_ += sign * p * p;
        magnitude_ += sign * std::fabs(x);
        if (sign > 0) largest_ = std::max(largest_, std::fabs(x));
    }

    void resum(std::size_t j) {
        s0_ = s1_ = s2_ = p0_ = p1_ = p2_ = magnitude_ = largest_ = 0.0;
        end_ = j;
        steps_ = 1;
        const std::size_t first = j + 1 - width_;
        for (std::size_t e = first; e <= j; ++e) {
            if (counted(e)) add(e, static_cast<double>(e - first + 1), 1.0);
        }
    }

    std::span<const float> v_;
    std::span<const int32_t> f_;
    std::size_t width_;
    std::size_t refresh_;
    std::size_t end_ = 0;
    std::size_t steps_ = 0;
    double s0_ = 0.0, s1_ = 0.0, s2_ = 0.0;  // sums of p**k x v
    double p0_ = 0.0, p1_ = 0.0, p2_ = 0.0;  // sums of p**k
    double magnitude_ = 0.0;                 // sum of |v|
    double largest_ = 0.0;                   // largest |v| added since the last resum
};

void warn_no_slope() {
    write_free(LUOUT, " Warning - Not able to extrapolate values");
    write_free(LUOUT, " All values are missing");
}

}  // namespace

SmoothLevel smooth_level(int32_t k) {
    const std::string_view word = FNPARM.PARNAM(k).trimmed();
    if (word == "LEVEL1") return SmoothLevel::kLevel1;
    if (word == "LEVEL2") return SmoothLevel::kLevel2;
    if (word == "LEVEL4") return SmoothLevel::kLevel4;
    FNPARM.PARNAM(k) = "LEVEL3";
    return SmoothLevel::kLevel3;
}

void CMAWRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf) {
    const std::size_t count = common_count(n, {v.size(), f.size(), mask.size(), rv.size(), rf.size()});
    v = v.first(count);
    const ValidFlag valid{f};
    std::size_t c = 0;
    while (c < count && !valid(c)) ++c;
    if (c == count || window < 1) return;
    std::size_t b = count - 1;
    while (!valid(b)) --b;
    const auto h = static_cast<std::size_t>(window / 2);
    const bool strict = level == SmoothLevel::kLevel1 || level == SmoothLevel::kLevel2;
    const bool full = level == SmoothLevel::kLevel1 || level == SmoothLevel::kLevel3;
    std::size_t first = c;
    std::size_t last = b;
    if (full) {
        // Masked elements of the end zones, where no full window fits, take
        // the input.
        for (std::size_t i = 0; i < count; ++i) {
            const bool end_zone = (i >= c && i < c + h) || i + h > b;
            if (end_zone && mask[i] == kMaskFalse) {
                rv[i] = v[i];
                rf[i] = f[i];
            }
        }
        if (b < c + 2 * h) return;
        first = c + h;
        last = b - h;
    }
    const auto wanted = [&](std::size_t j) {
        if (strict) {
            if (mask[j] != kMaskCompute) return false;
            if (flag_missing(f[j])) {
                rv[j] = RMISS;
                rf[j] = kFlagMissing;
                return false;
            }
            return true;
        }
        return mask[j] != kMaskFalse;
    };
    centred_windows(v, valid, c, b, h, first, last, wanted,
                    [&](std::size_t j, const auto& sums, int32_t beyond) {
                        const bool refused = strict && (sums.left_out() > 0 || beyond > 0);
                        if (refused || sums.counted() == 0) {
                            rv[j] = RMISS;
                            rf[j] = kFlagMissing;
                            return;
                        }
                        rv[j] = krd_to_single(sums.sum() / sums.counted());
                        rf[j] = kFlagValid;
                    });
}

void CM1WRK(SmoothLevel level, std::span<const float> v, std::span<const int32_t> f,
            std::span<const int32_t> mask, int32_t n, int32_t window, std::span<float> rv,
            std::span<int32_t> rf, int32_t ne, int32_t ns) {
    CMAWRK(level, v, f, mask, n, window, rv, rf);
    const auto count = static_cast<int32_t>(common_count(n, {v.size(), f.size(), rv.size(), rf.size()}));
    const int32_t replaced = std::clamp(ne, 0, count);
    const int32_t e = ne > count ? 0 : count - replaced;  // 1-based; 0: none
    double increments = 0.0;
    int32_t counted = 0;
    const auto at = [](int32_t i) { return static_cast<std::size_t>(i - 1); };
    if (e >= 1 && rf[at(e)] == kFlagValid && ns >= 1) {
        for (int32_t i = std::max(2, e - ns + 1); i <= e; ++i) {
            const bool computed = rf[at(i)] == kFlagValid && rf[at(i - 1)] == kFlagValid;
            if (!computed || flag_missing(f[at(i)]) || flag_missing(f[at(i - 1)])) continue;
            increments += static_cast<double>(rv[at(i)]) - rv[at(i - 1)];
            ++counted;
        }
    }
    if (counted == 0) {
        warn_no_slope();
        return;
    }
    const double slope = increments / counted;
    const double from = rv[at(e)];
    for (int32_t m = 1; m <= replaced; ++m) {
        rv[at(e + m)] = krd_to_single(from + m * slope);
        rf[at(e + m)] = kFlagValid;
    }
    std::copy_n(v.begin(), e, rv.begin());
    std::copy_n(f.begin(), e, rf.begin());
}

void CMA(int& status) {
    const int32_t window = start_centred(kCmaTypes, status);
    if (window == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    const int32_t n = VARLST.NDATA(s);
    CMAWRK(smooth_level(3), slot_values(s, n), slot_flags(s, n), mask_first(n), n, window,
           slot_values(r, n), slot_flags(r, n));
    finish_series(s, r);
}

void CMA1(int& status) {
    const int32_t window = start_centred(kCma1Types, status);
    if (window == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    const int32_t n = VARLST.NDATA(s);
    int32_t ne = 0;
    int32_t ns = 0;
    if (!whole_number(FNPARM.PVAL(4), kWholeBias, ne)) ne = FNPARM.PVAL(4) > 0 ? n + 1 : 0;
    if (!whole_number(FNPARM.PVAL(5), kWholeBias, ns)) ns = FNPARM.PVAL(5) > 0 ? n + 1 : 0;
    CM1WRK(smooth_level(3), slot_values(s, n), slot_flags(s, n), mask_first(n), n, window,
           slot_values(r, n), slot_flags(r, n), ne, ns);
    finish_series(s, r);
}

void FMA(int& status) {
    // The window's valid values as a running sum; the window moves one
    // element per step.
    std::optional<WindowSum<ValidFlag>> sums;
    trailing(status, [&sums](std::span<const float> v, std::span<const int32_t> f, std::size_t j,
                             std::size_t window, float& value) {
        if (!sums) sums.emplace(v, ValidFlag{f});
        sums->move_to(j + 1 - window, j + 1);
        if (sums->counted() < 2) return false;
        value = krd_to_single(sums->sum() / sums->counted());
        return true;
    });
}

void FMAW(int& status) {
    std::optional<WeightedWindow> sums;
    trailing(status, [&sums](std::span<const float> v, std::span<const int32_t> f, std::size_t j,
                             std::size_t window, float& value) {
        if (!sums) sums.emplace(v, f, window);
        sums->end_at(j);
        if (sums->valid() < 2) return false;
        value = krd_to_single(sums->mean());
        return true;
    });
}
