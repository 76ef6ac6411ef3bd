// Intervals, time windows, and minutes versus real day numbers.
#include "support/timewin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/clock.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/numtext.h"
#include "support/tokenizer.h"

namespace {

// The order matters to GridSteps: it stores a step as its value here plus 1 and casts it back,
// keeping 0 for a plain interval.
enum class Step { TriMonth, SemiMonth, Month, Year, Plain };

// How INTCNT and INTADD step by an interval of a minutes.
Step stepOf(int64_t a) {
    if (a == 14400) return Step::TriMonth;
    if (a == 21600) return Step::SemiMonth;
    // Months of any length fall in this range: 28 days are 40320 minutes and 31 days are 44640.
    // The year range below likewise takes in both 365 days (525600) and 366 days (527040).
    if (a >= 40000 && a <= 44999) return Step::Month;
    if (a >= 520001 && a <= 529999) return Step::Year;
    return Step::Plain;
}

// A unit_flag of 1 means the interval is in days. The product is formed in 64 bits, since a large
// count of days would overflow 32.
int64_t minutesOf(int32_t interval, int unit_flag) {
    return unit_flag == 1 ? static_cast<int64_t>(interval) * kMinutesPerDay : interval;
}

// Holds an out-of-range value at the nearest 32-bit limit instead of letting it wrap round to the
// other sign.
int32_t narrow(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// For December this asks calendar_day for month 13, so calendar_day must read that as January of
// the next year. daysInMonth and the stepping in calendarAddFrom lean on the same rule.
int32_t lastDayOfMonth(int32_t y, int32_t m) { return calendar_day(y, m + 1, 1) - 1; }

int32_t daysInMonth(int32_t y, int32_t m) { return calendar_day(y, m + 1, 1) - calendar_day(y, m, 1); }

// One of the last two days of its month: two days later is another month.
bool isEndDay(int32_t daynum) {
    int32_t y = 0, m = 0, d = 0, y2 = 0, m2 = 0, d2 = 0;
    DAYYMD(daynum, y, m, d);
    // 30 January plus 2 is 1 February, so it is an end day; 29 January plus 2 is still January, so
    // it is not.
    DAYYMD(daynum + 2, y2, m2, d2);
    return m2 != m;
}

// A day taken apart for calendar steps: its date and whether it is one of
// the last two days of its month. dated is false for a day before year 0,
// which no calendar step moves.
struct CalendarStart {
    int32_t daynum = 0;
    int32_t y = 0, m = 0, dd = 0;
    bool end_day = false;
    bool dated = false;
};

CalendarStart calendarStart(int32_t daynum) {
    CalendarStart s;
    s.daynum = daynum;
    s.dated = DAYYMD(daynum, s.y, s.m, s.dd) == 0;
    if (s.dated) s.end_day = isEndDay(daynum);
    return s;
}

// INTADD for the calendar intervals from a day taken apart; the minutes are
// not touched.
int32_t calendarAddFrom(Step step, int64_t n, const CalendarStart& start) {
    if (!start.dated) return start.daynum;
    int32_t y = start.y, m = start.m, dd = start.dd;
    const bool end_day = start.end_day;
    // Periods in a year, for the two classes that divide months. It stays 0 for months and years,
    // whose branches below never divide by it.
    const int64_t per_year = step == Step::TriMonth ? 36 : step == Step::SemiMonth ? 24 : 0;
    const int32_t period = step == Step::TriMonth ? 10 : 15;
    // The day's place within its period, which a step into another month must restore: day 24 with
    // periods of 10 gives 4. An end day uses 0, so it lands on period ends instead.
    const int32_t e = end_day ? 0 : dd % period;

    int64_t yy = y;
    int64_t mm = m;
    int64_t k = 0;
    if (step == Step::Year) {
        yy += n;
    } else if (step == Step::Month) {
        yy += n / 12;
        mm += n % 12;
    } else {
        // Splits n into w years, g months and k periods left over. For ten-day periods and n = 40:
        // w = 1, g = 480 / 36 - 12 = 1, k = 4 - 3 = 1.
        const int64_t w = n / per_year;
        const int64_t g = n * 12 / per_year - 12 * w;
        k = n % per_year - g * per_year / 12;
        yy += w;
        mm += g;
        // Stepping below only goes forward, so a negative rest becomes one month back and the
        // remainder forward: n = -1 in ten-day periods is a month back and 2 periods on. After
        // this k is at most 2.
        if (k < 0) {
            mm -= 1;
            k += per_year / 12;
        }
    }
    // Brings mm back into 1 to 12. Division truncates toward zero, so months below 1 need their
    // own form: mm = 0 gives carry -1 and month 12 of the year before, mm = 13 gives carry 1 and
    // month 1.
    const int64_t carry = (mm >= 1) ? (mm - 1) / 12 : -((12 - mm) / 12);
    yy += carry;
    mm -= 12 * carry;
    y = narrow(yy);
    m = static_cast<int32_t>(mm);

    // An end day stays at the month's end whatever the month's length: 30 or 31 January plus one
    // month is the last day of February.
    if (k == 0) return end_day ? lastDayOfMonth(y, m) : calendar_day(y, m, dd);

    for (int64_t step_no = 1; step_no <= k; ++step_no) {
        // Capped at 30 so that day 20 plus 10, or day 15 plus 15, counts as reaching the month's
        // end in a 31-day month too.
        const int32_t len = std::min(daysInMonth(y, m), 30);
        dd += period;
        if (dd < len) continue;
        ++m;
        // Day e of the next month or, with e = 0, the last day of the month being left: day 24
        // plus 10 gives day 4 of the next month, while day 20 plus 10 gives the month's last day.
        int32_t t = calendar_day(y, m, 1) - 1 + e;
        // Above 32 with e = 0 the start was itself a month's end, so the step must go a full
        // period past it: 31 January plus 10 is 41, which becomes 10 February.
        if (dd > 32 && e == 0) t += period;
        DAYYMD(t, y, m, dd);
        // At a month's end with steps still to go, day 0 of the next month takes its place, so
        // that the next addition gives day 10 or 15. m may be 13 here.
        if (dd >= len && step_no != k) {
            dd = 0;
            ++m;
        }
    }
    return calendar_day(y, m, dd);
}

int32_t calendarAdd(Step step, int64_t n, int32_t daynum) {
    return calendarAddFrom(step, n, calendarStart(daynum));
}

// The boundary that ends the period holding (nd, nm) for the calendar
// classes of INTOFS; (y, m, dd) is the date of nd.
void periodEnd(int32_t a, int32_t y, int32_t m, int32_t dd, int32_t& nd, int32_t& nm) {
    if (a == 14400 && dd <= 20) {
        nd = calendar_day(y, m, dd <= 10 ? 10 : 20);
    } else if (a == 21600 && dd <= 15) {
        nd = calendar_day(y, m, 15);
    } else if (a == 525600) {
        nd = calendar_day(y, 12, 31);
    } else {
        nd = lastDayOfMonth(y, m);
    }
    // A period ends at 24:00 of its last day, written as minute 1440 of that day and not as minute
    // 0 of the next.
    nm = kMinutesPerDay;
}

// Minutes of (day, minutes) after the midnight that starts the base day (a
// whole day number).
int64_t baseMinutes(int32_t day, int32_t minutes, double base) {
    return (int64_t{day} - static_cast<int64_t>(std::trunc(base))) * kMinutesPerDay + minutes;
}

// Time-window parse state.
struct Window {
    // These four are references to the caller's own variables, so each word takes effect at once,
    // and a word can build on values the caller passed in or an earlier word set.
    int32_t& sd;
    int32_t& sm;
    int32_t& ed;
    int32_t& em;
    int dates = 0;             // date words seen
    bool start_date = false;   // a start date has been set
    bool start_time = false;   // a start time has been set
    bool day_or_now = false;   // a D or T keyword has come
};

bool isDateWord(std::string_view w) {
    static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    if (w.find('/') != std::string_view::npos) return true;
    // Steps by three so that only whole month names match, not letters running across two of them.
    // The names are in capitals, so the text must be upper-cased first, as TWPARS does.
    for (std::size_t i = 0; i < kMonths.size(); i += 3)
        if (w.find(kMonths.substr(i, 3)) != std::string_view::npos) return true;
    return false;
}

bool isOffsetWord(std::string_view w) {
    return std::any_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(w.size(), 5)),
                       [](char c) { return !(c >= '0' && c <= '9') && c != ':' && c != ' '; });
}

