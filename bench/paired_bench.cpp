// Table look-ups and extraction through FNDISP: RTABLE through a 10,000-point
// table, CONIC through a 1,000-row table, AVA, POLY of 5 coefficients and
// SELECT, each over 36,000 values (in random order for the look-ups), and
// MATE "S" of 10,000 pairs. Each iteration also runs the function's floor on
// the same arrays: a plain loop of binary search and linear interpolation
// for the look-ups, a plain polynomial loop, a plain copy of the elements in
// the hours, and std::sort of the pairs. Counters: "x_floor", the function's
// time over its floor's; "us_per_10k", microseconds per 10,000 values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "math_bench_util.h"
#include "mathlib/fndisp.h"
#include "support/dates.h"

namespace {

constexpr int32_t kCount = 36000;
constexpr int32_t kTablePoints = 10000;
// One leading row of zeros and 1,000 rows of data.
constexpr int32_t kConicRows = 1001;
constexpr int32_t kPairs = 10000;
constexpr int kQuietUnit = 62;

// The lambda turns the store's index from 1 into the vector's index from 0. The header length is
// set here because bench_fill_series leaves the header alone.
void fill_series(int32_t slot, const std::vector<float>& values) {
    bench_fill_series(slot, kKindRegular, static_cast<int32_t>(values.size()),
                      [&](int32_t i) { return values[static_cast<std::size_t>(i - 1)]; }, bench_hour);
    VARLST.NVHEAD(slot) = 5;
}

// x and y must be of equal length, as the count is taken from x alone. It is stored again in
// header item 3, so the two must agree.
void fill_table(int32_t slot, const std::vector<float>& x, const std::vector<float>& y) {
    bench_fill_table(slot, x, y);
    VARLST.NVHEAD(slot) = 68;
    VARLST.VHEAD(3, slot) = static_cast<int32_t>(x.size());
}

// The store with the series and tables of every benchmark.
struct Store {
    int32_t stage = 0, elevation = 0, mx = 0, my = 0;
    int32_t rating = 0, conic = 0, coefficients = 0;
    // Full size from the start, since the floors write it by index and never grow it.
    std::vector<float> result = std::vector<float>(kCount);
    int32_t result_slot = 0;  // a series the floors write, as the functions write theirs
    std::vector<float> cumulative;

