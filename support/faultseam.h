// Fault injection in the file layer, for tests only: the Nth write through
// HWRITE or HPWRITE from the moment the seam is armed fails (nothing written), or ends
// the process at once as a crash would. Nothing in the program arms it.
#pragma once

#include <cstdint>

enum class WriteFault {
    kNone,
    kFail,   // the write transfers nothing
    kCrash,  // the process ends with kCrashStatus before the write
};

// Exit status of a process ended by the seam.
constexpr int kCrashStatus = 86;

// Arms the seam: the nth write from now (1 = the next one) meets the fault.
// kNone (or nth < 1) disarms it; the count of writes restarts either way.
void set_write_fault(int64_t nth, WriteFault fault);

// Writes through HWRITE and HPWRITE since the seam was last set.
int64_t writes_counted();

// Called by HWRITE and HPWRITE before each write: true when this write must fail. Ends
// the process when the armed fault is a crash.
bool write_fault_now();
