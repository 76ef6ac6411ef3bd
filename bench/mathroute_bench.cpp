// Routing, estimation and screening over a 36,000-value series with 1%
// missing values, each against a floor measured in the same run: a plain loop
// over the same VALUE/VFLAG arrays that reads each value and flag and writes a
// value and flag (one loop per routing pass). Each benchmark reports
// ns_per_value and x_floor, its time over the floor's.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "math_bench_util.h"
#include "mathlib/fndisp.h"

namespace {

constexpr int32_t kValues = 36000;
constexpr int kNullUnit = 60;

// The store: Q a wavy flow series (1% missing, a few questionable values, a
// quality word on each), S a second series, T100 and T10 storage-outflow
// tables.
void set_up_store() {
    static bool done = false;
    if (done) return;
    done = true;
    bench_quiet_output(kNullUnit);
    CLRALL();
    for (const std::string_view name : {"Q", "S"}) {
        const int32_t s = bench_define(name, kKindRegular);
        bench_fill_series(
            s, kKindRegular, kValues,
            [](int32_t i) { return i % 100 == 37 ? RMISS : 500.0F + 400.0F * std::sin(float(i) / 50.0F) + float(i % 7); },
            bench_hour);
        for (int32_t i = 1; i <= kValues; ++i) {
            if (i % 53 == 0 && i % 100 != 37) VARLST.VFLAG(i, s) = kFlagQuestionable;
            VARLST.VQUAL(i, s) = i % 5 == 0 ? 8 : 3;
        }
        VARLST.TYPES(s) = "INST-VAL";
        VARLST.UNITS(s) = "CFS";
    }
    for (const int rows : {100, 10}) {
        std::vector<float> storage, outflow;
        for (int32_t j = 1; j <= rows; ++j) {
            const float flow = 1000.0F * float(j - 1) / float(rows - 1);
            storage.push_back(20.0F * std::pow(flow / 100.0F, 0.8F));
            outflow.push_back(flow);
        }
        bench_fill_table(bench_define(rows == 100 ? "T100" : "T10", kKindPaired), storage, outflow);
    }
}

void run_call() {
    int status = 0;
    FNDISP(status);
    if (status != 0) std::abort();
}

// One plain pass: each value and flag of Q read, a value and flag of the
// result written.
void floor_pass(int32_t s, int32_t r) {
    for (int32_t i = 1; i <= kValues; ++i) {
        const float v = VARLST.VALUE(i, s);
        const int32_t f = VARLST.VFLAG(i, s);
        VARLST.VALUE(i, r) = v;
        VARLST.VFLAG(i, r) = f;
    }
    benchmark::ClobberMemory();
}

template <class F>
double seconds_per_call(F&& f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

struct Call {
    const char* label;
    const char* name;
    std::vector<std::string_view> words;
    int passes;  // floor loops the call is measured against
};

const std::vector<Call>& calls() {
    static const std::vector<Call> list = {
        {"MUSK nstps 1", "MUSK", {"Q", "1", "2", "0.2"}, 1},
        {"MUSK nstps 3", "MUSK", {"Q", "3", "6", "0.2"}, 3},
        {"PULS 100 rows", "PULS", {"Q", "T100", "0.1", "1", "-1", "0"}, 1},
        {"PULS 10 rows", "PULS", {"Q", "T10", "0.1", "1", "-1", "0"}, 1},
        {"PULS 100 rows nstps 3", "PULS", {"Q", "T100", "0.1", "3", "-1", "0"}, 3},
        {"ESTLIN", "ESTLIN", {"Q", "3", "Q"}, 1},
        {"ESTLIN2", "ESTLIN2", {"Q", "3", "Q"}, 1},
        {"ESTPPT", "ESTPPT", {"Q", "3", "Q"}, 1},
        {"SCREEN", "SCREEN", {"Q", "200", "800", "150", "880", "M"}, 1},
        {"SCRN1", "SCRN1", {"Q", "150", "880", "30", "Q"}, 1},
        {"SCRN2 window 25", "SCRN2", {"Q", "25", "200", "Q"}, 1},
        {"BQUAL", "BQUAL", {"Q", "S", "P", "M"}, 1},
    };
    return list;
}

void prepare_call(const Call& c) { bench_prepare(c.name, c.words, "OUT"); }

void BM_Function(benchmark::State& state) {
    set_up_store();
    const Call& c = calls()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(c.label);
    prepare_call(c);
    run_call();  // the result exists from here on
    prepare_call(c);
    for (auto _ : state) {
        run_call();
        benchmark::ClobberMemory();
    }
    const int reps = 20;
    const double function = seconds_per_call(run_call, reps);
    const int32_t s = FNPARM.IPARM(1);
    const int32_t r = FNPARM.IOUT;
    const double floor = seconds_per_call([&] { for (int p = 0; p < c.passes; ++p) floor_pass(s, r); }, reps);
    state.counters["ns_per_value"] = function / kValues * 1e9;
    state.counters["x_floor"] = function / floor;
    state.counters["floor_ns_per_value"] = floor / (kValues * c.passes) * 1e9;
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Function)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv, bench_work_dir("mathroute")); }
