// Paired-data operations.
//
// The functions that may write over one of their inputs (COMBP, MTHPD, MRGP)
// build their result in a work table and copy it into the result slot at the
// end, so an input is always read whole before the result replaces it.
#include "mathlib/paired.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/packed.h"

namespace {

// Order of EDPD's parameters: table, curve number, value index, X value, Y value. Parameters 3 and
// 4 may also be words, which EDPD turns into numbers before this list is checked.
constexpr std::array<int32_t, 5> kEdpdTypes{kParamPaired, kParamNumber, kParamNumber,
                                            kParamNumber, kParamNumber};
// Shared by MRGP, which checks all three entries, and COMBP, which checks only the first two when
// no mode is given.
constexpr std::array<int32_t, 3> kTwoTablesNumber{kParamPaired, kParamPaired, kParamNumber};
constexpr std::array<int32_t, 3> kMateTypes{kExpectSeries, kExpectSeries, kExpectAny};
constexpr std::array<int32_t, 2> kFirstTwo{1, 2};
// MATE writes this both into header word 2 and into the slot's header length, so the two agree.
constexpr int32_t kMateHeaderWords = 68;

// A whole paired-data variable, as a slot holds it. The arrays have no
// initialiser: the one table lives in static storage, where they start as
// zeros that start-up need not write again.
struct PairedTable {
    int32_t ndata = 0;
    int32_t ncurve = 0;
    int32_t nvhead = 0;
    int32_t ihoriz = 0;
    int32_t vkind = 0;
    std::array<int32_t, NVHDW> head;
    std::array<float, NPFV> x;
    std::array<float, NPFV> y;
    std::array<FixedText<8>, NPFC> labels{};
    FixedText<16> units;
    FixedText<16> types;

