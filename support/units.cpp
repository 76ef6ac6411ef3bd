#include "support/units.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/failnote.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/process.h"

namespace {

// Bytes read from a file at a time; also the size at which pending output is
// written out. Output, the console's included, is written in blocks of this
// size, or sooner: to a terminal at once, and everywhere before the program
// waits for input or for time to pass, runs a system command or ends (see
// units.h).
constexpr std::size_t kChunk = 65536;
// Bytes searched at a time when stepping back over a record.
constexpr int64_t kBackBlock = 512;
// Bytes one write to a stream moves at most: what a pipe that polls writable
// takes at once, whole, so the write never waits (see write_piece).
constexpr std::size_t kStreamPiece = PIPE_BUF;
// How long a stop signal's handler gives the streams that cannot take their
// pending output at once, all of them together; the process then ends.
constexpr long kStopGraceMs = 200;
// How long one write to a terminal or socket may wait before it is cut
// short (see WriteBound).
constexpr long kWriteBoundMs = 100;
// How often a wait for input calls the input-wait hook.
constexpr int kInputHookMs = 500;

enum class Kind { Closed, File, Memory, ConsoleIn, ConsoleOut };

struct Unit {
    Kind kind = Kind::Closed;
    int fd = -1;
    std::string name;       // as opened; blank for a scratch file
    UnitAccess access = UnitAccess::Sequential;
    int64_t recl = 0;       // record length of a direct-access unit
    bool writable = true;
    bool stream = false;    // not seekable (pipe, terminal, console)
    bool tty = false;       // a terminal: output is written at once
    // The console's descriptor never blocks: a regular file (standard output
    // redirected to one) or a character device that is not a terminal
    // (/dev/null). Its output goes in one write per block, not piece by
    // piece after a wait.
    bool regular = false;
    // A stream that may poll writable and still not take a whole piece (a
    // terminal, a socket): each write is cut short in time (WriteBound).
    bool bounded = false;
    std::string mem;        // contents of a memory unit
    // The file the descriptor reaches, read at the first question (a
    // descriptor reaches one file for its life): unit_holding_file asks it
    // of every unit, at every update of a KRD file.
    FileIdentity id;
    bool id_read = false;
    int64_t pos = 0;        // offset of the next record (sequential access)
    int64_t end = 0;        // size of the file, pending output included
    // Bytes of the file read ahead: rbuf_len of them, from rbuf_off. The
    // buffer is made at the first read and never zeroed: only the bytes read
    // into it are looked at, so its memory is touched only as far as data
    // arrives.
    std::unique_ptr<char[]> rbuf;
    std::size_t rbuf_len = 0;
    int64_t rbuf_off = 0;
    // Output not yet written, to go at wbuf_off. A vector, not a string: its
    // bytes never move on a swap (see grow_pending).
    std::vector<char> wbuf;
    int64_t wbuf_off = 0;
    bool write_failed = false;  // a failed write was reported on standard error
    int write_error = 0;        // the system's error of the first failed write out
    // Of a stream unit holding output: when its output began, on the count of
    // the table (Table::stream_stamp); 0 while it holds none.
    uint64_t since = 0;
    bool at_eof = false;    // the last read met the end of the file
    bool mid_line = false;  // the last write left its line open (unit_put)
};

int close_unit(Unit& u, bool delete_file);
void flush_all_units();
std::string console_name(int fd, const char* terminal_name);

// What a signal that ends the process (a scheduler's SIGTERM, a hang-up)
// writes out: each unit's pending output, as last published. A signal
// handler may read only lock-free atomics, so the unit's buffer is published
// here after each change. Every state the handler can meet is whole: the
// length is published after the bytes it covers, a larger buffer is
// published (holding the same bytes) before the old one is freed, and the
// bytes stay published until they have been written (see write_stream_out).
struct PendingView {
    std::atomic<std::size_t> len{0};  // 0: nothing to write out
    std::atomic<const char*> data{nullptr};
    std::atomic<int64_t> off{0};      // where the bytes go in a file
    std::atomic<int> fd{-1};
    std::atomic<bool> stream{false};
    std::atomic<uint64_t> since{0};   // a stream's order (Unit::since)
    // The file's name for a message (the console's is asked of the system).
    std::atomic<const char*> name{nullptr};
    std::atomic<std::size_t> name_len{0};
    std::atomic<bool> console{false};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
constinit std::array<PendingView, kMaxUnit + 1> pending_views{};

// The table is built at compile time (constinit below), so start-up writes
// none of its 256 units; a unit's memory is touched when the unit is used.
struct Table {
    std::array<Unit, kMaxUnit + 1> units;
    // Streams (standard output, pipes, terminals) may be one destination
    // under several units: a stream unit's pending output is written out
    // before another stream unit's that began later, so lines come out in
    // the order written. Outside a hold at most one stream unit holds
    // pending output; inside one, output that must wait waits in its unit.
    uint64_t stream_stamp = 0;  // the last Unit::since given
    int streams_pending = 0;    // stream units holding output
    // Standard output was closed when the program started: descriptor 1 is
    // then the null device, and the console's output cannot be written.
    bool console_closed = false;
    constexpr Table() {
        units[kConsoleIn].kind = Kind::ConsoleIn;
        units[kConsoleIn].fd = 0;
        units[kConsoleIn].stream = true;
        units[kConsoleIn].writable = false;
        units[kConsoleOut].kind = Kind::ConsoleOut;
        units[kConsoleOut].fd = 1;
        units[kConsoleOut].stream = true;
    }
    // A normal end of the program writes out and closes every file.
    ~Table() {
        for (Unit& u : units) close_unit(u, false);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

Table& table() {
    static constinit Table t;
    return t;
}

PendingView& pending_view(const Unit& u) {
    return pending_views[static_cast<std::size_t>(&u - table().units.data())];
}

// Withdraws the unit's published output once it is written.
void withdraw_pending(const Unit& u) {
    pending_view(u).len.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Publishes len bytes at data as the unit's pending output, for a signal
// that ends the process: the bytes first, then their length.
void publish_pending(const Unit& u, const char* data, std::size_t len) {
    if (u.kind == Kind::Memory) return;
    PendingView& v = pending_view(u);
    v.data.store(data, std::memory_order_relaxed);
    v.off.store(u.wbuf_off, std::memory_order_relaxed);
    v.fd.store(u.fd, std::memory_order_relaxed);
    v.stream.store(u.stream, std::memory_order_relaxed);
    v.since.store(u.since, std::memory_order_relaxed);
    v.name.store(u.name.data(), std::memory_order_relaxed);
    v.name_len.store(u.name.size(), std::memory_order_relaxed);
    v.console.store(u.kind == Kind::ConsoleOut, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_release);
    v.len.store(len, std::memory_order_relaxed);
}

// The test seam of pending_step (nullptr: none).
void (*pending_step_hook)(PendingStep) = nullptr;

void pending_step(PendingStep step) {
    if (pending_step_hook != nullptr) pending_step_hook(step);
}

// Smallest buffer of pending output, so that short lines do not grow it
// line by line.
constexpr std::size_t kFirstPending = 4096;

// Moves the unit's pending output to a buffer of at least `need` bytes. The
// new buffer, holding a copy of the pending bytes, is published before the
// old one is freed (on return), so a stop signal at any step finds every
// pending byte published, in memory that is still allocated.
void grow_pending(Unit& u, std::size_t need) {
    std::vector<char> grown;
    grown.reserve(std::max({need, 2 * u.wbuf.capacity(), kFirstPending}));
    pending_step(PendingStep::kGrown);
    grown.assign(u.wbuf.begin(), u.wbuf.end());
    pending_step(PendingStep::kCopied);
    if (!u.wbuf.empty()) publish_pending(u, grown.data(), grown.size());
    pending_step(PendingStep::kRepublished);
    // A swap of vectors moves no bytes: the published ones stay where they
    // are, now in u.wbuf, and grown takes the old buffer away.
    u.wbuf.swap(grown);
    pending_step(PendingStep::kSwapped);
}

// Appends text to the unit's pending output and publishes it.
void append_pending(Unit& u, std::string_view text) {
    const std::size_t need = u.wbuf.size() + text.size();
    if (need > u.wbuf.capacity()) {
        grow_pending(u, need);
        pending_step(PendingStep::kFreed);
    }
    u.wbuf.insert(u.wbuf.end(), text.begin(), text.end());
    pending_step(PendingStep::kAppended);
    publish_pending(u, u.wbuf.data(), u.wbuf.size());
}

// The bytes of data(0 .. n) that one write to a stream moves: at most
// kStreamPiece, ending after the last line end among them when there is one,
// so that a reader never holds part of a line the program wrote whole
// (unless the line is longer than a piece). Safe in a signal handler.
std::size_t stream_piece(const char* data, std::size_t n) {
    if (n <= kStreamPiece) return n;
    const std::size_t nl = std::string_view(data, kStreamPiece).rfind('\n');
    return nl == std::string_view::npos ? kStreamPiece : nl + 1;
}

// ---- files a stop removes -------------------------------------------------
// The names of new files being written under a temporary name (see
// stop_removes_file in units.h), kept as the signal handler can read them:
// the bytes of a name first, then the mark that the slot holds one, and the
// process that made it (a child between its fork and its exec runs the same
// handler, and must not remove its parent's files).
constexpr std::size_t kStopFileSlots = 16;
struct StopFile {
    std::array<char, PATH_MAX> name{};
    std::atomic<bool> held{false};
    std::atomic<pid_t> owner{0};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
constinit std::array<StopFile, kStopFileSlots> stop_files{};

// ---- the stop signal's handler ---------------------------------------------
// Everything here is safe in a signal handler: system calls, and no memory
// taken or freed.

// Milliseconds from now to the deadline, 0 once it has passed.
int ms_until(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000LL +
                         (deadline.tv_nsec - now.tv_nsec) / 1000000L;
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Writes what the view publishes: to a file whole, to a stream as far as it
// takes the bytes before the deadline. The count of bytes left unwritten.
std::size_t write_view_out(const PendingView& v, const timespec& deadline) {
    const std::size_t n = v.len.load(std::memory_order_relaxed);
    if (n == 0) return 0;
    std::atomic_signal_fence(std::memory_order_acquire);
    const char* data = v.data.load(std::memory_order_relaxed);
    const int fd = v.fd.load(std::memory_order_relaxed);
    const bool stream = v.stream.load(std::memory_order_relaxed);
    const int64_t off = v.off.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = 0;
        if (stream) {
            const int left = ms_until(deadline);
            if (left == 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, left);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            w = ::write(fd, data + done, stream_piece(data + done, n - done));
        } else {
            w = ::pwrite(fd, data + done, n - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
        }
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return n - done;
}

// A line built in place, cut at its capacity.
struct SignalLine {
    std::array<char, kStreamPiece> text{};
    std::size_t len = 0;
    void add(const char* s, std::size_t n) {
        const std::size_t k = std::min(n, text.size() - len);
        std::copy_n(s, k, text.data() + len);
        len += k;
    }
    void add(std::string_view s) { add(s.data(), s.size()); }
    void add(std::size_t number) {
        std::array<char, 24> digits{};
        std::size_t k = digits.size();
        do digits[--k] = static_cast<char>('0' + number % 10);
        while ((number /= 10) != 0);
        add(digits.data() + k, digits.size() - k);
    }
};

// Says on standard error, when it takes the line at once, that a unit's
// output was left unwritten when the run was stopped.
void report_unwritten(const PendingView& v, std::size_t left) {
    SignalLine line;
    line.add(" Unable to write to file: ");
    if (v.console.load(std::memory_order_relaxed)) {
        line.add("standard output (");
        std::array<char, 256> target{};
        SignalLine link;
        link.add("/proc/self/fd/");
        link.add(static_cast<std::size_t>(v.fd.load(std::memory_order_relaxed)));
        link.text[std::min(link.len, link.text.size() - 1)] = '\0';
        const ssize_t k = ::readlink(link.text.data(), target.data(), target.size());
        if (k > 0) line.add(target.data(), static_cast<std::size_t>(k));
        line.add(")");
    } else {
        const std::size_t k = v.name_len.load(std::memory_order_relaxed);
        if (k == 0) line.add("(scratch file)");
        else line.add(v.name.load(std::memory_order_relaxed), k);
    }
    line.add(": the run was stopped with ");
    line.add(left);
    line.add(" bytes not written\n");
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, line.text.data(), line.len);
    }
}

// Interrupts a write that waits past the handler's deadline (a terminal may
// poll writable and still not take a whole piece); nothing else.
void interrupt_write(int) {}

// The handler: writes out what each unit published (the files, then the
// streams in the order their output began), says on standard error what a
// stream could not take within kStopGraceMs, then ends the process as the
// signal would have: the disposition goes back to the default and the
// signal, raised again and unblocked, is delivered inside the handler. (It
// must not wait for the handler's return: a handler that ran during the wait
// of a write out returns to the mask of the write out, which holds the stop
// signals, and the write out would go on with bytes the handler wrote.) The
// other stop signals are blocked while it runs, so the output is written out
// once.
void write_pending_and_end(int sig) {
    const int saved = errno;
    // A keystroke read interrupted leaves the terminal in the user's modes.
    console_modes_put_back();
    remove_stop_files();
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += kStopGraceMs * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    struct sigaction alarm {};
    alarm.sa_handler = interrupt_write;
    ::sigemptyset(&alarm.sa_mask);
    ::sigaction(SIGALRM, &alarm, nullptr);
    // A pipe whose reader has gone fails its write: the process ends by the
    // stop signal, not by SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    sigset_t alarm_set;
    ::sigemptyset(&alarm_set);
    ::sigaddset(&alarm_set, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm_set, nullptr);
    constexpr suseconds_t kRepeatUs = 10000;
    const itimerval timer{{0, kRepeatUs}, {0, kStopGraceMs * 1000L}};
    ::setitimer(ITIMER_REAL, &timer, nullptr);

    std::array<bool, kMaxUnit + 1> done{};
    for (std::size_t k = 0; k < pending_views.size(); ++k) {
        const PendingView& v = pending_views[k];
        if (v.stream.load(std::memory_order_relaxed)) continue;
        done[k] = true;
        if (const std::size_t left = write_view_out(v, deadline); left > 0) report_unwritten(v, left);
    }
    for (;;) {
        std::size_t first = pending_views.size();
        for (std::size_t k = 0; k < pending_views.size(); ++k) {
            if (done[k] || pending_views[k].len.load(std::memory_order_relaxed) == 0) continue;
            if (first == pending_views.size() || pending_views[k].since.load(std::memory_order_relaxed) <
                                                       pending_views[first].since.load(std::memory_order_relaxed))
                first = k;
        }
        if (first == pending_views.size()) break;
        done[first] = true;
        const PendingView& v = pending_views[first];
        if (const std::size_t left = write_view_out(v, deadline); left > 0) report_unwritten(v, left);
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);

    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A quit asked for during a system command ends the run as the other
    // stop signals do: a core file of it would serve nobody.
    if (sig == SIGQUIT) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    errno = saved;
    ::raise(sig);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP};

sigset_t stop_signal_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kStopSignals) ::sigaddset(&set, sig);
    return set;
}

// Holds standing; the stop signals are blocked while it is above 0. Changed
// only outside signal handlers.
int stop_hold_depth = 0;

Unit* find_unit(int unit) {
    if (unit < 0 || unit > kMaxUnit) return nullptr;
    Unit& u = table().units[static_cast<std::size_t>(unit)];
    return u.kind == Kind::Closed ? nullptr : &u;
}

// Whether a write out may wait for a stream that cannot take its bytes now.
enum class Waiting {
    kNever,    // write what goes now and keep the rest: an update never waits for output
    kSignals,  // wait; a stop signal can arrive during the wait, and only there
    kHeld,     // wait with the stop signals held as they stand
};

// Outside a hold a write out waits for its output; inside one (an update
// being written) it never does.
Waiting usual_waiting() { return stop_hold_depth == 0 ? Waiting::kSignals : Waiting::kNever; }

// Waits until the stream fd can take output, as waiting allows: false when
// it cannot now and waiting is kNever. An error of the descriptor counts as
// writable: the write reports it.
bool wait_writable(int fd, Waiting waiting) {
    if (fd < 0) return true;
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        int r = 0;
        if (waiting == Waiting::kSignals) {
            sigset_t open;
            ::sigprocmask(SIG_BLOCK, nullptr, &open);
            for (const int sig : kStopSignals) ::sigdelset(&open, sig);
            r = ::ppoll(&p, 1, nullptr, &open);
        } else {
            r = ::poll(&p, 1, waiting == Waiting::kNever ? 0 : -1);
        }
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

// The signal of the timer that cuts a write short: a real-time signal no
// other part of the program uses, with a handler that does nothing.
int bound_signal() { return SIGRTMIN; }

// The timer of WriteBound, made at its first use. Part of the operating-
// system layer's state: it mirrors the timer the system keeps.
struct BoundTimer {
    bool tried = false;
    bool ready = false;  // made, with its signal's handler installed
    timer_t id{};
};
BoundTimer& bound_timer() {
    static BoundTimer t;
    return t;
}

// A write to a terminal or a socket, which may poll writable and still take
// less than the piece written, waits inside the write for as long as its
// reader keeps it waiting, with the stop signals held. For the lifetime of
// the object such a write is cut short after kWriteBoundMs: the timer's
// signal interrupts it, and it returns what it wrote (or EINTR), so that the
// wait for the rest goes back to the poll, where a stop signal can arrive.
// The stream's open file stays blocking: the shell shares it. Where no timer
// can be had the write waits as it would.
class WriteBound {
public:
    explicit WriteBound(bool on) {
        if (!on) return;
        BoundTimer& t = bound_timer();
        if (!t.tried) {
            t.tried = true;
            struct sigaction act {};
            act.sa_handler = interrupt_write;
            ::sigemptyset(&act.sa_mask);  // no SA_RESTART: the write returns
            sigevent ev{};
            ev.sigev_notify = SIGEV_SIGNAL;
            ev.sigev_signo = bound_signal();
            t.ready = ::sigaction(bound_signal(), &act, nullptr) == 0 &&
                      ::timer_create(CLOCK_MONOTONIC, &ev, &t.id) == 0;
        }
        const itimerspec once{{0, 0}, {0, kWriteBoundMs * 1000000L}};
        armed_ = t.ready && ::timer_settime(t.id, 0, &once, nullptr) == 0;
    }
    ~WriteBound() {
        if (!armed_) return;
        const int saved = errno;
        const itimerspec off{};
        ::timer_settime(bound_timer().id, 0, &off, nullptr);
        errno = saved;
    }
    WriteBound(const WriteBound&) = delete;
    WriteBound& operator=(const WriteBound&) = delete;

private:
    bool armed_ = false;
};

// Whether a write to the stream fd may wait past its poll: anything but a
// pipe or FIFO (which takes a piece it polls writable for whole) and a
// regular file.
bool may_wait_past_poll(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}

// How a unit's descriptor is written (see write_piece).
struct WriteKind {
    bool regular = false;  // never waits: whole blocks without a poll
    bool bounded = false;  // each write cut short in time
};

// One write of the next bytes of data(0 .. n) to the stream fd, once it can
// take them: at most a piece (stream_piece), which a pipe that polls
// writable takes whole without waiting, and which a terminal or socket
// (kind.bounded) has a tenth of a second to take; to a descriptor that never
// waits (kind.regular), all of them at once. The count written (0: the
// stream cannot take any now and waiting is kNever), or -1 with errno set.
long write_piece(int fd, const char* data, std::size_t n, Waiting waiting, WriteKind kind) {
    for (;;) {
        if (!kind.regular && !wait_writable(fd, waiting)) return 0;
        ssize_t w = 0;
        {
            const WriteBound bound(kind.bounded);
            w = ::write(fd, data, kind.regular ? n : stream_piece(data, n));
        }
        if (w > 0) return static_cast<long>(w);
        if (w == 0) {
            errno = EIO;
            return -1;
        }
        if (errno == EINTR) {
            // Cut short with nothing taken: inside a hold the rest waits.
            if (waiting == Waiting::kNever) return 0;
            continue;
        }
        // A descriptor someone else made non-blocking.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waiting == Waiting::kNever) return 0;
            continue;
        }
        return -1;
    }
}

// Writes n bytes to the stream fd, piece by piece, as far as waiting lets
// it: the count written, or -1 with errno set.
long write_stream(int fd, const char* data, std::size_t n, Waiting waiting) {
    const WriteKind kind{false, may_wait_past_poll(fd)};
    std::size_t done = 0;
    while (done < n) {
        const long w = write_piece(fd, data + done, n - done, waiting, kind);
        if (w < 0) return -1;
        if (w == 0) break;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<long>(done);
}

// The name of the file a unit writes to, for a message.
std::string written_name(const Unit& u) {
    if (u.kind != Kind::ConsoleOut) return u.name.empty() ? "(scratch file)" : u.name;
    if (table().console_closed) return "standard output (closed)";
    const std::string target = console_name(u.fd, "CONOUT$");
    return target.empty() ? "standard output" : "standard output (" + target + ")";
}

// A write of a unit's output that failed (error: its errno) fails the run,
// though most writers of output lines never look at a status. The first
// failure of each unit is told on standard error, naming the file and the
// reason: a listing that was not written must not pass unseen.
void write_failed(Unit& u, int error) {
    note_failure();
    if (u.write_failed) return;
    u.write_failed = true;
    u.write_error = error != 0 ? error : EIO;
    write_standard_error(" Unable to write to file: " + written_name(u) + ": " + std::strerror(error));
}

// Reads up to n bytes at offset off (streams read their next bytes); the count
// read (short only at the end of the data), or -1.
long store_read(Unit& u, int64_t off, char* buf, std::size_t n) {
    if (u.kind == Kind::Memory) {
        if (off >= static_cast<int64_t>(u.mem.size())) return 0;
        const std::size_t k = std::min(n, u.mem.size() - static_cast<std::size_t>(off));
        std::copy_n(u.mem.begin() + off, k, buf);
        return static_cast<long>(k);
    }
    // A read from a stream may wait for a person or another program, which
    // must first see everything written so far (a prompt, the answer to the
    // line before).
    if (u.stream) flush_all_units();
    std::size_t done = 0;
    while (done < n) {
        if (u.stream) wait_for_input(u.fd);
        const ssize_t r = u.stream ? ::read(u.fd, buf + done, n - done)
                                   : ::pread(u.fd, buf + done, n - done,
                                             static_cast<off_t>(off) + static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
        if (u.stream) break;  // a terminal gives one line at a time: never wait for more
    }
    return static_cast<long>(done);
}

int store_write(Unit& u, int64_t off, const char* data, std::size_t n) {
    if (u.kind == Kind::Memory) {
        const std::size_t at = static_cast<std::size_t>(off);
        if (u.mem.size() < at + n) u.mem.resize(at + n, '\0');
        std::copy_n(data, n, u.mem.begin() + static_cast<std::ptrdiff_t>(at));
        return 0;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(u.fd, data + done, n - done,
                                   static_cast<off_t>(off) + static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return kUnitError;
        }
        if (w == 0) {
            errno = EIO;
            return kUnitError;
        }
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

int store_truncate(Unit& u, int64_t len) {
    if (u.kind == Kind::Memory) {
        u.mem.resize(static_cast<std::size_t>(len));
    } else if (!u.stream) {
        int r;
        do r = ::ftruncate(u.fd, static_cast<off_t>(len));
        while (r < 0 && errno == EINTR);
        if (r < 0) return kUnitError;
    }
    u.end = len;
    return 0;
}

// A stream unit's output begins (Table::stream_stamp) or ends.
void stream_output_begins(Unit& u) {
    u.since = ++table().stream_stamp;
    ++table().streams_pending;
}
void stream_output_ends(Unit& u) {
    if (u.since == 0) return;
    u.since = 0;
    --table().streams_pending;
}

// Writes out a stream unit's pending output, piece by piece: the stop
// signals are held, except during a wait for the stream to take more
// (waiting kSignals), and after each piece the bytes not yet written are
// published again, so a stop signal finds exactly those. What the stream
// cannot take now when waiting is kNever stays pending, published.
int write_stream_out(Unit& u, Waiting waiting) {
    std::size_t sent = 0;
    int error = 0;
    {
        const StopSignalHold hold;
        pending_step(PendingStep::kWriting);
        if (u.kind == Kind::ConsoleOut && table().console_closed) error = EBADF;
        while (error == 0 && sent < u.wbuf.size()) {
            const long w = write_piece(u.fd, u.wbuf.data() + sent, u.wbuf.size() - sent, waiting,
                                       WriteKind{u.regular, u.bounded});
            if (w < 0) error = errno;
            if (w <= 0) break;
            sent += static_cast<std::size_t>(w);
            publish_pending(u, u.wbuf.data() + sent, u.wbuf.size() - sent);
        }
        if (error != 0 || sent == u.wbuf.size()) {
            withdraw_pending(u);
            u.wbuf.clear();
            stream_output_ends(u);
        } else if (sent > 0) {
            u.wbuf.erase(u.wbuf.begin(), u.wbuf.begin() + static_cast<std::ptrdiff_t>(sent));
            publish_pending(u, u.wbuf.data(), u.wbuf.size());
        }
    }
    if (error == 0) return 0;
    write_failed(u, error);
    return kUnitError;
}

// Writes out the pending output of the other stream units that began before
// u's (all of it when u holds none), oldest first: lines written to one
// destination through several units come out in the order written. False
// when some of it stays pending (waiting kNever): u's output waits behind it.
bool write_earlier_streams(const Unit& u, Waiting waiting) {
    Table& t = table();
    while (t.streams_pending > (u.since != 0 ? 1 : 0)) {
        Unit* first = nullptr;
        for (Unit& x : t.units) {
            if (x.since != 0 && &x != &u && (first == nullptr || x.since < first->since)) first = &x;
        }
        if (first == nullptr || (u.since != 0 && first->since > u.since)) return true;
        write_stream_out(*first, waiting);
        if (first->since != 0) return false;
    }
    return true;
}

// Writes out the unit's pending output: a file's at once, with the stop
// signals held (the bytes stay published until written: whenever a signal
// comes, they reach the file once); a stream's as write_stream_out does,
// after the streams' output that came before it.
int flush_writes(Unit& u, Waiting waiting) {
    if (u.wbuf.empty()) return 0;
    if (u.kind == Kind::Memory) {
        store_write(u, u.wbuf_off, u.wbuf.data(), u.wbuf.size());
        u.wbuf.clear();
        return 0;
    }
    if (u.stream) return write_earlier_streams(u, waiting) ? write_stream_out(u, waiting) : 0;
    int st = 0;
    int error = 0;
    {
        const StopSignalHold hold;
        pending_step(PendingStep::kWriting);
        st = store_write(u, u.wbuf_off, u.wbuf.data(), u.wbuf.size());
        error = errno;
        withdraw_pending(u);
        u.wbuf.clear();
    }
    if (st != 0) write_failed(u, error);
    return st;
}

int flush_writes(Unit& u) { return flush_writes(u, usual_waiting()); }

// Writes out the pending output of every unit.
void flush_all_units(Waiting waiting) {
    for (Unit& u : table().units) flush_writes(u, waiting);
}
void flush_all_units() { flush_all_units(usual_waiting()); }

// Whether fd is a terminal (tty) and open at all; the caller's errno is
// kept: a message may be about to report it.
struct Probe {
    bool open;
    bool tty;
};
Probe probe_descriptor(int fd) {
    const int saved = errno;
    errno = 0;
    const bool tty = ::isatty(fd) != 0;
    const Probe p{tty || errno != EBADF, tty};
    errno = saved;
    return p;
}

// Standard output may be closed or replaced while the program runs (by a
// parent, a test): whenever the console's buffer starts anew, its descriptor
// is looked at again. False when it is not open.
bool probe_console(Unit& u) {
    const Probe p = probe_descriptor(u.fd);
    u.tty = p.tty;
    struct stat st {};
    const bool known = ::fstat(u.fd, &st) == 0;
    u.regular = !p.tty && known && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
    u.bounded = !u.regular && (!known || !S_ISFIFO(st.st_mode));
    return p.open;
}

// Whether fd takes output, told without writing to it: open for writing, not
// the full device, not a pipe or socket whose reader has gone. (A full disk
// only a write can tell.)
bool console_takes_output(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    struct stat full {};
    if (S_ISCHR(st.st_mode) && ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
        st.st_rdev == full.st_rdev)
        return false;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Adds text to the current record of a sequential unit. The first write after
// a read or a positioning ends the file at the current position.
int put_bytes(Unit& u, std::string_view text) {
    if (u.kind == Kind::ConsoleIn || u.access == UnitAccess::Direct || !u.writable) return kUnitError;
    // Output pending on other streams goes first, so lines keep their order;
    // when it must wait (inside a hold), this text waits behind it.
    if (u.stream) write_earlier_streams(u, usual_waiting());
    if (u.wbuf.empty()) {
        if (u.kind == Kind::ConsoleOut && !probe_console(u)) {
            write_failed(u, EBADF);
            return kUnitError;
        }
        if (u.stream) stream_output_begins(u);
        u.rbuf_len = 0;
        if (u.pos < u.end && store_truncate(u, u.pos) != 0) return kUnitError;
        u.wbuf_off = u.pos;
        // A file whose last line has no line feed (edited by hand, or from
        // another program) gets one before a new record, so the new record
        // never joins that last line.
        char before = '\n';
        if (!u.mid_line && !u.stream && u.pos > 0 && store_read(u, u.pos - 1, &before, 1) == 1 && before != '\n') {
            append_pending(u, "\n");
            ++u.pos;
        }
    }
    u.mid_line = text.back() != '\n';
    append_pending(u, text);
    u.pos += static_cast<int64_t>(text.size());
    u.end = std::max(u.end, u.pos);
    u.at_eof = false;
    return u.tty || u.wbuf.size() >= kChunk ? flush_writes(u) : 0;
}

// A record longer than kUnitLongestRecord: a read error (EOVERFLOW).
int overlong_record(std::string& out) {
    out.clear();
    errno = EOVERFLOW;
    return kUnitError;
}

// Reads the next record of a sequential unit: up to limit characters of it go
// to out, full receives its whole length; one trailing carriage return is
// dropped.
int read_record(Unit& u, std::string& out, std::size_t limit, std::size_t& full) {
    out.clear();
    full = 0;
    if (u.kind == Kind::ConsoleOut || u.access == UnitAccess::Direct) return kUnitError;
    if (flush_writes(u) != 0) return kUnitError;
    bool any = false;
    char last = '\0';
    for (;;) {
        const int64_t have_end = u.rbuf_off + static_cast<int64_t>(u.rbuf_len);
        if (u.pos < u.rbuf_off || u.pos >= have_end) {
            if (!u.rbuf) u.rbuf = std::make_unique_for_overwrite<char[]>(kChunk);
            const long n = store_read(u, u.pos, u.rbuf.get(), kChunk);
            if (n < 0) {
                u.rbuf_len = 0;
                return kUnitError;
            }
            u.rbuf_len = static_cast<std::size_t>(n);
            u.rbuf_off = u.pos;
            if (n == 0) {
                if (any) break;
                u.at_eof = true;
                return kEndOfFile;
            }
        }
        const std::string_view ahead(u.rbuf.get(), u.rbuf_len);
        const std::size_t from = static_cast<std::size_t>(u.pos - u.rbuf_off);
        const std::size_t nl = ahead.find('\n', from);
        const std::size_t stop = nl == std::string_view::npos ? ahead.size() : nl;
        if (stop > from) {
            if (out.size() < limit) {
                const std::size_t take = std::min(stop - from, limit - out.size());
                out.append(ahead.substr(from, take));
            }
            full += stop - from;
            last = ahead[stop - 1];
        }
        any = true;
        u.pos = u.rbuf_off + static_cast<int64_t>(stop) + (nl == std::string_view::npos ? 0 : 1);
        if (nl != std::string_view::npos) break;
        // A device that never gives a line feed (such as /dev/zero) is not
        // read on for ever: past the longest record and its carriage return
        // the read ends.
        if (full > kUnitLongestRecord + 1) return overlong_record(out);
    }
    if (full > 0 && last == '\r') {
        --full;
        if (out.size() > full) out.resize(full);
    }
    // Checked on the whole record, not on the pieces it came in: the same
    // record is refused from a file, a pipe or a terminal, every time.
    if (full > kUnitLongestRecord) return overlong_record(out);
    u.at_eof = false;
    return 0;
}

int open_descriptor(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A new unnamed file in the temporary directory, gone from the directory at
// once so that it never outlives the process, however the run ends.
int open_scratch() {
    std::string dir = temp_directory();
    if (dir.back() != '/') dir += '/';
    std::string path = dir + "sercalcXXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

// Writes out and closes a unit (the console stays open); delete_file removes
// a named file.
int close_unit(Unit& u, bool delete_file) {
    if (u.kind == Kind::Closed) return 0;
    // A unit's output is written whole before it closes, inside a hold too.
    int st = flush_writes(u, stop_hold_depth == 0 ? Waiting::kSignals : Waiting::kHeld);
    if (u.kind == Kind::File) {
        if (::close(u.fd) != 0 && errno != EINTR) st = kUnitError;
        if (delete_file && !u.name.empty() && ::unlink(u.name.c_str()) != 0) st = kUnitError;
    }
    if (u.kind == Kind::File || u.kind == Kind::Memory) u = Unit{};
    return st;
}

// True when the file is the one standard output writes to.
bool is_standard_output(const struct stat& st) {
    struct stat out {};
    return S_ISREG(st.st_mode) && ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
           out.st_ino == st.st_ino;
}

// A unit opened on the file standard output writes to (a name such as
// /dev/stdout) writes through standard output's own open file: the two share
// one position, so neither overwrites the other's lines, and the order of
// stream units keeps their lines in the order written.
bool share_standard_output(Unit& n) {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(n.fd);
    n.fd = fd;
    n.stream = true;
    n.end = 0;
    return true;
}

bool valid_new_unit(int unit) {
    return unit >= 0 && unit <= kMaxUnit && unit != kConsoleIn && unit != kConsoleOut;
}

std::string console_name(int fd, const char* terminal_name) {
    if (::isatty(fd) != 0) return terminal_name;
    std::array<char, 4096> buf{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0) return {};
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The open's end, once the unit's descriptor is there: what kind of file it
// is, and the unit takes it.
int settle_open(int unit, Unit n, UnitAccess access) {
    Unit& u = table().units[static_cast<std::size_t>(unit)];
    struct stat st {};
    if (::fstat(n.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(n.fd);
        return kUnitError;
    }
    n.stream = !S_ISREG(st.st_mode) && ::lseek(n.fd, 0, SEEK_CUR) < 0;
    n.end = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    if (n.stream && access == UnitAccess::Direct) {
        ::close(n.fd);
        return kUnitError;
    }
    if (!n.stream && access != UnitAccess::Direct && is_standard_output(st) && !share_standard_output(n)) {
        ::close(n.fd);
        return kUnitError;
    }
    n.tty = n.stream && probe_descriptor(n.fd).tty;
    n.bounded = n.stream && !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode);
    n.pos = access == UnitAccess::Append ? n.end : 0;
    u = std::move(n);
    return 0;
}

// Opens the unit on the file path (its name whole: the caller has dropped
// what is no part of it), or on a new scratch file. A FIFO is opened to be
// read only when it is opened "Old" and sequential; otherwise to be written
// only, so that the open waits for its reader (and a stop signal can end the
// wait): held open for reading too, it would take the output into its
// buffer with no one to read it, and lose it at the end of the run.
int open_unit(int unit, std::string path, UnitStatus status, UnitAccess access, int recl) {
    if (!valid_new_unit(unit)) return kUnitError;
    if (access == UnitAccess::Direct && recl <= 0) return kUnitError;
    Unit& u = table().units[static_cast<std::size_t>(unit)];
    close_unit(u, false);

    Unit n;
    n.kind = Kind::File;
    n.access = access;
    n.recl = access == UnitAccess::Direct ? recl : 0;
    if (status == UnitStatus::Scratch) {
        n.fd = open_scratch();
    } else {
        n.name = std::move(path);
        if (n.name.empty() || n.name.find('\0') != std::string::npos) return kUnitError;
        int flags = O_RDWR;
        struct stat named {};
        const bool fifo = ::stat(n.name.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
        const bool read_fifo = fifo && status == UnitStatus::Old && access == UnitAccess::Sequential;
        const bool write_fifo = fifo && !read_fifo;
        if (read_fifo) {
            flags = O_RDONLY;
            n.writable = false;
        } else if (write_fifo) {
            flags = O_WRONLY;
        }
        if (status == UnitStatus::New) flags |= O_CREAT | O_EXCL;
        if (status == UnitStatus::Unknown) flags |= O_CREAT;
        n.fd = open_descriptor(n.name, flags);
        // A file that cannot be written is read; a FIFO to be written never
        // is (the open would wait for a writer instead).
        if (n.fd < 0 && (errno == EACCES || errno == EROFS) && status != UnitStatus::New && !write_fifo) {
            n.fd = open_descriptor(n.name, O_RDONLY);
            n.writable = false;
        }
    }
    if (n.fd < 0) return kUnitError;
    return settle_open(unit, std::move(n), access);
}

}  // namespace

int unit_open(int unit, std::string_view name, UnitStatus status, UnitAccess access, int recl) {
    return open_unit(unit, std::string(trimmed(name)), status, access, recl);
}

int unit_open(int unit, WholeName name, UnitStatus status, UnitAccess access, int recl) {
    return open_unit(unit, std::string(name.text), status, access, recl);
}

int unit_open_handle(int unit, int handle, std::string_view name, UnitAccess access, int recl) {
    if (handle < 0) return kUnitError;
    if (!valid_new_unit(unit) || (access == UnitAccess::Direct && recl <= 0)) {
        ::close(handle);
        return kUnitError;
    }
    close_unit(table().units[static_cast<std::size_t>(unit)], false);
    Unit n;
    n.kind = Kind::File;
    n.access = access;
    n.recl = access == UnitAccess::Direct ? recl : 0;
    n.name = std::string(trimmed(name));
    n.fd = handle;
    return settle_open(unit, std::move(n), access);
}

int unit_open_memory(int unit) {
    if (!valid_new_unit(unit)) return kUnitError;
    Unit& u = table().units[static_cast<std::size_t>(unit)];
    close_unit(u, false);
    u.kind = Kind::Memory;
    return 0;
}

int unit_read(int unit, std::span<char> rec, int* nread) {
    static std::string line;  // kept to reuse its storage from call to call
    if (nread != nullptr) *nread = 0;
    Unit* u = find_unit(unit);
    if (u == nullptr) return kUnitError;
    std::size_t full = 0;
    const int st = read_record(*u, line, rec.size(), full);
    if (st != 0) return st;
    std::copy(line.begin(), line.end(), rec.begin());
    std::fill(rec.begin() + static_cast<std::ptrdiff_t>(line.size()), rec.end(), ' ');
    if (nread != nullptr) *nread = static_cast<int>(line.size());
    return 0;
}

int unit_read_line(int unit, std::string& line) {
    Unit* u = find_unit(unit);
    if (u == nullptr) {
        line.clear();
        return kUnitError;
    }
    std::size_t full = 0;
    return read_record(*u, line, std::numeric_limits<std::size_t>::max(), full);
}

int unit_read_direct(int unit, int recno, std::span<char> rec) {
    Unit* u = find_unit(unit);
    if (u == nullptr || u->access != UnitAccess::Direct || recno < 1) return kUnitError;
    if (flush_writes(*u) != 0) return kUnitError;
    const int64_t off = static_cast<int64_t>(recno - 1) * u->recl;
    if (off >= u->end) return kEndOfFile;
    std::string buf(static_cast<std::size_t>(std::min(u->recl, u->end - off)), '\0');
    const long n = store_read(*u, off, buf.data(), buf.size());
    if (n < 0) return kUnitError;
    buf.resize(static_cast<std::size_t>(n));
    // A record inside the file that was never written holds only NUL bytes.
    if (std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\0'; })) return kEndOfFile;
    const std::size_t k = std::min(buf.size(), rec.size());
    std::copy_n(buf.begin(), k, rec.begin());
    std::fill(rec.begin() + static_cast<std::ptrdiff_t>(k), rec.end(), ' ');
    return 0;
}

int unit_write_direct(int unit, int recno, std::string_view rec) {
    Unit* u = find_unit(unit);
    if (u == nullptr || u->access != UnitAccess::Direct || recno < 1 || !u->writable) return kUnitError;
    const std::size_t len = static_cast<std::size_t>(u->recl);
    std::string buf(rec.substr(0, std::min(rec.size(), len)));
    buf.resize(len, ' ');
    const int64_t off = static_cast<int64_t>(recno - 1) * u->recl;
    if (store_write(*u, off, buf.data(), buf.size()) != 0) return kUnitError;
    u->end = std::max(u->end, off + u->recl);
    return 0;
}

int unit_write(int unit, std::string_view rec) {
    Unit* u = find_unit(unit);
    if (u == nullptr) return kUnitError;
    std::string line;
    line.reserve(rec.size() + 1);
    line.append(rec);
    line += '\n';
    return put_bytes(*u, line);
}

int unit_write_trimmed(int unit, std::string_view rec) { return unit_write(unit, trimmed(rec)); }

int unit_put(int unit, std::string_view text) {
    Unit* u = find_unit(unit);
    if (u == nullptr) return kUnitError;
    return text.empty() ? 0 : put_bytes(*u, text);
}

int unit_rewind(int unit) {
    Unit* u = find_unit(unit);
    if (u == nullptr || u->stream) return kUnitError;
    if (flush_writes(*u) != 0) return kUnitError;
    u->pos = 0;
    u->at_eof = false;
    return 0;
}

int unit_backspace(int unit) {
    Unit* u = find_unit(unit);
    if (u == nullptr || u->stream || u->access == UnitAccess::Direct) return kUnitError;
    if (flush_writes(*u) != 0) return kUnitError;
    if (u->at_eof) {
        u->at_eof = false;
        return 0;
    }
    // The record before pos starts after the line feed that precedes the one
    // ending it (or at the start of the file). Records are short: search back
    // in small blocks, from the read-ahead when it holds them.
    int64_t q = u->pos - 1;  // last byte of the previous record or its line feed
    std::array<char, 1> c{};
    if (q >= 0 && store_read(*u, q, c.data(), 1) == 1 && c[0] == '\n') --q;
    std::string block;
    while (q >= 0) {
        const int64_t from = std::max<int64_t>(0, q + 1 - kBackBlock);
        std::string_view bytes;
        if (from >= u->rbuf_off && q < u->rbuf_off + static_cast<int64_t>(u->rbuf_len)) {
            bytes = std::string_view(u->rbuf.get(), u->rbuf_len)
                        .substr(static_cast<std::size_t>(from - u->rbuf_off), static_cast<std::size_t>(q + 1 - from));
        } else {
            block.resize(static_cast<std::size_t>(q + 1 - from));
            if (store_read(*u, from, block.data(), block.size()) != static_cast<long>(block.size()))
                return kUnitError;
            bytes = block;
        }
        const std::size_t nl = bytes.rfind('\n');
        if (nl != std::string_view::npos) {
            u->pos = from + static_cast<int64_t>(nl) + 1;
            return 0;
        }
        q = from - 1;
    }
    u->pos = 0;
    return 0;
}

int unit_endfile(int unit) {
    Unit* u = find_unit(unit);
    if (u == nullptr || u->kind == Kind::ConsoleIn || u->access == UnitAccess::Direct) return kUnitError;
    if (u->kind == Kind::ConsoleOut || u->stream) return 0;
    if (flush_writes(*u) != 0 || store_truncate(*u, u->pos) != 0) return kUnitError;
    u->rbuf_len = 0;
    u->at_eof = true;
    return 0;
}

int unit_flush(int unit) {
    Unit* u = find_unit(unit);
    if (u == nullptr) return kUnitError;
    if (flush_writes(*u) != 0) return kUnitError;
    if (u->kind == Kind::File && !u->stream && u->writable) {
        int r;
        do r = ::fsync(u->fd);
        while (r < 0 && errno == EINTR);
        if (r < 0) return kUnitError;
    }
    return 0;
}

int unit_write_out(int unit) {
    Unit* u = find_unit(unit);
    return u == nullptr || flush_writes(*u) != 0 ? kUnitError : 0;
}

int unit_write_error(int unit) {
    const Unit* u = find_unit(unit);
    return u == nullptr ? 0 : u->write_error;
}

int unit_settle(int unit, bool keep_open) {
    unit_write_out(unit);
    int error = unit_write_error(unit);
    if ((!keep_open || error != 0) && unit_close(unit) != 0 && error == 0) error = EIO;
    return error;
}

void unit_flush_all() { flush_all_units(); }

void unit_flush_all_at_end() { flush_all_units(Waiting::kSignals); }

int unit_close(int unit, bool delete_file) {
    if (unit < 0 || unit > kMaxUnit) return kUnitError;
    return close_unit(table().units[static_cast<std::size_t>(unit)], delete_file);
}

void unit_write_out_on_signals() {
    for (const int sig : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = write_pending_and_end;
        act.sa_mask = stop_signal_set();
        ::sigaction(sig, &act, nullptr);
    }
}

namespace {
// Whether SIGPIPE had its default action when the run started. Part of the
// operating-system layer: it mirrors the disposition the process was given.
bool sigpipe_was_default = true;
}  // namespace

void ignore_broken_pipes() {
    struct sigaction old {};
    sigpipe_was_default = ::sigaction(SIGPIPE, nullptr, &old) != 0 || old.sa_handler != SIG_IGN;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool broken_pipes_were_default() { return sigpipe_was_default; }

// Blocking, not a flag the handler reads: a blocked signal stays pending
// however often it comes, waits out a blocking lock request without cutting
// it short, and is delivered as soon as the mask is lifted.
void stop_signals_hold() {
    if (stop_hold_depth++ > 0) return;
    const sigset_t set = stop_signal_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void stop_signals_release() {
    if (stop_hold_depth == 0 || --stop_hold_depth > 0) return;
    const sigset_t set = stop_signal_set();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int stop_signal_holds() { return stop_hold_depth; }

int stop_removes_file(std::string_view name) {
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos) return -1;
    for (std::size_t k = 0; k < stop_files.size(); ++k) {
        StopFile& f = stop_files[k];
        if (f.held.load(std::memory_order_relaxed)) continue;
        std::fill(std::copy(name.begin(), name.end(), f.name.begin()), f.name.end(), '\0');
        f.owner.store(::getpid(), std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_release);
        f.held.store(true, std::memory_order_relaxed);
        return static_cast<int>(k);
    }
    return -1;
}

void stop_keeps_file(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= stop_files.size()) return;
    stop_files[static_cast<std::size_t>(slot)].held.store(false, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void remove_stop_files() {
    const pid_t self = ::getpid();
    for (StopFile& f : stop_files) {
        if (!f.held.load(std::memory_order_relaxed)) continue;
        std::atomic_signal_fence(std::memory_order_acquire);
        if (f.owner.load(std::memory_order_relaxed) == self) ::unlink(f.name.data());
        f.held.store(false, std::memory_order_relaxed);
    }
}

SystemCommandSignals::SystemCommandSignals() {
    sigset_t interrupts;
    ::sigemptyset(&interrupts);
    ::sigaddset(&interrupts, SIGINT);
    ::sigaddset(&interrupts, SIGQUIT);
    // Held, a signal that comes is kept pending (an ignored one is dropped
    // as it comes) and delivered when the mask goes back.
    ::sigprocmask(SIG_BLOCK, &interrupts, &saved_mask_);
    // SIGQUIT ends the run only here; the stop handler takes it for the
    // command's time, unless the process was started with it ignored.
    if (::sigaction(SIGQUIT, nullptr, &saved_quit_) == 0 && saved_quit_.sa_handler != SIG_IGN) {
        struct sigaction act {};
        act.sa_handler = write_pending_and_end;
        act.sa_mask = stop_signal_set();
        ::sigaddset(&act.sa_mask, SIGQUIT);
        quit_caught_ = ::sigaction(SIGQUIT, &act, nullptr) == 0;
    }
}

SystemCommandSignals::~SystemCommandSignals() {
    // A SIGINT or SIGQUIT that came during the command is delivered here and
    // ends the run before any further command.
    ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    if (quit_caught_) ::sigaction(SIGQUIT, &saved_quit_, nullptr);
}

namespace {
// The hook of InputWaitHook (nullptr: none). Part of the operating-system
// layer: a read of the unit table's streams calls it.
void (*input_wait_hook)() = nullptr;
}  // namespace

InputWaitHook::InputWaitHook(void (*hook)()) : previous_(input_wait_hook) { input_wait_hook = hook; }

InputWaitHook::~InputWaitHook() { input_wait_hook = previous_; }

void wait_for_input(int fd) {
    if (input_wait_hook == nullptr) return;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, kInputHookMs);
        if (r > 0 || (r < 0 && errno != EINTR)) return;
        if (r == 0) {
            // Not again from inside itself, whatever the hook does.
            void (*const hook)() = input_wait_hook;
            input_wait_hook = nullptr;
            hook();
            input_wait_hook = hook;
        }
    }
}

bool unit_console_test_line(std::string_view line) {
    Unit& u = table().units[kConsoleOut];
    if (table().console_closed || !console_takes_output(u.fd)) return false;
    return LUOUT != kConsoleOut || unit_write(kConsoleOut, line) == 0;
}

void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one: the ones below it are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO) table().console_closed = true;
    }
}

void set_pending_step_hook(void (*hook)(PendingStep)) { pending_step_hook = hook; }

bool unit_is_open(int unit) { return find_unit(unit) != nullptr; }

std::string unit_name(int unit) {
    Unit* u = find_unit(unit);
    if (u == nullptr) return {};
    if (u->kind == Kind::ConsoleIn) return console_name(u->fd, "CONIN$");
    if (u->kind == Kind::ConsoleOut) return console_name(u->fd, "CONOUT$");
    return u->name;
}

int unit_holding_file(const FileIdentity& id, int except) {
    if (!id.known || !id.regular) return -1;
    for (int unit = 0; unit <= kMaxUnit; ++unit) {
        if (unit == except) continue;
        Unit& u = table().units[static_cast<std::size_t>(unit)];
        if (u.kind == Kind::Closed || u.kind == Kind::Memory || u.fd < 0) continue;
        if (!u.id_read) {
            u.id = descriptor_identity(u.fd);
            u.id_read = true;
        }
        if (same_file(u.id, id)) return unit;
    }
    return -1;
}

bool unit_is_terminal(int unit) {
    Unit* u = find_unit(unit);
    return u != nullptr && u->kind != Kind::Memory && ::isatty(u->fd) != 0;
}

void write_standard_error(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_stream(STDERR_FILENO, text.data(), text.size(), usual_waiting());
}

void PUTTXT(int unit, std::string_view text, int n) {
    if (n == 0) return;
    const std::size_t m = n < 0 ? text.size() : std::min(text.size(), static_cast<std::size_t>(n));
    if (unit == kConsoleOut) {
        int written = 0;
        CWRITE(1, text, static_cast<int>(m), written);
    } else {
        unit_put(unit, text.substr(0, m));
    }
}

void CWRITE(int fd, std::string_view text, int n, int& written) {
    const std::size_t m = n <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(n));
    long w = 0;
    if (fd == STDOUT_FILENO) {
        // Through unit 6's buffer, so the two keep their order.
        const bool ok = m == 0 || put_bytes(table().units[kConsoleOut], text.substr(0, m)) == 0;
        w = ok ? static_cast<long>(m) : -1;
    } else {
        w = write_stream(fd, text.data(), m, usual_waiting());
    }
    written = static_cast<int>(w);
    if (w < 0) std::perror("Write Error");
}
