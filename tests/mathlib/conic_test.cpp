// Conic reservoir and curve integral.
#include "mathlib/conic.h"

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
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;

namespace {

// Checks CONIC, which turns elevation into reservoir storage or surface area and storage back into
// elevation or area, and AVA, which integrates a table's y over x. A test stores a table and a
// series, runs the function through call(), then reads the named result with values_of(slot_of())
// and the messages with output(). Results often feed the next call: storage written to S is the
// input of the inverse calls, so their order matters. Small tables use figures worked by hand;
// long random ones are compared with the double-precision models Frustums and trapezoid().
class Conic : public TableCall {
protected:
    // A conic table: row 1 (z0, S1), then (elevation, area) rows.
    static int32_t conic(std::string_view name, float z0, float s1, const std::vector<float>& elevations,
                         const std::vector<float>& areas) {
        // The header pair leads both columns, so the first elevation and area land in the second
        // table point. A z0 of 0 asks CONIC to compute the depth of the first cone itself; the
        // tests that pass a positive z0 supply it instead.
        std::vector<float> x{z0}, y{s1};
        x.insert(x.end(), elevations.begin(), elevations.end());
        y.insert(y.end(), areas.begin(), areas.end());
        return table(name, x, {y});
    }
};

// The reservoir whose surface radius grows linearly with elevation within
// each segment: the storage from E1 to e is S1 plus frustum volumes
// h/3 (A1 + A2 + sqrt(A1 A2)); the area at e follows sqrt(A) linear in e.
struct Frustums {
    std::vector<double> e, a;
    double s1 = 0.0;
    // Walks the segments upward, adding the full volume of those below z and a partial one for the
    // segment that holds z. The storage is a running sum, so s1 must be set before the call. With
    // fewer than two rows, area is left as the caller had it.
    void at(double z, double& storage, double& area) const {
        storage = s1;
        for (std::size_t k = 0; k + 1 < e.size(); ++k) {
            // The cap means that z above the last elevation gives the top row's storage and area.
            // The model does not carry the last cone on as CONIC does, so it may only be asked
            // about elevations inside its rows.
            const double top = std::min(z, e[k + 1]);
            // Interpolates the root of the area, not the area: halfway between 400 and 900 the
            // root is 25 and the area 625, where a straight line would give 650. The height is a
            // divisor, so a zero-height segment cannot be modelled here.
            const double root = std::sqrt(a[k]) + (std::sqrt(a[k + 1]) - std::sqrt(a[k])) * (top - e[k]) / (e[k + 1] - e[k]);
            area = root * root;
            storage += (top - e[k]) / 3.0 * (a[k] + area + std::sqrt(a[k] * area));
            if (z <= e[k + 1]) return;
        }
    }
    // Inverts at() by bisection, which needs storage that rises with elevation. 200 halvings are
    // more than a double can resolve, so the result is as exact as at() itself. A storage outside
    // the table ends at the nearer end elevation.
    double elevation_of(double storage) const {
        double lo = e.front(), hi = e.back();
        for (int i = 0; i < 200; ++i) {
            const double mid = (lo + hi) / 2.0;
            double s = 0.0, a2 = 0.0;
            at(mid, s, a2);
            (s < storage ? lo : hi) = mid;
        }
        return (lo + hi) / 2.0;
    }
};

TEST_F(Conic, HandExampleBothWays) {
    conic("T", 0.0F, 0.0F, {100.0F, 110.0F, 120.0F}, {100.0F, 400.0F, 900.0F});
    series("E", {110.0F, 120.0F, 115.0F, 100.0F, 125.0F});
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    EXPECT_THAT(output(), ElementsAre(free_line(" FIRST CONIC DEPTH CALULATED = ", 10.0F)));
    // Above the table the last cone goes on: 8666.67 + 5/3 (900 + 1225 + 1050).
    EXPECT_THAT(values_of(slot_of("S")),
                Pointwise(FloatNear(0.01F), {2333.3333F, 8666.6667F, 4875.0F, 0.0F, 13958.333F}));
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "AREA"}, "A"), 0);
    EXPECT_THAT(values_of(slot_of("A")), Pointwise(FloatNear(1e-3F), {400.0F, 900.0F, 625.0F, 100.0F, 1225.0F}));
    // S, as computed above, now serves as input, so this checks the inverse on rounded float
    // storages. The value 13958.33 lies beyond the last row and must come back as 125 through the
    // same extended cone.
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "E"}, "BACK"), 0);
    EXPECT_THAT(values_of(slot_of("BACK")), Pointwise(FloatNear(1e-3F), {110.0F, 120.0F, 115.0F, 100.0F, 125.0F}));
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "A"}, "BA"), 0);
    EXPECT_THAT(values_of(slot_of("BA")), Pointwise(FloatNear(1e-2F), {400.0F, 900.0F, 625.0F, 100.0F, 1225.0F}));
}

