// Dispatch of math calls by name: the table of functions in order of
// comparison.
#include "mathlib/fndisp.h"

#include <algorithm>
#include <array>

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

// Table position (1 .. the table's size) of the name (already cut at its
// last non-blank), 0 when no entry is equal.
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

}  // namespace

int fn_table_size() { return static_cast<int>(kTable.size()); }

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
