// TTSR, TTSI: summaries of a series over new periods.
#include "mathlib/ttsfunc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "mathlib/duration.h"
#include "mathlib/fnkit.h"
#include "mathlib/regrid.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"

namespace {


constexpr int32_t kNewHeaderWords = 68;
constexpr std::size_t kTypeLength = 8;
constexpr int32_t kMonthMinutes = 43200;
// The least interval of the month class: from it on the workers take a
// period's length from the interval (February's 41760 minutes included).
constexpr int32_t kMonthClassLeast = 40000;

enum class Worker { kInstantaneous, kPeriodAverage, kPeriodAmount };

// One point of the walk: a time, a value and whether the value may be used.
struct Point {
    StoreTime time = 0.0;
    float value = 0.0F;
    bool valid = false;
};

// The part of a period amount not yet given to a period, by input point
// (from 1): a work area of the walk, holding nothing from one call to the
// next.
std::array<std::optional<float>, NTSV + 1> period_rests;

// What one new period gathers.
struct Period {
    int32_t missing = 0;
    int32_t valid = 0;
    double integral = 0.0;
    double covered = 0.0;
    bool extreme_set = false;
    float largest = 0.0F;
    float smallest = 0.0F;
    bool accumulated = false;
    double sum = 0.0;
    Point end;                 // the point at the period's end
    bool interpolated = false; // the end was interpolated, not an input at T
};

class Walk {
public:
    Walk(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, Worker worker,
         int32_t interval)
        : in_(in), rule_(rule), out_(out), worker_(worker), interval_(interval),
          rest_(std::span(period_rests).first(std::min<std::size_t>(std::max(in.count, 0), NTSV) + 1)) {
        std::ranges::fill(rest_, std::nullopt);
    }

    int32_t run();

private:
    StoreTime t(int32_t i) const { return in_.times[static_cast<std::size_t>(i) - 1]; }
    StoreTime g(int32_t c) const { return out_.times[static_cast<std::size_t>(c) - 1]; }

    Point point(int32_t i) const {
        const auto e = static_cast<std::size_t>(i) - 1;
        float value = rest_[static_cast<std::size_t>(i)].value_or(in_.values[e]);
        const bool valid = in_.flags[e] != kFlagMissing && !ISMISS(in_.values[e]);
        return {t(i), value, valid};
    }

    void add(Period& p, const Point& from, const Point& to, bool counts) const;
    Point at_end(const Point& from, const Point& next, StoreTime end, int32_t next_index);
    float result(const Period& p, bool first) const;

