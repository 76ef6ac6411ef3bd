// A batch run's outputs that are pipes and FIFOs: a FIFO named as the
// listing, the table, the log or the pathname log is opened for writing
// only, so the run waits for its reader (and a stop signal ends that wait)
// and the reader gets every line; a reader that closes its end early fails
// the writes of that file as a full disk does: one line on standard error
// names the file and the reason, the job goes on to its end and its status
// is 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace e2e;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A keyword whose file may be a FIFO; the others' output goes to files.
std::vector<std::string> args_for(const std::string& keyword, const std::string& name) {
    std::vector<std::string> args{keyword + "=" + name};
    if (keyword != "OUTPUT") args.push_back("OUTPUT=listing.txt");
    return args;
}

// Reads fd (non-blocking) until the program pid has ended and the FIFO is
// empty: what the program wrote; status its wait status. Gives up after 60 s.
std::string read_until_end(int fd, pid_t pid, int& status) {
    std::string got;
    bool ended = false;
    for (int k = 0; k < 6000; ++k) {
        std::array<char, 65536> buffer{};
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            got.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (ended) return got;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            continue;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return got;
}

// True while the program pid runs (it may have ended but not been waited
// for: it is then not running).
bool running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// True once the program waits to open a FIFO (as the system tells, else
// once it has slept for 300 ms on end); false when it ended first.
bool waits_on_fifo(pid_t pid) {
    int asleep = 0;
    for (int k = 0; k < 6000; ++k) {
        if (!running(pid)) return false;
        std::string wchan;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/wchan"), wchan);
        if (wchan == "wait_for_partner") return true;
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        const std::size_t close = stat.rfind(')');
        asleep = close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'S' ? asleep + 1 : 0;
        if (asleep >= 30) return true;
        ::usleep(10000);
    }
    return false;
}

class OutputStreams : public RunDir {
protected:
    // Starts the program on job.txt, standard output into stdout.txt and
    // standard error into stderr.txt of the run directory.
    pid_t start(const std::vector<std::string>& args) { return start_program_logged(dir_, args); }
    std::string text(const std::string& name) const { return file_text((dir_ / name).string()); }
};

const std::vector<std::string> kFifoKeywords = {"OUTPUT", "TABFILE", "LOGFILE", "CPATLOG"};

// The reader comes half a second after the program started: the program
// waits for it, and it gets what a run into a plain file writes.
TEST_F(OutputStreams, AFifoOutputWaitsForItsReader) {
    write_file(dir_ / "job.txt", kWritingJob);
    for (const std::string& keyword : kFifoKeywords) {
        SCOPED_TRACE(keyword);
        for (const char* name : {"plain.txt", "out.fifo", "t.krd", "listing.txt", "tabfile.out"})
            fs::remove(dir_ / name);
        ASSERT_EQ(wait_program(start(args_for(keyword, "plain.txt"))), 0);
        const std::string plain = without_run_time(text("plain.txt"));
        ASSERT_FALSE(plain.empty());
        fs::remove(dir_ / "t.krd");

        ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
        const pid_t pid = start(args_for(keyword, "out.fifo"));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(running(pid)) << "the run did not wait for its reader";
        const int reader = ::open((dir_ / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        int status = 0;
        const std::string got = read_until_end(reader, pid, status);
        ::close(reader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(without_run_time(got), plain);
        EXPECT_EQ(text("stderr.txt"), "");
    }
}

// No reader comes: a stop signal ends the wait within a second, by the
// signal, and what the run wrote to its listing before is there.
TEST_F(OutputStreams, AStopSignalEndsTheWaitForAFifoReader) {
    write_file(dir_ / "job.txt", kWritingJob);
    for (const std::string& keyword : kFifoKeywords) {
        for (const int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(keyword + ", signal " + std::to_string(sig));
            fs::remove(dir_ / "out.fifo");
            fs::remove(dir_ / "listing.txt");
            ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
            const pid_t pid = start(args_for(keyword, "out.fifo"));
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(waits_on_fifo(pid)) << "the run did not wait for its reader";
            const auto sent = std::chrono::steady_clock::now();
            ::kill(pid, sig);
            int status = 0;
            ASSERT_TRUE(wait_status(pid, status, 10.0));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
            EXPECT_LT(took.count(), 1.0);
            // The table and the log are opened after the listing's first lines.
            if (keyword == "TABFILE" || keyword == "LOGFILE") {
                EXPECT_THAT(text("listing.txt"), StartsWith("\n    SERCALC -  Version"));
            }
            EXPECT_TRUE(fs::is_fifo(dir_ / "out.fifo"));
        }
    }
}

// The reader of the listing (standard output, or a FIFO), of the table or of
// the log takes its first 100 bytes and closes its end. Each later write of
// that file fails; standard error says so once; the job's PUT after it is
// done and the run ends with status 2.
TEST_F(OutputStreams, AnOutputClosedByItsReaderIsAFailedWriteAndTheJobGoesOn) {
    std::ostringstream job;
    job << "!LOG\n";
    for (int k = 1; k <= 5000; ++k) job << "* a comment line of the job, logged as it is read " << k << "\n";
    job << "TIME 01JAN2000 0100 31DEC2003 2400\nCOMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\nSHOW Q\nTABULATE.F Q\n"
           "PUT Q = t.krd:/A/B/FLOW//1HOUR/F/\nFINISH\n";
    const std::string check = "TIME 01JAN2000 0100 01JAN2000 0300\nGET Z = t.krd:/A/B/FLOW//1HOUR/F/\nSHOW Z\nFINISH\n";

    struct Case {
        std::string what;
        std::string keyword;  // "": the listing on standard output, a pipe
        std::string named;    // how standard error names the file
    };
    const std::vector<Case> cases = {
        {"the listing on a pipe", "", "standard output \\(pipe:\\[[0-9]+\\]\\)"},
        {"the listing on a FIFO", "OUTPUT", "out\\.fifo"},
        {"the table on a FIFO", "TABFILE", "out\\.fifo"},
        {"the log on a FIFO", "LOGFILE", "out\\.fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir_ / "job.txt", job.str());
        for (const char* name : {"out.fifo", "t.krd", "listing.txt", "tabfile.out"}) fs::remove(dir_ / name);
        std::array<int, 2> err{};
        ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
        int reader = -1;
        int out = -1;
        std::vector<std::string> args;
        if (c.keyword.empty()) {
            std::array<int, 2> listing{};
            ASSERT_EQ(::pipe2(listing.data(), O_CLOEXEC), 0);
            reader = listing[0];
            out = listing[1];
        } else {
            ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
            reader = ::open((dir_ / "out.fifo").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            out = ::open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            args = args_for(c.keyword, "out.fifo");
        }
        ASSERT_GE(reader, 0);
        const pid_t pid = start_program(dir_, args, {-1, out, err[1]});
        ASSERT_GT(pid, 0);
        ::close(out);
        ::close(err[1]);
        std::string first;
        for (int k = 0; k < 6000 && first.size() < 100; ++k) {
            std::array<char, 100> buffer{};
            const ssize_t n = ::read(reader, buffer.data(), buffer.size() - first.size());
            if (n > 0) first.append(buffer.data(), static_cast<std::size_t>(n));
            else ::usleep(10000);
        }
        ::close(reader);
        EXPECT_EQ(first.size(), 100U);
        EXPECT_EQ(wait_program(pid, 60.0), 2);
        EXPECT_THAT(drain(err[0]), MatchesRegex(" Unable to write to file: " + c.named + ": Broken pipe\n"));
        ::close(err[0]);

        write_file(dir_ / "job.txt", check);
        EXPECT_EQ(run_program(dir_, {"OUTPUT=listing.txt"}, dir_ / "stdout.txt"), 0);
        EXPECT_THAT(text("listing.txt"), HasSubstr("  01JAN2000 0300           5.00000"));
    }
}

}  // namespace