// A relative offset such as -7D or +1M moves the start or the end.
bool applyOffset(std::string_view w, bool to_end, Window& win) {
    const std::size_t n = w.size();
    int32_t unit = 0;
    switch (w[n - 1]) {
        case 'Y': unit = 525600; break;
        // The unit only has to select a class in INTADD: with 42300, "+1M" moves to the same day
        // of the next month, not by 42300 minutes.
        case 'M': unit = 42300; break;  // inside the month class: calendar months
        case 'D': unit = kMinutesPerDay; break;
        case 'H': unit = 60; break;
        default: return false;
    }
    int st = 0;
    const int32_t count = TXTTOI(w, 1, static_cast<int>(n) - 1, st);
    if (st != 0) return false;
    // INTADD takes the day and minutes by value, so the same variables can serve as input and
    // output.
    if (to_end)
        INTADD(unit, 0, count, win.ed, win.em, win.ed, win.em);
    else
        INTADD(unit, 0, count, win.sd, win.sm, win.sd, win.sm);
    return true;
}

// One word of a time window; index counts words from 1 among nwords.
bool parseWord(std::string_view w, int index, int nwords, Window& win) {
    // Matters only to an offset word, choosing the end it moves. The second of two words moves the
    // end; the second of three or more still belongs to the start.
    const bool first_date = index == 1 || (index == 2 && nwords >= 3);
    bool to_end = !first_date;
    if (std::string_view("DTBSE").find(w[0]) != std::string_view::npos) {
        switch (w[0]) {
            case 'T': {
                int32_t d = 0, mi = 0;
                NOWDM(d, mi);
                if (index == 1) {
                    win.sd = d;
                    win.sm = mi;
                    win.start_date = win.start_time = true;
                } else {
                    win.ed = d;
                    win.em = mi;
                }
                win.day_or_now = true;
                break;
            }
            case 'D': {
                int32_t d = 0, mi = 0;
                NOWDM(d, mi);
                if (!win.start_date) {
                    win.sd = d;
                    win.start_date = true;
                } else {
                    win.ed = d;
                }
                win.day_or_now = true;
                break;
            }
            case 'B':
            case 'S':
                win.ed = win.sd;
                win.em = win.sm;
                // An offset attached to the letter must move the end even in the first word:
                // "B+2H" sets the end to the start and then moves it two hours on.
                to_end = true;
                break;
            default:  // 'E': only ever parsed as the only word
                // The end must be a date: any day number but NODATE, the
                // days before 1900 included.
                if (index != 1 || nwords != 1 || win.ed == NODATE) return false;
                // The start takes the end's value and, as this is word 1, an attached offset then
                // moves the start: "E-7D" gives the seven days up to the end.
                win.sd = win.ed;
                win.sm = win.em;
                break;
        }
        // What follows the keyword letter is read as a word of its own, so "T-3H" sets the start
        // to now and then moves it back three hours.
        w.remove_prefix(1);
        if (w.empty()) return true;
    }
    if (isDateWord(w)) {
        int32_t day = 0;
        int st = 0;
        user_date_day(w, day, st);
        if (st != 0) return false;
        ++win.dates;
        if (win.dates == 1) {
            win.sd = day;
            win.start_date = true;
        } else if (win.dates == 2) {
            win.ed = day;
        } else {
            return false;
        }
        return true;
    }
    if (isOffsetWord(w)) return applyOffset(w, to_end, win);
    const int32_t mi = user_clock_minutes(w);
    if (mi < 0) return false;
    // The first clock time sets the start and a later one the end. A second word after D or T
    // still goes to the start, so in "T 0700" the 0700 replaces the current time that T had put
    // there.
    if (!win.start_time || (index == 2 && win.day_or_now)) {
        win.sm = mi;
        win.start_time = true;
    } else {
        win.em = mi;
    }
    return true;
}

}  // namespace

