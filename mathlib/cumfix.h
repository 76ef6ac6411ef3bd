// Repair of cumulative series, whose values may only rise: "FIXCUMP" raises
// or removes values below the highest seen before them, "FIXNCDC" resolves
// runs of a recorder's marker value ended by the amount of the whole run, and
// "SPKENP" keeps a running value that rises by less than 200 at a time and
// starts afresh on 1 October. None of them consults the IF mask.
#pragma once

#include <cstdint>
#include <span>

// Option codes of FXCUMW (position of the letter in "CM").
enum CumOption : int32_t {
    kCumRaise = 1,    // "C": raised to the running maximum
    kCumMissing = 2,  // "M": made missing
};

// Option codes of FXNCDW (position of the letter in "MU", less one).
enum MarkerOption : int32_t {
    kMarkerMissing = 0,  // "M": the run and its ending value missing
    kMarkerShare = 1,    // "U": the ending value shared over the run
};

// "FIXCUMP"(series, option): a value below the running maximum of the valid
// values (flag below 3) before it is raised to it ("C", keeping its flag) or
// made missing ("M"). -1 with "*** ERROR : " letter " NOT A VALID FLAG" for
// another option letter.
void FIXCUMP(int& status);

// The worker of "FIXCUMP" over elements 1 .. n; status 0.
void FXCUMW(std::span<const float> v, int32_t n, int32_t option, std::span<const int32_t> f,
            std::span<float> rv, std::span<int32_t> rf, int& status);

// "FIXNCDC"(series, marker, option): a run of k values equal to the marker
// (within 0.0001) ended by a value V becomes k + 1 elements of V / (k + 1)
// ("U") or missing ("M", or when V is a missing value); a run at the series'
// end is missing. Missing elements get the first missing value of the list
// with flag 3.
void FIXNCDC(int& status);

// The worker of "FIXNCDC" over elements 1 .. n; status 0.
void FXNCDW(std::span<const float> v, int32_t n, float marker, int32_t option,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status);

// "SPKENP"(series): elements with a flag above 0 are missing; a valid value
// is kept when it rises above the running value by less than 200, else the
// running value replaces it. A valid value on 1 October from 00:10 to 01:30
// restarts the running value at itself (0 when negative). -1 when no element
// before the last has flag 0.
void SPKENP(int& status);
