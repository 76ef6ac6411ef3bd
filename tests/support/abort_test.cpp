#include "support/abort.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/iounit.h"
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
    unit_flush_all();  // the child must not inherit pending output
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

// A standard container's bounds check that nothing catches.
void bounds_slip() noexcept {
    const std::vector<int> none;
    static_cast<void>(none.at(1));
}

// Every way the run ends writes out what is pending: the console's lines
// (held in a block while standard output is a pipe) and a file unit's.
TEST(AbortTest, EveryEndWritesOutPendingOutput) {
    const std::string abort_text = "\n\n ***** PROGRAM CALLED ABORT *****\n\n\n";
    struct Case {
        const char* end;
        std::function<void()> stop;
        int status;
        std::string tail;  // written on the console after the lines
    };
    const std::vector<Case> cases{
        {"ABORT", [] { ABORT(); }, 1, abort_text},
        {"index fault", [] { index_fault("table", 9, 1, 3, std::source_location::current()); }, 1, abort_text},
        {"uncaught exception",
         [] {
             std::set_terminate(stop_on_uncaught);
             bounds_slip();
         },
         1, abort_text},
        {"normal end", [] { end_run(0); }, 0, ""},
        {"end with status 2", [] { end_run(2); }, 2, ""},
    };
    for (const Case& c : cases) {
        const std::string tmpl = make_temp_dir("abort");
        ASSERT_FALSE(tmpl.empty());
        const fs::path file = fs::path(tmpl) / "out.txt";
        const ChildRun r = run_child([&] {
            unit_write(kConsoleOut, "before");
            unit_write(kConsoleOut, "second");
            unit_open(20, file.string(), UnitStatus::New);
            unit_write(20, "buffered line");
            unit_put(20, "open line");
            c.stop();
        });
        ASSERT_TRUE(WIFEXITED(r.status)) << c.end;
        EXPECT_EQ(WEXITSTATUS(r.status), c.status) << c.end;
        EXPECT_EQ(r.out, "before\nsecond\n" + c.tail) << c.end;
        EXPECT_EQ(file_text(file.string()), "buffered line\nopen line") << c.end;
        fs::remove_all(tmpl);
    }
}

// With the listing on a unit of its own (OUTPUT=), the fatal stop's line
// is in the listing too, after what the listing held, and on standard
// error; standard error that is standard output gets it once.
TEST(AbortTest, TheFatalStopIsInTheListingAndOnStandardError) {
    const std::string line = " ***** PROGRAM CALLED ABORT *****";
    const std::string tmpl = make_temp_dir("abort");
    ASSERT_FALSE(tmpl.empty());
    const fs::path listing = fs::path(tmpl) / "listing.txt";
    const fs::path err = fs::path(tmpl) / "err.txt";
    for (const bool shared : {false, true}) {
        const ChildRun r = run_child([&] {
            if (shared) ::dup2(STDOUT_FILENO, STDERR_FILENO);
            else if (!freopen(err.c_str(), "w", stderr)) std::_Exit(98);
            unit_open(16, listing.string(), UnitStatus::Unknown);
            LUOUT = 16;
            unit_write(16, " the cause");
            ABORT();
        });
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 1);
        EXPECT_EQ(file_text(listing.string()), " the cause\n\n\n" + line + "\n\n\n");
        if (shared) {
            EXPECT_EQ(r.out, "\n\n" + line + "\n\n\n");
        } else {
            EXPECT_EQ(r.out, "\n\n" + line + "\n\n\n");
            EXPECT_EQ(file_text(err.string()), line + "\n");
        }
    }
    fs::remove_all(tmpl);
}

TEST(AbortDeathTest, ExitsWithStatusOne) {
    EXPECT_EXIT(ABORT(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
