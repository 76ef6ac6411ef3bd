// The register file: named values kept between runs.
//
// "REGISTER.FIL" in the directory named by TEMP (else TMP, else the current
// directory) holds one line per 4-character key (upper-cased), either a text
// of up to 99 characters or a pair of integers:
//
//   column 1 blank, 2-5 key, 6 ":", 7 type (S text, N pair), 8-9 the value's
//   length (two digits), 10 ":", 11-109 the value
//
// A pair is 30 characters: a blank and each integer in 14 columns with at
// least 13 digits ("-" in the first column of a negative one), the second
// after a blank. A set rewrites the whole file under an exclusive lock, so
// runs that set values at the same time keep each other's values.
//
// Statuses: 0 success, -1 failure. A failed get blanks the text and sets the
// length to 0, or sets both integers to -9999. A failed set leaves the file
// as it was. A register file that is a device or a FIFO is neither read nor
// written: every operation fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The register file's name: TEMP (else TMP, else ".") and "/REGISTER.FIL".
// A set that fails is reported by its caller under this name.
// Reads: the environment.
std::string register_file_name();

// Stores text(1 .. n) under key. n negative: the text's whole length; at most
// 99 characters are kept; n = 0 removes the key. A value holding a line break
// is refused.
void SSTR(std::string_view key, std::string_view text, int n, int& status);
// text = the value stored under key (blank-padded or cut to text's length),
// length = its stored length. Fails when the key holds no text.
void GSTR(std::string_view key, std::span<char> text, int& length, int& status);
// Stores the pair (i1, i2) under key.
void SNUM(std::string_view key, int32_t i1, int32_t i2, int& status);
// The pair stored under key. Fails when the key holds no pair.
void GNUM(std::string_view key, int32_t& i1, int32_t& i2, int& status);
