// Duration texts and the regular grid of result times over the time window.
#include "mathlib/duration.h"

#include <algorithm>
#include <array>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/timewin.h"

namespace {

// Three letters a unit, in matching order, and the minutes of each.
constexpr std::string_view kUnitNames = "MINHOUDAYWEETRISEMMONYEA";
constexpr auto kUnitMinutes =
    std::to_array<int64_t>({1, 60, kMinutesPerDay, 10080, 14400, 21600, 43200, 525600});

constexpr std::string_view kRangeMessage = "*** Time spec < 0 or > 1 Year  ";

void report_duration(int32_t unit, std::string_view reason, std::string_view text, int& status) {
    write_free(unit, reason, text, " ***");
    status = -1;
}

// The calendar periods among the units: what INTADD steps by the calendar.
bool is_calendar_unit(int64_t factor) {
    return factor == 14400 || factor == 21600 || factor == 43200 || factor == 525600;
}

// (d1, m1) lies before (d2, m2), compared day first and then minutes.
bool before(int32_t d1, int32_t m1, int32_t d2, int32_t m2) {
    return d1 < d2 || (d1 == d2 && m1 < m2);
}

// A time as minutes from the start of day 0, also for minutes outside 1 ..
// 1440.
int64_t instant(int32_t day, int32_t minutes) { return int64_t{day} * kMinutesPerDay + minutes; }

// The interval whose standard boundaries INTOFS knows: a calendar period, or
// a length of up to a day or of a week; 0 when the length has none.
int32_t boundary_interval(const GridInterval& interval) {
    if (interval.period > 0) return interval.period;
    if (interval.minutes <= kMinutesPerDay || interval.minutes == 10080) return interval.minutes;
    return 0;
}

// One end of the grid: the time moved to the interval's next boundary, then
// shifted back to the offset within the interval before it. Times of a plain
// interval are normalised so that they compare correctly with the window;
// calendar times keep their minutes, as INTADD does.
void grid_end(const GridInterval& interval, int32_t offset, int32_t& day, int32_t& minutes) {
    const int32_t bounded = boundary_interval(interval);
    int32_t boundary_offset = 0;
    if (bounded > 0) INTOFS(day, minutes, bounded, 1, boundary_offset);
    if (offset <= 0) return;
    minutes = minutes - interval.minutes + offset;
    if (interval.period == 0) DAYNRM(day, minutes, day, minutes);
}

// Whole steps of the interval from (d1, m1) to (d2, m2), as INTCNT counts
// them: calendar periods by the calendar, lengths by the minutes.
int64_t grid_count(const GridInterval& interval, int32_t d1, int32_t m1, int32_t d2, int32_t m2) {
    if (interval.period > 0) return INTCNT(interval.period, 0, d1, m1, d2, m2) / interval.periods;
    return (instant(d2, m2) - instant(d1, m1)) / interval.minutes;
}

// The duration's minutes and the unit it was written in (its minutes a
// unit); status as CD2MIN's, the message written on failure.
void read_duration(int32_t unit, std::string_view text, int32_t& minutes, int64_t& factor, int& status) {
    status = 0;
    FixedText<10> work;
    int n = 0;
    NOBLNK(text, work.span(), n);
    if (n < 2) {
        report_duration(unit, "*** Time spec too short ", text, status);
        return;
    }
    const std::string_view duration = work.view().substr(0, static_cast<std::size_t>(n));
    const int p = SCANEX(duration, 1, n, "0123456789", 1, 10);
    if (p == 0) {
        report_duration(unit, "*** No duration specified ", text, status);
        return;
    }
    int read_status = 0;
    const int32_t number = p > 1 ? TXTTOI(duration, 1, p - 1, read_status) : 0;
    if (p == 1 || read_status != 0) {
        report_duration(unit, "*** Could not read number ", text, status);
        return;
    }
    int last = n;
    if (duration[static_cast<std::size_t>(last) - 1] == '|' ||
        duration[static_cast<std::size_t>(last) - 1] == '>') {
        --last;
    }
    const auto length = static_cast<std::size_t>(std::clamp(last - p + 1, 0, 3));
    const std::string_view unit_text = duration.substr(static_cast<std::size_t>(p) - 1, length);
    factor = 0;
    for (std::size_t u = 0; u < kUnitMinutes.size() && factor == 0; ++u) {
        if (kUnitNames.substr(3 * u, length) == unit_text) factor = kUnitMinutes[u];
    }
    if (factor == 0) {
        report_duration(unit, "*** Time units not recognized ", text, status);
        return;
    }
    const int64_t total = int64_t{number} * factor;
    if (total > kMaxDurationMinutes || total < 0) {
        report_duration(unit, kRangeMessage, text, status);
        return;
    }
    minutes = static_cast<int32_t>(total);
}

// The times of grid_step from (day, minutes), at(n) n steps on, as whole
// minutes after the base day's midnight.
GridSteps grid_steps(const GridInterval& interval, int32_t day, int32_t minutes, double base) {
    if (interval.period > 0) return GridSteps::by_interval(interval.period, 0, interval.periods, day, minutes, base);
    return GridSteps::by_length(interval.minutes, day, minutes, base);
}

}  // namespace

void CD2MIN(int32_t unit, std::string_view text, int32_t& minutes, int& status) {
    int64_t factor = 0;
    read_duration(unit, text, minutes, factor, status);
}

