/*
 * Keeps the fixed table of record data types and turns a type number into its three-letter code.
 * The lookup is a plain scan of constant data and depends on no file or setting. The row count is
 * written both here and in the header: raising it without adding a row would leave a row with
 * number 0 and an empty code, and type 0, which ZDTYPE uses for no known type, would then stop
 * giving "UND".
 */
#include "krd/store/datatypes.h"

// The hundreds give the family (1 time series, 2 paired data, 3 text,
// 4 grids, 5 ratings); a number ending in 5 is the doubles variant of the one
// ending in 0 before it.
const std::array<KrdDataType, 41> KRDTYP{{
    {100, "RTS", "Regular-interval time series"},
    {101, "RTP", "Regular-interval time series pattern"},
    {105, "RTD", "Regular-interval time series doubles"},
    {110, "ITS", "Irregular-interval time series"},
    {111, "ITP", "Irregular-interval time series pattern"},
    {115, "ITD", "Irregular-interval time series doubles"},
    {200, "PD ", "Paired Data"},
    {205, "PDD", "Paired Data doubles"},
    {300, "TXT", "Text Data"},
    {400, "GUT", "Gridded - Undefined grid with time"},
    {401, "GU ", "Gridded - Undefined grid"},
    {410, "GHT", "Gridded - HRAP grid with time reference"},
    {411, "GH ", "Gridded - HRAP grid"},
    {420, "GAT", "Gridded - Albers with time reference"},
    {421, "GA ", "Gridded - Albers"},
    {430, "GST", "Gridded - SHG with time reference"},
    {431, "GS ", "Gridded - SHG"},
    {500, "RGN", "Generalized Rating"},
    {501, "RGI", "Generalized Rating series"},
    {505, "RND", "Generalized Rating doubles"},
    {510, "RSM", "Simple Rating"},
    {511, "RSI", "Simple Rating series"},
    {515, "RMD", "Simple Rating doubles"},
    {520, "RCS", "Composite Rating"},
    {521, "RCI", "Composite Rating series"},
    {525, "RSD", "Composite Rating doubles"},
    {530, "RCP", "Compound Rating"},
    {531, "RPI", "Compound Rating series"},
    {535, "RPD", "Compound Rating doubles"},
    {540, "RPR", "Periodic Rating"},
    {541, "RRI", "Periodic Rating series"},
    {545, "RRD", "Periodic Rating doubles"},
    {550, "RPV", "Periodic Values"},
    {551, "RVI", "Periodic Values series"},
    {555, "RVD", "Periodic Values doubles"},
    {560, "RST", "Stream Rating"},
    {561, "RTI", "Stream Rating series"},
    {565, "RT2", "Stream Rating doubles"},
    {570, "RCN", "Conic Reservoir Rating"},
    {571, "RCF", "Conic Reservoir Rating series"},
    {575, "RN2", "Conic Reservoir Rating doubles"},
}};

// The view returned points at constant text that lives as long as the program, so callers may keep
// it. Codes keep their padding: 200 gives "PD " with its blank.
std::string_view krd_type_code(int32_t number) {
    for (const KrdDataType& t : KRDTYP)
        if (t.number == number) return t.code;
    // Type 0 and gaps in the numbering, such as 102, end here.
    return kKrdTypeUndefinedCode;
}
