#include "support/units.h"

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// Bytes read from a file at a time; also the size at which pending output is
// written out. Output, the console's included, is written in blocks of this
// size, or sooner: to a terminal at once, and everywhere before the program
// waits for input or for time to pass, runs a system command or ends (see
// units.h).
constexpr std::size_t kChunk = 65536;
// Bytes searched at a time when stepping back over a record.
constexpr int64_t kBackBlock = 512;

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
    std::string mem;        // contents of a memory unit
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
// bytes stay published until they have been written (see flush_writes).
struct PendingView {
    std::atomic<std::size_t> len{0};  // 0: nothing to write out
    std::atomic<const char*> data{nullptr};
    std::atomic<int64_t> off{0};      // where the bytes go in a file
    std::atomic<int> fd{-1};
    std::atomic<bool> stream{false};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);
constinit std::array<PendingView, kMaxUnit + 1> pending_views{};

// The table is built at compile time (constinit below), so start-up writes
// none of its 256 units; a unit's memory is touched when the unit is used.
struct Table {
    std::array<Unit, kMaxUnit + 1> units;
    // The stream unit written last. Streams (standard output, pipes,
    // terminals) may be one destination under several units: a stream unit's
    // pending output is written out before another stream unit writes, so
    // lines come out in the order written and at most one stream unit holds
    // pending output.
    Unit* stream_writer = nullptr;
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

// The handler: writes out what each unit published, then ends the process
// as the signal would have: the disposition goes back to the default and the
// signal, raised again, is delivered once the handler returns. The other stop
// signals are blocked while it runs, so the output is written out once.
void write_pending_and_end(int sig) {
    const int saved = errno;
    for (const PendingView& v : pending_views) {
        const std::size_t n = v.len.load(std::memory_order_relaxed);
        if (n == 0) continue;
        std::atomic_signal_fence(std::memory_order_acquire);
        const char* data = v.data.load(std::memory_order_relaxed);
        const int fd = v.fd.load(std::memory_order_relaxed);
        const bool stream = v.stream.load(std::memory_order_relaxed);
        int64_t off = v.off.load(std::memory_order_relaxed);
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = stream ? ::write(fd, data + done, n - done)
                                     : ::pwrite(fd, data + done, n - done, static_cast<off_t>(off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
            off += w;
        }
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = saved;
    ::raise(sig);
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

// Writes all n bytes to fd; the count written, or -1 with errno set.
long write_all(int fd, const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (w == 0) {
            errno = EIO;
            return -1;
        }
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
    if (u.kind == Kind::ConsoleOut && table().console_closed) {
        errno = EBADF;
        return kUnitError;
    }
    if (u.stream) return write_all(u.fd, data, n) < 0 ? kUnitError : 0;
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

int flush_writes(Unit& u) {
    if (u.wbuf.empty()) return 0;
    if (u.kind == Kind::Memory) {
        store_write(u, u.wbuf_off, u.wbuf.data(), u.wbuf.size());
        u.wbuf.clear();
        return 0;
    }
    int st = 0;
    int error = 0;
    {
        // The bytes stay published until they are written, and a stop signal
        // waits for the write: whenever it comes, they reach the file once.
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

// Writes out the pending output of every unit.
void flush_all_units() {
    for (Unit& u : table().units) flush_writes(u);
}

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
    return p.open;
}

// Adds text to the current record of a sequential unit. The first write after
// a read or a positioning ends the file at the current position.
int put_bytes(Unit& u, std::string_view text) {
    if (u.kind == Kind::ConsoleIn || u.access == UnitAccess::Direct || !u.writable) return kUnitError;
    if (u.stream) {
        Unit*& last = table().stream_writer;
        if (last != &u && last != nullptr && flush_writes(*last) != 0) return kUnitError;
        last = &u;
    }
    if (u.wbuf.empty()) {
        if (u.kind == Kind::ConsoleOut && !probe_console(u)) {
            write_failed(u, EBADF);
            return kUnitError;
        }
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
    }
    if (full > 0 && last == '\r') {
        --full;
        if (out.size() > full) out.resize(full);
    }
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
    int st = flush_writes(u);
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

}  // namespace

int unit_open(int unit, std::string_view name, UnitStatus status, UnitAccess access, int recl) {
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
        n.name = std::string(trimmed(name));
        if (n.name.empty() || n.name.find('\0') != std::string::npos) return kUnitError;
        int flags = O_RDWR;
        if (status == UnitStatus::New) flags |= O_CREAT | O_EXCL;
        if (status == UnitStatus::Unknown) flags |= O_CREAT;
        n.fd = open_descriptor(n.name, flags);
        if (n.fd < 0 && (errno == EACCES || errno == EROFS) && status != UnitStatus::New) {
            n.fd = open_descriptor(n.name, O_RDONLY);
            n.writable = false;
        }
    }
    if (n.fd < 0) return kUnitError;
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
    n.pos = access == UnitAccess::Append ? n.end : 0;
    u = std::move(n);
    return 0;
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

void unit_flush_all() { flush_all_units(); }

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

bool unit_console_test_line(std::string_view line) {
    Unit& u = table().units[kConsoleOut];
    if (table().console_closed || !probe_console(u)) return false;
    // Output pending on any stream goes first, so lines keep their order.
    Unit*& last = table().stream_writer;
    if (last != nullptr && flush_writes(*last) != 0) return false;
    last = &u;
    std::string text(line);
    text += '\n';
    return write_all(u.fd, text.data(), text.size()) >= 0;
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

bool unit_is_terminal(int unit) {
    Unit* u = find_unit(unit);
    return u != nullptr && u->kind != Kind::Memory && ::isatty(u->fd) != 0;
}

void write_standard_error(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_all(STDERR_FILENO, text.data(), text.size());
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
        w = write_all(fd, text.data(), m);
    }
    written = static_cast<int>(w);
    if (w < 0) std::perror("Write Error");
}
