#include "support/abort.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/units.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    std::string out;
    int status = -1;
};

// Runs body in a child process whose standard output is a pipe; returns what
// the child wrote there and how it ended.
template <class F>
ChildRun run_child(F body) {
    std::array<int, 2> p{};
    if (::pipe(p.data()) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::dup2(p[1], 1);
        ::close(p[1]);
        body();
        std::_Exit(99);  // body was expected not to return
    }
    ::close(p[1]);
    ChildRun r;
    std::array<char, 4096> buf{};
    ssize_t n;
    while ((n = ::read(p[0], buf.data(), buf.size())) > 0) r.out.append(buf.data(), static_cast<std::size_t>(n));
    ::close(p[0]);
    ::waitpid(pid, &r.status, 0);
    return r;
}

TEST(AbortTest, WritesItsMessageFlushesUnitsAndFails) {
    const std::string tmpl = make_temp_dir("abort");
    ASSERT_FALSE(tmpl.empty());
    const fs::path file = fs::path(tmpl) / "out.txt";

    const ChildRun r = run_child([&] {
        unit_write(kConsoleOut, "before");
        unit_open(20, file.string(), UnitStatus::New);
        unit_write(20, "buffered line");
        unit_put(20, "open line");
        ABORT();
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.out, "before\n\n\n ***** PROGRAM CALLED ABORT *****\n\n\n");

    std::ifstream in(file);
    std::ostringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "buffered line\nopen line");
    fs::remove_all(tmpl);
}

TEST(AbortDeathTest, ExitsWithStatusOne) {
    EXPECT_EXIT(ABORT(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
