// GENTSR and GENTSIR: constant series over the time window.
#include "mathlib/generate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mathlib/duration.h"
#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/timewin.h"

namespace {

// Parameters of both generators: interval, offset or mode, value, quality.
constexpr auto kGeneratorTypes =
    std::to_array<int32_t>({kExpectAny, kExpectAny, kParamNumber, kExpectAny});

constexpr std::string_view kQualityLetters = "NEQM";

// Defines the result as a series of the kind and checks the four parameters.
void start_generator(int32_t kind, int& status) {
    define_series_result(kind, status);
    if (status != 0) return;
    FNPCHK(4, kGeneratorTypes, 0, {}, 0, {}, status);
}

// The value (parameter 3) and the flag of the quality letter (parameter 4).
void value_and_flag(float& value, int32_t& flag, int& status) {
    value = FNPARM.PVAL(3);
    const std::size_t pos = kQualityLetters.find(FNPARM.PARNAM(4).at(1));
    if (pos == std::string_view::npos) {
        fn_fail(status, "*** ERROR : QUALITY FLAG NOT VALID");
        return;
    }
    flag = static_cast<int32_t>(pos);
    if (flag == kFlagMissing) {
        write_free(LUOUT, "*** WARNING : QUALITY FLAG RESET TO NONE");
        flag = kFlagValid;
    } else if (ISMISS(value)) {
        write_free(LUOUT, "*** WARNING : QUALITY FLAGS SET TO MISSING");
        flag = kFlagMissing;
    }
}

// The regular grid at the interval and offset, filled with the value and the
// flag of the call, as a series of the kind.
void generate_grid(const GridInterval& interval, int32_t offset, int32_t kind, int& status) {
    int32_t day = 0;
    int32_t minutes = 0;
    int32_t count = 0;
    grid_layout(interval, offset, day, minutes, count, status);
    if (status != 0) return;
    float value = 0.0F;
    int32_t flag = 0;
    value_and_flag(value, flag, status);
    if (status != 0) return;
    fill_grid(interval, day, minutes, count, value, flag, kind);
}

bool is_month_end(int32_t day) {
    int32_t y = 0, m = 0, d = 0;
    DAYYMD(day + 1, y, m, d);
    return d == 1;
}

// The times GENTSIR counts before it writes them: a work area, holding
// nothing from one call to the next (the result stays untouched when they
// are too many).
std::array<StoreTime, kMaxResultValues> counted_work;

// The times of GENTSIR's modes M (month ends), Y (year ends) and I (from the
// window's start), each before the window's end (a month's or year's end
// moved to at most at the window's end), into times; count = how many. False
// when more than times holds would be needed.
bool counted_times(char mode, const GridInterval& interval, std::span<StoreTime> times, std::size_t& count) {
    count = 0;
    const TimeWindow& w = TWINDO;
    const bool calendar_ends = mode == 'M' || mode == 'Y';
    int32_t sd = calendar_ends ? w.TWSDAY - 1 : w.TWSDAY;
    int32_t sm = calendar_ends ? kMinutesPerDay : (w.TWSMIN == 0 ? 1 : w.TWSMIN);
    const StoreTime end = TMDAYS(w.TWEDAY, w.TWEMIN, w.IBASDY);
    for (int32_t k = calendar_ends ? 1 : 0;; ++k) {
        int32_t td = 0, tm = 0;
        grid_step(interval, k, sd, sm, td, tm);
        if (!(TMDAYS(td, tm, w.IBASDY) < end)) return true;
        if (calendar_ends) {
            int32_t ty = 0, tmo = 0, tdd = 0, nd = 0, nm = 0, ny = 0, nmo = 0, ndd = 0;
            DAYYMD(td, ty, tmo, tdd);
            grid_step(interval, k + 1, sd, sm, nd, nm);
            DAYYMD(nd, ny, nmo, ndd);
            bool moved = false;
            if (mode == 'M' && !is_month_end(td) && nmo != tmo) {
                td = calendar_day(ny, nmo, 1) - 1;
                moved = true;
            } else if (mode == 'Y' && !(tmo == 12 && tdd == 31) && ny != ty) {
                td = calendar_day(ty, 12, 31);
                moved = true;
            }
            if (moved) {
                // The period's end starts the count again; one past the
                // window's end is no time of the series.
                tm = kMinutesPerDay;
                if (TMDAYS(td, tm, w.IBASDY) > end) return true;
                sd = td;
                sm = tm;
                k = 0;
            }
        }
        if (count == times.size()) return false;
        times[count++] = TMDAYS(td, tm, w.IBASDY);
    }
}

}  // namespace

void GENTSR(int& status) {
    start_generator(kKindRegular, status);
    if (status != 0) return;
    GridInterval interval;
    int32_t offset = 0;
    interval_minutes(LUOUT, FNPARM.PARNAM(1).view(), interval, status);
    if (status != 0) return;
    CD2MIN(LUOUT, FNPARM.PARNAM(2).view(), offset, status);
    if (status != 0) return;
    if (offset > interval.minutes) {
        fn_fail(status, "*** OFFSET > INTERVAL ***");
        return;
    }
    generate_grid(interval, offset, kKindRegular, status);
}

void GENTSIR(int& status) {
    start_generator(kKindIrregular, status);
    if (status != 0) return;
    TOUPPR(FNPARM.PARNAM(2).span());
    const char mode = FNPARM.PARNAM(2).at(1);
    GridInterval interval;
    interval_minutes(LUOUT, FNPARM.PARNAM(1).view(), interval, status);
    if (status != 0) return;
    if (mode != 'M' && mode != 'Y' && mode != 'I') {
        generate_grid(interval, 0, kKindIrregular, status);
        return;
    }
    float value = 0.0F;
    int32_t flag = 0;
    value_and_flag(value, flag, status);
    if (status != 0) return;
    std::size_t count = 0;
    if (!counted_times(mode, interval, counted_work, count)) {
        fn_fail(status, "*** ERROR : NUMBER OF DEPENDENT OBS > MAX");
        return;
    }
    const int32_t r = FNPARM.IOUT;
    for (std::size_t i = 0; i < count; ++i) {
        const auto e = static_cast<int32_t>(i) + 1;
        VARLST.VTIME(e, r) = counted_work[i];
        VARLST.VALUE(e, r) = value;
        VARLST.VFLAG(e, r) = flag;
    }
    VARLST.NDATA(r) = static_cast<int32_t>(count);
    VARLST.VKIND(r) = kKindIrregular;
}
