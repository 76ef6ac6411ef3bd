/*
 * Runs whole COMPUTE lines and checks where a statement leaves its effect: the variable store, the
 * lines on LUOUT and the FNPARM block. A statement that calls a function ends in the FNDISP
 * defined here, which copies the block and returns the status the test set; plain arithmetic must
 * leave its call count at 0. Store, call record and delimiter table are shared globals that
 * statements change, so the fixture sets them up again before each test. The last test calls
 * PARCHK directly and needs none of the stored variables.
 */
#include "interpreter/compute.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compute_fixture.h"
#include "interpreter/cmdline.h"
#include "support/tokenizer.h"

// Stand-in for the math library's entry: records the call and answers with
// the status the test chose, optionally defining the result first as a
// failing function may.
struct FakeMath {
    int status = 0;
    int calls = 0;
    bool define_result = false;
    // A full copy, because COMPUTE clears the IF mask in FNPARM once the call is over; the mask
    // the function saw can only be checked here.
    FunctionParams seen;
};
FakeMath g_math;

// Must stay outside the unnamed namespace: with internal linkage it would be a different function
// from the one COMPUTE calls.
void FNDISP(int& status) {
    ++g_math.calls;
    // Copied before LOCVAR below is handed FNPARM.IOUT, so the copy holds the block just as
    // COMPUTE passed it.
    g_math.seen = FNPARM;
    if (g_math.define_result) {
        int32_t kind = kKindScalar;
        int st = 0;
        LOCVAR(FNPARM.OUTNAM.view(), kind, FNPARM.IOUT, true, st);
        VARLST.SVAL(FNPARM.IOUT) = 42.0F;
    }
    status = g_math.status;
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Stands in the expected series for the elements where the IF clause is false.
constexpr float M = RMISS;

class ComputeTest : public ComputeFixture {
protected:
    void SetUp() override {
        ComputeFixture::SetUp();
        g_math = FakeMath{};
        // The command loop's table: "," is the only delimiter.
        TOKINI(0, "", 0, 0, CMDLIN.DELTAB);
        // Needed before each test, since COMPUTE takes the comma out of this table and leaves it
        // out.
        TOKINI(kTokDelimiter, ",", 1, 1, CMDLIN.DELTAB);
        // Times equal values, so an element's number, day and value are all the same in the
        // expectations.
        q_ = series("Q", {1, 2, 3}, {1, 2, 3});
        s_ = scalar("S", 7);
        long_ = scalar("ABCDEFGH", 1);
        // Defined without any data: arithmetic and IF clauses refuse a paired variable, while a
        // function call accepts it as a parameter.
        p_ = define("P", kKindPaired);
    }

    // Splits the line as the command loop does and runs "COMPUTE".
    static int compute(std::string_view line) {
        CMDLIN.CLINE = line;
        split_command_line();
        // Neither 0 nor -1, so a COMPUTE that returned without setting its status would fail both
        // kinds of check.
        int status = 99;
        COMPUTE(status);
        return status;
    }

    // EXPECT_GE does not end the function, so the return repeats the test and SVAL is never
    // indexed with a slot below the scalar range, such as the 0 of an undefined name.
    static float scalar_value(std::string_view name) {
        const int32_t s = slot_of(name);
        EXPECT_GE(s, kFirstScalarSlot) << name;
        return s >= kFirstScalarSlot ? VARLST.SVAL(s) : 0.0F;
    }

    int32_t q_ = 0;
    int32_t s_ = 0;
    int32_t long_ = 0;
    int32_t p_ = 0;
};

// A minus can belong to an exponent, a number or the operator: -1E-3-1 is read as -0.001 minus 1,
// giving -1.001. A leading sign goes with the first operand, so - S * 2 is -7 * 2 = -14.
TEST_F(ComputeTest, ScalarStatements) {
    const struct {
        const char* line;
        const char* name;
        float value;
    } cases[] = {
        {"COMPUTE X=5", "X", 5},
        {"COMPUTE X =5", "X", 5},
        {"COMPUTE X= 5", "X", 5},
        {"compute x = 5", "X", 5},
        {"COMPUTE ABCDEFG = 2", "ABCDEFG", 2},
        {"COMPUTE X = -5", "X", -5},
        {"COMPUTE X = 1E-3", "X", 0.001F},
        {"COMPUTE X = 2.5E+2 - 1", "X", 249},
        {"COMPUTE X = -1E-3-1", "X", -1.001F},
        {"COMPUTE X = 2 - 3", "X", -1},
        {"COMPUTE X = -2 - 3", "X", -5},
        {"COMPUTE X = 2 + 3", "X", 5},
        {"COMPUTE X = 2 * 3", "X", 6},
        {"COMPUTE X = 8 / 2", "X", 4},
        {"COMPUTE X = 2 ** 3", "X", 8},
        {"COMPUTE X = S", "X", 7},
        {"COMPUTE X = -S", "X", -7},
        {"COMPUTE X = - S * 2", "X", -14},
        {"COMPUTE X = S[ANY THING] + 1", "X", 8},
        {"COMPUTE X = ABCDEFGH", "X", 1},
        {"COMPUTE IF (S GT 1) X = 3", "X", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(compute(c.line), 0);
        EXPECT_EQ(FNPARM.OUTNAM, c.name);
        EXPECT_FLOAT_EQ(scalar_value(c.name), c.value);
        // Without this, later cases would find X already defined and no longer show that a
        // statement creates its result.
        CLRVAR(slot_of(c.name));
    }
    EXPECT_EQ(g_math.calls, 0);
}

// One series operand makes the result a series, so X must land in slots 1 to NTS. The later
// statements replace an existing X: 2 - Q gives 2-1, 2-2, 2-3.
TEST_F(ComputeTest, SeriesStatements) {
    ASSERT_EQ(compute("COMPUTE X = Q * 2"), 0);
    const int32_t x = slot_of("X");
    ASSERT_GE(x, 1);
    ASSERT_LE(x, NTS);
    EXPECT_THAT(values(x), ElementsAre(2, 4, 6));
    EXPECT_FLOAT_EQ(VARLST.VTIME(3, x), 3);

    ASSERT_EQ(compute("COMPUTE X = -Q"), 0);
    EXPECT_THAT(values(x), ElementsAre(-1, -2, -3));
    ASSERT_EQ(compute("COMPUTE X = 2 - Q"), 0);
    EXPECT_THAT(values(x), ElementsAre(1, 0, -1));
}

// Holds the message lines without the closing one, which the loop adds for each case. The line is
// a borrowed pointer, so a string built at run time must outlive the table.
struct ErrorCase {
    const char* line;
    std::vector<std::string> message;
};

TEST_F(ComputeTest, EveryErrorIgnoresTheStatement) {
    // The right side is a function call, so the zero call count at the end also shows that the bad
    // IF stopped the statement before FNDISP.
    std::string ifs = "COMPUTE";
    for (int i = 0; i < 18; ++i) ifs += " IF";
    ifs += " (Q GT 1) Y = MAX(Q)";
    const std::string mismatch = "COMPUTE IF (Q GT 1 Y = 5";
    // An expression holds one operator: S + Q * S is split at the *, and S + Q is then looked up
    // as a single name. A missing operand, as in 5 +, is reported as a blank name.
    const ErrorCase cases[] = {
        {"COMPUTE", {"   ERROR  COMPUTE COMMAND HAS NO PARAMETERS"}},
        {"COMPUTE Y 5", {"  ERROR  COMPUTE COMMAND MUST HAVE AN = SIGN"}},
        {mismatch.c_str(),
         {" *** ERROR : MISMATCHED PARENTHESIS", "", " " + mismatch, " INVALID IF STATEMENT"}},
        {"COMPUTE ABCDEFGHI = 5", {" ERROR  A VARIABLE NAME CANNOT BE MORE THAN SIX CHARACTERS"}},
        {"COMPUTE = 5", {}},
        {"COMPUTE Y =", {"  ERROR NOTHING FOUND ON RIGHT SIDE OF = SIGN"}},
        {"COMPUTE Y = MAX(Q",
         {" *** ERROR : MISMATCHED PARENTHESIS", "", " COMPUTE Y = MAX(Q"}},
        {"COMPUTE Y = NOPE + 1", {"  ERROR  - MATH VARIABLE NOPE                 DOES NOT EXIST"}},
        {"COMPUTE Y = 1 + NOPE", {"  ERROR  - MATH VARIABLE NOPE                 DOES NOT EXIST"}},
        {"COMPUTE Y = S + Q * S", {"  ERROR  - MATH VARIABLE S + Q                DOES NOT EXIST"}},
        {"COMPUTE Y = ABCDEFGHIJ", {"  ERROR  - MATH VARIABLE ABCDEFGHIJ           DOES NOT EXIST"}},
        {"COMPUTE Y = 5 +", {"  ERROR  - MATH VARIABLE                      DOES NOT EXIST"}},
        {"COMPUTE Y = Q[A + 1", {" Error - ] Missing"}},
        {"COMPUTE Y = Q[] + 1", {" Error - ] Missing"}},
        {"COMPUTE Y = MAX()", {"  ERROR  NO FUNCTION PARAMETERS ENTERED"}},
        {"COMPUTE Y = MAX( , )", {"  ERROR  NO FUNCTION PARAMETERS ENTERED"}},
        {"COMPUTE Y = MAX(A,B,C,D,E,F,G,H,I,J,K)",
         {"  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"}},
        {"COMPUTE IF X (Q GT 1) Y = 5",
         {"  ERROR  -  PROBLEM WITH LOGICAL IF STATEMENT", "  UNABLE TO LOCATE LEFT PARENTHESIS"}},
        {"COMPUTE IF (NOPE GT 1) Y = 5",
         {"  ERROR - LEFT VARIABLE NOPE       IN IF STATEMENT HAS NOT BEEN DEFINED"}},
        {"COMPUTE IF (Q GT -NOPE) Y = 5",
         {"  ERROR - RIGHT VARIABLE NOPE       IN IF STATEMENT HAS NOT BEEN DEFINED"}},
        {"COMPUTE IF (Q XX 1) Y = 5",
         {"  ERROR - LOGICAL IN IF EXPRESSION MISSING OR NOT VALID XX"}},
        {ifs.c_str(), {"  ERROR - INVALID IF EXPRESSION"}},
        {"COMPUTE IF (P GT 1) Y = 5", {"  ERROR HAS OCCURED IN IF FUNCTION PROCESSING"}},
        {"COMPUTE Y = Q + P", {"  ERROR HAS OCCURED IN MATH FUNCTION"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(compute(c.line), -1);
        std::vector<std::string> expected = c.message;
        expected.push_back("  COMPUTE COMMAND IGNORED");
        // The match is exact, so an extra line fails too.
        EXPECT_THAT(lines(), ElementsAreArray(expected));
        // Y must stay undefined even when the error comes late, as in Q + P, where both operands
        // exist and the arithmetic itself fails.
        EXPECT_EQ(slot_of("Y"), 0);
    }
    EXPECT_EQ(g_math.calls, 0);
}

TEST_F(ComputeTest, FunctionCallFillsTheParameterBlock) {
    ASSERT_EQ(compute("COMPUTE Y = MRG(Q,-3,LEVEL1)"), 0);
    ASSERT_EQ(g_math.calls, 1);
    // A reference, so the second statement below changes what it shows; checks on the first call
    // have to come before that.
    const FunctionParams& p = g_math.seen;
    EXPECT_EQ(p.FUNNAM, "MRG");
    EXPECT_EQ(p.OUTNAM, "Y");
    EXPECT_EQ(p.IOUT, 0);
    EXPECT_EQ(p.IOUTK, 0);
    EXPECT_EQ(p.IFUNC, -1);
    ASSERT_EQ(p.NPARM, 3);
    EXPECT_EQ(p.PARNAM(1), "Q");
    EXPECT_EQ(p.ITYPE(1), kParamRegular);
    EXPECT_EQ(p.IPARM(1), q_);
    EXPECT_EQ(p.ISIGN(1), 1);
    // The minus of a number stays in its name and value, and ISIGN remains 1. A variable's minus
    // goes to ISIGN instead, and a text's shows in both name and ISIGN.
    EXPECT_EQ(p.PARNAM(2), "-3");
    EXPECT_EQ(p.ITYPE(2), kParamNumber);
    EXPECT_EQ(p.IPARM(2), 0);
    EXPECT_EQ(p.ISIGN(2), 1);
    EXPECT_FLOAT_EQ(p.PVAL(2), -3);
    EXPECT_EQ(p.PARNAM(3), "LEVEL1");
    EXPECT_EQ(p.ITYPE(3), kParamText);
    EXPECT_EQ(p.IPARM(3), 0);

    // Blanks, commas and "=" all separate; signs on scalars, series and texts.
    ASSERT_EQ(compute("COMPUTE S = FMA(Q -S S=-Q, -LEVEL2 1E-3 -P)"), 0);
    const FunctionParams& r = g_math.seen;
    EXPECT_EQ(r.FUNNAM, "FMA");
    // S already exists, so its slot and kind are passed in; for the new Y above both were 0.
    EXPECT_EQ(r.IOUT, s_);
    EXPECT_EQ(r.IOUTK, kKindScalar);
    ASSERT_EQ(r.NPARM, 7);
    // For -S the value is already negated to -7 although the sign is also given as -1. Slot 0
    // marks a parameter that is no stored variable.
    const struct {
        const char* name;
        int32_t type;
        int32_t slot;
        int32_t sign;
        float value;
    } want[] = {
        {"Q", kParamRegular, q_, 1, 0},       {"S", kParamNumber, s_, -1, -7},
        {"S", kParamNumber, s_, 1, 7},        {"Q", kParamRegular, q_, -1, 0},
        {"-LEVEL2", kParamText, 0, -1, 0},    {"1E-3", kParamNumber, 0, 1, 0.001F},
        {"P", kParamPaired, p_, -1, 0},
    };
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        const auto& w = want[i - 1];
        EXPECT_EQ(r.PARNAM(i), w.name);
        EXPECT_EQ(r.ITYPE(i), w.type);
        EXPECT_EQ(r.IPARM(i), w.slot);
        EXPECT_EQ(r.ISIGN(i), w.sign);
        EXPECT_FLOAT_EQ(r.PVAL(i), w.value);
    }

    // Ten parameters fit.
    ASSERT_EQ(compute("COMPUTE Y = MAX(1 2 3 4 5 6 7 8 9 10)"), 0);
    EXPECT_EQ(g_math.seen.NPARM, 10);
    EXPECT_EQ(g_math.seen.PARNAM(10), "10");
}

// FNDISP defines the result and then fails in both statements. NEWY did not exist before, so
// COMPUTE removes it again; S did, so its slot is kept.
TEST_F(ComputeTest, FailedFunctionClearsOnlyANewResult) {
    g_math.status = -1;
    g_math.define_result = true;
    EXPECT_EQ(compute("COMPUTE NEWY = MAX(Q)"), -1);
    EXPECT_THAT(lines(), ElementsAre("  COMPUTE COMMAND IGNORED"));
    EXPECT_EQ(slot_of("NEWY"), 0);

    EXPECT_EQ(compute("COMPUTE S = MAX(Q)"), -1);
    EXPECT_EQ(slot_of("S"), s_);
    EXPECT_FLOAT_EQ(VARLST.SVAL(s_), 42);  // what the failed computation wrote stays
}

TEST_F(ComputeTest, IfClauseWithEachRelation) {
    // Elements failing the clause become missing instead of being dropped. Negated operands are
    // compared after the sign is applied: -Q LT -2 holds only for -3. Q LT S holds throughout, as
    // S is 7.
    const struct {
        const char* line;
        std::vector<float> y;
    } cases[] = {
        {"COMPUTE IF (Q LT 2) Y = Q * 10", {10, M, M}},
        {"COMPUTE IF (Q LE 2) Y = Q * 10", {10, 20, M}},
        {"COMPUTE IF (Q EQ 2) Y = Q * 10", {M, 20, M}},
        {"COMPUTE IF (Q NE 2) Y = Q * 10", {10, M, 30}},
        {"COMPUTE IF (Q GE 2) Y = Q * 10", {M, 20, 30}},
        {"COMPUTE IF (Q GT 2) Y = Q * 10", {M, M, 30}},
        {"COMPUTE IF(Q GT 2) Y=Q*10", {M, M, 30}},
        {"COMPUTE IF ( Q GT 2 ) Y = Q * 10", {M, M, 30}},
        {"COMPUTE IF (2 LT Q) Y = Q * 10", {M, M, 30}},
        {"COMPUTE IF (-Q LT -2) Y = Q * 10", {M, M, 30}},
        {"COMPUTE IF (Q LT S) Y = Q * 10", {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(compute(c.line), 0);
        const int32_t y = slot_of("Y");
        EXPECT_THAT(values(y), ElementsAreArray(c.y));
        EXPECT_EQ(FNPARM.IFMASK(3), 0);
        CLRVAR(y);
    }
}

TEST_F(ComputeTest, IfClauseMasksAFunctionCallAndIsClearedAfter) {
    ASSERT_EQ(compute("COMPUTE IF (Q GE 2) Y = MAX(Q)"), 0);
    ASSERT_EQ(g_math.calls, 1);
    // A mask of 1 means the element is left out: Q GE 2 is false only for the first value, 1.
    EXPECT_EQ(g_math.seen.IFMASK(1), 1);
    EXPECT_EQ(g_math.seen.IFMASK(2), 0);
    EXPECT_EQ(g_math.seen.IFMASK(3), 0);
    // A mask left set would carry over to a later statement that has no IF clause.
    for (int i = 1; i <= kMaskSize; ++i) ASSERT_EQ(FNPARM.IFMASK(i), 0) << i;

    g_math.status = -1;
    EXPECT_EQ(compute("COMPUTE IF (Q GE 2) Y = MAX(Q)"), -1);
    EXPECT_EQ(FNPARM.IFMASK(1), 0);
}

TEST_F(ComputeTest, AfterComputeCommasNoLongerSeparateFields) {
    CMDLIN.CLINE = "SHOW A,B C";
    split_command_line();
    // With the comma as delimiter the fields are SHOW, A, B and C; without it A,B stays one field
    // and the count is 3.
    EXPECT_EQ(CMDLIN.NFIELD, 4);
    compute("COMPUTE X = 1");
    CMDLIN.CLINE = "SHOW A,B C";
    split_command_line();
    EXPECT_EQ(CMDLIN.NFIELD, 3);
    // Also after a failed statement.
    TOKINI(kTokDelimiter, ",", 1, 1, CMDLIN.DELTAB);
    // Has no = sign and so fails, yet the comma must be gone afterwards as well.
    compute("COMPUTE X");
    CMDLIN.CLINE = "SHOW A,B C";
    split_command_line();
    EXPECT_EQ(CMDLIN.NFIELD, 3);
}

// The results are the first left and the last right parenthesis within first to last, counted from
// the start of the text: columns 3 to 9 of F(A(1), B) give 4 and 6. Status is 0 for equal counts,
// -1 for unequal and 1 when there are none, which includes an empty range.
TEST_F(ComputeFixture, ParchkFindsParenthesesAndComparesCounts) {
    const struct {
        const char* text;
        int first;
        int last;
        int left;
        int right;
        int status;
    } cases[] = {
        {"A = B", 1, 5, 0, 0, 1},
        {"F(A(1), B)", 1, 10, 2, 10, 0},
        {"F(A(1), B)", 3, 9, 4, 6, 0},
        {")A(", 1, 3, 3, 1, 0},  // only the counts are compared
        {"(A", 1, 2, 1, 0, -1},
        {"(A", 2, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 9, so an output that PARCHK failed to set would be noticed.
        int left = 9;
        int right = 9;
        int status = 9;
        PARCHK(c.text, c.first, c.last, left, right, status);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