TEST_F(Conic, AgainstFrustumModel) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> rise(0.5F, 8.0F);
    std::uniform_real_distribution<float> area(50.0F, 5000.0F);
    std::vector<float> e{500.0F}, a{100.0F};
    for (int i = 1; i < 40; ++i) {
        e.push_back(e.back() + rise(rng));
        // The second area is fixed above the first because z0 is 0 here: a random area below 100
        // would give a negative first depth and CONIC would refuse the table. Later areas may
        // shrink or grow freely.
        a.push_back(i == 1 ? 400.0F : area(rng));
    }
    Frustums model;
    for (std::size_t i = 0; i < e.size(); ++i) {
        // The model takes the table's float values, not separate doubles, so both sides work from
        // the same rounded rows and a difference comes from the calculation alone.
        model.e.push_back(e[i]);
        model.a.push_back(a[i]);
    }
    model.s1 = 1000.0;
    conic("T", 0.0F, 1000.0F, e, a);
    std::uniform_real_distribution<float> inside(e.front(), e.back());
    std::vector<float> z;
    for (int i = 0; i < 300; ++i) z.push_back(inside(rng));
    series("E", z);
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "A"}, "A"), 0);
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "E"}, "BACK"), 0);
    const std::vector<float> s = values_of(slot_of("S"));
    const std::vector<float> ar = values_of(slot_of("A"));
    const std::vector<float> back = values_of(slot_of("BACK"));
    for (std::size_t i = 0; i < z.size(); ++i) {
        double want_s = 0.0, want_a = 0.0;
        model.at(z[i], want_s, want_a);
        EXPECT_NEAR(s[i], want_s, 2e-6 * want_s) << z[i];
        EXPECT_NEAR(ar[i], want_a, 2e-6 * want_a) << z[i];
        // The inverse is compared with the elevation that belongs to the rounded storage s[i], not
        // with z[i]. Where the area is small, the rounding of a large float storage alone can
        // shift the elevation by more than the tolerance.
        EXPECT_NEAR(back[i], model.elevation_of(s[i]), 2e-4) << z[i];
    }
}

// With a first area of 0 the apex sits at the first elevation, so no depth is computed and no line
// is written. At 105 the root is 5, the area 25 and the storage 5/3 * 25 = 41.67.
TEST_F(Conic, ApexAtFirstElevationAndFactor) {
    conic("T", 0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F});
    series("E", {105.0F});
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_THAT(values_of(slot_of("S")), Pointwise(FloatNear(1e-3F), {41.6667F}));
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "A"}, "A"), 0);
    EXPECT_THAT(values_of(slot_of("A")), Pointwise(FloatNear(1e-4F), {25.0F}));
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "E"}, "BACK"), 0);
    EXPECT_THAT(values_of(slot_of("BACK")), Pointwise(FloatNear(1e-4F), {105.0F}));
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "A"}, "BA"), 0);
    EXPECT_THAT(values_of(slot_of("BA")), Pointwise(FloatNear(1e-4F), {25.0F}));
    // The fifth parameter scales storage only: it divides on the way out, 41.6667 / 2 = 20.8333,
    // and multiplies on the way in. The next call must therefore be given the same factor to
    // return to 105.
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S", "2"}, "S2"), 0);
    EXPECT_THAT(values_of(slot_of("S2")), Pointwise(FloatNear(1e-3F), {20.8333F}));
    ASSERT_EQ(call("CONIC", {"S2", "T", "S", "E", "2"}, "B2"), 0);
    EXPECT_THAT(values_of(slot_of("B2")), Pointwise(FloatNear(1e-4F), {105.0F}));
}

