// Helpers shared by the benchmark programs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The display of a run (the library's own, as --benchmark_format asks),
// noting every case that ended in an error: such a case measured nothing.
class ErrorWatch : public benchmark::BenchmarkReporter {
public:
    ErrorWatch() : shown_(benchmark::CreateDefaultDisplayReporter()) {}
    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) ++errors_;
        }
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }
    int errors() const { return errors_; }

private:
    benchmark::BenchmarkReporter* shown_;  // the library's, kept by it
    int errors_ = 0;
};

// The body of a benchmark program's main: runs the benchmarks the command
// line selects, then removes the working directory (when one is given).
// Returns 1 when a case ended in an error, after a line on standard error
// that says how many, else 0.
inline int run_benchmarks(int argc, char** argv, const std::filesystem::path& work_dir = {}) {
    benchmark::Initialize(&argc, argv);
    ErrorWatch watch;
    benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    if (!work_dir.empty()) std::filesystem::remove_all(work_dir);
    if (watch.errors() == 0) return 0;
    std::fprintf(stderr, "%s: %d benchmark case(s) ended in an error and measured nothing\n", argv[0],
                 watch.errors());
    return 1;
}
