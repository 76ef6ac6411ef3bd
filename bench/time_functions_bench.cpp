// Time functions over 36,000 values (1% missing) onto 36,000 new times,
// against a floor: one linear walk with interpolation over the same arrays.
//
//   ./build/bench/bench/time_functions_bench
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "math_bench_util.h"
#include "mathlib/fndisp.h"
#include "support/dates.h"

namespace {

constexpr int32_t kValues = 36000;
constexpr int kQuietUnit = 61;

// Defines a series slot: n values at the times start + k x step (hours),
// every 100th missing.
int32_t make_series(std::string_view name, int32_t kind, int32_t n, double start, double step,
                    std::string_view type) {
    const int32_t slot = bench_define(name, kind);
    bench_fill_series(
        slot, kind, n, [](int32_t i) { return i % 100 == 50 ? RMISS : static_cast<float>(100.0 + (i * 37 % 101)); },
        [=](int32_t i) { return static_cast<float>((start + step * (i - 1)) / 24.0); });
    VARLST.NVHEAD(slot) = 5;
    VARLST.TYPES(slot) = type;
    return slot;
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    const int32_t base = YMDDAY(2000, 1, 1);
    bench_empty_store(kQuietUnit, base, base + 1499);
    make_series("HALF", kKindIrregular, kValues, 0.5, 1.0, "INST-VAL");   // between grid times
    make_series("CUM", kKindIrregular, kValues, 0.5, 1.0, "PER-CUM");
    make_series("HOURS", kKindRegular, kValues, 1.0, 1.0, "INST-VAL");    // on the grid
    make_series("FEW", kKindIrregular, 100, 0.5, 360.0, "INST-VAL");
    make_series("MOVED", kKindIrregular, kValues, 0.5, 1.0, "INST-VAL");  // shifted in place
}

// out: the result's name; by default one of its own for each benchmark
// (named by the benchmark), whose kind may differ from another's, cleared
// at the benchmark's end: the results of all the benchmarks together would
// pass the store's slots.
void run_function(benchmark::State& state, std::string_view name,
                  std::initializer_list<std::string_view> params, std::string_view result = {}) {
    setup();
    const std::string out = result.empty() ? "R" + std::to_string(state.range(0)) : std::string(result);
    for (auto _ : state) {
        bench_prepare(name, params, out);
        int status = 0;
        FNDISP(status);
        if (status != 0) state.SkipWithError("function failed");
        benchmark::DoNotOptimize(VARLST.VALUE(1, FNPARM.IOUT));
        unit_rewind(kQuietUnit);
    }
    if (result.empty() && FNPARM.IOUT > 0) CLRVAR(FNPARM.IOUT);
    state.SetItemsProcessed(state.iterations() * kValues);
}

// The floor: each new time found by one forward walk over the inputs, its
// value interpolated and written with a flag.
void BM_Floor(benchmark::State& state) {
    setup();
    int32_t kind = 0;
    int32_t s = 0;
    int32_t r = 0;
    int status = 0;
    LOCVAR("HALF", kind, s, false, status);
    kind = kKindRegular;
    LOCVAR("FLOOR", kind, r, true, status);
    if (s == 0 || r == 0) {
        state.SkipWithError("no slot");
        return;
    }
    VARLST.VKIND(r) = kKindRegular;
    VARLST.NDATA(r) = kValues;
    for (int32_t c = 1; c <= kValues; ++c) VARLST.VTIME(c, r) = static_cast<float>(c / 24.0);
    for (auto _ : state) {
        int32_t i = 1;
        for (int32_t c = 1; c <= kValues; ++c) {
            const float t = VARLST.VTIME(c, r);
            while (i < kValues - 1 && VARLST.VTIME(i + 1, s) <= t) ++i;
            const float t0 = VARLST.VTIME(i, s);
            const float v0 = VARLST.VALUE(i, s);
            const float v1 = VARLST.VALUE(i + 1, s);
            VARLST.VALUE(c, r) = v0 + (v1 - v0) * (t - t0) / (VARLST.VTIME(i + 1, s) - t0);
            VARLST.VFLAG(c, r) = std::max(VARLST.VFLAG(i, s), VARLST.VFLAG(i + 1, s));
        }
        benchmark::DoNotOptimize(VARLST.VALUE(1, r));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Floor);

void BM_GENTSIR(benchmark::State& s) { run_function(s, "GENTSIR", {"1HOUR", "I", "5", "N"}); }
void BM_TS1(benchmark::State& s) { run_function(s, "TS1", {"HALF", "1HOUR", "0M"}); }
void BM_TS1Cumulative(benchmark::State& s) { run_function(s, "TS1", {"CUM", "1HOUR", "0M"}); }
void BM_TS2(benchmark::State& s) { run_function(s, "TS2", {"HALF", "1HOUR", "0M"}); }
void BM_TS3(benchmark::State& s) { run_function(s, "TS3", {"HALF", "1HOUR", "0M", "MAX"}); }
void BM_TS4(benchmark::State& s) { run_function(s, "TS4", {"HALF", "HOURS"}); }
void BM_TTSR(benchmark::State& s) { run_function(s, "TTSR", {"HALF", "1HOUR", "0M", "AVE"}); }
void BM_TTSI(benchmark::State& s) { run_function(s, "TTSI", {"HALF", "HOURS", "ACC"}); }
void BM_MRG(benchmark::State& s) { run_function(s, "MRG", {"HALF", "FEW", "M"}); }
void BM_TSHIFT(benchmark::State& s) { run_function(s, "TSHIFT", {"HALF", "2H"}); }
// A shift by positions against the shift by time above: the values move,
// the times stay.
void BM_TSHIFTPositions(benchmark::State& s) { run_function(s, "TSHIFT", {"HALF", "-5P"}); }
void BM_TSHIFTPositionsInPlace(benchmark::State& s) { run_function(s, "TSHIFT", {"MOVED", "-5P"}, "MOVED"); }
void BM_TSNAPFew(benchmark::State& s) { run_function(s, "TSNAP", {"FEW", "1HOUR", "0M", "1HOUR", "1HOUR"}); }
void BM_TSNAPNone(benchmark::State& s) { run_function(s, "TSNAP", {"HALF", "1HOUR", "0M", "10MIN", "10MIN"}); }
void BM_SHIFT(benchmark::State& s) { run_function(s, "SHIFT", {"HALF", "HOURS"}); }
void BM_PERCON(benchmark::State& s) { run_function(s, "PERCON", {"HALF", "HOURS"}); }
BENCHMARK(BM_TS1)->Arg(1);
BENCHMARK(BM_TS1Cumulative)->Arg(2);
BENCHMARK(BM_TS2)->Arg(3);
BENCHMARK(BM_TS3)->Arg(4);
BENCHMARK(BM_TS4)->Arg(5);
BENCHMARK(BM_TTSR)->Arg(6);
BENCHMARK(BM_TTSI)->Arg(7);
BENCHMARK(BM_MRG)->Arg(8);
BENCHMARK(BM_TSHIFT)->Arg(9);
BENCHMARK(BM_TSHIFTPositions)->Arg(14);
BENCHMARK(BM_TSHIFTPositionsInPlace)->Arg(15);
BENCHMARK(BM_TSNAPFew)->Arg(10);
BENCHMARK(BM_TSNAPNone)->Arg(11);
BENCHMARK(BM_SHIFT)->Arg(12);
BENCHMARK(BM_PERCON)->Arg(13);
BENCHMARK(BM_GENTSIR)->Arg(16);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
