// Muskingum and modified Puls routing, and the table look-up TBINTP.
#include "mathlib/routing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr float M = RMISS;

const std::vector<std::string> kMuskWarning = {
    " ***** WARNING *****  POSSIBLE INSTABILITIES IN THE MUSKINGUM ROUTING",
    " REDUCE NSTPS OR DECREASE YOUR COMPUTATION INTERVAL  "};

// A hydrograph on base flow 100 with a peak of 1100 near element 20, back to
// base flow long before its end.
std::vector<float> hydrograph(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        const double t = i / 20.0;
        v.push_back(static_cast<float>(100.0 + 1000.0 * std::pow(t, 3) * std::exp(3.0 * (1.0 - t))));
    }
    return v;
}

// Textbook Muskingum in double precision: C0 I(j) + C1 I(j-1) + C2 O(j-1)
// from O(1) = I(1), once per sub-reach; a missing value starts the
// recursion again with O = I at the next pair.
std::vector<double> muskingum(const std::vector<float>& in, int nstps, double k, double x, double dt) {
    std::vector<double> v(in.begin(), in.end());
    const double kp = k / nstps;
    const double d = 2.0 * kp * (1.0 - x) + dt;
    const double c0 = (dt - 2.0 * kp * x) / d;
    const double c1 = (dt + 2.0 * kp * x) / d;
    const double c2 = (2.0 * kp * (1.0 - x) - dt) / d;
    EXPECT_NEAR(c0 + c1 + c2, 1.0, 1e-12);
    const auto missing = [](double value) { return value == -901.0 || value == -902.0; };
    for (int pass = 0; pass < nstps; ++pass) {
        std::vector<double> out = v;
        for (std::size_t j = 1; j < v.size(); ++j) {
            if (missing(v[j]) || missing(v[j - 1]) || missing(out[j - 1])) continue;
            out[j] = c0 * v[j] + c1 * v[j - 1] + c2 * out[j - 1];
        }
        v = out;
    }
    return v;
}

void expect_close(const std::vector<float>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << "element " << i + 1;
    }
}

class Routing : public MathCall {
protected:
    // A one-curve paired-data variable: storages and outflows.
    static int32_t table(std::string_view name, const std::vector<float>& storage,
                         const std::vector<float>& outflow) {
        const int32_t slot = define(name, kKindPaired);
        const int32_t k = slot - NTS;
        const auto n = static_cast<int32_t>(storage.size());
        VARLST.NDATA(slot) = n;
        VARLST.NCURVE(k) = 1;
        VARLST.VKIND(slot) = kKindPaired;
        for (int32_t i = 1; i <= n; ++i) {
            VARLST.PDX(i, k) = storage[static_cast<std::size_t>(i - 1)];
            VARLST.PDY(i, k) = outflow[static_cast<std::size_t>(i - 1)];
        }
        return slot;
    }
    static std::string number(double x) { return std::to_string(x); }
};

TEST_F(Routing, MuskAgainstTextbookMuskingum) {
    const std::vector<float> in = hydrograph(120);
    struct Case {
        int nstps;
        double k;
        double x;
    };
    for (const Case c : {Case{1, 2.0, 0.2}, Case{3, 6.0, 0.1}, Case{2, 1.5, 0.0}, Case{1, 1.0, 0.5}}) {
        SCOPED_TRACE(std::to_string(c.nstps) + " " + number(c.k) + " " + number(c.x));
        CLRALL();
        series("Q", in);
        ASSERT_EQ(call("MUSK", {"Q", std::to_string(c.nstps), number(c.k), number(c.x)}), 0);
        EXPECT_THAT(output(), IsEmpty());
        const std::vector<float> got = values_of(slot_of("OUT"));
        expect_close(got, muskingum(in, c.nstps, c.k, c.x, 1.0), 1e-4);
        // Back to base flow: the volume is kept.
        double vin = 0.0;
        double vout = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            vin += in[i];
            vout += got[i];
        }
        EXPECT_NEAR(vout, vin, vin * 1e-4);
        EXPECT_EQ(flags_of(slot_of("OUT")), flags_of(slot_of("Q")));
        EXPECT_EQ(VARLST.TYPES(slot_of("OUT")).trimmed(), "INST-VAL");
    }
}

