// The kit the math functions share: the parameter check, the result set-up,
// whole-number parameters, the masked loop, and results that start without an
// earlier variable's quality words.
#include "mathlib/fnkit.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;

namespace {

// The bias is added before the fraction is cut off. It lifts 2.9999 to 3, but it moves negative
// numbers up as well, so -2.9999 becomes -2 and not -3. The range has to be tested before the
// conversion, since converting a float that does not fit an int32_t is undefined in C++: 2.0e9 is
// below 2147483647 and passes, while 3.0e9, the infinities and NaN are refused.
TEST(WholeNumber, TruncatesAfterTheBiasAndRefusesWhatDoesNotFit) {
    struct Case {
        float x;
        float bias;
        bool ok;
        // Not looked at when ok is false.
        int32_t n;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2.9999F, kWholeBias, true, 3},   {2.9999F, 0.0F, true, 2},
        {-2.9999F, kWholeBias, true, -2}, {-0.5F, kWholeBias, true, 0},
        {7.0F, kWholeBias, true, 7},      {2.0e9F, kWholeBias, true, 2000000000},
        {3.0e9F, kWholeBias, false, 0},   {-3.0e9F, kWholeBias, false, 0},
        {inf, kWholeBias, false, 0},      {-inf, 0.0F, false, 0},
        {nan, kWholeBias, false, 0},      {1.0e30F, 0.0F, false, 0},
    };
    for (const Case& c : cases) {
        // A refused number must leave n as it was; -77 is no row's result, so a write would show.
        int32_t n = -77;
        EXPECT_EQ(whole_number(c.x, c.bias, n), c.ok) << c.x;
        EXPECT_EQ(n, c.ok ? c.n : -77) << c.x;
    }
}

class Kit : public MathCall {};

// Parameters are numbered from 1. The second, 4.9999, becomes 5 through the bias and leaves status
// alone; the first, 1E30, does not fit, so status turns -1 and n keeps the 5 from before. The call
// is only bound, never dispatched, so it does not matter that no function has this name.
TEST_F(Kit, RefusedParameterWritesTheFunctionsMessage) {
    prepare("NOFUNC", {"1E30", "4.9999"});
    int status = 0;
    int32_t n = 0;
    EXPECT_TRUE(whole_parameter(2, " ERROR - N TOO LARGE", n, status));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(whole_parameter(1, " ERROR - N TOO LARGE", n, status));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(n, 5);
    EXPECT_THAT(output(), ElementsAre("  ERROR - N TOO LARGE"));
}

// Both mask values, false and missing, skip an element. A negative count visits nothing, and a
// count beyond NTSV is cut to NTSV.
TEST_F(Kit, MaskedLoopVisitsComputedElementsOnly) {
    FNPARM.IFMASK(2) = kMaskFalse;
    FNPARM.IFMASK(4) = kMaskMissing;
    std::vector<int32_t> seen;
    for_unmasked(5, [&](int32_t i) { seen.push_back(i); });
    EXPECT_THAT(seen, ElementsAre(1, 3, 5));
    seen.clear();
    for_unmasked(-3, [&](int32_t i) { seen.push_back(i); });
    EXPECT_TRUE(seen.empty());
    // all() counts from 0, so this masks element NTSV, the last one. With 2 and 4 still masked,
    // the loop below visits NTSV - 3 elements.
    FNPARM.IFMASK.all()[NTSV - 1] = kMaskFalse;
    int32_t count = 0;
    for_unmasked(NTSV + 10, [&](int32_t) { ++count; });
    EXPECT_EQ(count, NTSV - 3);
}

// The spans are bounded by the slot's capacity and not by its NDATA: Q holds three values, yet
// NTSV + 1 times give a span of NTSV. A negative count gives an empty span. common_count takes the
// smallest of its numbers, here 3 out of 9, 3 and 5.
TEST_F(Kit, SpansStopAtTheSlot) {
    const int32_t q = series("Q", {1.0F, 2.0F, 3.0F});
    EXPECT_EQ(slot_values(q, 2).size(), 2U);
    EXPECT_EQ(slot_flags(q, -1).size(), 0U);
    EXPECT_EQ(slot_times(q, NTSV + 1).size(), static_cast<std::size_t>(NTSV));
    EXPECT_EQ(common_count(9, {slot_values(q, 3).size(), mask_first(5).size()}), 3U);
}

