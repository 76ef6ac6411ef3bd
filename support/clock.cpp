// The current local date and time.
#include "support/clock.h"

#include <time.h>

#include <array>
#include <string_view>

#include "support/dates.h"
#include "support/fixtext.h"

namespace {

constexpr int64_t kDay1970 = 25568;  // day number of 1 January 1970

// "Now" for every reading: the system clock, or a fixed time set by tests.
struct ClockState {
    bool fixed = false;
    int32_t daynum = 0;
    int32_t seconds = 0;
} clock_state;

struct Reading {
    int32_t daynum;
    int32_t seconds;
};

// The local date and time of instant t. The local-time conversion of that
// very instant decides daylight saving (and its size).
Reading localReading(time_t t) {
    tzset();
    struct tm lt {};
    if (localtime_r(&t, &lt) == nullptr) {
        // No local-time conversion: fall back to UTC.
        const int64_t secs = static_cast<int64_t>(t);
        const int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
        return {static_cast<int32_t>(days + kDay1970), static_cast<int32_t>(secs - days * 86400)};
    }
    const int32_t sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // a leap second stays in its minute
    return {calendar_day(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday),
            lt.tm_hour * 3600 + lt.tm_min * 60 + sec};
}

// One reading of the local date and time. Readings within one second of the
// system clock share one conversion: a store stamps every block it writes,
// and each conversion asks the system about the time-zone file again.
Reading readClock() {
    if (clock_state.fixed) return {clock_state.daynum, clock_state.seconds};
    static time_t converted_at = 0;
    static Reading converted{};
    static bool have = false;
    const time_t t = time(nullptr);
    if (!have || t != converted_at) {
        converted = localReading(t);
        converted_at = t;
        have = true;
    }
    return converted;
}

void putTwoDigits(std::span<char> text, std::size_t i, int32_t value) {
    text[i] = static_cast<char>('0' + value / 10 % 10);
    text[i + 1] = static_cast<char>('0' + value % 10);
}

// "hh:mm:ss" followed by blanks, or all "*" when the text is too short.
void writeHms(const Reading& now, std::span<char> text) {
    if (text.size() < 8) {
        REPCHR(text, "*");
        return;
    }
    BLKFIL(text);
    putTwoDigits(text, 0, now.seconds / 3600);
    text[2] = ':';
    putTwoDigits(text, 3, now.seconds / 60 % 60);
    text[5] = ':';
    putTwoDigits(text, 6, now.seconds % 60);
}

// "02 SEP 12" followed by blanks, or all "*" when the text is too short.
void writeDate(const Reading& now, std::span<char> text) {
    if (text.size() < 9) {
        REPCHR(text, "*");
        return;
    }
    BLKFIL(text);
    int count = 0;
    DAYTXT(now.daynum, 117, text, count);
}

}  // namespace

void CLKNOW(int32_t& daynum, int32_t& seconds) {
    const Reading now = readClock();
    daynum = now.daynum;
    seconds = now.seconds;
}

void NOWDM(int32_t& daynum, int32_t& minutes) {
    const Reading now = readClock();
    daynum = now.daynum;
    minutes = now.seconds / 60;
}

void CLKYDT(int32_t& year, int32_t& day_of_year, int32_t& tenths) {
    const Reading now = readClock();
    int32_t month = 0;
    int32_t day = 0;
    DAYYMD(now.daynum, year, month, day);
    day_of_year = now.daynum - calendar_day(year, 1, 1) + 1;
    tenths = now.seconds * 10;
}

void NOWHMS(std::span<char> text) { writeHms(readClock(), text); }

void NOWDAT(std::span<char> text) { writeDate(readClock(), text); }

void NOWTXT(std::span<char> date, std::span<char> time) {
    const Reading now = readClock();  // one reading: date and time always agree
    BLKFIL(date);
    BLKFIL(time);
    writeHms(now, time);
    FixedText<10> work;
    writeDate(now, work);
    int count = 0;
    NOBLNK(work, date, count);
}

void CLK24(std::span<char> text) {
    static constexpr std::string_view kWeekdays = "SunMonTueWedThuFriSat";
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const Reading now = readClock();
    int32_t year = 0;
    int32_t month = 1;
    int32_t day = 1;
    DAYYMD(now.daynum, year, month, day);

    FixedText<24> w;  // "Www Mmm dd hh:mm:ss yyyy"
    const std::string_view wd = kWeekdays.substr(static_cast<std::size_t>(WEEKDY(now.daynum) - 1) * 3, 3);
    const std::string_view mo = kMonths.substr(static_cast<std::size_t>(month - 1) * 3, 3);
    std::span<char> s = w.span();
    std::copy(wd.begin(), wd.end(), s.begin());
    std::copy(mo.begin(), mo.end(), s.begin() + 4);
    putTwoDigits(s, 8, day);
    if (day < 10) s[8] = ' ';
    writeHms(now, s.subspan(11, 8));
    for (int i = 3; i >= 0; --i, year /= 10) s[20 + static_cast<std::size_t>(i)] = static_cast<char>('0' + year % 10);
    const std::size_t n = std::min(text.size(), w.size());
    std::copy_n(w.data(), n, text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}

void clock_set_now(int32_t daynum, int32_t seconds) {
    clock_state = {true, daynum, seconds};
}

void clock_use_system() { clock_state.fixed = false; }
