// Day numbers, times of day and date texts.
#include "support/dates.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/fixtext.h"
#include "support/numtext.h"

namespace {

// Day number of 1 January 1970 in the system's count (day 1 = 1 Jan 1900).
constexpr int64_t kDay1970 = 25568;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kMonthAbbrev = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day number of a proleptic Gregorian date, month 1 .. 12, day 1 .. 31 or
// beyond (counted on from the month's start). No year widening.
int64_t civilDay(int64_t y, int64_t m, int64_t d) {
    y -= (m <= 2) ? 1 : 0;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 1 March of year 0 and 1 January 1970.
    return era * 146097 + doe - 719468 + kDay1970 + (d - 1);
}

struct Ymd {
    int64_t y, m, d;
};

// The proleptic Gregorian date of a day number.
Ymd civilDate(int64_t daynum) {
    const int64_t z = daynum - kDay1970 + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

int32_t currentYear() {
    int32_t day = 0;
    int32_t seconds = 0;
    CLKNOW(day, seconds);
    return static_cast<int32_t>(civilDate(day).y);
}

// Writes value (0 .. 99) as two characters at index i: with a leading zero,
// or with a leading blank when zero_lead is false and the value is below 10.
void putTwo(std::span<char> w, std::size_t i, int32_t value, bool zero_lead) {
    w[i] = (value < 10 && !zero_lead) ? ' ' : static_cast<char>('0' + value / 10);
    w[i + 1] = static_cast<char>('0' + value % 10);
}

// Appends value as exactly `digits` decimal digits with leading zeros.
void appendDigits(std::string& s, int32_t value, int digits) {
    std::string d(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value > 0; --i, value /= 10)
        d[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    s += d;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Copies w into the text, cut or blank-filled.
void putText(std::string_view w, std::span<char> text) {
    const std::size_t n = std::min(w.size(), text.size());
    std::copy_n(w.begin(), n, text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}

// Numeric form of YMDTXT: month, separator, day, separator, two-digit year,
// only the non-blank characters written.
void numericDate(int32_t y, int32_t m, int32_t d, int32_t style, std::span<char> text,
                 int& count) {
    std::array<char, 8> w{};
    const char sep = (style == -2 || style == -12) ? '-' : '/';
    const bool zero_lead = style < -10;
    putTwo(w, 0, m, zero_lead);
    w[2] = sep;
    putTwo(w, 3, d, zero_lead);
    w[5] = sep;
    putTwo(w, 6, y % 100, true);
    NOBLNK(std::string_view(w.data(), w.size()), text, count);
}

}  // namespace

namespace {

// Rolls months 13 .. 24 and -11 .. 0 into the next and previous year; false
// for any other month outside 1 .. 12.
bool rollMonth(int64_t& y, int64_t& m) {
    if (m >= 13 && m <= 24) {
        m -= 12;
        ++y;
    } else if (m >= -11 && m <= 0) {
        m += 12;
        --y;
    } else if (m < 1 || m > 12) {
        return false;
    }
    return true;
}

}  // namespace

int32_t YMDDAY(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    int64_t m = month;
    if (!rollMonth(y, m)) return NODATE;
    if (y < 100) {
        int32_t w = static_cast<int32_t>(y);
        YR4DIG(w);
        y = w;
    }
    return static_cast<int32_t>(civilDay(y, m, 1) + (static_cast<int64_t>(day) - 1));
}

int32_t calendar_day(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    int64_t m = month;
    if (!rollMonth(y, m)) return NODATE;
    return static_cast<int32_t>(civilDay(y, m, 1) + (static_cast<int64_t>(day) - 1));
}

int DAYYMD(int32_t daynum, int32_t& year, int32_t& month, int32_t& day) {
    const Ymd ymd = civilDate(daynum);
    if (ymd.y < 0) {
        year = month = day = 0;
        return -1;
    }
    year = static_cast<int32_t>(ymd.y);
    month = static_cast<int32_t>(ymd.m);
    day = static_cast<int32_t>(ymd.d);
    return 0;
}

void YR4DIG(int32_t& year) {
    if (year > 100) return;
    const int64_t now = currentYear();
    int64_t c = now - now % 100 + year;
    if (c > now + 10) c -= 100;
    if (c < now - 90) c += 100;
    year = static_cast<int32_t>(c);
}

void DAYNRM(int32_t day, int32_t minutes, int32_t& out_day, int32_t& out_minutes) {
    const int64_t q = minutes / kMinutesPerDay;
    const int64_t r = minutes % kMinutesPerDay;
    int64_t d = day;
    int64_t m = minutes;
    if (minutes > kMinutesPerDay) {
        d += q;
        m = r;
    } else if (minutes < 0) {
        d += q - 1;
        m = r + kMinutesPerDay;
    }
    if (m == 0) {
        --d;
        m = kMinutesPerDay;
    }
    out_day = static_cast<int32_t>(d);
    out_minutes = static_cast<int32_t>(m);
}

void DAYNR2(int32_t day, int32_t minutes, int32_t& out_day, int32_t& out_minutes) {
    DAYNRM(day, minutes, out_day, out_minutes);
}

int32_t WEEKDY(int32_t daynum) {
    return static_cast<int32_t>(daynum - 7 * floorDiv(daynum, 7)) + 1;
}

int32_t MINHHM(int32_t minutes, std::span<char> text) {
    if (minutes < 0 || minutes > kMinutesPerDay) {
        REPCHR(text, "*");
        return -1;
    }
    const int32_t hours = minutes / 60;
    const int32_t mins = minutes % 60;
    if (text.size() >= 4) {
        BLKFIL(text);
        putTwo(text, 0, hours, true);
        putTwo(text, 2, mins, true);
    }
    return hours * 100 + mins;
}

namespace {

// The hours and minutes fields of an HHMM or HH:MM text: digits count from
// the right (at most four are read, more are counted in extra), ":" ";" and
// characters below "0" are skipped; false for a blank text or one holding a
// character from "<" upward.
bool clock_fields(std::string_view text, int32_t& hours, int32_t& mins, int* extra = nullptr) {
    const int n = NBLAST(text);
    if (n == 0) return false;
    std::array<int32_t, 4> digits{};  // blanks read as nothing, i.e. 0
    int placed = 0;
    for (int i = n; i >= 1; --i) {
        const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i - 1)]);
        if (c >= '<') return false;
        if (c < '0' || c == ':' || c == ';') continue;
        if (placed < 4) digits[static_cast<std::size_t>(3 - placed)] = c - '0';
        ++placed;
    }
    if (extra != nullptr) *extra = std::max(placed - 4, 0);
    hours = digits[0] * 10 + digits[1];
    mins = digits[2] * 10 + digits[3];
    return true;
}

}  // namespace

int32_t HHMMIN(std::string_view text) {
    int32_t hours = 0;
    int32_t mins = 0;
    return clock_fields(text, hours, mins) ? hours * 60 + mins : -1;
}

int32_t user_clock_minutes(std::string_view text) {
    int32_t hours = 0;
    int32_t mins = 0;
    int extra = 0;
    if (!clock_fields(text, hours, mins, &extra) || extra > 0 || hours > 24 || mins > 59) return -1;
    const int32_t minutes = hours * 60 + mins;
    return minutes <= kMinutesPerDay ? minutes : -1;
}

namespace {

// YMDTXT; widen: a year below 100 goes through YR4DIG first.
void write_date(int32_t year, int32_t month, int32_t day, int32_t style, std::span<char> text,
                int& count, int& status, bool widen) {
    status = 0;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999) {
        BLKFIL(text);
        count = 0;
        status = -1;
        return;
    }
    if (style < 0) {
        numericDate(year, month, day, style, text, count);
        return;
    }
    const int32_t g = style >= 100 ? style - 100 : style;
    const int32_t h = g % 10;
    int32_t y = year;
    if (widen && y < 100) YR4DIG(y);

