// Regular-series throughput: 20 years of hourly values (175,320 values in
// 240 month blocks), 36,000 daily values and one series of 1,000,000 hourly
// values, stored into a new file and retrieved again, with compression off
// and on. Reports values per second. The floors are one pwrite and one pread
// of the same number of bytes, and one pread alone. Two more floors show
// what the file's layout itself asks for: a retrieve finds each block
// through its own lookup, which at least reads the block and asks the
// system whether another process is waiting for the file (one pread and one
// lock query per block); a store's write calls and bytes, as plain pwrites
// of whole 512-byte records.
// And what a store writes, counted: its write calls and bytes against one
// call and the bytes of the file it leaves.
//
// Also the program's start-up: the built sercalc run on an empty script fed
// through a pipe, against /bin/true fed the same way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "krd/kinds/rtsread.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/zopen.h"
#include "support/faultseam.h"

namespace {

constexpr int32_t kHourly = 175320;
constexpr int32_t kDaily = 36000;
constexpr int32_t kMillion = 1000000;

std::filesystem::path work_dir() { return bench_work_dir("rtsbench"); }

// A smooth series with hundredths, so that delta coding keeps it exactly.
std::vector<float> series(int32_t n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = std::round(5000.0f + 4000.0f * std::sin(static_cast<float>(i) / 500.0f)) / 100.0f;
    return v;
}

struct Case {
    const char* epart;
    const char* date;
    const char* time;
    int32_t n;
};
constexpr Case kCases[] = {{"1HOUR", "01JAN2000", "0100", kHourly},
                           {"1DAY", "01JAN1900", "2400", kDaily},
                           {"1HOUR", "01JAN1900", "0100", kMillion},
                           {"1HOUR", "01JAN2000", "0100", kDaily}};  // the main job's PUT

std::vector<int32_t> open_new(const std::string& name) {
    std::filesystem::remove(work_dir() / (name + ".krd"));
    std::vector<int32_t> t(IFL_CALLER_SIZE);
    int32_t status = 0;
    ZOPEN(t, (work_dir() / name).string(), status);
    if (status != 0) std::abort();
    return t;
}

void store(std::vector<int32_t>& t, const Case& c, const std::vector<float>& v, bool compress) {
    const std::string path = std::string("/BASIN/SITE/FLOW//") + c.epart + "/BENCH/";
    int32_t status = 0;
    ZSRTS(t, path, c.date, c.time, c.n, v, {}, false, "CFS", "INST-VAL", {}, 0, 0, compress ? 3 : 0, 0.0f, false,
          false, -2, status);
    if (status != 0) std::abort();
}

void BM_Store(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const bool compress = state.range(1) != 0;
    ZSET("MLEV", "", 0);
    const std::vector<float> v = series(c.n);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int32_t> t = open_new("store");
        state.ResumeTiming();
        store(t, c, v, compress);
        ZCLOSE(t);
    }
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + (compress ? " compressed" : " plain"));
}

void BM_Retrieve(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const bool compress = state.range(1) != 0;
    ZSET("MLEV", "", 0);
    const std::vector<float> v = series(c.n);
    std::vector<int32_t> t = open_new("read");
    store(t, c, v, compress);
    std::string path = std::string("/BASIN/SITE/FLOW//") + c.epart + "/BENCH/";
    std::vector<float> out(static_cast<std::size_t>(c.n));
    std::vector<int32_t> flags(1), uhead(1);
    std::array<char, 8> units{}, type{};
    for (auto _ : state) {
        int32_t n = c.n, nuhead = 0, offset = 0, jcomp = 0, status = 0;
        bool flags_read = false;
        ZRRTS(t, path, c.date, c.time, n, out, flags, false, flags_read, units, type, uhead, 0, nuhead, offset, jcomp,
              status);
        if (status != 0) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    // Delta coding keeps hundredths: compare within half a step.
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(out[i] - v[i]) > (compress ? 0.005f : 0.0f)) std::abort();
    ZCLOSE(t);
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + (compress ? " compressed" : " plain"));
}

