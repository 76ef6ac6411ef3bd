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
// Reads and writes: PRDCOM throughout, MACBUF (macro lines taken), FKTAB
// (reloaded when unit is negative), RAWST; reads the input file or the
// console (PRDRAW); writes the scratch unit IUSCR, the echo on IUOUT, the log
// file and, in learn mode, the macro file.
// Calls back: a line that begins with the command character runs its
// preprocessor command (PCMD) inside the call and is not handed over, so a
// call may load macros, rewrite the macro or function-key file or run a
// system command before it delivers a line.
void PREAD(int32_t& unit, std::span<char> text1, std::span<char> text2, int& request);

// PREAD(unit, ..., 0) with work texts of its own: the command loop's way to
// the next line.
// Reads and writes: as PREAD.
void PRDNXT(int32_t& unit);
