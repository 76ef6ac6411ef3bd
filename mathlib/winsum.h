// The running sum of a window that moves along a series, shared by the
// moving averages and the lag smoothing: each step adds the elements that
// enter the window and removes those that leave, so a mean costs the same
// whatever the window's length.
//
// The sum is kept in double precision. A running sum keeps the rounding of
// every value it has held, so after a value far larger than the rest has
// left, the sum is taken afresh over the window; the bound of the rounding
// carried is followed step by step and compared with the sum of the window's
// magnitudes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

template <class Counted>
class WindowSum {
public:
    // values: the series; counted(i) (0-based) tells whether element i
    // takes part in the sum; the others are only counted as left out.
    WindowSum(std::span<const float> values, Counted counted)
        : values_(values), counted_(counted) {}

    // Moves the window to elements lo .. hi - 1 (0-based, hi at most the
    // series' length). Neither end may move back.
    void move_to(std::size_t lo, std::size_t hi) {
        if (lo >= hi_ || lo < lo_ || hi < hi_) {
            resum(lo, hi);
            return;
        }
        for (; hi_ < hi; ++hi_) step(hi_, 1.0);
        for (; lo_ < lo; ++lo_) step(lo_, -1.0);
        // Written so that a sum gone not-a-number is also taken afresh.
        if (!(carried_ <= kTolerance * magnitude_)) resum(lo_, hi_);
    }

    double sum() const { return sum_; }
    // Elements of the window that take part in the sum, and those left out.
    int32_t counted() const { return counted_n_; }
    int32_t left_out() const { return left_out_n_; }

private:
    // Rounding against the window's magnitude above which it is summed afresh:
    // far below the precision of a single-precision result.
    static constexpr double kTolerance = 0x1p-30;
    static constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

    void step(std::size_t i, double sign) {
        if (!counted_(i)) {
            left_out_n_ += sign > 0 ? 1 : -1;
            return;
        }
        const double x = values_[i];
        counted_n_ += sign > 0 ? 1 : -1;
        sum_ += sign * x;
        magnitude_ += sign * std::fabs(x);
        carried_ += kEpsilon * (std::fabs(sum_) + std::fabs(magnitude_));
    }

    void resum(std::size_t lo, std::size_t hi) {
        sum_ = magnitude_ = carried_ = 0.0;
        counted_n_ = left_out_n_ = 0;
        lo_ = hi_ = lo;
        for (; hi_ < hi; ++hi_) step(hi_, 1.0);
    }

    std::span<const float> values_;
    Counted counted_;
    std::size_t lo_ = 0;
    std::size_t hi_ = 0;
    double sum_ = 0.0;
    double magnitude_ = 0.0;  // sum of the counted values' magnitudes
    double carried_ = 0.0;    // bound of the rounding the sum carries
    int32_t counted_n_ = 0;
    int32_t left_out_n_ = 0;
};

// The centred windows of a smoothing: for each element j = first .. last
// (0-based) for which wanted(j) holds, the window j-h .. j+h shrunk
// symmetrically about j so that it stays within c .. b (c <= j <= b; near c
// first, so a window wider than c .. b reaches past b), and out(j, window,
// beyond) with the window's sums and the count of its positions past the
// series' end.
template <class Counted, class Wanted, class Out>
void centred_windows(std::span<const float> values, Counted counted, std::size_t c,
                     std::size_t b, std::size_t h, std::size_t first, std::size_t last,
                     Wanted wanted, Out out) {
    WindowSum<Counted> window(values, counted);
    for (std::size_t j = first; j <= last; ++j) {
        if (!wanted(j)) continue;
        std::size_t lo = j - h;
        std::size_t hi = j + h;
        if (j < c + h) {
            lo = c;
            hi = 2 * j - c;
        } else if (j + h > b) {
            lo = 2 * j - b;
            hi = b;
        }
        const std::size_t end = std::min(hi + 1, values.size());
        window.move_to(std::min(lo, end), end);
        out(j, window, static_cast<int32_t>(hi + 1 - end));
    }
}
