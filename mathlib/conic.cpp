// Conic reservoir and curve integral.
#include "mathlib/conic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mathlib/fnkit.h"
#include "mathlib/rating.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

// Parameters 3 and 4 are the letters CONIC reads itself, so their type is left open here;
// parameter 5, the storage factor, is checked only when the call has it.
constexpr std::array<int32_t, 5> kConicTypes{kExpectSeries, kParamPaired, kExpectAny, kExpectAny,
                                             kParamNumber};
constexpr std::array<int32_t, 3> kAvaTypes{kExpectSeries, kParamPaired, kParamNumber};
// The exponent of the area from a cone's volume: 2/3 as a single value.
constexpr double kTwoThirds = static_cast<double>(2.0F / 3.0F);

// The prepared table of one call; large, so it lives for the run.
ConicTable conic_work;

// 1-based element of a span, as double.
inline double at(std::span<const float> list, int32_t i) {
    return static_cast<double>(list[static_cast<std::size_t>(i - 1)]);
}

inline std::size_t index(int32_t k) { return static_cast<std::size_t>(k - 1); }

// The first segment of the walk whose top (elevation or storage, from tops)
// is at or above v, or the last one; the walk is never empty here.
int32_t walk_to(const ConicTable& t, const std::array<double, NPFV>& tops, double v) {
    // Requires nwalk of at least 1, since n - 1 would wrap around at 0. A value above every top
    // falls back to the last segment, which the conversions then extend upward.
    const auto n = static_cast<std::size_t>(t.nwalk);
    const auto list = std::span<const double>(tops).first(n);
    const std::size_t i = first_index<double>(list, v, [](double top, double x) { return !(top < x); });
    return t.walk[std::min(i, n - 1)];
}

// Segment k's height.
inline double height(const ConicTable& t, int32_t k) {
    return at(t.elevation, k + 1) - at(t.elevation, k);
}

// What the conversions read of segment k.
struct Segment {
    double base;      // E(k)
    double area;      // A(k)
    double top_area;  // A(k + 1)
    double storage;   // S(k)
    // Distance from the cone's apex up to the segment's base. It is negative when the area shrinks
    // upward, as the apex then lies above: areas 400 to 100 over height 10 give 10 / (0.5 - 1) =
    // -20, and cone is -10. The signs cancel in the conversions.
    double depth;     // f(k)
    double cone;      // height plus apex depth
    bool prism;
};

Segment segment(const ConicTable& t, int32_t k) {
    const double f = t.depth[index(k)];
    return {at(t.elevation, k), at(t.area, k),     at(t.area, k + 1), t.storage[index(k)],
            f,                  height(t, k) + f, t.prism[index(k)]};
}

void parameter_not_valid(int& status) { fn_fail(status, "ERROR - CONIC function parameter not valid"); }

