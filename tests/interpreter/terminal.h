// A pseudo-terminal standing for the console: the main program runs in a
// child process whose console it is; the test types keys and waits for text.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "interpreter/mainprog.h"
#include "support/attach.h"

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
