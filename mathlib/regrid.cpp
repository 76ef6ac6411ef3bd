// TS1-TS4 through TSNDRV, TSMXMN, SHIFT and PERCON.
#include "mathlib/regrid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "mathlib/duration.h"
#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {


// Moves one stored series onto a new set of times: a regular grid over the window, or the times of
// a second series. The entry points check the parameters, refuse a result slot that is also an
// input, and open the result with start_result before writing times into it. TSNDRV then lays
// every time as missing and lets a routine chosen by the function's digit and series 1's type fill
// values and flags, while SHIFT and PERCON do their own filling. Parameters and slots are shared
// through FNPARM and VARLST, so the order of these steps matters.
constexpr std::array<int32_t, 3> kGridTypes{kExpectSeries, kExpectAny, kExpectAny};
constexpr std::array<int32_t, 4> kExtremeTypes{kExpectSeries, kExpectAny, kExpectAny,
                                               kExpectAny};
constexpr std::array<int32_t, 2> kTwoSeries{kExpectSeries, kExpectSeries};

// Header words of a result whose header is built anew.
constexpr int32_t kNewHeaderWords = 68;
constexpr std::size_t kTypeLength = 8;

// A text shorter than head is clipped by substr and simply compares unequal. "PER-AVER" begins
// with "PER-AVE", so both spellings of the type match.
bool begins(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// A result that is the series of parameter k would be overwritten before it
// is read: refused with OUTCHK's lines.
void refuse_input_result(int32_t k, int& status) {
    if (FNPARM.IOUT != 0) OUTCHK(FNPARM.IOUT, FNPARM.IPARM(k), LUOUT, status);
}

TypedSeries input_of(int32_t s) {
    return TypedSeries{VARLST.NDATA(s),          VARLST.VALUE.column(s),
                       VARLST.VTIME.column(s),   VARLST.VFLAG.column(s),
                       FNPARM.IFMASK.all(),      type_of(s)};
}

NewTimes output_of(int32_t r) {
    // The count is NDATA(r) as it stands now, so the result's times must be laid before this is
    // called.
    return NewTimes{VARLST.NDATA(r), VARLST.VALUE.column(r), VARLST.VTIME.column(r),
                    VARLST.VFLAG.column(r)};
}

// The result's times: the regular grid over the window for the interval and
// offset of parameters 2 and 3, every value missing.
void lay_grid(int& status) {
    GridInterval interval;
    interval_minutes(LUOUT, FNPARM.PARNAM(2).view(), interval, status);
    if (status != 0) return;
    int32_t offset = 0;
    CD2MIN(LUOUT, FNPARM.PARNAM(3).view(), offset, status);
    if (status != 0) return;
    // An offset equal to the interval is still accepted: with an interval of 60 minutes, 60 passes
    // and 61 fails.
    if (offset > interval.minutes) {
        fn_fail(status, "*** OFFSET > INTERVAL ***");
        return;
    }
    lay_result_grid(interval, offset, status);
}

// The result's times are those of series slot s2, every value missing.
void take_times(int32_t s2, int32_t r) {
    // Slot r must not be s2, because the values are overwritten with RMISS as the times are
    // copied; TSNDRV refuses that case beforehand.
    const int32_t m = VARLST.NDATA(s2);
    for (int32_t c = 1; c <= m; ++c) {
        VARLST.VTIME(c, r) = VARLST.VTIME(c, s2);
        VARLST.VALUE(c, r) = RMISS;
        VARLST.VFLAG(c, r) = kFlagMissing;
    }
    VARLST.NDATA(r) = m;
    VARLST.VKIND(r) = VARLST.VKIND(s2);
}

void cannot_average(std::string_view type) {
    write_fmt(LUOUT, "(A,A8)", "*** WARNING *** CANNOT COMP AVE FOR TYPE=", type);
}

// TS1 and TS4: by series 1's type.
void by_type(const TypedSeries& in, const NewTimes& out, int32_t r, int& status) {
    set_type(r, in.type);
    if (begins(in.type, "INS")) {
        TSINTI(in, out, status);
    } else if (begins(in.type, "PER-AVE")) {
        TSPAVG(in, out, status);
    } else if (begins(in.type, "PER-CUM")) {
        TSPCUM(in, out, status);
    } else {
        // Only a warning: status is left alone, and the result keeps the missing values laid with
        // its times.
        cannot_average(in.type);
    }
}

// TS2: period averages (sums for period amounts).
void as_averages(const TypedSeries& in, const NewTimes& out, int32_t r, int& status) {
    set_type(r, "PER-AVER");
    // Set before the type is examined, so even a series that cannot be averaged leaves a result
    // labelled as an average.
    if (in.type == "INST-CUM") {
        write_free(LUOUT, "*** CANNOT AVERAGE INST-CUM ***");
    } else if (in.type == "INST-VAL") {
        TSIV2A(in, out, status);
    } else if (begins(in.type, "PER-AVE")) {
        TSPAVG(in, out, status);
    } else if (begins(in.type, "PER-CUM")) {
        TSPCUM(in, out, status);
        // Period amounts are summed, not averaged, so the label set above is replaced.
        set_type(r, "PER-CUM");
    } else {
        cannot_average(in.type);
    }
}

// The start of SHIFT and PERCON: two series, a result that is neither, laid
// on series 1's frame with series 2's kind.
void start_on_second_times(int& status) {
    FNPCHK(2, kTwoSeries, 0, {}, 0, {}, status);
    if (status != 0) return;
    // Both inputs are compared with the result before it is opened, since SHIFT and PERCON write
    // result times and values while still reading the inputs.
    refuse_input_result(1, status);
    if (status != 0) return;
    refuse_input_result(2, status);
    if (status != 0) return;
    start_result(1, VARLST.VKIND(FNPARM.IPARM(2)), status);
}

}  // namespace