// Checks the table and lays out its segments; status -1 (with a message
// where one belongs) when it cannot serve.
void prepare(std::span<const float> tx, std::span<const float> ty, int32_t rows, float factor,
             ConicTable& t, int& status) {
    status = 0;
    const auto usable = static_cast<int32_t>(common_count(rows, {tx.size(), ty.size()}));
    if (usable < 3) {
        status = -1;
        return;
    }
    // Row 1 is left out of the order check because its X is the first apex depth and its Y the
    // starting storage; elevations and areas begin at row 2. Equal elevations are accepted.
    for (int32_t i = 3; i <= usable; ++i) {
        if (at(tx, i - 1) > at(tx, i)) {
            fn_fail(status, "ERROR: TABLE X VALUES NOT IN ASCENDING ORDER");
            return;
        }
    }
    t.n = usable - 1;
    // These spans view the caller's table without copying it, so the prepared table is usable only
    // while those columns stay unchanged.
    t.elevation = tx.subspan(1, static_cast<std::size_t>(t.n));
    t.area = ty.subspan(1, static_cast<std::size_t>(t.n));
    bool valid = at(tx, 1) >= 0.0 && at(t.area, 1) >= 0.0 && factor > 0.0F;
    // Only the lowest area may be 0. The later ones serve as divisors, here in the area ratios and
    // afterwards in the conversions.
    for (int32_t k = 2; k <= t.n; ++k) valid = valid && at(t.area, k) > 0.0;
    if (!valid) {
        parameter_not_valid(status);
        return;
    }
    double z0 = at(tx, 1);
    bool first_prism = false;
    // A depth of 0 over a nonzero first area means the depth is to be derived from the first two
    // areas, since a cone's area grows with the square of the distance from its apex. Areas 100
    // and 400 over height 10 give 10 / (2 - 1) = 10. Equal areas have no apex and make a prism; a
    // shrinking area gives a negative depth and is refused.
    if (z0 == 0.0 && at(t.area, 1) != 0.0) {
        if (at(t.area, 2) == at(t.area, 1)) {
            first_prism = true;
        } else {
            z0 = height(t, 1) / (std::sqrt(at(t.area, 2) / at(t.area, 1)) - 1.0);
            write_free(LUOUT, " FIRST CONIC DEPTH CALULATED = ", static_cast<float>(z0));
            if (z0 < 0.0) {
                parameter_not_valid(status);
                return;
            }
        }
    }
    t.nwalk = 0;
    t.storage[0] = at(ty, 1);
    for (int32_t k = 1; k < t.n; ++k) {
        const double h = height(t, k);
        const double a1 = at(t.area, k);
        const double a2 = at(t.area, k + 1);
        const bool prism = k == 1 ? first_prism : a1 == a2;
        // Segment 1 takes z0, which also avoids dividing by a first area of 0.
        const double f = k == 1 ? z0 : prism ? 0.0 : h / (std::sqrt(a2 / a1) - 1.0);
        t.prism[index(k)] = prism;
        t.depth[index(k)] = f;
        double grown = 0.0;
        if (h > 0.0) {
            // A cone segment's volume is the full cone up to its top less the cone below its base.
            // With areas 100 and 400, height 10 and depth 10 that is 400 x 20 / 3 - 100 x 10 / 3 =
            // 2333.3.
            grown = prism ? a1 * h : a2 * (h + f) / 3.0 - a1 * f / 3.0;
        }
        t.storage[index(k + 1)] = t.storage[index(k)] + grown;
        // Segments of zero height keep their storage entry but stay out of the walk, so no
        // conversion lands on one and divides by a zero cone height.
        if (h > 0.0) {
            const auto w = static_cast<std::size_t>(t.nwalk++);
            t.walk[w] = k;
            t.walk_top[w] = at(t.elevation, k + 1);
            t.walk_storage[w] = t.storage[index(k + 1)];
        }
    }
    // Every elevation is the same, so there is no segment to convert on.
    if (t.nwalk == 0) status = -1;
}

}  // namespace

void CONSEL(double factor, const ConicTable& t, double storage, double& elevation, double& area,
            int& status) {
    elevation = 0.0;
    area = 0.0;
    // The factor turns the caller's storage into the table's volume units; CONELS divides by it on
    // the way back.
    const double s = factor * storage;
    if (t.nwalk < 1 || s < t.storage[0]) {
        status = -1;
        return;
    }
    const Segment g = segment(t, walk_to(t, t.walk_storage, s));
    if (g.prism) {
        area = g.area;
        elevation = g.base + (s - g.storage) / g.area;
    } else {
        // Inverts the cone volume: adding the part below the base gives the volume from the apex,
        // which grows as area to the power 3/2. With areas 100 and 400, height 10, depth 10 and
        // 2333.3 above the base, 3 x 20 x 2666.7 / 20 = 8000, whose 2/3 power is about 400, the
        // top area.
        area = std::pow(3.0 * std::sqrt(g.top_area) * (s - g.storage + g.area * g.depth / 3.0) / g.cone,
                        kTwoThirds);
        elevation = g.base - g.depth + g.cone * std::sqrt(area / g.top_area);
    }
    status = 0;
}

void CONELS(double factor, const ConicTable& t, double elevation, double& storage, double& area,
            int& status) {
    storage = 0.0;
    area = 0.0;
    if (t.nwalk < 1 || elevation < at(t.elevation, 1)) {
        status = -1;
        return;
    }
    const Segment g = segment(t, walk_to(t, t.walk_top, elevation));
    if (g.prism) {
        area = g.area;
        storage = (g.storage + g.area * (elevation - g.base)) / factor;
    } else {
        // y is the distance from the apex, and area scales with its square. In the same segment, 5
        // above the base gives y = 15, area 400 x 225 / 400 = 225 and storage growth 1125 - 333.3
        // = 791.7.
        const double y = g.depth + (elevation - g.base);
        area = g.top_area * y * y / (g.cone * g.cone);
        storage = (g.storage - g.area * g.depth / 3.0 + y * area / 3.0) / factor;
    }
    status = 0;
}

void CONWRK(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t rows, bool storage_in, bool area_out,
            float factor, int& status) {
    ConicTable& t = conic_work;
    // Rebuilds the shared work table on each call, so calls must not overlap.
    prepare(table_x, table_y, rows, factor, t, status);
    if (status != 0) return;
    const bool done = convert_elements(values, flags, mask, result, result_flags, n, [&](float v, float& out) {
        double other = 0.0;
        double area = 0.0;
        int converted = 0;
        if (storage_in) {
            CONSEL(factor, t, v, other, area, converted);
        } else {
            CONELS(factor, t, v, other, area, converted);
        }
        // A value below the table's lowest storage or elevation ends the conversion and fails the
        // call, whereas a result that is not finite only makes its own element missing.
        if (converted != 0) return Converted::kStop;
        const double value = area_out ? area : other;
        out = to_single(value);
        return std::isfinite(value) ? Converted::kValue : Converted::kMissing;
    });
    if (!done) status = -1;
}

