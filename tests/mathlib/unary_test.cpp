// Single-argument functions and the summaries of a series.
#include "mathlib/unary.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsNan;

namespace {

class Unary : public MathCall {};

TEST_F(Unary, SeriesValuesAndDomains) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string_view name;
        std::vector<float> in;
        std::vector<float> out;
        std::vector<int32_t> flags;
    };
    // NINT takes halves away from zero (2.5 to 3, -2.5 to -3), while INT cuts towards zero. Roots
    // and logarithms outside their domain give the missing value with flag 3, but 1/X of zero
    // gives infinity with flag 0.
    const std::vector<Case> cases = {
        {"SQRT", {-4.0F, 0.0F, 9.0F}, {RMISS, 0.0F, 3.0F}, {3, 0, 0}},
        {"LOG", {0.0F, -1.0F, 1.0F}, {RMISS, RMISS, 0.0F}, {3, 3, 0}},
        {"LOG10", {100.0F, 0.001F}, {2.0F, std::log10(0.001F)}, {0, 0}},
        {"NINT", {2.5F, -2.5F, 3.5F, 2.49F}, {3.0F, -3.0F, 4.0F, 2.0F}, {0, 0, 0, 0}},
        {"INT", {-2.7F, 2.7F}, {-2.0F, 2.0F}, {0, 0}},
        {"ABS", {-3.25F, 4.0F}, {3.25F, 4.0F}, {0, 0}},
        {"1/X", {0.0F, 4.0F, -0.5F}, {inf, 0.25F, -2.0F}, {0, 0, 0}},
        {"COS", {0.0F, 1.0F}, {1.0F, std::cos(1.0F)}, {0, 0}},
        {"SIN", {1.0F}, {std::sin(1.0F)}, {0}},
        {"TAN", {1.0F}, {std::tan(1.0F)}, {0}},
        {"ATAN", {1.0F}, {std::atan(1.0F)}, {0}},
        {"ACOS", {0.5F}, {std::acos(0.5F)}, {0}},
        {"ASIN", {0.5F}, {std::asin(0.5F)}, {0}},
    };
    for (const Case& c : cases) {
        // Each case begins with nothing defined, so OUT is made new and holds nothing from the
        // case before.
        CLRALL();
        series("Q", c.in);
        ASSERT_EQ(call(c.name, {"Q"}), 0) << c.name;
        const int32_t r = slot_of("OUT");
        EXPECT_EQ(values_of(r), c.out) << c.name;
        EXPECT_EQ(flags_of(r), c.flags) << c.name;
    }
}

TEST_F(Unary, ArcOfTwoIsNotANumber) {
    series("Q", {2.0F});
    ASSERT_EQ(call("ASIN", {"Q"}), 0);
    // Unlike SQRT and LOG, an argument outside the range of ASIN is not turned into the missing
    // value. A matcher is needed because NaN is not equal even to itself.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(IsNan()));
}

TEST_F(Unary, FlagsMaskAndFrame) {
    const int32_t q = series("Q", {-1.0F, -2.0F, -3.0F, -4.0F, RMISS}, {0, 1, 2, 3, 3},
                             kKindIrregular, {0.1F, 0.2F, 0.3F, 0.4F, 0.5F});
    // Mask entries count from 1, so this excludes the value -1.
    FNPARM.IFMASK(1) = 1;
    ASSERT_EQ(call("ABS", {"Q"}), 0);
    const int32_t r = slot_of("OUT");
    // Masked: stays as a new result holds it; flags 1 and 2 computed with
    // flag 0; flag 3 stays missing.
    EXPECT_THAT(values_of(r), ElementsAre(RMISS, 2.0F, 3.0F, RMISS, RMISS));
    EXPECT_THAT(flags_of(r), ElementsAre(3, 0, 0, 3, 3));
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    EXPECT_EQ(VARLST.NVHEAD(r), VARLST.NVHEAD(q));
    EXPECT_EQ(VARLST.VTIME(5, r), 0.5F);
    EXPECT_EQ(VARLST.UNITS(r).view(), "CFS             ");
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-VAL");

    // On an existing result masked elements keep their old values.
    FNPARM.IFMASK(2) = 1;
    // OUT exists now, and the mask on element 1 still stands. Element 2 keeps the 2 that ABS left
    // there, while element 3 is computed anew and goes from 3 to -3.
    ASSERT_EQ(call("NINT", {"Q"}), 0);
    EXPECT_THAT(values_of(r), ElementsAre(RMISS, 2.0F, -3.0F, RMISS, RMISS));
    FNPARM.IFMASK = {};
}

