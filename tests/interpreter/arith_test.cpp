/*
 * Checks the arithmetic, relation and IF mask code at two levels. The first tests call ARKERN and
 * IFREL directly on small arrays. The later ones load the operands into the shared CMPSTA by hand,
 * name the result with bind_result, and run ARVAR or build_if_mask on variables held in VARLST. In
 * a mask, 0 lets an element be computed, 1 marks a relation that is false and 2 one with a missing
 * operand. build_if_mask leaves the mask in FNPARM.IFMASK, where the next ARVAR finds it, so the
 * clause must be built before the computation. The message checks rely on lines() giving what was
 * written since it was last called.
 */
#include "interpreter/arith.h"

#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compute_fixture.h"

namespace {

using ::testing::ElementsAre;

constexpr float M = RMISS;

// ---------------------------------------------------------------------------
// Element kernel

struct KernelCase {
    // Also becomes the test name, so two rows must still differ after blanks and punctuation have
    // turned into underscores.
    const char* what;
    int op;
    float a;
    // Flags 0, 1 and 2 go with usable values in an addition, while 3 and 4 make the operand
    // missing.
    int32_t fa;
    // 1 or -1, applied to the value before the operation.
    int sa;
    float b;
    int32_t fb;
    int sb;
    float value;
    int32_t flag;
};
// Googletest finds this by argument lookup; without it a failing row would be shown as raw bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.what; }

class KernelTest : public ComputeFixture, public ::testing::WithParamInterface<KernelCase> {};

TEST_P(KernelTest, OneElement) {
    const KernelCase& c = GetParam();
    const std::array<int32_t, 1> mask{0};
    // The outputs start at values no row expects, so a kernel that leaves one of them unwritten
    // fails.
    std::array<float, 1> out{123.0F};
    std::array<int32_t, 1> flag{7};
    const std::array<float, 1> a{c.a};
    const std::array<int32_t, 1> fa{c.fa};
    const std::array<float, 1> b{c.b};
    const std::array<int32_t, 1> fb{c.fb};
    int status = 99;
    // The 1 after each flag array steps through the operand as a series, so its flag counts. A
    // step of 0 would repeat a single value.
    ARKERN(mask, 1, out, flag, a, fa, 1, c.sa, b, fb, 1, c.sb, c.op, RMISS, status);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(out[0], c.value);
    EXPECT_EQ(flag[0], c.flag);
}

// A row reads: name, operation, left value, flag and sign, right value, flag and sign, then the
// expected value and flag. Flags 1 and 2 pass in add, divide and power but make a multiply
// missing, and a good result has flag 0 whatever the operand flags were. A result that cannot be
// used becomes missing with flag 3: a divisor of 0 or as small as 1e-16, a negative base with a
// fractional exponent, zero to a negative power, or 3e38 * 10, which is beyond the float range.
INSTANTIATE_TEST_SUITE_P(
    Operations, KernelTest,
    ::testing::Values(
        KernelCase{"copy", kOpNone, 5, 0, 1, 0, 0, 1, 5, 0},
        KernelCase{"copy negated", kOpNone, 5, 0, -1, 0, 0, 1, -5, 0},
        KernelCase{"copy drops estimate flag", kOpNone, 5, 1, 1, 0, 0, 1, 5, 0},
        KernelCase{"copy of missing", kOpNone, 5, 3, 1, 0, 0, 1, M, 3},
        KernelCase{"add", kOpAdd, 2, 0, 1, 3, 0, 1, 5, 0},
        KernelCase{"add with signs", kOpAdd, 2, 0, -1, 3, 0, -1, -5, 0},
        KernelCase{"add estimated is valid", kOpAdd, 2, 1, 1, 3, 2, 1, 5, 0},
        KernelCase{"add missing left", kOpAdd, 2, 3, 1, 3, 0, 1, M, 3},
        KernelCase{"add missing right", kOpAdd, 2, 0, 1, 3, 4, 1, M, 3},
        KernelCase{"subtract", kOpSub, 2, 0, 1, 3, 0, 1, -1, 0},
        KernelCase{"subtract missing", kOpSub, 2, 0, 1, 3, 3, 1, M, 3},
        KernelCase{"multiply", kOpMul, 2, 0, 1, 3, 0, 1, 6, 0},
        KernelCase{"multiply estimated left", kOpMul, 2, 1, 1, 3, 0, 1, M, 3},
        KernelCase{"multiply questionable right", kOpMul, 2, 0, 1, 3, 2, 1, M, 3},
        KernelCase{"divide", kOpDiv, 6, 0, 1, 3, 0, 1, 2, 0},
        KernelCase{"divide estimated is valid", kOpDiv, 6, 1, 1, 3, 0, 1, 2, 0},
        KernelCase{"divide by zero", kOpDiv, 1, 0, 1, 0, 0, 1, M, 3},
        KernelCase{"divide by 1e-16", kOpDiv, 1, 0, 1, 1e-16F, 0, 1, M, 3},
        KernelCase{"zero divided", kOpDiv, 0, 0, 1, 5, 0, 1, 0, 0},
        KernelCase{"divide missing", kOpDiv, 6, 3, 1, 3, 0, 1, M, 3},
        KernelCase{"power", kOpPow, 2, 0, 1, 3, 0, 1, 8, 0},
        KernelCase{"negative to whole power", kOpPow, -8, 0, 1, 2, 0, 1, 64, 0},
        KernelCase{"negated base", kOpPow, 8, 0, -1, 2, 0, 1, 64, 0},
        KernelCase{"negative to fraction", kOpPow, -8, 0, 1, 0.3333F, 0, 1, M, 3},
        KernelCase{"zero to negative power", kOpPow, 0, 0, 1, -1, 0, 1, M, 3},
        KernelCase{"power estimated is valid", kOpPow, 2, 2, 1, 3, 0, 1, 8, 0},
        KernelCase{"power missing", kOpPow, 2, 0, 1, 3, 3, 1, M, 3},
        KernelCase{"overflow", kOpMul, 3e38F, 0, 1, 10, 0, 1, M, 3}),
    [](const auto& info) {
        // Googletest accepts only letters, digits and underscores here, so "divide by 1e-16"
        // becomes "divide_by_1e_16".
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(ComputeFixture, KernelKeepsMaskedElementsAndRepeatsSingleValues) {
    // Both nonzero marks, 1 and 2, must protect their elements.
    const std::array<int32_t, 4> mask{0, 1, 2, 0};
    std::array<float, 4> out{10, 20, 30, 40};
    std::array<int32_t, 4> flag{1, 1, 1, 1};
    const std::array<float, 4> a{1, 2, 3, 4};
    const std::array<int32_t, 4> fa{0, 0, 0, 0};
    const std::array<float, 1> b{M};
    const std::array<int32_t, 1> fb{0};
    int status = 99;
    // A single value is never missing by flag: -901 is used as a number.
    ARKERN(mask, 4, out, flag, a, fa, 1, 1, b, fb, 0, 1, kOpAdd, RMISS, status);
    EXPECT_EQ(status, 0);
    // 1 + -901 = -900 and 4 + -901 = -897; the two masked elements keep 20 and 30.
    EXPECT_THAT(out, ElementsAre(-900, 20, 30, -897));
    EXPECT_THAT(flag, ElementsAre(0, 1, 1, 0));

    // Copy of a repeated single value that is missing by value: flag 3 with it.
    ARKERN(mask, 4, out, flag, b, fb, 0, 1, b, fb, 0, 1, kOpNone, RMISS, status);
    // Unlike the addition above, a copy does test the repeated value, so the open elements get
    // flag 3 and the masked ones stay as the first call left them.
    EXPECT_THAT(out, ElementsAre(M, 20, 30, M));
    EXPECT_THAT(flag, ElementsAre(3, 1, 1, 3));
}

TEST_F(ComputeFixture, KernelRejectsUnknownOperation) {
    const std::array<int32_t, 1> mask{0};
    std::array<float, 1> out{1};
    std::array<int32_t, 1> flag{0};
    int status = 0;
    // Operation 6 is none the kernel knows. The output also serves as both operands, and it must
    // still hold 1 after the call.
    ARKERN(mask, 1, out, flag, out, flag, 1, 1, out, flag, 1, 1, 6, RMISS, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(lines(), ElementsAre("", " ERROR, ILLEGAL COMPUTATION OPERATION",
                                     "   USER SPECIFIED:     6"));
    EXPECT_EQ(out[0], 1);
}

// ---------------------------------------------------------------------------
// Relations

TEST_F(ComputeFixture, RelationsOverElements) {
    const std::array<float, 3> a{1, 2, 3};
    const std::array<float, 1> two{2};
    // A mask holds 0 where the relation is true: for "less than 2", only the first of 1, 2, 3 gets
    // 0.
    const struct {
        int rel;
        std::array<int32_t, 3> mask;
    } cases[] = {
        {kRelLT, {0, 1, 1}}, {kRelLE, {0, 0, 1}}, {kRelEQ, {1, 0, 1}},
        {kRelNE, {0, 1, 0}}, {kRelGE, {1, 0, 0}}, {kRelGT, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        // Starting from 9 shows that each element is written, the zeros included.
        std::array<int32_t, 3> mask{9, 9, 9};
        int status = 99;
        IFREL(1, a, 3, 1, two, 1, c.rel, 3, mask, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(mask, c.mask) << "relation " << c.rel;
    }
    // Signs apply before comparing: -a > -2 for a = 1 only.
    std::array<int32_t, 3> mask{};
    int status = 0;
    IFREL(-1, a, 3, -1, two, 1, kRelGT, 3, mask, status);
    EXPECT_THAT(mask, ElementsAre(0, 1, 1));
}

TEST_F(ComputeFixture, RelationMarksMissingElementsOfSeriesOnly) {
    const std::array<float, 3> a{M, 5, 7};
    const std::array<float, 3> b{1, M, 1};
    const std::array<float, 1> single{M};
    std::array<int32_t, 3> mask{};
    int status = 0;
    IFREL(1, a, 3, 1, b, 3, kRelGT, 3, mask, status);
    // A missing value on either side gives 2, whatever the relation would say; only 7 > 1 is
    // really compared.
    EXPECT_THAT(mask, ElementsAre(2, 2, 0));
    // A single value is never tested for missing.
    IFREL(1, a, 3, 1, single, 1, kRelGT, 3, mask, status);
    // The count of 1 makes the right side a single value, so 5 and 7 are compared with -901 as a
    // number and both are greater. The missing first element of the series still gives 2.
    EXPECT_THAT(mask, ElementsAre(2, 0, 0));
}

// ---------------------------------------------------------------------------
// Statements

class ArithTest : public ComputeFixture {
protected:
    // One side of a statement, with the fields that run copies into LOP or ROP. Slot 0 stands for
    // a plain number, which is then carried in value.
    struct Opnd {
        int32_t slot = 0;
        int32_t kind = kKindScalar;
        int32_t sign = 1;
        float value = 0;
    };
    // Takes the kind from a lookup by name, so a change to VKIND must come before this call to be
    // seen. The value stays 0, as a variable's data is reached through its slot.
    static Opnd var(int32_t slot, int32_t sign = 1) {
        int32_t kind = 0;
        int32_t s = 0;
        int status = 0;
        LOCVAR(VARLST.VNAME(slot).view(), kind, s, false, status);
        return {slot, kind, sign, 0};
    }
    static Opnd num(float v) { return {0, kKindScalar, 1, v}; }

    // Runs out = l op r through ARVAR as "COMPUTE" leaves the statement.
    static int run(std::string_view out, Opnd l, int op = kOpNone, Opnd r = num(0)) {
        ComputeState& c = CMPSTA;
        c.LOP.SLT = l.slot;
        c.LOP.KND = l.kind;
        c.LOP.SGN = l.sign;
        c.LOP.VAL = l.value;
        c.ROP.SLT = r.slot;
        c.ROP.KND = r.kind;
        c.ROP.SGN = r.sign;
        c.ROP.VAL = r.value;
        c.OPCODE = op;
        c.ARITH = -1;
        bind_result(out);
        // ARVAR must overwrite this, as no test expects 99.
        int status = 99;
        ARVAR(status);
        return status;
    }
};

TEST_F(ArithTest, SeriesWithLaterSeriesUsesTheCommonSpan) {
    const int32_t a = daily("A", 1, 10);        // days 1-10, values 1-10
    const int32_t b = daily("B", 3, 10, 100);   // days 3-12, values 100-109
    // Kind and units are given to B before var(b) is evaluated, so that the operand carries the
    // new kind.
    VARLST.VKIND(b) = kKindIrregular;
    VARLST.UNITS(b) = "CFS";
    ASSERT_EQ(run("X", var(a), kOpAdd, var(b)), 0);
    EXPECT_THAT(lines(), ElementsAre(" WARNING STARTING TIMES ARE NOT THE SAME"));
    const int32_t x = slot_of("X");
    // Slot 0 means the name was not found, so the test stops here before using it as an index.
    ASSERT_NE(x, 0);
    EXPECT_EQ(FNPARM.IOUT, x);
    // The spans 1-10 and 3-12 share days 3 to 10, which is 8 values.
    EXPECT_EQ(VARLST.NDATA(x), 8);
    EXPECT_FLOAT_EQ(VARLST.VTIME(1, x), 3);
    EXPECT_FLOAT_EQ(VARLST.VTIME(8, x), 10);
    EXPECT_EQ(VARLST.UNITS(x), "CFS");
    // Values are paired by time and not by position: day 3 gives 3 + 100 = 103 and day 10 gives 10
    // + 107 = 117.
    EXPECT_THAT(values(x), ElementsAre(103, 105, 107, 109, 111, 113, 115, 117));

    // The same with the later series on the left.
    ASSERT_EQ(run("Y", var(b), kOpSub, var(a)), 0);
    const int32_t y = slot_of("Y");
    // The operands keep their order while being aligned: 100 - 3 = 97 on day 3, and 107 - 10 = 97
    // on day 10.
    EXPECT_THAT(values(y), ElementsAre(97, 97, 97, 97, 97, 97, 97, 97));
    EXPECT_FLOAT_EQ(VARLST.VTIME(1, y), 3);
}

TEST_F(ArithTest, SeriesCombinationFailures) {
    const int32_t a = daily("A", 1, 10);
    // Times 1.5, 2.5 and so on never meet the whole days of A, so there is no common span although
    // the ranges overlap.
    const int32_t half = daily("H", 1.5F, 10);
    EXPECT_EQ(run("X", var(a), kOpAdd, var(half)), -1);
    EXPECT_THAT(lines(), ElementsAre(" WARNING STARTING TIMES ARE NOT THE SAME",
                                     "  ERROR  TIME SERIES DO NOT HAVE A COMMON TIME SPAN",
                                     "  ERROR HAS OCCURED IN MATH FUNCTION"));
    // A failed statement must not leave a new variable behind.
    EXPECT_EQ(slot_of("X"), 0);

    // Same start and count, one time apart.
    const int32_t odd = series("O", {1, 2, 3.5F}, {1, 1, 1});
    const int32_t c = daily("C", 1, 3);
    // Starts and counts agree, so neither of those warnings appears; only the third time, 3
    // against 3.5, gives the mismatch away.
    EXPECT_EQ(run("X", var(c), kOpMul, var(odd)), -1);
    EXPECT_THAT(lines(), ElementsAre("  ERROR - TIME SERIES VARIABLES ARE NOT AT THE SAME TIME",
                                     "  ERROR HAS OCCURED IN MATH FUNCTION"));
}

TEST_F(ArithTest, DifferentCountsUseTheShorter) {
    const int32_t a = daily("A", 1, 5);
    const int32_t b = daily("B", 1, 3, 10);
    ASSERT_EQ(run("X", var(a), kOpMul, var(b)), 0);
    EXPECT_THAT(lines(), ElementsAre("  WARNING - THE NUMBER OF DATA VALUES ARE DIFFERENT"));
    // 1 * 10, 2 * 11 and 3 * 12. Days 4 and 5 of A are dropped with a warning, and the status
    // stays 0.
    EXPECT_THAT(values(slot_of("X")), ElementsAre(10, 22, 36));
}

TEST_F(ArithTest, SeriesWithNumberOrScalarInEitherOrder) {
    // The second value is missing by value and flag, while the third is a good number with flag 1,
    // which the operations treat differently.
    const int32_t q = series("Q", {1, 2, 3}, {10, M, 30}, {0, 3, 1});
    VARLST.VKIND(q) = kKindIrregular;
    const int32_t s = scalar("S", 4);

    ASSERT_EQ(run("X", var(q), kOpMul, num(2)), 0);
    const int32_t x = slot_of("X");
    // The result takes its kind from the series operand, not from the number.
    EXPECT_EQ(VARLST.VKIND(x), kKindIrregular);
    EXPECT_THAT(values(x), ElementsAre(20, M, M));  // flag 1 is missing for "*"
    EXPECT_THAT(flags(x), ElementsAre(0, 3, 3));

    ASSERT_EQ(run("Y", num(100), kOpSub, var(q)), 0);
    // Subtraction accepts flag 1, so the third value is 100 - 30 = 70 where the product above was
    // missing.
    EXPECT_THAT(values(slot_of("Y")), ElementsAre(90, M, 70));

    ASSERT_EQ(run("Z", var(s, -1), kOpDiv, var(q)), 0);
    // ElementsAre compares floats exactly, so the last value is written as a float division and
    // not as a rounded decimal.
    EXPECT_THAT(values(slot_of("Z")), ElementsAre(-0.4F, M, -4.0F / 30.0F));
}

TEST_F(ArithTest, ScalarsOnlyGiveAScalar) {
    const int32_t s = scalar("S", M);
    ASSERT_EQ(run("X", var(s), kOpAdd, num(1)), 0);
    const int32_t x = slot_of("X");
    ASSERT_GE(x, kFirstScalarSlot);
    EXPECT_EQ(FNPARM.IOUTK, kKindScalar);
    // A scalar is not tested for missing in arithmetic: -901 + 1 = -900.
    EXPECT_FLOAT_EQ(VARLST.SVAL(x), -900);

    // X exists by now and is written again in the same slot, which is why x can still be read
    // below.
    ASSERT_EQ(run("X", num(2), kOpPow, num(10)), 0);
    EXPECT_FLOAT_EQ(VARLST.SVAL(x), 1024);
    ASSERT_EQ(run("X", num(1), kOpDiv, num(0)), 0);
    // Division by zero stores the missing value but is no failure of the statement, whose status
    // is 0.
    EXPECT_FLOAT_EQ(VARLST.SVAL(x), M);
}

TEST_F(ArithTest, Assignment) {
    const int32_t q = series("Q", {1, 2, 3}, {1, 2, 3}, {0, 1, 3});
    const int32_t s = scalar("S", 7);

    // A series is copied with its frame and sign.
    ASSERT_EQ(run("X", var(q, -1)), 0);
    const int32_t x = slot_of("X");
    // Flag 1 is copied as a valid value and drops to 0; flag 3 makes the copy missing, so the sign
    // has no effect on it.
    EXPECT_THAT(values(x), ElementsAre(-1, -2, M));
    EXPECT_THAT(flags(x), ElementsAre(0, 0, 3));
    EXPECT_FLOAT_EQ(VARLST.VTIME(3, x), 3);

    // A number or scalar fills an existing series, times kept.
    ASSERT_EQ(run("X", var(s, -1)), 0);
    EXPECT_THAT(values(x), ElementsAre(-7, -7, -7));
    // The fill also clears the flag 3 that the copy left on the third element.
    EXPECT_THAT(flags(x), ElementsAre(0, 0, 0));
    VARLST.SVAL(s) = M;
    ASSERT_EQ(run("X", var(s)), 0);
    // An assignment, unlike an addition, recognizes a scalar that holds the missing value and
    // flags each element it fills.
    EXPECT_THAT(flags(x), ElementsAre(3, 3, 3));

    // A new name becomes a scalar.
    ASSERT_EQ(run("N", num(5)), 0);
    EXPECT_FLOAT_EQ(VARLST.SVAL(slot_of("N")), 5);
    VARLST.SVAL(s) = 7;
    ASSERT_EQ(run("N", var(s, -1)), 0);
    EXPECT_FLOAT_EQ(VARLST.SVAL(slot_of("N")), -7);
}

TEST_F(ArithTest, PairedDataTakesNoPart) {
    const int32_t p = define("P", kKindPaired);
    const int32_t q = daily("Q", 1, 3);
    // Paired data is refused in each place in turn: as the source of a copy, as the result, and as
    // the right operand, where only the general message appears.
    EXPECT_EQ(run("X", var(p)), -1);
    EXPECT_THAT(lines(), ElementsAre("  ERROR - INVALID TRANSFER DETECTED"));
    EXPECT_EQ(run("P", num(1)), -1);
    EXPECT_THAT(lines(), ElementsAre("  ERROR - INVALID TRANSFER DETECTED"));
    EXPECT_EQ(run("X", var(q), kOpAdd, var(p)), -1);
    EXPECT_THAT(lines(), ElementsAre("  ERROR HAS OCCURED IN MATH FUNCTION"));
    EXPECT_EQ(slot_of("X"), 0);
}

TEST_F(ArithTest, ResultOfAnotherKindIsNotDefined) {
    const int32_t q = daily("Q", 1, 3);
    const int32_t s = scalar("S", 3);
    // A series plus a number gives a series, which cannot go into the existing scalar S.
    EXPECT_EQ(run("S", var(q), kOpAdd, num(1)), -1);
    EXPECT_THAT(lines(), ElementsAre(" ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE",
                                     "  ERROR HAS OCCURED IN MATH FUNCTION"));
    EXPECT_FLOAT_EQ(VARLST.SVAL(s), 3);
}

// ---------------------------------------------------------------------------
// IF masks

class MaskTest : public ComputeFixture {
protected:
    // Loads an IF clause with both signs positive. For a variable the slot and kind count and the
    // value is given as 0; for a number the slot is 0.
    static void clause(int32_t lslot, int32_t lkind, float lval, int rel, int32_t rslot,
                       int32_t rkind, float rval) {
        ComputeState& c = CMPSTA;
        c.IFL.SLT = lslot;
        c.IFL.KND = lkind;
        c.IFL.VAL = lval;
        c.IFL.SGN = 1;
        c.IFR.SLT = rslot;
        c.IFR.KND = rkind;
        c.IFR.VAL = rval;
        c.IFR.SGN = 1;
        c.RELCOD = rel;
        // Puts the clause in effect for the mask and for the ARVAR that follows.
        c.IFON = -1;
    }
    // Copies out the first n marks; IFMASK counts from 1.
    static std::vector<int32_t> mask(int n) {
        std::vector<int32_t> m;
        for (int i = 1; i <= n; ++i) m.push_back(FNPARM.IFMASK(i));
        return m;
    }
};

TEST_F(MaskTest, SeriesAgainstNumberOrSeries) {
    const int32_t q = series("Q", {1, 2, 3, 4}, {50, 150, M, 200});
    const int32_t r = series("R", {1, 2, 3, 4}, {60, 100, 1, 300});
    int status = 99;
    clause(q, kKindRegular, 0, kRelGT, 0, kKindScalar, 100);
    build_if_mask(status);
    EXPECT_EQ(status, 0);
    // 50 fails the test, 150 and 200 pass it, and the missing third value gives 2.
    EXPECT_THAT(mask(4), ElementsAre(1, 0, 2, 0));

    clause(0, kKindScalar, 100, kRelLT, q, kKindRegular, 0);
    build_if_mask(status);
    // 100 < Q is the same clause turned round, so the mask must not change.
    EXPECT_THAT(mask(4), ElementsAre(1, 0, 2, 0));

    clause(q, kKindRegular, 0, kRelGE, r, kKindRegular, 0);
    build_if_mask(status);
    EXPECT_EQ(status, 0);
    // Compared by element: 50 >= 60 is false, 150 >= 100 is true, the third is missing and 200 >=
    // 300 is false.
    EXPECT_THAT(mask(4), ElementsAre(1, 0, 2, 1));
}

TEST_F(MaskTest, SeriesThatDoNotMatchFailWithEachMessage) {
    const int32_t q = series("Q", {1, 2, 3}, {1, 2, 3});
    // R differs from Q in interval, start and count at once, to show that the checks go on after
    // the first mismatch.
    const int32_t r = series("R", {2, 4}, {1, 2});
    int status = 0;
    clause(q, kKindRegular, 0, kRelGT, r, kKindRegular, 0);
    build_if_mask(status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(lines(), ElementsAre("  ERROR - IF STATEMENT VARS HAVE DIFFERENT TIME INTERVAL",
                                     "  ERROR - IF STATEMENT VARS START AT DIFFERENT TIMES",
                                     "  ERROR - NO OF DATA VALUES IS NOT THE SAME FOR IF VARS"));

    const int32_t p = define("P", kKindPaired);
    clause(q, kKindRegular, 0, kRelGT, p, kKindPaired, 0);
    build_if_mask(status);
    EXPECT_EQ(status, -1);
}

TEST_F(MaskTest, MaskRestrictsTheComputationByElement) {
    const int32_t q = series("Q", {1, 2, 3, 4}, {50, 150, M, 200});
    int status = 0;
    clause(q, kKindRegular, 0, kRelGT, 0, kKindScalar, 100);
    build_if_mask(status);
    ASSERT_EQ(status, 0);
    CMPSTA.LOP.SLT = q;
    CMPSTA.LOP.KND = kKindRegular;
    CMPSTA.LOP.SGN = 1;
    CMPSTA.ROP.VAL = 2;
    CMPSTA.ROP.KND = kKindScalar;
    CMPSTA.OPCODE = kOpMul;
    bind_result("Y");
    ARVAR(status);
    ASSERT_EQ(status, 0);
    const int32_t y = slot_of("Y");
    // Y is new and has no old values to keep, so masked elements become missing with flag 3; the
    // open ones are 150 * 2 and 200 * 2.
    EXPECT_THAT(values(y), ElementsAre(M, 300, M, 400));
    EXPECT_THAT(flags(y), ElementsAre(3, 0, 3, 0));
}

TEST_F(MaskTest, ClauseOfSingleValuesHoldsForEveryElement) {
    const int32_t y = daily("Y", 1, 3);
    int status = 0;
    // 1 > 5 is false, and with no series in the clause that one answer is repeated for the
    // elements.
    clause(0, kKindScalar, 1, kRelGT, 0, kKindScalar, 5);
    build_if_mask(status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(mask(3), ElementsAre(1, 1, 1));
    // 9 would show up in Y or S if the mask were ignored.
    CMPSTA.LOP.VAL = 9;
    CMPSTA.LOP.KND = kKindScalar;
    CMPSTA.OPCODE = kOpNone;
    bind_result("Y");
    ARVAR(status);
    // Y existed before, so its masked elements keep their old values instead of becoming missing.
    EXPECT_THAT(values(y), ElementsAre(1, 2, 3));

    // A scalar result keeps its value under a false clause.
    const int32_t s = scalar("S", 4);
    // The clause, mask and operand from above are still in place; only the result changes.
    bind_result("S");
    ARVAR(status);
    EXPECT_FLOAT_EQ(VARLST.SVAL(s), 4);
}

}  // namespace
