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
//   modes FLAGS         wait (at most 10 s) until the terminal's local modes
//                       are as FLAGS say: words "+icanon", "-echo", ... (of
//                       icanon, echo, isig, iexten, tostop), e.g. until the
//                       program has put the terminal into keystroke mode
//   signal NAME         send the signal NAME (INT, QUIT, TERM, HUP, TSTP,
//                       CONT) to the terminal's foreground process group
//   job foreground      (before the program starts) run the program as a job
//   job background      of a small job-control shell on the terminal, in the
//                       terminal's foreground or behind it (see run_job)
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>
#include <unistd.h>

#include <array>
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
    enum Kind { Expect, Send, Signal, Modes } kind;
    std::string text;
    double seconds = kDefaultWait;
    int signal = 0;
    tcflag_t set = 0;    // Modes: the local modes to wait for
    tcflag_t clear = 0;
};

constexpr std::array<std::pair<const char*, int>, 6> kSignalNames{{
    {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"TSTP", SIGTSTP}, {"CONT", SIGCONT}}};

int signal_named(const std::string& name) {
    for (const auto& [n, sig] : kSignalNames) {
        if (name == n) return sig;
    }
    return 0;
}

std::string signal_name(int sig) {
    for (const auto& [n, s] : kSignalNames) {
        if (s == sig) return std::string("SIG") + n;
    }
    if (sig == SIGTTIN) return "SIGTTIN";
    if (sig == SIGTTOU) return "SIGTTOU";
    if (sig == SIGSTOP) return "SIGSTOP";
    return "signal " + std::to_string(sig);
}

// The local modes a script or a report names.
constexpr std::array<std::pair<tcflag_t, const char*>, 5> kLocalModes{
    {{ICANON, "icanon"}, {ECHO, "echo"}, {ISIG, "isig"}, {IEXTEN, "iexten"}, {TOSTOP, "tostop"}}};

// The local modes FLAGS ("+icanon -echo") asks to be set and to be clear;
// false when a word names none.
bool parse_modes(const std::string& flags, tcflag_t& set, tcflag_t& clear) {
    set = 0;
    clear = 0;
    std::size_t at = 0;
    while (at < flags.size()) {
        const std::size_t end = std::min(flags.find(' ', at), flags.size());
        const std::string word = flags.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        bool found = false;
        for (const auto& [flag, name] : kLocalModes) {
            if (word.substr(1) != name) continue;
            found = word[0] == '+' || word[0] == '-';
            (word[0] == '+' ? set : clear) |= flag;
        }
        if (!found) return false;
    }
    return true;
}

// ---- the job-control shell -------------------------------------------------

void say(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Whether the terminal's modes are those of start, and if not, which of the
// usual local modes differ.
std::string modes_report(const termios& start) {
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) return "modes unknown";
    if (now.c_iflag == start.c_iflag && now.c_oflag == start.c_oflag && now.c_cflag == start.c_cflag &&
        now.c_lflag == start.c_lflag && std::memcmp(now.c_cc, start.c_cc, sizeof now.c_cc) == 0) {
        return "modes as at start";
    }
    std::string out = "modes changed:";
    bool named = false;
    for (const auto& [flag, name] : kLocalModes) {
        if ((now.c_lflag & flag) == (start.c_lflag & flag)) continue;
        out += (now.c_lflag & flag) != 0 ? " +" : " -";
        out += name;
        named = true;
    }
    if (!named) out += " others";
    return out;
}

// One line typed at the terminal, read a byte at a time so that nothing
// typed after it is taken (whatever the terminal's modes are).
bool read_command(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\r' || c == '\n') return true;
        line += c;
    }
}

// The shell: runs argv as a job of its own process group, given the
// terminal's foreground or left behind it, as an interactive shell runs
// "PROGRAM" or "PROGRAM &". When the job stops it takes the terminal back and
// writes "[stopped by SIGNAL; MODES]", then reads a line typed at the
// terminal: "fg" continues the job in the foreground, anything else behind
// it. When the job ends it writes "[ended with status N; MODES]" or "[ended
// by SIGNAL; MODES]" and ends with the job's status (128 + the signal).
// MODES says whether the terminal's modes are those the shell found at its
// start. The job leaves no core file, and dies with the shell.
[[noreturn]] void run_job(char** argv, bool foreground) {
    for (const int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) signal(sig, SIG_IGN);
    termios start{};
    tcgetattr(STDIN_FILENO, &start);
    const pid_t job = fork();
    if (job < 0) _exit(127);
    if (job == 0) {
        setpgid(0, 0);
        if (foreground) tcsetpgrp(STDIN_FILENO, getpgrp());
        for (const int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // A driver that kills the shell on a timeout kills the job with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[0], argv);
        _exit(127);
    }
    setpgid(job, job);
    if (foreground) tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(job, &status, WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r != job) _exit(127);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            say("\n[stopped by " + signal_name(WSTOPSIG(status)) + "; " + modes_report(start) + "]\n");
            std::string command;
            if (!read_command(command)) {
                kill(-job, SIGKILL);
                _exit(127);
            }
            if (command == "fg") tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
            continue;
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string how = WIFEXITED(status) ? "with status " + std::to_string(code)
                                                  : "by " + signal_name(WTERMSIG(status));
        say("[ended " + how + "; " + modes_report(start) + "]\n");
        _exit(code);
    }
}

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

    // Waits until the terminal's local modes have every flag of set and none
    // of clear; the terminal's modes are read through the master side.
    bool wait_modes(tcflag_t set, tcflag_t clear, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            termios now{};
            if (tcgetattr(master_, &now) == 0 && (now.c_lflag & set) == set && (now.c_lflag & clear) == 0) return true;
            if (Clock::now() > deadline) return false;
            read_until([] { return false; }, 0.02);
        }
    }

    // Sends sig to the terminal's foreground process group.
    bool signal_foreground(int sig) {
        const pid_t group = tcgetpgrp(master_);
        return group > 0 && kill(-group, sig) == 0;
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
    enum class Job { None, Foreground, Background } job = Job::None;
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
        } else if (word == "signal") {
            const int sig = signal_named(rest);
            if (sig == 0) return kBadScript;
            steps.push_back({Step::Signal, rest, kDefaultWait, sig});
        } else if (word == "modes") {
            tcflag_t set = 0;
            tcflag_t clear = 0;
            if (!parse_modes(rest, set, clear)) return kBadScript;
            Step step{Step::Modes, rest};
            step.set = set;
            step.clear = clear;
            steps.push_back(step);
        } else if (word == "job") {
            if (rest != "foreground" && rest != "background") return kBadScript;
            job = rest == "foreground" ? Job::Foreground : Job::Background;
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
        if (job != Job::None) run_job(argv + 2, job == Job::Foreground);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    close(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    Session session(master, child);
    int result = 0;
    for (const Step& step : steps) {
        bool ok = false;
        const char* failed = "";
        switch (step.kind) {
        case Step::Send: ok = session.send(step.text); failed = "could not type "; break;
        case Step::Expect: ok = session.expect(step.text, step.seconds); failed = "did not see "; break;
        case Step::Signal: ok = session.signal_foreground(step.signal); failed = "could not send the signal "; break;
        case Step::Modes: ok = session.wait_modes(step.set, step.clear, step.seconds); failed = "did not see the modes "; break;
        }
        if (!ok) {
            std::cerr << "ptydrive: " << failed << "\"" << step.text << "\"\n";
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
