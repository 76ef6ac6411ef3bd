// Estimation of flagged values: ESTLIN, ESTLIN2, ESTPPT.
#include "mathlib/estimate.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Stands for a missing value in the rows below, where it goes together with flag 3.
constexpr float M = RMISS;

// These are whole listing lines, leading blanks included, because the listing is compared exactly
// and in order.
const std::string kBeginning = "  ** WARNING: FLAGGED DATA AT BEGINNING OF RECORD";
const std::string kEnd = "  ** WARNING: FLAGGED DATA AT END OF RECORD";
const std::string kFlaggedAnchor = "  ** WARNING: INTERPOLATION BETWEEN FLAGGED VALUES";
const std::string kTooMany = "  ** WARNING: TOO MANY MISSING POINTS BETWEEN NON MISSING VALUES";
const std::string kNotEstimated = "  ** WARNING: SOME POINTS WERE NOT ESTIMATED";
const std::string kInsufficient = "  ** ERROR -  INSUFFICIENT NUMBER OF POINTS FOR ESTIMATION";

class Estimate : public MathCall {};

TEST_F(Estimate, EdgeCases) {
    // One call and what it must leave behind. An empty out means that the result is not looked at;
    // lines is the complete listing of the call.
    struct Case {
        std::string_view name;
        std::vector<float> in;
        std::vector<int32_t> in_flags;
        std::string_view gap;
        std::string_view option;
        int status;
        std::vector<float> out;
        std::vector<int32_t> out_flags;
        std::vector<std::string> lines;
    };
    // In the first row two missing values lie between 1 and 4, so each step adds 1 and gives 2 and
    // 3, flagged 1 for estimated. The failing rows have only three values from the first good one
    // onwards; rows with four succeed, even where some of these are missing. ESTLIN2 gives a run
    // at either end the nearest good value and its flag. ESTPPT fills between equal values
    // whatever the gap, fills a rise only within the gap, and never fills a fall.
    const std::vector<Case> cases = {
        {"ESTLIN", {1, M, M, 4, 5, 6}, {0, 3, 3, 0, 0, 0}, "2", "M", 0,
         {1, 2, 3, 4, 5, 6}, {0, 1, 1, 0, 0, 0}, {}},
        // Runs longer than the gap stay; the warning comes once.
        {"ESTLIN", {1, M, M, 4, M, M, 7}, {0, 3, 3, 0, 3, 3, 0}, "1", "M", 0,
         {1, M, M, 4, M, M, 7}, {0, 3, 3, 0, 3, 3, 0}, {kTooMany}},
        // "Q": an estimated anchor is good; a questionable value is estimated.
        {"ESTLIN", {1, 9, 3, 4, 5}, {1, 2, 0, 0, 0}, "1", "Q", 0,
         {1, 2, 3, 4, 5}, {1, 1, 0, 0, 0}, {kFlaggedAnchor}},
        // "M": a questionable value is good; "E": every flag above 0 is estimated.
        {"ESTLIN", {1, 9, 3, 4, 5}, {0, 2, 0, 0, 0}, "1", "M", 0,
         {1, 9, 3, 4, 5}, {0, 2, 0, 0, 0}, {}},
        {"ESTLIN", {1, 9, 3, 4, 5}, {0, 1, 0, 0, 0}, "1", "E", 0,
         {1, 2, 3, 4, 5}, {0, 1, 0, 0, 0}, {}},
        // Leading and trailing runs stay in ESTLIN.
        {"ESTLIN", {M, 2, 3, 4, 5, M}, {3, 0, 0, 0, 0, 3}, "5", "M", 0,
         {M, 2, 3, 4, 5, M}, {3, 0, 0, 0, 0, 3}, {kBeginning, kEnd}},
        // A failing call has copied the leading run only.
        {"ESTLIN", {M, M, M, 4, 5, 6}, {3, 3, 3, 0, 0, 0}, "5", "M", -1,
         {M, M, M, M, M, M}, {3, 3, 3, 3, 3, 3}, {kInsufficient, kBeginning}},
        {"ESTLIN", {M, M}, {3, 3}, "5", "M", -1, {M, M}, {3, 3}, {kInsufficient, kBeginning}},
        {"ESTLIN2", {M, M, 3, 4, 5, 6}, {3, 3, 1, 0, 0, 0}, "2", "M", 0,
         {3, 3, 3, 4, 5, 6}, {1, 1, 1, 0, 0, 0}, {kBeginning}},
        {"ESTLIN2", {M, M, 3, 4, 5, 6}, {3, 3, 0, 0, 0, 0}, "1", "M", 0,
         {M, M, 3, 4, 5, 6}, {3, 3, 0, 0, 0, 0}, {kBeginning}},
        // A failing call has filled the leading run already.
        {"ESTLIN2", {M, 2, 3, 4}, {3, 0, 0, 0}, "1", "M", -1,
         {2, M, M, M}, {0, 3, 3, 3}, {kInsufficient, kBeginning}},
        {"ESTLIN2", {1, 2, 3, 4, M}, {0, 0, 0, 2, 3}, "1", "M", 0,
         {1, 2, 3, 4, 4}, {0, 0, 0, 2, 2}, {kEnd}},
        {"ESTLIN2", {1, 2, 3, M, M}, {0, 0, 0, 3, 3}, "1", "M", 0,
         {1, 2, 3, M, M}, {0, 0, 0, 3, 3}, {kEnd}},
        // No good value after the first one: the trailing run starts after it.
        {"ESTLIN2", {5, M, M, M}, {0, 3, 3, 3}, "3", "M", 0, {5, 5, 5, 5}, {0, 0, 0, 0}, {kEnd}},
        {"ESTPPT", {10, M, M, M, M, 10}, {0, 3, 3, 3, 3, 0}, "1", "M", 0,
         {10, 10, 10, 10, 10, 10}, {0, 1, 1, 1, 1, 0}, {}},
        {"ESTPPT", {10, M, 12, 13}, {0, 3, 0, 0}, "1", "M", 0, {10, 11, 12, 13}, {0, 1, 0, 0}, {}},
        {"ESTPPT", {12, M, 10, 10}, {0, 3, 0, 0}, "1", "M", 0,
         {12, M, 10, 10}, {0, 3, 0, 0}, {kNotEstimated}},
        {"ESTPPT", {10, M, M, 13, 14}, {0, 3, 3, 0, 0}, "1", "M", 0,
         {10, M, M, 13, 14}, {0, 3, 3, 0, 0}, {kNotEstimated}},
        // Only the first letter of the option counts.
        {"ESTLIN", {1, M, 3, 4}, {0, 3, 0, 0}, "1", "MISSING", 0, {1, 2, 3, 4}, {0, 1, 0, 0},
         {" *** WARNING : USING FIRST FLAG ONLY"}},
        {"ESTLIN", {1, M, 3, 4}, {0, 3, 0, 0}, "1", "X", -1, {}, {},
         {" *** ERROR : X NOT A VALID FLAG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.gap) + " " + std::string(c.option));
        // Clears the previous case's variables, so no line about redefining OUT gets into the
        // listing compared below.
        CLRALL();
        const int32_t q = series("Q", c.in, c.in_flags);
        EXPECT_EQ(call(c.name, {"Q", c.gap, c.option}), c.status);
        EXPECT_THAT(output(), ElementsAreArray(c.lines));
        // Rows refused for their option have no result to read.
        if (c.out.empty()) continue;
        const int32_t r = slot_of("OUT");
        EXPECT_EQ(values_of(r), c.out);
        EXPECT_EQ(flags_of(r), c.out_flags);
        // Only values and flags are estimated; the times must be those of the input.
        EXPECT_EQ(times_of(r), times_of(q));
        EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-VAL");
    }
}

TEST_F(Estimate, InPlaceAndRefusals) {
    series("Q", {1, M, M, 4}, {0, 3, 3, 0});
    // The result has the name of the input, so the estimates replace the series they were formed
    // from and must still see the original anchors.
    ASSERT_EQ(call("ESTLIN", {"Q", "2", "M"}, "Q"), 0);
    EXPECT_EQ(values_of(slot_of("Q")), (std::vector<float>{1, 2, 3, 4}));
    output();
    EXPECT_EQ(call("ESTLIN", {"Q", "2"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
    // The gap has to be a number; here the name of a series stands in its place.
    EXPECT_EQ(call("ESTPPT", {"Q", "Q", "M"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER Q          IS INVALID TYPE"));
}

// The estimates the functions must give, formed in double precision from the
// good values around each run (positions as the abscissa).
struct Oracle {
    std::vector<double> value;
    std::vector<int32_t> flag;
};

// Values with a flag below t are good, the others are to be estimated. Works out the result run by
// run between neighbouring good values and serves as an independent check on the functions.
Oracle expected_estimates(std::string_view name, const std::vector<float>& v,
                          const std::vector<int32_t>& f, int32_t gap, int32_t t) {
    // Starts as a copy of the input, so whatever is not filled below keeps its value and flag.
    Oracle o{std::vector<double>(v.begin(), v.end()), f};
    const auto n = static_cast<int64_t>(v.size());
    std::vector<int64_t> good;
    // The anchors are gathered from the input flags before anything is filled, so an estimate
    // never becomes the anchor of another run.
    for (int64_t i = 0; i < n; ++i) {
        if (f[static_cast<std::size_t>(i)] < t) good.push_back(i);
    }
    // Indexes with signed positions and returns a reference, so it both reads the const input and
    // writes the oracle.
    const auto at = [](auto& vec, int64_t i) -> auto& { return vec[static_cast<std::size_t>(i)]; };
    // With no good value or just one there is no pair; writing g + 1 on the left avoids the wrap
    // of size() - 1.
    for (std::size_t g = 0; g + 1 < good.size(); ++g) {
        const int64_t a = good[g];
        const int64_t b = good[g + 1];
        const int64_t run = b - a - 1;
        if (run == 0) continue;
        const double va = at(v, a);
        const double vb = at(v, b);
        const bool equal_ends = std::fabs(vb - va) < 0.0001;
        bool fill = run <= gap;
        // ESTPPT has its own rule: ends equal within 0.0001 are filled at any length, a rise only
        // when the run fits the gap, a fall not at all.
        if (name == "ESTPPT") fill = equal_ends || (vb - va > 0.0001 && run <= gap);
        if (!fill) continue;
        for (int64_t m = a + 1; m < b; ++m) {
            // Positions serve as the abscissa: a = 0, b = 3 with values 1 and 4 give 1 + 3 * 1 / 3
            // = 2 at m = 1. Flat ESTPPT runs repeat the first anchor.
            at(o.value, m) = equal_ends && name == "ESTPPT" ? va : va + (vb - va) * double(m - a) / double(b - a);
            at(o.flag, m) = 1;
        }
    }
    // Only ESTLIN2 fills the ends. The run takes over the flag of the good value it copies, not
    // flag 1, and stays as it is when longer than the gap.
    if (name == "ESTLIN2" && !good.empty()) {
        const int64_t first = good.front();
        const int64_t last = good.back();
        if (first >= 1 && first <= gap) {
            for (int64_t m = 0; m < first; ++m) {
                at(o.value, m) = at(v, first);
                at(o.flag, m) = at(f, first);
            }
        }
        // When the last value is good the difference is 0 and the loop below has nothing to do.
        if (n - 1 - last <= gap) {
            for (int64_t m = last + 1; m < n; ++m) {
                at(o.value, m) = at(v, last);
                at(o.flag, m) = at(f, last);
            }
        }
    }
    return o;
}

TEST_F(Estimate, AgainstInterpolationOnPositions) {
    // The sequence of mt19937 is fixed by the standard, and plain remainders are taken from it, so
    // the series are the same on every platform.
    std::mt19937 random(27);
    for (const std::string_view name : {"ESTLIN", "ESTLIN2", "ESTPPT"}) {
        for (const std::string_view option : {"E", "Q", "M"}) {
            SCOPED_TRACE(std::string(name) + " " + std::string(option));
            // The option sets the lowest flag to be estimated: "E" takes 1 and up, "Q" 2 and up,
            // "M" only 3.
            const int32_t t = option == "E" ? 1 : option == "Q" ? 2 : 3;
            std::vector<float> v;
            std::vector<int32_t> f;
            float level = 100.0F;
            for (int i = 0; i < 400; ++i) {
                // Runs of flags 1 .. 3 of 1 to 6 values; ESTPPT sees a series
                // that mostly rises, with flat stretches and a few falls.
                const uint32_t roll = random() % 100;
                // For ESTPPT the level stays for rolls under 40, rises by 0 to 6 for those up to
                // 89 and otherwise falls by 3. The other two functions get unrelated levels from 0
                // to 199.9.
                if (name == "ESTPPT") level += roll < 40 ? 0.0F : roll < 90 ? float(roll % 7) : -3.0F;
                else level = float(random() % 2000) / 10.0F;
                // Runs of up to 6 against a gap of 3 test both filling and leaving alone.
                if (roll < 12 && i > 0) {
                    const int len = 1 + static_cast<int>(random() % 6);
                    const auto flag = static_cast<int32_t>(1 + random() % 3);
                    for (int k = 0; k < len; ++k) {
                        // Only flag 3 hides the number; values with flags 1 and 2 keep one, so
                        // treating them as good or bad makes a difference.
                        v.push_back(flag == 3 ? M : level);
                        f.push_back(flag);
                    }
                }
                // A good value closes each turn, so two runs never join and the series never ends
                // in a flagged run.
                v.push_back(level);
                f.push_back(0);
            }
            // Placed after the loop, on the first value, which is always good because the loop
            // allows no run at i = 0.
            f.front() = 3;  // a leading run of one
            v.front() = M;
            CLRALL();
            series("Q", v, f);
            ASSERT_EQ(call(name, {"Q", "3", option}), 0);
            // The warnings depend on the random series and are discarded.
            output();
            const Oracle o = expected_estimates(name, v, f, 3, t);
            const int32_t r = slot_of("OUT");
            const std::vector<float> got = values_of(r);
            ASSERT_EQ(got.size(), o.value.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The tolerance grows with the value, as float rounding does: about 0.01 at 100.
                // The fixed part keeps it above zero for values near 0.
                EXPECT_NEAR(got[i], o.value[i], 1e-4 * std::fabs(o.value[i]) + 1e-4) << i;
            }
            EXPECT_EQ(flags_of(r), o.flag);
        }
    }
}

}  // namespace
