// A flush of a KRD file that fails once and succeeds when tried again is a
// failed write all the same: the real program, whose first flush of its
// KRD file fails (a library preloaded into it), in multi-user access
// where each update ends with a flush, reports "ERROR DURING WRITE" and
// ends with a non-zero status.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace e2e;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FlushFailure : public RunDir {};

TEST_F(FlushFailure, AFlushThatFailsOnceIsAFailedWrite) {
    // The file is made by a first run; the second one's update ends with the
    // flush that fails.
    write_file(dir_ / "job.txt",
               "TIME 01JAN2000 0100 01JAN2000 0500\n"
               "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
               "PUT Q = \\\\f.krd:/BASIN/LOC/FLOW//1HOUR/CALC/\n"
               "FINISH\n");
    ASSERT_EQ(run_program(dir_, {}, dir_ / "out.txt"), 0) << file_text(dir_ / "out.txt");

    const int out = ::open((dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // The preload reaches the child only: this process has loaded its libraries.
    const char* const asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_before = asan != nullptr ? asan : "";
    ::setenv("LD_PRELOAD", FSYNC_FAILS, 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const pid_t pid = start_program(dir_, {}, {-1, out, out});
    ::unsetenv("LD_PRELOAD");
    if (asan != nullptr) ::setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
    else ::unsetenv("ASAN_OPTIONS");
    ::close(out);
    const int status = wait_program(pid);
    const std::string text = file_text(dir_ / "out.txt");
    EXPECT_GT(status, 0) << text;
    EXPECT_NE(text.find("ERROR DURING WRITE"), std::string::npos) << text;
    EXPECT_NE(text.find("Unable to flush KRD file to disk"), std::string::npos) << text;
}

}  // namespace
