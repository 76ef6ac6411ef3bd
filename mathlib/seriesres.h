// Set-up and close of a series result shared by the functions that run along
// one time series (accumulation, moving averages, lagging, repair of
// cumulative series).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Checks the call (FNPCHK with etype and, when eq is not empty, the
// same-times chain eq), creates the result on parameter 1's frame (STHDPV)
// and copies parameter 1's units and type to it. Returns the result slot, 0
// on failure (status -1).
int32_t start_series(std::span<const int32_t> etype, std::span<const int32_t> eq, int& status);

// For the functions that cannot work in place, after their check: creates
// the result on parameter 1's frame, refuses parameter 1 as the result
// (OUTCHK) and copies units and type. Returns the result slot, 0 on failure.
int32_t start_guarded(int& status);

// The result's NDATA, VKIND and NVHEAD from series slot s.
void finish_series(int32_t s, int32_t r);

// The first 8 characters of a series slot's data type, and setting them.
std::string_view type_of(int32_t slot);
void set_type(int32_t slot, std::string_view type);
// Sets the first 8 characters of a series slot's units.
void set_units(int32_t slot, std::string_view units);

// A smoothing called with only the series and N gets the option word
// "LEVEL3" as parameter 3.
void default_level_option();