void interval_minutes(int32_t unit, std::string_view text, GridInterval& interval, int& status) {
    int32_t read = 0;
    int64_t factor = 0;
    read_duration(unit, text, read, factor, status);
    if (status != 0) return;
    if (read < 1) {
        report_duration(unit, kRangeMessage, text, status);
        return;
    }
    interval.minutes = read;
    interval.period = is_calendar_unit(factor) ? static_cast<int32_t>(factor) : 0;
    interval.periods = interval.period > 0 ? static_cast<int32_t>(read / factor) : 0;
}

void grid_step(const GridInterval& interval, int64_t n, int32_t day, int32_t minutes, int32_t& out_day,
               int32_t& out_minutes) {
    if (interval.period > 0) {
        const int64_t periods = std::clamp<int64_t>(n * interval.periods, INT32_MIN, INT32_MAX);
        INTADD(interval.period, 0, static_cast<int32_t>(periods), day, minutes, out_day, out_minutes);
        return;
    }
    const int64_t at = instant(day, minutes) + n * interval.minutes;
    // Minute 0 of a day is minute 1440 of the day before.
    const int64_t days = at >= 1 ? (at - 1) / kMinutesPerDay : -((kMinutesPerDay - at) / kMinutesPerDay);
    out_day = static_cast<int32_t>(std::clamp<int64_t>(days, INT32_MIN, INT32_MAX));
    out_minutes = static_cast<int32_t>(at - days * kMinutesPerDay);
}

void grid_layout(const GridInterval& interval, int32_t offset, int32_t& first_day, int32_t& first_minutes,
                 int32_t& count, int& status) {
    status = 0;
    const TimeWindow& w = TWINDO;
    int32_t sd = w.TWSDAY;
    int32_t sm = w.TWSMIN == 0 ? 1 : w.TWSMIN;
    int32_t ed = w.TWEDAY;
    int32_t em = w.TWEMIN == 0 ? kMinutesPerDay : w.TWEMIN;
    grid_end(interval, offset, sd, sm);
    grid_end(interval, offset, ed, em);
    // Each end lies within an interval or two of the window's edge; the bound
    // only guards against a window whose days no calendar step can move.
    for (int step = 0; step <= kMaxResultValues && before(sd, sm, w.TWSDAY, w.TWSMIN); ++step) {
        grid_step(interval, 1, sd, sm, sd, sm);
    }
    for (int step = 0; step <= kMaxResultValues && before(w.TWEDAY, w.TWEMIN, ed, em); ++step) {
        grid_step(interval, -1, ed, em, ed, em);
    }
    int64_t n = grid_count(interval, sd, sm, ed, em) + 1;
    // The steps above compare a calendar time's day before its minutes, which
    // an offset can carry outside the day: times that lie before the window's
    // start or after its end are left out here.
    const int64_t start = instant(w.TWSDAY, w.TWSMIN);
    const int64_t end = instant(w.TWEDAY, w.TWEMIN);
    if (n <= kMaxResultValues + 2) {
        while (n > 0 && instant(sd, sm) < start) {
            grid_step(interval, 1, sd, sm, sd, sm);
            --n;
        }
        const auto time_at = [&](int64_t k) {
            int32_t day = 0;
            int32_t minutes = 0;
            grid_step(interval, k, sd, sm, day, minutes);
            return instant(day, minutes);
        };
        while (n > 0 && time_at(n - 1) > end) --n;
    }
    if (n > kMaxResultValues) {
        fn_fail(status, "*** ERROR : NUMBER OF DEPENDENT OBS > MAX");
        return;
    }
    first_day = sd;
    first_minutes = sm;
    count = static_cast<int32_t>(std::max<int64_t>(n, 0));
}

void fill_grid(const GridInterval& interval, int32_t first_day, int32_t first_minutes, int32_t count,
               float value, int32_t flag, int32_t kind) {
    const int32_t r = FNPARM.IOUT;
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, NTSV));
    const std::span<StoreTime> times = VARLST.VTIME.column(r);
    grid_steps(interval, first_day, first_minutes, TWINDO.IBASDY).days(0, times.first(n));
    std::fill_n(VARLST.VALUE.column(r).begin(), n, value);
    std::fill_n(VARLST.VFLAG.column(r).begin(), n, flag);
    VARLST.NDATA(r) = count;
    VARLST.VKIND(r) = kind;
}

void lay_result_grid(const GridInterval& interval, int32_t offset, int& status) {
    int32_t day = 0;
    int32_t minutes = 0;
    int32_t count = 0;
    grid_layout(interval, offset, day, minutes, count, status);
    if (status != 0) return;
    fill_grid(interval, day, minutes, count, RMISS, kFlagMissing, kKindRegular);
}

void define_series_result(int32_t kind, int& status) {
    define_result(kind, status);
    if (status != 0 || VARLST.VKIND(FNPARM.IOUT) > kKindIrregular) {
        status = -1;
        return;
    }
    // A new slot still holds the kind of its last variable.
    VARLST.VKIND(FNPARM.IOUT) = kind;
}

void RGGRID(std::string_view text, int32_t offset, int& status) {
    define_series_result(kKindRegular, status);
    if (status != 0) return;
    GridInterval interval;
    interval_minutes(LUOUT, text, interval, status);
    if (status != 0) return;
    lay_result_grid(interval, offset, status);
}
