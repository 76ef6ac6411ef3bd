// Hydrologic routing of an inflow hydrograph (a regular time series of
// flows) through a reach split into NSTPS equal sub-reaches: "MUSK" by the
// Muskingum method, "PULS" by the modified Puls (storage-indication) method
// with a storage-outflow table. Both may work in place. A value counts as
// missing when ISMISS finds it in the missing-value list; flags are neither
// read nor written by the routing itself.
#pragma once

#include <cstdint>
#include <span>

// Largest storage-outflow table "PULS" takes.
constexpr int32_t kPulsMaxRows = 100;

// "MUSK"(inflow, NSTPS, K hours, X): status 0, or -1 after the message of a
// failed check (fewer than 2 values; K and X giving no valid coefficients).
// A possibly unstable setting is warned about and routed.
void MUSK(int& status);

// Routes values(1..n) in place NSTPS times by Muskingum with storage constant
// k (hours) for the whole reach, weighting x and interval dt (hours). A pair
// with a missing value restarts the recursion: the element keeps its inflow.
// NSTPS below 1 routes nothing.
void MUSKRT(int32_t nstps, float k, float x, float dt, std::span<float> values, int32_t n);

// "PULS"(inflow, storage-outflow table, X, NSTPS, S0, O0): status 0, or -1
// after the message of a failed check or of PULSRT.
void PULS(int& status);

// The storage-outflow table of one call: storages (of the whole reach,
// ascending) and outflows, rows 1 .. n.
struct PulsTable {
    std::span<const float> storage;
    std::span<const float> outflow;
    int32_t n = 0;
};

// Routes values(1..n) in place: s0 the initial storage, o0 the initial
// outflow (the first element not missing, and the first previous outflow of
// every pass); with s0 below 0 the first inflow is that outflow and the table
// gives the initial storage indication, else the indication comes from s0
// and the table's outflow at s0. x the weighting (below 1), nstps
// the sub-reaches, f the factor from storage to flow units of one interval
// (12.1 / interval hours), instantaneous the switch for instantaneous inflow
// (off: each pass ends by averaging successive outflows). The table is only
// read. status 0, or -1 with " ERROR ALL FLOWS MISSING ".
void PULSRT(std::span<float> values, int32_t n, float s0, float o0, const PulsTable& table, float x,
            int32_t nstps, float f, bool instantaneous, int& status);

// Linear interpolation of x in the table (tx ascending, rows 1 .. n, n >= 2):
// y out; below the first ordinate Y(1); beyond the last the last segment
// extended when extrapolate, else Y(n). The search starts from the segment
// found by the previous call (kept for the whole run); returns the segment.
int32_t TBINTP(float x, std::span<const float> tx, std::span<const float> ty, float& y, int32_t n,
               bool extrapolate);
