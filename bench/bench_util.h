// Helpers shared by the benchmark programs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

// The program's working directory: a new directory under the system's
// temporary directory, named from the prefix, made on the first call and the
// same for the rest of the run (each program uses one prefix). Stops the
// program when it cannot be made.
inline std::filesystem::path bench_work_dir(std::string_view prefix) {
    static const std::filesystem::path dir = [prefix] {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

// The body of a benchmark program's main: runs the benchmarks the command
// line selects, then removes the working directory.
inline int run_benchmarks(int argc, char** argv, const std::filesystem::path& work_dir) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(work_dir);
    return 0;
}