// A new (or emptied) file of that name in the working directory, open for
// reading and writing; with values given, holding their bytes.
int fresh_file(const char* name, const std::vector<float>& values = {}) {
    const std::string path = (work_dir() / name).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto bytes = static_cast<ssize_t>(values.size() * sizeof(float));
    if (fd < 0 || (bytes > 0 && ::pwrite(fd, values.data(), static_cast<std::size_t>(bytes), 0) != bytes))
        std::abort();
    return fd;
}

// The floor: the values' bytes written and read back as one file.
void BM_Floor(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<float> v = series(c.n);
    std::vector<float> back(v.size());
    const auto bytes = static_cast<ssize_t>(v.size() * sizeof(float));
    for (auto _ : state) {
        const int fd = fresh_file("floor.bin", v);
        if (::pread(fd, back.data(), static_cast<std::size_t>(bytes), 0) != bytes) std::abort();
        ::close(fd);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + " pwrite+pread");
}

// The floor of a retrieve: one pread of the values' bytes.
void BM_ReadFloor(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<float> v = series(c.n);
    std::vector<float> back(v.size());
    const auto bytes = static_cast<ssize_t>(v.size() * sizeof(float));
    const int fd = fresh_file("readfloor.bin", v);
    for (auto _ : state) {
        if (::pread(fd, back.data(), static_cast<std::size_t>(bytes), 0) != bytes) std::abort();
        benchmark::DoNotOptimize(back.data());
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + " pread");
}

// The blocks a case's values fall in: one a month for hourly values, one a
// year for daily ones.
int32_t blocks_of(const Case& c) {
    using namespace std::chrono;
    const bool hourly = std::string_view(c.epart) == "1HOUR";
    const year first{std::atoi(c.date + 5)};
    const sys_days start{first / January / 1};
    const auto end = hourly ? floor<days>(sys_time<hours>(start) + hours(c.n - 1)) : start + days(c.n - 1);
    const year_month_day last{end};
    if (!hourly) return static_cast<int32_t>(int{last.year()} - int{first}) + 1;
    return static_cast<int32_t>((int{last.year()} - int{first}) * 12 + static_cast<int>(unsigned{last.month()}));
}

// The floor of a retrieve that finds each block through a lookup of its
// own: per block, one pread of the block's bytes and one query of the lock
// that tells whether another process waits for the file.
void BM_BlockFloor(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<float> v = series(c.n);
    std::vector<float> back(v.size());
    const int fd = fresh_file("blockfloor.bin", v);
    const int32_t blocks = blocks_of(c);
    const std::size_t per_block = (v.size() + static_cast<std::size_t>(blocks) - 1) / static_cast<std::size_t>(blocks);
    for (auto _ : state) {
        for (std::size_t first = 0; first < v.size(); first += per_block) {
            const std::size_t n = std::min(per_block, v.size() - first);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0;
            lock.l_len = 4;
            const auto want = static_cast<ssize_t>(n * sizeof(float));
            if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 ||
                ::pread(fd, back.data() + first, n * sizeof(float), static_cast<off_t>(first * sizeof(float))) != want)
                std::abort();
        }
        benchmark::DoNotOptimize(back.data());
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + " " + std::to_string(blocks) + " x (lock query + pread)");
}

