// Catalog sort throughput: a brief catalog of 100,000 record lines in
// scrambled order sorted in place, once in one subset and once with the
// memory cap forcing a merge of 8 subsets. Reports records per second.
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/catsort.h"
#include "support/units.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kMsgUnit = 47;
constexpr std::array<int32_t, 6> kOrder{1, 2, 3, 6, 5, 4};

std::filesystem::path work_dir() { return bench_work_dir("catbench"); }

std::string catalog_name() { return (work_dir() / "bench.krc").string(); }

// A catalog of regular series: 1,000 locations of 100 yearly blocks each,
// listed in a scrambled order as a directory scan finds them.
void write_unsorted() {
    std::ofstream out(catalog_name());
    out << "\n     ZANKRD Complete Catalog of Record Pathnames in File bench.krd\n\n"
        << "     Catalog Created on Sep 7, 2012 at  9:05     File Created on Sep 1, 2012\n"
        << "     Number of Records: " << kRecords << "                    KRD Version 6-VE,  File 6-VE\n"
        << "     Pathnames Not Sorted\n\n  Ref.\n Number   Tag           Record Pathname\n\n";
    for (int i = 0; i < kRecords; ++i) {
        const int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % kRecords);
        const std::string path = "/BASIN" + std::to_string(k % 10) + "/LOC" + std::to_string(k / 100) +
                                 "/FLOW/01JAN" + std::to_string(1900 + k % 100) + "/1DAY/OBS/";
        out << catalog_brief_line(i + 1, "T" + std::to_string(i + 1), path) << '\n';
    }
}

void sort_catalog(benchmark::State& state, std::size_t memory) {
    unit_open_memory(kMsgUnit);
    sortcat_set_memory(memory);
    for (auto _ : state) {
        state.PauseTiming();
        write_unsorted();
        state.ResumeTiming();
        int32_t interrupt = 0;
        int32_t progress = 0;
        sortcatc(catalog_name(), kOrder, false, interrupt, progress, false, kMsgUnit);
    }
    sortcat_set_memory(kCatalogSortDefaultMemory);
    state.SetItemsProcessed(state.iterations() * kRecords);
    unit_close(kMsgUnit);
}

void BM_SortOneSubset(benchmark::State& state) { sort_catalog(state, kCatalogSortDefaultMemory); }
void BM_SortEightSubsets(benchmark::State& state) {
    sort_catalog(state, (kRecords / 8 + 1) * kCatalogKeyBytes);
}

BENCHMARK(BM_SortOneSubset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEightSubsets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv, work_dir()); }
