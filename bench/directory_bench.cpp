// Directory throughput: 100,000 distinct pathnames of 40 to 60 characters
// written into a new class-8 file, then each looked up once. Reports records
// per second for each phase. The lookups, and the reads of each record
// (lookup, information block and data), run twice: shared, where another
// process may change the file under them, and exclusive, where no other
// process can (the floor of what sharing costs). Last, a complete sorted
// catalog of that file.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "krd/kinds/catmake.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/update.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
#include "krd/store/zopen.h"
#include "support/fixtext.h"
#include "support/units.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kDataWords = 10;

std::filesystem::path work_dir() { return bench_work_dir("dirbench"); }

// Pathname k, 40 to 60 characters.
std::string path_of(int k) {
    // The fixed text and the number k make 36 to 40 characters, and k alone keeps the names
    // distinct, whatever padding follows.
    std::string p = "/BASIN/LOC" + std::to_string(k) + "/FLOW/01JAN2000/1HOUR/RUN";
    const std::size_t length = 40 + static_cast<std::size_t>(k % 21);
    // One place is kept for the closing slash. For k = 0 the 36 characters get 3 X's and the
    // slash, 40 in all. With five digits and k % 21 == 0 the name is already 40 long, and without
    // this test the unsigned subtraction would wrap to a huge count; that name ends up 41 long.
    if (p.size() + 1 < length) p.append(length - p.size() - 1, 'X');
    return p + "/";
}

// One table serves every benchmark here, so only one file can be open at a time: each open_file
// needs a ZCLOSE before the next.
std::vector<int32_t>& table() {
    static std::vector<int32_t> t(IFL_CALLER_SIZE);
    return t;
}

// With create false the file must already hold the records of an earlier create phase. The ZSET
// calls come before the ZOPEN they are meant for.
void open_file(bool create, bool exclusive = false) {
    const std::string name = (work_dir() / "bench.krd").string();
    if (create) {
        std::filesystem::remove(name);
        ZSET("HSIZ", "", 8);
    }
    if (exclusive) ZSET("EXCL", "", 0);
    ZSET("MLVL", "", 1);
    // Clears what the previous phase's file left in the shared table before ZOPEN gets it.
    std::fill(table().begin(), table().end(), 0);
    int32_t status = 0;
    ZOPEN(table(), name, status);
    if (status != 0) std::abort();
}

// Runs one phase over every record on a freshly opened file; `record`
// returns false for a record that went wrong.
template <class F>
void run_phase(benchmark::State& state, bool create, F record, bool exclusive = false) {
    for (auto _ : state) {
        // Opening, checking and closing the file are kept off the clock. Building each pathname is
        // not, so its cost is part of every phase's rate.
        state.PauseTiming();
        open_file(create, exclusive);
        state.ResumeTiming();
        std::span<int32_t> t = table();
        int failed = 0;
        for (int k = 0; k < kRecords; ++k) {
            FixedText<64> path(path_of(k));
            int32_t npath = static_cast<int32_t>(path.trimmed().size());
            if (!record(t, path, npath)) ++failed;
        }
        state.PauseTiming();
        // Both tests are needed: record sees only its own pathname, while the count in the file's
        // root shows records lost or added overall.
        if (failed != 0 || root(t, ROOT_NREC) != kRecords) state.SkipWithError("records went wrong");
        ZCLOSE(t);
        state.ResumeTiming();
    }
    // The library divides this total by the timed seconds, wall-clock ones under UseRealTime: 3
    // iterations in 1.5 s give 200,000 records/s.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_WriteNewRecords(benchmark::State& state) {
    run_phase(state, true, [](std::span<int32_t> t, FixedText<64>& path, int32_t npath) {
        int32_t nuhead = 0;
        int32_t ndata = 0;
        bool found = false;
        ZMULTU(t, true, true);
        // The new record is written whatever this finds; a pathname already present is reported as
        // a failure by the return value below.
        ZCHECK(t, path.span(), npath, nuhead, ndata, found);
        ZNWRIT(t, path.view(), npath, 0, 0, 0, kDataWords);
        // read_record expects this same 7 in the last word.
        std::vector<int32_t> words(kDataWords, 7);
        // Must follow ZNWRIT: the address of the data is taken from the information block of the
        // record just written.
        ZPTREC(t, words, kDataWords, krd_info_word(KRDWRK.NPW + INF_DATADR), false);
        ZMULTU(t, false, true);
        return !found;
    });
}

// Comparing the length as well makes a hit on a wrong record or a damaged entry count as a
// failure.
bool look_up(std::span<int32_t> t, FixedText<64>& path, int32_t npath) {
    int32_t nuhead = 0;
    int32_t ndata = 0;
    bool found = false;
    ZCHECK(t, path.span(), npath, nuhead, ndata, found);
    return found && ndata == kDataWords;
}

void BM_LookUpEachRecord(benchmark::State& state) { run_phase(state, false, look_up); }
void BM_LookUpEachRecordExclusive(benchmark::State& state) { run_phase(state, false, look_up, true); }

bool read_record(std::span<int32_t> t, FixedText<64>& path, int32_t npath) {
    // Starts as zeros, so a read that stores nothing cannot pass the test for 7; testing the last
    // word shows that the data arrived to its end.
    std::array<int32_t, kDataWords> data{};
    std::span<int32_t> none;
    int32_t nihead = 0, nchead = 0, nuhead = 0, ndata = 0;
    bool found = false;
    // The pathname is cut to its npath characters because the fixed text is 64 long. The three
    // header parts are passed as empty spans of size 0.
    ZREADX(t, path.view().substr(0, static_cast<std::size_t>(npath)), none, 0, nihead, none, 0, nchead, none, 0,
           nuhead, data, kDataWords, ndata, 0, found);
    return found && ndata == kDataWords && data[kDataWords - 1] == 7;
}

void BM_ReadEachRecord(benchmark::State& state) { run_phase(state, false, read_record); }
void BM_ReadEachRecordExclusive(benchmark::State& state) { run_phase(state, false, read_record, true); }

// A complete catalog of the 100,000-record file, sorted.
void BM_SortedCatalog(benchmark::State& state) {
    constexpr int kCatalogUnit = 62;
    const std::string name = (work_dir() / "bench.krc").string();
    for (auto _ : state) {
        state.PauseTiming();
        open_file(false);
        // The old catalog is removed so that each iteration writes into a new file.
        std::filesystem::remove(name);
        if (unit_open(kCatalogUnit, name, UnitStatus::Unknown) != 0) std::abort();
        state.ResumeTiming();
        int32_t count = 0;
        ZCATSH(table(), kCatalogUnit, 0, " ", 1, 0, false, true, count);
        state.PauseTiming();
        // The count ZCATSH hands back must match the records written, or the case is marked as an
        // error.
        if (count != kRecords) state.SkipWithError("catalog lost records");
        unit_close(kCatalogUnit);
        ZCLOSE(table());
        state.ResumeTiming();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

// Must stay first: the library runs benchmarks in the order of registration, and all those below
// open the file this one leaves. A filter that leaves it out leaves them without their 100,000
// records.
BENCHMARK(BM_WriteNewRecords)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookUpEachRecord)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookUpEachRecordExclusive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEachRecord)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEachRecordExclusive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortedCatalog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return run_benchmarks(argc, argv, work_dir()); }
