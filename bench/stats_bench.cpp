// Statistics over 36,000 values: the fit of "CORR", the moments of "SDEV" and
// "SKEW", "AMREG" on a regular grid, the binning and statistics of "TSCYCL"
// and the largest "MREG" fit (a dependent and four independents). Each has a
// floor measured in the same run: a plain loop over the same arrays (for
// TSCYCL: binning plus std::sort; for MREG: a plain normal-equations build
// and solve).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "math_bench_util.h"
#include "mathlib/correlation.h"
#include "mathlib/cyclic.h"
#include "support/sidefile.h"
#include "mathlib/duration.h"
#include "mathlib/fndisp.h"
#include "mathlib/regression.h"
#include "support/dates.h"
#include "support/units.h"

namespace {

constexpr int32_t kN = 36000;
constexpr int kSeries = 5;
constexpr int kQuietUnit = 60;

std::filesystem::path work_dir() { return bench_work_dir("statsbench"); }

// Five hourly series of 36,000 values in slots 1 .. 5 from 01:00 of
// 1 January 2001, a few missing; a paired table of five coefficients in slot
// 21; the window over the values.
struct Data {
    std::vector<float> x, y;
    std::vector<int32_t> fx, fy, mask;
    Data() {
        std::mt19937 gen(3);
        std::normal_distribution<float> g(0.0F, 1.0F);
        const int32_t day = YMDDAY(2001, 1, 1);
        // Messages of the calls go to a scratch unit of this process.
        bench_empty_store(kQuietUnit, day, day + kN / 24 - 1);
        for (int s = 1; s <= kSeries; ++s) {
            const int32_t slot = bench_define("S" + std::to_string(s), kKindRegular);
            const auto value = [&](int32_t i) {
                const float v = 100.0F * static_cast<float>(s) + 10.0F * g(gen);
                return i % 97 == s ? RMISS : v;
            };
            bench_fill_series(slot, kKindRegular, kN, value, bench_hour);
            VARLST.VPART(5, slot) = "1HOUR";
            VARLST.VPATH(slot) = "/A/B/FLOW//1HOUR/BENCH/";
        }
        // The coefficients are the y values; the x values stay RMISS.
        const std::vector<float> unset(kSeries, RMISS);
        std::vector<float> coefficients;
        for (int k = 1; k <= kSeries; ++k) coefficients.push_back(0.5F * static_cast<float>(k));
        bench_fill_table(bench_define("COEF", kKindPaired), unset, coefficients);
        for (int32_t i = 1; i <= kN; ++i) {
            x.push_back(VARLST.VALUE(i, 1));
            y.push_back(VARLST.VALUE(i, 2));
            fx.push_back(VARLST.VFLAG(i, 1));
            fy.push_back(VARLST.VFLAG(i, 2));
            mask.push_back(0);
        }
    }
};
Data& data() {
    static Data d;
    return d;
}

void BM_CORRST(benchmark::State& state) {
    Data& d = data();
    FitRecord record;
    for (auto _ : state) {
        int status = 0;
        CORRST(kN, d.x, d.y, d.fx, d.fy, d.mask, record, status);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_CORRST);

// Floor: one pass of the same five sums in double.
void BM_CORR_floor(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        double m = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            if (d.fx[i] == 3 || d.fy[i] == 3 || d.mask[i] != 0) continue;
            m += 1;
            sx += d.x[i];
            sy += d.y[i];
            sxx += static_cast<double>(d.x[i]) * d.x[i];
            sxy += static_cast<double>(d.x[i]) * d.y[i];
            syy += static_cast<double>(d.y[i]) * d.y[i];
        }
        benchmark::DoNotOptimize(m + sx + sy + sxx + sxy + syy);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_CORR_floor);

void BM_MOMSTA(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        int32_t valid = 0, missing = 0;
        float mean = 0, sd = 0, skew = 0;
        int status = 0;
        MOMSTA(kN, d.x, valid, missing, mean, sd, skew, d.fx, d.mask, status);
        benchmark::DoNotOptimize(skew);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_MOMSTA);

// Floor: the mean, then the second and third central sums, in double.
void BM_MOMSTA_floor(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        double n = 0, s = 0;
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            if (d.fx[i] == 3 || d.mask[i] != 0) continue;
            n += 1;
            s += d.x[i];
        }
        const double mean = s / n;
        double s2 = 0, s3 = 0;
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            if (d.fx[i] == 3 || d.mask[i] != 0) continue;
            const double e = d.x[i] - mean;
            s2 += e * e;
            s3 += e * e * e;
        }
        benchmark::DoNotOptimize(s2 + s3);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_MOMSTA_floor);

