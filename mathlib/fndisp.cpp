// Dispatch of math calls by name, the parameter check and the result set-up
// shared by the math functions.
#include "mathlib/fndisp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "mathlib/accum.h"
#include "mathlib/conic.h"
#include "mathlib/correlation.h"
#include "mathlib/cumfix.h"
#include "mathlib/cyclic.h"
#include "mathlib/estimate.h"
#include "mathlib/generate.h"
#include "mathlib/lagsmooth.h"
#include "mathlib/mergeshift.h"
#include "mathlib/movavg.h"
#include "mathlib/paired.h"
#include "mathlib/rating.h"
#include "mathlib/regression.h"
#include "mathlib/regrid.h"
#include "mathlib/routing.h"
#include "mathlib/screen.h"
#include "mathlib/select.h"
#include "mathlib/ttsfunc.h"
#include "mathlib/unary.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/abort.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

using Routine = void (*)(int& status);

struct Entry {
    std::string_view name;
    Routine run;  // nullptr: the function is not part of the program yet
};

// The dispatch table in order of comparison. Names whose function is not yet
// part of the program answer as an unknown name.
constexpr auto kTable = std::to_array<Entry>({
    {"ACC", ACC},
    {"ACC2", ACC2},
    {"ABS", [](int& s) { UNADRV(kUnaryAbs, s); }},
    {"CMA", CMA},
    {"COS", [](int& s) { UNADRV(kUnaryCos, s); }},
    {"ACOS", [](int& s) { UNADRV(kUnaryAcos, s); }},
    {"CONIC", CONIC},
    {"COUNT", COUNT},
    {"CORR", CORR},
    {"DDT", DDT},
    {"DECPAR", DECPAR},
    {"DIFF", DIFF},
    {"EDPD", EDPD},
    {"MTHPD", MTHPD},
    {"DTSHIFT", DTSHIFT},
    {"DIFF1", DIFF1},
    {"ESTLIN", ESTLIN},
    {"ESTLIN2", ESTLIN2},
    {"ESTPPT", ESTPPT},
    {"FIXCUMP", FIXCUMP},
    {"FIXNCDC", FIXNCDC},
    {"FMA ", FMA},
    {"FMAW", FMAW},
    {"GENTSR", GENTSR},
    {"GENTSIR", GENTSIR},
    {"INT", [](int& s) { UNADRV(kUnaryTrunc, s); }},
    {"LOG10", [](int& s) { UNADRV(kUnaryLog10, s); }},
    {"LOG", [](int& s) { UNADRV(kUnaryLn, s); }},
    {"MATE", MATE},
    {"MAX", [](int& s) { SUMDRV("MAX", s, 3); }},
    {"MEAN", [](int& s) { SUMDRV("MEAN", s, 4); }},
    {"MIN", [](int& s) { SUMDRV("MIN", s, 3); }},
    {"LAST", [](int& s) { SUMDRV("LAST", s, 4); }},
    {"MRG", MRG},
    {"AMREG", AMREG},
    {"MREG", MREG},
    {"MRGP", MRGP},
    {"COMBP", COMBP},
    {"MUSK", MUSK},
    {"NINT", [](int& s) { UNADRV(kUnaryNint, s); }},
    {"OLY", OLY},
    {"PERCON", PERCON},
    {"POLY", POLYDR},
    {"POLY2", POLYDR},
    {"PULS", PULS},
    {"QAC", QAC},
    {"RND", RND},
    {"RTABLE", RTBDRV},
    {"RTABLR", RTBDRV},
    {"RTABL2", RTABL2},
    {"SCRN1", SCRN1},
    {"BQUAL", BQUAL},
    {"SCREEN", SCREEN},
    {"SCRN2", SCRN2},
    {"SELECT", SELECT},
    {"SDEV", [](int& s) { MOMDRV(kMomentStdDev, s); }},
    {"SHIFT", SHIFT},
    {"SIN", [](int& s) { UNADRV(kUnarySin, s); }},
    {"ASIN", [](int& s) { UNADRV(kUnaryAsin, s); }},
    {"SKEW", [](int& s) { MOMDRV(kMomentSkew, s); }},
    {"SPKENP", SPKENP},
    {"SQRT", [](int& s) { UNADRV(kUnarySqrt, s); }},
    {"SS", [](int& s) { LAGDRV(s, kLagCentred); }},
    {"SSB", [](int& s) { LAGDRV(s, kLagBoth); }},
    {"SSW", [](int& s) { LAGDRV(s, kLagTrailing); }},
    {"TAN", [](int& s) { UNADRV(kUnaryTan, s); }},
    {"ATAN", [](int& s) { UNADRV(kUnaryAtan, s); }},
    {"TS1", TSNDRV},
    {"TS2", TSNDRV},
    {"TS3", TSNDRV},
    {"TS4", TSNDRV},
    {"TSHIFT", TSHIFT},
    {"TTSR", TTSDRV},
    {"TTSI", TTSDRV},
    {"TSCYCL", TSCYCL},
    {"TSNAP", TSNAP},
    {"1/X", [](int& s) { UNADRV(kUnaryRecip, s); }},
});

