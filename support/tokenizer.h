// Line tokenizer and word lists.
//
// LINTOK splits a run of a line into fields by a character-class table that
// each caller owns and may change (TOKINI, TOKCLS). WORDLS splits a text into
// words at blanks and commas. KVLIST splits a list of one-letter KEY=VALUE
// items.
//
// Positions and columns count from 1. Every result array is a span whose
// size is the caller's capacity: nothing is written past it, and item 1 of a
// result (field, word or key-value item 1) is held at index 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Character-class table. Word 0 is the marker kTokTabReady once the table is
// set up; words 1..127 are the entries of the characters with codes 0..126
// (word = code + 1), each class * 100 + code within the class. Characters
// with codes 127..255 have no entry and are always ordinary.
using TOKTAB = std::array<int32_t, 128>;

constexpr int32_t kTokTabReady = -7456;

// Character classes, and the two ending classes that mark the end of a run.
enum TokenClass : int32_t {
    kTokOrdinary = 0,
    kTokDelimiter = 1,
    kTokBlank = 2,
    kTokQuote = 3,
    kTokEndOfRun = 4,       // the run ended inside an ordinary field
    kTokUnclosedQuote = 5,  // the run ended inside a quoted field never closed
};

// Field limit of LINTOK when the caller does not set one.
constexpr int kLintokDefaultLimit = 500;

// Sets up the table when its marker is not kTokTabReady (all characters
// ordinary). Then: k = 0 gives classes 1, 2 and 3 their default characters
// (delimiters , = / > ( ), the blank, the quotes " and '); k not 0 with l
// negative gives class k its default characters; k not 0 with l >= 0 gives
// class k the characters text(f..l) (none when l < f).
void TOKINI(int k, std::string_view text, int f, int l, TOKTAB& table);

// Every entry of class k becomes ordinary; then each character text(i), i from
// f to l, gets class k with code i. Positions outside the text, and positions
// above 99 (the code must stay below 100), are ignored.
void TOKCLS(int k, std::string_view text, int f, int l, TOKTAB& table);

// Splits line(p..p+n-1) into fields. count in: -m sets the field limit to m,
// 0 or more gives kLintokDefaultLimit; the limit is further cut to the
// smallest span size. count out: the number of fields found. For field j
// (index j-1): first column, length, and the class and code of what ended it
// (a TokenClass; kTokEndOfRun and kTokUnclosedQuote have code 1). A quoted
// field starts after its opening quote and its length excludes both quotes;
// a delimiter where a field could start makes an empty field at the
// delimiter's column. An uninitialised table is first given all defaults.
void LINTOK(std::string_view line, int p, int n, int& count, std::span<int> first,
            std::span<int> length, std::span<int> eclass, std::span<int> ecode,
            TOKTAB& table);

// Splits the text (up to its last non-blank) into at most m words at blanks
// and commas; a comma where a word should start is an empty word (first = last
// = the comma's column, length 0). count = words found, cut to the span sizes.
void WORDLS(std::string_view text, int m, int& count, std::span<int> first,
            std::span<int> last, std::span<int> length);

// Splits a list of one-letter KEY=VALUE items (at most m, cut to the span
// sizes). keys gets each item's key letter, a blank when the key is not a
// single letter; vfirst, vlast and vlength give each value's columns. A value
// that runs into the next key with no blank or comma between them ends just
// before that key's letter.
void KVLIST(std::string_view text, int m, int& count, std::span<char> keys,
            std::span<int> vfirst, std::span<int> vlast, std::span<int> vlength);
