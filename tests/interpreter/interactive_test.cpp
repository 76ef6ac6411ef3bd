// The program at a real terminal: a pseudo-terminal stands for the console.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "interpreter/mainprog.h"
#include "support/attach.h"
#include "temp_dir.h"

namespace {

class Terminal {
public:
    // Starts the main program in a child process whose console is the
    // pseudo-terminal.
    explicit Terminal(const std::string& dir) {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(99);
            const char* argv[] = {"sercalc", nullptr};
            set_program_arguments(1, argv);
            MAINPG();
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    bool started() const { return pid_ > 0; }

    // Reads until the output after the last text waited for holds text;
    // false after 20 seconds without it.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        // Output after the text stays for the next wait.
        const std::size_t end = seen_.find(text) + text.size();
        screen_ += seen_.substr(0, end);
        seen_.erase(0, end);
        return true;
    }

    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // The child's exit status, -1 when it did not end normally in time.
    int exit_status() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Keep the terminal drained so the child never blocks on output.
            pollfd p{master_, POLLIN, 0};
            char buffer[512];
            if (::poll(&p, 1, 50) <= 0 || ::read(master_, buffer, sizeof buffer) <= 0) ::usleep(20000);
        }
        return -1;
    }

    std::string screen() const { return screen_ + seen_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
    std::string screen_;
};

TEST(InteractiveRun, PromptsReadsTypedLinesAndDoesNotRecover) {
    const std::string pattern = make_temp_dir("tty");
    ASSERT_FALSE(pattern.empty());
    {
        Terminal t(pattern);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("MODEL DIMENSION SETTINGS")) << t.screen();
        ASSERT_TRUE(t.wait_for("I>")) << t.screen();
        t.type("BADWORD\r");
        ASSERT_TRUE(t.wait_for("INVALID COMMAND -- PLEASE RE-ENTER")) << t.screen();
        // At the console a failure ends only the command: the next prompt
        // comes, and no recovery skips the following lines.
        ASSERT_TRUE(t.wait_for("I>")) << t.screen();
        t.type("FINISH\r");
        EXPECT_EQ(t.exit_status(), 0);
        EXPECT_EQ(t.screen().find("TRYING TO RECOVER"), std::string::npos);
        EXPECT_NE(t.screen().find("BADWORD"), std::string::npos);  // typed keys are shown
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
