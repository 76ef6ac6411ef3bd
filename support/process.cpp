#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/abort.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/units.h"

namespace {

constexpr int kScratchFirst = 40;
constexpr int kScratchLast = 69;

// ---- Console keyboard ------------------------------------------------------

// The terminal while a keystroke is read or tested: the modes the user had and
// the keystroke modes put in their place. The signal handlers read it (a
// signal that ends the process, SIGQUIT and SIGTSTP put the user's modes
// back; SIGCONT applies the keystroke modes again), so outside them it
// changes only with those signals blocked.
struct TerminalModes {
    int fd = -1;                          // the terminal a read holds, else -1
    termios user{};                       // the modes found when the read began
    termios keys{};                       // one keystroke at a time, no echo
    volatile sig_atomic_t held = 0;       // a read holds the terminal
    volatile sig_atomic_t applied = 0;    // the keystroke modes are in force
    volatile sig_atomic_t console = 0;    // it is the console's read of a keystroke
    volatile sig_atomic_t continues = 0;  // SIGCONTs received, counting on
    bool handlers = false;                // the handlers below are installed
};
constinit TerminalModes terminal{};

// Whether the process may change the terminal's modes: it is in the
// terminal's foreground process group, or the terminal is not its
// controlling terminal (no job control reaches it). Safe in a signal handler.
bool in_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    if (group < 0) return errno == ENOTTY;
    return group == getpgrp();
}

// Stops the process group, as a read of the terminal from the background
// stops it, when SIGTTIN can stop it (its default action, not blocked): true
// when it was sent. Safe in a signal handler.
bool stop_for_terminal() {
    struct sigaction now {};
    sigset_t mask;
    if (sigaction(SIGTTIN, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
        sigprocmask(SIG_BLOCK, nullptr, &mask) != 0 || sigismember(&mask, SIGTTIN) == 1) {
        return false;
    }
    return kill(0, SIGTTIN) == 0;
}

// Applies the keystroke modes to the terminal a read holds, when the process
// is in its foreground. Safe in a signal handler.
void apply_key_modes() {
    if (terminal.held == 0 || !in_foreground(terminal.fd)) return;
    if (tcsetattr(terminal.fd, TCSANOW, &terminal.keys) == 0) terminal.applied = 1;
}

// Puts the user's modes back where the keystroke modes are in force. A
// process moved out of the foreground meanwhile leaves them to whoever has
// the terminal now. Safe in a signal handler.
void put_back_user_modes() {
    if (terminal.applied == 0) return;
    terminal.applied = 0;
    if (in_foreground(terminal.fd)) tcsetattr(terminal.fd, TCSANOW, &terminal.user);
}

// SIGCONT: a process brought back while it reads a keystroke has its
// keystroke modes again (its shell has put its own modes in place); one left
// in the background while the console waits for a key stops again at once,
// as a read of the terminal would.
void on_continue(int) {
    const int saved = errno;
    terminal.continues = terminal.continues == SIG_ATOMIC_MAX ? 0 : terminal.continues + 1;
    if (terminal.held != 0 && terminal.console != 0) {
        const pid_t group = tcgetpgrp(terminal.fd);
        if (group >= 0 && group != getpgrp()) stop_for_terminal();
    }
    apply_key_modes();
    errno = saved;
}

// SIGTSTP (Ctrl-Z) and SIGQUIT (Ctrl-\): the user's modes go back, then the
// signal takes its usual effect. After a stop, the handler is installed
// again; SIGCONT has applied the keystroke modes.
void on_stop_or_quit(int sig) {
    const int saved = errno;
    put_back_user_modes();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    sigaction(sig, &dfl, &mine);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigaction(sig, &mine, nullptr);
    errno = saved;
}

// Installs the handlers above, once. Signals the process was started with
// ignored (or that someone else handles) stay as they are.
void catch_terminal_signals() {
    if (terminal.handlers) return;
    terminal.handlers = true;
    const auto install = [](int sig, void (*handler)(int), bool only_default) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) return;
        if (only_default && now.sa_handler != SIG_DFL) return;
        struct sigaction act {};
        act.sa_handler = handler;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        sigaction(sig, &act, nullptr);
    };
    install(SIGCONT, on_continue, false);
    install(SIGTSTP, on_stop_or_quit, true);
    install(SIGQUIT, on_stop_or_quit, true);
}

