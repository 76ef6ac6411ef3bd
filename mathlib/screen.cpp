// Screening of time series by range, rate and deviation, and the quality
// selection between a primary and a secondary series.
#include "mathlib/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/packed.h"

namespace {

constexpr std::array<int32_t, 6> kScreenTypes{kExpectSeries, kParamNumber, kParamNumber,
                                              kParamNumber, kParamNumber, kExpectAny};
constexpr std::array<int32_t, 5> kScrn1Types{kExpectSeries, kParamNumber, kParamNumber,
                                             kParamNumber, kExpectAny};
constexpr std::array<int32_t, 4> kScrn2Types{kExpectSeries, kParamNumber, kParamNumber,
                                             kExpectAny};
constexpr std::array<int32_t, 4> kBqualTypes{kExpectSeries, kExpectSeries, kExpectAny,
                                             kExpectAny};

bool has_bit(int32_t word, int n) {
    int value = 0;
    BITGS(std::span<int32_t>(&word, 1), n, value, true);
    return value != 0;
}

void set_bit(int32_t& word, int n) {
    int value = 1;
    BITGS(std::span<int32_t>(&word, 1), n, value, false);
}

// The first character of parameter k is one of the letters.
bool option_is(int32_t k, std::string_view letters) {
    return FNPARM.NPARM >= k && letters.find(FNPARM.PARNAM(k).view().front()) != std::string_view::npos;
}

// The flag code a screening option word chooses: position of its first
// character in "QM" plus 1 (2 questionable, 3 missing); 0 after "FLAG <word>
// NOT RECOGNIZED" when it is neither.
int32_t screening_flag(int32_t k) {
    const std::string_view word = FNPARM.PARNAM(k).view();
    const std::size_t at = std::string_view("QM").find(word.front());
    if (at == std::string_view::npos) {
        write_free(LUOUT, "FLAG ", word, "NOT RECOGNIZED");
        return 0;
    }
    return static_cast<int32_t>(at) + 2;
}

// Checks the call against the parameter types (all of them); with
// option_word above 0 also that parameter's screening letter into code. The
// result is created only when everything passed.
void start_screening(int32_t nexp, std::span<const int32_t> etype, int32_t option_word, int32_t& code,
                     int& status) {
    FNPCHK(nexp, etype, 0, {}, 0, {}, status);
    if (status != 0) return;
    if (option_word > 0) {
        code = screening_flag(option_word);
        if (code == 0) {
            status = -1;
            return;
        }
    }
    STHDPV(1, status);
}

void take_frame(int32_t s, int32_t r) {
    copy_units_types(s, r);
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
}

// Result element i: the value, or RMISS when the flag is 3.
void put_flagged(int32_t i, int32_t r, float value, int32_t flag) {
    VARLST.VALUE(i, r) = flag == kFlagMissing ? RMISS : value;
    VARLST.VFLAG(i, r) = flag;
}

// Window count below which SCRN2 passes values unjudged.
constexpr int32_t kScrn2MinValues = 3;
// A value leaving the window this much larger than the rest of it makes the
// sum be formed afresh: its rounding in the double sum would no longer be
// negligible against the single-precision mean.
constexpr double kScrn2Refresh = 268435456.0;  // 2^28

// The window of SCRN2: count, sum and sum of magnitudes of the valid result
// values among the last N elements.
struct Window {
    int32_t count = 0;
    double sum = 0.0;
    double magnitude = 0.0;

    void add(float v) {
        ++count;
        sum += v;
        magnitude += std::fabs(static_cast<double>(v));
    }
    // Removes v; first and last are the elements (1-based) the window holds
    // afterwards, over the result slot r.
    void remove(float v, int32_t first, int32_t last, int32_t r) {
        --count;
        sum -= v;
        magnitude -= std::fabs(static_cast<double>(v));
        if (std::fabs(static_cast<double>(v)) > kScrn2Refresh * magnitude) resum(first, last, r);
    }
    void resum(int32_t first, int32_t last, int32_t r) {
        count = 0;
        sum = 0.0;
        magnitude = 0.0;
        for (int32_t i = first; i <= last; ++i) {
            if (!flag_missing(VARLST.VFLAG(i, r))) add(VARLST.VALUE(i, r));
        }
    }
};

// The secondary series of BQUAL: its own slot, or a copy taken before the
// result (named like it) was re-defined.
struct QualitySource {
    std::span<const float> value;
    std::span<const StoreTime> time;
    std::span<const int32_t> flag;
    std::span<const int32_t> qual;
    int32_t n = 0;
};

struct QualityWork {
    std::array<float, NTSV> value{};
    std::array<StoreTime, NTSV> time{};
    std::array<int32_t, NTSV> flag{};
    std::array<int32_t, NTSV> qual{};
};
QualityWork BQWORK;

QualitySource quality_source(int32_t slot, bool keep_copy) {
    const int32_t n = std::clamp(VARLST.NDATA(slot), 0, NTSV);
    if (!keep_copy) {
        return {VARLST.VALUE.column(slot), VARLST.VTIME.column(slot), VARLST.VFLAG.column(slot),
                VARLST.VQUAL.column(slot), n};
    }
    std::ranges::copy(slot_values(slot, n), BQWORK.value.begin());
    std::ranges::copy(slot_times(slot, n), BQWORK.time.begin());
    std::ranges::copy(slot_flags(slot, n), BQWORK.flag.begin());
    std::ranges::copy(slot_quality(slot, n), BQWORK.qual.begin());
    return {BQWORK.value, BQWORK.time, BQWORK.flag, BQWORK.qual, n};
}

bool times_agree(StoreTime a, StoreTime b) { return std::fabs(a - b) <= kQualityTimeTolerance; }

// Result element i (1-based) takes element i of the secondary whole.
void take_secondary(int32_t i, int32_t r, const QualitySource& sec) {
    const auto e = static_cast<std::size_t>(i - 1);
    VARLST.VALUE(i, r) = sec.value[e];
    VARLST.VTIME(i, r) = sec.time[e];
    VARLST.VFLAG(i, r) = sec.flag[e];
    VARLST.VQUAL(i, r) = sec.qual[e];
}

void counts_warning(int32_t nr, int32_t ns) {
    write_free(LUOUT, " Warning Time series data counts are not equal");
    write_free(LUOUT, "  ", nr, ns);
}

// Removes result element i as rejected: RMISS, flag 3, the missing bit.
void remove_rejected(int32_t i, int32_t r) {
    VARLST.VALUE(i, r) = RMISS;
    VARLST.VFLAG(i, r) = kFlagMissing;
    set_bit(VARLST.VQUAL(i, r), kQualMissing);
}

}  // namespace

