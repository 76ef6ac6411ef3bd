// Interpolation and period sums of a series onto new times, by data type.
#include "mathlib/typeinterp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "mathlib/fnkit.h"
#include "state/twindo.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr std::size_t kTypeLength = 8;

// The first 8 characters of a type, blank-filled.
std::string_view type8(std::string_view type, std::array<char, kTypeLength>& buf) {
    buf.fill(' ');
    std::copy_n(type.begin(), std::min(type.size(), kTypeLength), buf.begin());
    return {buf.data(), buf.size()};
}

bool begins(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// Element i (1-based) of an input or output array.
template <class T>
auto& at(std::span<T> s, int32_t i) {
    return s[static_cast<std::size_t>(i) - 1];
}

void type_refused(std::string_view type, int& status) {
    std::array<char, kTypeLength> buf{};
    write_fmt(LUOUT, "(A)", " TYPE NOT RECOGNIZED");
    write_free(LUOUT, "TYPE=", type8(type, buf));
    status = -1;
}

// The checks every routine makes first: at least min_new new times and
// min_in input values, and a type it accepts.
bool checked(const TypedSeries& in, const NewTimes& out, int32_t min_new, int32_t min_in,
             bool type_ok, int& status) {
    status = 0;
    if (out.count < min_new) {
        fn_fail(status, "*** NOT ENOUGH DEP POINTS FOR INTERP ***");
    } else if (in.count < min_in) {
        fn_fail(status, "*** NOT ENOUGH INDEP POINTS FOR INTERP ***");
    } else if (!type_ok) {
        type_refused(in.type, status);
    }
    return status == 0;
}

// A span of store time (days) as a single-precision length: the values are
// formed in single precision, from exact differences of exact times.
float days(StoreTime span) { return static_cast<float>(span); }

void set_missing(const NewTimes& out, int32_t c) {
    at(out.values, c) = RMISS;
    at(out.flags, c) = kFlagMissing;
}

void missing_from(const NewTimes& out, int32_t c) {
    for (int32_t k = c; k <= out.count; ++k) set_missing(out, k);
}

// An input value excluded from the period rules: flagged missing or masked.
bool excluded(const TypedSeries& in, int32_t j) {
    return at(in.flags, j) > 2 || (!in.mask.empty() && at(in.mask, j) != 0);
}

// TSINTI on "INST-VAL" and "INST-CUM": the straight line between the inputs
// around each new time; an input within half a minute is taken as it is.
void interpolate_instantaneous(const TypedSeries& in, const NewTimes& out) {
    const int32_t n = in.count;
    const double first = at(in.times, 1);
    int32_t i = 1;
    for (int32_t c = 1; c <= out.count; ++c) {
        const double t = at(out.times, c);
        if (t < first - kHalfMinuteDays) {
            set_missing(out, c);
            continue;
        }
        while (i < n && t >= at(in.times, i + 1) - kHalfMinuteDays) ++i;
        const StoreTime ti = at(in.times, i);
        if (std::fabs(t - ti) < kHalfMinuteDays) {
            at(out.values, c) = at(in.values, i);
            at(out.flags, c) = at(in.flags, i);
            continue;
        }
        if (i == n) {
            missing_from(out, c);
            return;
        }
        if (at(in.flags, i) == kFlagMissing || at(in.flags, i + 1) == kFlagMissing) {
            set_missing(out, c);
            continue;
        }
        const float v0 = at(in.values, i);
        const float v1 = at(in.values, i + 1);
        const float slope = (v1 - v0) / days(at(in.times, i + 1) - ti);
        at(out.values, c) = v0 + slope * days(t - ti);
        at(out.flags, c) = std::max(at(in.flags, i), at(in.flags, i + 1));
    }
}

// TSINTI on the period types (for SHIFT): each new period from the input
// periods it overlaps, weighted by the overlap.
void interpolate_periods(const TypedSeries& in, const NewTimes& out, bool cumulative) {
    const int32_t n = in.count;
    const StoreTime first = at(in.times, 1);
    const StoreTime last = at(in.times, n);
    set_missing(out, 1);
    int32_t js = 1;  // first input whose time is at or after the new period's start
    for (int32_t c = 2; c <= out.count; ++c) {
        const StoreTime p = at(out.times, c - 1);
        const StoreTime u = at(out.times, c);
        set_missing(out, c);
        if (p < first || u > last) continue;
        while (js < n && at(in.times, js) < p) ++js;
        int32_t je = js;  // the input period holding the new period's end
        while (je < n && at(in.times, je) < u) ++je;
        bool bad = false;
        for (int32_t j = js; j <= je && !bad; ++j) bad = excluded(in, j);
        if (bad) continue;
        float sum = 0.0F;
        for (int32_t j = std::max(js, 2); j <= je; ++j) {
            const StoreTime a = std::max(p, at(in.times, j - 1));
            const StoreTime b = std::min(u, at(in.times, j));
            const float length = days(at(in.times, j) - at(in.times, j - 1));
            if (b <= a || length <= 0.0F) continue;  // no overlap, or an empty input period
            const float overlap = days(b - a);
            sum += cumulative ? overlap * at(in.values, j) / length : overlap * at(in.values, j);
        }
        float span = days(u - p);
        if (span == 0.0F) span = 1e-7F;
        at(out.values, c) = cumulative ? sum : sum / span;
        at(out.flags, c) = 0;
    }
}

enum class PeriodRule { kCumulative, kAverage, kLineAverage };

// The share of input period j over (a, b].
float piece(const TypedSeries& in, PeriodRule rule, int32_t j, StoreTime a, StoreTime b) {
    const StoreTime t0 = at(in.times, j - 1);
    const float length = days(at(in.times, j) - t0);
    const float part = days(b - a);
    switch (rule) {
        case PeriodRule::kCumulative:
            // An input period of no length holds no time to share out.
            return length > 0.0F ? part * at(in.values, j) / length : 0.0F;
        case PeriodRule::kAverage: return part * at(in.values, j);
        case PeriodRule::kLineAverage: {
            if (length <= 0.0F) return 0.0F;
            const float v0 = at(in.values, j - 1);
            const float slope = (at(in.values, j) - v0) / length;
            const float xa = v0 + slope * days(a - t0);
            const float xb = v0 + slope * days(b - t0);
            return part * (xa + xb) * 0.5F;
        }
    }
    return 0.0F;
}

float period_result(PeriodRule rule, float sum, StoreTime p, StoreTime u) {
    if (rule == PeriodRule::kCumulative) return sum;
    float length = days(u - p);
    if (length == 0.0F) length = 1e-7F;
    return sum / length;
}

// The walk that TSPCUM, TSPAVG and TSIV2A share: input periods j = (t(j-1),
// t(j)] against new periods (new(c-1), new(c)]. A run of new periods begins
// at a new time inside a good input period and goes on while every input
// period it crosses is good; the first new time of a run has no value.
void period_walk(const TypedSeries& in, const NewTimes& out, PeriodRule rule) {
    const int32_t n = in.count;
    const int32_t m = out.count;
    const auto t = [&](int32_t j) { return at(in.times, j); };
    const auto g = [&](int32_t c) { return at(out.times, c); };
    int32_t j = 2;
    int32_t c = 1;
    for (;;) {
        // Start a search for a new run.
        if (c > m) return;
        if (t(j - 1) > g(c)) {
            set_missing(out, c);
            ++c;
            continue;
        }
        while (g(c) > t(j)) {
            if (j == n) {
                missing_from(out, c);
                return;
            }
            ++j;
        }
        if (excluded(in, j - 1) || excluded(in, j)) {
            if (j == n) {
                missing_from(out, c);
                return;
            }
            ++j;
            continue;
        }
        set_missing(out, c);
        ++c;
        if (c > m) return;
        StoreTime v = g(c - 1);
        float sum = 0.0F;
        bool restart = false;
        while (!restart) {
            const StoreTime u = g(c);
            if (t(j) >= u) {
                sum += piece(in, rule, j, v, u);
                at(out.values, c) = period_result(rule, sum, g(c - 1), u);
                at(out.flags, c) = 0;
                if (c == m) return;
                ++c;
                sum = 0.0F;
                v = g(c - 1);
                continue;
            }
            if (j == n) {
                missing_from(out, c);
                return;
            }
            sum += piece(in, rule, j, v, t(j));
            v = t(j);
            ++j;
            if (excluded(in, j)) {
                if (j == n) {
                    missing_from(out, c);
                    return;
                }
                ++j;
                restart = true;
            }
        }
    }
}

}  // namespace