// "AMREG"(COEF, S1 .. S4) through the dispatcher, onto the window's grid.
void BM_AMREG(benchmark::State& state) {
    data();
    for (auto _ : state) {
        bench_prepare("AMREG", {"COEF", "S1", "S2", "S3", "S4"}, "EST");
        int status = 0;
        FNDISP(status);
        if (status != 0) state.SkipWithError("AMREG failed");
        bench_quiet_output(kQuietUnit);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_AMREG);

// The plain loop of the AMREG floors: the estimate of every row from the
// four independents S1 .. S4, -901.0 where one is missing.
void plain_estimates(std::span<float> out) {
    const std::array<float, kSeries> b{0.5F, 1.0F, 1.5F, 2.0F, 2.5F};
    for (int32_t i = 1; i <= kN; ++i) {
        float e = b[0];
        bool missing = false;
        for (int k = 1; k < kSeries; ++k) {
            const float v = VARLST.VALUE(i, k);
            missing = missing || v == RMISS;
            e += b[static_cast<std::size_t>(k)] * v;
        }
        out[static_cast<std::size_t>(i - 1)] = missing ? RMISS : e;
    }
}

// Floor: the plain loop alone.
void BM_AMREG_floor(benchmark::State& state) {
    data();
    std::vector<float> out(kN);
    for (auto _ : state) {
        plain_estimates(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_AMREG_floor);

// Second floor of AMREG: the library's grid over the window (RGGRID, which
// AMREG builds its result on) and then the plain loop into it.
void BM_AMREG_grid_floor(benchmark::State& state) {
    data();
    for (auto _ : state) {
        FNPARM.OUTNAM = "EST";
        int status = 0;
        RGGRID("1HOUR", 0, status);
        plain_estimates(VARLST.VALUE.column(FNPARM.IOUT));
        bench_quiet_output(kQuietUnit);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_AMREG_grid_floor);

// Binning by hour of the day, statistics per bin (every bin gets them: any
// number of rejected values is allowed) and the table.
void BM_CYCTAB(benchmark::State& state) {
    Data& d = data();
    static std::array<float, kMaxCycles> work;
    // The table goes to a file of the working folder, as TSCYCL's goes
    // beside its KRD file: a device is no table file.
    const std::string table = (work_dir() / "cyctab.sts").string();
    for (auto _ : state) {
        int status = 0;
        SideFile table_file;
        CYCTAB("1HOUR", d.x, d.fx, kN, TWINDO.TWSDAY, TWINDO.TWEDAY, TWINDO.TWSDAY, 60, kN, work,
               kN / 24, "/A/B/FLOW//1HOUR/BENCH/", table, 70, table_file, status);
        if (status != 0) state.SkipWithError("CYCTAB failed");
        unit_close(70);
        bench_quiet_output(kQuietUnit);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_CYCTAB);

// Floor: the values into 24 bins, each sorted, with its mean and deviation.
void BM_CYCTAB_floor(benchmark::State& state) {
    Data& d = data();
    std::array<std::vector<float>, 24> bins;
    for (auto _ : state) {
        for (auto& b : bins) b.clear();
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            if (d.fx[i] == 0) bins[i % 24].push_back(d.x[i]);
        }
        double total = 0;
        for (auto& b : bins) {
            std::sort(b.begin(), b.end());
            double s = 0;
            for (const float v : b) s += v;
            const double mean = s / static_cast<double>(b.size());
            double ss = 0;
            for (const float v : b) ss += (v - mean) * (v - mean);
            total += std::sqrt(ss) + b[b.size() / 2];
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_CYCTAB_floor);

// The fit of S1 on S2 .. S5 (normal equations, inversion, sums).
void BM_MREGSL(benchmark::State& state) {
    data();
    RegressionRows rows;
    rows.first_slot = 1;
    rows.nseries = kSeries;
    rows.rows = kN;
    for (auto _ : state) {
        RegressionSums sums;
        std::array<float, kMaxUnknowns> coef{};
        int status = 0;
        MREGSL(kSeries, rows, sums, coef, status);
        benchmark::DoNotOptimize(coef);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_MREGSL);

// The whole "MREG"(S1, S2 .. S5) call through the dispatcher: the fit, the
// error statistics, the listing and the report (written to a file of the
// working directory and written out to the system, as every call does).
void BM_MREG(benchmark::State& state) {
    data();
    MREGRP.first_call = false;
    MREGRP.open = unit_open(kReportUnit, (work_dir() / "mreg.rep").string(), UnitStatus::Unknown) == 0;
    for (auto _ : state) {
        bench_prepare("MREG", {"S1", "S2", "S3", "S4", "S5"}, "FIT");
        int status = 0;
        FNDISP(status);
        if (status != 0) state.SkipWithError("MREG failed");
        bench_quiet_output(kQuietUnit);
    }
    unit_close(kReportUnit);
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_MREG);

// Floor: the normal equations of the same rows in double and a Gaussian
// elimination.
void BM_MREGSL_floor(benchmark::State& state) {
    data();
    for (auto _ : state) {
        std::array<std::array<double, kSeries + 1>, kSeries> a{};
        std::array<double, kSeries> x{};
        for (int32_t i = 1; i <= kN; ++i) {
            bool missing = false;
            x[0] = 1.0;
            for (int k = 2; k <= kSeries; ++k) {
                const float v = VARLST.VALUE(i, k);
                missing = missing || v == RMISS || v == -902.0F;
                x[static_cast<std::size_t>(k - 1)] = v;
            }
            const float y = VARLST.VALUE(i, 1);
            if (missing || y == RMISS || y == -902.0F) continue;
            for (std::size_t r = 0; r < kSeries; ++r) {
                for (std::size_t c = 0; c < kSeries; ++c) a[r][c] += x[r] * x[c];
                a[r][kSeries] += x[r] * y;
            }
        }
        for (std::size_t p = 0; p < kSeries; ++p) {
            for (std::size_t r = p + 1; r < kSeries; ++r) {
                const double f = a[r][p] / a[p][p];
                for (std::size_t c = p; c <= kSeries; ++c) a[r][c] -= f * a[p][c];
            }
        }
        std::array<double, kSeries> b{};
        for (std::size_t p = kSeries; p-- > 0;) {
            double s = a[p][kSeries];
            for (std::size_t c = p + 1; c < kSeries; ++c) s -= a[p][c] * b[c];
            b[p] = s / a[p][p];
        }
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations() * kN);
}
BENCHMARK(BM_MREGSL_floor);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv, work_dir()); }
