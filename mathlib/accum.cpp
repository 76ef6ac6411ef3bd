// Accumulation, differences and series arithmetic along one time series.
#include "mathlib/accum.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "krd/kinds/tsbuf.h"
#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/timewin.h"

namespace {

constexpr std::array<int32_t, 1> kOneSeries{kExpectSeries};
constexpr std::array<int32_t, 4> kAcc2Types{kExpectSeries, kParamNumber, kParamNumber,
                                            kParamNumber};
constexpr std::array<int32_t, 3> kDiff1Types{kExpectSeries, kParamNumber, kParamNumber};
// The plain form of "DIFF1" checks the series alone.
constexpr std::array<int32_t, 3> kDiff1PlainTypes{kExpectSeries, kExpectAny, kExpectAny};
constexpr std::array<int32_t, 3> kDecparTypes{kExpectSeries, kExpectSeries, kParamNumber};
constexpr std::array<int32_t, 2> kTwoSeries{kExpectSeries, kExpectSeries};
constexpr std::array<int32_t, 2> kChainOneTwo{1, 2};
constexpr std::array<int32_t, 3> kRndTypes{kExpectSeries, kParamNumber, kParamNumber};
constexpr std::array<int32_t, 4> kFourWords{kExpectAny, kExpectAny, kExpectAny, kExpectAny};

constexpr int kPairedHeaderWords = 68;

// "DIFF1" periods longer than this, or shorter than 1, run the plain form.
constexpr int32_t kDiff1LongestPeriod = 900;

// "ACC" and "ACC2": the running total from start, held within lower .. upper
// after every valid value (bounded). The total is kept in double precision
// and each element rounded to single once.
template <bool bounded>
void accumulate(int32_t s, int32_t r, double start, double lower = 0.0, double upper = 0.0) {
    const int32_t n = VARLST.NDATA(s);
    const auto v = slot_values(s, n);
    const auto f = slot_flags(s, n);
    const auto mask = mask_first(n);
    const auto rv = slot_values(r, n);
    const auto rf = slot_flags(r, n);
    double total = start;
    const std::size_t count = common_count(n, {v.size(), mask.size(), rv.size()});
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] == kMaskCompute) {
            if (flag_missing(f[i])) {
                rv[i] = RMISS;
                rf[i] = kFlagMissing;
                continue;
            }
            total += v[i];
            if constexpr (bounded) total = std::min(upper, std::max(lower, total));
        }
        rv[i] = krd_to_single(total);
        rf[i] = kFlagValid;
    }
    if (type_of(s) == "PER-CUM ") set_type(r, "INST-CUM");
    finish_series(s, r);
    write_free(LUOUT, " FINAL ACCUMULATED VALUE =", krd_to_single(total));
}

// "DDT" and "DIFF": from the last element down to the second, so that the
// result may be the input itself; element 1 is missing.
void difference(bool per_day, int& status) {
    const int32_t r = start_series(kOneSeries, {}, status);
    if (r == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    const auto v = slot_values(s, n);
    const auto t = slot_times(s, n);
    const auto f = slot_flags(s, n);
    const auto mask = mask_first(n);
    const auto rv = slot_values(r, n);
    const auto rf = slot_flags(r, n);
    for (std::size_t i = common_count(n, {v.size(), mask.size(), rv.size()}); i-- > 1;) {
        if (mask[i] != kMaskCompute) continue;
        const bool equal_times = per_day && t[i] == t[i - 1];
        if (f[i] == kFlagMissing || f[i - 1] == kFlagMissing || equal_times) {
            rv[i] = RMISS;
            rf[i] = kFlagMissing;
            continue;
        }
        double d = static_cast<double>(v[i]) - v[i - 1];
        if (per_day) d /= static_cast<double>(t[i]) - t[i - 1];
        rv[i] = krd_to_single(d);
        rf[i] = kFlagValid;
    }
    if (n >= 1) {
        VARLST.VALUE(1, r) = RMISS;
        VARLST.VFLAG(1, r) = kFlagMissing;
    }
    if (per_day) set_type(r, "PER-AVER");
    else if (type_of(s) == "INST-CUM") set_type(r, "PER-CUM ");
    finish_series(s, r);
}

// Copies of the inputs that a result written in place would overwrite: a
// work area, which holds nothing from one call to the next.
struct InputCopies {
    std::array<float, NTSV> x;
    std::array<float, NTSV> y;
    std::array<int32_t, NTSV> x_flags;
    std::array<int32_t, NTSV> y_flags;
};
InputCopies input_copies;

// An input's column (its first n elements), or a copy of it in work when the
// result is that input: a result written element by element must not change
// what later elements read.
template <class T, std::size_t N>
std::span<const T> input_before_call(std::span<T> column, bool is_result, std::array<T, N>& work) {
    if (!is_result) return column;
    const std::size_t n = std::min(column.size(), work.size());
    std::copy_n(column.begin(), n, work.begin());
    return std::span<const T>(work).first(n);
}

// Gap rules of "DIFF1".
enum class GapRule { kNone, kTotal, kSpread };

GapRule gap_rule(std::string_view word) {
    std::string head(word.substr(0, std::min<std::size_t>(3, word.size())));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "EVA") return GapRule::kSpread;
    if (head == "TOT") return GapRule::kTotal;
    return GapRule::kNone;
}