int64_t INTCNT(int32_t interval, int unit_flag, int32_t day1, int32_t minutes1, int32_t day2,
               int32_t minutes2) {
    const int64_t a = minutesOf(interval, unit_flag);
    const Step step = stepOf(a);
    if (step == Step::Plain) {
        if (a == 0) return 0;
        // Whole intervals only, truncated toward zero, so a span shorter than one interval counts
        // 0 in either direction. The calendar classes below do not look at the minutes at all.
        return ((static_cast<int64_t>(day2) - day1) * kMinutesPerDay + minutes2 - minutes1) / a;
    }
    int32_t y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    DAYYMD(day1, y1, m1, d1);
    DAYYMD(day2, y2, m2, d2);
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    const int64_t dm = m2 - m1;
    const int64_t dd = d2 - d1;
    switch (step) {
        // The divisor is the shortest last period, days 20 to 28 of February. From 20 January to
        // 28 February is 3 + 8 / 8 = 4 periods. The 13 of the next case is days 15 to 28 in the
        // same way.
        case Step::TriMonth: return dy * 36 + dm * 3 + dd / 8;
        case Step::SemiMonth: return dy * 24 + dm * 2 + dd / 13;
        case Step::Month: return dy * 12 + dm + dd / 27;
        default: return dy + (dm + dd / 28) / 12;
    }
}