TEST_F(Unary, InPlaceOnTheInput) {
    const int32_t q = series("Q", {4.0F, -1.0F});
    // The third argument names the result, here the input itself, so each element must be read
    // before it is overwritten. An element outside the domain does not fail the call.
    ASSERT_EQ(call("SQRT", {"Q"}, "Q"), 0);
    EXPECT_THAT(values_of(q), ElementsAre(2.0F, RMISS));
    EXPECT_THAT(flags_of(q), ElementsAre(0, 3));
}

TEST_F(Unary, NumberGivesScalar) {
    struct Case {
        std::string_view name, param;
        float expected;
    };
    // A value outside the domain gives the missing value, as a series element.
    const Case cases[] = {
        {"ABS", "-3", 3.0F},     {"SQRT", "-4", RMISS}, {"LOG", "0", RMISS},
        {"LOG10", "100", 2.0F},  {"SQRT", "S", 1.5F},   {"NINT", "-2.5", -3.0F},
    };
    for (const Case& c : cases) {
        CLRALL();
        // The case with parameter S takes its number from this scalar: the root of 2.25 is 1.5.
        // The other cases give the number as text.
        scalar("S", 2.25F);
        ASSERT_EQ(call(c.name, {c.param}), 0) << c.name << c.param;
        const int32_t r = slot_of("OUT");
        EXPECT_GE(r, kFirstScalarSlot);
        EXPECT_EQ(FNPARM.IOUTK, kKindScalar);
        EXPECT_EQ(VARLST.SVAL(r), c.expected) << c.name << c.param;
    }
}