    std::string yr;
    appendDigits(yr, y, 4);
    if (g >= 10) yr.erase(0, 2);

    const std::string_view name = kMonthNames[static_cast<std::size_t>(month - 1)];
    std::string month_part;
    if (h == 0 || h == 2 || h == 3) {
        month_part = std::string(name) + " ";
    } else {
        month_part = std::string(name.substr(0, 3));
        if (h != 4 && h != 5 && h != 6) month_part += ' ';
    }
    std::string day_part;
    if (h == 4 || h == 7) {
        appendDigits(day_part, day, 2);
    } else if (h != 3 && h != 6 && h != 9) {
        appendDigits(day_part, day, day < 10 ? 1 : 2);
    }
    if (h == 2 || h == 7 || h == 8) day_part += ' ';

    std::string w = (h <= 1) ? month_part + day_part + ", " + yr : day_part + month_part + yr;
    if (style >= 100) TOUPPR(std::span<char>(w.data(), w.size()));
    count = std::min(NBLAST(w), static_cast<int>(text.size()));
    putText(w, text);
}

}  // namespace

void YMDTXT(int32_t year, int32_t month, int32_t day, int32_t style, std::span<char> text,
            int& count, int& status) {
    write_date(year, month, day, style, text, count, status, true);
}

void calendar_text(int32_t year, int32_t month, int32_t day, int32_t style, std::span<char> text,
                   int& count, int& status) {
    write_date(year, month, day, style, text, count, status, false);
}

void DAYTXT(int32_t daynum, int32_t style, std::span<char> text, int& count) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    int status = DAYYMD(daynum, y, m, d);
    if (status == 0) write_date(y, m, d, style, text, count, status, false);
    if (status != 0) {
        BLKFIL(text);
        count = 1;
    }
}

