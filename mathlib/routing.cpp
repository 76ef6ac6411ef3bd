// Muskingum and modified Puls routing.
#include "mathlib/routing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr std::array<int32_t, 4> kMuskTypes{kParamRegular, kParamNumber, kParamNumber, kParamNumber};
constexpr std::array<int32_t, 6> kPulsTypes{kParamRegular, kParamPaired, kParamNumber,
                                            kParamNumber, kParamNumber, kParamNumber};

// A number of sub-reaches that is no whole number.
constexpr std::string_view kBadSteps = " ERROR - INVALID NUMBER OF ROUTING STEPS";

// A storage-indication segment this steep (outflow per unit of storage
// indication) passes the inflow through.
constexpr float kPulsSteep = 1.999F;


// TBSRCH: the segment TBINTP found last, for the whole run.
struct TableSearch {
    int32_t IREM = 1;
};
TableSearch TBSRCH;

// The interval of a series in hours, from its first two times (days).
float interval_hours(int32_t slot) { return (VARLST.VTIME(2, slot) - VARLST.VTIME(1, slot)) * 24.0F; }

// Checks the routing call and its inflow's length; status -1 after the
// message.
void check_routing(std::span<const int32_t> etype, int& status) {
    FNPCHK(static_cast<int32_t>(etype.size()), etype, 0, {}, 0, {}, status);
    if (status != 0) return;
    if (VARLST.NDATA(FNPARM.IPARM(1)) < 2) {
        fn_fail(status, " ERROR - NOT ENOUGH DATA VALUES TO ROUTE");
    }
}

// Creates the result on the inflow's frame; a result other than the inflow
// takes its units, type, values and flags.
void start_routing(int& status) {
    STHDPV(1, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    if (r == s) return;
    copy_units_types(s, r);
    const int32_t n = VARLST.NDATA(s);
    std::ranges::copy(slot_values(s, n), VARLST.VALUE.column(r).begin());
    std::ranges::copy(slot_flags(s, n), VARLST.VFLAG.column(r).begin());
}

// The row of the storage-indication column for an indication: the first row
// l >= 2 with si < SI(l), else the last row (1-based). A non-decreasing column
// is searched from the row found last, so the time does not grow with the
// table; any other column from row 2.
class IndicationSearch {
public:
    IndicationSearch(std::span<const float> column, int32_t rows)
        : si_(column), rows_(rows), ordered_(std::is_sorted(column.begin(), column.begin() + rows)) {}

    int32_t row(float si) {
        if (!ordered_) {
            int32_t l = 2;
            while (l < rows_ && !(si < at(l))) ++l;
            return l;
        }
        int32_t l = last_;
        if (si < at(l)) {
            while (l > 2 && si < at(l - 1)) --l;
        } else {
            while (l < rows_ && !(si < at(l))) ++l;
        }
        last_ = l;
        return l;
    }

private:
    float at(int32_t l) const { return si_[static_cast<std::size_t>(l - 1)]; }

    std::span<const float> si_;
    int32_t rows_;
    bool ordered_;
    int32_t last_ = 2;
};

// Warns when a segment of the table makes the routing unstable: an outflow
// rise per unit of storage indication between 1 and 2 or above 2.
void check_puls_stability(std::span<const float> si, std::span<const float> o, int32_t rows) {
    int32_t first = 0;
    int32_t last = 0;
    for (int32_t j = 2; j <= rows; ++j) {
        const auto e = static_cast<std::size_t>(j - 1);
        const float width = si[e] - si[e - 1];
        if (width == 0.0F) continue;  // no slope to judge
        const float w = (o[e] - o[e - 1]) / width;
        if ((w > 1.0F && w < 2.0F) || w > 2.0F) {
            if (first == 0) first = j;
            last = j;
        }
    }
    if (first == 0) return;
    unit_write(LUOUT, "");
    write_fmt(LUOUT,
              "(' *** WARNING *** MODIFIED PULS ROUTING MAY BE',' NUMERICALLY UNSTABLE FOR OUTFLOWS "
              "BETWEEN ',F9.0,' TO ',F9.0/16X,' THE ROUTED HYDROGRAPH SHOULD BE EXAMINED FOR',"
              "' OSCILLATIONS OR OUTFLOWS GREATER THAN PEAK INFLOWS.'/16X,"
              "' THIS CAN BE CORRECTED BY DECREASING THE TIME',"
              "' INTERVAL OR INCREASING STORAGE (USE A LONGER REACH.)')",
              o[static_cast<std::size_t>(first - 2)], o[static_cast<std::size_t>(last - 1)]);
}

}  // namespace