TEST_F(Unary, NumberOntoASeriesNameIsRefused) {
    // OUT is already a series, and the result of a number is a scalar, so the call must refuse and
    // leave the old value in place.
    const int32_t out = series("OUT", {1.0F});
    // Drops the lines written so far, so that the check below sees only those of the call.
    output();
    EXPECT_EQ(call("ABS", {"-3"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER -3         IS INVALID TYPE"));
    EXPECT_EQ(VARLST.VALUE(1, out), 1.0F);
}

class Paired : public MathCall {
protected:
    // A table of 3 curves of 5 ordinates: X = i, curve c Y = (i - 3) x c.
    int32_t table(std::string_view name) {
        const int32_t slot = define(name, kKindPaired);
        // Curve data (NCURVE, PDX, PDY, LABELS) is indexed by k, counted past the NTS slots, while
        // NDATA, UNITS, TYPES and the header use the slot itself. Mixing the two reaches another
        // variable's data.
        const int32_t k = slot - NTS;
        VARLST.NDATA(slot) = 5;
        VARLST.NCURVE(k) = 3;
        for (int32_t i = 1; i <= 5; ++i) {
            VARLST.PDX(i, k) = static_cast<float>(i);
            for (int32_t c = 1; c <= 3; ++c) {
                // The curves lie one after another in PDY, 5 ordinates each, so curve 2 begins at
                // element 6. The first ordinate of curve 3 is (1 - 3) x 3 = -6.
                VARLST.PDY((c - 1) * 5 + i, k) = static_cast<float>((i - 3) * c);
            }
        }
        for (int32_t c = 1; c <= 3; ++c) VARLST.LABELS(c, k) = "CURVE" + std::to_string(c);
        VARLST.UNITS(slot) = "FEET    CFS";
        VARLST.TYPES(slot) = "UNT     UNT";
        VARLST.IHORIZ(slot) = 2;
        VARLST.VHEAD(68, slot) = 7;
        // Words 68 and 69 are both set to nonzero values so that a test can tell which of them
        // reaches a result.
        VARLST.VHEAD(69, slot) = 9;
        VARLST.NVHEAD(slot) = 80;
        return slot;
    }
};

TEST_F(Paired, AbsOfEveryCurve) {
    table("P");
    ASSERT_EQ(call("ABS", {"P"}), 0);
    const int32_t r = slot_of("OUT");
    ASSERT_GE(r, kFirstPairedSlot);
    const int32_t k = r - NTS;
    EXPECT_EQ(VARLST.NDATA(r), 5);
    EXPECT_EQ(VARLST.NCURVE(k), 3);
    // The result's header is cut from 80 words to 68: word 68 is carried over and word 69 stays
    // zero.
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
    EXPECT_EQ(VARLST.VKIND(r), kKindPaired);
    EXPECT_EQ(VARLST.IHORIZ(r), 2);
    EXPECT_EQ(VARLST.VHEAD(68, r), 7);
    EXPECT_EQ(VARLST.VHEAD(69, r), 0);
    EXPECT_EQ(VARLST.UNITS(r).trimmed(), "FEET    CFS");
    EXPECT_EQ(VARLST.LABELS(3, k).trimmed(), "CURVE3");
    for (int32_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(VARLST.PDX(i, k), static_cast<float>(i));
        for (int32_t c = 1; c <= 3; ++c) {
            EXPECT_EQ(VARLST.PDY((c - 1) * 5 + i, k), static_cast<float>(std::abs((i - 3) * c)))
                << i << " " << c;
        }
    }
}

TEST_F(Paired, OutsideTheDomainIsMissing) {
    table("P");
    ASSERT_EQ(call("SQRT", {"P"}), 0);
    const int32_t k = slot_of("OUT") - NTS;
    // Curve 1: -2, -1, 0, 1, 2.
    EXPECT_EQ(VARLST.PDY(1, k), RMISS);
    EXPECT_EQ(VARLST.PDY(2, k), RMISS);
    EXPECT_EQ(VARLST.PDY(3, k), 0.0F);
    EXPECT_EQ(VARLST.PDY(5, k), std::sqrt(2.0F));
}

TEST_F(Paired, ResultMustBePairedData) {
    int status = 0;
    series("Q", {1.0F});
    // Sets up the call without running the function, so that PDRSLT can be called directly with a
    // time series as the parameter.
    prepare("ABS", {"Q"});
    PDRSLT(1, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR FUNCTION PARAMETER IS NOT PAIRED DATA"));
    PDRSLT(2, status);
    EXPECT_EQ(status, -1);
}

class Summary : public MathCall {
protected:
    struct Expected {
        float max, min, mean, last;
        int32_t valid, missing;
    };
    // The statistics by a plain loop over the elements used.
    static Expected expected(const std::vector<float>& v, const std::vector<int32_t>& f,
                             const std::vector<int32_t>& mask) {
        // The maximum and minimum begin at far limits that the test data replaces. With no usable
        // value they stay so, the mean stays 0 and the last value stays missing.
        Expected e{-1.0E20F, 1.0E20F, 0.0F, RMISS, 0, 0};
        double sum = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Flags 0 to 2 count as usable; a higher flag or any nonzero mask entry makes the
            // element missing.
            if (f[i] > 2 || mask[i] != 0) {
                ++e.missing;
                continue;
            }
            ++e.valid;
            if (v[i] > e.max) e.max = v[i];
            if (v[i] < e.min) e.min = v[i];
            sum += v[i];
            e.last = v[i];
        }
        if (e.valid > 0) e.mean = static_cast<float>(sum / e.valid);
        return e;
    }
};

TEST_F(Summary, StatisticsSkipMissingAndMasked) {
    // The values used are 1.5, -2.25, 4 and 0.75, with sum 4 and mean 1. The extremes 100 and -50
    // and the final 3 are all excluded, so counting one by mistake changes a result.
    const std::vector<float> v{1.5F, 9.0F, -2.25F, 4.0F, 100.0F, 0.75F, -50.0F, 3.0F};
    const std::vector<int32_t> f{0, 3, 1, 2, 0, 0, 4, 0};
    const std::vector<int32_t> mask{0, 0, 0, 0, 1, 0, 0, 2};
    const Expected e = expected(v, f, mask);
    series("Q", v, f);
    struct Case {
        std::string_view name;
        float value;
    };
    const Case cases[] = {{"MAX", e.max}, {"MIN", e.min}, {"MEAN", e.mean}, {"LAST", e.last}};
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < mask.size(); ++i) {
            FNPARM.IFMASK(static_cast<int32_t>(i) + 1) = mask[i];
        }
        output();
        ASSERT_EQ(call(c.name, {"Q"}), 0) << c.name;
        EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), c.value) << c.name;
        const auto lines = output();
        // The two checks below read the last two lines, so the test must stop here if there are
        // fewer.
        ASSERT_GE(lines.size(), 2U);
        EXPECT_EQ(lines[lines.size() - 2], "");
        EXPECT_EQ(lines.back(),
                  " MAX=       4.000  MIN=      -2.250  MEAN=       1.000  LAST VALUE=      0.750");
    }
    // Ties the helper's mean to a figure worked by hand, so the routine is not compared with the
    // helper alone.
    EXPECT_EQ(e.mean, 1.0F);
}

