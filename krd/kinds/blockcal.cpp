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
    if (m < 50000) return kBlockDecade;
    return kBlockCentury;
}

// Moves the date to the start of its block of the given kind. Years are
// rounded towards zero to the decade or century.
void block_start(int32_t kind, int32_t& year, int32_t& month, int32_t& day) {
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
    kind = regular_kind(interval, version);
    block_start(kind, year, month, day);
}

void ZBLKNX(int32_t kind, int32_t& daynum, int32_t& year, int32_t& month, int32_t& day) {
    const int32_t k = kind < 0 ? -kind : kind;
    if (k < kBlockDay || k > kBlockCentury) return;
    const int32_t s = kind > 0 ? 1 : -1;
    switch (k) {
    case kBlockDay:
        daynum = YMDDAY(year, month, day) + s;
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
    daynum = YMDDAY(year, month, day);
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
        if (status != -1) kind = irregular_kind(minutes);
    } else {
        static constexpr std::array<std::string_view, 5> kNames{"IR-DAY", "IR-MON", "IR-YEA", "IR-DEC",
                                                                "IR-CEN"};
        const std::string_view head = epart.substr(0, std::min<std::size_t>(6, epart.size()));
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (head == kNames[i]) {
                kind = static_cast<int32_t>(i) + 1;
                break;
            }
        }
    }
    if (kind == kBlockNone) return;
    growth = root(IFLTAB, ROOT_IRGROW);
    initial = root(IFLTAB, ROOT_IRGROW + kind);
    block_start(kind, year, month, day);
}

int32_t ZCMPDT(int32_t day1, int32_t minutes1, int32_t day2, int32_t minutes2) {
    int32_t d1 = 0, m1 = 0, d2 = 0, m2 = 0;
    DAYNRM(day1, minutes1, d1, m1);
    DAYNRM(day2, minutes2, d2, m2);
    if (d1 != d2) return d1 < d2 ? -1 : 1;
    if (m1 != m2) return m1 < m2 ? -1 : 1;
    return 0;
}