int32_t TBINTP(float x, std::span<const float> tx, std::span<const float> ty, float& y, int32_t n,
               bool extrapolate) {
    n = std::min({n, static_cast<int32_t>(tx.size()), static_cast<int32_t>(ty.size())});
    if (n < 2) {
        y = n == 1 ? ty[0] : 0.0F;
        return 1;
    }
    const auto X = [&tx](int32_t i) { return tx[static_cast<std::size_t>(i - 1)]; };
    const auto Y = [&ty](int32_t i) { return ty[static_cast<std::size_t>(i - 1)]; };
    const auto segment = [&](int32_t r) {
        return X(r + 1) > X(r) ? Y(r) + (Y(r + 1) - Y(r)) * (x - X(r)) / (X(r + 1) - X(r)) : Y(r);
    };
    int32_t r = TBSRCH.IREM;
    if (r >= n || r < 1) r = n / 2;
    int32_t upper = n;
    // A table out of order could send the halving search round in circles:
    // it then ends in a plain scan.
    for (int32_t steps = 0;; ++steps) {
        if (steps > 4 * n + 16) {
            r = 1;
            while (r < n - 1 && x > X(r + 1)) ++r;
            y = x > X(r + 1) ? (extrapolate ? segment(r) : Y(n)) : x < X(r) ? Y(1) : segment(r);
            break;
        }
        if (x > X(r + 1)) {
            if (r + 1 < n) {
                r = std::min(std::max(r + 1, (r + upper) / 2), n - 1);
                continue;
            }
            y = extrapolate ? segment(r) : Y(n);
            break;
        }
        if (x < X(r + 1)) {
            if (x > X(r)) {
                y = segment(r);
            } else if (x == X(r)) {
                y = Y(r);
            } else if (r > 1) {
                upper = r;
                r /= 2;
                continue;
            } else {
                y = Y(1);
            }
            break;
        }
        y = Y(r + 1);
        break;
    }
    TBSRCH.IREM = r;
    return r;
}

void MUSKRT(int32_t nstps, float k, float x, float dt, std::span<float> values, int32_t n) {
    if (nstps < 1) return;
    const auto count = static_cast<std::size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(values.size())));
    const float kp = k / static_cast<float>(nstps);
    const float half = dt / 2.0F;
    const float d = kp - kp * x + half;
    const float c0 = (half - kp * x) / d;
    const float c1 = (kp * x + half) / d;
    const float c2 = (kp - kp * x - half) / d;
    for (int32_t pass = 1; pass <= nstps; ++pass) {
        if (count == 0) return;
        // Each value is tested once: the inflow before it is replaced, the
        // outflow after.
        float previous_in = values[0];
        bool previous_in_missing = ISMISS(previous_in);
        bool previous_out_missing = previous_in_missing;
        for (std::size_t j = 1; j < count; ++j) {
            const float in = values[j];
            const bool in_missing = ISMISS(in);
            if (!in_missing && !previous_in_missing && !previous_out_missing) {
                values[j] = c0 * in + c1 * previous_in + c2 * values[j - 1];
                previous_out_missing = ISMISS(values[j]);
            } else {
                previous_out_missing = in_missing;
            }
            previous_in = in;
            previous_in_missing = in_missing;
        }
    }
}

