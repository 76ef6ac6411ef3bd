#include "support/numtext.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/fixtext.h"

namespace {

constexpr int kMaxWidth = 99;
constexpr int kMaxIntegerReadWidth = 50;

// True when text(p .. p+w-1) lies wholly inside a text of the given size.
bool field_inside(std::size_t size, int p, int w) {
    return p >= 1 && w >= 0 && int64_t{p} - 1 + w <= static_cast<int64_t>(size);
}

// Writes image right-justified into the field text(p .. p+w-1), blanks on
// its left. With no image, an image longer than w, or a field running outside
// the text, the field's positions inside the text are filled with "*".
void put_field(std::span<char> text, int p, int w, std::optional<std::string_view> image) {
    if (w <= 0) return;
    const int64_t lo = std::max<int64_t>(p, 1) - 1;
    const int64_t hi = std::min<int64_t>(int64_t{p} - 1 + w, static_cast<int64_t>(text.size()));
    if (lo >= hi) return;
    const auto field = text.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    if (!image || image->size() > static_cast<std::size_t>(w) || !field_inside(text.size(), p, w)) {
        std::fill(field.begin(), field.end(), '*');
        return;
    }
    const std::size_t pad = field.size() - image->size();
    std::fill_n(field.begin(), pad, ' ');
    std::copy(image->begin(), image->end(), field.begin() + static_cast<std::ptrdiff_t>(pad));
}

// Reads an integer field: blanks ignored, an optional sign as the first
// non-blank, then digits. All blank (or empty) reads 0.
bool read_integer(std::string_view field, int32_t& value) {
    int64_t magnitude = 0;
    bool negative = false;
    bool seen_sign = false;
    bool seen_digit = false;
    for (const char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !seen_sign && !seen_digit) {
            seen_sign = true;
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            seen_digit = true;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > int64_t{INT32_MAX} + 1) return false;
        } else {
            return false;
        }
    }
    if (seen_sign && !seen_digit) return false;
    const int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Reads a real field already past the character test: [sign] mantissa
// [E digits], blanks ignored, at least one mantissa digit, at most one point,
// no point in the exponent. A value beyond single precision fails; one too
// small for it reads as the nearest representable value.
bool read_real(std::string_view field, float& value) {
    std::string number;
    bool seen_point = false;
    bool seen_exponent = false;
    bool mantissa_digit = false;
    bool exponent_digit = false;
    for (const char c : field) {
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            (seen_exponent ? exponent_digit : mantissa_digit) = true;
        } else if (c == '.') {
            if (seen_point || seen_exponent) return false;
            seen_point = true;
        } else if (c == 'E') {
            if (seen_exponent || !mantissa_digit) return false;
            seen_exponent = true;
        } else if (!((c == '+' || c == '-') && number.empty())) {
            return false;
        }
        number += c;
    }
    if (!mantissa_digit || (seen_exponent && !exponent_digit)) return false;
    // strtof follows the C locale, which the program never changes.
    errno = 0;
    const float v = std::strtof(number.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(v)) return false;
    value = v;
    return true;
}

}  // namespace

void ITOTXT(int32_t value, std::span<char> text, int p, int w) {
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    const std::string_view image(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    put_field(text, p, w, w <= kMaxWidth ? std::optional(image) : std::nullopt);
}

int32_t TXTTOI(std::string_view text, int p, int w, int& status) {
    int32_t value = 0;
    if (w < 1 || w > kMaxIntegerReadWidth || !field_inside(text.size(), p, w) ||
        !read_integer(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(w)), value)) {
        status = -1;
        return -1;
    }
    status = 0;
    return value;
}

int32_t FLDTOI(std::string_view text) {
    int32_t value = 0;
    if (text.empty() || !read_integer(text, value)) return -1;
    return value;
}

void RTOTXT(float value, std::span<char> text, int p, int w, int d) {
    if (w <= 0) return;
    if (w > kMaxWidth || d < 0 || d >= w || !std::isfinite(value)) {
        put_field(text, p, w, std::nullopt);
        return;
    }
    // Largest image: sign, 39 integer digits, point, 98 decimals.
    std::array<char, 160> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%#.*f", d, static_cast<double>(value));
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
        put_field(text, p, w, std::nullopt);
        return;
    }
    std::string_view image(buf.data(), static_cast<std::size_t>(n));
    // "0.50" becomes ".50" (and "-0.50" "-.50") when only that fits.
    if (image.size() > static_cast<std::size_t>(w)) {
        const std::size_t zero = image.front() == '-' ? 1 : 0;
        if (image.substr(zero, 2) == "0.") {
            if (zero == 1) buf[1] = '-';
            image.remove_prefix(1);
        }
    }
    put_field(text, p, w, image);
}

float TXTTOR(std::string_view text, int p, int w, int& status) {
    status = -1;
    if (w > kMaxWidth || !field_inside(text.size(), p, w)) return -1.0F;
    int first = 0;
    int count = 0;
    SUBTRM(text, p, w, first, count);
    if (count == 0) {
        status = 0;
        return 0.0F;
    }
    const std::string_view rest = text.substr(static_cast<std::size_t>(first - 1),
                                              static_cast<std::size_t>(p + w - first));
    float value = 0.0F;
    if (!read_real(rest, value)) return -1.0F;
    status = 0;
    return value;
}