int INTADD(int32_t interval, int unit_flag, int32_t n, int32_t day, int32_t minutes,
           int32_t& out_day, int32_t& out_minutes) {
    const int64_t a = minutesOf(interval, unit_flag);
    const Step step = stepOf(a);
    if (step != Step::Plain) {
        out_day = calendarAdd(step, n, day);
        out_minutes = minutes;
        // Minute 0 is rewritten as 24:00 of the day before, since minutes of a day run from 1 to
        // 1440 here.
        if (out_minutes == 0) {
            --out_day;
            out_minutes = kMinutesPerDay;
        }
        return 0;
    }
    int64_t d = day;
    int64_t mi = minutes;
    if (a % kMinutesPerDay == 0) {
        d += n * (a / kMinutesPerDay);
    } else {
        // A whole number of days took the branch above, so a is a 32-bit count of minutes here and
        // n * a fits in 64 bits. The remainder keeps the sign of n: minute 30 less one hour gives
        // -30, which DAYNRM then carries into the day before.
        const int64_t na = n * a;
        d += na / kMinutesPerDay;
        mi += na % kMinutesPerDay;
    }
    out_day = narrow(d);
    out_minutes = static_cast<int32_t>(mi);
    if (out_minutes < 1 || out_minutes > kMinutesPerDay) DAYNRM(out_day, out_minutes, out_day, out_minutes);
    return 0;
}

