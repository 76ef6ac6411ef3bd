// The shared pieces of every math function: spans over a slot, the common
// count, failing with a message and whole-number parameters.
#include "mathlib/fnkit.h"

#include <cmath>

std::span<float> slot_values(int32_t slot, int32_t n) { return first_n(VARLST.VALUE.column(slot), n); }
std::span<int32_t> slot_flags(int32_t slot, int32_t n) { return first_n(VARLST.VFLAG.column(slot), n); }
std::span<StoreTime> slot_times(int32_t slot, int32_t n) { return first_n(VARLST.VTIME.column(slot), n); }
std::span<int32_t> slot_quality(int32_t slot, int32_t n) {
    return first_n(VARLST.VQUAL.column(slot), n);
}
std::span<int32_t> mask_first(int32_t n) { return first_n(FNPARM.IFMASK.all(), n); }

std::size_t common_count(int32_t n, std::initializer_list<std::size_t> sizes) {
    const auto wanted = static_cast<std::size_t>(std::max<int32_t>(n, 0));
    return sizes.size() == 0 ? wanted : std::min(wanted, std::min(sizes));
}

void fn_fail_lines(int& status, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) write_free(LUOUT, line);
    status = -1;
}

bool whole_number(float x, float bias, int32_t& n) {
    const float biased = x + bias;
    if (!std::isfinite(biased)) return false;
    const double whole = std::trunc(static_cast<double>(biased));
    if (whole < static_cast<double>(INT32_MIN) || whole > static_cast<double>(INT32_MAX)) return false;
    n = static_cast<int32_t>(whole);
    return true;
}

bool whole_parameter(int32_t k, std::string_view message, int32_t& n, int& status, float bias) {
    if (whole_number(FNPARM.PVAL(k), bias, n)) return true;
    fn_fail(status, message);
    return false;
}
