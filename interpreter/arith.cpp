#include "interpreter/arith.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "interpreter/cmpsta.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/abort.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr StoreTime kArithTimeTol = 1.0e-4;   // two series times match (arithmetic)
constexpr StoreTime kIfTimeTol = 1.0e-5;     // two series times match (IF clause)
constexpr float kTinyDivisor = 1.0e-15F;

void say(std::string_view text) { write_free(LUOUT, text); }

bool is_series(int32_t kind) { return kind == kKindRegular || kind == kKindIrregular; }

// One operand of the statement as the evaluation sees it: a scalar's value
// is read as it is now, and a single value (number or scalar) has flag 0;
// its sign stays apart, as the kernel applies it.
struct Operand : StatementOperand {
    int32_t flag = 0;

    bool series() const { return is_series(KND); }
    int count() const { return series() ? VARLST.NDATA(SLT) : 1; }
    std::span<const float> values() const {
        if (series()) return VARLST.VALUE.column(SLT);
        return {&VAL, 1};
    }
    std::span<const int32_t> flags() const {
        if (series()) return VARLST.VFLAG.column(SLT);
        return {&flag, 1};
    }
    StoreTime time(int i) const { return VARLST.VTIME(i, SLT); }
};

Operand make_operand(const StatementOperand& parsed) {
    Operand op{parsed, 0};
    // A number carries its sign in its value; a scalar is read as it is now.
    if (op.KND == kKindScalar && op.SLT != 0) op.VAL = VARLST.SVAL(op.SLT);
    return op;
}

// The operand's arrays from its element `start` (1-based) on.
std::span<const float> values_from(const Operand& op, int start) {
    return op.values().subspan(static_cast<std::size_t>(start - 1));
}
std::span<const int32_t> flags_from(const Operand& op, int start) {
    return op.flags().subspan(static_cast<std::size_t>(start - 1));
}

// Runs the kernel with the IF mask into series slot `out` over n elements.
void kernel_into_series(int32_t out, int n, const Operand& a, int a_start, const Operand& b,
                        int b_start, int op, int& status) {
    ARKERN(FNPARM.IFMASK.all(), n, VARLST.VALUE.column(out), VARLST.VFLAG.column(out),
           values_from(a, a_start), flags_from(a, a_start), a.series() ? 1 : 0, a.SGN,
           values_from(b, b_start), flags_from(b, b_start), b.series() ? 1 : 0, b.SGN, op,
           RMISS, status);
}

// Defines the result as a scalar (IOUTK = 4) and runs the kernel over its one
// element, which keeps its value when the mask's first element is set.
void kernel_into_scalar(const Operand& a, const Operand& b, int op, int& status) {
    FunctionParams& p = FNPARM;
    int32_t kind = kKindScalar;
    LOCVAR(p.OUTNAM.view(), kind, p.IOUT, true, status);
    if (status != 0) return;
    p.IOUTK = kKindScalar;
    float value = VARLST.SVAL(p.IOUT);
    int32_t flag = 0;
    ARKERN(p.IFMASK.all(), 1, {&value, 1}, {&flag, 1}, a.values(), a.flags(), 0, a.SGN,
           b.values(), b.flags(), 0, b.SGN, op, RMISS, status);
    if (status == 0) VARLST.SVAL(p.IOUT) = value;
}

// Assignment: the left operand alone.
void assign(int& status) {
    FunctionParams& p = FNPARM;
    const Operand a = make_operand(CMPSTA.LOP);
    if (a.KND == kKindPaired) {
        say(" ERROR - INVALID TRANSFER DETECTED");
        status = -1;
        return;
    }
    if (a.series()) {
        CPYVAR(a.KND, a.SLT, p.OUTNAM.view(), p.IOUT, p.IOUTK, status);
        if (status != 0) return;
        kernel_into_series(p.IOUT, VARLST.NDATA(a.SLT), a, 1, a, 1, kOpNone, status);
        return;
    }
    if (is_series(p.IOUTK)) {
        // An existing series takes the value in each unmasked element; its
        // times and count stay.
        kernel_into_series(p.IOUT, VARLST.NDATA(p.IOUT), a, 1, a, 1, kOpNone, status);
        return;
    }
    if (p.IOUTK == kKindPaired) {
        say(" ERROR - INVALID TRANSFER DETECTED");
        status = -1;
        return;
    }
    kernel_into_scalar(a, a, kOpNone, status);
}