// Finds how far the time lies into its period. With mode 0 or less it only reports that offset;
// with mode 1 it also moves the time to the period's end. With other modes offset is an input, and
// the time moves to that many minutes into the period. An interval with no known boundaries gives
// offset -1 and leaves the time alone.
void INTOFS(int32_t& day, int32_t& minutes, int32_t interval, int mode, int32_t& offset) {
    const int32_t a = interval;
    int32_t nd = 0, nm = 0;
    DAYNRM(day, minutes, nd, nm);
    int32_t y = 0, m = 0, dd = 0;
    bool month_end = false;
    if (a > kMinutesPerDay && a != 10080) {
        DAYYMD(nd, y, m, dd);
        int32_t y2 = 0, m2 = 0, d2 = 0;
        DAYYMD(nd + 1, y2, m2, d2);
        month_end = d2 == 1 && nm == kMinutesPerDay;
    }

    int64_t b = -1;
    if (a <= 0) {
        b = -1;  // no boundaries for an interval that is not positive
    } else if (a <= kMinutesPerDay) {
        b = nm % a;
    } else if (a == 10080) {
        b = nm + (WEEKDY(nd) - 1) * kMinutesPerDay;
        // 24:00 on the last day of the week is a full week of minutes, and so the boundary itself.
        if (b == 10080) b = 0;
    } else if (month_end && !(a == 525600 && m != 12)) {
        b = 0;
    } else if (a == 14400 || a == 21600) {
        // Days 30 and 31 count as the day before the period's last; a time
        // on day 10, 20 (tri-month) or 15 (semi-month) before 24:00 lies at
        // the end of its period, a full period less the minutes to go.
        const int32_t period = a / kMinutesPerDay;
        const int32_t d = dd >= 30 ? period - 1 : dd;
        // For ten-day periods, day 10 at 24:00 gives 1440 + 0 - 1440 = 0, the boundary. The same
        // day at 12:00 gives 720 - 1440 = -720, and adding 14400 makes it 13680.
        b = nm + static_cast<int64_t>(d % period) * kMinutesPerDay - kMinutesPerDay;
        if (b < 0) b += a;
    } else if (a == 43200) {
        b = nm + static_cast<int64_t>(dd - 1) * kMinutesPerDay;
        // Day 31 is counted as day 30, so the offset stays within 30 days: noon on day 31 gives
        // 43920 at first, then 720 + 41760 = 42480, the same as noon on day 30.
        if (b > 43200) b = nm + 41760;
    } else if (a == 525600) {
        b = (static_cast<int64_t>(nd) - calendar_day(y, 1, 1)) * kMinutesPerDay + nm;
    }

    if (b == -1) {
        offset = -1;
        return;
    }
    if (mode <= 0) {
        offset = static_cast<int32_t>(b);
        return;
    }
    const int32_t wanted = offset;
    if (mode != 1 && (wanted < 0 || wanted > a)) {
        offset = -1;  // the time stays where it was
        return;
    }
    // A time already on a boundary has b = 0 and stands as its own period's end.
    int32_t td = nd, tm = nm;
    if (b != 0) {
        if (a <= 10080)
            DAYNR2(nd, static_cast<int32_t>(nm + a - b), td, tm);
        else
            periodEnd(a, y, m, dd, td, tm);
    }
    if (mode == 1) {
        offset = static_cast<int32_t>(b);
    } else if (wanted != 0) {
        // From the period's end, one interval back is its start, and the wanted minutes are
        // counted from there. A wanted offset of 0 skips this and leaves the time at the period's
        // end.
        INTADD(a, 0, -1, td, tm, td, tm);
        DAYNR2(td, tm + wanted, td, tm);
    }
    // The caller's values are written only when the time really moves, so one already on a
    // boundary keeps the form it came in, normalised or not.
    if (b != 0 || (mode != 1 && wanted != 0)) {
        day = td;
        minutes = tm;
    }
}

void TWPARS(std::string_view text, int p, int n, int32_t& start_day, int32_t& start_minutes,
            int32_t& end_day, int32_t& end_minutes, int& status) {
    // Clears all four results, because words parsed before the bad one have already changed them.
    const auto fail = [&] {
        status = -1;
        start_day = end_day = NODATE;
        start_minutes = end_minutes = -1;
    };
    if (n <= 0 || p < 1 || static_cast<std::size_t>(p) > text.size()) return fail();
    status = 0;
    FixedText<80> work(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)));
    TOUPPR(work);
    // -1 stands for a time not given: the start defaults to the day's first minute and the end to
    // 24:00. Other values passed in are kept unless a word replaces them.
    if (start_minutes == -1) start_minutes = 1;
    if (end_minutes == -1) end_minutes = kMinutesPerDay;

    std::array<int, 10> first{}, last{}, length{};
    int count = 0;
    WORDLS(work, 10, count, first, last, length);
    if (count == 0) return fail();
    for (int i = 0; i < count; ++i)
        if (length[static_cast<std::size_t>(i)] > 16) return fail();

    Window win{start_day, start_minutes, end_day, end_minutes};
    const auto word = [&](int i) {
        return work.view().substr(static_cast<std::size_t>(first[static_cast<std::size_t>(i)] - 1),
                                  static_cast<std::size_t>(length[static_cast<std::size_t>(i)]));
    };
    // An E word with others after it is parsed last, alone.
    const bool e_last = count > 1 && length[0] > 0 && word(0)[0] == 'E';
    for (int i = e_last ? 1 : 0; i < count; ++i) {
        // An empty word is skipped but still counts in the positions that parseWord goes by.
        if (length[static_cast<std::size_t>(i)] == 0) continue;
        if (!parseWord(word(i), i + 1, count, win)) return fail();
    }
    if (e_last && !parseWord(word(0), 1, 1, win)) return fail();
}

