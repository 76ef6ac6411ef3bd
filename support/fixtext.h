// Fixed-length text.
//
// Every text of the system has a declared length and is padded with blanks.
// In this API:
//  - a text that is only read is a std::string_view; its size() is the
//    declared length;
//  - a text written in place is a std::span<char> over blank-padded storage;
//    its size() is the declared length and nothing is written outside it;
//  - positions count from 1 (column 1 is the first character), as users,
//    layouts and stored files count them; 0 means "none". Routines convert to
//    0-based indices internally and check every bound against the size.
//  - FixedText<N> is the storage for a declared length N: blank-filled on
//    construction, viewable as either of the two forms above.
//  - TableText<N> is the same storage left unwritten on construction, for the
//    entries of a large static table that are each assigned before they are
//    read: start-up then writes none of the table. Until assigned, its
//    characters are zero bytes (static or value-initialised storage).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/abort.h"

template <std::size_t N, bool BlankFilled = true>
class FixedText {
public:
    FixedText() requires BlankFilled { c_.fill(' '); }
    FixedText() requires(!BlankFilled) = default;
    FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit from text is the point

    // Copies s, cut at N or blank-padded to N (Fortran assignment).
    FixedText& assign(std::string_view s) {
        const std::size_t n = std::min(s.size(), N);
        std::copy_n(s.begin(), n, c_.begin());
        std::fill(c_.begin() + static_cast<std::ptrdiff_t>(n), c_.end(), ' ');
        return *this;
    }
    FixedText& operator=(std::string_view s) { return assign(s); }

    static constexpr std::size_t size() { return N; }
    std::string_view view() const { return {c_.data(), N}; }
    std::span<char> span() { return {c_.data(), N}; }
    operator std::string_view() const { return view(); }  // NOLINT
    operator std::span<char>() { return span(); }          // NOLINT

    // Character at position pos (1-based); a position outside 1 .. N stops
    // the program through ABORT.
    char& at(std::size_t pos, const std::source_location& where = std::source_location::current()) {
        return c_[checked(pos, where)];
    }
    char at(std::size_t pos, const std::source_location& where = std::source_location::current()) const {
        return c_[checked(pos, where)];
    }

    // The text up to its last non-blank character.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && c_[n - 1] == ' ') --n;
        return {c_.data(), n};
    }
    std::string str() const { return std::string(view()); }

private:
    static std::size_t checked(std::size_t pos, const std::source_location& where) {
        if (pos < 1 || pos > N) index_fault("text position", static_cast<int64_t>(pos), 1, N, where);
        return pos - 1;
    }

public:

    // Two texts are equal when they match once both are blank-filled.
    friend bool operator==(const FixedText& a, const FixedText& b) { return a.c_ == b.c_; }
    friend bool operator==(const FixedText& a, std::string_view b) {
        return a.trimmed() == b.substr(0, std::min(b.size(), b.find_last_not_of(' ') + 1));
    }

    char* data() { return c_.data(); }
    const char* data() const { return c_.data(); }

private:
    std::array<char, N> c_;
};

template <std::size_t N>
using TableText = FixedText<N, false>;

// ---------------------------------------------------------------------------
// Operations on fixed-length texts. A "blank" is the space character only.
// Sub-fields and scan ranges that run outside a text are clipped to it:
// nothing is read or written outside a text.

// Position of the last non-blank character; 0 for an all-blank or empty text.
int NBLAST(std::string_view text);

// Largest i for which text(i .. i+P-1) differs from the pattern (P = its
// length); 0 when the text is shorter than the pattern, the pattern is empty,
// or every such sub-field equals the pattern.
int BKNOT(std::string_view text, std::string_view pattern);

// Largest i for which text(i .. i+P-1) equals the pattern (last occurrence);
// 0 when there is none, the text is shorter or the pattern is empty.
int BKFIND(std::string_view text, std::string_view pattern);

// Smallest i for which text(i .. i+P-1) differs from the pattern; 0 when the
// text or the pattern is empty, the text is shorter, or there is none. With
// " " it is the first non-blank position.
int FWNOT(std::string_view text, std::string_view pattern);

// In place: "a".."z" become "A".."Z" (TOUPPR), "A".."Z" become "a".."z"
// (TOLOWR); every other byte stays.
void TOUPPR(std::span<char> text);
void TOLOWR(std::span<char> text);

// Trimmed extent of the sub-field text(f .. f+n-1): first = position (in the
// whole text) of its first non-blank, count = characters from there to its
// last non-blank inclusive. Both 0 when n <= 0 or the sub-field is all blank.
void SUBTRM(std::string_view text, int f, int n, int& first, int& count);

// last = NBLAST(text); first = first non-blank position (0 when last is 0).
void NBSPAN(std::string_view text, int& first, int& last);

// Scans the text from start over count positions (count > 0 forward over
// start .. start+count-1, count < 0 backward over start down to
// start+count+1, nearest first; 0 scans nothing). The character set is the
// run set(set_start .. set_start+set_len-1).
//
// SCANIN returns the position of the first character met that is in the set,
// 0 when none. which: 0 when none; set_start itself for a one-character set;
// otherwise the matched character's place in the set (1 = the set's first
// character). A set length of 0 or less finds nothing.
int SCANIN(std::string_view text, int start, int count, std::string_view set,
           int set_start, int set_len, int& which);
// SCANEX returns the position of the first character met that is not in the
// set; 0 when every character of the range is in it.
int SCANEX(std::string_view text, int start, int count, std::string_view set,
           int set_start, int set_len);

// Every position becomes a blank.
void BLKFIL(std::span<char> text);
// Every position becomes the first character of ch (a blank when ch is empty).
void REPCHR(std::span<char> text, std::string_view ch);

// Left-justifies the sub-field source(f .. f+n-1) into the field
// target(t .. t+n-1): its trimmed characters go first, the rest of the field
// becomes blanks; an all-blank sub-field blanks the whole field. Source and
// target may be the same text (the second form), also with overlapping fields.
void LJUST(std::string_view source, int f, int n, std::span<char> target, int t);
void LJUST(std::span<char> text, int f, int n, int t);

// Right-justifies in place: the characters up to the last non-blank move to
// the end of the text, leading blanks with them; the front becomes blanks.
void RJUST(std::span<char> text);

// Copies the source's non-blank characters in order to target(1), target(2),
// ... until the target is full; count = characters copied. Target positions
// after count keep their contents.
void NOBLNK(std::string_view source, std::span<char> target, int& count);

// text(first .. last), clipped to the text; empty when last < first.
std::string_view columns_of(std::string_view text, int first, int last);

// The text up to its last non-blank character ("" when all blank).
std::string_view trimmed(std::string_view text);
// The text from its first to its last non-blank character.
std::string_view stripped(std::string_view text);

// Fortran assignment of a text to a field: text copied, cut at the field's
// length or blank-padded to it.
void set_text(std::span<char> field, std::string_view text);

// True when |a - b| is not greater than tol.
bool EQTOL(float a, float b, float tol);