    const TtsInput& in_;
    const TtsRule& rule_;
    const TtsOutput& out_;
    Worker worker_;
    int32_t interval_;
    StoreTime e_ = 0.0;
    StoreTime d_ = 0.0;
    bool have_d_ = false;
    bool first_period_ = true;
    // The part of a period amount not yet given to a period, once the amount
    // has been split at a period's end (period_rests).
    std::span<std::optional<float>> rest_;
};

void Walk::add(Period& p, const Point& from, const Point& to, bool counts) const {
    if (!to.valid) return;
    StoreTime length = to.time - from.time;
    if (first_period_ && worker_ != Worker::kInstantaneous) {
        length = have_d_ ? std::min(e_, d_) : e_;
    }
    if (from.valid) {
        const float previous = worker_ == Worker::kPeriodAmount ? 0.0F : from.value;
        p.integral += (static_cast<double>(previous) + to.value) / 2.0 * length;
        p.covered += length;
        p.largest = p.extreme_set ? std::max(p.largest, from.value) : from.value;
        p.smallest = p.extreme_set ? std::min(p.smallest, from.value) : from.value;
        p.extreme_set = true;
    }
    p.largest = p.extreme_set ? std::max(p.largest, to.value) : to.value;
    p.smallest = p.extreme_set ? std::min(p.smallest, to.value) : to.value;
    p.extreme_set = true;
    if (counts) ++p.valid;
    p.sum += to.value;
    p.accumulated = true;
}

// The point at the period's end between from and the valid input next
// (index next_index) lying after it: on the straight line, or for period
// amounts the share of next's amount up to the end, the rest kept for the
// next period.
Point Walk::at_end(const Point& from, const Point& next, StoreTime end, int32_t next_index) {
    Point p{end, RMISS, false};
    const auto span = static_cast<float>(next.time - from.time);
    const auto part = static_cast<float>(end - from.time);
    if (worker_ == Worker::kPeriodAmount) {
        const float share = span > 0.0F ? next.value * part / span : 0.0F;
        rest_[static_cast<std::size_t>(next_index)] = next.value - share;
        p.value = share;
        p.valid = true;
        return p;
    }
    if (!from.valid || !next.valid || span <= 0.0F) return p;
    p.value = from.value + (next.value - from.value) * part / span;
    p.valid = true;
    return p;
}

float Walk::result(const Period& p, bool first) const {
    const bool exact_end = !p.interpolated && p.end.valid;
    const int32_t total = p.valid + p.missing;
    int64_t allowed = rule_.allowed;
    if (rule_.treat == kTreatFraction) {
        // An allowance above the period's count is that count.
        const double share = std::floor(static_cast<double>(total) * rule_.fraction);
        allowed = share >= total ? total : static_cast<int64_t>(std::max(share, 0.0));
    }
    const bool count_missing = !(rule_.function == kTtsEndValue && exact_end);
    if (count_missing && p.missing > allowed) return RMISS;
    if (first && p.interpolated) return RMISS;
    switch (rule_.function) {
        case kTtsMax: return p.extreme_set ? p.largest : RMISS;
        case kTtsMin: return p.extreme_set ? p.smallest : RMISS;
        case kTtsIntegral: return p.covered > 0.0 ? static_cast<float>(p.integral) : RMISS;
        case kTtsAverage:
            return p.covered > 0.0 ? static_cast<float>(p.integral / p.covered) : RMISS;
        case kTtsEndValue: return p.end.valid ? p.end.value : RMISS;
        case kTtsCount: return static_cast<float>(std::max(p.valid, 1));
        case kTtsAccumulate: return p.accumulated ? static_cast<float>(p.sum) : RMISS;
        default: return RMISS;
    }
}

int32_t Walk::run() {
    const int32_t n = in_.count;
    const int32_t m = out_.count;
    for (int32_t c = 1; c <= m; ++c) {
        out_.values[static_cast<std::size_t>(c) - 1] = RMISS;
        out_.flags[static_cast<std::size_t>(c) - 1] = kFlagMissing;
    }
    if (n < 1 || m < 1) return 0;
    int32_t c = 1;
    while (c <= m && g(c) < t(1)) ++c;
    if (c > m) return 0;

    // The first period walked is the one ending at the first new time not
    // before the data: grid times before the data change nothing. Past the
    // grid's first time its length is the gap to the new time before; at the
    // first, the interval (a month's as the driver gives it, February's
    // included) or the gap to the second.
    const StoreTime first_end = g(c);
    if (c > 1) {
        e_ = first_end - g(c - 1);
    } else {
        e_ = (m == 1 || interval_ >= kMonthClassLeast) ? minutes_store_time(interval_) : g(2) - g(1);
    }
    have_d_ = n >= 2 && t(2) != t(1);
    d_ = n >= 2 ? t(2) - t(1) : 0.0;
    const StoreTime first_start = first_end - e_;
    int32_t gi = 1;
    for (int32_t i = 1; i <= n && t(i) <= first_start; ++i) gi = i;
    int32_t first_missing = 0;
    if (interval_ > 0 && have_d_) {
        const float offset = worker_ == Worker::kInstantaneous ? 0.1F : 1.1F;
        const int32_t lacking =
            worker_ == Worker::kInstantaneous && rule_.function == kTtsAccumulate ? 1 : 0;
        const double steps = std::trunc(e_ / d_ + 0.01);
        const double before = std::trunc((first_end - t(gi)) / d_ + offset);
        first_missing = static_cast<int32_t>(std::clamp(steps - before - lacking, 0.0, 1e9));
    }

    // The first period holds the points after its start, as a later one
    // holds those after the end before it: an input at or before the start
    // is only the previous point. A period of no length (TTSI onto one new
    // time) has its start at its end: an input there is its end point.
    const bool input_before = first_start < first_end && t(gi) <= first_start;
    Point previous = point(input_before ? gi : (gi > 1 ? gi - 1 : 1));
    if (worker_ == Worker::kPeriodAmount) previous.value = 0.0F;
    int32_t idx = input_before ? gi + 1 : gi;
    int32_t walked = 0;
    for (; c <= m; ++c) {
        const StoreTime end = g(c);
        Period p;
        p.missing = first_period_ ? first_missing : 0;
        bool closed = false;
        while (!closed) {
            if (idx > n) return walked;  // the inputs ran out inside this period
            Point q = point(idx);
            if (worker_ == Worker::kPeriodAmount && have_d_ && e_ < d_ && q.time == previous.time) {
                q.value *= static_cast<float>(e_ / d_);
            }
            if (!q.valid) {
                ++p.missing;
                if (q.time < end) {
                    ++idx;
                    continue;
                }
                // An invalid point at or after the end: every invalid point up
                // to the next valid input counts here, and again from the
                // next period, which reads them anew.
                const int32_t restart = idx;
                int32_t next = idx + 1;
                while (next <= n && !point(next).valid) {
                    ++p.missing;
                    ++next;
                }
                if (next > n) return walked;
                const Point v = point(next);
                if (v.time <= end) {
                    add(p, previous, v, true);
                    previous = v;
                    p.end = v;
                    idx = next + 1;
                } else {
                    p.end = at_end(previous, v, end, next);
                    p.interpolated = true;
                    add(p, previous, p.end, false);
                    previous = p.end;
                    idx = restart;
                }
                closed = true;
            } else if (q.time < end) {
                add(p, previous, q, true);
                previous = q;
                ++idx;
            } else if (q.time == end) {
                add(p, previous, q, true);
                previous = q;
                p.end = q;
                ++idx;
                closed = true;
            } else {
                p.end = at_end(previous, q, end, idx);
                p.interpolated = true;
                add(p, previous, p.end, false);
                previous = p.end;
                closed = true;
            }
        }
        const float value = result(p, first_period_);
        out_.values[static_cast<std::size_t>(c) - 1] = value;
        out_.flags[static_cast<std::size_t>(c) - 1] =
            value == RMISS || ISMISS(value) ? kFlagMissing : 0;
        first_period_ = false;
        ++walked;
    }
    return walked;
}

void run_worker(Worker worker, const TtsInput& in, const TtsRule& rule, const TtsOutput& out,
                int32_t& periods, int32_t interval, int& status) {
    Walk walk(in, rule, out, worker, interval);
    periods = walk.run();
    status = 0;
}

// --- the driver ---------------------------------------------------------------

constexpr std::array<int32_t, 6> kTtsrTypes{kExpectSeries, kExpectAny, kExpectAny,
                                            kExpectAny,    kExpectAny, kExpectAny};
constexpr std::array<int32_t, 5> kTtsiTypes{kExpectSeries, kExpectSeries, kExpectAny,
                                            kExpectAny,    kExpectAny};

struct FunctWord {
    std::string_view word;
    int32_t code;
};
constexpr std::array<FunctWord, 7> kFunctWords{{{"MAX", kTtsMax},
                                                {"MIN", kTtsMin},
                                                {"ITG", kTtsIntegral},
                                                {"AVE", kTtsAverage},
                                                {"INT", kTtsEndValue},
                                                {"NUM", kTtsCount},
                                                {"ACC", kTtsAccumulate}}};

int32_t funct_code(std::string_view funct) {
    const std::string_view head = funct.substr(0, std::min<std::size_t>(3, funct.size()));
    for (const FunctWord& f : kFunctWords) {
        if (f.word == head) return f.code;
    }
    return 0;
}

bool begins(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}


// Minutes of the calendar month holding the store time (24:00 belongs to the
// day that ends).
int32_t month_minutes(StoreTime time) {
    int32_t day = 0;
    int32_t minutes = 0;
    DAYSTM(TWINDO.IBASDY, time, day, minutes);
    int32_t year = 0;
    int32_t month = 0;
    int32_t mday = 0;
    if (day == NODATE || DAYYMD(day, year, month, mday) != 0) return kMonthMinutes;
    return (calendar_day(year, month + 1, 1) - calendar_day(year, month, 1)) * kMinutesPerDay;
}

}  // namespace

