// Runs of the real program for the end-to-end tests written in C++: a run
// directory of its own, the program started there with the standard streams
// a test gives it, and what it wrote read back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

// A small job that writes each of the run's output files as it goes: the
// log, a table, the pathname log (when named) and the listing.
constexpr const char* kWritingJob =
    "!LOG\n"
    "TIME 01JAN2000 0100 01JAN2000 0500\n"
    "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
    "TABULATE.F Q\n"
    "PUT Q = t.krd:/A/B/FLOW//1HOUR/F/\n"
    "FINISH\n";

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The listing's start-up time drops out: two runs may cross a minute.
inline std::string without_run_time(std::string text) {
    constexpr std::string_view kLabel = "Executed on:";
    const std::size_t at = text.find(kLabel);
    if (at != std::string::npos) text.erase(at + kLabel.size(), text.find('\n', at) - at - kLabel.size());
    return text;
}

// The standard streams a run starts with: descriptors of the test's (in < 0:
// the file job.txt of the run directory), and whether the run gets a process
// group of its own, which a test can signal as a whole; and the user it
// runs as (0: the test's own), for a test run by root of what another user
// may not do.
struct Streams {
    int in = -1;
    int out = -1;
    int err = -1;
    bool own_group = false;
    uid_t user = 0;
    gid_t group = 0;
};

// The program run in dir, its stop signals and SIGPIPE as a scheduler finds
// them.
inline pid_t start_program(const fs::path& dir, const std::vector<std::string>& args, const Streams& s) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (s.own_group) ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) std::_Exit(120);
    const int in = s.in >= 0 ? s.in : ::open("job.txt", O_RDONLY);
    if (in < 0) std::_Exit(121);
    ::dup2(in, STDIN_FILENO);
    ::dup2(s.out, STDOUT_FILENO);
    ::dup2(s.err, STDERR_FILENO);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (s.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(s.group) != 0 || ::setuid(s.user) != 0))
        std::_Exit(123);
    ::setenv("TEMP", dir.c_str(), 1);
    ::setenv("TMP", dir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(SERCALC_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SERCALC_PROGRAM, argv.data());
    std::_Exit(122);
}

// The program started in dir as start_program starts it, its standard
// output into dir/stdout.txt and its standard error into dir/stderr.txt
// (the other streams as `s` gives them): its process.
inline pid_t start_program_logged(const fs::path& dir, const std::vector<std::string>& args, Streams s = {}) {
    s.out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    s.err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_program(dir, args, s);
    ::close(s.out);
    ::close(s.err);
    return pid;
}

// Waits for the run's end: true with its wait status, or false when it was
// still running after timeout_s (it is then killed, so that a run that
// cannot be stopped fails its test instead of hanging it).
inline bool wait_status(pid_t pid, int& status, double timeout_s) {
    for (int k = 0; k < static_cast<int>(timeout_s * 100); ++k) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0) return false;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Waits for the run: its exit status, 128 + the signal that ended it, or -1
// when it was still running after timeout_s (it is then killed).
inline int wait_program(pid_t pid, double timeout_s = 60.0) {
    int status = 0;
    if (!wait_status(pid, status, timeout_s)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program to its end on job.txt, its standard output into out and
// its standard error thrown away: its exit status.
inline int run_program(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start_program(dir, args, {-1, fd, null});
    ::close(fd);
    ::close(null);
    return wait_program(pid);
}

// A run directory of its own, removed at the end.
class RunDir : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string made = make_temp_dir("sercalce2e");
        ASSERT_FALSE(made.empty());
        dir_ = made;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

}  // namespace e2e
