// The shared pieces of every math function: the parameter check, the result
// set-up, spans over a slot, the common count, failing with a message and
// whole-number parameters.
#include "mathlib/fnkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/abort.h"

namespace {

// Element k (1-based) of a parameter description; a description shorter than
// the entries it announces is a programming error.
int32_t entry(std::span<const int32_t> list, int32_t k) {
    // The test for k < 1 is needed besides the size test: k = 0 would pass the latter, and k - 1
    // would then wrap to a huge index.
    if (k < 1 || static_cast<std::size_t>(k) > list.size()) {
        std::fprintf(stderr, "FNPCHK: parameter description too short for entry %d\n",
                     static_cast<int>(k));
        ABORT();
    }
    return list[static_cast<std::size_t>(k) - 1];
}

// a and b are parameter numbers, not series slots; PARNAM turns them into the names printed in the
// message.
void report_pair(std::string_view message, int32_t a, int32_t b, int& status) {
    write_free(LUOUT, message);
    write_free(LUOUT, " PARAMETERS ", FNPARM.PARNAM(a).view(), "  ", FNPARM.PARNAM(b).view());
    status = -1;
}

bool accepted(int32_t expected, int32_t actual) {
    // ITYPE holds one concrete kind, so 12 has to be spelled out here as either of the two series
    // kinds.
    return expected == kExpectAny || actual == expected ||
           (expected == kExpectSeries && (actual == kParamRegular || actual == kParamIrregular));
}

// The slot is that of one of the call's variable parameters.
bool is_parameter_slot(int32_t slot) {
    // The clamp keeps k within IPARM even when NPARM is negative or above kMaxParams.
    for (int32_t k = 1; k <= std::clamp(FNPARM.NPARM, 0, kMaxParams); ++k) {
        if (FNPARM.IPARM(k) == slot) return true;
    }
    return false;
}

}  // namespace

// These spans are views into VARLST, not copies: writing through one changes the series, and when
// the result slot is also an input slot both spans cover the same elements.
std::span<float> slot_values(int32_t slot, int32_t n) { return first_n(VARLST.VALUE.column(slot), n); }
std::span<int32_t> slot_flags(int32_t slot, int32_t n) { return first_n(VARLST.VFLAG.column(slot), n); }
std::span<StoreTime> slot_times(int32_t slot, int32_t n) { return first_n(VARLST.VTIME.column(slot), n); }
std::span<int32_t> slot_quality(int32_t slot, int32_t n) {
    return first_n(VARLST.VQUAL.column(slot), n);
}
std::span<int32_t> mask_first(int32_t n) { return first_n(FNPARM.IFMASK.all(), n); }

std::size_t common_count(int32_t n, std::initializer_list<std::size_t> sizes) {
    const auto wanted = static_cast<std::size_t>(std::max<int32_t>(n, 0));
    // std::min needs at least one element, hence the separate answer for an empty list. With n =
    // 10 and sizes {8, 12} the result is 8; with n = -3 it is 0.
    return sizes.size() == 0 ? wanted : std::min(wanted, std::min(sizes));
}

void fn_fail_lines(int& status, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) write_free(LUOUT, line);
    status = -1;
}

bool whole_number(float x, float bias, int32_t& n) {
    const float biased = x + bias;
    // NaN has to be refused here, because both range comparisons below are false for it and it
    // would reach the cast.
    if (!std::isfinite(biased)) return false;
    // With the bias 0.0001, 2.99995 becomes about 3.00005 and gives 3, where plain truncation
    // gives 2. The range test is done in double because float cannot hold INT32_MAX: it rounds to
    // 2147483648, which would then pass and overflow the cast.
    const double whole = std::trunc(static_cast<double>(biased));
    if (whole < static_cast<double>(INT32_MIN) || whole > static_cast<double>(INT32_MAX)) return false;
    n = static_cast<int32_t>(whole);
    return true;
}

bool whole_parameter(int32_t k, std::string_view message, int32_t& n, int& status, float bias) {
    if (whole_number(FNPARM.PVAL(k), bias, n)) return true;
    fn_fail(status, message);
    return false;
}