// Two series: aligns them on their common span of times, then combines.
void series_with_series(const Operand& a, const Operand& b, int op, int& status) {
    int n = a.count();
    if (a.count() != b.count()) {
        say(" WARNING - THE NUMBER OF DATA VALUES ARE DIFFERENT");
        n = std::min(a.count(), b.count());
    }
    int a_start = 1;
    int b_start = 1;
    const Operand* later = &a;
    if (a.count() > 0 && b.count() > 0 && std::fabs(a.time(1) - b.time(1)) > kArithTimeTol) {
        say("WARNING STARTING TIMES ARE NOT THE SAME");
        const bool a_first = a.time(1) < b.time(1);
        const Operand& early = a_first ? a : b;
        later = a_first ? &b : &a;
        int start = 0;
        for (int i = 1; i <= early.count() && start == 0; ++i) {
            if (std::fabs(early.time(i) - later->time(1)) <= kArithTimeTol) start = i;
        }
        if (start == 0) {
            say(" ERROR  TIME SERIES DO NOT HAVE A COMMON TIME SPAN");
            status = -1;
            return;
        }
        int end = early.count();
        const StoreTime last = later->time(later->count());
        for (int j = start; j <= early.count(); ++j) {
            if (std::fabs(early.time(j) - last) <= kArithTimeTol) {
                end = j;
                break;
            }
        }
        // The span never runs past the later series' own values.
        n = std::min(end - start + 1, later->count());
        (a_first ? a_start : b_start) = start;
    }
    for (int i = 0; i < n; ++i) {
        if (std::fabs(a.time(a_start + i) - b.time(b_start + i)) > kArithTimeTol) {
            say(" ERROR - TIME SERIES VARIABLES ARE NOT AT THE SAME TIME");
            status = -1;
            return;
        }
    }
    FunctionParams& p = FNPARM;
    CPYVAR(a.KND, later->SLT, p.OUTNAM.view(), p.IOUT, p.IOUTK, status);
    if (status != 0) return;
    VARLST.NDATA(p.IOUT) = n;
    kernel_into_series(p.IOUT, n, a, a_start, b, b_start, op, status);
}

// Operations 1 .. 5.
void operate(int& status) {
    const Operand a = make_operand(CMPSTA.LOP);
    const Operand b = make_operand(CMPSTA.ROP);
    const int op = CMPSTA.OPCODE;
    if (a.KND == kKindPaired || b.KND == kKindPaired) {
        status = -1;
        return;
    }
    if (a.series() && b.series()) {
        series_with_series(a, b, op, status);
        return;
    }
    if (a.series() || b.series()) {
        FunctionParams& p = FNPARM;
        const Operand& s = a.series() ? a : b;
        CPYVAR(s.KND, s.SLT, p.OUTNAM.view(), p.IOUT, p.IOUTK, status);
        if (status != 0) return;
        kernel_into_series(p.IOUT, s.count(), a, 1, b, 1, op, status);
        return;
    }
    kernel_into_scalar(a, b, op, status);
}

bool whole_number(float x) { return std::trunc(x) == x; }

// The result of one operation on two present values; false when it is
// missing. A result that is not finite (overflow, zero to a negative power)
// counts as missing rather than entering the store as a value.
bool combine(int op, float x, float y, float& r) {
    switch (op) {
        case kOpAdd: r = x + y; break;
        case kOpSub: r = x - y; break;
        case kOpMul: r = x * y; break;
        case kOpDiv:
            if (std::fabs(y) < kTinyDivisor) return false;
            r = x / y;
            break;
        case kOpPow:
            if (x < 0.0F && !whole_number(y)) return false;
            r = std::pow(x, y);
            break;
        default: return false;
    }
    return std::isfinite(r);
}

// Whether n elements from an operand of the given step fit its arrays.
bool fits(std::size_t size, int n, int step) {
    return n <= 0 || (step >= 0 && static_cast<int64_t>(n - 1) * step < static_cast<int64_t>(size));
}

}  // namespace

void IFREL(int sa, std::span<const float> a, int na, int sb, std::span<const float> b, int nb,
           int relation, int n, std::span<int32_t> mask, int& status) {
    status = 0;
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    if (count > mask.size() || (na >= 2 && count > a.size()) || (nb >= 2 && count > b.size()) ||
        a.empty() || b.empty()) {
        ABORT();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float av = na >= 2 ? a[i] : a[0];
        const float bv = nb >= 2 ? b[i] : b[0];
        if ((na >= 2 && ISMISS(av)) || (nb >= 2 && ISMISS(bv))) {
            mask[i] = kMaskMissing;
            continue;
        }
        const float x = static_cast<float>(sa) * av;
        const float y = static_cast<float>(sb) * bv;
        bool holds = false;
        switch (relation) {
            case kRelLT: holds = x < y; break;
            case kRelLE: holds = x <= y; break;
            case kRelEQ: holds = x == y; break;
            case kRelNE: holds = x != y; break;
            case kRelGE: holds = x >= y; break;
            case kRelGT: holds = x > y; break;
            default: break;
        }
        mask[i] = holds ? kMaskCompute : kMaskFalse;
    }
}