void TTSINS(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status) {
    run_worker(Worker::kInstantaneous, in, rule, out, periods, interval, status);
}

void TTSPAV(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status) {
    run_worker(Worker::kPeriodAverage, in, rule, out, periods, interval, status);
}

void TTSPCM(const TtsInput& in, const TtsRule& rule, const TtsOutput& out, int32_t& periods,
            int32_t interval, int& status) {
    run_worker(Worker::kPeriodAmount, in, rule, out, periods, interval, status);
}

void TTSDSP(const TtsInput& in, std::string_view type, std::string_view funct,
            std::string_view treat, const TtsOutput& out, int32_t& periods, int32_t interval,
            int& status) {
    status = 0;
    periods = 0;
    TtsRule rule;
    rule.function = funct_code(funct);
    if (rule.function == 0) {
        write_fmt(LUOUT, "(A,1X,A)", " ERROR - INVALID FUNCT -- ",
                  funct.substr(0, std::min<std::size_t>(3, funct.size())));
        status = -1;
        return;
    }
    // The word is read as one integer with its "#" and "%" blanked; "#"
    // makes it a count of missing values, "%" a percentage, neither none.
    FixedText<10> word = treat;
    const bool count_mode = word.view().find('#') != std::string_view::npos;
    const bool fraction_mode = !count_mode && word.view().find('%') != std::string_view::npos;
    for (char& ch : word.span()) {
        if (ch == '#' || ch == '%') ch = ' ';
    }
    int read_status = 0;
    const int32_t number = TXTTOI(word.view(), 1, 10, read_status);
    if (read_status != 0) {
        write_fmt(LUOUT, "(A,1X,A)", " ERROR - INVALID TREAT PARAMETER --- ", treat);
        status = -1;
        return;
    }
    if (count_mode) {
        rule.allowed = number;
    } else if (fraction_mode) {
        rule.treat = kTreatFraction;
        rule.fraction = number / 100.0;
    }
    if (begins(type, "PER-CUM")) {
        TTSPCM(in, rule, out, periods, interval, status);
    } else if (begins(type, "PER-AVE")) {
        TTSPAV(in, rule, out, periods, interval, status);
    } else if (begins(type, "INST-")) {
        TTSINS(in, rule, out, periods, interval, status);
    } else {
        write_fmt(LUOUT, "(A,1X,A)", " ERROR - INVALID TYPE --- ", type);
        status = -1;
        return;
    }
    status = 0;
}