void FNPCHK(int32_t nexp, std::span<const int32_t> etype, int32_t nsame,
            std::span<const int32_t> same, int32_t neq, std::span<const int32_t> eq,
            int& status) {
    status = 0;
    // Equal counts also guarantee that the type loop stays within an etype of nexp entries, so
    // entry() does not abort there.
    if (FNPARM.NPARM != nexp) {
        write_free(LUOUT, " ERROR - WRONG NUMBER OF PARAMETERS ENTERED");
        status = -1;
        return;
    }
    for (int32_t k = 1; k <= FNPARM.NPARM; ++k) {
        if (!accepted(entry(etype, k), FNPARM.ITYPE(k))) {
            write_free(LUOUT, " ERROR - PARAMTER ", FNPARM.PARNAM(k).view(), " IS INVALID TYPE");
            status = -1;
            return;
        }
    }
    // The tolerance is just under one minute, so times a full minute apart count as different.
    const auto apart = [](StoreTime t1, StoreTime t2) { return std::fabs(t1 - t2) > kSameTimeTolerance; };
    // The list is a chain of neighbours: nsame = 2 with {1, 3, 4} compares 1 with 3, then 3 with
    // 4. The parameters listed must be series, since their IPARM is used as a slot of VTIME.
    for (int32_t i = 1; i <= nsame; ++i) {
        const int32_t a = entry(same, i);
        const int32_t b = entry(same, i + 1);
        if (apart(VARLST.VTIME(1, FNPARM.IPARM(a)), VARLST.VTIME(1, FNPARM.IPARM(b)))) {
            report_pair(" ERROR - TIME SERIES PARAMETERS DO NOT START AT SAME TIME", a, b, status);
            return;
        }
    }
    for (int32_t i = 1; i <= neq; ++i) {
        const int32_t a = entry(eq, i);
        const int32_t b = entry(eq, i + 1);
        const int32_t sa = FNPARM.IPARM(a);
        const int32_t sb = FNPARM.IPARM(b);
        // The counts are compared first because the loop below runs to the count of sa while
        // indexing both series.
        if (VARLST.NDATA(sa) != VARLST.NDATA(sb)) {
            report_pair(" ERROR - NUMBER OF TIME SERIES VALUES DO NOT AGREE", a, b, status);
            return;
        }
        for (int32_t j = 1; j <= VARLST.NDATA(sa); ++j) {
            if (apart(VARLST.VTIME(j, sa), VARLST.VTIME(j, sb))) {
                report_pair(" ERROR - PARAMTER DATA DOES NOT OCCUR AT THE SAME TIMES", a, b,
                            status);
                return;
            }
        }
    }
}

void define_result(int32_t kind, int& status) {
    FNPARM.IOUTK = kind;
    LOCVAR(FNPARM.OUTNAM.view(), FNPARM.IOUTK, FNPARM.IOUT, true, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    if (r < 1 || r > NTS || is_parameter_slot(r)) return;
    // The whole column is cleared, since the new count is not known yet: STHDPV sets NDATA only
    // after this returns.
    std::ranges::fill(VARLST.VQUAL.column(r), 0);
    VARLST.QPRES(r) = 0;
}

void STHDPV(int32_t k, int& status) {
    define_result(FNPARM.ITYPE(k), status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(k);
    const int32_t r = FNPARM.IOUT;
    if (r == s) return;  // re-defined onto itself: the frame is already there
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
    VARLST.NDATA(r) = VARLST.NDATA(s);
    std::ranges::copy(VARLST.VHEAD.column(s), VARLST.VHEAD.column(r).begin());
    VARLST.VKIND(r) = VARLST.VKIND(s);
    // The clamp keeps first(n) and subspan(n) within the columns, while NDATA itself is copied as
    // it stands. With NDATA 5, times 1 to 5 are copied and flags from element 6 on become missing.
    const auto n = static_cast<std::size_t>(std::clamp(VARLST.NDATA(s), 0, NTSV));
    std::ranges::copy(VARLST.VTIME.column(s).first(n), VARLST.VTIME.column(r).begin());
    // A result that is another parameter of the call keeps its flags, which the function may still
    // have to read as input.
    if (is_parameter_slot(r)) return;
    std::ranges::fill(VARLST.VFLAG.column(r).subspan(n), kFlagMissing);
}

void OUTCHK(int32_t iout, int32_t iin, int32_t unit, int& status) {
    if (iout != iin) return;
    write_free(unit, " Error *** Input and output arrays may ");
    write_free(unit, "           NOT be the same name  ! ");
    status = -1;
}

void copy_units_types(int32_t from, int32_t to) {
    // Exactly eight characters are copied, with no look at blanks or length, so each of the texts
    // must hold at least eight.
    constexpr std::size_t kSeriesText = 8;
    std::copy_n(VARLST.UNITS(from).data(), kSeriesText, VARLST.UNITS(to).data());
    std::copy_n(VARLST.TYPES(from).data(), kSeriesText, VARLST.TYPES(to).data());
}
