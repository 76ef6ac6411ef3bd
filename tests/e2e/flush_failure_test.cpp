// A flush of a KRD file that fails once and succeeds when tried again is a
// failed write all the same: the real program, whose first flush of its
// KRD file fails (a library preloaded into it), in multi-user access
// where each update ends with a flush, reports "ERROR DURING
// WRITE" and ends with a non-zero status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program in `dir` on `job`, its output in out.txt; the flush
// failure preloaded when `failing`. The exit status, or -1.
int run_job(const fs::path& dir, const std::string& job_text, bool failing) {
    {
        std::ofstream job(dir / "job.txt");
        job << job_text;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) std::_Exit(120);
        const int job = ::open("job.txt", O_RDONLY);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (job < 0 || out < 0) std::_Exit(121);
        ::dup2(job, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (failing) ::setenv("LD_PRELOAD", FSYNC_FAILS, 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        ::setenv("TEMP", dir.c_str(), 1);
        ::setenv("TMP", dir.c_str(), 1);
        ::execl(SERCALC_PROGRAM, SERCALC_PROGRAM, static_cast<char*>(nullptr));
        std::_Exit(122);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FlushFailure, AFlushThatFailsOnceIsAFailedWrite) {
    std::string pattern = (fs::temp_directory_path() / "flushfailsXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // The file is made by a first run; the second one's update ends with the
    // flush that fails.
    const std::string job =
        "TIME 01JAN2000 0100 01JAN2000 0500\n"
        "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
        "PUT Q = \\\\f.krd:/BASIN/LOC/FLOW//1HOUR/CALC/\n"
        "FINISH\n";
    ASSERT_EQ(run_job(dir, job, false), 0) << file_text(dir / "out.txt");
    const int status = run_job(dir, job, true);
    const std::string out = file_text(dir / "out.txt");
    EXPECT_GT(status, 0) << out;
    EXPECT_NE(out.find("ERROR DURING WRITE"), std::string::npos) << out;
    EXPECT_NE(out.find("Unable to flush KRD file to disk"), std::string::npos) << out;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