// The signals whose handlers read TerminalModes, blocked for the lifetime of
// the object.
class TerminalSignalsBlocked {
public:
    TerminalSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGTSTP, SIGCONT, SIGQUIT, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~TerminalSignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
    TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

private:
    sigset_t saved_{};
};

// A background process stops, as a read of the terminal would stop it, until
// its shell brings it to the foreground. False when it cannot wait that way:
// SIGTTIN ignored, blocked or handled, a stop the system does not take (in a
// process group no shell can continue: no SIGCONT follows), or no terminal
// to ask.
bool wait_until_foreground(int fd) {
    catch_terminal_signals();
    for (;;) {
        const pid_t group = tcgetpgrp(fd);
        if (group < 0) return errno == ENOTTY;
        if (group == getpgrp()) return true;
        const sig_atomic_t before = terminal.continues;
        if (!stop_for_terminal() || terminal.continues == before) return false;
    }
}

// The console's input terminal: standard input when it is a terminal, else the
// process's controlling terminal. Piped input is never read here. While the
// object lives the terminal gives keystrokes one by one without echo (Ctrl-C
// and the other signal keys keep working), unless the process is outside the
// terminal's foreground process group: then the modes stay untouched and the
// terminal is not usable. With wait_for_foreground, a background process
// whose standard input is the terminal first stops until it is brought to the
// foreground.
class ConsoleInput {
public:
    explicit ConsoleInput(bool wait_for_foreground) {
        if (isatty(STDIN_FILENO) != 0) {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            owned_ = fd_ >= 0;
        }
        if (fd_ < 0) return;
        if (!in_foreground(fd_) && !(wait_for_foreground && !owned_ && wait_until_foreground(fd_))) return;
        termios user{};
        if (tcgetattr(fd_, &user) != 0) return;
        catch_terminal_signals();
        const TerminalSignalsBlocked blocked;
        terminal.fd = fd_;
        terminal.user = user;
        terminal.keys = user;
        terminal.keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        terminal.keys.c_cc[VMIN] = 1;
        terminal.keys.c_cc[VTIME] = 0;
        terminal.held = 1;
        terminal.console = wait_for_foreground && !owned_ ? 1 : 0;
        apply_key_modes();
        raw_ = terminal.applied != 0;
        if (!raw_) {
            terminal.held = 0;
            terminal.fd = -1;
        }
    }
    ~ConsoleInput() {
        if (raw_) {
            const TerminalSignalsBlocked blocked;
            put_back_user_modes();
            terminal.held = 0;
            terminal.fd = -1;
        }
        if (owned_) close(fd_);
    }
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    bool usable() const { return raw_; }

    // True when a byte arrives within timeout_ms (0: already waiting).
    bool ready(int timeout_ms) const {
        pollfd p{fd_, POLLIN, 0};
        int r;
        do r = poll(&p, 1, timeout_ms);
        while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & POLLIN) != 0;
    }

    // The next byte, or -1 at the end of input or on an error.
    int next() const {
        wait_for_input(fd_);
        unsigned char c = 0;
        ssize_t r;
        do r = read(fd_, &c, 1);
        while (r < 0 && errno == EINTR);
        return r == 1 ? c : -1;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
    bool raw_ = false;
};

constexpr int kGrayPrefix = 224;  // arrows, Home, End, PgUp, PgDn, Ins, Del, F11, F12
constexpr int kFnPrefix = 0;      // F1-F10
constexpr int kEnter = 13;
constexpr int kEscape = 27;
// Longest wait for the rest of an escape sequence once its ESC has arrived.
constexpr int kSequenceWaitMs = 50;