// The floor of a store's writes: as many pwrites as the store itself makes
// for the case, in whole 512-byte records, together as many bytes as it
// writes (the values' bytes at least), then one pread of the values.
void BM_StoreWriteFloor(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<float> v = series(c.n);
    ZSET("MLEV", "", 0);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);  // counts from here
    {
        std::vector<int32_t> t = open_new("count");
        store(t, c, v, false);
        ZCLOSE(t);
    }
    constexpr int64_t kRecord = 512;
    const auto round_up = [](int64_t n, int64_t unit) { return (n + unit - 1) / unit * unit; };
    const int64_t writes = std::max<int64_t>(1, file_calls_counted(FileCall::kWrite));
    const auto bytes = static_cast<int64_t>(v.size() * sizeof(float));
    const int64_t total = round_up(std::max(file_bytes_counted(FileCall::kWrite), bytes), kRecord);
    const int64_t piece = round_up((total + writes - 1) / writes, kRecord);
    // One write's bytes: the values over and over.
    std::vector<std::byte> block(static_cast<std::size_t>(piece));
    for (std::size_t at = 0; at < block.size(); at += static_cast<std::size_t>(bytes))
        std::memcpy(block.data() + at, v.data(), std::min(block.size() - at, static_cast<std::size_t>(bytes)));
    std::vector<float> back(v.size());
    for (auto _ : state) {
        const int fd = fresh_file("writefloor.bin");
        for (int64_t at = 0; at < total; at += piece) {
            const auto n = static_cast<std::size_t>(std::min(piece, total - at));
            if (::pwrite(fd, block.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
        }
        if (::pread(fd, back.data(), static_cast<std::size_t>(bytes), 0) != static_cast<ssize_t>(bytes)) std::abort();
        ::close(fd);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * c.n);
    state.SetLabel(std::string(c.epart) + " " + std::to_string(writes) + " pwrites of " + std::to_string(total) +
                   " bytes + pread");
}

// What a store into a new file writes, counted at the file layer (a count,
// the same on every run): its write calls against the floor of one call,
// and its bytes, the file's creation with them, against the floor of the
// bytes the file then holds.
void BM_StoreWrites(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<float> v = series(c.n);
    ZSET("MLEV", "", 0);
    int64_t store_calls = 0, calls = 0, bytes = 0, size = 0;
    for (auto _ : state) {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        std::vector<int32_t> t = open_new("writes");
        const int64_t creation = file_calls_counted(FileCall::kWrite);
        store(t, c, v, false);
        store_calls = file_calls_counted(FileCall::kWrite) - creation;
        ZCLOSE(t);
        calls = file_calls_counted(FileCall::kWrite);
        bytes = file_bytes_counted(FileCall::kWrite);
        size = static_cast<int64_t>(std::filesystem::file_size(work_dir() / "writes.krd"));
    }
    state.counters["store_calls_vs_floor"] = static_cast<double>(store_calls);
    state.counters["calls_vs_floor"] = static_cast<double>(calls);
    state.counters["bytes_vs_floor"] = static_cast<double>(bytes) / static_cast<double>(size);
    state.SetLabel(std::to_string(c.n) + " " + c.epart + " values, new file; floors: 1 call, the file's bytes");
}

// Runs the program with an empty script on a pipe as standard input and its
// output thrown away; returns, when it has ended, the processor time it
// used in seconds (a machine busy with other work lengthens the wall time
// far more).
double run_on_empty_pipe(const char* program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    ::close(fds[1]);  // the script is empty: end of file at once
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir().c_str());
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    int wstatus = 0;
    struct rusage usage {};
    if (::wait4(pid, &wstatus, 0, &usage) != pid || !WIFEXITED(wstatus)) std::abort();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Start-up to the end of an empty script: sercalc (1) against /bin/true (0).
void BM_Startup(benchmark::State& state) {
    const char* program = state.range(0) != 0 ? SERCALC_PROGRAM : "/bin/true";
    double cpu = 0.0;
    for (auto _ : state) cpu += run_on_empty_pipe(program);
    state.counters["child_cpu_ms"] = benchmark::Counter(1000.0 * cpu, benchmark::Counter::kAvgIterations);
    state.SetLabel(state.range(0) != 0 ? "sercalc" : "/bin/true");
}

}  // namespace

BENCHMARK(BM_Store)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Retrieve)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWriteFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWrites)->Arg(3)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return run_benchmarks(argc, argv, work_dir()); }
