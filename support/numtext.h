// Numbers written into and read from fixed fields of a text.
//
// A field is text(p .. p+w-1), positions from 1. Numbers are read and written
// the way fixed-width formatted I/O does it (integer fields "Iw", real fields
// "Fw.d"), in the C locale: blanks inside a field read as nothing, an
// all-blank field reads as 0.
//
// Writers never write outside the text: when the field runs outside it, the
// field's positions that lie in the text are filled with "*", like a value
// that does not fit. Readers fail on a field that runs outside the text.
//
// Statuses: 0 success, -1 failure (the result is then -1 or -1.0).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Writes value right-justified into the field (blanks on the left, "-" before
// a negative value). A value that does not fit, or w above 99, fills the field
// with "*". w of 0 or less writes nothing.
void ITOTXT(int32_t value, std::span<char> text, int p, int w);

// The integer in the field: an optional sign as the first non-blank, then
// digits; blanks anywhere are ignored. Fails for p < 1, w < 1 or w > 50, a
// field running past the text, anything else in it, or a value outside
// 32 bits.
int32_t TXTTOI(std::string_view text, int p, int w, int& status);

// The integer read from the whole text as one field; -1 when it is not an
// integer (or the text is empty) -- indistinguishable from a field holding -1.
int32_t FLDTOI(std::string_view text);

// Writes value in fixed-point form with d decimals (rounded), right-justified
// into the field. A magnitude below 1 shows "0" before the point when the
// field has room for it; with d = 0 the point is still written ("12."). Needs
// 0 <= d < w <= 99; otherwise, and for a value that does not fit or is not
// finite, the field is filled with "*". w of 0 or less writes nothing.
void RTOTXT(float value, std::span<char> text, int p, int w, int d);

// The real number in the field. From the first non-blank on, only digits,
// blanks, "." and "E" may appear, and "+" or "-" only as the first non-blank
// itself (so a signed exponent fails). The number is [sign] mantissa [E
// digits] with at least one mantissa digit and at most one "."; blanks are
// ignored; a number without a point is a whole number. An all-blank or empty
// field is 0.0 with status 0. Fails for p < 1, w < 0, w > 99, a field running
// past the text, or a value too large for single precision.
float TXTTOR(std::string_view text, int p, int w, int& status);
