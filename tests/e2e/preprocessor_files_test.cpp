// The preprocessor's own files in a batch run: the log, the macro file and
// the function-key file never write into a KRD file the run has made under
// their name; and the default log (no LOGFILE=) is a private scratch file in
// the temporary folder, never a file of the working folder, gone at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using ::testing::HasSubstr;

class PreprocessorFiles : public RunDir {};

// A job puts a series into data.krd, keeps a copy of the file, then a
// preprocessor command (or TEACH) comes to write its own file, which the
// command line named data.krd as well; the job then reads the series back.
// The command is refused with a line naming the file and what it is, the job
// goes on, the run ends with status 2 and the KRD file is as the copy.
TEST_F(PreprocessorFiles, AFileOfThePreprocessorThatIsAKrdFileOfTheRunIsRefused) {
    struct Case {
        const char* keyword;
        const char* lines;  // the lines that come to write the keyword's file
    };
    const auto cases = std::to_array<Case>({
        {"LOGFILE", "!LOG\nCOMPUTE Z = Y * 2\n"},
        {"MACFILE", "!LEARN M\nCOMPUTE Z = Y * 2\n"},
        {"FUNFILE", "!TEACH a DIR\n"},
        {"FUNFILE", "COMPUTE S = 1.5\nTEACH a S\n"},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + ": " + c.lines);
        const fs::path run = dir_ / std::to_string(&c - cases.data());
        fs::create_directory(run);
        write_file(run / "job.txt", std::string("TIME 01JAN2000 0100 01JAN2000 1100\n"
                                                "COMPUTE Y = GENTSR(1HOUR, 0M, 1, N)\n"
                                                "PUT Y = data.krd:/A/B/FLOW//1HOUR/F/\n"
                                                "!JCL cp data.krd kept.krd\n") +
                                        c.lines +
                                        "GET W = data.krd:/A/B/FLOW//1HOUR/F/\n"
                                        "FINISH\n");
        EXPECT_EQ(run_program(run, {std::string(c.keyword) + "=data.krd", "OUTPUT=listing.txt"}, run / "console.txt"),
                  2);
        EXPECT_THAT(file_text((run / "console.txt").string()),
                    HasSubstr(" ERROR - FILE NOT WRITTEN: data.krd is a KRD file\n"));
        ASSERT_TRUE(fs::exists(run / "kept.krd"));
        EXPECT_TRUE(file_text((run / "data.krd").string()) == file_text((run / "kept.krd").string()));
        EXPECT_THAT(file_text((run / "listing.txt").string()),
                    HasSubstr("ZREAD Unit   71; Vers.    1:  /A/B/FLOW/01JAN2000/1HOUR/F/"));
    }
}

// The names and contents of a folder's entries (a link's: where it points).
std::map<std::string, std::string> folder_state(const fs::path& folder) {
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        state[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : file_text(e.path().string());
    }
    return state;
}

// The text of the file a running process holds open under a removed name in
// folder, once it holds want; "" when no such file came to hold it within
// 20 s.
std::string removed_file_holding(pid_t pid, const fs::path& folder, const std::string& want) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string prefix = folder.string() + "/";
    for (int k = 0; k < 2000; ++k) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(fds, ec)) {
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (ec || !target.starts_with(prefix) || !target.ends_with(" (deleted)")) continue;
            const std::string text = file_text(e.path().string());
            if (text.find(want) != std::string::npos) return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Starts the program in work on the input pipe's reading end, with TMP (and
// TEMP) naming tmp; as the user nobody when other_user.
pid_t start_logging_run(const fs::path& work, const fs::path& tmp, bool other_user, int in, int out) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (other_user && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(119);
    if (::chdir(work.c_str()) != 0) std::_Exit(120);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
    ::setenv("TMP", tmp.c_str(), 1);
    ::setenv("TEMP", tmp.c_str(), 1);
    ::unsetenv("TMPDIR");
    ::execl(SERCALC_PROGRAM, SERCALC_PROGRAM, static_cast<char*>(nullptr));
    std::_Exit(122);
}

// With !LOG and no LOGFILE=, each run logs into a file of its own in the
// temporary folder that no name reaches: while the run waits for its next
// line, the log holds this run's lines and no earlier run's; after the run,
// ended by FINISH or by a stop signal, the working folder is as it was (a
// file or a link named SCRATCH.003 there untouched, the file a link reaches
// neither written nor made) and the temporary folder is empty. A working
// folder the run cannot write changes nothing (the run is another user's:
// the test's own user may be root, who writes any folder).
TEST_F(PreprocessorFiles, TheDefaultLogIsAPrivateScratchFileGoneAtTheEnd) {
    const bool as_root = ::geteuid() == 0;
    fs::permissions(dir_, fs::perms(0711));  // another user reaches the folders below
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;  // makes the working folder's entries
        bool read_only;
    };
    const auto cases = std::to_array<Case>({
        {"an empty folder", [](const fs::path&) {}, false},
        {"a user's file SCRATCH.003", [](const fs::path& w) { write_file(w / "SCRATCH.003", "mine\n"); }, false},
        {"a link SCRATCH.003 to a file",
         [](const fs::path& w) {
             write_file(w / "kept.txt", "kept\n");
             fs::create_symlink("kept.txt", w / "SCRATCH.003");
         },
         false},
        {"a link SCRATCH.003 to no file", [](const fs::path& w) { fs::create_symlink("made.txt", w / "SCRATCH.003"); },
         false},
        {"a folder the run cannot write", [](const fs::path&) {}, true},
    });
    int mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = dir_ / ("work" + std::to_string(&c - cases.data()));
        const fs::path tmp = dir_ / ("tmp" + std::to_string(&c - cases.data()));
        fs::create_directory(work);
        fs::create_directory(tmp);
        fs::permissions(tmp, fs::perms(01777));
        c.prepare(work);
        if (c.read_only) fs::permissions(work, fs::perms(0555));
        const std::map<std::string, std::string> before = folder_state(work);
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(stopped ? "ended by SIGTERM" : "ended by FINISH");
            std::array<int, 2> in{-1, -1};
            ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
            const fs::path console = dir_ / "console.txt";
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const pid_t pid = start_logging_run(work, tmp, c.read_only && as_root, in[0], out);
            ASSERT_GT(pid, 0);
            ::close(in[0]);
            ::close(out);
            const std::string line = "COMPUTE A = " + std::to_string(++mark);
            const std::string lines = "!LOG\n" + line + "\n";
            ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
            EXPECT_EQ(removed_file_holding(pid, tmp, line), " " + line + " \n") << file_text(console.string());
            if (stopped) {
                ::kill(pid, SIGTERM);
                ::close(in[1]);
                EXPECT_EQ(wait_program(pid), 128 + SIGTERM);
            } else {
                const std::string finish = "FINISH\n";
                EXPECT_EQ(::write(in[1], finish.data(), finish.size()), static_cast<ssize_t>(finish.size()));
                ::close(in[1]);
                EXPECT_EQ(wait_program(pid), 0) << file_text(console.string());
            }
            EXPECT_EQ(folder_state(work), before);
            EXPECT_TRUE(fs::is_empty(tmp));
        }
        fs::permissions(work, fs::perms(0755));
    }
}

}  // namespace
