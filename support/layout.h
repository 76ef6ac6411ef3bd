// Fixed layouts and free-form lines: every formatted line of the program is
// produced here, so all output follows one set of rules.
//
// A layout is a parenthesised list of items separated by commas, as in
// "(1X,I6,2X,F12.6,2X,A,1X,A,2X,G14.6,2X,A)":
//   'text' "text"  written unchanged ('' inside '...' stands for one ')
//   A  Aw          a text in its own length / in w columns (a longer text is
//                  cut to its first w characters, a shorter one gets leading
//                  blanks)
//   Iw  Iw.m       an integer right-aligned in w columns, at least m digits
//   Fw.d           a real with d decimals
//   Ew.d           a real as 0.ddddE+xx (d significant digits)
//   Gw.d           a real in F form with d significant digits and 4 trailing
//                  blanks when it rounds into [0.1, 10**d), else as Ew.d;
//                  zero prints in F form
//   nX  TRn  TLn   move n columns right / left
//   Tn             move to column n (left too: later writes overwrite)
//   /              end the line, start the next
//   BN             blanks inside a number read as nothing (always so here)
//   r before an item or a parenthesised group repeats it: 3I5, 2(I3,1X).
// Commas next to "/" may be left out. A number too wide for its field fills
// the field with asterisks. A number whose digits all round to zero prints
// without a minus sign.
//
// Writing: items are taken in order. When the layout ends with items left, a
// new line begins and the layout starts again from its last top-level group
// (with that group's count), or from its start when it has none. When the
// items run out, output stops at the first data item of the layout left
// without a value; texts and moves before it are still written. Skipping
// columns (nX, Tn) writes nothing by itself: the line ends at the last
// character written.
//
// An integer item may go to F, E or G (G writes it as Iw); a text item may go
// to G (written as Aw). Any other mismatch of item and layout, and a
// malformed layout, is a programming error: a message naming the layout goes
// to standard error and the program stops through ABORT.
//
// Layouts are parsed once and kept in a small cache keyed by their text.
#pragma once

#include <concepts>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/units.h"

// One value to write: an integer, a real or a text.
using LayoutItem = std::variant<int64_t, double, std::string_view>;

// Formats items with a layout; one string per line produced (no line ends).
std::vector<std::string> fmt_lines(std::string_view layout, std::span<const LayoutItem> items);

// fmt_lines for a layout from outside the program (one a user typed): false,
// with no lines, when the layout is malformed or an item goes to a field that
// cannot take it; never stops the program.
bool fmt_lines_checked(std::string_view layout, std::span<const LayoutItem> items, std::vector<std::string>& lines);

// Free-form line: one blank, then the items one after another without
// separators: a text unchanged, an integer as I12, a real as G15.7. A line
// with no items is empty.
std::string free_line_items(std::span<const LayoutItem> items);

// One place to read a value into: an integer, a real or a text written in
// place (Aw takes the last size() characters of a wider field, and fills a
// narrower one out with blanks on the right; A alone reads size() columns).
using LayoutReadItem = std::variant<int32_t*, int64_t*, float*, double*, std::span<char>>;

// Statuses of reading (0 success).
constexpr int kLayoutBadField = 1;  // a number field that is not a number, or out of range
constexpr int kLayoutLineEnd = 2;   // the layout needs a further line for the items left

// Reads items from one line with a layout: each item from its columns; columns
// past the end of the line read as blanks. Blanks inside a number count as
// nothing and a blank number field reads as 0. Fw.d, Ew.d and Gw.d read a
// number with or without decimal point and exponent (E, D or a sign starts
// it); without a decimal point the last d digits are decimals. Items before a
// failing field keep what they read.
int read_fmt_items(std::string_view layout, std::string_view line,
                   std::span<const LayoutReadItem> out);

