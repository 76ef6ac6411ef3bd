// Rating tables, curve families and polynomials.
#include "mathlib/rating.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/layout.h"
#include "table_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

namespace {

// Linear interpolation in double precision: inside the table, or along the
// end segments outside it; with clamp the end values outside (numpy's interp).
double interpolate(double x, const std::vector<float>& xs, const std::vector<float>& ys, bool clamp) {
    // Needs two points or more: past the clamp tests the result is computed from a segment i, i +
    // 1, so a single point would read beyond the vectors.
    const std::size_t n = xs.size();
    // With clamp both tests take the end point itself too, so below this pair x lies strictly
    // inside the table.
    if (clamp && x <= xs.front()) return ys.front();
    if (clamp && x >= xs.back()) return ys.back();
    // i stops at n - 2, which keeps i + 1 a valid point and makes the last segment serve any x
    // above the table; an x below it leaves i at 0. For x = 25 on X = 0, 10, 20 and Y = 0, 100,
    // 400, i ends at 1 and the result is 100 + 15 * 300 / 10 = 550.
    std::size_t i = 0;
    while (i + 2 < n && x >= xs[i + 1]) ++i;
    // The casts make both differences double, so the expected value carries no float rounding from
    // the subtraction.
    return ys[i] + (x - xs[i]) * (static_cast<double>(ys[i + 1]) - ys[i]) /
                       (static_cast<double>(xs[i + 1]) - xs[i]);
}

class Rating : public TableCall {};

// The two segments have different slopes, 10 and 30, so a value looked up in the wrong segment
// shows. The first point is (0, 0), which also keeps segment 1 linear under LOGLOG.
const std::vector<float> kX{0.0F, 10.0F, 20.0F};
const std::vector<float> kY{0.0F, 100.0F, 400.0F};

TEST_F(Rating, ForwardInsideAndOutsideByOption) {
    struct Case {
        std::string_view option;
        std::vector<float> out;
        std::vector<int32_t> flags;
    };
    // Values 5, 25, -5, 10 (a table point), 20 (the last point).
    const std::vector<Case> cases = {
        {"", {50.0F, 550.0F, -50.0F, 100.0F, 400.0F}, {0, 0, 0, 0, 0}},
        {"EXT", {50.0F, 400.0F, 0.0F, 100.0F, 400.0F}, {0, 0, 0, 0, 0}},
        {"MIS", {50.0F, RMISS, RMISS, 100.0F, 400.0F}, {0, 3, 3, 0, 0}},
        {"EXTRA", {50.0F, 400.0F, 0.0F, 100.0F, 400.0F}, {0, 0, 0, 0, 0}},
        {"OTHER", {50.0F, 550.0F, -50.0F, 100.0F, 400.0F}, {0, 0, 0, 0, 0}},
    };
    // The expected values show how the option is read: EXTRA acts as EXT, holding the end values,
    // and OTHER acts as no option at all, extending the end segments. A value on a table point,
    // the last one included, is inside the table even with MIS.
    for (const Case& c : cases) {
        // Each case clears the slots and defines Q and T again, so no result or flag of the case
        // before can pass for this one's.
        CLRALL();
        series("Q", {5.0F, 25.0F, -5.0F, 10.0F, 20.0F});
        table("T", kX, {kY});
        // The case without an option leaves the third parameter out; it does not pass a blank one.
        const int status = c.option.empty() ? call("RTABLE", {"Q", "T"}) : call("RTABLE", {"Q", "T", c.option});
        ASSERT_EQ(status, 0) << c.option;
        const int32_t r = slot_of("OUT");
        EXPECT_THAT(values_of(r), Pointwise(FloatNear(1e-3F), c.out)) << c.option;
        EXPECT_EQ(flags_of(r), c.flags) << c.option;
    }
    // Read once after the loop, so the lines of the five cases are together here and the match
    // asks for the title among them.
    EXPECT_THAT(output(), Contains(" LINLIN TRANSFORMATION "));
}

TEST_F(Rating, ForwardAgainstLinearOracle) {
    // A fixed seed repeats the same table and inputs in each run, so a failing value can be looked
    // up again by its printed input.
    std::mt19937 rng(7);
    // Steps of at least 0.5 keep X strictly ascending, as the look-up requires. The rises start at
    // 0, so Y never falls and the same table can be used for the reverse.
    std::uniform_real_distribution<float> step(0.5F, 5.0F);
    std::uniform_real_distribution<float> rise(0.0F, 40.0F);
    std::vector<float> xs{10.0F}, ys{3.0F};
    for (int i = 1; i < 60; ++i) {
        xs.push_back(xs.back() + step(rng));
        ys.push_back(ys.back() + rise(rng));
    }
    // The inputs reach 20 beyond both ends of X, so the comparison covers extrapolation without
    // EXT and the held end values with it.
    std::uniform_real_distribution<float> value(xs.front() - 20.0F, xs.back() + 20.0F);
    std::vector<float> in;
    for (int i = 0; i < 500; ++i) in.push_back(value(rng));
    for (const bool clamp : {false, true}) {
        CLRALL();
        series("Q", in);
        table("T", xs, {ys});
        ASSERT_EQ(clamp ? call("RTABLE", {"Q", "T", "EXT"}) : call("RTABLE", {"Q", "T"}), 0);
        const std::vector<float> out = values_of(slot_of("OUT"));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double want = interpolate(in[i], xs, ys, clamp);
            // The tolerance is relative for results above 1 in size and absolute below, so a
            // result near 0 does not ask for more digits than a float gives.
            EXPECT_NEAR(out[i], want, 1e-4 * std::max(1.0, std::fabs(want))) << in[i];
        }
        // The reverse look-up through the same (increasing) table returns
        // the stage inside the table.
        CLRALL();
        // Inputs are drawn back to the ends of the table first, so the forward result stays within
        // the range of Y and the reverse needs no extrapolation.
        std::vector<float> inside;
        for (const float v : in) inside.push_back(std::clamp(v, xs.front(), xs.back()));
        series("Q", inside);
        table("T", xs, {ys});
        ASSERT_EQ(call("RTABLE", {"Q", "T"}, "H"), 0);
        ASSERT_EQ(call("RTABLR", {"H", "T"}, "BACK"), 0);
        const std::vector<float> back = values_of(slot_of("BACK"));
        for (std::size_t i = 0; i < inside.size(); ++i) {
            // The expected stage is computed from the stored H, not from the original input, so
            // the rounding of the forward look-up is not counted against the reverse one. Swapping
            // xs and ys turns the same function into the reverse look-up. The tolerance is ten
            // times wider because a nearly flat piece of Y magnifies rounding in H.
            const double want = interpolate(values_of(slot_of("H"))[i], ys, xs, false);
            EXPECT_NEAR(back[i], want, 1e-3 * std::max(1.0, std::fabs(want)));
        }
    }
}

