#include "support/faultseam.h"

#include <unistd.h>

namespace {

struct FaultState {
    int64_t armed_at = 0;  // 0: disarmed
    WriteFault fault = WriteFault::kNone;
    int64_t count = 0;
};
FaultState& state() {
    static FaultState s;
    return s;
}

}  // namespace

void set_write_fault(int64_t nth, WriteFault fault) {
    FaultState& s = state();
    s.count = 0;
    s.fault = nth >= 1 ? fault : WriteFault::kNone;
    s.armed_at = s.fault == WriteFault::kNone ? 0 : nth;
}

int64_t writes_counted() { return state().count; }

bool write_fault_now() {
    FaultState& s = state();
    ++s.count;
    if (s.armed_at == 0 || s.count != s.armed_at) return false;
    if (s.fault == WriteFault::kCrash) ::_exit(kCrashStatus);
    return true;
}
