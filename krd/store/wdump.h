// Word tables of the damaged-file reports: each word of a run of file words
// as an integer, as characters, as a real and as bytes.
#pragma once

#include <cstdint>
#include <span>

// Writes a heading line and one line per word: words[0 .. count-1], the i-th
// numbered `first` + i - 1 as a file word address (with its record and word
// within the record). A count of 0 or less writes the heading only; a count
// beyond the array is cut to it.
// Reads: BKDATW (the packing byte order). Writes: unit.
void ZWDUMP(int unit, std::span<const int32_t> words, int32_t first, int32_t count);
