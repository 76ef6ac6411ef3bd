#include "support/faultseam.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::size_t kCallKinds = 4;

struct FaultState {
    FileCall call = FileCall::kWrite;
    int64_t armed_at = 0;  // 0: disarmed
    FileFault fault = FileFault::kNone;
    bool from_then_on = false;
    int64_t cut_after = 0;
    std::array<int64_t, kCallKinds> counts{};
    std::array<int64_t, kCallKinds> bytes{};
    int64_t met = 0;
};
FaultState& state() {
    static FaultState s;
    return s;
}

std::size_t slot(FileCall call) { return static_cast<std::size_t>(call); }

}  // namespace

void set_file_fault(FileCall call, int64_t nth, FileFault fault, bool from_then_on, int64_t cut_after) {
    FaultState& s = state();
    s.counts.fill(0);
    s.bytes.fill(0);
    s.met = 0;
    s.call = call;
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
    const int64_t n = ++s.counts[slot(call)];
    if (s.armed_at == 0 || call != s.call) return FileFault::kNone;
    if (n != s.armed_at && !(s.from_then_on && n > s.armed_at)) return FileFault::kNone;
    ++s.met;
    switch (s.fault) {
        case FileFault::kCrash: ::_exit(kCrashStatus);
        case FileFault::kStop: ::raise(SIGTERM); return FileFault::kNone;
        case FileFault::kNoSpace: errno = ENOSPC; break;
        case FileFault::kIoError: errno = EIO; break;
        case FileFault::kShort: errno = call == FileCall::kWrite ? ENOSPC : EIO; break;
        case FileFault::kTorn: break;  // the file layer moves the bytes, then ends the process
        case FileFault::kNone: break;
    }
    return s.fault;
}