TEST_F(Rating, LogLogAndHeaderItems) {
    const int32_t t = table("T", kX, {kY});
    // The arguments after the table are OFFSET, SHIFT, DATUM and the transformation keyword, in
    // that order.
    items(t, "0", "", "", "LOGLOG");
    series("Q", {15.0F, 5.0F});
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    // 15 lies between (10, 100) and (20, 400): 100 * (15 / 10) ^ (ln 4 / ln 2) = 100 * 1.5 ^ 2 =
    // 225, where a linear look-up gives 250. Segment 1 starts at (0, 0), which has no logarithm,
    // so 5 is looked up linearly and gives 50.
    EXPECT_THAT(values_of(slot_of("OUT")), Pointwise(FloatNear(1e-3F), {225.0F, 50.0F}));
    EXPECT_THAT(output(), ElementsAre(" LOGLOG TRANSFORMATION ",
                                      " OFFSET =       0.00     SHIFT =       0.00     DATUM =       0.00"));
    // The reverse look-up of the same segment: (225 / 100) ^ (ln 2 / ln 4).
    ASSERT_EQ(call("RTABLR", {"OUT", "T"}, "BACK"), 0);
    EXPECT_THAT(values_of(slot_of("BACK")), Pointwise(FloatNear(1e-4F), {15.0F, 5.0F}));

    // SHIFT 2 and DATUM 1: a stage of 4 is looked up at 5; the reverse gives
    // the stage back.
    items(t, "", "2", "1", "LINLIN");
    series("S", {4.0F});
    // The stage enters as 4 + SHIFT 2 - DATUM 1 = 5, which gives 50; the reverse finds 5 and
    // undoes both terms, 5 - 2 + 1 = 4.
    ASSERT_EQ(call("RTABLE", {"S", "T"}, "F"), 0);
    EXPECT_THAT(values_of(slot_of("F")), ElementsAre(50.0F));
    ASSERT_EQ(call("RTABLR", {"F", "T"}, "B"), 0);
    EXPECT_THAT(values_of(slot_of("B")), ElementsAre(4.0F));

    // Log-log needs both points of the segment positive: with Y(2) = 0,
    // segment 2 is linear.
    const int32_t z = table("Z", kX, {{50.0F, 0.0F, 400.0F}});
    items(z, "0", "", "", "LOGLOG");
    series("V", {15.0F});
    ASSERT_EQ(call("RTABLE", {"V", "Z"}, "W"), 0);
    // Linear from (10, 0) to (20, 400): 5 * 40 = 200.
    EXPECT_THAT(values_of(slot_of("W")), ElementsAre(200.0F));
}