void TSINTI(const TypedSeries& in, const NewTimes& out, int& status) {
    std::array<char, kTypeLength> buf{};
    const std::string_view type = type8(in.type, buf);
    const bool instantaneous = type == "INST-VAL" || type == "INST-CUM";
    const bool periodic = begins(type, "PER-CUM") || begins(type, "PER-AVE");
    const int32_t min_new = begins(type, "PER") ? 2 : begins(type, "INS") ? 1 : 0;
    if (!checked(in, out, min_new, 1, instantaneous || periodic, status)) return;
    if (instantaneous) {
        interpolate_instantaneous(in, out);
    } else {
        interpolate_periods(in, out, begins(type, "PER-CUM"));
    }
}

void TSPCUM(const TypedSeries& in, const NewTimes& out, int& status) {
    std::array<char, kTypeLength> buf{};
    if (!checked(in, out, 2, 2, begins(type8(in.type, buf), "PER-CUM"), status)) return;
    period_walk(in, out, PeriodRule::kCumulative);
}

void TSPAVG(const TypedSeries& in, const NewTimes& out, int& status) {
    std::array<char, kTypeLength> buf{};
    if (!checked(in, out, 2, 2, begins(type8(in.type, buf), "PER-AVE"), status)) return;
    period_walk(in, out, PeriodRule::kAverage);
}

void TSIV2A(const TypedSeries& in, const NewTimes& out, int& status) {
    std::array<char, kTypeLength> buf{};
    const std::string_view type = type8(in.type, buf);
    const int32_t min_new = begins(type, "PER") ? 2 : begins(type, "INS") ? 1 : 0;
    if (!checked(in, out, min_new, 2, type == "INST-VAL", status)) return;
    period_walk(in, out, PeriodRule::kLineAverage);
}
