// A scheduler's stop signal ends a batch run of the program whose listing
// (standard output, a pipe) or log (LOGFILE=, a FIFO) waits for a reader
// that has stopped reading: within a second, by the signal; what the reader
// drains afterwards is the start of what a full run writes, in whole lines;
// standard error names the file whose output was not all written.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The listing's start-up time drops out: two runs may cross a minute.
std::string without_run_time(std::string text) {
    constexpr std::string_view kLabel = "Executed on:";
    const std::size_t at = text.find(kLabel);
    if (at != std::string::npos) text.erase(at + kLabel.size(), text.find('\n', at) - at - kLabel.size());
    return text;
}

// Everything fd gives until its writers are gone.
std::string drain(int fd) {
    std::string out;
    std::array<char, 65536> buf{};
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Waits until the pipe or FIFO that fd reads is full and stays so: its
// writer waits for a reader. False after 60 s.
bool wait_until_full(int fd) {
    constexpr int kFull = 48 * 1024;
    int last = -1;
    for (int k = 0; k < 6000; ++k) {
        ::usleep(10000);
        int now = 0;
        if (::ioctl(fd, FIONREAD, &now) != 0) return false;
        if (now >= kFull && now == last) return true;
        last = now;
    }
    return false;
}

// The program run in dir on the job file, its standard output on out and
// its standard error on err, its stop signals as a scheduler finds them.
pid_t start_program(const fs::path& dir, const std::vector<std::string>& args, int out, int err) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) std::_Exit(120);
    const int job = ::open("job.txt", O_RDONLY);
    if (job < 0) std::_Exit(121);
    ::dup2(job, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    ::setenv("TEMP", dir.c_str(), 1);
    ::setenv("TMP", dir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(SERCALC_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SERCALC_PROGRAM, argv.data());
    std::_Exit(122);
}

// Runs the program to its end: its exit status.
int run_program(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    const pid_t pid = start_program(dir, args, fd, null);
    ::close(fd);
    ::close(null);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StopSignals : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "stopsignalsXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // A listing of 70,000 lines; each line read is logged.
        std::ofstream job(dir_ / "job.txt");
        job << "!LOG\n";
        for (int k = 1; k <= 3000; ++k) job << "* a comment line of the job, logged as it is read " << k << "\n";
        job << "TIME 01JAN2000 0100 31DEC2003 2400\nCOMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\nSHOW Q\nSHOW Q\nFINISH\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(StopSignals, EndTheRunWhileItsListingOrLogIsBlocked) {
    // What a run writes when nothing stops it.
    ASSERT_EQ(run_program(dir_, {"LOGFILE=full.log"}, dir_ / "full.out"), 0);
    const std::string full_listing = without_run_time(file_text(dir_ / "full.out"));
    const std::string full_log = file_text(dir_ / "full.log");
    ASSERT_GT(full_listing.size(), 1000000u);
    ASSERT_GT(full_log.size(), 150000u);

    for (const bool log : {false, true}) {
        for (const int sig : {SIGTERM, SIGINT}) {
            const std::string what = std::string(log ? "log" : "listing") + ", signal " + std::to_string(sig);
            // The reader: a pipe the test leaves unread, or a FIFO opened
            // before the program (so what it holds stays after the run).
            std::array<int, 2> listing{};
            std::array<int, 2> err{};
            ASSERT_EQ(::pipe(listing.data()), 0);
            ASSERT_EQ(::pipe(err.data()), 0);
            const fs::path fifo = dir_ / "log.fifo";
            fs::remove(fifo);
            int reader = listing[0];
            std::vector<std::string> args;
            int out = listing[1];
            if (log) {
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
                args.push_back("LOGFILE=log.fifo");
                out = ::open("/dev/null", O_WRONLY);
            }
            const pid_t pid = start_program(dir_, args, out, err[1]);
            ASSERT_GT(pid, 0);
            ::close(err[1]);
            ::close(listing[1]);
            if (log) ::close(out);
            ASSERT_TRUE(wait_until_full(reader)) << what;

            const auto sent = std::chrono::steady_clock::now();
            ::kill(pid, sig);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
            EXPECT_LT(took.count(), 1.0) << what;

            const std::string drained = without_run_time(drain(reader));
            const std::string& full = log ? full_log : full_listing;
            EXPECT_FALSE(drained.empty()) << what;
            EXPECT_LT(drained.size(), full.size()) << what;
            EXPECT_TRUE(full.starts_with(drained)) << what;
            EXPECT_TRUE(drained.ends_with("\n")) << what;
            const std::string said = drain(err[0]);
            const std::string name = log ? "log.fifo" : "standard output (pipe:[";
            EXPECT_THAT(said, ::testing::StartsWith(" Unable to write to file: " + name)) << what;
            EXPECT_THAT(said, ::testing::MatchesRegex(".*: the run was stopped with [1-9][0-9]* bytes not written\n"))
                << what;
            if (log) ::close(reader);
            ::close(listing[0]);
            ::close(err[0]);
        }
    }
}

}  // namespace