GridSteps GridSteps::by_length(int64_t length, int32_t day, int32_t minutes, double base) {
    GridSteps g;
    g.first_ = baseMinutes(day, minutes, base);
    g.length_ = length;
    return g;
}

GridSteps GridSteps::by_interval(int32_t interval, int unit_flag, int32_t stride, int32_t day, int32_t minutes,
                                 double base) {
    const int64_t a = minutesOf(interval, unit_flag);
    const Step step = stepOf(a);
    // A plain interval needs no calendar: the stride is folded into the length, and point k is
    // first_ + k * length_.
    if (step == Step::Plain) return by_length(a * stride, day, minutes, base);
    GridSteps g;
    g.calendar_ = static_cast<int32_t>(step) + 1;
    g.stride_ = stride;
    g.day_ = day;
    g.minutes_ = minutes;
    g.base_day_ = static_cast<int64_t>(std::trunc(base));
    // The start day is taken apart once here, so that calendar_at need not do it again for every
    // point.
    const CalendarStart start = calendarStart(day);
    g.y_ = start.y;
    g.m_ = start.m;
    g.dd_ = start.dd;
    g.end_day_ = start.end_day;
    g.dated_ = start.dated;
    return g;
}

int64_t GridSteps::calendar_at(int64_t k) const {
    const CalendarStart start{day_, y_, m_, dd_, end_day_, dated_};
    // Each point is reached from the start day, not from the point before it, so shortened months
    // cannot shift later points: a monthly grid from 31 January has the last day of February and
    // then 31 March.
    const int32_t day = calendarAddFrom(static_cast<Step>(calendar_ - 1), k * stride_, start);
    return (int64_t{day} - base_day_) * kMinutesPerDay + minutes_;
}

void GridSteps::days(int64_t k, std::span<double> days) const {
    if (calendar_ != 0) {
        for (double& d : days) d = minutes_days(calendar_at(k++));
        return;
    }
    const int64_t first = first_ + k * length_;
    const auto n = static_cast<int64_t>(days.size());
    const int64_t last = first + (n - 1) * length_;
    // Minutes within 2^29 of the base day's midnight (about 1000 years) step
    // in 32 bits, where they convert and divide several at a time.
    constexpr int64_t kNear = int64_t{1} << 29;
    // The points are evenly spaced, so checking the two ends covers all between them. With two or
    // more points the length then fits 32 bits; with a single point a length cut short does no
    // harm, being multiplied by 0.
    if (n > 0 && std::max(std::abs(first), std::abs(last)) <= kNear) {
        const auto first32 = static_cast<int32_t>(first);
        const auto length32 = static_cast<int32_t>(length_);
        for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
            days[static_cast<std::size_t>(i)] = minutes_days(first32 + i * length32);
        }
        return;
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        days[i] = minutes_days(first + static_cast<int64_t>(i) * length_);
    }
}

void MINRDY(std::span<const int32_t> minutes, std::span<double> days, double base, int count) {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // The shorter span also bounds the loop, as in RDYMIN.
    const std::size_t n = std::min({minutes.size(), days.size(), static_cast<std::size_t>(std::max(count, 0))});
    for (std::size_t i = 0; i < n; ++i) days[i] = minutes_days(minutes[i]) + base;
}

void RDYMIN(std::span<int32_t> minutes, std::span<const double> days, int32_t base, int count) {
    // Day values beyond this many days would not fit minutes in 32 bits.
    constexpr double kLimit = 1.5e6;
    const std::size_t n = std::min({minutes.size(), days.size(), static_cast<std::size_t>(std::max(count, 0))});
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN is replaced first, since clamp would let it through and converting it to an
        // integer is undefined.
        const double v = std::isnan(days[i]) ? 0.0 : std::clamp(days[i], -kLimit, kLimit);
        const double t = std::trunc(v);
        // Rounds to the nearest minute by adding half a minute away from zero before the cast
        // truncates: -0.25 days is -360 - 0.5, cut to -360.
        const double frac = (v - t) * kMinutesPerDay + (v < 0.0 ? -0.5 : 0.5);
        const int64_t m = static_cast<int64_t>(t) * kMinutesPerDay + static_cast<int64_t>(frac) -
                          static_cast<int64_t>(base) * kMinutesPerDay;
        minutes[i] = narrow(m);
    }
}
