// Record writes to a file shared in multi-user access: 2,000 new records
// written one update each (ZWRITX) into a class-8 file opened in
// multi-user access (the "MULT" setting, as a process works once it has
// seen another), and the reads they cost, counted by the system for this
// process (calls and bytes of every read, /proc/self/io) and given per
// record written: read calls, and bytes in 4 KB units. The argument is the
// number of records the file holds before: 0 (a directory that the records
// kept in memory hold whole) or 100,000 (one far larger).
//
// Floors in the same run: the same writes under exclusive access, where no
// other process can change the file and nothing needs reading again but
// what the lookups of new pathnames need; and a loop of one 4 KB read per
// record written, as a shared update must read the root section again.
#include <fcntl.h>  // the process's I/O counters and the floor's own reads
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/recio.h"
#include "krd/store/zopen.h"

namespace {

constexpr int kRecords = 2000;  // written and counted
constexpr int32_t kDataWords = 24;

std::filesystem::path work_dir() { return bench_work_dir("sharedwrite"); }
std::string file_name() { return (work_dir() / "shared.krd").string(); }

std::string path_of(int k) { return "/BASIN/LOC" + std::to_string(k) + "/FLOW/01JAN2000/1HOUR/RUN/"; }

std::vector<int32_t>& table() {
    static std::vector<int32_t> t(IFL_CALLER_SIZE);
    return t;
}

// Read calls and bytes this process has made so far.
struct ReadCount {
    int64_t calls = 0;
    int64_t bytes = 0;
};

ReadCount read_count() {
    std::array<char, 512> text{};
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    const ssize_t n = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (n <= 0) std::abort();
    const auto field = [&](const char* name) {
        const char* at = std::strstr(text.data(), name);
        if (at == nullptr) std::abort();
        return std::strtoll(at + std::strlen(name), nullptr, 10);
    };
    return {field("syscr:"), field("rchar:")};
}

// What one read_count() itself adds to the next one.
ReadCount counting_cost() {
    const ReadCount a = read_count();
    const ReadCount b = read_count();
    return {b.calls - a.calls, b.bytes - a.bytes};
}

// Runs body (one record written per call) kRecords times between two counts
// and reports the reads per record written.
template <class Prepare, class Body, class Finish>
void count_reads(benchmark::State& state, Prepare prepare, Body body, Finish finish) {
    const ReadCount cost = counting_cost();
    ReadCount total;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        const ReadCount before = read_count();
        state.ResumeTiming();
        for (int k = 0; k < kRecords; ++k) body(k);
        state.PauseTiming();
        const ReadCount after = read_count();
        total.calls += after.calls - before.calls - cost.calls;
        total.bytes += after.bytes - before.bytes - cost.bytes;
        finish();
        state.ResumeTiming();
    }
    const double records = static_cast<double>(kRecords) * static_cast<double>(state.iterations());
    state.counters["reads/rec"] = static_cast<double>(total.calls) / records;
    state.counters["4KB/rec"] = static_cast<double>(total.bytes) / 4096.0 / records;
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
}

void open_file(const std::string& name, bool exclusive) {
    ZSET(exclusive ? "EXCL" : "MULT", "", 0);
    ZSET("MLVL", "", 0);
    std::fill(table().begin(), table().end(), 0);
    int32_t status = 0;
    ZOPEN(table(), name, status);
    if (status != 0 || ifl(table(), IFL_KMULT) != (exclusive ? 4 : 2)) std::abort();
}

void write_record(int k) {
    std::array<int32_t, kDataWords> data{};
    data.fill(k);
    std::span<int32_t> none;
    const std::string path = path_of(k);
    int32_t status = 0;
    bool found = false;
    ZWRITX(table(), path, static_cast<int32_t>(path.size()), none, 0, none, 0, none, 0, data, kDataWords, 0, 0,
           status, found);
    if (status != 0 || found) std::abort();
}

// A copy of a class-8 file that holds `stored` records (made once for each
// count, its records after those the benchmark writes), opened in
// multi-user or exclusive access.
void open_stored(int stored, bool exclusive) {
    static std::map<int, std::string> made;
    auto at = made.find(stored);
    if (at == made.end()) {
        const std::string name = (work_dir() / ("stored" + std::to_string(stored) + ".krd")).string();
        ZSET("HSIZ", "", 8);
        open_file(name, true);
        for (int k = 0; k < stored; ++k) write_record(kRecords + k);
        ZCLOSE(table());
        at = made.emplace(stored, name).first;
    }
    std::filesystem::copy_file(at->second, file_name(), std::filesystem::copy_options::overwrite_existing);
    open_file(file_name(), exclusive);
}

void write_new_records(benchmark::State& state, bool exclusive) {
    const int stored = static_cast<int>(state.range(0));
    count_reads(state, [&] { open_stored(stored, exclusive); }, write_record, [&] {
        if (root(table(), ROOT_NREC) != stored + kRecords) std::abort();
        ZCLOSE(table());
    });
}

void BM_SharedWriteNewRecords(benchmark::State& state) { write_new_records(state, false); }
void BM_ExclusiveWriteNewRecordsFloor(benchmark::State& state) { write_new_records(state, true); }

// One 4 KB read of the file's first records per record written.
void BM_OneReadPerRecordFloor(benchmark::State& state) {
    int fd = -1;
    std::array<std::byte, 4096> bytes{};
    count_reads(
        state,
        [&] {
            open_stored(0, false);
            ZCLOSE(table());
            fd = ::open(file_name().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) std::abort();
        },
        [&](int) {
            if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
        },
        [&] { ::close(fd); });
}

}  // namespace

BENCHMARK(BM_SharedWriteNewRecords)->Arg(0)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExclusiveWriteNewRecordsFloor)
    ->Arg(0)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OneReadPerRecordFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return run_benchmarks(argc, argv, work_dir()); }
