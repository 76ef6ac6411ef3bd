/*
 * Counts file calls by kind, makes a chosen one fail, and keeps a log of file events that can be
 * read back. set_file_fault arms one fault and restarts the counts; file_fault_now then counts
 * each call reported to it and returns the fault that call must meet, or ends the process itself.
 * Separately, set_file_recording opens a log, the file_record functions append one event each
 * while it is open, and read_file_recording turns a log back into events. Both halves live in one
 * process-wide state, but arming a fault leaves a recording running and the reverse.
 */
#include "support/faultseam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Sizes the counts and bytes arrays, which slot() indexes unchecked with the enumerator's value:
// every FileCall must stay within 0 .. 3 unless this grows too.
constexpr std::size_t kCallKinds = 4;

struct FaultState {
    FileCall call = FileCall::kWrite;
    // Call number, counted from 1 since the last set_file_fault.
    int64_t armed_at = 0;  // 0: disarmed
    FileFault fault = FileFault::kNone;
    bool from_then_on = false;
    int64_t cut_after = 0;
    std::array<int64_t, kCallKinds> counts{};
    std::array<int64_t, kCallKinds> bytes{};
    int64_t met = 0;
    int record_fd = -1;  // the recording's log, -1 when not recording
    int64_t recorded = 0;
};
// Built on first use, so a call made during another file's static initialisation still finds it
// ready.
FaultState& state() {
    static FaultState s;
    return s;
}

// An event in the log: this head, then the name, the old name and the bytes.
struct EventHead {
    // The head goes to the log as raw memory, 1+1+2+4+4+4+8+8 = 32 bytes. A changed field or order
    // makes older logs unreadable.
    uint8_t kind = 0;
    uint8_t durable = 0;
    uint16_t spare = 0;
    uint32_t name = 0;
    uint32_t from = 0;
    uint32_t bytes = 0;
    uint64_t file = 0;
    int64_t offset = 0;
};

// Appends one event to the log in a single write, so that an event is in
// the log whole or (the process ended inside the write) cut off at its end.
void record(const EventHead& head, std::string_view name, std::string_view from, std::span<const std::byte> bytes) {
    FaultState& s = state();
    std::vector<std::byte> out(sizeof head + name.size() + from.size() + bytes.size());
    std::byte* at = out.data();
    std::memcpy(at, &head, sizeof head);
    at += sizeof head;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    at += name.size();
    if (!from.empty()) std::memcpy(at, from.data(), from.size());
    at += from.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t w = ::write(s.record_fd, out.data() + done, out.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
    // Reached only when the whole event was written; a failed write returns earlier and is not
    // counted.
    ++s.recorded;
}

std::size_t slot(FileCall call) { return static_cast<std::size_t>(call); }

}  // namespace

void set_file_fault(FileCall call, int64_t nth, FileFault fault, bool from_then_on, int64_t cut_after) {
    FaultState& s = state();
    s.counts.fill(0);
    s.bytes.fill(0);
    s.met = 0;
    s.call = call;
    // An nth below 1 disarms, yet the counts above still restart, so a run without a fault can
    // measure how many calls it makes.
    s.fault = nth >= 1 ? fault : FileFault::kNone;
    s.armed_at = s.fault == FileFault::kNone ? 0 : nth;
    s.from_then_on = from_then_on;
    s.cut_after = cut_after < 0 ? 0 : cut_after;
}

int64_t file_calls_counted(FileCall call) { return state().counts[slot(call)]; }

int64_t file_faults_met() { return state().met; }

int64_t file_bytes_counted(FileCall call) { return state().bytes[slot(call)]; }

int64_t file_fault_cut() { return state().cut_after; }

void file_fault_end() { ::_exit(kCrashStatus); }

void file_bytes_moved(FileCall call, int64_t bytes) { state().bytes[slot(call)] += bytes; }

