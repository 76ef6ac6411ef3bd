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
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

template <std::size_t N>
class FixedText {
public:
    FixedText() { c_.fill(' '); }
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

    // Character at position pos (1-based).
    char& at(std::size_t pos) { return c_.at(pos - 1); }
    char at(std::size_t pos) const { return c_.at(pos - 1); }

    // The text up to its last non-blank character.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && c_[n - 1] == ' ') --n;
        return {c_.data(), n};
    }
    std::string str() const { return std::string(view()); }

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
