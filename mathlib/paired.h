// Paired-data operations: "EDPD" edits one point of a curve in place, "MTHPD"
// does arithmetic on curves, "COMBP" joins two tables end to end, "MRGP" adds
// the curves of one table to another with the same ordinates, and "MATE"
// builds a table from two series by pairing their values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// "EDPD"(table, curve, index or "S", new X or "N", new Y).
void EDPD(int& status);

// "MTHPD"(table, curve or "A", operator, table or number, curve or "A"
// [, X low, X high]).
void MTHPD(int& status);

// "COMBP"(first table, second table [, mode 1 .. 5]).
void COMBP(int& status);

// "MRGP"(first table, second table, curve to add or 0 for all).
void MRGP(int& status);

// "MATE"(X series, Y series, option): a one-curve table of the pairs, sorted
// by X when the option begins with "S".
void MATE(int& status);

// Pairs the first n elements whose two flags are 0 into x and y, in order
// (sorted by x when option begins with "S"); count = pairs found. status -1
// after its message for fewer than 2 pairs or more pairs than x and y hold.
void MATEPR(std::span<const float> x_values, std::span<const int32_t> x_flags,
            std::span<const float> y_values, std::span<const int32_t> y_flags, int32_t n,
            std::span<float> x, std::span<float> y, int32_t& count, std::string_view option,
            int& status);