// The entries FNDSP2 reaches follow the table's.
constexpr int kEntryCma1 = static_cast<int>(kTable.size()) + 1;
constexpr int kEntryAva = kEntryCma1 + 1;

// The functions of the two names FNDSP2 recognises.
constexpr Routine kCma1Routine = CMA1;
constexpr Routine kAvaRoutine = AVA;

// The longest name the dispatcher accepts.
constexpr int kMaxNameLength = 7;

// Equal once the shorter text is filled with blanks to the longer's length.
bool padded_equal(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    return a.substr(0, b.size()) == b &&
           a.find_first_not_of(' ', b.size()) == std::string_view::npos;
}

// Table position (1 .. 77) of the name (already cut at its last non-blank),
// 0 when no entry is equal.
int table_position(std::string_view name) {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (padded_equal(name, kTable[i].name)) return static_cast<int>(i) + 1;
    }
    return 0;
}

// The names FNDSP2 recognises by the first four characters of the 10-character
// name: any "CMA1..." and exactly "AVA".
int tail_position(std::string_view funnam) {
    const std::string_view head = funnam.substr(0, std::min<std::size_t>(4, funnam.size()));
    if (head == "CMA1") return kEntryCma1;
    if (head == "AVA ") return kEntryAva;
    return 0;
}

void report_not_valid(int& status) {
    status = -1;
    write_free(LUOUT, " ERROR - FUNCTION  ", FNPARM.FUNNAM.view().substr(0, 6), "  NOT VALID");
}

// Runs the routine of a name; a name whose function is not part of the
// program yet answers as an unknown name.
void call(Routine run, int& status) {
    if (run == nullptr) {
        report_not_valid(status);
        return;
    }
    run(status);
}

// Element k (1-based) of a parameter description; a description shorter than
// the entries it announces is a programming error.
int32_t entry(std::span<const int32_t> list, int32_t k) {
    if (k < 1 || static_cast<std::size_t>(k) > list.size()) {
        std::fprintf(stderr, "FNPCHK: parameter description too short for entry %d\n",
                     static_cast<int>(k));
        ABORT();
    }
    return list[static_cast<std::size_t>(k) - 1];
}

void report_pair(std::string_view message, int32_t a, int32_t b, int& status) {
    write_free(LUOUT, message);
    write_free(LUOUT, " PARAMETERS ", FNPARM.PARNAM(a).view(), "  ", FNPARM.PARNAM(b).view());
    status = -1;
}

bool accepted(int32_t expected, int32_t actual) {
    return expected == kExpectAny || actual == expected ||
           (expected == kExpectSeries && (actual == kParamRegular || actual == kParamIrregular));
}

// The slot is that of one of the call's variable parameters.
bool is_parameter_slot(int32_t slot) {
    for (int32_t k = 1; k <= std::clamp(FNPARM.NPARM, 0, kMaxParams); ++k) {
        if (FNPARM.IPARM(k) == slot) return true;
    }
    return false;
}

}  // namespace

int fn_table_entry(std::string_view funnam) {
    const int n = NBLAST(funnam);
    if (n < 1 || n > kMaxNameLength) return 0;
    const int pos = table_position(funnam.substr(0, static_cast<std::size_t>(n)));
    return pos != 0 ? pos : tail_position(funnam);
}

void FNDISP(int& status) {
    status = 0;
    const std::string_view funnam = FNPARM.FUNNAM.view();
    const int n = NBLAST(funnam);
    if (n < 1 || n > kMaxNameLength) {
        write_free(LUOUT, " ERROR - INVALID FUNCTION SPECFIED", n);
        status = -1;
        return;
    }
    const int pos = fn_table_entry(funnam);
    if (pos < 1 || pos > static_cast<int>(kTable.size())) {
        FNDSP2(status);
        return;
    }
    call(kTable[static_cast<std::size_t>(pos) - 1].run, status);
}

void FNDSP2(int& status) {
    const int pos = tail_position(FNPARM.FUNNAM.view());
    call(pos == kEntryCma1 ? kCma1Routine : pos == kEntryAva ? kAvaRoutine : nullptr, status);
}

void FNPCHK(int32_t nexp, std::span<const int32_t> etype, int32_t nsame,
            std::span<const int32_t> same, int32_t neq, std::span<const int32_t> eq,
            int& status) {
    status = 0;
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
    const auto apart = [](StoreTime t1, StoreTime t2) { return std::fabs(t1 - t2) > kSameTimeTolerance; };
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
    const auto n = static_cast<std::size_t>(std::clamp(VARLST.NDATA(s), 0, NTSV));
    std::ranges::copy(VARLST.VTIME.column(s).first(n), VARLST.VTIME.column(r).begin());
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
    constexpr std::size_t kSeriesText = 8;
    std::copy_n(VARLST.UNITS(from).data(), kSeriesText, VARLST.UNITS(to).data());
    std::copy_n(VARLST.TYPES(from).data(), kSeriesText, VARLST.TYPES(to).data());
}