    // Header words are numbered from 1 here, so word(3) is head[2]. A number outside 1 .. NVHDW
    // throws through at().
    int32_t& word(int w) { return head.at(static_cast<std::size_t>(w - 1)); }
    // Curves lie one after another in y, each ndata values long: with ndata = 10, value(2, 3) is
    // y[12]. Set ndata before the first call, since changing it later moves every curve but the
    // first.
    float& value(int32_t curve, int32_t i) {
        return y.at(static_cast<std::size_t>((curve - 1) * ndata + i - 1));
    }
};

// The result under construction; large, so it lives for the run.
PairedTable work;

// The paired arrays have their own columns, counted from 1 after the NTS slots before them: slot
// NTS + 1 is column 1. Arrays such as NDATA and VHEAD are indexed by the slot itself, so the two
// numbers must not be mixed.
int32_t pk(int32_t slot) { return slot - NTS; }

// Returns a reference into the slot itself, so EDPD can use it to write as well as to read.
float& ordinate(int32_t slot, int32_t i) { return VARLST.PDX(i, pk(slot)); }
// The offset uses the slot's current NDATA, so an input's curves must be read before store() gives
// that slot another length.
float& curve_value(int32_t slot, int32_t curve, int32_t i) {
    return VARLST.PDY((curve - 1) * VARLST.NDATA(slot) + i, pk(slot));
}

// Copies whole columns, not just the ndata x ncurve values in use. What a caller does not
// overwrite afterwards therefore goes back to the slot unchanged when store() follows.
void load(int32_t slot, PairedTable& t) {
    const int32_t k = pk(slot);
    t.ndata = VARLST.NDATA(slot);
    t.ncurve = VARLST.NCURVE(k);
    t.nvhead = VARLST.NVHEAD(slot);
    t.ihoriz = VARLST.IHORIZ(slot);
    t.vkind = VARLST.VKIND(slot);
    std::ranges::copy(VARLST.VHEAD.column(slot), t.head.begin());
    std::ranges::copy(VARLST.PDX.column(k), t.x.begin());
    std::ranges::copy(VARLST.PDY.column(k), t.y.begin());
    std::ranges::copy(VARLST.LABELS.column(k), t.labels.begin());
    t.units = VARLST.UNITS(slot);
    t.types = VARLST.TYPES(slot);
}

// The counterpart of load() and the last step of each function that uses it. Any error found
// before this point leaves the slot's values, curves and labels as they were.
void store(const PairedTable& t, int32_t slot) {
    const int32_t k = pk(slot);
    VARLST.NDATA(slot) = t.ndata;
    VARLST.NCURVE(k) = t.ncurve;
    VARLST.NVHEAD(slot) = t.nvhead;
    VARLST.IHORIZ(slot) = t.ihoriz;
    VARLST.VKIND(slot) = t.vkind;
    std::ranges::copy(t.head, VARLST.VHEAD.column(slot).begin());
    std::ranges::copy(t.x, VARLST.PDX.column(k).begin());
    std::ranges::copy(t.y, VARLST.PDY.column(k).begin());
    std::ranges::copy(t.labels, VARLST.LABELS.column(k).begin());
    VARLST.UNITS(slot) = t.units;
    VARLST.TYPES(slot) = t.types;
}

// Starts the work table as result slot r holds it and takes from paired slot
// p what every combined result keeps of its first table: the header words
// listed (all 100 when none are), the horizontal-axis indicator, units,
// types, header length, curves and their labels; kind paired, n ordinates.
void start_from(int32_t r, int32_t p, std::initializer_list<int> words, int32_t n) {
    // Loading r first means that header words not listed, and labels past the last curve, keep
    // what the result slot held. The input p is read from VARLST, so this also works when p and r
    // are the same slot.
    load(r, work);
    const auto head = VARLST.VHEAD.column(p);
    if (words.size() == 0) std::ranges::copy(head, work.head.begin());
    for (const int w : words) work.word(w) = head[static_cast<std::size_t>(w - 1)];
    work.ihoriz = VARLST.IHORIZ(p);
    work.units = VARLST.UNITS(p);
    work.types = VARLST.TYPES(p);
    work.nvhead = VARLST.NVHEAD(p);
    work.vkind = kKindPaired;
    // The new length fixes the spacing of the curves, so callers fill work.value() only after
    // start_from returns.
    work.ndata = n;
    work.ncurve = VARLST.NCURVE(pk(p));
    for (int32_t c = 1; c <= work.ncurve; ++c) {
        work.labels.at(static_cast<std::size_t>(c - 1)) = VARLST.LABELS(c, pk(p));
    }
}

// Header words 7-8 and 11-12 from the X and Y units, words 15 and 17 from
// the first four characters of the types.
void pack_units_types(PairedTable& t) {
    const std::span<int32_t> head(t.head);
    const std::string_view units = t.units.view();
    const std::string_view types = t.types.view();
    // The offsets count from 0 while header words count from 1: offset 6 is word 7, and offset 10
    // is word 11. Units hold the X unit in their first eight characters and the Y unit in the last
    // eight, so they must be set before this is called.
    TXTWRD(units.substr(0, 8), head.subspan(6, 2), 2);
    TXTWRD(units.substr(8, 8), head.subspan(10, 2), 2);
    TXTWRD(types.substr(0, 4), head.subspan(14, 1), 1);
    TXTWRD(types.substr(0, 4), head.subspan(16, 1), 1);
}

// The whole number a numeric parameter stands for (truncated, no bias); 0
// when the value has none, which every check below refuses.
int32_t whole_of(int32_t k) {
    int32_t n = 0;
    if (!whole_number(FNPARM.PVAL(k), 0.0F, n)) n = 0;
    return n;
}

// The argument must be a capital letter, because the small one is found by its distance from 'A'.
// Only one character is compared, so any word with that initial selects the option.
bool begins_with(int32_t k, char upper) {
    const char c = FNPARM.PARNAM(k).at(1);
    return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

// The total is 64 bits wide so that callers can form the sum and compare it with NPFV before it
// could wrap around.
void dimension_exceeded(int64_t total, int& status) {
    write_free(LUOUT, " ERROR - MAXIMUM PAIRED DATA DIMENSION", NPFV, "  EXCEEDED ");
    fn_fail(status, "  Combined paired data = ", total);
}

// Whether list(1 .. n) never decreases (ascending) or never increases.
bool ordered(std::span<const float> list, bool ascending) {
    // Starting at 1 makes an empty or one-element list count as ordered. Equal neighbours pass in
    // both directions.
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (ascending ? list[i] < list[i - 1] : list[i] > list[i - 1]) return false;
    }
    return true;
}

// a comes before b in the combine order of the mode's direction.
bool before(float a, float b, bool ascending) { return ascending ? a < b : a > b; }

// MTHPD's operation on y with the operand z.
float operate(std::string_view op, float y, float z) {
    // Must come before the switch, which looks at one character only and would treat "**" as a
    // multiplication.
    if (op.substr(0, 2) == "**") {
        // A negative base has no real power for a fractional exponent, and std::pow would give
        // NaN. The missing value is returned instead: -8 to the 0.5 gives RMISS, while -2 to the 3
        // gives -8.
        if (y < 0.0F && std::trunc(z) != z) return RMISS;
        return std::pow(y, z);
    }
    switch (op.empty() ? ' ' : op[0]) {
        case '+': return y + z;
        case '-': return y - z;
        case '*': return y * z;
        // A zero divisor leaves the value as it was: 6 / 0 gives 6.
        case '/': return z == 0.0F ? y : y / z;
        default: return y;
    }
}

}  // namespace