void start_result(int32_t k, int32_t kind, int& status) {
    // Parameter k is lent the wanted kind just for the STHDPV call. Its own type is put back even
    // when the call fails, so later readers of ITYPE see the original.
    const int32_t given = FNPARM.ITYPE(k);
    FNPARM.ITYPE(k) = kind;
    STHDPV(k, status);
    FNPARM.ITYPE(k) = given;
}

void TSNDRV(int& status) {
    status = 0;
    const char variant = FNPARM.FUNNAM.at(3);
    if (variant < '1' || variant > '4') {
        fn_fail(status, " *** ERROR : TS FUNCTION NOT RECOGNIZED");
        return;
    }
    refuse_input_result(1, status);
    if (status != 0) return;
    if (variant == '4') {
        FNPCHK(2, kTwoSeries, 0, {}, 0, {}, status);
        if (status != 0) return;
        // Series 1's times are laid over the result before series 2's are read.
        refuse_input_result(2, status);
    } else if (variant == '3') {
        FNPCHK(4, kExtremeTypes, 0, {}, 0, {}, status);
    } else {
        FNPCHK(3, kGridTypes, 0, {}, 0, {}, status);
    }
    if (status != 0) return;
    // TS4 takes over series 2's times and therefore its kind; the other variants get a regular
    // grid.
    start_result(1, variant == '4' ? VARLST.VKIND(FNPARM.IPARM(2)) : kKindRegular, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    // Read only after start_result has succeeded, as IOUT may be 0 before that (see
    // refuse_input_result).
    const int32_t r = FNPARM.IOUT;
    if (variant == '4') {
        take_times(FNPARM.IPARM(2), r);
    } else {
        lay_grid(status);
        if (status != 0) return;
    }
    // Cut to three characters, so "MAXIMUM" counts as "MAX". The test below also guarantees that
    // option[0] to option[2] exist when the type is put together.
    const std::string_view option = variant == '3' ? FNPARM.PARNAM(4).view().substr(0, 3) : "";
    if (variant == '3' && option != "MAX" && option != "MIN") {
        fn_fail(status, "*** ERROR : MIN OR MAX NOT SPECIFIED ");
        return;
    }
    VARLST.NVHEAD(r) = kNewHeaderWords;
    std::copy_n(VARLST.UNITS(s).data(), kTypeLength, VARLST.UNITS(r).data());
    const TypedSeries in = input_of(s);
    const NewTimes out = output_of(r);
    switch (variant) {
        case '1':
        case '4': by_type(in, out, r, status); break;
        case '2': as_averages(in, out, r, status); break;
        default: {
            // "MAX" gives "PER-MAX". The array has no terminating null, so its length is passed
            // along.
            const std::array<char, 7> type{'P', 'E', 'R', '-', option[0], option[1], option[2]};
            set_type(r, std::string_view(type.data(), type.size()));
            TSMXMN(option, "MOK", in, out, status);
        }
    }
}

// Each result time from the second on takes the extreme of the inputs after the previous time and
// up to its own, both limits moved later by kHalfMinuteDays. On a grid of 0, 60 and 120 minutes,
// an input at 60 belongs to element 2 and one at 90 to element 3. A single index walks the inputs
// once, so both time lists must ascend.
void TSMXMN(std::string_view option, std::string_view missing_rule, const TypedSeries& in,
            const NewTimes& out, int& status) {
    (void)missing_rule;  // "MOK": missing inputs are skipped, the only rule in use
    status = 0;
    const bool maximum = begins(option, "MAX");
    if (out.count < 2) {
        fn_fail(status, "*** NOT ENOUGH DEP POINTS FOR INTERP ***");
        return;
    }
    if (in.count < 1) {
        fn_fail(status, "*** NOT ENOUGH INDEP POINTS FOR INTERP ***");
        return;
    }
    if (!maximum && !begins(option, "MIN")) {
        fn_fail(status, "*** ERROR : MAX OR MIN NOT SPECIFIED");
        return;
    }
    const auto t = [&](int32_t i) { return in.times[static_cast<std::size_t>(i) - 1]; };
    const auto g = [&](int32_t c) { return out.times[static_cast<std::size_t>(c) - 1]; };
    const auto put = [&](int32_t c, float value, int32_t flag) {
        out.values[static_cast<std::size_t>(c) - 1] = value;
        out.flags[static_cast<std::size_t>(c) - 1] = flag;
    };
    // The first time only opens the first interval and has none before it, so it stays missing;
    // hence the demand for two points.
    put(1, RMISS, kFlagMissing);
    int32_t i = 1;
    while (i <= in.count && t(i) < g(1) + kHalfMinuteDays) ++i;
    for (int32_t c = 2; c <= out.count; ++c) {
        bool taken = false;
        float extreme = 0.0F;
        while (i <= in.count && t(i) <= g(c) + kHalfMinuteDays) {
            const auto e = static_cast<std::size_t>(i) - 1;
            if (in.flags[e] != kFlagMissing) {
                const float v = in.values[e];
                // The first usable value is taken unconditionally, so the initial 0 never
                // competes: the maximum of -4 and -2 is -2.
                if (!taken || (maximum ? v > extreme : v < extreme)) extreme = v;
                taken = true;
            }
            ++i;
        }
        if (taken) {
            put(c, extreme, 0);
        } else {
            put(c, RMISS, kFlagMissing);
        }
    }
}

void SHIFT(int& status) {
    start_on_second_times(status);
    if (status != 0) return;
    const int32_t s1 = FNPARM.IPARM(1);
    const int32_t s2 = FNPARM.IPARM(2);
    const int32_t r = FNPARM.IOUT;
    const int32_t m = VARLST.NDATA(s2);
    for (int32_t c = 1; c <= m; ++c) {
        VARLST.VTIME(c, r) = VARLST.VTIME(c, s2);
        // Zero, not missing, is the starting value, so an empty series 1 yields all zeros without
        // an error.
        VARLST.VALUE(c, r) = 0.0F;
        VARLST.VFLAG(c, r) = 0;
    }
    VARLST.NDATA(r) = m;
    const int32_t n = VARLST.NDATA(s1);
    // A single value leaves nothing to interpolate between, so just the end rules below apply to
    // it.
    if (n > 1) TSINTI(input_of(s1), output_of(r), status);
    if (n >= 1) {
        const StoreTime first = VARLST.VTIME(1, s1);
        const StoreTime last = VARLST.VTIME(n, s1);
        for (int32_t c = 1; c <= m; ++c) {
            const StoreTime t = VARLST.VTIME(c, r);
            // Overrides the interpolation outside series 1's span. With 10 at day 1 and 20 at day
            // 3, day 4 gets 20 and day 0 gets 0.
            if (t > last) {
                VARLST.VALUE(c, r) = VARLST.VALUE(n, s1);
                VARLST.VFLAG(c, r) = 0;
            } else if (t < first) {
                VARLST.VALUE(c, r) = 0.0F;
                VARLST.VFLAG(c, r) = 0;
            }
        }
    }
    VARLST.VKIND(r) = VARLST.VKIND(s2);
    VARLST.NVHEAD(r) = kNewHeaderWords;
    copy_units_types(s1, r);
}

void PERCON(int& status) {
    start_on_second_times(status);
    if (status != 0) return;
    const int32_t s1 = FNPARM.IPARM(1);
    const int32_t s2 = FNPARM.IPARM(2);
    const int32_t r = FNPARM.IOUT;
    const int32_t n = VARLST.NDATA(s1);
    // Must precede the loop, which reads series 1's first time for every result time.
    if (n < 1) {
        fn_fail(status, "*** NOT ENOUGH DATA IN PARAM 1 ***");
        return;
    }
    const int32_t m = VARLST.NDATA(s2);
    int32_t i = 1;
    for (int32_t c = 1; c <= m; ++c) {
        const StoreTime t = VARLST.VTIME(c, s2);
        VARLST.VTIME(c, r) = t;
        // Nothing has been observed yet at this time, so no value can be carried forward.
        if (t < VARLST.VTIME(1, s1)) {
            VARLST.VALUE(c, r) = RMISS;
            VARLST.VFLAG(c, r) = kFlagMissing;
            continue;
        }
        while (i < n && t >= VARLST.VTIME(i + 1, s1)) ++i;
        // Element i is the latest of series 1 at or before t, held as a step. With times 1, 3, 5
        // and values 10, 20, 30, t = 4 gives 20 and t = 9 gives 30. Because i never moves back,
        // series 2's times must ascend.
        VARLST.VALUE(c, r) = VARLST.VALUE(i, s1);
        // The flag travels with the value, so a missing element stays missing over its whole step.
        VARLST.VFLAG(c, r) = VARLST.VFLAG(i, s1);
    }
    VARLST.NDATA(r) = m;
    VARLST.VKIND(r) = VARLST.VKIND(s2);
    VARLST.NVHEAD(r) = kNewHeaderWords;
    set_type(r, "INST-VAL");
    set_units(r, "UNK");
}
