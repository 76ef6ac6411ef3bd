// Estimation of flagged values: linear, with end fills, and cumulative.
#include "mathlib/estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "mathlib/fnkit.h"
#include "mathlib/seriesres.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

// Argument kinds for start_series: the series, the whole number read as the gap, and the flag
// letter, which estimate_call takes as text from PARNAM(3).
constexpr std::array<int32_t, 3> kEstimateTypes{kExpectSeries, kParamNumber, kExpectAny};


// kLinear fills only runs with a good value on both sides. kLinearEnds also extends the nearest
// good value over a leading or trailing run, and kCumulative fills only between equal or rising
// ends.
enum class EstimateMode { kLinear, kLinearEnds, kCumulative };

// The warnings of one call, each written at most once, in this order.
struct Marks {
    bool beginning = false;
    bool end = false;
    bool flagged_anchor = false;
    bool not_estimated = false;  // too many flagged values, or (ESTPPT) left alone
};

// The element loop shared by the three workers, on 0-based arrays of n
// elements; d and j are 0-based positions.
class Estimator {
public:
    // Each span must hold at least n elements, since first(n) does not check; estimate ensures
    // this by taking the smallest size.
    Estimator(std::span<const float> v, std::span<const int32_t> f, std::span<float> rv,
              std::span<int32_t> rf, std::size_t n, int32_t gap, int32_t threshold, EstimateMode mode)
        : v_(v.first(n)), f_(f.first(n)), rv_(rv.first(n)), rf_(rf.first(n)), n_(n), gap_(gap),
          t_(threshold), mode_(mode) {}

    // Passes over the leading flagged run so that d is the first good element, or n_ when there is
    // none, then lets walk handle the rest. An empty series ends in the error branch with status
    // -1.
    int run() {
        std::size_t d = 0;
        while (d < n_ && flagged(d)) {
            copy(d);
            marks_.beginning = true;
            ++d;
        }
        // This fill comes before the length test, so it can happen even when the call fails: with
        // n_ = 5 and d = 2, elements 0 and 1 are filled, then status becomes -1 because only three
        // elements remain.
        if (mode_ == EstimateMode::kLinearEnds && d >= 1 && d + 1 < n_ && within_gap(d)) {
            for (std::size_t m = 0; m < d; ++m) take(m, d);
        }
        int status = 0;
        // d never exceeds n_, so the unsigned difference cannot wrap. Flagged elements after d
        // count too: one good value followed by three flagged ones passes.
        if (n_ - d < 4) {  // fewer than four elements from the first good one on
            write_free(LUOUT, " ** ERROR -  INSUFFICIENT NUMBER OF POINTS FOR ESTIMATION");
            status = -1;
        } else {
            walk(d);
        }
        report();
        return status;
    }

private:
    // The threshold splits good from flagged: at 2, a value with flag 1 is still good and can
    // anchor an interpolation.
    bool flagged(std::size_t i) const { return f_[i] >= t_; }
    bool within_gap(std::size_t k) const { return static_cast<int64_t>(k) <= gap_; }

    void copy(std::size_t i) {
        rv_[i] = v_[i];
        rf_[i] = f_[i];
    }
    // Element i takes value and flag of the good element g.
    void take(std::size_t i, std::size_t g) {
        rv_[i] = v_[g];
        rf_[i] = f_[g];
    }

    // Fills d+1 .. j-1 from the value at d with the slope per element, in
    // single precision.
    void interpolate(std::size_t d, std::size_t j, float slope) {
        // An anchor is below the threshold but may still carry a positive flag, such as 1 or 2
        // when the threshold is 3. The run is filled all the same, with a warning.
        if (f_[j] > 0 || f_[d] > 0) marks_.flagged_anchor = true;
        const float a = v_[d];
        for (std::size_t m = d + 1; m < j; ++m) {
            // Each value is computed from the anchor, not from its neighbour, so rounding does not
            // build up. With 10 at d = 2 and 16 at j = 5 the slope is 2, and elements 3 and 4
            // become 12 and 14.
            rv_[m] = a + static_cast<float>(m - d) * slope;
            rf_[m] = kFlagEstimated;
        }
    }

    // A run of k flagged values between the good elements d and j.
    void close_run(std::size_t d, std::size_t j, std::size_t k) {
        const float a = v_[d];
        const float b = v_[j];
        // j - d equals k + 1, the number of steps across the run, so it is at least 2 here.
        const float slope = (b - a) / static_cast<float>(j - d);
        if (mode_ != EstimateMode::kCumulative) {
            if (within_gap(k)) interpolate(d, j, slope);
            else marks_.not_estimated = true;
            return;
        }
        if (std::fabs(b - a) < 0.0001F) {
            interpolate(d, j, 0.0F);  // equal ends, whatever the run's length
        } else if (b - a > 0.0001F && within_gap(k)) {
            interpolate(d, j, slope);
        } else {
            // Reached by a falling pair of ends or a rising run longer than the gap; the run keeps
            // the flagged copies that walk already wrote.
            marks_.not_estimated = true;
        }
    }