// The walk of "DIFF1" over copies of the input's values and flags (the
// result may be the input), from element start (1-based) in phase phase of a
// period of length period; period 0 never starts a new period.
void diff1_walk(std::span<const float> v, std::span<const int32_t> f, int32_t r,
                std::size_t start, int32_t phase, int32_t period, GapRule rule) {
    const auto n = v.size();
    const auto rv = slot_values(r, static_cast<int32_t>(n));
    const auto rf = slot_flags(r, static_cast<int32_t>(n));
    const auto mask = mask_first(static_cast<int32_t>(n));
    constexpr std::size_t kNone = 0;  // positions below count from 1
    std::size_t last = kNone;         // last element given a value in this period
    std::size_t gap = kNone;          // first element of the open run of missing ones
    const auto put = [&](std::size_t k, float value) {
        rv[k - 1] = value;
        rf[k - 1] = kFlagValid;
    };
    const std::size_t count = common_count(static_cast<int32_t>(n), {rv.size(), mask.size()});
    for (std::size_t k = start; k <= count; ++k, phase = (period > 0 && phase == period) ? 1 : phase + 1) {
        if (mask[k - 1] != kMaskCompute) continue;
        const bool first_of_period = period > 0 && phase == 1;
        if (f[k - 1] == kFlagMissing) {
            rv[k - 1] = RMISS;
            rf[k - 1] = kFlagMissing;
            if (first_of_period) {
                last = kNone;
                gap = k;
            } else if (gap == kNone) {
                gap = k;
            }
            continue;
        }
        if (first_of_period) {
            put(k, v[k - 1]);
        } else if (f[k - 2] != kFlagMissing) {
            put(k, krd_to_single(static_cast<double>(v[k - 1]) - v[k - 2]));
        } else if (rule == GapRule::kNone) {
            rv[k - 1] = RMISS;
            rf[k - 1] = kFlagMissing;
            if (gap == kNone) gap = k;
            continue;
        } else {
            const double base = last == kNone ? 0.0 : v[last - 1];
            const double amount = static_cast<double>(v[k - 1]) - base;
            // A run without a defined start (its missing elements were masked
            // or lie before the walk) gives the amount to k alone.
            const std::size_t from = (rule == GapRule::kSpread && gap != kNone) ? gap : k;
            const auto shares = static_cast<double>(k - from + 1);
            for (std::size_t e = from; e <= k; ++e) put(e, krd_to_single(amount / shares));
        }
        last = k;
        gap = kNone;
    }
}

// "RND": v rounded through its decimal text; false when the value has no
// decimal text (not finite).
bool rounded(float v, int32_t nsig, int32_t p, float& out) {
    const auto text_of = [v](int32_t digits) {
        return fmt("(E16." + std::to_string(digits) + ")", v).front();
    };
    const auto exponent_of = [](const std::string& text, int32_t& g) {
        return read_fmt("(I3)", std::string_view(text).substr(text.size() - 3), g) == 0;
    };
    const auto read_back = [&out](const std::string& text, int32_t digits) {
        return read_fmt("(E16." + std::to_string(digits) + ")", text, out) == 0;
    };
    const std::string first = text_of(nsig);
    int32_t g = 0;
    if (!exponent_of(first, g)) return false;
    const int32_t diff = g - p;
    if (diff > nsig) return read_back(first, nsig);
    if (diff >= 1) return read_back(text_of(diff), diff);
    out = 0.0F;
    if (diff < 0) return true;
    // diff = 0: the 10**p place is the first digit; half of it or more rounds
    // up to 10**p. A value whose nsig-digit text only rounded up into that
    // place (99.96 at 3 digits, p 3) lies below half of it.
    constexpr int32_t kDigits = 8;
    const std::string full = text_of(kDigits);
    int32_t g8 = 0;
    if (!exponent_of(full, g8)) return false;
    if (g8 != p) return true;
    const std::size_t point = full.find('.');
    if (point == std::string::npos) return false;
    if (full.substr(point + 1, kDigits) >= "50000000") {
        out = krd_to_single(std::copysign(std::pow(10.0, p), static_cast<double>(v)));
    }
    return true;
}

}  // namespace

