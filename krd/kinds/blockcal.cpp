/*
 * Works out how time-series data are cut into blocks of a day, month, year, decade or century:
 * which kind an interval gets, where a block starts, and where the next or previous one lies.
 * ZBLKST and ZIRKND choose the kind and round a date down to its block start, and ZBLKNX moves
 * such a date by one block. KrdBlockSteps walks forward through many blocks, keeping day number,
 * date and date text in step by small increments, and falls back on ZBLKNX and a fresh text where
 * these do not apply.
 */
#include "krd/kinds/blockcal.h"

#include <algorithm>
#include <array>

#include "krd/store/ifltab.h"
#include "krd/store/intervals.h"
#include "support/dates.h"
#include "support/fixtext.h"

namespace {

// Block kind of a regular interval of m minutes.
int32_t regular_kind(int32_t m, int32_t version) {
    if (m < 15) return kBlockDay;
    // The file version matters only from 15 to 59 minutes: a 30-minute series sits in day blocks
    // before kKrdMonthBlockVersion and in month blocks from it on.
    if (m < 60) return version < kKrdMonthBlockVersion ? kBlockDay : kBlockMonth;
    if (m < kMinutesPerDay) return kBlockMonth;
    if (m < 10080) return kBlockYear;
    if (m < 525600) return kBlockDecade;
    return kBlockCentury;
}

// Block kind of a pseudo-regular irregular series of m minutes.
int32_t irregular_kind(int32_t m) {
    if (m < 15) return kBlockDay;
    if (m < kMinutesPerDay) return kBlockMonth;
    if (m < 10080) return kBlockYear;
    // Decades end much earlier here than for regular data: 100000 minutes gives a century block,
    // where regular_kind gives a decade.
    if (m < 50000) return kBlockDecade;
    return kBlockCentury;
}

// Moves the date to the start of its block of the given kind. Years are
// rounded towards zero to the decade or century.
void block_start(int32_t kind, int32_t& year, int32_t& month, int32_t& day) {
    // A day block needs no move, since each date is already its own start.
    switch (kind) {
    case kBlockMonth: day = 1; break;
    case kBlockYear: month = 1; day = 1; break;
    case kBlockDecade: year = year / 10 * 10; month = 1; day = 1; break;
    case kBlockCentury: year = year / 100 * 100; month = 1; day = 1; break;
    default: break;
    }
}

}  // namespace

void ZBLKST(int32_t daynum, int32_t interval, int32_t& year, int32_t& month, int32_t& day,
            int32_t& kind, int32_t version) {
    DAYYMD(daynum, year, month, day);
    // The kind must be known before the date is rounded: 17 March 1985 becomes 1 March for
    // 60-minute data.
    kind = regular_kind(interval, version);
    block_start(kind, year, month, day);
}

// The sign of kind gives the direction, negative going back one block. daynum is output only,
// derived from the date passed in; a kind outside the five blocks leaves all arguments as they
// were.
void ZBLKNX(int32_t kind, int32_t& daynum, int32_t& year, int32_t& month, int32_t& day) {
    const int32_t k = kind < 0 ? -kind : kind;
    if (k < kBlockDay || k > kBlockCentury) return;
    const int32_t s = kind > 0 ? 1 : -1;
    switch (k) {
    case kBlockDay:
        // Going through the day number lets DAYYMD settle month ends and leap days.
        daynum = calendar_day(year, month, day) + s;
        DAYYMD(daynum, year, month, day);
        return;
    case kBlockMonth:
        month += s;
        if (month == 13) {
            month = 1;
            ++year;
        } else if (month == 0) {
            month = 12;
            --year;
        }
        break;
    case kBlockYear: year += s; break;
    case kBlockDecade: year += 10 * s; break;
    default: year += 100 * s; break;
    }
    daynum = calendar_day(year, month, day);
}

void ZIRKND(std::span<int32_t> IFLTAB, int32_t daynum, std::string_view epart, int32_t& year,
            int32_t& month, int32_t& day, int32_t& kind, int32_t& initial, int32_t& growth) {
    DAYYMD(daynum, year, month, day);
    kind = kBlockNone;
    if (!epart.empty() && epart.front() == '~') {
        FixedText<64> name(epart.substr(1));
        int32_t minutes = 0;
        int32_t per_block = 0;
        int status = kIntNameToMinutes;
        ZINTAB(minutes, name.span(), per_block, status);
        // Status -1 means the name gave no interval, so kind stays kBlockNone.
        if (status != -1) kind = irregular_kind(minutes);
    } else {
        static constexpr std::array<std::string_view, 5> kNames{"IR-DAY", "IR-MON", "IR-YEA", "IR-DEC",
                                                                "IR-CEN"};
        // Only the first six characters count, so IR-DECADE matches IR-DEC.
        const std::string_view head = epart.substr(0, std::min<std::size_t>(6, epart.size()));
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (head == kNames[i]) {
                // The order of kNames must follow the block kinds, which count from 1 for a day.
                kind = static_cast<int32_t>(i) + 1;
                break;
            }
        }
    }
    // Without a block kind, initial and growth are not set and the date stays that of daynum,
    // unrounded.
    if (kind == kBlockNone) return;
    growth = root(IFLTAB, ROOT_IRGROW);
    // The initial sizes follow ROOT_IRGROW in the root, one word per kind in kind order.
    initial = root(IFLTAB, ROOT_IRGROW + kind);
    block_start(kind, year, month, day);
}