TEST_F(Routing, MuskStabilityBoundaries) {
    struct Case {
        std::string_view nstps, k, x;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"1", "2", "0.2", false},   // R 2 inside [1/1.6, 1/0.4]
        {"1", "2.5", "0.2", false},  // R at the upper bound
        {"1", "2.6", "0.2", true},
        {"1", "0.5", "0.45", true},  // R 0.5 below 1/1.1
        {"1", "0.5", "0", false},    // X 0, R 0.5
        {"1", "0.49", "0", true},
        {"2", "2", "0.2", false},    // R 1
        {"4", "2", "0.2", true},     // R 0.5
        {"0", "2", "0.2", false},    // nothing routed, no test
        {"-3", "2", "0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nstps) + " " + std::string(c.k) + " " + std::string(c.x));
        CLRALL();
        series("Q", {100, 200, 300, 200});
        ASSERT_EQ(call("MUSK", {"Q", c.nstps, c.k, c.x}), 0);
        EXPECT_EQ(output(), c.warns ? kMuskWarning : std::vector<std::string>{});
    }
    // NSTPS below 1 routes nothing.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(100, 200, 300, 200));
}

TEST_F(Routing, MuskMissingInflowRestartsTheRecursion) {
    std::vector<float> in = hydrograph(60);
    in[9] = M;
    in[30] = -902.0F;
    series("Q", in);
    ASSERT_EQ(call("MUSK", {"Q", "2", "2", "0.2"}, "Q"), 0);  // in place
    const std::vector<float> got = values_of(slot_of("Q"));
    expect_close(got, muskingum(in, 2, 2.0, 0.2, 1.0), 1e-4);
    EXPECT_EQ(got[9], M);
    EXPECT_EQ(got[10], in[10]);  // after the gap the outflow starts as the inflow
}

TEST_F(Routing, MuskRefusals) {
    struct Case {
        std::vector<float> in;
        std::string_view nstps, k, x;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{100}, "1", "2", "0.2", {"  ERROR - NOT ENOUGH DATA VALUES TO ROUTE"}},
        // d = K' - K'X + dt/2 at or below 0: no valid coefficients.
        {{100, 200}, "1", "-10", "0.2", {"  ERROR - MUSKINGUM K AND X GIVE NO VALID COEFFICIENTS"}},
        {{100, 200}, "1", "2", "2", {"  ERROR - MUSKINGUM K AND X GIVE NO VALID COEFFICIENTS"}},
        {{100, 200}, "1", "-1", "0", {"  ERROR - MUSKINGUM K AND X GIVE NO VALID COEFFICIENTS"}},
        {{100, 200}, "99999999999", "2", "0.2", {"  ERROR - INVALID NUMBER OF ROUTING STEPS"}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", c.in);
        EXPECT_EQ(call("MUSK", {"Q", c.nstps, c.k, c.x}), -1);
        EXPECT_EQ(output(), c.lines);
        EXPECT_EQ(slot_of("OUT"), 0);  // refused before the result is made
    }
}

// Storage indication in double precision, as a hydrologist would write it:
// SI = (1 - X) f S + O / 2 with the table interpolated linearly in (SI, O).
struct PulsOracle {
    std::vector<double> storage;  // of one sub-reach
    std::vector<double> outflow;
    std::vector<double> indication;