// The second code of the key an escape sequence names; its prefix in prefix.
// 0 when the sequence names no key this console reports.
int sequence_key(char final, int number, int& prefix) {
    prefix = kGrayPrefix;
    switch (final) {
        case 'A': return 72;  // up
        case 'B': return 80;  // down
        case 'C': return 77;  // right
        case 'D': return 75;  // left
        case 'H': return 71;  // home
        case 'F': return 79;  // end
        case 'P': case 'Q': case 'R': case 'S':  // F1-F4
            prefix = kFnPrefix;
            return 59 + (final - 'P');
        case '~': break;
        default: return 0;
    }
    switch (number) {
        case 1: case 7: return 71;  // home
        case 2: return 82;          // insert
        case 3: return 83;          // delete
        case 4: case 8: return 79;  // end
        case 5: return 73;          // page up
        case 6: return 81;          // page down
        case 23: return 133;        // F11
        case 24: return 134;        // F12
        default: break;
    }
    prefix = kFnPrefix;
    if (number >= 11 && number <= 15) return 59 + (number - 11);  // F1-F5
    if (number >= 17 && number <= 21) return 64 + (number - 17);  // F6-F10
    return 0;
}

// Codes read but not yet handed out (the second code of a two-code key).
struct KeyQueue {
    std::string codes;
};
KeyQueue& key_queue() {
    static KeyQueue q;
    return q;
}

// One keystroke as the console reports it: one code, or a prefix followed by
// the key's code (queued).
int read_key(const ConsoleInput& in) {
    const int c = in.next();
    if (c < 0 || c == '\n') return kEnter;  // the terminal may turn Enter into a line feed
    if (c == 127) return 8;                   // Backspace
    if (c != kEscape || !in.ready(kSequenceWaitMs)) return c;

    const int intro = in.next();
    if (intro != '[' && intro != 'O') {
        // Esc typed before another key (Alt+key): both keys, one after the other.
        if (intro >= 0) key_queue().codes.push_back(static_cast<char>(intro == 127 ? 8 : intro));
        return kEscape;
    }
    // Parameters (digits and ';') up to the final byte; the linux console sends
    // F1-F5 as ESC [ [ A..E.
    int number = 0;
    bool first_param = true;
    for (int i = 0; i < 16 && in.ready(kSequenceWaitMs); ++i) {
        const int b = in.next();
        if (b < 0) break;
        if (b == '[' && intro == '[' && i == 0) {
            if (!in.ready(kSequenceWaitMs)) break;
            const int f = in.next();
            if (f < 'A' || f > 'E') break;
            key_queue().codes.push_back(static_cast<char>(59 + (f - 'A')));
            return kFnPrefix;
        }
        if (b >= '0' && b <= '9') {
            if (first_param && number < 1000) number = number * 10 + (b - '0');
            continue;
        }
        if (b == ';') {
            first_param = false;  // modifiers (Shift, Ctrl) are ignored
            continue;
        }
        int prefix = 0;
        const int key = sequence_key(static_cast<char>(b), number, prefix);
        if (key == 0) break;
        key_queue().codes.push_back(static_cast<char>(key));
        return prefix;
    }
    return kEscape;  // an unknown or broken sequence reads as Esc
}

// A positive whole number from an environment variable, else 0.
int32_t env_count(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > 100000) return 0;
    return static_cast<int32_t>(n);
}

bool terminal_size(int fd, int32_t& rows, int32_t& columns) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

}  // namespace

void ENVGET(std::string_view name, std::span<char> value, int32_t& length, int32_t& status) {
    length = 0;
    set_text(value, {});
    const std::string_view given = trimmed(name);
    if (given.size() >= 256) {
        status = kEnvNameTooLong;
        return;
    }
    std::string key;
    const char* v = nullptr;
    if (system_name(given, key)) v = std::getenv(key.c_str());
    if (v == nullptr) {
        status = kEnvNotSet;
        return;
    }
    const std::string_view text(v);
    set_text(value, text);
    status = text.size() > value.size() ? kEnvCut : kEnvFound;
    length = static_cast<int32_t>(std::min(text.size(), value.size()));
}