void ACC(int& status) {
    const int32_t r = start_series(kOneSeries, {}, status);
    if (r == 0) return;
    accumulate<false>(FNPARM.IPARM(1), r, 0.0);
}

void ACC2(int& status) {
    const int32_t r = start_series(kAcc2Types, {}, status);
    if (r == 0) return;
    accumulate<true>(FNPARM.IPARM(1), r, FNPARM.PVAL(2), FNPARM.PVAL(3), FNPARM.PVAL(4));
}

void DDT(int& status) { difference(true, status); }

void DIFF(int& status) { difference(false, status); }

void DIFF1(int& status) {
    status = 0;
    GapRule rule = GapRule::kNone;
    if (FNPARM.NPARM >= 4) {
        rule = gap_rule(FNPARM.PARNAM(4).trimmed());
        FNPARM.NPARM = 3;
    }
    int32_t period = 0;
    bool plain = FNPARM.NPARM == 1;
    if (FNPARM.NPARM == 3 && FNPARM.ITYPE(3) == kParamNumber) {
        plain = !whole_number(FNPARM.PVAL(3), 0.0F, period) || period > kDiff1LongestPeriod ||
                period < 1;
    }
    const std::span<const int32_t> etype =
        plain ? std::span<const int32_t>(kDiff1PlainTypes).first(
                    static_cast<std::size_t>(std::clamp(FNPARM.NPARM, 1, 3)))
              : std::span<const int32_t>(kDiff1Types);
    FNPCHK(plain ? FNPARM.NPARM : 3, etype, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    std::size_t start = 2;
    int32_t phase = 2;
    if (!plain) {
        const int32_t m = user_clock_minutes(FNPARM.PARNAM(2).trimmed());
        const auto t = slot_times(s, n);
        const auto at = std::ranges::find_if(t, [m](StoreTime time) {
            int32_t day = 0;
            int32_t minutes = 0;
            DAYSTM(TWINDO.IBASDY, time, day, minutes);
            return minutes == m;
        });
        if (at == t.end()) {
            fn_fail_lines(status, {" FATAL ERROR IN DIFF1 ",
                                   " UNABLE TO FIND MATCH FOR STARTING TIME PERIOD "});
            return;
        }
        const auto i = static_cast<int32_t>(at - t.begin()) + 1;
        const int32_t b = (i - 1) % period + 1;
        if (b > 2) {
            phase = period - b + 3;
        } else {
            start = static_cast<std::size_t>(b);
            phase = 1;
        }
    } else {
        period = 0;
    }
    STHDPV(1, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    const auto v = input_before_call(slot_values(s, n), r == s, input_copies.x);
    const auto f = input_before_call(slot_flags(s, n), r == s, input_copies.x_flags);
    copy_units_types(s, r);
    if (type_of(s) == "INST-CUM") set_type(r, "PER-CUM ");
    // Element 1 is missing when the walk starts after it.
    if (start == 2 && n >= 1 && FNPARM.IFMASK(1) == kMaskCompute) {
        VARLST.VALUE(1, r) = RMISS;
        VARLST.VFLAG(1, r) = kFlagMissing;
    }
    diff1_walk(v, f, r, start, phase, period, rule);
    finish_series(s, r);
}

void DECPAR(int& status) {
    write_free(LUOUT, "TYPE FOR PARAM NO. 3 IS = ", FNPARM.ITYPE(3));
    const int32_t r = start_series(kDecparTypes, kChainOneTwo, status);
    if (r == 0) return;
    const int32_t x = FNPARM.IPARM(1);
    const int32_t w = FNPARM.IPARM(2);
    set_type(r, "INST-VAL");
    const float coefficient = FNPARM.PVAL(3);
    write_free(LUOUT, "R = ", coefficient);
    const int32_t n = VARLST.NDATA(w);
    // Forward, so that with the result named like x each step takes the value
    // just computed. A missing first x counts as 0 (x itself is not changed).
    for (int32_t i = 2; i <= n; ++i) {
        const bool x_missing = VARLST.VFLAG(i - 1, x) == kFlagMissing;
        if (x_missing && i > 2) {
            store_missing(r, i);
            continue;
        }
        const float previous = x_missing ? 0.0F : VARLST.VALUE(i - 1, x);
        const float amount = VARLST.VFLAG(i, w) == kFlagMissing ? 0.0F : VARLST.VALUE(i, w);
        store_value(r, i, previous * coefficient + amount);
    }
    VARLST.VKIND(r) = VARLST.VKIND(x);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(x);
}

void QAC(int& status) {
    const int32_t r = start_series(kTwoSeries, kChainOneTwo, status);
    if (r == 0) return;
    const int32_t xs = FNPARM.IPARM(1);
    const int32_t ys = FNPARM.IPARM(2);
    const int32_t n = VARLST.NDATA(xs);
    const auto x = input_before_call(slot_values(xs, n), r == xs, input_copies.x);
    const auto y = input_before_call(slot_values(ys, n), r == ys, input_copies.y);
    const auto fx = input_before_call(slot_flags(xs, n), r == xs, input_copies.x_flags);
    const auto fy = input_before_call(slot_flags(ys, n), r == ys, input_copies.y_flags);
    const auto mask = mask_first(n);
    if (n >= 1) store_missing(r, 1);
    const std::size_t count = common_count(n, {x.size(), y.size(), mask.size()});
    for (std::size_t i = 1; i < count; ++i) {
        const auto k = static_cast<int32_t>(i) + 1;
        const bool unusable = mask[i] == kMaskFalse || mask[i - 1] == kMaskFalse ||
                              fx[i] == kFlagMissing || fx[i - 1] == kFlagMissing ||
                              fy[i] == kFlagMissing || fy[i - 1] == kFlagMissing ||
                              y[i] == 0.0F || y[i - 1] == 0.0F;
        const double dx = static_cast<double>(x[i]) - x[i - 1];
        const double dy = static_cast<double>(y[i]) - y[i - 1];
        if (unusable) store_missing(r, k);
        else if (dx >= 0 && dy > 0) store_value(r, k, krd_to_single(dx / dy));
        else if (dx <= 0 && dy < 0) store_value(r, k, krd_to_single(static_cast<double>(x[i]) / y[i]));
        else store_missing(r, k);
    }
    VARLST.NDATA(r) = n;
    VARLST.VKIND(r) = VARLST.VKIND(xs);
    VARLST.NVHEAD(r) = kPairedHeaderWords;
    set_type(r, "PER-AVER");
}

void RND(int& status) {
    const int32_t r = start_series(kRndTypes, {}, status);
    if (r == 0) return;
    constexpr int32_t kMostDigits = 8;
    int32_t nsig = 0;
    if (!whole_number(FNPARM.PVAL(2), 0.0F, nsig)) nsig = FNPARM.PVAL(2) > 0 ? kMostDigits : 1;
    if (nsig < 1) {
        nsig = 1;
        write_free(LUOUT, "NSIG ADJUSTED TO MIN OF 1");
    } else if (nsig > kMostDigits) {
        nsig = kMostDigits;
        write_free(LUOUT, "NSIG ADJUSTED TO MAX OF 8");
    }
    int32_t p = 0;
    if (!whole_parameter(3, " ERROR IN THIRD PARAMETER ", p, status, 0.0F)) return;
    // Beyond any single-precision exponent every place gives the same result;
    // held there so that the exponent difference cannot overflow.
    constexpr int32_t kFarthestPlace = 1000;
    p = std::clamp(p, -kFarthestPlace, kFarthestPlace);
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    for (int32_t i = 1; i <= n; ++i) {
        if (FNPARM.IFMASK(i) == kMaskFalse) continue;
        float out = 0.0F;
        if (VARLST.VFLAG(i, s) == kFlagMissing || !rounded(VARLST.VALUE(i, s), nsig, p, out)) {
            store_missing(r, i);
        } else {
            store_value(r, i, out);
        }
    }
    finish_series(s, r);
}

void DTSHIFT(int& status) {
    FNPCHK(4, kFourWords, 0, {}, 0, {}, status);
    std::string joined;
    int32_t start_day = 0, start_minutes = 0, end_day = 0, end_minutes = 0;
    if (status == 0) {
        for (int32_t k = 1; k <= 4; ++k) {
            if (k > 1) joined += ' ';
            joined += FNPARM.PARNAM(k).trimmed();
        }
        constexpr std::size_t kWindowText = 80;
        joined.resize(std::min(joined.size(), kWindowText));
        TWPARS(joined, 1, static_cast<int>(joined.size()), start_day, start_minutes, end_day,
               end_minutes, status);
    }
    if (status == 0) define_result(kKindScalar, status);
    if (status != 0) {
        write_free(LUOUT, " Error in function Parameters entered");
        write_free(LUOUT, joined);
        status = std::min(status, -1);
        return;
    }
    const double minutes = (static_cast<double>(end_day) - start_day) * kMinutesPerDay +
                           (static_cast<double>(end_minutes) - start_minutes);
    VARLST.SVAL(FNPARM.IOUT) = krd_to_single(minutes);
}
