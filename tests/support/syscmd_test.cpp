#include "support/syscmd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/units.h"
#include "temp_dir.h"

namespace {

TEST(SystemCommand, ExitStatusAndStandardInput) {
    EXPECT_EQ(run_system_command("true"), 0);
    EXPECT_EQ(run_system_command("exit 3"), 3);
    EXPECT_EQ(run_system_command("kill -9 $$"), -1);  // ended by a signal
    EXPECT_NE(run_system_command("/no/such/program"), 0);

    // A command never reads the program's own input when that is no
    // terminal: here a pipe holding a line the program has yet to read.
    const std::string dir = make_temp_dir("syscmd");
    ASSERT_FALSE(dir.empty());
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    ASSERT_EQ(write(fds[1], "left\n", 5), 5);
    close(fds[1]);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    const std::string out = dir + "/out.txt";
    const int32_t status = run_system_command("cat > '" + out + "'; echo \"a  b\" >> '" + out + "'");
    std::array<char, 8> rest{};
    const ssize_t n = read(STDIN_FILENO, rest.data(), rest.size());
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(rest.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "left\n");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a  b\n");
    std::filesystem::remove_all(dir);
}

// A SIGINT or SIGQUIT sent while a command runs ends the run by that signal
// once the command has returned (the line after it never comes); one the
// process was started with ignored stays ignored. Without a signal the
// mask and SIGQUIT's disposition are as they were.
TEST(SystemCommand, AnInterruptDuringTheCommandEndsTheRunAfterIt) {
    struct Case {
        int sig;
        bool ignored;
    };
    for (const auto& [sig, ignored] : {Case{SIGINT, false}, Case{SIGINT, true}, Case{SIGQUIT, false},
                                       Case{SIGQUIT, true}}) {
        const std::string what = std::to_string(sig) + (ignored ? " ignored" : "");
        std::array<int, 2> p{};
        ASSERT_EQ(pipe(p.data()), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(p[0]);
            for (const int s : {SIGINT, SIGQUIT}) signal(s, SIG_DFL);
            if (ignored) signal(sig, SIG_IGN);
            unit_write_out_on_signals();
            const int32_t status =
                run_system_command("kill -" + std::string(sig == SIGINT ? "INT" : "QUIT") + " $PPID; sleep 0.2");
            const bool ok = write(p[1], "after", 5) == 5;
            _exit(status == 0 && ok ? 0 : 1);
        }
        close(p[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        std::array<char, 8> said{};
        const ssize_t n = read(p[0], said.data(), said.size());
        close(p[0]);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
            EXPECT_EQ(n, 5) << what;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig && !WCOREDUMP(status)) << what;
            EXPECT_EQ(n, 0) << what;
        }
    }

    sigset_t before;
    sigprocmask(SIG_BLOCK, nullptr, &before);
    struct sigaction quit_before {};
    sigaction(SIGQUIT, nullptr, &quit_before);
    EXPECT_EQ(run_system_command("true"), 0);
    sigset_t after;
    sigprocmask(SIG_BLOCK, nullptr, &after);
    struct sigaction quit_after {};
    sigaction(SIGQUIT, nullptr, &quit_after);
    for (const int s : {SIGINT, SIGQUIT}) EXPECT_EQ(sigismember(&after, s), sigismember(&before, s));
    EXPECT_EQ(quit_after.sa_handler, quit_before.sa_handler);
}

// The program ignores SIGPIPE (a closed output is a failed write); a command
// it runs gets SIGPIPE as the program found it: a shell that sends itself
// SIGPIPE ends by it, unless the program was started with it ignored. The
// program keeps ignoring it.
TEST(SystemCommand, ACommandGetsSigpipeAsTheProgramFoundIt) {
    for (const bool ignored : {false, true}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            ignore_broken_pipes();
            const int32_t status = run_system_command("kill -PIPE $$");
            struct sigaction now {};
            sigaction(SIGPIPE, nullptr, &now);
            _exit(now.sa_handler != SIG_IGN ? 3 : status == (ignored ? 0 : -1) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (ignored ? "ignored" : "default") << " " << status;
    }
}

}  // namespace
