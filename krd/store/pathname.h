// Pathnames: "/A/B/C/D/E/F/", six parts A to F each preceded by a slash and
// one slash after the last, so exactly seven slashes. Parts never contain
// "/" and may be empty. A pathname holds printable characters (codes 32 to
// 126) and at most 392 characters (parts of at most 64; 80 and 32 with
// "LONG" off).
//
// Part positions are 1-based columns in the pathname text: for part k (index
// k-1 of the arrays) its first column, last column and length; an empty part
// has length 0 and first = last = the column after its opening slash.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Checks path(1 .. npath). status:
//   0 valid; 6 valid after null characters were turned into blanks in place;
//  -1 no leading "/"; -2 no "/" at npath; -3 not seven slashes;
//  -4 npath below 7; -5 npath above 392; -6 a character outside 32..126
//  (its code and position are reported).
// Any negative status is reported on the library's message unit at message
// level 3 or more. Positions beyond the text read as blanks.
// Reads: KRDLAY.max_path (the report). Writes: MUNIT (the report).
void ZPVALD(std::span<char> path, int32_t npath, int& status);

// Locates the six parts of the text (up to its last non-blank). status 0, or
// -1 when fewer than seven slashes were found; parts located before the
// failure keep their columns, the others have length 0 and columns 0. Text
// before the first slash and after the seventh is ignored.
void ZPPOSN(std::string_view path, std::span<int32_t, 6> first, std::span<int32_t, 6> last,
            std::span<int32_t, 6> length, int& status);

// Splits path(1 .. npath) into the six part texts (blank-padded or cut to
// each text's size) and their lengths. status as ZPPOSN; a blank pathname
// gives blank parts, lengths 0 and status -1.
void ZPSPLT(std::span<char> a, int32_t& na, std::span<char> b, int32_t& nb, std::span<char> c,
            int32_t& nc, std::span<char> d, int32_t& nd, std::span<char> e, int32_t& ne,
            std::span<char> f, int32_t& nf, std::string_view path, int32_t npath, int& status);

// Builds a pathname from six parts (each trimmed of leading and trailing
// blanks, cut at 64 characters; characters below 32 and "/" inside a part
// become "?"). The output is blank-filled first; npath = characters used.
// When the parts do not fit the output (or the longest pathname allowed),
// the part that does not fit is cut and the result ends in slashes so that
// it still holds seven slashes (an output of fewer than 7 characters is all
// slashes). Never fails, never writes outside the output.
// Reads: KRDLAY.max_path.
void ZPFORM(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
            std::string_view e, std::string_view f, std::span<char> path, int32_t& npath);

// ZPFORM from the parts cut to the given lengths: a length above the longest
// part allowed is held to it, a length below 1 makes the part empty.
// Reads: KRDLAY (max_path, max_part).
void ZPFRMN(std::string_view a, int32_t na, std::string_view b, int32_t nb, std::string_view c,
            int32_t nc, std::string_view d, int32_t nd, std::string_view e, int32_t ne,
            std::string_view f, int32_t nf, std::span<char> path, int32_t& npath);

// Applies part assignments "A=BASIN,C=FLOW" (one-letter upper-case keys A to
// F, at most 12 items, values at most 64 characters) to the part texts.
// lengths in: -2 marks a part that may not be assigned. lengths out: -1 part
// not assigned, 0 or more the assigned value's length; lengths[0] is -10 when
// the text assigned no part at all. A later item for a part replaces an
// earlier one; other keys, lower-case ones included, are ignored.
void ZPASGN(std::string_view text, std::span<char> a, std::span<char> b, std::span<char> c,
            std::span<char> d, std::span<char> e, std::span<char> f,
            std::span<int32_t, 6> lengths);