void FILDEL(std::string_view name, int32_t& status) { status = FUNLNK(name); }

int32_t FUNLNK(std::string_view name) {
    std::string path;
    if (!system_name(name, path)) return EINVAL;
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int32_t FRENAM(std::string_view oldname, std::string_view newname) {
    // rename replaces an existing file of the new name in one step.
    std::string from;
    std::string to;
    if (!system_name(oldname, from) || !system_name(newname, to)) return EINVAL;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void NAPSEC(float seconds) {
    if (!(seconds >= 0.0f)) return;  // negative or NaN: no pause
    // Whoever watches the output sees it during the pause.
    unit_flush_all();
    constexpr double kLongest = 4294967294.0;  // milliseconds
    const double ms = std::min(std::trunc(static_cast<double>(seconds * 1000.0f)), kLongest);
    const auto whole = static_cast<int64_t>(ms);
    timespec req{static_cast<time_t>(whole / 1000), static_cast<long>(whole % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void CONDIM(int32_t& rows, int32_t& columns) {
    for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
        if (terminal_size(fd, rows, columns)) return;
    }
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty >= 0) {
        const bool ok = terminal_size(tty, rows, columns);
        close(tty);
        if (ok) return;
    }
    // Not known: 0, so that each caller's own fallback applies.
    rows = env_count("LINES");
    columns = env_count("COLUMNS");
}

void CONROW(int32_t& rows) {
    int32_t columns = 0;
    CONDIM(rows, columns);
}

void SCRATU(int32_t& unit) {
    for (int u = kScratchFirst; u <= kScratchLast; ++u) {
        if (!unit_is_open(u)) {
            unit = u;
            return;
        }
    }
    unit_write(LUOUT, " *** Error - SCRATU - No units available (40-69)");
    ABORT();
}

int32_t UFLUSH(int32_t unit) {
    // The unit layer writes the buffered records and commits a file to disk.
    return unit_is_open(unit) && unit_flush(unit) == 0 ? 1 : 0;
}

bool KEYHIT() {
    if (!key_queue().codes.empty()) return true;
    const ConsoleInput in(false);
    return in.usable() && in.ready(0);
}

void KEYGET(char& key) {
    auto& queued = key_queue().codes;
    if (!queued.empty()) {
        key = queued.front();
        queued.erase(0, 1);
        return;
    }
    // The prompt, and whatever else was written, shows before the wait.
    unit_flush_all();
    const ConsoleInput in(true);
    key = static_cast<char>(in.usable() ? read_key(in) : kEnter);
}

void SYSERR(std::span<char> text) {
    const int err = errno;
    set_text(text, std::strerror(err));
    errno = err;
}

int32_t ERRNUM() { return errno; }

void console_modes_put_back() {
    const int saved = errno;
    put_back_user_modes();
    errno = saved;
}

namespace {

// The generator behind random_bits: seeded once a process from the system
// (a child of fork seeds anew, so that two processes never share a stream),
// then each value the next of a 64-bit mix of a counter (splitmix64), which
// repeats none of its values before 2^64 of them.
struct RandomStream {
    uint64_t state = 0;
    bool seeded = false;
};
RandomStream random_stream;

void forget_random_seed() { random_stream.seeded = false; }

uint64_t system_seed() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000007ull ^ static_cast<uint64_t>(now.tv_nsec) << 20 ^
           static_cast<uint64_t>(::getpid());
}

}  // namespace

uint64_t random_bits() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_random_seed) == 0;
    (void)registered;
    if (!random_stream.seeded) {
        random_stream.state = system_seed();
        random_stream.seeded = true;
    }
    uint64_t value = (random_stream.state += 0x9E3779B97F4A7C15ull);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}