namespace {

// TXTYMD; full_year tells whether the year was written with four digits or
// more, or taken from the clock: a year that no widening may change.
void read_date(std::string_view text, int32_t& year, int32_t& month, int32_t& day, int& status,
               bool& full_year) {
    status = -1;
    full_year = true;
    int n = NBLAST(text);
    if (n < 3 || n > 40) return;

    FixedText<40> work(text.substr(0, std::min<std::size_t>(text.size(), 40)));
    for (std::size_t i = 1; i <= work.size(); ++i)
        if (static_cast<unsigned char>(work.at(i)) < 32) work.at(i) = ' ';
    n = NBLAST(work);
    TOUPPR(work);
    const std::string_view w = work.view();

    int st = 0;
    int which = 0;
    const int c = SCANIN(w, 1, n, "/-", 1, 2, which);
    if (c == 1) return;
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;

    if (c >= 2) {
        // Numeric form: month, day and an optional year.
        m = TXTTOI(w, 1, c - 1, st);
        if (st != 0 || m < 1 || m > 12) return;
        int e = (n > c) ? SCANIN(w, c + 1, n - c, "/-", 1, 2, which) : 0;
        if (e == 0) e = n + 1;
        d = TXTTOI(w, c + 1, e - c - 1, st);
        if (st != 0 || d < 1 || d > 31) return;
        if (e >= n) {
            int32_t doy = 0;
            int32_t tenths = 0;
            CLKYDT(y, doy, tenths);
        } else {
            y = TXTTOI(w, e + 1, n - e, st);
            if (st != 0) return;
            const std::string_view field = w.substr(static_cast<std::size_t>(e), static_cast<std::size_t>(n - e));
            const auto digits = std::count_if(field.begin(), field.end(), isDigit);
            if (digits == 2) YR4DIG(y);
            full_year = digits >= 4;
        }
    } else {
        // Form with a month name: trailing digits are the year.
        int j = n;
        while (j >= 1 && isDigit(w[static_cast<std::size_t>(j - 1)])) --j;
        const int run = n - j;
        if (run == 0) {
            int32_t doy = 0;
            int32_t tenths = 0;
            CLKYDT(y, doy, tenths);
        } else {
            if (j == 0 || run < 2 || run > 4) return;
            y = TXTTOI(w, j + 1, run, st);
            if (st != 0) return;
            if (run <= 3) YR4DIG(y);
            full_year = run == 4;
        }
        std::string rest(w.substr(0, static_cast<std::size_t>(j)));
        for (int i = 0; i < 12 && m == 0; ++i)
            if (rest.find(kMonthAbbrev.substr(static_cast<std::size_t>(i) * 3, 3)) != std::string::npos)
                m = i + 1;
        if (m == 0) return;
        for (char& ch : rest)
            if (!isDigit(ch)) ch = ' ';
        const std::size_t first = rest.find_first_not_of(' ');
        if (first == std::string::npos) {
            d = 1;
        } else {
            const std::size_t last = rest.find_last_not_of(' ');
            if (last - first + 1 > 2) return;
            d = TXTTOI(rest, static_cast<int>(first) + 1, static_cast<int>(last - first) + 1, st);
            if (st != 0 || d < 1 || d > 31) return;
        }
    }
    year = y;
    month = m;
    day = d;
    status = 0;
}

// The date of a text, its year widened as YMDDAY widens it unless written
// with four digits, and the day number of that date; NODATE on failure.
void read_day(std::string_view text, int32_t& y, int32_t& m, int32_t& d, int32_t& daynum, int& status) {
    bool full_year = false;
    read_date(text, y, m, d, status, full_year);
    if (status == 0 && !full_year && y < 100) YR4DIG(y);
    daynum = status == 0 ? calendar_day(y, m, d) : NODATE;
}

}  // namespace

void TXTYMD(std::string_view text, int32_t& year, int32_t& month, int32_t& day, int& status) {
    bool full_year = false;
    read_date(text, year, month, day, status, full_year);
}

void TXTDAY(std::string_view text, int32_t& daynum, int& status) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    read_day(text, y, m, d, daynum, status);
    if (status != 0 || daynum == NODATE) {
        daynum = NODATE;
        status = -1;
    }
}

void user_date_day(std::string_view text, int32_t& daynum, int& status) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    read_day(text, y, m, d, daynum, status);
    // Read back from its number, a day beyond its month's end (30 February)
    // would name another month.
    int32_t by = 0;
    int32_t bm = 0;
    int32_t bd = 0;
    if (status != 0 || y < 0 || y > 9999 || DAYYMD(daynum, by, bm, bd) != 0 || bm != m || bd != d) {
        daynum = NODATE;
        status = -1;
    }
}

bool listable_day(int32_t daynum) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    return daynum != NODATE && DAYYMD(daynum, y, m, d) == 0 && y <= 9999;
}