    PulsOracle(const std::vector<float>& s, const std::vector<float>& o, double x, double f, int nstps) {
        for (std::size_t j = 0; j < s.size(); ++j) {
            storage.push_back(s[j] / nstps);
            outflow.push_back(o[j]);
            indication.push_back((1.0 - x) * f * storage.back() + 0.5 * o[j]);
        }
    }
    // numpy.interp: linear inside, the end values outside.
    static double interp(double v, const std::vector<double>& xp, const std::vector<double>& fp) {
        if (v <= xp.front()) return fp.front();
        if (v >= xp.back()) return fp.back();
        std::size_t j = 1;
        while (xp[j] < v) ++j;
        return fp[j - 1] + (fp[j] - fp[j - 1]) * (v - xp[j - 1]) / (xp[j] - xp[j - 1]);
    }
    // One pass over in (missing elements passed over and kept).
    std::vector<double> pass(const std::vector<double>& in, double si0, double o0, double x, bool inst) const {
        std::vector<double> out = in;
        std::size_t i0 = 0;
        while (in[i0] == -901.0) ++i0;
        out[i0] = o0;
        double si = si0;
        double b = o0;
        double u = in[i0];
        for (std::size_t j = i0 + 1; j < in.size(); ++j) {
            if (in[j] == -901.0) continue;
            const double d = in[j];
            si = std::max(0.0, inst ? si - b + (u + d) / 2.0 : si - b + d);
            b = interp(si, indication, outflow);
            out[j] = x > 0 ? std::max(0.0, b - (d - b) * x / (1.0 - x)) : std::max(0.0, b);
            u = d;
        }
        if (!inst) {
            double previous = out[i0];
            for (std::size_t j = i0 + 1; j < in.size(); ++j) {
                if (in[j] == -901.0) continue;
                const double own = out[j];
                out[j] = (own + previous) / 2.0;
                previous = own;
            }
        }
        return out;
    }
};

// A curved storage-outflow table: 60 rows, S = 2 O^0.8 acre-feet.
void curved_table(std::vector<float>& s, std::vector<float>& o) {
    for (int j = 0; j < 60; ++j) {
        const double flow = j * 40.0;
        o.push_back(static_cast<float>(flow));
        s.push_back(static_cast<float>(2.0 * std::pow(flow, 0.8)));
    }
}

TEST_F(Routing, PulsLinearTableClosedForm) {
    // S = k O: with X = 0 the routing is a linear recursion with
    // c = 12.1 k / dt + 0.5.
    const double k = 0.5;
    std::vector<float> s;
    std::vector<float> o;
    for (int j = 0; j < 100; ++j) {
        o.push_back(static_cast<float>(j * 20));
        s.push_back(static_cast<float>(k * j * 20));
    }
    const std::vector<float> in = hydrograph(80);
    for (const int nstps : {1, 2}) {
        for (const std::string_view type : {"INST-VAL", "PER-AVER"}) {
            SCOPED_TRACE(std::to_string(nstps) + std::string(type));
            CLRALL();
            series("I", in);
            VARLST.TYPES(slot_of("I")) = type;
            table("SO", s, o);
            ASSERT_EQ(call("PULS", {"I", "SO", "0", std::to_string(nstps), "-1", "0"}), 0);
            EXPECT_THAT(output(), IsEmpty());
            // NSTPS sub-reaches are NSTPS passes with the storages divided.
            const double c = 12.1 * (k / nstps) / 1.0 + 0.5;
            std::vector<double> v(in.begin(), in.end());
            for (int pass = 0; pass < nstps; ++pass) {
                std::vector<double> out(v.size());
                out[0] = v[0];
                for (std::size_t j = 1; j < v.size(); ++j) {
                    out[j] = type == "INST-VAL" ? (c - 1) / c * out[j - 1] + (v[j - 1] + v[j]) / (2 * c)
                                                : (c - 1) / c * out[j - 1] + v[j] / c;
                }
                if (type != "INST-VAL") {
                    for (std::size_t j = v.size() - 1; j >= 1; --j) out[j] = (out[j] + out[j - 1]) / 2;
                }
                v = out;
            }
            expect_close(values_of(slot_of("OUT")), v, 1e-4);
            // The result keeps the inflow's type.
            EXPECT_EQ(VARLST.TYPES(slot_of("OUT")).trimmed(), type);
        }
    }
}