    // All random data comes from one generator with a fixed seed, so every run measures the same
    // values. A draw added or moved changes all the data built after it.
    Store() {
        const int32_t day = YMDDAY(2000, 1, 1);
        // Comes before any bench_define, as it clears every slot. 36,000 hours are 1,500 days, so
        // the last value, at time 1500.0, falls inside the window.
        bench_empty_store(kQuietUnit, day, day + kCount / 24);
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> step(0.5F, 1.5F);

        std::vector<float> x{0.0F}, y{0.0F};
        // Each step is at least 0.5, so x rises strictly. The floors' binary search needs that
        // order, and their division needs x values that differ.
        for (int32_t i = 1; i < kTablePoints; ++i) {
            x.push_back(x.back() + step(rng));
            y.push_back(y.back() + step(rng) * 10.0F);
        }
        rating = bench_define("T", kKindPaired);
        fill_table(rating, x, y);
        // Running area under the curve by trapezoids, 0 at the first point. From (0, 0) to (1, 10)
        // it grows by (0 + 10) * 1 / 2 = 5.
        cumulative.assign(x.size(), 0.0F);
        for (std::size_t i = 1; i < x.size(); ++i) {
            cumulative[i] = cumulative[i - 1] + (y[i - 1] + y[i]) * (x[i] - x[i - 1]) / 2.0F;
        }
        // Stages are drawn within the table's x range, so no look-up depends on how values off its
        // ends are treated.
        std::uniform_real_distribution<float> in_table(x.front(), x.back());
        std::vector<float> values;
        for (int32_t i = 0; i < kCount; ++i) values.push_back(in_table(rng));
        stage = bench_define("STAGE", kKindRegular);
        fill_series(stage, values);

        std::vector<float> cx{0.0F}, cy{0.0F};
        float e = 100.0F, a = 100.0F;
        for (int32_t i = 1; i < kConicRows; ++i) {
            // Pushed before the step is added, so the first row after the zeros is exactly (100,
            // 100).
            cx.push_back(e);
            cy.push_back(a);
            e += step(rng);
            a += step(rng) * 50.0F;
        }
        conic = bench_define("C", kKindPaired);
        fill_table(conic, cx, cy);
        // Starts at the second row: from cx.front() some elevations would fall in the gap between
        // the row of zeros and 100.
        std::uniform_real_distribution<float> in_conic(cx[1], cx.back());
        std::vector<float> elevations;
        for (int32_t i = 0; i < kCount; ++i) elevations.push_back(in_conic(rng));
        elevation = bench_define("EL", kKindRegular);
        fill_series(elevation, elevations);

        coefficients = bench_define("P", kKindPaired);
        // The coefficients stand in the x column, where the floor of BM_POLY reads them; the zeros
        // only give y the same length.
        fill_table(coefficients, {0.5F, -0.25F, 0.125F, 0.0625F, -0.03125F}, {0, 0, 0, 0, 0});
        // Blank header items, so that the decoding succeeds.
        for (int w = 19; w <= 36; ++w) VARLST.VHEAD(w, coefficients) = 0x20202020;

        std::uniform_real_distribution<float> any(-1000.0F, 1000.0F);
        std::vector<float> px, py;
        for (int32_t i = 0; i < kPairs; ++i) {
            px.push_back(any(rng));
            py.push_back(any(rng));
        }
        result_slot = bench_define("FLOOR", kKindRegular);
        mx = bench_define("MX", kKindRegular);
        my = bench_define("MY", kKindRegular);
        fill_series(mx, px);
        fill_series(my, py);
    }
};

// Built by the first benchmark that asks for it. Each one calls this before measure, so the set-up
// is never in a measured time.
Store& store() {
    static Store s;
    return s;
}

// Runs out = name(words) through the dispatcher as "COMPUTE" sets it up.
void run(std::string_view name, std::initializer_list<std::string_view> words, std::string_view out) {
    // The binding is repeated on every call, so its cost counts in the function's time but not in
    // the floor's.
    bench_prepare(name, words, out);
    int status = 0;
    FNDISP(status);
    if (status != 0) std::abort();
    benchmark::ClobberMemory();
}

// Times the function and its floor alternately in each iteration.
template <class Fn, class Floor>
void measure(benchmark::State& state, int64_t values, Fn fn, Floor floor) {
    using clock = std::chrono::steady_clock;
    // Alternating the two spreads a change in machine speed over both totals, which keeps their
    // ratio steady. The library's own time for a case covers function and floor together, so the
    // counters are the figures to read.
    double fn_ns = 0.0, floor_ns = 0.0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        fn();
        const auto t1 = clock::now();
        floor();
        const auto t2 = clock::now();
        fn_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        floor_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    state.counters["x_floor"] = fn_ns / floor_ns;
    // Mean time per call in microseconds, scaled to 10,000 values: 720,000 ns over 36,000 values
    // is 720 * 10000 / 36000 = 200.
    state.counters["us_per_10k"] = fn_ns / static_cast<double>(n) / 1000.0 * 10000.0 / static_cast<double>(values);
}

// Binary search and linear interpolation of every series value in a table.
void interpolate_floor(int32_t series, int32_t table, int32_t first, std::vector<float>& out) {
    // Skips the first rows of the table, 1 for the conic's row of zeros and 0 for the rating.
    const auto x = std::span<const float>(VARLST.PDX.column(table - NTS)).subspan(static_cast<std::size_t>(first));
    const auto y = std::span<const float>(VARLST.PDY.column(table - NTS)).subspan(static_cast<std::size_t>(first));
    // The search must stop at the rows in use, because the column may be longer than the table. At
    // least 2 rows must remain for a segment to exist.
    const auto n = static_cast<std::size_t>(VARLST.NDATA(table) - first);
    for (int32_t i = 1; i <= kCount; ++i) {
        const float v = VARLST.VALUE(i, series);
        // upper_bound finds the first x above v, and the segment starts one before it. For x = {0,
        // 1, 2} and v = 1.5 it gives 2, so k = 1. The clamp keeps k + 1 inside the table: v = 2
        // gives 3, clamped to 2, so k = 1 again, and a v below the first x gives k = 0.
        const auto k = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::upper_bound(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), v) - x.begin()), 1, n - 1) - 1;
        out[static_cast<std::size_t>(i - 1)] = y[k] + (v - x[k]) * (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    }
    benchmark::DoNotOptimize(out.data());
}