// Edits one point of the table in place, without the work table. Both writes stand after the last
// check, so a refused call changes no value.
void EDPD(int& status) {
    status = 0;
    const bool search = begins_with(3, 'S');
    const bool keep_x = begins_with(4, 'N');
    // In a search, parameter 4 is the X value to look for, so it cannot at the same time be the
    // word that leaves X alone.
    if (search && keep_x) {
        fn_fail(status, "ERROR - Invalid parameters specified");
        return;
    }
    // The word has been noted in search, so its type is replaced to satisfy the list, which
    // expects a number here.
    if (search) FNPARM.ITYPE(3) = kParamNumber;
    if (keep_x) {
        FNPARM.ITYPE(4) = kParamNumber;
        FNPARM.PVAL(4) = 0.0F;
    }
    FNPCHK(5, kEdpdTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t p = FNPARM.IPARM(1);
    const int32_t n = VARLST.NDATA(p);
    int32_t i = 0;
    if (search) {
        // Stops at the first X that equals parameter 4 exactly; there is no tolerance, and later
        // duplicates are not reached.
        for (int32_t j = 1; j <= n && i == 0; ++j) {
            if (ordinate(p, j) == FNPARM.PVAL(4)) i = j;
        }
        if (i == 0) {
            fn_fail(status, "ERROR - No match found in search");
            return;
        }
    } else {
        i = whole_of(3);
    }
    const int32_t c = whole_of(2);
    if (c < 1 || c > VARLST.NCURVE(pk(p))) {
        fn_fail(status, "ERROR - invalid curve number=", c);
        return;
    }
    if (i < 1 || i > n) {
        fn_fail(status, "ERROR - invalid value index number=", i);
        return;
    }
    // After a search this writes back the value just matched, so X changes only when the point was
    // chosen by its index.
    if (!keep_x) ordinate(p, i) = FNPARM.PVAL(4);
    curve_value(p, c, i) = FNPARM.PVAL(5);
}

// Applies an operator to one curve or all curves of a table. The operand, parameter 4, is a number
// or a second table, whose curve is parameter 5; parameters 6 and 7 may limit the change to a
// range of X.
void MTHPD(int& status) {
    status = 0;
    const int32_t given = FNPARM.NPARM;
    const bool number_operand = FNPARM.ITYPE(4) == kParamNumber;
    // The full form has seven parameters, and the short form five. Four suffice only when the
    // operand is a number, which needs no curve. With six given, nexp is 5 and the sixth is
    // dropped below.
    int32_t nexp = given >= 7 ? 7 : 5;
    if (number_operand && given == 4) nexp = 4;
    std::array<int32_t, 7> etype{kParamPaired, kParamNumber, kExpectAny, kParamPaired,
                                 kParamNumber, kParamNumber, kParamNumber};
    const bool all_curves = begins_with(2, 'A');
    const bool all_operand = nexp > 4 && begins_with(5, 'A');
    if (all_curves) etype[1] = kExpectAny;
    if (number_operand) {
        etype[3] = kParamNumber;
        etype[4] = kExpectAny;
    }
    // Parameter 5 is expected to be whatever it is, so its type cannot fail here. For a table
    // operand it is judged further down, where anything but a number becomes curve 0 and is
    // refused as an invalid curve.
    if (nexp > 4) etype[4] = all_operand ? kExpectAny : FNPARM.ITYPE(5);
    FNPARM.NPARM = std::min(given, nexp);
    FNPCHK(nexp, std::span<const int32_t>(etype).first(static_cast<std::size_t>(nexp)), 0, {}, 0,
           {}, status);
    if (status != 0) return;

    const int32_t p = FNPARM.IPARM(1);
    const int32_t q = number_operand ? 0 : FNPARM.IPARM(4);
    const int32_t n = VARLST.NDATA(p);
    const std::string_view op = FNPARM.PARNAM(3).trimmed();
    // The checks from here to the status test before define_result do not return at once, so one
    // call can report several errors.
    if (op != "+" && op != "-" && op != "*" && op != "/" && op != "**") {
        fn_fail(status, "ERROR - Invalid math operator specified    ",
                FNPARM.PARNAM(3).view().substr(0, 2));
    }
    const int32_t curves = VARLST.NCURVE(pk(p));
    const int32_t c1 = all_curves ? 1 : whole_of(2);
    const int32_t c2 = all_curves ? curves : c1;
    if (!all_curves && (c1 < 1 || c1 > curves)) {
        fn_fail(status, "ERROR - Invalid curve number specified  ", c1);
    }
    int32_t w = 0;
    if (q != 0) {
        const int32_t operand_curves = VARLST.NCURVE(pk(q));
        if (all_operand) {
            // Each selected curve takes the same curve of the operand.
            if (c2 > operand_curves && c1 >= 1) {
                // Names the first curve the operand lacks: for all five curves against an operand
                // of three, that is 4. For a single curve 5 it is 5 itself.
                fn_fail(status, "ERROR - Invalid curve number specified  ",
                        std::max(c1, operand_curves + 1));
            }
        } else {
            w = FNPARM.ITYPE(5) == kParamNumber ? whole_of(5) : 0;
            if (w < 1 || w > operand_curves) {
                fn_fail(status, "ERROR - Invalid curve number specified  ", w);
            }
        }
        if (VARLST.NDATA(q) != n) {
            write_free(LUOUT, "ERROR - Number of values per curve not equal");
            fn_fail(status, n, VARLST.NDATA(q));
        } else {
            // Values are combined by position, so the X values must be equal at every index,
            // including points outside a requested range.
            for (int32_t i = 1; i <= n; ++i) {
                if (ordinate(p, i) != ordinate(q, i)) {
                    fn_fail(status, "Error - X values do not match", ordinate(p, i),
                            ordinate(q, i));
                }
            }
        }
    }
    if (nexp == 7 &&
        (FNPARM.ITYPE(6) != kParamNumber || FNPARM.ITYPE(7) != kParamNumber)) {
        fn_fail(status, "ERROR - X-Axis Range values invalid ", FNPARM.PARNAM(6).view(),
                FNPARM.PARNAM(7).view());
    }
    if (status != 0) return;

    define_result(kKindPaired, status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    // Gives the work table its length and curve count, on which the copy loop below relies.
    start_from(r, p, {1, 2, 3, 4, 5, 6, 7, 11, 15, 17, 34}, n);
    for (int32_t i = 1; i <= n; ++i) {
        work.x.at(static_cast<std::size_t>(i - 1)) = ordinate(p, i);
        for (int32_t c = 1; c <= curves; ++c) work.value(c, i) = curve_value(p, c, i);
    }

    const bool ranged = nexp == 7;
    // The range limits may be given in either order, and both ends belong to the range. They are
    // used only when ranged is set.
    const float low = std::min(FNPARM.PVAL(6), FNPARM.PVAL(7));
    const float high = std::max(FNPARM.PVAL(6), FNPARM.PVAL(7));
    for (int32_t c = c1; c <= c2; ++c) {
        for (int32_t i = 1; i <= n; ++i) {
            const float x = ordinate(p, i);
            if (ranged && (x < low || x > high)) continue;
            // The operand is read from VARLST, not from the work table, so it keeps its original
            // values even when it is the table being changed or the result slot.
            const float z = q == 0 ? FNPARM.PVAL(4) : curve_value(q, all_operand ? c : w, i);
            work.value(c, i) = operate(op, work.value(c, i), z);
        }
    }
    store(work, r);
}

// Joins two tables end to end. Modes 1 and 2 expect ascending X, 3 and 4 descending; 1 and 3 keep
// all of the first table where they overlap, 2 and 4 all of the second. Mode 5, used when no mode
// is given, appends without looking at X.
void COMBP(int& status) {
    status = 0;
    const int32_t nexp = FNPARM.NPARM <= 2 ? 2 : 3;
    FNPCHK(nexp, std::span<const int32_t>(kTwoTablesNumber).first(static_cast<std::size_t>(nexp)),
           0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t mode = nexp == 2 ? 5 : whole_of(3);
    define_result(kKindPaired, status);
    if (status != 0) return;
    const int32_t p = FNPARM.IPARM(1);
    const int32_t q = FNPARM.IPARM(2);
    const int32_t r = FNPARM.IOUT;
    const int32_t m = VARLST.NCURVE(pk(p));
    // Writing over an input is accepted for single-curve tables only.
    if ((r == p || r == q) && m >= 2) {
        write_free(LUOUT, " ERROR - Multiple curves not allowed ");
        fn_fail(status, " When input and output variables are the same");
        return;
    }
    if (m != VARLST.NCURVE(pk(q))) {
        fn_fail(status, " ERROR - NUMBER OF CURVES NOT EQUAL", m, VARLST.NCURVE(pk(q)));
        return;
    }
    const int32_t n1 = VARLST.NDATA(p);
    const int32_t n2 = VARLST.NDATA(q);
    // Counts every point of both tables, before any are dropped for overlap, so the joined result
    // fits in all modes.
    const int64_t total = int64_t{n1} * m + int64_t{n2} * m;
    if (total > NPFV) {
        dimension_exceeded(total, status);
        return;
    }
    if (mode < 1 || mode > 5) {
        write_free(LUOUT, " ERROR - Invalid third parameter entered ", mode);
        fn_fail(status, "  Valid parameters are 1, 2, 3, 4, or 5 ");
        return;
    }
    const auto x1 = first_n(VARLST.PDX.column(pk(p)), n1);
    const auto x2 = first_n(VARLST.PDX.column(pk(q)), n2);
    int32_t first_count = n1;  // points of P kept
    int32_t second_from = 1;   // first point of Q kept
    if (mode <= 4) {
        const bool ascending = mode <= 2;
        const std::string_view way = ascending ? "ascending" : "descending";
        if (!ordered(x1, ascending)) {
            write_free(LUOUT, " ERROR - first paired data is not in ", way, " order");
            status = -1;
            return;
        }
        if (!ordered(x2, ascending)) {
            write_free(LUOUT, " ERROR - second paired data is not in ", way, " order");
            status = -1;
            return;
        }
        // The test for n1 is needed because back() must not be called on an empty span; the 0 is
        // never used, as n1 below 2 is refused next.
        const float last1 = n1 >= 1 ? x1.back() : 0.0F;
        // Looks for a point of the second table, from its second on, that lies past the first
        // table's end. The start is limited by n2 so that it stays within an empty list.
        const bool beyond = std::any_of(x2.begin() + std::min<std::ptrdiff_t>(1, n2), x2.end(),
                                        [&](float v) { return before(last1, v, ascending); });
        // The counts are tested first, which protects the indexing after them. The first two
        // points of P must precede Q's first, and Q must reach past P's end. X of 1, 2, 5, 8 and
        // 4, 7, 9, 12 pass: 1 and 2 are below 4, and 9 is above 8.
        if (n1 < 2 || n2 < 1 || !before(x1[0], x2[0], ascending) ||
            !before(x1[1], x2[0], ascending) || !beyond) {
            fn_fail(status, " ERROR - Unable to combine paired data ");
            return;
        }
        // Skips points of Q up to and including P's last X; the loop ends because beyond proved
        // that a later point exists. With 1, 2, 5, 8 and 4, 7, 9, 12, second_from becomes 3 and
        // the result is 1, 2, 5, 8, 9, 12.
        if (mode == 1 || mode == 3) {
            while (!before(last1, x2[static_cast<std::size_t>(second_from - 1)], ascending)) ++second_from;
        } else {
            // Keeps only the points of P strictly before Q's first, so on equal X the point of Q
            // remains. With 1, 2, 5, 8 and 4, 7, 9, 12, first_count becomes 2 and the result is 1,
            // 2, 4, 7, 9, 12.
            for (int32_t i = 1; i <= n1; ++i) {
                if (before(x1[static_cast<std::size_t>(i - 1)], x2[0], ascending)) first_count = i;
            }
        }
    }

    // In mode 5 both starting values still hold, which gives n1 + n2. In the mode 1 example it is
    // 4 + (4 - 3 + 1) = 6.
    const int32_t n = first_count + (n2 - second_from + 1);
    start_from(r, p, {}, n);
    // The empty list copied all header words of P, including its old count, so word 3 is set
    // again.
    work.word(3) = n;
    pack_units_types(work);
    for (int32_t i = 1; i <= n; ++i) {
        const bool from_p = i <= first_count;
        const int32_t src = from_p ? p : q;
        // Turns a result position into one of Q: with first_count = 4 and second_from = 3,
        // position 5 takes point 3 of Q.
        const int32_t at = from_p ? i : second_from + (i - first_count - 1);
        work.x.at(static_cast<std::size_t>(i - 1)) = ordinate(src, at);
        for (int32_t c = 1; c <= m; ++c) work.value(c, i) = curve_value(src, c, at);
    }
    store(work, r);
}

// Adds curves of the second table to those of the first, over the same X values. The limits are
// checked while the result is still in the work table.
void MRGP(int& status) {
    status = 0;
    FNPCHK(3, kTwoTablesNumber, 0, {}, 0, {}, status);
    if (status != 0) return;
    define_result(kKindPaired, status);
    if (status != 0) return;
    const int32_t p = FNPARM.IPARM(1);
    const int32_t q = FNPARM.IPARM(2);
    const int32_t r = FNPARM.IOUT;
    const int32_t c = whole_of(3);
    const int32_t n = VARLST.NDATA(p);
    if (VARLST.NDATA(q) != n) {
        fn_fail(status, " ERROR - NUMBER OF COORDINATES NOT EQUAL", n, VARLST.NDATA(q));
        return;
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (ordinate(p, i) != ordinate(q, i)) {
            write_free(LUOUT, " ERROR - DEPENDENT X VALUES ARE DIFFERENT");
            fn_fail(status, "         UNABLE TO MERGE PAIRED DATA", i, ordinate(p, i),
                    ordinate(q, i));
            return;
        }
    }
    const int32_t mq = VARLST.NCURVE(pk(q));
    if (c > mq) {
        fn_fail(status, " ERROR - CURVE TO ADD DOES NOT EXIST ", c, mq);
        return;
    }
    const int32_t mp = VARLST.NCURVE(pk(p));
    // Parameter 3 selects what is added: 0 every curve of Q, a positive number that one curve, a
    // negative number none.
    const int32_t adding = c == 0 ? mq : c > 0 ? 1 : 0;
    if (mp + adding > NPFC) {
        fn_fail(status, " ERROR - MAXIMUM NUMBER OF CURVES EXCEEDED", NPFC, mp + adding);
        return;
    }

    start_from(r, p, {1, 2, 4, 5, 6}, n);
    work.word(3) = n;
    pack_units_types(work);
    std::ranges::copy(VARLST.PDX.column(pk(p)), work.x.begin());
    // The clamp keeps the copy within the work table. P and the result have the same length n, so
    // the curves can be copied as one block without moving any.
    const auto count_p = static_cast<std::size_t>(std::clamp(n * mp, 0, NPFV));
    std::copy_n(VARLST.PDY.column(pk(p)).begin(), count_p, work.y.begin());
    int64_t count = int64_t{n} * mp;
    for (int32_t j = 1; j <= mq; ++j) {
        if (c != 0 && j != c) continue;
        // Tested before each curve is written. Returning here is harmless to the result slot's
        // values, since only the work table has been filled.
        if (count + n > NPFV) {
            fn_fail(status, " ERROR - PAIRED FUNCTION ARRAY LIMIT EXCEEDED", NPFV, count + n);
            return;
        }
        // ncurve starts at P's curve count, so raising it first gives the new curve's number. With
        // two curves in P, curves 1 to 3 of Q become 3 to 5.
        ++work.ncurve;
        for (int32_t i = 1; i <= n; ++i) work.value(work.ncurve, i) = curve_value(q, j, i);
        count += n;
        work.labels.at(static_cast<std::size_t>(work.ncurve - 1)) = VARLST.LABELS(j, pk(q));
    }
    store(work, r);
}

void MATEPR(std::span<const float> x_values, std::span<const int32_t> x_flags,
            std::span<const float> y_values, std::span<const int32_t> y_flags, int32_t n,
            std::span<float> x, std::span<float> y, int32_t& count, std::string_view option,
            int& status) {
    status = 0;
    count = 0;
    const auto walk = common_count(n, {x_values.size(), x_flags.size(), y_values.size(), y_flags.size()});
    int64_t pairs = 0;
    // Only positions where both flags are 0 form a pair. They are counted before anything is
    // written, so on an error x and y are untouched and count stays 0.
    for (std::size_t i = 0; i < walk; ++i) pairs += x_flags[i] == 0 && y_flags[i] == 0 ? 1 : 0;
    if (pairs > static_cast<int64_t>(std::min(x.size(), y.size()))) {
        dimension_exceeded(pairs, status);
        return;
    }
    if (pairs < 2) {
        fn_fail(status, " ERROR - NUMBER OF PAIRED DATA IS LESS THAN 2");
        return;
    }
    // Static because of its size; the buffer is shared by all calls, so two must not run at the
    // same time. It holds at most NPFV pairs, whatever the size of x and y.
    static std::array<std::pair<float, float>, NPFV> sorted{};
    std::size_t p = 0;
    for (std::size_t i = 0; i < walk; ++i) {
        if (x_flags[i] != 0 || y_flags[i] != 0) continue;
        sorted.at(p++) = {x_values[i], y_values[i]};
    }
    const auto used = std::span(sorted).first(p);
    // Only a capital S as first character sorts; otherwise the pairs stay in input order. The sort
    // is stable, so equal X keep their order: (2, 5), (1, 7), (2, 4) becomes (1, 7), (2, 5), (2,
    // 4).
    if (!option.empty() && option[0] == 'S') {
        // A value that is not a number sorts after every number.
        std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) {
            // With a plain a < b, NaN would count as equal to every number, which breaks the
            // consistent ordering std::stable_sort requires.
            return !std::isnan(a.first) && (std::isnan(b.first) || a.first < b.first);
        });
    }
    for (std::size_t i = 0; i < p; ++i) {
        x[i] = used[i].first;
        y[i] = used[i].second;
    }
    count = static_cast<int32_t>(p);
}

// Builds a one-curve table from two series, the first giving X and the second Y.
void MATE(int& status) {
    status = 0;
    FNPCHK(3, kMateTypes, 1, kFirstTwo, 1, kFirstTwo, status);
    if (status != 0) return;
    define_result(kKindPaired, status);
    if (status != 0) return;
    const int32_t s1 = FNPARM.IPARM(1);
    const int32_t s2 = FNPARM.IPARM(2);
    const int32_t r = FNPARM.IOUT;
    const int32_t n = VARLST.NDATA(s1);
    load(r, work);
    int32_t pairs = 0;
    // The Y values can go straight into work.y before ndata is known, because the first curve
    // starts at index 0 for any length.
    MATEPR(slot_values(s1, n), slot_flags(s1, n), slot_values(s2, n), slot_flags(s2, n), n,
           work.x, work.y, pairs, FNPARM.PARNAM(3).view(), status);
    if (status != 0) return;
    work.ndata = pairs;
    work.ihoriz = 1;
    // These fill header words 1 to 6; word 3 is the number of pairs, as in the other functions'
    // results.
    const std::array<int32_t, 6> first_words{2, kMateHeaderWords, pairs, 1, 1, 1};
    std::ranges::copy(first_words, work.head.begin());
    work.units.assign(VARLST.UNITS(s1).view().substr(0, 8));
    // The second half holds the Y unit, where pack_units_types looks for it.
    std::copy_n(VARLST.UNITS(s2).data(), 8, work.units.data() + 8);
    work.types = "UNT     UNT     ";
    pack_units_types(work);
    // The length is limited to the eight characters that go into header words 34 and 35. When it
    // is 0, those words keep what the result slot held.
    const int32_t c_length = std::clamp(VARLST.LENPRT(3, s2), 0, 8);
    if (c_length > 0) {
        TXTWRD(VARLST.VPART(3, s2).view().substr(0, static_cast<std::size_t>(c_length)),
               std::span<int32_t>(work.head).subspan(33, 2), 2);
    }
    work.ncurve = 1;
    work.nvhead = kMateHeaderWords;
    work.vkind = kKindPaired;
    store(work, r);
}
