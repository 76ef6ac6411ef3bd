// Conic reservoir and curve integral: "CONIC" converts storage to elevation or
// area, or elevation to storage or area, through a table whose surface area
// grows like a cone's cross-section between its elevations; "AVA" integrates a
// curve from its first X to each series value.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "state/varlst.h"

// The reservoir of a conic table, prepared once per call in double
// precision. Row 1 of the table holds (z0, S1), rows 2 .. n + 1 the
// elevations E(k) and areas A(k). Segment k lies from E(k) to E(k + 1); its
// cone apex lies f(k) below E(k), or it is a prism when its areas are equal.
// Segments of zero height are left out of the walk.
struct ConicTable {
    int32_t n = 0;                              // elevations
    std::span<const float> elevation;           // E(1 .. n)
    std::span<const float> area;                // A(1 .. n)
    std::array<double, NPFV> depth{};           // f(k)
    std::array<double, NPFV> storage{};         // S(k), storage at E(k)
    std::array<bool, NPFV> prism{};             // segment k has equal areas
    std::array<int32_t, NPFV> walk{};           // segments of positive height, in order
    std::array<double, NPFV> walk_top{};        // E(k + 1) of each segment of the walk
    std::array<double, NPFV> walk_storage{};    // S(k + 1) of each segment of the walk
    int32_t nwalk = 0;
};

// "CONIC": series parameter 1 through conic table parameter 2; parameter 3
// "S" (storage) or "E" (elevation) in, parameter 4 "A" (area) or the other
// quantity out, parameter 5 (optional) the factor of table storage to series
// storage.
void CONIC(int& status);

// The element loop of CONIC over the first n values: flags above 2 give RMISS
// with flag 3, elements with a mask entry above 0 are left alone, others are
// converted with the input flag. status -1 after its message for decreasing
// elevations or a parameter that is not valid, -1 without one for too few
// rows or a value below the table (the loop stops there).
void CONWRK(std::span<const float> values, std::span<const int32_t> flags,
            std::span<const int32_t> mask, std::span<float> result,
            std::span<int32_t> result_flags, int32_t n, std::span<const float> table_x,
            std::span<const float> table_y, int32_t rows, bool storage_in, bool area_out,
            float factor, int& status);

// Storage value (times factor) to elevation and area; status -1 below S1.
void CONSEL(double factor, const ConicTable& table, double storage, double& elevation,
            double& area, int& status);

// Elevation to storage (divided by factor) and area; status -1 below E1.
void CONELS(double factor, const ConicTable& table, double elevation, double& storage,
            double& area, int& status);

// "AVA": the integral of table parameter 2 from its first X to each value of
// series parameter 1, plus the start value parameter 3 (default 0).
void AVA(int& status);
