// Selection criteria of selective catalogs and pathname listings.
//
// Instructions such as "A=BASIN, C=FLOW, D=T-30D, E=1DAY, LW>01JAN2012,
// PR=MYPROG, S=TEXT" are read by ZSETCA into one static block of criteria,
// which ZMATCA then applies to each pathname and record. The block lives for
// the whole run; every ZSETCA call replaces it for every later ZMATCA call,
// except the substring, which only an "S=" replaces.
//
// Part values are patterns: BASIN (equals), BAS@ (begins with), @SIN (ends
// with), @AS@ (contains), and the same preceded by "#" for the negation. An
// empty value asks for an empty part; "#" alone for a non-empty one; "@",
// "@@", "#@" and "#@@" test nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"

// The test a part pattern makes.
enum PatternKind : int32_t {
    kPatNone = 1,
    kPatEquals = 2,
    kPatBegins = 3,
    kPatEnds = 4,
    kPatContains = 5,
    kPatNotEquals = 6,
    kPatNotBegins = 7,
    kPatNotEnds = 8,
    kPatNotContains = 9,
};

// The last-write test ("LW" word).
enum LastWriteMode : int32_t {
    kLwError = -1,  // the instructions held an error: no catalog may be made
    kLwNone = 0,
    kLwBefore = 1,  // "LW<"
    kLwOn = 2,      // "LW="
    kLwAfter = 3,   // "LW>"
};

// Literal characters kept for the patterns with a leading marker
// (@SIN, #BASIN, ...): a longer literal compares blanks past them.
constexpr std::size_t kMarkedLiteralKept = 20;

// The selection criteria (the catalog state's selection fields).
struct CatalogCriteria {
    std::array<FixedText<64>, 6> pattern;  // literal of each part A-F, markers removed
    std::array<int32_t, 6> kind{kPatNone, kPatNone, kPatNone, kPatNone, kPatNone, kPatNone};
    std::array<int32_t, 6> length{};       // literal characters compared
    int32_t lw_mode = kLwNone;
    int32_t lw_day = 0;                    // day number of the "LW" date
    bool program_test = false;
    FixedText<6> program;
    FixedText<100> substring;              // "S=" text
    int32_t substring_length = 0;          // 0: no substring test
};
extern CatalogCriteria CATSEL;

// Reads the (upper-case) instructions into CATSEL. LSELCA is true when a part
// assignment, a valid "LW" word or a "PR" word with "=" was found. An "LW"
// word without "<", "=" or ">" or with an unreadable date, and a "PR" word
// ending in "=", are reported at message level 1 or more and set lw_mode to
// kLwError, which the caller must test; the words after it and "S=" are then
// not read.
// Reads: the clock (a relative date in the D part, ZRELDT). Writes: CATSEL,
// MUNIT (errors, the date a relative D part stands for at level 3, traces).
void ZSETCA(std::string_view instructions, bool& LSELCA);

// match = true when the pathname and the record meet the criteria: the
// pathname contains the substring, or every part test, the last-write test
// (lwdate: the record's last-write date text) and the program test pass.
// first, last and length are the part columns ZPPOSN gives for the pathname.
// A negated begins-with or contains test accepts a part shorter than its
// literal (it can neither begin with nor contain it).
// Reads: CATSEL. Writes: MUNIT (traces).
void ZMATCA(std::string_view path, std::span<const int32_t, 6> first,
            std::span<const int32_t, 6> last, std::span<const int32_t, 6> length,
            std::string_view lwdate, std::string_view program, bool& match);

// A relative date word "T-7D", "D+1M", "M-1M", "Y+1Y" (anchor today, the
// first of this month or of this year; sign and count; unit days, months or
// years; at most 6 characters) is replaced in place by its date
// ("03JAN2012", blank-padded) and length = the date's length. Any other word,
// and a word of fewer than 9 characters (too short for the date), is left
// unchanged with length 0.
// Reads: the clock (today's date).
void ZRELDT(std::span<char> word, int32_t& length);
