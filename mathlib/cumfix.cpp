// Repair of cumulative series: "FIXCUMP", "FIXNCDC", "SPKENP".
#include "mathlib/cumfix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

// Cleans up cumulative readings in three ways, each producing a new series from the first
// parameter. FIXCUMP and FIXNCDC turn an option letter into a code, pass the slots' spans to
// FXCUMW or FXNCDW and then finish the result; those workers touch only the spans they are given.
// SPKENP has no separate worker: it finishes the result first and then stores times and values one
// by one. In all three a 0 from start_series ends the call.
constexpr std::array<int32_t, 2> kFixcumpTypes{kExpectSeries, kExpectAny};
constexpr std::array<int32_t, 3> kFixncdcTypes{kExpectSeries, kParamNumber, kExpectAny};
constexpr std::array<int32_t, 1> kOneSeries{kExpectSeries};

// A value equals the marker within this.
constexpr float kMarkerTolerance = 0.0001F;

// A rise from one valid value to the next of this or more is a spike.
constexpr float kSpikeLimit = 200.0F;
// The restart window on 1 October, minutes past midnight.
constexpr int32_t kRestartMonth = 10;
// Both ends of the window belong to it.
constexpr int32_t kRestartFirstMinute = 10;
constexpr int32_t kRestartLastMinute = 90;

// The position (1-based) of the first character of option word k in the
// letters; 0 after the message (status -1) when it is none of them.
int32_t option_letter(int32_t k, std::string_view letters, int& status) {
    // Only the first character counts, and case matters: any word beginning with "C" selects the
    // first letter of "CM".
    const char letter = FNPARM.PARNAM(k).view().front();
    const std::size_t at = letters.find(letter);
    if (at == std::string_view::npos) {
        fn_fail(status, "*** ERROR : ", letter, " NOT A VALID FLAG");
        return 0;
    }
    return static_cast<int32_t>(at) + 1;
}

// A restart of the running value of "SPKENP": 1 October, 00:10 to 01:30.
bool restart_time(StoreTime time) {
    int32_t day = 0;
    int32_t minutes = 0;
    DAYSTM(TWINDO.IBASDY, time, day, minutes);
    if (minutes < kRestartFirstMinute || minutes > kRestartLastMinute) return false;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day_of_month = 0;
    // NODATE is ruled out before DAYYMD is asked to split the day.
    if (day == NODATE || DAYYMD(day, year, month, day_of_month) != 0) return false;
    return month == kRestartMonth && day_of_month == 1;
}

}  // namespace

// Compares each value with the highest valid one so far, not with its neighbour. From 5, 3, 4, 6
// raising gives 5, 5, 5, 6, while the other option makes both 3 and 4 missing.
void FXCUMW(std::span<const float> v, int32_t n, int32_t option, std::span<const int32_t> f,
            std::span<float> rv, std::span<int32_t> rf, int& status) {
    status = 0;
    const std::size_t count = common_count(n, {v.size(), f.size(), rv.size(), rf.size()});
    // The copy comes first, so the loop need only write the elements it changes; leading missing
    // ones pass through as they are.
    std::copy_n(v.begin(), count, rv.begin());
    std::copy_n(f.begin(), count, rf.begin());
    const auto b = static_cast<std::size_t>(
        std::ranges::find_if(f.first(count), [](int32_t flag) { return !flag_missing(flag); }) -
        f.begin());
    // Also covers a series with no valid element, where b equals count.
    if (b + 1 >= count) return;
    float highest = v[b];
    for (std::size_t j = b + 1; j < count; ++j) {
        if (f[j] == kFlagMissing) continue;
        // A rejected value never lowers the maximum, so one reading that is too high affects
        // everything after it until the series passes it.
        if (v[j] >= highest) {
            highest = v[j];
        } else if (option == kCumRaise) {
            rv[j] = highest;
        } else {
            rv[j] = RMISS;
            rf[j] = kFlagMissing;
        }
    }
}