// Both times are normalised first, so 0000 of one day equals 2400 of the day before. Returns -1, 0
// or 1 as the first is earlier, equal or later.
int32_t ZCMPDT(int32_t day1, int32_t minutes1, int32_t day2, int32_t minutes2) {
    int32_t d1 = 0, m1 = 0, d2 = 0, m2 = 0;
    DAYNRM(day1, minutes1, d1, m1);
    DAYNRM(day2, minutes2, d2, m2);
    if (d1 != d2) return d1 < d2 ? -1 : 1;
    if (m1 != m2) return m1 < m2 ? -1 : 1;
    return 0;
}

namespace {

bool leap_year(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
int32_t days_in_month(int32_t y, int32_t m) {
    constexpr std::array<int32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Days from a date in year y to the same date a year later.
int32_t days_to_next_year(int32_t y, int32_t m) { return 365 + (leap_year(m <= 2 ? y : y + 1) ? 1 : 0); }

constexpr std::string_view kMonthText = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// Characters of the text: day (2), month (3), year (4).
constexpr std::size_t kDayAt = 0;
constexpr std::size_t kMonthAt = 2;
constexpr std::size_t kYearAt = 5;
constexpr std::size_t kSteppedLength = 9;

// Years whose blocks are stepped: from 101 on (earlier blocks are formed
// afresh), and while the text holds four digits.
bool stepped_year(int32_t y) { return y > 100 && y <= 9999; }

}  // namespace

KrdBlockSteps::KrdBlockSteps(int32_t kind, int32_t year, int32_t month, int32_t day)
    : kind_(kind), year_(year), month_(month), day_(day) {
    daynum_ = calendar_day(year_, month_, day_);
    form();
}

void KrdBlockSteps::form() {
    FixedText<12> text;
    int count = 0;
    int status = 0;
    calendar_text(year_, month_, day_, kUpperDateStyle, text.span(), count, status);
    std::copy_n(text.view().begin(), text_.size(), text_.begin());
    // A date that cannot be written gets length 0, which also keeps next() off the incremental
    // path.
    formed_ = status == 0;
    length_ = formed_ ? static_cast<std::size_t>(NBLAST(text.view())) : 0;
}

// Adds in place from the last digit leftwards. 1990 + 10: the tens 9 + 1 leave 0 and carry, the
// hundreds do the same, and the thousands become 2, giving 2000. The sum must stay within 9999, or
// the carry would run into the month text.
void KrdBlockSteps::add_to_year_text(int32_t years) {
    for (std::size_t at = kYearAt + 3; years > 0; --at, years /= 10) {
        int32_t digit = text_[at] - '0' + years % 10;
        if (digit >= 10) {
            digit -= 10;
            years += 10;  // the carry goes on to the next digit
        }
        text_[at] = static_cast<char>('0' + digit);
    }
}

int32_t KrdBlockSteps::next() {
    constexpr std::array<int32_t, 6> kYears = {0, 0, 0, 1, 10, 100};
    const int32_t years = kind_ >= kBlockDay && kind_ <= kBlockCentury ? kYears[static_cast<std::size_t>(kind_)] : 0;
    // Both the present year and the furthest one the step could reach must qualify. Day and month
    // steps count as reaching the next year, so all of 9999 takes the slower path.
    const bool step = formed_ && length_ == kSteppedLength && stepped_year(year_) &&
                      stepped_year(year_ + (kind_ == kBlockDay || kind_ == kBlockMonth ? 1 : years)) &&
                      kind_ >= kBlockDay && kind_ <= kBlockCentury;
    if (!step) {
        int32_t next_day = 0;
        // Negative kinds step backwards here. For a kind ZBLKNX refuses, the date stays and 0 is
        // returned.
        ZBLKNX(kind_, next_day, year_, month_, day_);
        daynum_ = calendar_day(year_, month_, day_);
        form();
        return next_day;
    }
    const int32_t old_year = year_;
    switch (kind_) {
    case kBlockDay:
        daynum_ += 1;
        if (++day_ > days_in_month(year_, month_)) {
            day_ = 1;
            if (++month_ > 12) {
                month_ = 1;
                ++year_;
            }
        }
        text_[kDayAt] = static_cast<char>('0' + day_ / 10);
        text_[kDayAt + 1] = static_cast<char>('0' + day_ % 10);
        break;
    case kBlockMonth:
        // The length of the month being left is added, so this must come before month_ moves.
        daynum_ += days_in_month(year_, month_);
        if (++month_ > 12) {
            month_ = 1;
            ++year_;
        }
        break;
    default:
        // Each year is added by its own length: from 1 January 1980 a decade is 3653 days, with
        // 1980, 1984 and 1988 leap.
        for (int32_t k = 0; k < years; ++k) daynum_ += days_to_next_year(year_ + k, month_);
        year_ += years;
        break;
    }
    std::copy_n(kMonthText.begin() + 3 * (month_ - 1), 3, text_.begin() + kMonthAt);
    // The day digits need no rewrite outside day steps, and the year digits change only when the
    // year does.
    if (year_ != old_year) add_to_year_text(year_ - old_year);
    return daynum_;
}
