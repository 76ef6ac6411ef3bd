// Math functions along a series: each function called through FNDISP over a
// 36,000-value hourly series with 1% missing values, window 25 (and 721 for
// the moving averages and lags, to show that their cost does not grow with
// the window). The floor is a plain loop that reads and writes each value
// and flag of the same VALUE and VFLAG arrays, measured in the same run; the
// counter "x_floor" is a function's time over the floor's (over P floors for
// a function of P passes).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "math_bench_util.h"
#include "mathlib/fndisp.h"
#include "mathlib/fnkit.h"
#include "support/dates.h"

namespace {

constexpr int32_t kCount = 36000;
constexpr int kQuietUnit = 62;

// Fills a series slot with a varying rising series, every 100th value missing.
void fill(int32_t slot, uint32_t seed) {
    uint32_t state = seed;
    float level = 0.0F;
    const auto value = [&](int32_t i) {
        state = state * 1103515245U + 12345U;
        level += static_cast<float>((state >> 8) % 1000U) / 100.0F;
        return i % 100 == 37 ? RMISS : level;
    };
    bench_fill_series(slot, kKindRegular, kCount, value, bench_hour);
    VARLST.NVHEAD(slot) = 5;
    VARLST.UNITS(slot) = "IN";
    VARLST.TYPES(slot) = "INST-CUM";
}

struct Store {
    int32_t q = 0;
    int32_t y = 0;
    int32_t out = 0;
    std::vector<float> saved_values;
    std::vector<int32_t> saved_flags;

    Store() {
        const int32_t day = YMDDAY(2000, 1, 1);
        bench_empty_store(kQuietUnit, day, day + kCount / 24);
        q = bench_define("Q", kKindRegular);
        y = bench_define("Y", kKindRegular);
        out = bench_define("OUT", kKindRegular);
        fill(q, 12345U);
        fill(y, 777U);
        fill(out, 99U);
        saved_values.assign(VARLST.VALUE.column(q).begin(), VARLST.VALUE.column(q).begin() + kCount);
        saved_flags.assign(VARLST.VFLAG.column(q).begin(), VARLST.VFLAG.column(q).begin() + kCount);
    }

    // Puts the input back (functions that change their input).
    void restore() const {
        std::ranges::copy(saved_values, VARLST.VALUE.column(q).begin());
        std::ranges::copy(saved_flags, VARLST.VFLAG.column(q).begin());
    }
};

Store& store() {
    static Store s;
    return s;
}

// The floor: each value and flag read and written once.
void floor_pass() {
    const auto v = slot_values(store().q, kCount);
    const auto f = slot_flags(store().q, kCount);
    const auto rv = slot_values(store().out, kCount);
    const auto rf = slot_flags(store().out, kCount);
    for (std::size_t i = 0; i < v.size(); ++i) {
        rv[i] = v[i];
        rf[i] = f[i];
    }
    benchmark::DoNotOptimize(rv.data());
    benchmark::DoNotOptimize(rf.data());
    benchmark::ClobberMemory();
}

// Seconds of one floor pass: the best of several timed batches.
double floor_seconds() {
    static const double seconds = [] {
        constexpr int kBatch = 2000;
        double best = 1e9;
        for (int round = 0; round < 15; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i) floor_pass();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count() / kBatch);
        }
        return best;
    }();
    return seconds;
}

void BM_Floor(benchmark::State& state) {
    store();
    for (auto _ : state) floor_pass();
    state.counters["floor_us"] = floor_seconds() * 1e6;
}
BENCHMARK(BM_Floor);

