/*
 * Searches, trims, scans, justifies and refills blank-padded texts whose columns count from 1.
 * clip() turns the 1-based positions of a caller into a 0-based half-open Extent inside the text,
 * and position() turns a found index back, so that 0 stays free to mean "none". SCANIN and SCANEX
 * share scan() and set_run(), and LJUST builds on SUBTRM. Nothing is kept between calls; the views
 * that trimmed(), stripped() and columns_of() return point into the caller's storage.
 */
#include "support/fixtext.h"

#include <cmath>
#include <string>

namespace {

// 0-based half-open index range [lo, hi) inside a text.
struct Extent {
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool empty() const { return lo >= hi; }
};

// The 1-based positions first .. first+len-1 clipped to a text of size size.
Extent clip(std::size_t size, int64_t first, int64_t len) {
    if (len <= 0) return {};
    // Works in 64 bits so that first + len - 1 cannot overflow for int arguments. With first = -1,
    // len = 4 and size 10 the positions -1 .. 2 become lo = 0, hi = 2: the part before column 1 is
    // lost, not shifted.
    const int64_t lo = std::max<int64_t>(first, 1) - 1;
    const int64_t hi = std::min<int64_t>(first + len - 1, static_cast<int64_t>(size));
    if (lo >= hi) return {};
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

int position(std::size_t index) { return static_cast<int>(index) + 1; }

// Walks the scan range of SCANIN/SCANEX (clipped to the text) in scan order
// and returns the 1-based position of the first character for which hit()
// holds; 0 when there is none.
template <class Hit>
int scan(std::string_view text, int start, int count, Hit hit) {
    if (count > 0) {
        const Extent r = clip(text.size(), start, count);
        for (std::size_t i = r.lo; i < r.hi; ++i)
            if (hit(text[i])) return position(i);
    } else if (count < 0) {
        // A backward scan covers start+count+1 .. start: start 5 with count -3 gives positions 3
        // .. 5, visited as 5, 4, 3. Widening before the negation keeps the lowest int from
        // overflowing.
        const Extent r = clip(text.size(), int64_t{start} + count + 1, -int64_t{count});
        for (std::size_t i = r.hi; i > r.lo; --i)
            if (hit(text[i - 1])) return position(i - 1);
    }
    return 0;
}

// The character set run set(set_start .. set_start+set_len-1), clipped.
std::string_view set_run(std::string_view set, int set_start, int set_len, Extent& r) {
    r = clip(set.size(), set_start, set_len);
    return set.substr(r.lo, r.hi - r.lo);
}

}  // namespace

int NBLAST(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return static_cast<int>(n);
}

int BKNOT(std::string_view text, std::string_view pattern) {
    const std::size_t p = pattern.size();
    if (p == 0 || text.size() < p) return 0;
    // i is the 1-based start of the sub-field, from the last place where the pattern fits down to
    // 1; "ab  " against " " stops at 2.
    for (std::size_t i = text.size() - p + 1; i > 0; --i)
        if (text.substr(i - 1, p) != pattern) return position(i - 1);
    return 0;
}

int BKFIND(std::string_view text, std::string_view pattern) {
    // rfind would report an empty pattern as found at the end of the text.
    if (pattern.empty()) return 0;
    const std::size_t i = text.rfind(pattern);
    return i == std::string_view::npos ? 0 : position(i);
}

int FWNOT(std::string_view text, std::string_view pattern) {
    const std::size_t p = pattern.size();
    if (p == 0 || text.size() < p) return 0;
    for (std::size_t i = 0; i + p <= text.size(); ++i)
        if (text.substr(i, p) != pattern) return position(i);
    return 0;
}

void TOUPPR(std::span<char> text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

void TOLOWR(std::span<char> text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

void SUBTRM(std::string_view text, int f, int n, int& first, int& count) {
    first = 0;
    count = 0;
    const Extent r = clip(text.size(), f, n);
    if (r.empty()) return;
    const std::string_view field = text.substr(r.lo, r.hi - r.lo);
    const std::size_t lo = field.find_first_not_of(' ');
    if (lo == std::string_view::npos) return;
    const std::size_t hi = field.find_last_not_of(' ');
    // lo counts from the start of the sub-field, so r.lo is added to give a position in the whole
    // text: "  ab c " with f = 2, n = 5 gives lo = 1, first = 3, count = 4.
    first = position(r.lo + lo);
    count = static_cast<int>(hi - lo + 1);
}

void NBSPAN(std::string_view text, int& first, int& last) {
    last = NBLAST(text);
    first = last == 0 ? 0 : FWNOT(text, " ");
}

int SCANIN(std::string_view text, int start, int count, std::string_view set,
           int set_start, int set_len, int& which) {
    which = 0;
    Extent r;
    const std::string_view run = set_run(set, set_start, set_len, r);
    if (run.empty()) return 0;
    std::size_t found = 0;
    const int pos = scan(text, start, count, [&](char c) {
        found = run.find(c);
        return found != std::string_view::npos;
    });
    // found still holds the index of the hit, since scan() stops there. The place counts from
    // set_start even when clipping moved the start of the run: set_start 3 and found 1 give 2 + 1
    // + 1 - 3 + 1 = 2.
    if (pos != 0)
        which = set_len == 1 ? set_start : static_cast<int>(r.lo + found) + 1 - set_start + 1;
    return pos;
}

int SCANEX(std::string_view text, int start, int count, std::string_view set,
           int set_start, int set_len) {
    Extent r;
    // An empty run contains no character, so SCANEX then returns the first position scanned.
    const std::string_view run = set_run(set, set_start, set_len, r);
    return scan(text, start, count,
                [&](char c) { return run.find(c) == std::string_view::npos; });
}

void BLKFIL(std::span<char> text) { std::fill(text.begin(), text.end(), ' '); }

void REPCHR(std::span<char> text, std::string_view ch) {
    std::fill(text.begin(), text.end(), ch.empty() ? ' ' : ch.front());
}

void LJUST(std::string_view source, int f, int n, std::span<char> target, int t) {
    int first = 0;
    int count = 0;
    SUBTRM(source, f, n, first, count);
    // Copied out first: the source may be the target itself.
    const std::string moved(count > 0 ? source.substr(first - 1, count) : std::string_view{});
    const Extent r = clip(target.size(), t, n);
    const int64_t field_start = int64_t{t} - 1;  // 0-based index of the field's first position
    for (std::size_t i = r.lo; i < r.hi; ++i) {
        // When t is below 1 the field starts left of the target and its first characters are
        // dropped: t = 0 gives field_start -1, so column 1 takes moved[1].
        const auto j = static_cast<std::size_t>(static_cast<int64_t>(i) - field_start);
        target[i] = j < moved.size() ? moved[j] : ' ';
    }
}

void LJUST(std::span<char> text, int f, int n, int t) {
    LJUST(std::string_view(text.data(), text.size()), f, n, text, t);
}

void RJUST(std::span<char> text) {
    const auto n = static_cast<std::size_t>(NBLAST(std::string_view(text.data(), text.size())));
    if (n == 0 || n >= text.size()) return;
    // Everything after position n is blank, so a rotation moves the first n
    // characters to the end and leaves blanks in front.
    std::rotate(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), text.end());
}

void NOBLNK(std::string_view source, std::span<char> target, int& count) {
    std::size_t k = 0;
    for (const char c : source) {
        if (k == target.size()) break;
        if (c != ' ') target[k++] = c;
    }
    count = static_cast<int>(k);
}

// A NaN among the three values gives false, because the comparison then fails.
bool EQTOL(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

void set_text(std::span<char> field, std::string_view text) {
    const std::size_t n = std::min(field.size(), text.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

std::string_view trimmed(std::string_view text) { return text.substr(0, static_cast<std::size_t>(NBLAST(text))); }

std::string_view stripped(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view columns_of(std::string_view text, int first, int last) {
    first = std::max(first, 1);
    // Once last is cut at the size, the test below also catches a first column past the end, for
    // which substr would throw.
    last = std::min<int64_t>(last, static_cast<int64_t>(text.size()));
    if (last < first) return {};
    return text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}