TEST_F(Conic, PrismsAndZeroHeightSegments) {
    // Equal first areas with z0 asked for: a prism.
    conic("T", 0.0F, 0.0F, {100.0F, 110.0F}, {100.0F, 100.0F});
    // 112 lies above the table, where the prism goes on with its constant area: 100 * 12 = 1200.
    // Equal areas would make the divisor in the first-depth formula 0, so this shape needs its own
    // path.
    series("E", {105.0F, 112.0F});
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    EXPECT_THAT(values_of(slot_of("S")), ElementsAre(500.0F, 1200.0F));
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "A"}, "A"), 0);
    EXPECT_THAT(values_of(slot_of("A")), ElementsAre(100.0F, 100.0F));
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "E"}, "B"), 0);
    EXPECT_THAT(values_of(slot_of("B")), ElementsAre(105.0F, 112.0F));

    // A later prism, and a zero-height step: the walk skips it.
    CLRALL();
    conic("T", 0.0F, 0.0F, {100.0F, 110.0F, 110.0F, 120.0F, 130.0F}, {100.0F, 400.0F, 900.0F, 1600.0F, 1600.0F});
    // Two models stand on either side of the step at 110, since Frustums divides by the segment
    // height. The upper one starts from the 2333.33 already stored below the step, which itself
    // adds no volume.
    const Frustums lower{{100.0, 110.0}, {100.0, 400.0}};
    double s105 = 0.0, a105 = 0.0;
    lower.at(105.0, s105, a105);
    // Segment 110-120 grows from 900 (the row after the step) to 1600.
    const Frustums upper{{110.0, 120.0}, {900.0, 1600.0}, 2333.3333};
    double s115 = 0.0, a115 = 0.0, s_top = 0.0, a_top = 0.0;
    upper.at(115.0, s115, a115);
    upper.at(120.0, s_top, a_top);
    series("E", {105.0F, 110.0F, 115.0F, 125.0F});
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    // At 115 the root is 35, so the storage is 2333.33 + 5/3 (900 + 1225 + 1050) = 7625. At 125
    // the full 14666.67 below 120 is followed by five units of the prism of area 1600.
    EXPECT_THAT(values_of(slot_of("S")),
                Pointwise(FloatNear(0.01F), {static_cast<float>(s105),
                                             2333.3333F, static_cast<float>(s115),
                                             static_cast<float>(s_top + 1600.0 * 5.0)}));
    ASSERT_EQ(call("CONIC", {"S", "T", "S", "E"}, "B"), 0);
    EXPECT_THAT(values_of(slot_of("B")), Pointwise(FloatNear(1e-3F), {105.0F, 110.0F, 115.0F, 125.0F}));
}