void MUSK(int& status) {
    check_routing(kMuskTypes, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    int32_t nstps = 0;
    if (!whole_parameter(2, kBadSteps, nstps, status)) return;
    const float k = FNPARM.PVAL(3);
    const float x = FNPARM.PVAL(4);
    const float dt = interval_hours(s);
    if (nstps >= 1) {
        const float kp = k / static_cast<float>(nstps);
        if (!(kp - kp * x + dt / 2.0F > 0.0F)) {
            fn_fail(status, " ERROR - MUSKINGUM K AND X GIVE NO VALID COEFFICIENTS");
            return;
        }
        const float ratio = k / (static_cast<float>(nstps) * dt);
        const bool unstable = x > 0.0F ? ratio < 1.0F / (2.0F * (1.0F - x)) || ratio > 1.0F / (2.0F * x)
                                       : ratio < 0.5F;
        if (unstable) {
            write_fmt(LUOUT,
                      "(1X,'***** WARNING *****  POSSIBLE INSTABILITIES ','IN THE MUSKINGUM ROUTING'/"
                      "1X,'REDUCE NSTPS OR DECREASE YOUR COMPUTATION ','INTERVAL  ')");
        }
    }
    start_routing(status);
    if (status != 0) return;
    MUSKRT(nstps, k, x, dt, VARLST.VALUE.column(FNPARM.IOUT), VARLST.NDATA(s));
}

void PULSRT(std::span<float> values, int32_t n, float s0, float o0, const PulsTable& table, float x,
            int32_t nstps, float f, bool instantaneous, int& status) {
    status = 0;
    const auto count = static_cast<std::size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(values.size())));
    const int32_t rows = std::min({table.n, kPulsMaxRows, static_cast<int32_t>(table.storage.size()),
                                   static_cast<int32_t>(table.outflow.size())});
    std::size_t i0 = 0;
    while (i0 < count && ISMISS(values[i0])) ++i0;
    if (i0 == count) {
        fn_fail(status, " ERROR ALL FLOWS MISSING ");
        return;
    }
    if (rows < 2) {
        fn_fail(status, " ERROR - STORAGE OUTFLOW PAIRED DATA HAS FEWER THAN 2 POINTS");
        return;
    }
    nstps = std::max(nstps, 1);
    const auto reaches = static_cast<float>(nstps);
    const auto nrows = static_cast<std::size_t>(rows);
    // The table of one sub-reach: its storages, outflows and storage
    // indications; the caller's table is only read.
    std::array<float, kPulsMaxRows> storage{};
    std::array<float, kPulsMaxRows> outflow{};
    std::array<float, kPulsMaxRows> indication{};
    for (std::size_t j = 0; j < nrows; ++j) {
        storage[j] = table.storage[j] / reaches;
        outflow[j] = table.outflow[j];
    }
    const std::span<const float> st(storage.data(), nrows);
    const std::span<const float> ot(outflow.data(), nrows);
    const std::span<const float> si(indication.data(), nrows);
    s0 /= reaches;
    float si0 = 0.0F;
    if (s0 >= 0.0F) {
        // The initial storage indication from the table's outflow at S0; the
        // first outflow stays the one given.
        float table_outflow = 0.0F;
        TBINTP(s0, st, ot, table_outflow, rows, true);
        si0 = 0.5F * table_outflow + (1.0F - x) * f * s0;
    }
    for (std::size_t j = 0; j < nrows; ++j) indication[j] = (1.0F - x) * f * storage[j] + 0.5F * outflow[j];
    check_puls_stability(si, ot, rows);
    if (s0 < 0.0F) {
        o0 = values[i0];
        TBINTP(o0, ot, si, si0, rows, true);
    }
    const float first_inflow = values[i0];
    values[i0] = o0;
    const float largest = *std::max_element(ot.begin(), ot.end());
    IndicationSearch search(si, rows);
    // The outflow per unit of storage indication of each segment (row j - 1
    // to j at j), once per call; a segment of zero width has none.
    std::array<float, kPulsMaxRows> slope{};
    std::array<bool, kPulsMaxRows> flat{};
    for (std::size_t j = 1; j < nrows; ++j) {
        const float width = si[j] - si[j - 1];
        flat[j] = width == 0.0F;
        slope[j] = flat[j] ? 0.0F : (ot[j] - ot[j - 1]) / width;
    }
    for (int32_t pass = 1; pass <= nstps; ++pass) {
        float s_ind = si0;
        float b = o0;
        float u = pass == 1 ? first_inflow : o0;
        for (std::size_t j = i0 + 1; j < count; ++j) {
            if (ISMISS(values[j])) continue;
            const float d = values[j];
            s_ind = std::max(0.0F, instantaneous ? s_ind - b + (u + d) / 2.0F : s_ind - b + d);
            const auto l = static_cast<std::size_t>(search.row(s_ind) - 1);
            const float g = slope[l];
            if (flat[l]) {
                b = ot[l - 1];
            } else if (g >= kPulsSteep) {
                b = d;
            } else {
                const float routed = ot[l - 1] + (s_ind - si[l - 1]) * g;
                b = ot[0] > routed ? ot[0] : routed;
                if (routed > largest) {
                    unit_write(LUOUT, "");
                    write_fmt(LUOUT,
                              "(' WARNING --- ROUTED OUTFLOW (',F8.0,') IS GREATER THAN MAXIMUM OUTFLOW (',"
                              "F8.0,') IN STORAGE-OUTFLOW TABLE')",
                              routed, largest);
                }
            }
            values[j] = x > 0.0F ? std::max(0.0F, b - (d - b) * x / (1.0F - x)) : std::max(0.0F, b);
            u = d;
        }
        if (!instantaneous) {
            // Period averages: each element with the last one before it that
            // is not missing; missing elements stay.
            float previous = values[i0];
            for (std::size_t j = i0 + 1; j < count; ++j) {
                if (ISMISS(values[j])) continue;
                const float own = values[j];
                values[j] = (own + previous) / 2.0F;
                previous = own;
            }
        }
    }
}

void PULS(int& status) {
    check_routing(kPulsTypes, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const int32_t t = FNPARM.IPARM(2);
    const int32_t rows = VARLST.NDATA(t);
    if (rows > kPulsMaxRows) {
        fn_fail(status, " ERROR - STORAGE OUTFLOW PAIRED DATA EXCEEDS 100 POINTS");
        return;
    }
    if (rows < 2) {
        fn_fail(status, " ERROR - STORAGE OUTFLOW PAIRED DATA HAS FEWER THAN 2 POINTS");
        return;
    }
    const float x = FNPARM.PVAL(3);
    if (!(x < 1.0F)) {
        fn_fail(status, " ERROR - PULS X MUST BE LESS THAN 1");
        return;
    }
    int32_t nstps = 0;
    if (!whole_parameter(4, kBadSteps, nstps, status)) return;
    const float f = 12.1F / interval_hours(s);
    const bool instantaneous = VARLST.TYPES(s).view().substr(0, 8) == "INST-VAL";
    start_routing(status);
    if (status != 0) return;
    const int32_t k = t - NTS;
    const PulsTable table{VARLST.PDX.column(k), VARLST.PDY.column(k), rows};
    PULSRT(VARLST.VALUE.column(FNPARM.IOUT), VARLST.NDATA(s), FNPARM.PVAL(5), FNPARM.PVAL(6), table, x,
           nstps, f, instantaneous, status);
}