TEST_F(Rating, UndecodableItemsFallBackToLinear) {
    const int32_t t = table("T", kX, {kY});
    // Only the OFFSET is unreadable; SHIFT, DATUM and the keyword are valid, yet they are given up
    // with it.
    items(t, "ABC", "2", "1", "LOGLOG");
    series("Q", {15.0F});
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    // 100 + 5 * 30 = 250 proves that all four items fell back: LOGLOG would give other than a
    // straight line, and SHIFT 2 with DATUM 1 would look up 16 and give 280.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(250.0F));
    EXPECT_THAT(output(), ElementsAre("  Warning - Error encountered in:",
                                      "  DECODING OFFSET, SHIFT, DATUM or TRANSFORM",
                                      "  Setting then to default values ",
                                      free_line(" OFFSET=", 0.0F, "   SHIFT=", 0.0F, "    DATUM=", 0.0F),
                                      " LINLIN TRANSFORMATION "));
    // The two routines word this warning differently, so the expected texts are written out for
    // each and must not be merged. output() hands over the lines written since it was last read,
    // so this list holds the reverse call alone.
    ASSERT_EQ(call("RTABLR", {"Q", "T"}, "BACK"), 0);
    EXPECT_THAT(output(), ElementsAre("  Warning - Error encountered in:",
                                      "  DECODING OFFSET, SHIFT,DATUM or TRANSFORM",
                                      "  Setting them to default values ",
                                      free_line(" OFFSET=", 0.0F, "   SHIFT=", 0.0F, "    DATUM=", 0.0F),
                                      " LINLIN TRANSFORMATION "));
    // Zero header words (a table made in the session) read as blanks.
    const int32_t z = table("Z", kX, {kY});
    VARLST.VHEAD(35, z) = 0;
    VARLST.VHEAD(36, z) = 0;
    // BACK exists from the call above, hence the warning about the variable before the title.
    ASSERT_EQ(call("RTABLR", {"Q", "Z"}, "BACK"), 0);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED", " LINLIN TRANSFORMATION ",
                                      " OFFSET =       0.00     SHIFT =       0.00     DATUM =       0.00"));
    // The reverse look-up shows a keyword other than blank as it is.
    items(t, "", "", "", "XYZ");
    ASSERT_EQ(call("RTABLR", {"Q", "T"}), 0);
    // The keyword is shown in a field of six characters, so XYZ is followed by three blanks of
    // padding and the separating one.
    EXPECT_THAT(output(), Contains(" XYZ    TRANSFORMATION "));
}