// A result re-defined under the name of a series with quality words keeps
// none of them, and flags past its new count are missing.
TEST_F(Kit, RedefinedResultStartsWithoutQualityWords) {
    // R shrinks from three values to two, so element 3 shows what happens past the new count: its
    // quality word is cleared and its flag goes from 2 to missing.
    series("Q", {4.0F, 9.0F});
    const int32_t r = series("R", {1.0F, 2.0F, 3.0F}, {0, 1, 2});
    VARLST.QPRES(r) = -1;
    VARLST.VQUAL(1, r) = 5;
    VARLST.VQUAL(3, r) = 7;
    EXPECT_EQ(call("SQRT", {"Q"}, "R"), 0);
    EXPECT_EQ(VARLST.QPRES(r), 0);
    EXPECT_EQ(VARLST.VQUAL(1, r), 0);
    EXPECT_EQ(VARLST.VQUAL(3, r), 0);
    EXPECT_THAT(flags_of(r), ElementsAre(0, 0));
    EXPECT_EQ(VARLST.VFLAG(3, r), kFlagMissing);

    // GENTSR has no series parameter to take a frame from, so this covers a result set up without
    // one.
    const int32_t g = series("G", {1.0F});
    VARLST.QPRES(g) = -1;
    VARLST.VQUAL(1, g) = 5;
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}, "G"), 0);
    EXPECT_EQ(VARLST.QPRES(g), 0);
    EXPECT_EQ(VARLST.VQUAL(1, g), 0);
}

// A result that is its own parameter keeps its words: the function reads them.
TEST_F(Kit, ResultThatIsItsInputKeepsItsWords) {
    const int32_t q = series("Q", {4.0F, 9.0F});
    VARLST.QPRES(q) = -1;
    VARLST.VQUAL(2, q) = 5;
    EXPECT_EQ(call("SQRT", {"Q"}, "Q"), 0);
    EXPECT_EQ(VARLST.QPRES(q), -1);
    EXPECT_EQ(VARLST.VQUAL(2, q), 5);
    EXPECT_THAT(values_of(q), ElementsAre(2.0F, 3.0F));
}

class ParameterCheck : public MathCall {
protected:
    // Runs FNPCHK on the call bound last. etype holds one code per expected parameter, and its
    // length is the expected count; same and eq list parameter numbers, from 1, that must agree in
    // start or in counts and times.
    static int check(std::span<const int32_t> etype, std::span<const int32_t> same,
                     std::span<const int32_t> eq) {
        int status = 99;
        // FNPCHK is given the number of neighbouring pairs, not of parameters: a chain of 1, 2, 3
        // has two. The empty list is handled apart because size() is unsigned and 0 - 1 would wrap
        // round.
        const auto nsame = static_cast<int32_t>(same.empty() ? 0 : same.size() - 1);
        const auto neq = static_cast<int32_t>(eq.empty() ? 0 : eq.size() - 1);
        FNPCHK(static_cast<int32_t>(etype.size()), etype, nsame, same, neq, eq, status);
        return status;
    }
};

TEST_F(ParameterCheck, CountAndKinds) {
    series("R", {1.0F});
    series("I", {1.0F}, {}, kKindIrregular);
    define("P", kKindPaired);
    scalar("S", 2.0F);
    // Drops whatever the set-up wrote, so that the lines compared below come from the check alone.
    output();
    prepare("X", {"R", "I", "P", "S", "WORD", "3"});
    // Code 12 takes both the regular R and the irregular I, 3 the paired P, 4 the scalar S as well
    // as the number 3, and 5 takes every one of the six, text included.
    const std::array<int32_t, 6> all_right{12, 12, 3, 4, 5, 4};
    EXPECT_EQ(check(all_right, {}, {}), 0);
    const std::array<int32_t, 6> any{5, 5, 5, 5, 5, 5};
    EXPECT_EQ(check(any, {}, {}), 0);
    EXPECT_THAT(output(), ElementsAre());

    // The first parameter of a wrong kind is the one named.
    const std::array<int32_t, 6> wrong{12, 1, 12, 4, 4, 4};
    // P under code 12 and WORD under code 4 come later in the list, yet a single line is written,
    // for I.
    EXPECT_EQ(check(wrong, {}, {}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER I          IS INVALID TYPE"));

    // The five codes fit the first five parameters, so only the count, five against six, can fail.
    const std::array<int32_t, 5> too_few{12, 12, 3, 4, 5};
    EXPECT_EQ(check(too_few, {}, {}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
}

TEST_F(ParameterCheck, SameStartWithinTolerance) {
    struct Case {
        float second_start;
        int status;
    };
    // A minute is 1/1440 = 0.000694 day: 6.94e-4 lies just within it and 0.0007, or 1.008 minutes,
    // just beyond. The negative row shows that the size of the difference counts, not its
    // direction.
    const Case cases[] = {{0.0006F, 0}, {6.94e-4F, 0}, {0.0007F, -1}, {-0.0007F, -1}};
    for (const Case& c : cases) {
        CLRALL();
        series("A", {1.0F, 2.0F}, {}, kKindIrregular, {0.0F, 1.0F});
        // One value against two in A: this check compares the first times only, so the unequal
        // counts do not matter.
        series("B", {1.0F}, {}, kKindIrregular, {c.second_start});
        prepare("X", {"A", "B"});
        output();
        const std::array<int32_t, 2> types{12, 12};
        const std::array<int32_t, 2> chain{1, 2};
        EXPECT_EQ(check(types, chain, {}), c.status) << c.second_start;
        if (c.status != 0) {
            EXPECT_THAT(output(),
                        ElementsAre("  ERROR - TIME SERIES PARAMETERS DO NOT START AT SAME TIME",
                                    "  PARAMETERS A           B         "));
        }
    }
}

TEST_F(ParameterCheck, EqualCountsAndTimes) {
    series("A", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.0F});
    series("B", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.0F});
    series("C", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.001F});
    series("D", {1.0F, 2.0F}, {}, kKindIrregular, {0.0F, 1.0F});
    const std::array<int32_t, 3> types{12, 12, 12};
    const std::array<int32_t, 3> chain{1, 2, 3};

    prepare("X", {"A", "B", "B"});
    EXPECT_EQ(check(types, {}, chain), 0);

    prepare("X", {"A", "B", "C"});
    output();
    EXPECT_EQ(check(types, {}, chain), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER DATA DOES NOT OCCUR AT THE SAME TIMES",
                                      "  PARAMETERS B           C         "));

    prepare("X", {"D", "A", "B"});
    EXPECT_EQ(check(types, {}, chain), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - NUMBER OF TIME SERIES VALUES DO NOT AGREE",
                                      "  PARAMETERS D           A         "));
}