TEST_F(Summary, NoUsableValueFails) {
    series("Q", {5.0F, 6.0F}, {3, 3});
    EXPECT_EQ(call("MAX", {"Q"}), -1);
    // The call fails, yet OUT is still made and holds the starting limit. That number is too wide
    // for its printed field, which therefore shows asterisks.
    EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), -1.0E20F);
    EXPECT_THAT(output(), ElementsAre("", " MAX= ***********  MIN= ***********  MEAN=       0.000"
                                          "  LAST VALUE=   -901.000"));
    // A series with no elements ends as one whose elements are all missing.
    series("E", {});
    EXPECT_EQ(call("LAST", {"E"}), -1);
    EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), RMISS);
}

TEST_F(Summary, SummaryWantsOneSeries) {
    scalar("S", 1.0F);
    EXPECT_EQ(call("MEAN", {"S"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER S          IS INVALID TYPE"));
    // Slot 0 means the name is not defined: a refused call must not leave an OUT behind.
    EXPECT_EQ(slot_of("OUT"), 0);
}

TEST_F(Summary, CountByWord) {
    const std::vector<float> v{1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
    const std::vector<int32_t> f{0, 3, 1, 2, 0, 4};
    const std::vector<int32_t> mask{0, 0, 0, 0, 1, 0};
    const Expected e = expected(v, f, mask);
    series("Q", v, f);
    struct Case {
        std::string_view word;
        int32_t count;
    };
    // M, MISS and MISSING ask for the missing count. Other words, the empty one and MISSINGX among
    // them, fall back to the valid count.
    const Case cases[] = {
        {"MISS", e.missing}, {"M", e.missing},     {"MISSING", e.missing},
        {"V", e.valid},      {"VALID", e.valid},   {"XYZ", e.valid},
        {"", e.valid},       {"MISSINGX", e.valid}, {"3", e.valid},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < mask.size(); ++i) {
            FNPARM.IFMASK(static_cast<int32_t>(i) + 1) = mask[i];
        }
        // Removes the result of the previous word, so the value checked below can only come from
        // this call.
        if (const int32_t old = slot_of("OUT"); old != 0) CLRVAR(old);
        output();
        ASSERT_EQ(call("COUNT", {"Q", c.word}), 0) << c.word;
        EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), static_cast<float>(c.count)) << c.word;
        EXPECT_THAT(output(), ElementsAre("", "  NUMBER VALID=       3  NUMBER MISSING=       3"))
            << c.word;
    }
}

TEST_F(Summary, CountWantsSeriesAndWord) {
    series("Q", {1.0F});
    // COUNT needs the word as a second parameter; without it the call is refused rather than given
    // a default.
    EXPECT_EQ(call("COUNT", {"Q"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
}

}  // namespace