TEST_F(Routing, PulsCurvedTableAgainstInterpolation) {
    std::vector<float> s;
    std::vector<float> o;
    curved_table(s, o);
    std::vector<float> in = hydrograph(100);
    in[30] = M;
    in[31] = M;
    struct Case {
        std::string_view x, s0;
        std::string_view type;
    };
    for (const Case c : {Case{"0", "-1", "INST-VAL"}, Case{"0.2", "-1", "INST-VAL"}, Case{"0.1", "150", "INST-VAL"},
                         Case{"0", "0", "PER-AVER"}, Case{"0.25", "150", "PER-CUM"}}) {
        SCOPED_TRACE(std::string(c.x) + " " + std::string(c.s0) + " " + std::string(c.type));
        CLRALL();
        series("I", in);
        VARLST.TYPES(slot_of("I")) = c.type;
        table("SO", s, o);
        ASSERT_EQ(call("PULS", {"I", "SO", c.x, "1", c.s0, "55"}), 0);
        EXPECT_THAT(output(), IsEmpty());
        const double x = std::stod(std::string(c.x));
        const double s0 = std::stod(std::string(c.s0));
        const PulsOracle oracle(s, o, x, 12.1, 1);
        double o0 = in[0];
        double si0 = 0;
        if (s0 >= 0) {
            // The indication from the table's outflow at S0; the first
            // outflow is the one given.
            o0 = 55;
            si0 = 0.5 * PulsOracle::interp(s0, oracle.storage, oracle.outflow) + (1 - x) * 12.1 * s0;
        } else {
            si0 = PulsOracle::interp(o0, oracle.outflow, oracle.indication);
        }
        const std::vector<double> want =
            oracle.pass(std::vector<double>(in.begin(), in.end()), si0, o0, x, c.type == "INST-VAL");
        expect_close(values_of(slot_of("OUT")), want, 2e-4);
        EXPECT_EQ(VARLST.VALUE(31, slot_of("OUT")), M);
    }
}