namespace layout_detail {

template <class T>
inline constexpr bool kUnsupported = false;

template <class T>
concept CharRange = std::ranges::contiguous_range<T> &&
                    std::same_as<std::remove_cv_t<std::ranges::range_value_t<T>>, char>;

// Appends x as items: numbers and texts (std::string, string_view, FixedText,
// char, spans of char) as one item each, ranges of them element by element.
template <class T>
void add_item(std::vector<LayoutItem>& v, const T& x) {
    if constexpr (std::is_same_v<T, LayoutItem>) {
        v.push_back(x);
    } else if constexpr (std::is_same_v<T, bool>) {
        static_assert(kUnsupported<T>, "a layout has no logical items");
    } else if constexpr (std::is_same_v<T, char>) {
        v.emplace_back(std::string_view(&x, 1));
    } else if constexpr (std::is_integral_v<T>) {
        v.emplace_back(static_cast<int64_t>(x));
    } else if constexpr (std::is_floating_point_v<T>) {
        v.emplace_back(static_cast<double>(x));  // exact for float
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        v.emplace_back(std::string_view(x));
    } else if constexpr (CharRange<const T>) {
        v.emplace_back(std::string_view(std::ranges::data(x), std::ranges::size(x)));
    } else if constexpr (std::ranges::range<const T>) {
        for (const auto& e : x) add_item(v, e);
    } else {
        static_assert(kUnsupported<T>, "not a layout item");
    }
}

// Appends x as read targets: integer and real variables, texts written in
// place (FixedText, std::span<char>, other char arrays), ranges of numbers
// element by element.
template <class T>
void add_target(std::vector<LayoutReadItem>& v, T&& x) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, LayoutReadItem>) {
        v.push_back(x);
    } else if constexpr (std::is_same_v<U, int32_t> || std::is_same_v<U, int64_t> ||
                         std::is_same_v<U, float> || std::is_same_v<U, double>) {
        static_assert(!std::is_const_v<std::remove_reference_t<T>>, "read target is const");
        v.emplace_back(&x);
    } else if constexpr (requires { { x.span() } -> std::same_as<std::span<char>>; }) {
        v.emplace_back(x.span());
    } else if constexpr (CharRange<U>) {
        v.emplace_back(std::span<char>(std::ranges::data(x), std::ranges::size(x)));
    } else if constexpr (std::ranges::range<U>) {
        for (auto& e : x) add_target(v, e);
    } else {
        static_assert(kUnsupported<T>, "not a layout read target");
    }
}

}  // namespace layout_detail

// fmt("(1X,I5,F8.2,A)", n, x, name): the lines of the items in the layout.
template <class... T>
std::vector<std::string> fmt(std::string_view layout, const T&... items) {
    std::vector<LayoutItem> v;
    (layout_detail::add_item(v, items), ...);
    return fmt_lines(layout, v);
}

// free_line("COUNT=", n): the free-form line of the items.
template <class... T>
std::string free_line(const T&... items) {
    std::vector<LayoutItem> v;
    (layout_detail::add_item(v, items), ...);
    return free_line_items(v);
}

// Writes each line to a unit; returns the first failing unit status, else 0.
inline int write_lines(int unit, std::span<const std::string> lines) {
    for (const std::string& line : lines) {
        if (const int status = unit_write(unit, line); status != 0) return status;
    }
    return 0;
}

// Formats items with a layout and writes the lines to a unit (unit status).
template <class... T>
int write_fmt(int unit, std::string_view layout, const T&... items) {
    return write_lines(unit, fmt(layout, items...));
}

// Writes the free-form line of the items to a unit (unit status).
template <class... T>
int write_free(int unit, const T&... items) {
    return unit_write(unit, free_line(items...));
}

// read_fmt("(I6,F15.3,2A10)", line, n, x, date1, date2): reads the items of a
// line into the variables; 0 or a kLayout... status.
template <class... T>
int read_fmt(std::string_view layout, std::string_view line, T&&... out) {
    std::vector<LayoutReadItem> v;
    (layout_detail::add_target(v, std::forward<T>(out)), ...);
    return read_fmt_items(layout, line, v);
}
