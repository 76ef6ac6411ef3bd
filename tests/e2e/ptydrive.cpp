// Runs a program on a pseudo-terminal of fixed size and plays a script of
// replies against it: each reply is typed once the text it waits for has
// appeared. Everything the terminal received goes to standard output, each
// "\r\n" as "\n". The terminal does not echo typed keys itself (the program
// echoes what it reads), so the transcript does not depend on timing.
//
//   ptydrive SCRIPT PROGRAM [ARGS...]
//
// Script lines ("\e", "\r", "\n", "\b", "\t", "\\" and "\xHH" escapes in
// TEXT; blank lines and lines starting with "#" are skipped):
//   size ROWS COLS      the terminal's size (before the program starts)
//   expect TEXT         wait (at most 10 s) until TEXT appears after the
//                       previous match
//   expect-in SECS TEXT the same, failing unless it appears within SECS
//   send TEXT           type TEXT
// After the script the program must end (within 10 s).
//
// Exit status: the program's; 77 when no pseudo-terminal can be had; 124
// when a wait timed out (the program is then killed and the transcript so
// far written, with the reason on standard error); 2 for a bad script.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kSkip = 77;
constexpr int kTimeout = 124;
constexpr int kBadScript = 2;
constexpr double kDefaultWait = 10.0;

using Clock = std::chrono::steady_clock;

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'e': out += '\x1b'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

struct Step {
    enum Kind { Expect, Send } kind;
    std::string text;
    double seconds = kDefaultWait;
};

class Session {
public:
    Session(int master, pid_t child) : master_(master), child_(child) {}

    // Reads what the program wrote until cond holds or the time is up;
    // false on a timeout or when the program's side closed first.
    template <typename Cond>
    bool read_until(Cond cond, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!cond()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (n < 0 && errno != EINTR) return false;
            if (n <= 0) continue;
            char buf[4096];
            const ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) {
                received_.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                closed_ = true;
                return cond();
            }
        }
        return true;
    }

    bool expect(const std::string& text, double seconds) {
        std::size_t found = std::string::npos;
        const bool ok = read_until(
            [&] {
                found = received_.find(text, mark_);
                return found != std::string::npos;
            },
            seconds);
        if (ok) mark_ = found + text.size();
        return ok;
    }

    bool send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(master_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Waits for the program to end, collecting the rest of its output: its
    // exit status, or -1 when it did not end in time.
    int finish(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        for (;;) {
            read_until([&] { return closed_; }, 0.1);
            const pid_t r = waitpid(child_, &status, WNOHANG);
            if (r == child_) {
                read_until([&] { return closed_; }, 0.2);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > deadline) return -1;
        }
    }

    void kill_program() {
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }

    std::string transcript() const {
        std::string out;
        for (std::size_t i = 0; i < received_.size(); ++i) {
            if (received_[i] == '\r' && i + 1 < received_.size() && received_[i + 1] == '\n') continue;
            out += received_[i];
        }
        return out;
    }

private:
    int master_;
    pid_t child_;
    std::string received_;
    std::size_t mark_ = 0;
    bool closed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ptydrive SCRIPT PROGRAM [ARGS...]\n";
        return kBadScript;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "ptydrive: cannot read " << argv[1] << "\n";
        return kBadScript;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    std::vector<Step> steps;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t sp = line.find(' ');
        const std::string word = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (word == "size") {
            unsigned rows = 0;
            unsigned cols = 0;
            if (std::sscanf(rest.c_str(), "%u %u", &rows, &cols) != 2) return kBadScript;
            size.ws_row = static_cast<unsigned short>(rows);
            size.ws_col = static_cast<unsigned short>(cols);
        } else if (word == "expect") {
            steps.push_back({Step::Expect, unescape(rest)});
        } else if (word == "expect-in") {
            const std::size_t sp2 = rest.find(' ');
            if (sp2 == std::string::npos) return kBadScript;
            steps.push_back({Step::Expect, unescape(rest.substr(sp2 + 1)), std::stod(rest.substr(0, sp2))});
        } else if (word == "send") {
            steps.push_back({Step::Send, unescape(rest)});
        } else {
            std::cerr << "ptydrive: unknown script line: " << line << "\n";
            return kBadScript;
        }
    }

    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::cerr << "ptydrive: no pseudo-terminal: " << std::strerror(errno) << "\n";
        return kSkip;
    }
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
        tcsetattr(slave, TCSANOW, &mode);
    }
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) {
        std::cerr << "ptydrive: fork: " << std::strerror(errno) << "\n";
        return kSkip;
    }
    if (child == 0) {
        close(master);
        if (login_tty(slave) != 0) _exit(127);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    close(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    Session session(master, child);
    int result = 0;
    for (const Step& step : steps) {
        const bool ok = step.kind == Step::Send ? session.send(step.text) : session.expect(step.text, step.seconds);
        if (!ok) {
            std::cerr << "ptydrive: " << (step.kind == Step::Send ? "could not type " : "did not see ")
                      << "\"" << step.text << "\"\n";
            session.kill_program();
            result = kTimeout;
            break;
        }
    }
    if (result == 0) {
        result = session.finish(kDefaultWait);
        if (result < 0) {
            std::cerr << "ptydrive: the program did not end\n";
            session.kill_program();
            result = kTimeout;
        }
    }
    close(master);
    std::cout << session.transcript();
    return result;
}