void TTSDRV(int& status) {
    status = 0;
    const std::string_view name = FNPARM.FUNNAM.trimmed();
    const bool regular = name == "TTSR";
    if (!regular && name != "TTSI") {
        write_free(LUOUT, " *** ERROR : TS FUNCTION NOT RECOGNIZED");
        status = -1;
        return;
    }
    // The parameter kinds and count are checked first, so that a wrong call
    // gets its message instead of reading a parameter that is no series.
    const int32_t least = regular ? 4 : 3;
    const int32_t nparm = FNPARM.NPARM;
    const int32_t nexp = nparm >= least && nparm <= least + 2 ? nparm : least;
    if (regular) {
        FNPCHK(nexp, kTtsrTypes, 0, {}, 0, {}, status);
    } else {
        FNPCHK(nexp, kTtsiTypes, 0, {}, 0, {}, status);
    }
    if (status != 0) return;
    // Series 1 is read after the result's times and values are laid out.
    if (FNPARM.IOUT != 0) OUTCHK(FNPARM.IOUT, FNPARM.IPARM(1), LUOUT, status);
    if (status != 0) return;

    if (regular) {
        start_result(1, kKindRegular, status);
    } else {
        STHDPV(2, status);
    }
    if (status != 0) {
        write_free(LUOUT, " FATAL - ERROR RETURNED FROM STHDPV ROUTINE ", status);
        return;
    }
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    GridInterval grid;
    if (regular) {
        interval_minutes(LUOUT, FNPARM.PARNAM(2).view(), grid, status);
        int32_t offset = 0;
        if (status == 0) CD2MIN(LUOUT, FNPARM.PARNAM(3).view(), offset, status);
        if (status != 0) {
            write_free(LUOUT, " FATAL - ERROR RETURNED FROM CD2MIN ROUTINE ", status);
            return;
        }
        if (offset > grid.minutes) {
            write_free(LUOUT, "*** OFFSET > INTERVAL ***");
            status = -1;
            return;
        }
        lay_result_grid(grid, offset, status);
        if (status != 0) return;
    } else {
        // The frame of series 2: its count, times and kind; no value yet.
        for (int32_t c = 1; c <= VARLST.NDATA(r); ++c) {
            VARLST.VALUE(c, r) = RMISS;
            VARLST.VFLAG(c, r) = kFlagMissing;
        }
    }

    const int32_t type_param = regular ? 6 : 5;
    const std::string_view type_word =
        type_param <= nparm ? FNPARM.PARNAM(type_param).view() : std::string_view{};
    const bool typed = begins(type_word, "INST-") || begins(type_word, "PER-A") ||
                       begins(type_word, "PER-C");
    const std::string_view series_type = VARLST.TYPES(s).view().substr(0, kTypeLength);
    const std::string_view type = typed ? type_word : series_type;

    // A calendar month is as long as the month of the first new time.
    int32_t interval = grid.minutes;
    if (regular && grid.period == kMonthMinutes && grid.periods == 1 && VARLST.NDATA(r) > 0) {
        interval = month_minutes(VARLST.VTIME(1, r));
    }
    const int32_t funct_param = regular ? 4 : 3;
    const int32_t treat_param = funct_param + 1;
    const std::string_view funct = FNPARM.PARNAM(funct_param).view();
    const std::string_view treat =
        treat_param <= nparm ? FNPARM.PARNAM(treat_param).view() : std::string_view{};
    const TtsInput in{VARLST.NDATA(s), VARLST.VALUE.column(s), VARLST.VTIME.column(s),
                      VARLST.VFLAG.column(s)};
    const TtsOutput out{VARLST.NDATA(r), VARLST.VALUE.column(r), VARLST.VTIME.column(r),
                        VARLST.VFLAG.column(r)};
    int32_t periods = 0;
    TTSDSP(in, type, funct, treat, out, periods, regular ? interval : 0, status);

    VARLST.NVHEAD(r) = kNewHeaderWords;
    std::copy_n(VARLST.UNITS(s).data(), kTypeLength, VARLST.UNITS(r).data());
    switch (funct_code(funct)) {
        case kTtsMax:
        case kTtsMin:
        case kTtsEndValue: set_type(r, series_type); break;
        case kTtsIntegral:
        case kTtsAccumulate: set_type(r, "PER-CUM"); break;
        case kTtsAverage: set_type(r, "PER-AVER"); break;
        case kTtsCount:
            set_type(r, "PER-CUM");
            set_units(r, "UNITS");
            break;
        default: break;
    }
}