TEST_F(Conic, Refusals) {
    // One refused call: the header pair, the rows, the parameters and the exact lines expected. An
    // empty list of lines is a claim too, namely that the call fails without writing anything.
    struct Case {
        float z0, s1;
        std::vector<float> e, a;
        std::vector<std::string_view> params;
        std::vector<std::string> lines;
    };
    const std::vector<std::string_view> es{"E", "T", "E", "S"};
    const std::string not_valid = free_line("ERROR - CONIC function parameter not valid");
    const std::vector<Case> cases = {
        {0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "S", "S"}, {free_line("ERROR - Input/output parameters the same")}},
        {0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "E", "E"}, {free_line("ERROR - Input/output parameters the same")}},
        {0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "X", "S"}, {not_valid}},
        {0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "E", "S", "0"}, {not_valid}},
        {0.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "E", "S", "-1"}, {not_valid}},
        {-1.0F, 0.0F, {100.0F, 110.0F}, {0.0F, 100.0F}, es, {not_valid}},
        {1.0F, 0.0F, {100.0F, 110.0F}, {-1.0F, 100.0F}, es, {not_valid}},
        {1.0F, 0.0F, {100.0F, 110.0F, 120.0F}, {10.0F, 100.0F, 0.0F}, es, {not_valid}},
        // A computed first depth below 0: areas shrink upward.
        {0.0F, 0.0F, {100.0F, 110.0F}, {400.0F, 100.0F}, es,
         {free_line(" FIRST CONIC DEPTH CALULATED = ", -20.0F), not_valid}},
        {0.0F, 0.0F, {100.0F, 90.0F}, {0.0F, 100.0F}, es, {free_line("ERROR: TABLE X VALUES NOT IN ASCENDING ORDER")}},
        // Too few rows, or no segment of positive height: no message.
        {0.0F, 0.0F, {100.0F}, {0.0F}, es, {}},
        {5.0F, 0.0F, {100.0F, 100.0F}, {10.0F, 100.0F}, es, {}},
        // A value below the table stops the statement without a message.
        {0.0F, 0.0F, {95.0F, 110.0F}, {0.0F, 100.0F}, es, {}},
        {0.0F, 95.0F, {90.0F, 110.0F}, {0.0F, 100.0F}, {"E", "T", "S", "E"}, {}},
    };
    for (const Case& c : cases) {
        CLRALL();
        conic("T", c.z0, c.s1, c.e, c.a);
        // The middle value 90 is the one that falls below the tables starting at 95. In the last
        // case the same series is read as storage, so 90 is below the first storage of 95 and not
        // below an elevation.
        series("E", {100.0F, 90.0F, 100.0F});
        // Drops whatever the setup wrote, so that the comparison below sees the lines of this call
        // alone.
        output();
        EXPECT_EQ(call_list("CONIC", c.params, "R"), -1) << c.z0 << " " << c.e.size();
        EXPECT_EQ(output(), c.lines) << c.z0 << " " << c.e.size();
    }
    // The elements before a failing one keep their results.
    CLRALL();
    conic("T", 0.0F, 0.0F, {95.0F, 110.0F}, {0.0F, 100.0F});
    series("E", {100.0F, 90.0F, 100.0F});
    EXPECT_EQ(call("CONIC", {"E", "T", "E", "A"}, "R"), -1);
    // At 100 the root is 10 * 5/15 = 3.33 and the area 11.11. The third value is valid but comes
    // after the failure, so it stays missing.
    EXPECT_THAT(values_of(slot_of("R")), Pointwise(FloatNear(1e-3F), {11.1111F, RMISS, RMISS}));
}

TEST_F(Conic, FlagsMaskAndFrame) {
    conic("T", 0.0F, 0.0F, {100.0F, 110.0F}, {100.0F, 100.0F});
    // The fourth value, 80, is below the table yet does not stop the call, because its flag 3
    // takes it out before any lookup. Flags 1 and 2 count as valid and pass to the result.
    const int32_t e = series("E", {105.0F, 105.0F, 105.0F, 80.0F, 105.0F}, {0, 1, 2, 3, 0});
    VARLST.UNITS(e) = "FEET";
    FNPARM.IFMASK(5) = 1;
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "S"), 0);
    const int32_t s = slot_of("S");
    EXPECT_THAT(values_of(s), ElementsAre(500.0F, 500.0F, 500.0F, RMISS, RMISS));
    EXPECT_THAT(flags_of(s), ElementsAre(0, 1, 2, 3, 3));
    EXPECT_EQ(VARLST.TYPES(s).trimmed(), "INST-VAL");
    EXPECT_EQ(VARLST.UNITS(s).trimmed(), "");
    EXPECT_EQ(VARLST.NVHEAD(s), 68);
    // In place, as into a new name.
    ASSERT_EQ(call("CONIC", {"E", "T", "E", "S"}, "E"), 0);
    // The masked fifth element keeps its old 105 when the result replaces its input, whereas in
    // the new series S it became missing with flag 3.
    EXPECT_THAT(values_of(e), ElementsAre(500.0F, 500.0F, 500.0F, RMISS, 105.0F));
}

// The cumulative trapezoid integral from x(1), with the last segment's line
// extended above the table.
double trapezoid(double x, const std::vector<float>& xs, const std::vector<float>& ys, double start) {
    double sum = start;
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        // The last segment is not capped at its upper end, so its line carries on. For the table
        // 0, 10, 20 with y 1, 1, 3, x = 25 gives y = 4 and 10 + 15 (1 + 4) / 2 = 47.5.
        const bool last = k + 2 == xs.size();
        const double top = last ? x : std::min(x, static_cast<double>(xs[k + 1]));
        const double slope = (static_cast<double>(ys[k + 1]) - ys[k]) / (static_cast<double>(xs[k + 1]) - xs[k]);
        const double y_top = ys[k] + slope * (top - xs[k]);
        sum += (top - xs[k]) * (ys[k] + y_top) / 2.0;
        if (x <= xs[k + 1]) break;
    }
    return sum;
}