// One function call per iteration; passes: how many floors it is held to.
void run(benchmark::State& state, std::string_view name, const std::vector<std::string>& words,
         bool restores_input = false, int passes = 1, std::string_view out = "OUT") {
    store();
    const double floor = floor_seconds();
    for (auto _ : state) {
        if (restores_input) {
            state.PauseTiming();
            store().restore();
            state.ResumeTiming();
        }
        bench_prepare(name, words, out);
        int status = 0;
        FNDISP(status);
        if (status != 0) state.SkipWithError("function failed");
        benchmark::ClobberMemory();
    }
    store().restore();
    state.counters["x_floor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * floor * passes,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["us_per_10k"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kCount / 1e4 / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string window_text(const benchmark::State& state) { return std::to_string(state.range(0)); }

void BM_ACC(benchmark::State& s) { run(s, "ACC", {"Q"}); }
// The bounds as a command line hands them over: upper case, as "COMPUTE"
// leaves every word.
void BM_ACC2(benchmark::State& s) { run(s, "ACC2", {"Q", "0", "0", "1E9"}); }
void BM_DDT(benchmark::State& s) { run(s, "DDT", {"Q"}); }
void BM_DIFF(benchmark::State& s) { run(s, "DIFF", {"Q"}); }
void BM_DIFF1(benchmark::State& s) { run(s, "DIFF1", {"Q", "0100", "24", "EVA"}); }
void BM_DECPAR(benchmark::State& s) { run(s, "DECPAR", {"Q", "Y", "0.5"}); }
void BM_QAC(benchmark::State& s) { run(s, "QAC", {"Q", "Y"}); }
// In place: the result is the input, which the call copies first.
void BM_DIFF1InPlace(benchmark::State& s) { run(s, "DIFF1", {"Q", "0100", "24", "EVA"}, true, 1, "Q"); }
void BM_QACInPlace(benchmark::State& s) { run(s, "QAC", {"Q", "Y"}, true, 1, "Q"); }
void BM_RND(benchmark::State& s) { run(s, "RND", {"Q", "3", "0"}); }
void BM_CMA(benchmark::State& s) { run(s, "CMA", {"Q", window_text(s), "LEVEL3"}); }
void BM_CMA_L2(benchmark::State& s) { run(s, "CMA", {"Q", window_text(s), "LEVEL2"}); }
void BM_CMA1(benchmark::State& s) { run(s, "CMA1", {"Q", window_text(s), "LEVEL4", "24", "48"}); }
void BM_FMA(benchmark::State& s) { run(s, "FMA", {"Q", window_text(s)}); }
void BM_FMAW(benchmark::State& s) { run(s, "FMAW", {"Q", window_text(s)}); }
void BM_OLY(benchmark::State& s) { run(s, "OLY", {"Q", window_text(s), "LEVEL4"}); }
void BM_SS(benchmark::State& s) { run(s, "SS", {"Q", window_text(s), "25", "1"}, true); }
void BM_SSW(benchmark::State& s) { run(s, "SSW", {"Q", window_text(s), "25", "1"}); }
void BM_SSB(benchmark::State& s) { run(s, "SSB", {"Q", window_text(s), "25", "1"}); }
void BM_SSW_3passes(benchmark::State& s) { run(s, "SSW", {"Q", window_text(s), "25", "3"}, true, 3); }
void BM_FIXCUMP(benchmark::State& s) { run(s, "FIXCUMP", {"Q", "C"}); }
void BM_FIXNCDC(benchmark::State& s) { run(s, "FIXNCDC", {"Q", "-1", "U"}); }
void BM_SPKENP(benchmark::State& s) { run(s, "SPKENP", {"Q"}); }

BENCHMARK(BM_ACC);
BENCHMARK(BM_ACC2);
BENCHMARK(BM_DDT);
BENCHMARK(BM_DIFF);
BENCHMARK(BM_DIFF1);
BENCHMARK(BM_DECPAR);
BENCHMARK(BM_QAC);
BENCHMARK(BM_DIFF1InPlace);
BENCHMARK(BM_QACInPlace);
BENCHMARK(BM_RND);
BENCHMARK(BM_CMA)->Arg(25)->Arg(721);
BENCHMARK(BM_CMA_L2)->Arg(25)->Arg(721);
BENCHMARK(BM_CMA1)->Arg(25)->Arg(721);
BENCHMARK(BM_FMA)->Arg(25)->Arg(721);
BENCHMARK(BM_FMAW)->Arg(25)->Arg(721);
BENCHMARK(BM_OLY)->Arg(25)->Arg(721);
BENCHMARK(BM_SS)->Arg(25)->Arg(721);
BENCHMARK(BM_SSW)->Arg(25)->Arg(721);
BENCHMARK(BM_SSB)->Arg(25)->Arg(721);
BENCHMARK(BM_SSW_3passes)->Arg(25);
BENCHMARK(BM_FIXCUMP);
BENCHMARK(BM_FIXNCDC);
BENCHMARK(BM_SPKENP);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