void BM_RTABLE(benchmark::State& state) {
    Store& s = store();
    measure(state, kCount, [&] { run("RTABLE", {"STAGE", "T"}, "R1"); },
            [&] { interpolate_floor(s.stage, s.rating, 0, s.result); });
}

void BM_CONIC(benchmark::State& state) {
    Store& s = store();
    measure(state, kCount, [&] { run("CONIC", {"EL", "C", "E", "S"}, "R2"); },
            [&] { interpolate_floor(s.elevation, s.conic, 1, s.result); });
}

void BM_AVA(benchmark::State& state) {
    Store& s = store();
    measure(state, kCount, [&] { run("AVA", {"STAGE", "T"}, "R3"); },
            [&] {
                // The same search and interpolation as the floor of BM_RTABLE; the areas were
                // summed when the store was built, outside the timed part.
                interpolate_floor(s.stage, s.rating, 0, s.result);
                benchmark::DoNotOptimize(s.cumulative.data());
            });
}

void BM_POLY(benchmark::State& state) {
    Store& s = store();
    measure(state, kCount, [&] { run("POLY", {"STAGE", "P"}, "R4"); },
            [&] {
                // Table columns are numbered after the NTS series slots, so the slot is shifted
                // before PDX is read.
                const int32_t k = s.coefficients - NTS;
                const auto values = std::span<const float>(VARLST.VALUE.column(s.stage));
                const auto flags = std::span<const int32_t>(VARLST.VFLAG.column(s.stage));
                const auto out = VARLST.VALUE.column(s.result_slot);
                const auto out_flags = VARLST.VFLAG.column(s.result_slot);
                for (std::size_t i = 0; i < static_cast<std::size_t>(kCount); ++i) {
                    const double t = values[i];
                    // The power starts at t, so there is no constant term. For t = 2 the five
                    // terms are 1, -1, 1, 1 and -1, and the sum is 1. Double precision carries the
                    // fifth power of stages near 10,000, about 1e20, with less rounding than
                    // float.
                    double sum = 0.0, power = t;
                    for (int32_t c = 1; c <= 5; ++c) {
                        sum += VARLST.PDX(c, k) * power;
                        power *= t;
                    }
                    out[i] = static_cast<float>(sum);
                    // A missing input stays missing in the result, though its value is still
                    // computed; other flags become valid.
                    out_flags[i] = flags[i] == kFlagMissing ? kFlagMissing : kFlagValid;
                }
                benchmark::ClobberMemory();
            });
}

void BM_SELECT(benchmark::State& state) {
    Store& s = store();
    measure(state, kCount, [&] { run("SELECT", {"STAGE", "TIME", "0800_1700"}, "R5"); },
            [&] {
                std::size_t kept = 0;
                for (int32_t i = 1; i <= kCount; ++i) {
                    const float t = VARLST.VTIME(i, s.stage);
                    // The fraction of the day in minutes. Near day 1,500 a float time is only good
                    // to about a tenth of a minute, so without rounding a value at exactly 08:00
                    // or 17:00 could fall outside the limits.
                    const float minutes = std::round((t - std::floor(t)) * 1440.0F);
                    // 480 and 1020 are 08:00 and 17:00, both included, so 10 of every 24 hourly
                    // values are kept, packed without gaps.
                    if (minutes >= 480.0F && minutes <= 1020.0F) s.result[kept++] = VARLST.VALUE(i, s.stage);
                }
                benchmark::DoNotOptimize(s.result.data());
                benchmark::DoNotOptimize(kept);
            });
}

void BM_MATE(benchmark::State& state) {
    Store& s = store();
    // Allocated once, outside the timed floor.
    std::vector<std::pair<float, float>> pairs(kPairs);
    measure(state, kPairs, [&] { run("MATE", {"MX", "MY", "S"}, "R6"); },
            [&] {
                // Reloaded from the series each time, since otherwise every iteration after the
                // first would sort pairs already in order.
                for (int32_t i = 1; i <= kPairs; ++i) {
                    pairs[static_cast<std::size_t>(i - 1)] = {VARLST.VALUE(i, s.mx), VARLST.VALUE(i, s.my)};
                }
                // Only the first members are compared, so pairs with equal ones end in no set
                // order.
                std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                benchmark::DoNotOptimize(pairs.data());
            });
}

BENCHMARK(BM_RTABLE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CONIC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AVA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_POLY)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SELECT)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MATE)->Unit(benchmark::kMicrosecond);

}  // namespace

// These benchmarks work in memory, so no working directory is given and none is removed.
int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