TEST_F(Rating, ReverseFlatPiecesAndEnds) {
    // Y stays at 100 from X = 10 to 20, so the reverse of 100 has no single answer; the middle of
    // the flat piece, 15, is expected.
    table("T", {0.0F, 10.0F, 20.0F, 30.0F}, {{0.0F, 100.0F, 100.0F, 400.0F}});
    series("Q", {100.0F, 250.0F, 0.0F, 500.0F, -100.0F, 400.0F});
    ASSERT_EQ(call("RTABLR", {"Q", "T"}), 0);
    // 250 lies halfway up the last segment, 20 + 10 * 150 / 300 = 25. Outside the table the end
    // segments are extended: 500 gives 20 + 10 * 400 / 300 = 33.333 and -100 gives -10.
    EXPECT_THAT(values_of(slot_of("OUT")),
                Pointwise(FloatNear(1e-4F), {15.0F, 25.0F, 0.0F, 33.333333F, -10.0F, 30.0F}));
}

TEST_F(Rating, OrderFailures) {
    // The third point falls back in both X and Y, so one table serves both failures: the forward
    // look-up checks the order of X, the reverse that of Y.
    table("T", {0.0F, 10.0F, 5.0F}, {{0.0F, 50.0F, 20.0F}});
    series("Q", {1.0F});
    EXPECT_EQ(call("RTABLE", {"Q", "T"}), -1);
    EXPECT_THAT(output(), Contains(free_line("ERROR: TABLE X VALUES NOT IN ASCENDING ORDER")));
    EXPECT_EQ(call("RTABLR", {"Q", "T"}), -1);
    EXPECT_THAT(output(), Contains(free_line("ERROR: TABLE Y VALUES NOT IN ASCENDING ORDER")));
}