TEST_F(Routing, PulsStartsFromTheGivenOutflow) {
    // Table S 0, 10, 25, 40 acre-feet, O 0, 100, 200, 330 cfs; hourly, so
    // f = 12.1; X 0; S0 5. One sub-reach: SI = 12.1 S + O / 2 = 0, 171,
    // 402.5, 649; the table gives 50 cfs at S0, so SI0 = 25 + 60.5 = 85.5.
    // With O0 0, INST-VAL: element 1 = 0, B = 0, u = 80; element 2: SI =
    // 85.5 - 0 + (80 + 120) / 2 = 185.5, in row 3, g = 100 / 231.5, B = 100 +
    // 14.5 g = 106.2635. With O0 50: SI = 85.5 - 50 + 100 = 135.5, in row 2,
    // B = 135.5 x 100 / 171 = 79.2398. Two sub-reaches halve the storages
    // (SI0 55.25); the second pass starts again from O0.
    const std::vector<float> in = {80, 120, 160, 100, 60};
    struct Case {
        std::string_view type, nstps, o0;
        std::vector<float> want;
    };
    const std::vector<Case> cases = {
        {"INST-VAL", "1", "0", {0, 106.2635F, 120.8365F, 124.7948F, 105.4450F}},
        {"INST-VAL", "1", "50", {50, 79.2398F, 110.9115F, 119.1571F, 102.2426F}},
        {"INST-VAL", "2", "0", {0, 107.5645F, 126.8502F, 132.5806F, 118.6637F}},
        {"INST-VAL", "2", "50", {50, 70.4746F, 106.0793F, 122.1880F, 114.3091F}},
        // Period averages: element 2 is averaged with O0.
        {"PER-AVER", "1", "0", {0, 57.4514F, 124.6430F, 126.9571F, 105.5792F}},
        {"PER-AVER", "1", "50", {50, 70.4678F, 107.0368F, 118.1405F, 99.9292F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " NSTPS " + std::string(c.nstps) + " O0 " + std::string(c.o0));
        CLRALL();
        series("I", in);
        VARLST.TYPES(slot_of("I")) = c.type;
        table("SO", {0, 10, 25, 40}, {0, 100, 200, 330});
        ASSERT_EQ(call("PULS", {"I", "SO", "0", c.nstps, "5", c.o0}), 0);
        EXPECT_THAT(output(), IsEmpty());
        EXPECT_THAT(values_of(slot_of("OUT")), near(c.want, 2e-3F));
    }
}

TEST_F(Routing, PulsLeavesTheTableAlone) {
    std::vector<float> s;
    std::vector<float> o;
    curved_table(s, o);
    series("I", hydrograph(50));
    const int32_t t = table("SO", s, o);
    ASSERT_EQ(call("PULS", {"I", "SO", "0.1", "3", "-1", "0"}), 0);
    const std::vector<float> first = values_of(slot_of("OUT"));
    for (int32_t j = 1; j <= 60; ++j) {
        EXPECT_EQ(VARLST.PDX(j, t - NTS), s[static_cast<std::size_t>(j - 1)]);
        EXPECT_EQ(VARLST.PDY(j, t - NTS), o[static_cast<std::size_t>(j - 1)]);
    }
    output();
    ASSERT_EQ(call("PULS", {"I", "SO", "0.1", "3", "-1", "0"}, "SECOND"), 0);
    EXPECT_EQ(values_of(slot_of("SECOND")), first);
}

TEST_F(Routing, PulsSteepSegmentsAndWarnings) {
    // Segment 1 rises 1000 cfs over 0.001 acre-feet: g near 2, the inflow
    // passes through; that segment is unstable (w near 2), the next is not.
    series("I", {100, 200, 300, 200, 100});
    table("SO", {0, 0.001F, 50}, {0, 1000, 2000});
    ASSERT_EQ(call("PULS", {"I", "SO", "0", "1", "-1", "0"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(100, 200, 300, 200, 100));
    EXPECT_THAT(output(),
                ElementsAre("",
                            " *** WARNING *** MODIFIED PULS ROUTING MAY BE NUMERICALLY UNSTABLE FOR OUTFLOWS "
                            "BETWEEN        0. TO     1000.",
                            "                 THE ROUTED HYDROGRAPH SHOULD BE EXAMINED FOR OSCILLATIONS OR "
                            "OUTFLOWS GREATER THAN PEAK INFLOWS.",
                            "                 THIS CAN BE CORRECTED BY DECREASING THE TIME INTERVAL OR "
                            "INCREASING STORAGE (USE A LONGER REACH.)"));
    // A table too small for the flood: the outflow is extended along the
    // last segment and warned about.
    CLRALL();
    series("I", {10, 1000, 1000});
    table("SO", {0, 10}, {0, 20});
    ASSERT_EQ(call("PULS", {"I", "SO", "0", "1", "-1", "0"}), 0);
    const std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], fmt("(' WARNING --- ROUTED OUTFLOW (',F8.0,') IS GREATER THAN MAXIMUM OUTFLOW (',F8.0,"
                            "') IN STORAGE-OUTFLOW TABLE')",
                            VARLST.VALUE(2, slot_of("OUT")), 20.0F)[0]);
}

TEST_F(Routing, PulsZeroWidthSegment) {
    // The last two rows hold the same storage indication: beyond them the
    // outflow is that of the row before, never a division by zero.
    series("I", {50, 400, 800, 800, 400});
    table("SO", {0, 10, 20, 20}, {0, 100, 200, 200});
    ASSERT_EQ(call("PULS", {"I", "SO", "0", "1", "-1", "0"}), 0);
    const std::vector<float> got = values_of(slot_of("OUT"));
    EXPECT_EQ(got[0], 50.0F);
    for (const float v : got) EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(got[3], 200.0F);
    EXPECT_THAT(output(), IsEmpty());  // the zero-width segment is not judged
}

TEST_F(Routing, PulsAveragingOverAGap) {
    // PER-AVER with a linear table: a missing element stays missing and the
    // element after it is averaged with the last one before it.
    std::vector<float> in = {100, 200, M, 300, 200};
    series("I", in);
    VARLST.TYPES(slot_of("I")) = "PER-AVER";
    std::vector<float> s;
    std::vector<float> o;
    for (int j = 0; j < 50; ++j) {
        o.push_back(float(j * 20));
        s.push_back(float(j * 10));
    }
    table("SO", s, o);
    ASSERT_EQ(call("PULS", {"I", "SO", "0", "1", "-1", "0"}), 0);
    const PulsOracle oracle(s, o, 0.0, 12.1, 1);
    const std::vector<double> want =
        oracle.pass({100, 200, -901, 300, 200}, PulsOracle::interp(100, oracle.outflow, oracle.indication), 100, 0, false);
    expect_close(values_of(slot_of("OUT")), want, 1e-5);
    EXPECT_EQ(VARLST.VALUE(3, slot_of("OUT")), M);
}

TEST_F(Routing, PulsRefusals) {
    struct Case {
        std::vector<float> in;
        int rows;
        std::string_view x;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{100}, 5, "0", {"  ERROR - NOT ENOUGH DATA VALUES TO ROUTE"}},
        {{100, 200}, 101, "0", {"  ERROR - STORAGE OUTFLOW PAIRED DATA EXCEEDS 100 POINTS"}},
        {{100, 200}, 1, "0", {"  ERROR - STORAGE OUTFLOW PAIRED DATA HAS FEWER THAN 2 POINTS"}},
        {{100, 200}, 5, "1", {"  ERROR - PULS X MUST BE LESS THAN 1"}},
        {{100, 200}, 5, "1.5", {"  ERROR - PULS X MUST BE LESS THAN 1"}},
        {{M, -902}, 5, "0", {"  ERROR ALL FLOWS MISSING "}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("I", c.in);
        std::vector<float> s;
        for (int j = 0; j < c.rows; ++j) s.push_back(float(j));
        table("SO", s, s);
        EXPECT_EQ(call("PULS", {"I", "SO", c.x, "1", "-1", "0"}), -1);
        EXPECT_EQ(output(), c.lines);
    }
}

TEST_F(Routing, TableLookUp) {
    const std::vector<float> tx = {0, 1, 2, 4, 8, 16, 32};
    const std::vector<float> ty = {5, 6, 8, 8, 0, -16, 100};
    const auto linear = [&](double v, bool extrapolate) {
        if (v <= tx.front()) return double(ty.front());
        if (v >= tx.back()) {
            if (!extrapolate) return double(ty.back());
            return ty[5] + (ty[6] - ty[5]) * (v - tx[5]) / (tx[6] - tx[5]);
        }
        std::size_t j = 1;
        while (tx[j] < v) ++j;
        return ty[j - 1] + (ty[j] - ty[j - 1]) * (v - tx[j - 1]) / double(tx[j] - tx[j - 1]);
    };
    std::mt19937 random(3);
    for (int i = 0; i < 400; ++i) {
        // Points in random order, the ordinates themselves among them.
        const float v = i % 5 == 0 ? tx[random() % tx.size()] : float(random() % 4000) / 100.0F - 2.0F;
        for (const bool extrapolate : {false, true}) {
            float y = 0;
            const int32_t r = TBINTP(v, tx, ty, y, 7, extrapolate);
            EXPECT_NEAR(y, linear(v, extrapolate), 1e-4) << v;
            EXPECT_GE(r, 1);
            EXPECT_LE(r, 6);
        }
    }
}

}  // namespace