void SCREEN(int& status) {
    const int32_t nexp = FNPARM.NPARM == 5 ? 5 : 6;
    int32_t unused = 0;
    start_screening(nexp, kScreenTypes, 0, unused, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    take_frame(s, r);
    const bool remove = FNPARM.NPARM == 6 && option_is(6, "Mm");
    const float qlow = FNPARM.PVAL(2);
    const float qhigh = FNPARM.PVAL(3);
    const float rlow = FNPARM.PVAL(4);
    const float rhigh = FNPARM.PVAL(5);
    VARLST.QPRES(r) = -1;
    for (int32_t i = 1; i <= VARLST.NDATA(s); ++i) {
        const float v = VARLST.VALUE(i, s);
        const int32_t flag = VARLST.VFLAG(i, s);
        VARLST.VALUE(i, r) = v;
        VARLST.VFLAG(i, r) = flag;
        int32_t& word = VARLST.VQUAL(i, r);
        set_bit(word, kQualScreened);
        if (flag == kFlagMissing) {
            set_bit(word, kQualMissing);
        } else if (v > rhigh || v < rlow) {
            set_bit(word, kQualRejected);
            set_bit(word, kQualRangeDecided);
            if (remove) remove_rejected(i, r);
        } else if (v > qhigh || v < qlow) {
            set_bit(word, kQualQuestionable);
            set_bit(word, kQualRangeDecided);
        } else {
            set_bit(word, kQualOkay);
        }
    }
}

void SCRN1(int& status) {
    int32_t code = 0;
    start_screening(static_cast<int32_t>(kScrn1Types.size()), kScrn1Types, 5, code, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    take_frame(s, r);
    const double dmin = FNPARM.PVAL(2);
    const double dmax = FNPARM.PVAL(3);
    const double del = FNPARM.PVAL(4);
    write_free(LUOUT, " DMIN,DMAX,DEL = ", FNPARM.PVAL(2), FNPARM.PVAL(3), FNPARM.PVAL(4));
    // In place the input value of element i - 1 is still there whenever the
    // rate test reads it: a result flag of 0 left it unchanged.
    for_unmasked(VARLST.NDATA(s), [&](int32_t i) {
        const float value = VARLST.VALUE(i, s);
        const double v = value;
        int32_t flag = VARLST.VFLAG(i, s);
        const bool rate_tested = i > 1 && VARLST.VFLAG(i - 1, r) == kFlagValid;
        if (flag != kFlagMissing &&
            (v < dmin || v > dmax ||
             (rate_tested && std::fabs(v - static_cast<double>(VARLST.VALUE(i - 1, s))) > del))) {
            flag = code;
        }
        put_flagged(i, r, value, flag);
    });
}

void SCRN2(int& status) {
    int32_t code = 0;
    start_screening(static_cast<int32_t>(kScrn2Types.size()), kScrn2Types, 4, code, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    OUTCHK(r, s, LUOUT, status);
    if (status != 0) return;
    take_frame(s, r);
    const int32_t n = VARLST.NDATA(s);
    int32_t window = 0;
    if (!whole_parameter(2, " ERROR - INVALID WINDOW LENGTH", window, status, 0.0F)) return;
    const double deviation = FNPARM.PVAL(3);
    const int32_t copied = window <= 0 ? n : std::min(window, n);
    for (int32_t i = 1; i <= copied; ++i) {
        VARLST.VALUE(i, r) = VARLST.VALUE(i, s);
        VARLST.VFLAG(i, r) = VARLST.VFLAG(i, s);
    }
    Window w;
    w.resum(1, copied, r);
    for (int32_t i = copied + 1; i <= n; ++i) {
        const float v = VARLST.VALUE(i, s);
        const int32_t flag = VARLST.VFLAG(i, s);
        const bool judged = w.count >= kScrn2MinValues && !flag_missing(flag);
        if (judged && std::fabs(w.sum / w.count - static_cast<double>(v)) > deviation) {
            put_flagged(i, r, v, code);
        } else {
            VARLST.VALUE(i, r) = v;
            VARLST.VFLAG(i, r) = flag;
        }
        const int32_t leaving = i - window;
        if (!flag_missing(VARLST.VFLAG(i, r))) w.add(VARLST.VALUE(i, r));
        if (!flag_missing(VARLST.VFLAG(leaving, r))) {
            w.remove(VARLST.VALUE(leaving, r), leaving + 1, i, r);
        }
    }
}

void BQUAL(int& status) {
    const int32_t nparm = FNPARM.NPARM;
    const int32_t nexp = nparm == 2 || nparm == 3 ? nparm : 4;
    const bool protect = nparm >= 3 && option_is(3, "Pp");
    const bool remove = nparm == 4 && option_is(4, "Mm");
    FNPCHK(nexp, kBqualTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t p = FNPARM.IPARM(1);
    // A result named like the secondary is re-defined on the primary's frame
    // first: the secondary is read as it was before the call.
    const bool keep_copy = FNPARM.IOUT != 0 && FNPARM.IOUT == FNPARM.IPARM(2) && FNPARM.IPARM(2) != p;
    const QualitySource sec = quality_source(FNPARM.IPARM(2), keep_copy);
    STHDPV(1, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    take_frame(p, r);
    const int32_t n1 = std::clamp(VARLST.NDATA(p), 0, NTSV);
    const int32_t n2 = sec.n;
    if (n1 < 1 && n2 < 1) {
        fn_fail(status, " Error - No data to process ");
        return;
    }
    VARLST.QPRES(r) = -1;
    if (r != p) {
        std::ranges::copy(slot_values(p, n1), VARLST.VALUE.column(r).begin());
        std::ranges::copy(slot_flags(p, n1), VARLST.VFLAG.column(r).begin());
        std::ranges::copy(slot_quality(p, n1), VARLST.VQUAL.column(r).begin());
    }
    // With one series empty none of its elements is read.
    if (n1 < 1 || n2 < 1) {
        if (n1 < 1) {
            for (int32_t i = 1; i <= n2; ++i) take_secondary(i, r, sec);
            VARLST.NDATA(r) = n2;
        }
        counts_warning(n1, n2);
        return;
    }
    const auto stime = [&sec](int32_t i) { return sec.time[static_cast<std::size_t>(i - 1)]; };
    if (n2 > n1 && times_agree(VARLST.VTIME(1, p), stime(1)) && times_agree(VARLST.VTIME(n1, p), stime(n2))) {
        for (int32_t i = n1 + 1; i <= n2; ++i) take_secondary(i, r, sec);
        VARLST.NDATA(r) = n2;
    }
    if (!times_agree(VARLST.VTIME(1, r), stime(1))) {
        fn_fail(status, " Error - Time series starting date/time not equal");
        return;
    }
    if (VARLST.NDATA(r) != n2) counts_warning(VARLST.NDATA(r), n2);
    const int32_t n = std::min(VARLST.NDATA(r), n2);
    int32_t mismatched = 0;
    int32_t secondary = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const auto e = static_cast<std::size_t>(i - 1);
        if (!times_agree(VARLST.VTIME(i, r), sec.time[e])) {
            ++mismatched;
            continue;
        }
        const int32_t wr = VARLST.VQUAL(i, r);
        const int32_t ws = sec.qual[e];
        if (has_bit(wr, kQualOkay)) continue;
        if (protect && has_bit(wr, kQualProtected)) continue;
        const bool r_missing = VARLST.VFLAG(i, r) == kFlagMissing || has_bit(wr, kQualMissing);
        const bool s_rejected = has_bit(ws, kQualRejected);
        const bool take = (r_missing && !s_rejected) ||
                          (has_bit(wr, kQualQuestionable) && has_bit(ws, kQualOkay)) ||
                          (has_bit(wr, kQualRejected) && !s_rejected);
        if (take) {
            ++secondary;
            if (remove && s_rejected) {
                remove_rejected(i, r);
            } else {
                VARLST.VALUE(i, r) = sec.value[e];
                VARLST.VFLAG(i, r) = sec.flag[e];
                VARLST.VQUAL(i, r) = ws;
            }
        } else if (remove && has_bit(wr, kQualRejected)) {
            remove_rejected(i, r);
        }
    }
    if (mismatched > 0) write_free(LUOUT, " Warning - ", mismatched, "date/time did not match");
    write_free(LUOUT, " Number of primary selected ", n - secondary);
    write_free(LUOUT, " Number of secondary selected ", secondary);
}