TEST_F(Rating, PointCountDegenerateSegmentsAndTinyTables) {
    // Header word 3 below NDATA limits the table (NDATA follows); above it,
    // NDATA stands.
    int32_t t = table("T", {0.0F, 10.0F, 20.0F, 30.0F}, {{0.0F, 100.0F, 400.0F, 0.0F}});
    VARLST.VHEAD(3, t) = 3;
    series("Q", {25.0F});
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    // With three points, 25 is extrapolated from the second segment: 400 + 5 * 30 = 550. Had the
    // fourth point (30, 0) still counted, the result would be 200.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(550.0F));
    EXPECT_EQ(VARLST.NDATA(t), 3);
    // NDATA is 3 since the call above, and the larger header word does not bring the fourth point
    // back.
    VARLST.VHEAD(3, t) = 9;
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    EXPECT_EQ(VARLST.NDATA(t), 3);

    // Equal last X: extrapolating above divides by zero and gives missing.
    CLRALL();
    table("T", {0.0F, 10.0F, 10.0F}, {{0.0F, 100.0F, 200.0F}});
    series("Q", {12.0F, 10.0F, 5.0F}, {1, 2, 0});
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    // An input of 10 matches both equal X values and takes the Y of the first, 100, without
    // reaching the segment of zero width.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, 100.0F, 50.0F));
    // A value that was found keeps the flag of its input, here 2 and 0; the missing result gets
    // flag 3 in place of its input flag 1.
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(3, 2, 0));

    // One point: RTABLE gives its Y, RTABLR its X; no point fails.
    CLRALL();
    t = table("T", {7.0F}, {{70.0F}});
    series("Q", {1.0F, 99.0F});
    ASSERT_EQ(call("RTABLE", {"Q", "T"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(70.0F, 70.0F));
    ASSERT_EQ(call("RTABLR", {"Q", "T"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(7.0F, 7.0F));
    // Both counts are cleared, since the header word and NDATA together decide how many points are
    // used.
    VARLST.NDATA(t) = 0;
    VARLST.VHEAD(3, t) = 0;
    EXPECT_EQ(call("RTABLE", {"Q", "T"}, "NEW"), -1);
    EXPECT_EQ(call("RTABLR", {"Q", "T"}, "NEW2"), -1);
    // The failed call has still defined NEW, with one missing value for each of the two inputs, so
    // a caller must go by the status and not by whether the result exists.
    EXPECT_THAT(values_of(slot_of("NEW")), Contains(RMISS).Times(2));
}

TEST_F(Rating, FlagsMaskQualityAndFrame) {
    // The rows reach their results by different routes: 1 to 3 are looked up and carry flags 0, 1
    // and 2, row 4 is missing on input, row 5 is masked and row 6 lies outside the table under
    // MIS.
    const int32_t q = series("Q", {5.0F, 5.0F, 5.0F, RMISS, 5.0F, 25.0F}, {0, 1, 2, 3, 0, 0},
                             kKindIrregular, {0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F});
    VARLST.QPRES(q) = 1;
    for (int32_t i = 1; i <= 6; ++i) VARLST.VQUAL(i, q) = 0x100 + i;
    table("T", kX, {kY});
    // IFMASK is indexed by the position in the series: a nonzero entry makes the result at that
    // position missing, though the input value itself is good. Position 4 is missing already, so
    // masking it changes nothing.
    FNPARM.IFMASK(5) = 1;
    FNPARM.IFMASK(4) = 1;
    ASSERT_EQ(call("RTABLE", {"Q", "T", "MIS"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(50.0F, 50.0F, 50.0F, RMISS, RMISS, RMISS));
    EXPECT_THAT(flags_of(r), ElementsAre(0, 1, 2, 3, 3, 3));
    EXPECT_NE(VARLST.QPRES(r), 0);
    // A row with a result takes its quality word over from the input; a row that ends missing gets
    // 5, whatever the input had.
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(VARLST.VQUAL(i, r), 0x100 + i);
    for (int32_t i = 4; i <= 6; ++i) EXPECT_EQ(VARLST.VQUAL(i, r), 5) << i;
    // Units from the table's Y units, packed into words 7-8 of an irregular
    // series; the data type from the series.
    EXPECT_EQ(VARLST.UNITS(r).view().substr(0, 8), "CFS     ");
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-VAL");
    FixedText<8> packed;
    // The span counts from 0 and the header words from 1, so subspan(6, 2) is words 7 and 8.
    WRDTXT(VARLST.VHEAD.column(r).subspan(6, 2), packed.span(), 2);
    EXPECT_EQ(packed.view(), "CFS     ");
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    // RTABLR takes the X units; its flags and mask follow the same rules.
    ASSERT_EQ(call("RTABLR", {"Q", "T"}, "BACK"), 0);
    EXPECT_EQ(VARLST.UNITS(slot_of("BACK")).view().substr(0, 8), "FEET    ");
    // The mask is still set, so row 5 stays missing. This call has no MIS option, so 25 is now
    // inside the reverse range of 0 to 400 and gives 2.5.
    EXPECT_THAT(values_of(slot_of("BACK")), ElementsAre(0.5F, 0.5F, 0.5F, RMISS, RMISS, 2.5F));
    EXPECT_THAT(flags_of(slot_of("BACK")), ElementsAre(0, 1, 2, 3, 3, 0));
}

TEST_F(Rating, InPlaceEqualsNewName) {
    table("T", kX, {kY});
    series("Q", {5.0F, 15.0F, 30.0F});
    // NEW has to be made first, because the next call overwrites Q, its own input. The comparison
    // is exact: writing over the input while reading it must not change any value.
    ASSERT_EQ(call("RTABLE", {"Q", "T"}, "NEW"), 0);
    ASSERT_EQ(call("RTABLE", {"Q", "T"}, "Q"), 0);
    EXPECT_EQ(values_of(slot_of("Q")), values_of(slot_of("NEW")));
}

TEST_F(Rating, BracketSearch) {
    // lower and upper are positions counted from 1. lower belongs to the smaller list value, so in
    // a descending list it is the larger position. A value outside the list gives the nearest end
    // twice.
    struct Case {
        float value;
        std::vector<float> list;
        int32_t lower, upper;
    };
    const std::vector<Case> cases = {
        {1.0F, {1.0F, 2.0F, 3.0F}, 1, 2},   // the smallest: its segment
        {0.5F, {1.0F, 2.0F, 3.0F}, 1, 1},   // below
        {2.5F, {1.0F, 2.0F, 3.0F}, 2, 3},
        {2.0F, {1.0F, 2.0F, 3.0F}, 1, 2},
        {3.5F, {1.0F, 2.0F, 3.0F}, 3, 3},   // above
        {1.0F, {3.0F, 2.0F, 1.0F}, 3, 2},   // descending: the smallest
        {0.5F, {3.0F, 2.0F, 1.0F}, 3, 3},
        {2.5F, {3.0F, 2.0F, 1.0F}, 2, 1},
        {4.0F, {3.0F, 2.0F, 1.0F}, 1, 1},
        {9.0F, {5.0F}, 1, 1},
    };
    for (const Case& c : cases) {
        // 0 is no valid position, so a result left unset would fail the comparison.
        int32_t lower = 0, upper = 0;
        BRKSRC(c.value, c.list, static_cast<int32_t>(c.list.size()), lower, upper);
        EXPECT_EQ(lower, c.lower) << c.value;
        EXPECT_EQ(upper, c.upper) << c.value;
    }
}

TEST_F(Rating, BoundsMatchTheStandardSearches) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> pick(0, 12);
    // The sizes start with the empty list and pass 1, 2, 4, 8 and 16 with their neighbours, where
    // a halving search changes its number of steps.
    for (int size = 0; size <= 17; ++size) {
        std::vector<float> list;
        // Whole numbers from 0 to 12 repeat often in the longer lists; on repeats the two bounds
        // differ, one giving the first equal element and the other the place after the last.
        for (int i = 0; i < size; ++i) list.push_back(static_cast<float>(pick(rng)));
        std::ranges::sort(list);
        // Steps of 0.5 are exact in float, so x hits each whole number and each gap, and the loop
        // does reach 13, above all elements.
        for (float x = -1.0F; x <= 13.0F; x += 0.5F) {
            EXPECT_EQ(upper_index(list, x), static_cast<std::size_t>(std::ranges::upper_bound(list, x) - list.begin()))
                << size << " " << x;
            EXPECT_EQ(lower_index(list, x), static_cast<std::size_t>(std::ranges::lower_bound(list, x) - list.begin()))
                << size << " " << x;
        }
    }
}

// Bilinear interpolation over (label, X) without extrapolation, in double.
double bilinear(double p, double x, const std::vector<float>& labels, const std::vector<float>& xs,
                const std::vector<std::vector<float>>& curves, bool& outside) {
    // The outer labels and ordinates count as inside; only values beyond them have no result.
    outside = p < labels.front() || p > labels.back() || x < xs.front() || x > xs.back();
    if (outside) return 0.0;
    // A p equal to an inner label stays with the pair below it, where m becomes 1; the pair above
    // would give the same value with m = 0.
    std::size_t b = 0;
    while (b + 2 < labels.size() && p > labels[b + 1]) ++b;
    std::size_t d = 0;
    while (d + 2 < xs.size() && x > xs[d + 1]) ++d;
    // m is the position between the two curves and u the one between the two ordinates, both from
    // 0 to 1.
    const double m = (p - labels[b]) / (static_cast<double>(labels[b + 1]) - labels[b]);
    const double u = (x - xs[d]) / (static_cast<double>(xs[d + 1]) - xs[d]);
    const auto at = [&](std::size_t c, std::size_t i) { return static_cast<double>(curves[c][i]); };
    // Interpolates between the curves at both ordinates first, then along X. For p = 1.5 and x = 5
    // in the test below: g = 2.5, l = 15, and halfway between them 8.75.
    const double g = at(b, d) + (at(b + 1, d) - at(b, d)) * m;
    const double l = at(b, d + 1) + (at(b + 1, d + 1) - at(b, d + 1)) * m;
    return g + (l - g) * u;
}

TEST_F(Rating, FamilyAgainstBilinearOracle) {
    const std::vector<float> xs{0.0F, 10.0F, 20.0F, 40.0F};
    const std::vector<std::vector<float>> curves{
        {0.0F, 10.0F, 30.0F, 70.0F}, {5.0F, 20.0F, 50.0F, 90.0F}, {9.0F, 40.0F, 60.0F, 150.0F}};
    // The same labels as numbers, for the expected values; they must agree with the texts given to
    // table() in the next line.
    const std::vector<float> labels{1.0F, 2.0F, 3.0F};
    table("F", xs, curves, {"1", "2", "3"});
    const std::vector<float> x{5.0F, 15.0F, 35.0F, 0.0F, 40.0F, 10.0F, 5.0F, 5.0F, -1.0F, 41.0F, 12.0F};
    // Rows 4 and 5 are two corners of the family and count as inside. Rows 7 and 8 leave it by the
    // label, rows 9 and 10 by X.
    const std::vector<float> p{1.5F, 2.25F, 2.9F, 1.0F, 3.0F, 2.0F, 3.5F, 0.5F, 2.0F, 2.0F, 1.0F};
    series("X", x, {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 2});
    series("P", p, {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_EQ(call("RTABL2", {"X", "P", "F"}), 0);
    const int32_t r = slot_of("OUT");
    const std::vector<float> out = values_of(r);
    const std::vector<int32_t> fl = flags_of(r);
    // The result takes the larger of the two input flags: 0 with 2 gives 2, 1 with 0 gives 1, 2
    // with 1 gives 2. A point outside the family gets 3.
    const std::vector<int32_t> want_flags{2, 1, 2, 0, 0, 0, 3, 3, 3, 3, 2};
    for (std::size_t i = 0; i < x.size(); ++i) {
        bool outside = false;
        const double want = bilinear(p[i], x[i], labels, xs, curves, outside);
        if (outside) {
            EXPECT_EQ(out[i], RMISS) << i;
        } else {
            EXPECT_NEAR(out[i], want, 1e-4) << i;
        }
        EXPECT_EQ(fl[i], want_flags[i]) << i;
    }
    EXPECT_EQ(VARLST.UNITS(r).view().substr(0, 8), "CFS     ");
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
}

TEST_F(Rating, FamilyMissingMaskAndLabels) {
    table("F", {0.0F, 10.0F}, {{0.0F, 10.0F}, {10.0F, 20.0F}}, {"1", "2"});
    // All three rows hold the same good pair, which would give 10; each is missing for another
    // reason: the flag of X, the flag of P, or the mask at position 3.
    series("X", {5.0F, 5.0F, 5.0F}, {3, 0, 0});
    series("P", {1.5F, 1.5F, 1.5F}, {0, 3, 0});
    FNPARM.IFMASK(3) = 1;
    ASSERT_EQ(call("RTABL2", {"X", "P", "F"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(RMISS, RMISS, RMISS));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(3, 3, 3));

    // Zero-width ordinates give missing.
    table("Z", {0.0F, 0.0F}, {{0.0F, 10.0F}, {10.0F, 20.0F}}, {"1", "2"});
    series("Y", {0.0F});
    series("Q", {1.5F});
    ASSERT_EQ(call("RTABL2", {"Y", "Q", "Z"}, "ZW"), 0);
    EXPECT_THAT(values_of(slot_of("ZW")), ElementsAre(RMISS));

    struct Case {
        std::vector<std::string_view> labels;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"2", "1", "3"}, {" ERROR : CURVE NUMBERS NOT ASCENDING  VAR =1       ", ""}},
        {{"1", "ABC", "3"}, {" *** ERROR : CURVE LABEL NOT A NUMBER VAR =G            LABEL =ABC     ", ""}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("X", {5.0F});
        series("P", {1.5F});
        table("G", {0.0F, 10.0F}, {{0.0F, 1.0F}, {0.0F, 1.0F}, {0.0F, 1.0F}}, c.labels);
        // Discards what the set-up of the case has written, so the comparison below sees the lines
        // of RTABL2 alone.
        output();
        EXPECT_EQ(call("RTABL2", {"X", "P", "G"}, "R2"), -1);
        EXPECT_EQ(output(), c.lines);
    }
}

// Coefficient k, counted from 1, belongs to t ^ k, so there is no constant term; the integral
// takes t ^ (k + 1) / (k + 1) instead. With coefficients 1 and 2 and t = 3 this gives 3 + 18 = 21
// and 4.5 + 18 = 22.5.
double poly(const std::vector<double>& a, double t, bool integral) {
    double sum = 0.0;
    for (std::size_t k = 1; k <= a.size(); ++k) {
        const double kk = static_cast<double>(k);
        sum += integral ? a[k - 1] * std::pow(t, kk + 1) / (kk + 1) : a[k - 1] * std::pow(t, kk);
    }
    return sum;
}

TEST_F(Rating, PolynomialsAgainstDirectSums) {
    // The coefficients are the X column of the table; the Y column is only there to complete it.
    items(table("C", {1.0F, 2.0F}, {{0.0F, 0.0F}}), "", "", "", "");
    series("Q", {3.0F, 0.0F, -1.0F, 3.0F, 3.0F, 2.5F}, {0, 1, 0, 3, 2, 0});
    FNPARM.IFMASK(6) = 1;
    ASSERT_EQ(call("POLY", {"Q", "C"}), 0);
    // -1 lies below the DATUM of 0 and has no result. The fourth value is missing by its flag and
    // the sixth by the mask.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(21.0F, 0.0F, RMISS, RMISS, 21.0F, RMISS));
    // Unlike the table look-ups, the polynomials do not carry input flags over: inputs flagged 1
    // and 2 come out with 0.
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 0, 3, 3, 0, 3));
    ASSERT_EQ(call("POLY2", {"Q", "C"}, "I"), 0);
    EXPECT_THAT(values_of(slot_of("I")), ElementsAre(22.5F, 0.0F, RMISS, RMISS, 22.5F, RMISS));
    EXPECT_THAT(output(), Contains(free_line("DATUM=", 0.0F)));

    // Five coefficients and a DATUM.
    CLRALL();
    // These coefficients are exact in binary, so the double copies here and the floats in the
    // table are the same numbers.
    const std::vector<double> a{0.5, -1.25, 0.75, 0.125, -0.03125};
    const int32_t d = table("C", {0.5F, -1.25F, 0.75F, 0.125F, -0.03125F}, {{0, 0, 0, 0, 0}});
    items(d, "", "", "2.5", "");
    // 2.5 equals the DATUM and is still evaluated, giving 0; the last input, 2, lies below it and
    // must be missing, so the loop over the sums leaves it out.
    const std::vector<float> in{2.5F, 3.0F, 4.75F, 10.0F, 2.0F};
    series("Q", in);
    for (const bool integral : {false, true}) {
        ASSERT_EQ(call(integral ? "POLY2" : "POLY", {"Q", "C"}), 0);
        const std::vector<float> out = values_of(slot_of("OUT"));
        for (std::size_t i = 0; i + 1 < in.size(); ++i) {
            const double want = poly(a, static_cast<double>(in[i]) - 2.5, integral);
            EXPECT_NEAR(out[i], want, 1e-5 * std::max(1.0, std::fabs(want))) << i;
        }
        EXPECT_EQ(out.back(), RMISS);
    }
    EXPECT_THAT(output(), Contains(free_line("DATUM=", 2.5F)));
}

TEST_F(Rating, PolynomialUndecodableItemsShowZero) {
    const int32_t c = table("C", {1.0F}, {{0.0F}});
    items(c, "1.5", "X", "2", "");
    // Input 1 with coefficient 1 tells the two DATUM values apart: with 0 the result is 1, with
    // the decoded 2 the difference would be -1 and the result missing.
    series("Q", {1.0F});
    ASSERT_EQ(call("POLY", {"Q", "C"}), 0);
    // DATUM decoded but set back to 0; SHIFT did not decode and shows 0.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1.0F));
    // The last line shows the items as they were decoded, before the defaults are set, so its
    // DATUM of 2 is not the one used.
    EXPECT_THAT(output(), ElementsAre("  Warning - Error encountered in:",
                                      "  DECODING OFFSET, SHIFT, DATUM ",
                                      "  Setting then to default values ",
                                      free_line(" OFFSET=", 1.5F, "   SHIFT=", 0.0F, "    DATUM=", 2.0F)));
}

}  // namespace