    // Starts at a good element d and moves d to each later good one. Flagged elements are first
    // copied unchanged and overwritten only if close_run accepts their run, so a refused run keeps
    // its input values and flags.
    void walk(std::size_t d) {
        copy(d);
        std::size_t k = 0;
        for (std::size_t j = d + 1; j < n_; ++j) {
            if (flagged(j)) {
                copy(j);
                ++k;
                // Set in every mode, so the warning also appears when the trailing run is filled
                // below.
                if (j + 1 == n_) marks_.end = true;
                continue;
            }
            if (k > 0) close_run(d, j, k);
            k = 0;
            copy(j);
            d = j;
        }
        // k is still positive only when the series ends in a flagged run; d is then the last good
        // element, whose value and flag are repeated to the end.
        if (mode_ == EstimateMode::kLinearEnds && k > 0 && within_gap(k)) {
            for (std::size_t m = d + 1; m < n_; ++m) take(m, d);
        }
    }

    void report() const {
        if (marks_.beginning) write_free(LUOUT, " ** WARNING: FLAGGED DATA AT BEGINNING OF RECORD");
        if (marks_.end) write_free(LUOUT, " ** WARNING: FLAGGED DATA AT END OF RECORD");
        if (marks_.flagged_anchor) write_free(LUOUT, " ** WARNING: INTERPOLATION BETWEEN FLAGGED VALUES");
        if (marks_.not_estimated) {
            write_free(LUOUT, mode_ == EstimateMode::kCumulative
                                  ? " ** WARNING: SOME POINTS WERE NOT ESTIMATED"
                                  : " ** WARNING: TOO MANY MISSING POINTS BETWEEN NON MISSING VALUES");
        }
    }

    std::span<const float> v_;
    std::span<const int32_t> f_;
    std::span<float> rv_;
    std::span<int32_t> rf_;
    std::size_t n_;
    int32_t gap_;
    int32_t t_;
    EstimateMode mode_;
    Marks marks_;
};

void estimate(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
              std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf,
              EstimateMode mode, int& status) {
    // A negative n counts as 0, and no array is read or written beyond the shortest one.
    const std::size_t count = std::min({static_cast<std::size_t>(std::max(n, 0)), v.size(), f.size(),
                                        rv.size(), rf.size()});
    status = Estimator(v, f, rv, rf, count, gap, threshold, mode).run();
}

// The front routine shared by the three functions.
void estimate_call(EstimateMode mode, int& status) {
    const int32_t r = start_series(kEstimateTypes, {}, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    // A gap of 0 fills no run, except that kCumulative still fills between equal ends, where the
    // gap is not consulted.
    int32_t gap = 0;
    if (!whole_parameter(2, " ERROR - INVALID NUMBER OF POINTS TO ESTIMATE", gap, status)) return;
    const std::string_view word = FNPARM.PARNAM(3).view();
    if (NBLAST(word) > 1) write_free(LUOUT, "*** WARNING : USING FIRST FLAG ONLY");
    // An empty word becomes a blank, which is not in the list and so fails as an invalid flag.
    const char letter = word.empty() ? ' ' : word.front();
    const std::size_t at = std::string_view("EQM").find(letter);
    if (at == std::string_view::npos) {
        fn_fail(status, "*** ERROR : ", letter, " NOT A VALID FLAG");
        return;
    }
    // The letter's place gives the lowest flag to be estimated: E is 1, Q is 2 and M is 3, so E
    // takes in flags 1 and up while M takes in only 3 and up.
    const auto threshold = static_cast<int32_t>(at) + 1;
    estimate(VARLST.VALUE.column(s), VARLST.NDATA(s), gap, threshold, VARLST.VFLAG.column(s),
             VARLST.VALUE.column(r), VARLST.VFLAG.column(r), mode, status);
    // Set whatever status estimate returned, so a result with too few points still gets the
    // source's count and kind.
    VARLST.NDATA(r) = VARLST.NDATA(s);
    VARLST.VKIND(r) = VARLST.VKIND(s);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(s);
}

}  // namespace

void ESTLIN(int& status) { estimate_call(EstimateMode::kLinear, status); }
void ESTLIN2(int& status) { estimate_call(EstimateMode::kLinearEnds, status); }
void ESTPPT(int& status) { estimate_call(EstimateMode::kCumulative, status); }

// The three workers run on plain arrays without the variable slots, and use the threshold as given
// instead of deriving it from a letter.
void ESTLNW(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status) {
    estimate(v, n, gap, threshold, f, rv, rf, EstimateMode::kLinear, status);
}

void ESTL2W(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status) {
    estimate(v, n, gap, threshold, f, rv, rf, EstimateMode::kLinearEnds, status);
}

void ESTPPW(std::span<const float> v, int32_t n, int32_t gap, int32_t threshold,
            std::span<const int32_t> f, std::span<float> rv, std::span<int32_t> rf, int& status) {
    estimate(v, n, gap, threshold, f, rv, rf, EstimateMode::kCumulative, status);
}