FileFault file_fault_now(FileCall call) {
    FaultState& s = state();
    // Counted before any test, so disarmed runs and other kinds of call count too. Armed at 3,
    // only call 3 meets the fault; with from_then_on, calls 3, 4, 5 and so on do.
    const int64_t n = ++s.counts[slot(call)];
    if (s.armed_at == 0 || call != s.call) return FileFault::kNone;
    if (n != s.armed_at && !(s.from_then_on && n > s.armed_at)) return FileFault::kNone;
    ++s.met;
    switch (s.fault) {
        // _exit runs no exit handlers and flushes no stdio buffers, so unwritten data is lost as
        // in a real crash.
        case FileFault::kCrash: ::_exit(kCrashStatus);
        // If a handler takes the signal and returns, the call goes ahead as if no fault were set,
        // though it counts as met.
        case FileFault::kStop: ::raise(SIGTERM); return FileFault::kNone;
        case FileFault::kNoSpace: errno = ENOSPC; break;
        case FileFault::kIoError: errno = EIO; break;
        case FileFault::kShort: errno = call == FileCall::kWrite ? ENOSPC : EIO; break;
        case FileFault::kTorn: break;  // the file layer moves the bytes, then ends the process
        case FileFault::kNone: break;
    }
    return s.fault;
}

bool set_file_recording(std::string_view log) {
    FaultState& s = state();
    if (s.record_fd >= 0) ::close(s.record_fd);
    s.record_fd = -1;
    s.recorded = 0;
    if (log.empty()) return true;
    const std::string path(log);
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    // A failed open leaves -1 here, which is also the "not recording" mark, so later events are
    // skipped.
    s.record_fd = fd;
    return fd >= 0;
}

int64_t file_events_recorded() { return state().recorded; }

bool read_file_recording(std::string_view log, std::vector<FileEvent>& events) {
    events.clear();
    const std::string path(log);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::byte> all;
    std::array<std::byte, 65536> chunk{};
    ssize_t n = 0;
    while ((n = ::read(fd, chunk.data(), chunk.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    ::close(fd);
    if (n < 0) return false;
    std::size_t at = 0;
    while (at < all.size()) {
        EventHead head;
        if (all.size() - at < sizeof head) return false;
        std::memcpy(&head, all.data() + at, sizeof head);
        // Widened first, so that with a 64-bit size_t the three 32-bit lengths cannot wrap.
        const std::size_t body = std::size_t{head.name} + head.from + head.bytes;
        // A log cut off inside its last event gives false, but the whole events before it stay in
        // the list.
        if (all.size() - at - sizeof head < body) return false;
        const char* text = reinterpret_cast<const char*>(all.data() + at + sizeof head);
        FileEvent& e = events.emplace_back();
        e.kind = static_cast<FileEventKind>(head.kind);
        e.durable = head.durable != 0;
        e.file = head.file;
        e.offset = head.offset;
        e.name.assign(text, head.name);
        e.from.assign(text + head.name, head.from);
        const std::byte* bytes = all.data() + at + sizeof head + head.name + head.from;
        e.bytes.assign(bytes, bytes + head.bytes);
        at += sizeof head + body;
    }
    return true;
}

bool file_recording() { return state().record_fd >= 0; }

uint64_t file_inode(std::string_view name) {
    // lstat does not follow a symbolic link: the number is the link's own. 0 means the lookup
    // failed.
    const std::string path(name);
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

uint64_t file_inode(int32_t handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void file_record_write(int32_t handle, int64_t offset, std::span<const std::byte> bytes) {
    if (!file_recording()) return;
    EventHead head;
    head.kind = static_cast<uint8_t>(FileEventKind::kWrite);
    const int flags = ::fcntl(handle, F_GETFL);
    // Compared with the full mask because O_DSYNC may be more than one bit; on Linux O_SYNC
    // contains it, so such files count as durable too.
    head.durable = flags >= 0 && (flags & O_DSYNC) == O_DSYNC ? 1 : 0;
    head.bytes = static_cast<uint32_t>(bytes.size());
    head.file = file_inode(handle);
    head.offset = offset;
    record(head, {}, {}, bytes);
}

void file_record_handle(FileEventKind kind, int32_t handle, int64_t value) {
    if (!file_recording()) return;
    EventHead head;
    head.kind = static_cast<uint8_t>(kind);
    head.file = file_inode(handle);
    // The offset field carries the caller's value here; its meaning depends on the kind.
    head.offset = value;
    record(head, {}, {}, {});
}

void file_record_name(FileEventKind kind, std::string_view name, std::string_view from, uint64_t file) {
    if (!file_recording()) return;
    EventHead head;
    head.kind = static_cast<uint8_t>(kind);
    head.name = static_cast<uint32_t>(name.size());
    head.from = static_cast<uint32_t>(from.size());
    head.file = file;
    record(head, name, from, {});
}