// Markers are only counted as they pass; their outputs are written when the run ends, because the
// share depends on a value not yet read.
void FXNCDW(std::span<const float> v, int32_t n, float marker, int32_t option,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status) {
    status = 0;
    const std::size_t count = common_count(n, {v.size(), f.size(), rv.size(), rf.size()});
    const float missing = MISSLS.XMISS(1);
    std::size_t run = 0;  // markers in the current run
    const auto fill = [&](std::size_t from, std::size_t to, float value, int32_t flag) {
        std::fill(rv.begin() + static_cast<std::ptrdiff_t>(from),
                  rv.begin() + static_cast<std::ptrdiff_t>(to), value);
        std::fill(rf.begin() + static_cast<std::ptrdiff_t>(from),
                  rf.begin() + static_cast<std::ptrdiff_t>(to), flag);
    };
    for (std::size_t j = 0; j < count; ++j) {
        if (std::fabs(v[j] - marker) <= kMarkerTolerance) {
            // The input flag of a marker is not looked at; the fill that closes the run sets the
            // output flag.
            ++run;
        } else if (run == 0) {
            rv[j] = v[j];
            rf[j] = f[j];
        } else {
            if (option == kMarkerMissing || ISMISS(v[j])) {
                fill(j - run, j + 1, missing, kFlagMissing);
            } else {
                // With marker 999 and "U", the values 999, 999, 6 have run = 2 at the 6, so three
                // elements get 6 / 3 = 2 and the total is kept. The fill ends at j + 1 to include
                // the closing value.
                fill(j - run, j + 1, v[j] / static_cast<float>(run + 1), kFlagValid);
            }
            run = 0;
        }
    }
    // A run still open here has no closing amount to share. With run = 0 the range is empty and
    // nothing changes.
    fill(count - run, count, missing, kFlagMissing);
}

void FIXCUMP(int& status) {
    const int32_t r = start_series(kFixcumpTypes, {}, status);
    if (r == 0) return;
    // The position in "CM" is itself the CumOption code, so the letters' order must not change.
    const int32_t option = option_letter(2, "CM", status);
    if (option == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    FXCUMW(slot_values(s, n), n, option, slot_flags(s, n), slot_values(r, n), slot_flags(r, n),
           status);
    finish_series(s, r);
}

void FIXNCDC(int& status) {
    const int32_t r = start_series(kFixncdcTypes, {}, status);
    if (r == 0) return;
    const int32_t option = option_letter(3, "MU", status);
    if (option == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(s);
    // option_letter counts from 1 because its 0 means failure, while MarkerOption starts at 0;
    // hence the subtraction.
    FXNCDW(slot_values(s, n), n, FNPARM.PVAL(2), option - 1, slot_flags(s, n), slot_values(r, n),
           slot_flags(r, n), status);
    finish_series(s, r);
}

void SPKENP(int& status) {
    const int32_t r = start_series(kOneSeries, {}, status);
    if (r == 0) return;
    const int32_t s = FNPARM.IPARM(1);
    finish_series(s, r);
    const int32_t n = VARLST.NDATA(s);
    const auto v = slot_values(s, n);
    const auto f = slot_flags(s, n);
    const auto t = slot_times(s, n);
    const auto first = std::ranges::find(f, kFlagValid);
    // The first valid element seeds the running value and needs at least one element after it.
    if (first == f.end() || first + 1 == f.end()) {
        fn_fail(status, " **** Error - SPKENP - No valid data in input");
        return;
    }
    float running = v[static_cast<std::size_t>(first - f.begin())];
    for (int32_t j = 1; j <= n; ++j) {
        const auto i = static_cast<std::size_t>(j - 1);
        VARLST.VTIME(j, r) = t[i];
        if (f[i] > kFlagValid) {
            store_missing(r, j);
            // The running value survives a gap: the next valid value is judged against the last
            // one stored before it.
            continue;
        }
        // At a restart the base is the value itself, so it is accepted whatever its size, even
        // below the old running value.
        const float base = restart_time(t[i]) ? std::max(0.0F, v[i]) : running;
        // From a running value of 10, the values 12, 250, 11, 15 give 12, 12, 12, 15: 250 is 238
        // above 12 and 11 lies below it. A lasting jump of 200 or more therefore holds the old
        // value until a restart.
        running = (std::fabs(v[i] - base) < kSpikeLimit && v[i] > base) ? v[i] : base;
        store_value(r, j, running);
    }
}