void CONIC(int& status) {
    status = 0;
    const int32_t nexp = FNPARM.NPARM > 4 ? 5 : 4;
    TableCallSlots slots;
    if (!start_table_call(nexp, kConicTypes, slots, status)) return;
    const auto [s, t, r] = slots;
    const char in = FNPARM.PARNAM(3).at(1);
    const char out = FNPARM.PARNAM(4).at(1);
    if (in != 'S' && in != 'E') {
        parameter_not_valid(status);
        return;
    }
    if (out == in) {
        fn_fail(status, "ERROR - Input/output parameters the same");
        return;
    }
    const float factor = nexp == 5 ? FNPARM.PVAL(5) : 1.0F;
    const int32_t n = VARLST.NDATA(s);
    const int32_t rows = table_points(t);
    const int32_t k = t - NTS;
    // An output letter of A selects area; any other gives whichever of storage and elevation was
    // not the input.
    CONWRK(slot_values(s, n), slot_flags(s, n), mask_first(n), slot_values(r, n), slot_flags(r, n),
           n, first_n(VARLST.PDX.column(k), rows), first_n(VARLST.PDY.column(k), rows), rows,
           in == 'S', out == 'A', factor, status);
    // Also reached when CONWRK fails; its status is kept.
    finish_table_call(r, s);
}

void AVA(int& status) {
    status = 0;
    const int32_t nexp = FNPARM.NPARM > 2 ? 3 : 2;
    const float start = nexp == 3 ? FNPARM.PVAL(3) : 0.0F;
    TableCallSlots slots;
    if (!start_table_call(nexp, kAvaTypes, slots, status)) return;
    const auto [s, t, r] = slots;
    const int32_t points = table_points(t);
    const int32_t k = t - NTS;
    const auto tx = first_n(VARLST.PDX.column(k), points);
    const auto ty = first_n(VARLST.PDY.column(k), points);
    for (int32_t i = 2; i <= points; ++i) {
        if (tx[index(i - 1)] > tx[index(i)]) {
            fn_fail(status, "ERROR: TABLE X VALUES NOT IN ASCENDING ORDER");
            return;
        }
    }
    // Must come before the first element is set and before subspan(1), which needs at least one
    // point.
    if (points < 1) {
        status = -1;
        return;
    }
    // The integral at each X, accumulated once in the order of the walk.
    static std::array<float, NPFV> integral{};
    integral[0] = start;
    // Trapezoids between neighbouring points: X 0, 10, 20 with Y 0, 100, 300 and start 0 give 0,
    // 500, 2500.
    for (int32_t i = 1; i < points; ++i) {
        const std::size_t e = index(i);
        integral[e + 1] = integral[e] + (ty[e] + ty[e + 1]) * (tx[e + 1] - tx[e]) / 2.0F;
    }
    const auto above = tx.subspan(1);
    const int32_t n = VARLST.NDATA(s);
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t flag = VARLST.VFLAG(j, s);
        if (flag_missing(flag)) {
            store_missing(r, j);
            continue;
        }
        const float x = VARLST.VALUE(j, s);
        // Below the first X, or with a single point, the element becomes 0 with its input flag and
        // the loop ends with status -1, leaving later elements unprocessed.
        if (points < 2 || x < tx[0]) {
            VARLST.VALUE(j, r) = 0.0F;
            VARLST.VFLAG(j, r) = flag;
            status = -1;
            break;
        }
        // The cap at points - 2 makes an x beyond the last point extend the last segment.
        const auto seg = std::min(lower_index(above, x), static_cast<std::size_t>(points - 2));
        const float x1 = tx[seg], x2 = tx[seg + 1], y1 = ty[seg], y2 = ty[seg + 1];
        // A segment of zero width has no slope to interpolate with.
        if (x2 == x1) {
            store_missing(r, j);
            continue;
        }
        // y is the curve's height at x, and the partial trapezoid up to it is added to the stored
        // integral. With the table above, x = 15 gives y = 200 and 500 + 5 x (100 + 200) / 2 =
        // 1250.
        const float y = y2 - (x2 - x) * (y2 - y1) / (x2 - x1);
        VARLST.VALUE(j, r) = integral[seg] + (x - x1) * (y1 + y) / 2.0F;
        VARLST.VFLAG(j, r) = flag;
    }
    finish_table_call(r, s);
}