// The mask is applied by element index: element i of the result is computed
// when mask(i) is 0, whatever the times of the series involved.
void ARKERN(std::span<const int32_t> mask, int n, std::span<float> outvalue,
            std::span<int32_t> outflag, std::span<const float> a, std::span<const int32_t> fa,
            int ka, int sa, std::span<const float> b, std::span<const int32_t> fb, int kb, int sb,
            int op, float missing, int& status) {
    status = 0;
    if (op < kOpNone || op > kOpPow) {
        write_fmt(LUOUT, "(/' ERROR, ILLEGAL COMPUTATION OPERATION'/'   USER SPECIFIED: ',I5)", op);
        status = -1;
        return;
    }
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    if (count > mask.size() || count > outvalue.size() || count > outflag.size() ||
        !fits(a.size(), n, ka) || !fits(fa.size(), n, ka) || !fits(b.size(), n, kb) ||
        !fits(fb.size(), n, kb)) {
        std::fputs("ARKERN: element range outside the arrays\n", stderr);
        ABORT();
    }
    const float fsa = static_cast<float>(sa);
    const float fsb = static_cast<float>(sb);
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] != kMaskCompute) continue;
        const std::size_t ia = i * static_cast<std::size_t>(ka);
        const std::size_t ib = i * static_cast<std::size_t>(kb);
        const float x = a[ia] * fsa;
        bool is_missing = false;
        float r = 0.0F;
        if (op == kOpNone) {
            if (flag_missing(fa[ia])) {
                is_missing = true;
            } else if (ka == 0 && ISMISS(x)) {
                // A repeated single value that is missing by value keeps that value.
                outvalue[i] = x;
                outflag[i] = kFlagMissing;
                continue;
            } else {
                r = x;
            }
        } else {
            const float y = b[ib] * fsb;
            const bool flagged = op == kOpMul ? (fa[ia] != 0 || fb[ib] != 0)
                                              : (flag_missing(fa[ia]) || flag_missing(fb[ib]));
            is_missing = flagged || !combine(op, x, y, r);
        }
        outvalue[i] = is_missing ? missing : r;
        outflag[i] = is_missing ? kFlagMissing : kFlagValid;
    }
}

void ARVAR(int& status) {
    status = 0;
    if (CMPSTA.OPCODE == kOpNone) {
        assign(status);
        return;
    }
    operate(status);
    if (status != 0) say(" ERROR HAS OCCURED IN MATH FUNCTION");
}

void build_if_mask(int& status) {
    status = 0;
    const ComputeState& c = CMPSTA;
    const Operand a = make_operand(c.IFL);
    const Operand b = make_operand(c.IFR);
    if (a.KND == kKindPaired || b.KND == kKindPaired) {
        status = -1;
        return;
    }
    std::span<int32_t> mask = FNPARM.IFMASK.all();
    if (a.series() && b.series()) {
        const StoreTime da = a.time(2) - a.time(1);
        const StoreTime db = b.time(2) - b.time(1);
        if (std::fabs(da - db) > kIfTimeTol) {
            say(" ERROR - IF STATEMENT VARS HAVE DIFFERENT TIME INTERVAL");
            status = -1;
        }
        if (std::fabs(a.time(1) - b.time(1)) > kIfTimeTol) {
            say(" ERROR - IF STATEMENT VARS START AT DIFFERENT TIMES");
            status = -1;
        }
        if (a.count() != b.count()) {
            say(" ERROR - NO OF DATA VALUES IS NOT THE SAME FOR IF VARS");
            status = -1;
        }
        if (status != 0) return;
        IFREL(a.SGN, a.values(), a.count(), b.SGN, b.values(), b.count(), c.RELCOD, a.count(),
              mask, status);
        return;
    }
    if (a.series() || b.series()) {
        const int n = a.series() ? a.count() : b.count();
        IFREL(a.SGN, a.values(), a.count(), b.SGN, b.values(), b.count(), c.RELCOD, n, mask,
              status);
        return;
    }
    // Numbers and scalars only: one answer, which then holds for every
    // element, so that a series result is not computed where the clause is
    // false.
    IFREL(a.SGN, a.values(), 1, b.SGN, b.values(), 1, c.RELCOD, 1, mask, status);
    std::fill(mask.begin() + 1, mask.end(), mask[0]);
}