TEST_F(Conic, IntegralExamplesAndOracle) {
    table("T", {0.0F, 10.0F, 20.0F}, {{1.0F, 1.0F, 3.0F}});
    series("X", {5.0F, 15.0F, 25.0F, 0.0F, 20.0F});
    ASSERT_EQ(call("AVA", {"X", "T"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5.0F, 17.5F, 47.5F, 0.0F, 30.0F));
    ASSERT_EQ(call("AVA", {"X", "T", "100"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(105.0F, 117.5F, 147.5F, 100.0F, 130.0F));

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> step(0.1F, 3.0F), y(-5.0F, 50.0F);
    std::vector<float> xs{-4.0F}, ys{y(rng)};
    for (int i = 1; i < 80; ++i) {
        xs.push_back(xs.back() + step(rng));
        ys.push_back(y(rng));
    }
    std::uniform_real_distribution<float> v(xs.front(), xs.back() + 10.0F);
    std::vector<float> in;
    for (int i = 0; i < 400; ++i) in.push_back(v(rng));
    CLRALL();
    table("T", xs, {ys});
    series("X", in);
    ASSERT_EQ(call("AVA", {"X", "T", "-3.5"}), 0);
    const std::vector<float> out = values_of(slot_of("OUT"));
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double want = trapezoid(in[i], xs, ys, -3.5);
        // The y values can be negative, so an integral may pass close to 0 where a purely relative
        // tolerance would shrink to nothing. The floor of 100 keeps at least 0.002.
        EXPECT_NEAR(out[i], want, 2e-5 * std::max(100.0, std::fabs(want))) << in[i];
    }
}

TEST_F(Conic, IntegralFlagsFailuresAndDegenerateTables) {
    // The last two points share x = 20, so there is no line to extend. The input 25 therefore
    // becomes missing with flag 3, though the call still succeeds, while 20 itself gets the full
    // 30.
    const int32_t t = table("T", {0.0F, 10.0F, 20.0F, 20.0F}, {{1.0F, 1.0F, 3.0F, 9.0F}});
    series("X", {5.0F, 5.0F, 5.0F, 5.0F, 25.0F, 20.0F}, {0, 1, 2, 3, 0, 0});
    FNPARM.IFMASK(1) = 1;  // not consulted
    ASSERT_EQ(call("AVA", {"X", "T"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5.0F, 5.0F, 5.0F, RMISS, RMISS, 30.0F));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 1, 2, 3, 3, 0));
    FNPARM.IFMASK(1) = 0;

    // Header word 3 limits the table to three points.
    VARLST.VHEAD(3, t) = 3;
    ASSERT_EQ(call("AVA", {"X", "T"}), 0);
    EXPECT_EQ(values_of(slot_of("OUT"))[4], 47.5F);

    // A value below the table: the statement fails, earlier results stay.
    series("Y", {5.0F, -1.0F, 5.0F});
    EXPECT_EQ(call("AVA", {"Y", "T"}, "R"), -1);
    // The failing element is left at 0 and only the ones after it are missing. CONIC differs here:
    // its failing element is missing as well.
    EXPECT_THAT(values_of(slot_of("R")), ElementsAre(5.0F, 0.0F, RMISS));

    table("D", {0.0F, 10.0F, 5.0F}, {{1.0F, 1.0F, 1.0F}});
    EXPECT_EQ(call("AVA", {"Y", "D"}, "R2"), -1);
    // Contains is used because output() has not been read since the test began, so lines of
    // earlier calls may stand in the list too.
    EXPECT_THAT(output(), Contains(free_line("ERROR: TABLE X VALUES NOT IN ASCENDING ORDER")));

    // One point: fails at the first value; no point: fails before any.
    const int32_t one = table("O", {0.0F}, {{1.0F}});
    EXPECT_EQ(call("AVA", {"Y", "O"}, "R3"), -1);
    EXPECT_THAT(values_of(slot_of("R3")), ElementsAre(0.0F, RMISS, RMISS));
    VARLST.NDATA(one) = 0;
    VARLST.VHEAD(3, one) = 0;
    EXPECT_EQ(call("AVA", {"Y", "O"}, "R4"), -1);
    EXPECT_THAT(values_of(slot_of("R4")), ElementsAre(RMISS, RMISS, RMISS));
}

}  // namespace
