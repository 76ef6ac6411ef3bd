// The line reader: the only way the program obtains a command line.
#pragma once

#include <cstdint>
#include <span>

// Requests of PREAD.
enum PreadRequest : int {
    kReadNext = 0,    // deliver the next line through the scratch unit
    kReadGiven = 1,   // deliver text1 (a line just read) through the scratch unit
    kExpandOnly = 2,  // expand the function keys of text1 into text2
    kReadText = 3,    // deliver the next line in text1; request = its length
};

// Results of request kReadText besides the line's length.
constexpr int kReadEnd = -1;      // end of the input
constexpr int kReadTooLong = -2;  // text1 holds the line's first characters

// Reads, expands, echoes, logs and hands over one line. unit: a negative
// value only reloads the function keys; the first non-negative one becomes the
// input unit; requests 0 and 1 set it to the scratch unit, from which the
// caller then reads one record (end of file = end of the input).
void PREAD(int32_t& unit, std::span<char> text1, std::span<char> text2, int& request);

// PREAD(unit, ..., 0) with work texts of its own: the command loop's way to
// the next line.
void PRDNXT(int32_t& unit);
