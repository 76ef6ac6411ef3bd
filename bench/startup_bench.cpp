// Start-up of the program to the end of an empty script, in a working folder
// two folders deep and forty deep: this build against /bin/true (the floor:
// starting any process) and against a previous build, named by the
// environment variable SERCALC_PREVIOUS (left out when it is not set). The
// time is wall time per run; child_cpu_ms is the processor time the program
// used, which a machine busy with other work lengthens far less.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& work_dir() {
    static const fs::path dir = bench_work_dir("startup");
    return dir;
}

// A folder `depth` folders below the working directory.
fs::path folder_at(int depth) {
    fs::path dir = work_dir() / ("depth" + std::to_string(depth));
    for (int k = 0; k < depth - 1; ++k) dir /= "d" + std::to_string(k);
    fs::create_directories(dir);
    return dir;
}

// Runs the program in dir on an empty script, its output thrown away: the
// processor time it used, in seconds.
double run_in(const std::string& program, const fs::path& dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    ::close(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    int wstatus = 0;
    struct rusage usage {};
    if (::wait4(pid, &wstatus, 0, &usage) != pid || !WIFEXITED(wstatus)) std::abort();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The previous build named by SERCALC_PREVIOUS, empty when none is.
std::string previous_build() {
    const char* previous = std::getenv("SERCALC_PREVIOUS");
    return previous != nullptr ? previous : "";
}

// range(0): 0 /bin/true, 1 this build, 2 the previous build; range(1): the
// folder's depth.
void BM_Startup(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string program = which == 0 ? "/bin/true" : which == 1 ? SERCALC_PROGRAM : previous_build();
    const fs::path dir = folder_at(static_cast<int>(state.range(1)));
    double cpu = 0.0;
    for (auto _ : state) cpu += run_in(program, dir);
    state.counters["child_cpu_ms"] = benchmark::Counter(1000.0 * cpu, benchmark::Counter::kAvgIterations);
    state.SetLabel(which == 0 ? "/bin/true" : which == 1 ? "this build" : "previous build");
}

}  // namespace

int main(int argc, char** argv) {
    // The previous build is timed only when one is named.
    std::vector<int64_t> programs{0, 1};
    if (!previous_build().empty()) programs.push_back(2);
    benchmark::RegisterBenchmark("BM_Startup", BM_Startup)
        ->ArgsProduct({programs, {2, 40}})
        ->MinTime(0.5)
        ->Unit(benchmark::kMillisecond);
    return run_benchmarks(argc, argv, work_dir());
}