class ResultSetUp : public MathCall {};

// STHDPV(1, ...) defines the result from parameter 1 and notes its slot and kind in IOUT and
// IOUTK. ABS itself is never run, so what is seen here is the set-up alone.
TEST_F(ResultSetUp, NewResultTakesTheParametersFrame) {
    const int32_t q = series("Q", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.5F, 0.75F, 2.0F});
    VARLST.VHEAD(1, q) = 11;
    // Lies past the five header words that NVHEAD counts, and is expected in the result all the
    // same.
    VARLST.VHEAD(100, q) = 99;
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    ASSERT_EQ(status, 0);
    const int32_t r = slot_of("R");
    EXPECT_EQ(FNPARM.IOUT, r);
    EXPECT_EQ(FNPARM.IOUTK, kKindIrregular);
    EXPECT_EQ(VARLST.NDATA(r), 3);
    EXPECT_EQ(VARLST.NVHEAD(r), 5);
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    EXPECT_EQ(VARLST.VHEAD(1, r), 11);
    EXPECT_EQ(VARLST.VHEAD(100, r), 99);
    EXPECT_EQ(VARLST.VTIME(3, r), 2.0F);
    // Values, flags, units and types are the caller's.
    EXPECT_EQ(VARLST.VALUE(1, r), RMISS);
    EXPECT_EQ(VARLST.VFLAG(1, r), 3);
    EXPECT_EQ(VARLST.UNITS(r).trimmed(), "");
}

// The set-up lowers NDATA from 3 to 2 but does not wipe the old third value, so readers of a slot
// must stop at NDATA. Re-defining a variable of the same kind gives a warning, not a failure:
// status is 0.
TEST_F(ResultSetUp, ExistingResultKeepsValuesBeyondTheNewCount) {
    series("Q", {1.0F, 2.0F});
    const int32_t r = series("R", {7.0F, 8.0F, 9.0F});
    output();
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED"));
    EXPECT_EQ(VARLST.NDATA(r), 2);
    EXPECT_EQ(VARLST.VALUE(3, r), 9.0F);
}

// A series cannot take over the name of a scalar. The conflict is found before anything is
// overwritten, so the scalar keeps its 4.
TEST_F(ResultSetUp, ResultOfAnotherKindFails) {
    series("Q", {1.0F});
    const int32_t s = scalar("R", 4.0F);
    output();
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(),
                ElementsAre(" ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE"));
    EXPECT_EQ(VARLST.SVAL(s), 4.0F);
}

// OUTCHK compares the two slot numbers it is given, so no variables have to be defined for it.
TEST_F(ResultSetUp, SameInputAndOutputRefused) {
    int status = 0;
    OUTCHK(3, 4, LUOUT, status);
    EXPECT_EQ(status, 0);
    OUTCHK(3, 3, LUOUT, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(), ElementsAre("  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
}

}  // namespace
