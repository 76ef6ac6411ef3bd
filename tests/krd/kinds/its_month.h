// Test helpers for an irregular series that fills one month (IR-MONTH):
// each store replaces the whole month, each read takes the whole month.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "krd/kinds/itsread.h"
#include "krd/kinds/itsstore.h"
#include "krd/store/ifltab.h"
#include "support/fixtext.h"

namespace itsmonth {

// Minutes after the base day, and values; the status of the read that gave them.
struct Month {
    std::vector<int32_t> times;
    std::vector<float> values;
    int32_t status = -99;
};

// Stores the values over the month that begins on day `base`, replacing it:
// a last entry, a value not stored, ends the window at the month's end.
// The store's status.
inline int32_t store(std::span<int32_t> t, std::string_view path, int32_t base, Month m) {
    m.times.push_back(30 * 1440);
    m.values.push_back(kItsNoBlock);
    int32_t status = -99;
    ZSITS(t, path, m.times, m.values, static_cast<int32_t>(m.times.size()), base, {}, false, "FEET", "INST-VAL", {}, 0,
          kItsReplace, status);
    return status;
}

// The month that begins on day `base` as read (at most 1000 values).
inline Month read(std::span<int32_t> t, std::string_view path, int32_t base) {
    Month r;
    r.times.assign(1000, 0);
    r.values.assign(1000, 0.0f);
    std::vector<int32_t> flags(1000);
    FixedText<8> units, type;
    std::array<int32_t, 4> uhead{};
    int32_t n = 0, ibdate = 0, nuhead = 0;
    bool flags_found = false;
    ZRITS(t, path, base, 1, base + 30, 1440, r.times, r.values, 1000, n, ibdate, flags, false, flags_found,
          units.span(), type.span(), uhead, 4, nuhead, 0, r.status);
    r.times.resize(static_cast<std::size_t>(std::max(n, 0)));
    r.values.resize(static_cast<std::size_t>(std::max(n, 0)));
    return r;
}

}  // namespace itsmonth
