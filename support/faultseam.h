// Fault injection in the file layer, for tests only. The file-handle calls
// (support/filehandle.h) count their calls by kind (reads, writes, flushes
// to disk, truncations) and ask the seam before each one whether it must
// fail. Armed, the seam fails the nth call of one kind from the moment it
// was armed, once or from then on, the way a full or failing disk does, or
// ends the process there as a crash would. Nothing in the program arms it.
#pragma once

#include <cstdint>

// The kinds of call the seam counts.
enum class FileCall {
    kRead,      // HREAD, HPREAD, HPREADSOME
    kWrite,     // HWRITE, HPWRITE
    kSync,      // HFSYNC, HSYNCDIR
    kTruncate,  // HTRUNC
};

// What an armed call meets.
enum class FileFault {
    kNone,
    kNoSpace,  // ENOSPC: the call moves nothing
    kIoError,  // EIO: the call moves nothing
    kShort,    // a transfer moves part of its bytes, then the rest is refused
               // (ENOSPC for a write, the end of the file for a read); a
               // flush or truncation fails with EIO
    kCrash,    // the process ends with kCrashStatus before the call
    kStop,     // SIGTERM is raised before the call, which then goes on as
               // usual: a stop signal arriving at that moment
    kTorn,     // a write moves its first bytes only (set_file_fault's
               // cut_after), then the process ends with kCrashStatus: a
               // half write cut off by a crash or a power cut
};

// Exit status of a process ended by the seam.
constexpr int kCrashStatus = 86;

// Arms the seam: the nth call of the kind from now (1 = the next one) meets
// the fault; with from_then_on, every call of the kind after it too. kNone
// (or nth < 1) disarms it. Either way every count restarts. cut_after: the
// bytes a torn write moves before the process ends (kTorn only; a cut at or
// past the write's length moves it whole).
void set_file_fault(FileCall call, int64_t nth, FileFault fault, bool from_then_on = false, int64_t cut_after = 0);

// Calls of the kind since the seam was last set.
int64_t file_calls_counted(FileCall call);

// Calls that met the armed fault since the seam was last set.
int64_t file_faults_met();

// Bytes the transfers of the kind moved since the seam was last set.
int64_t file_bytes_counted(FileCall call);

// Called by the file layer before each call of the kind: counts it and says
// what it meets. Sets errno for a call that fails; ends the process for a
// crash.
FileFault file_fault_now(FileCall call);
// The bytes a torn write moves before the process ends.
int64_t file_fault_cut();
// Called by the file layer once a torn write has moved its bytes: ends the
// process as a crash does.
[[noreturn]] void file_fault_end();
// Called by the file layer after a transfer: counts the bytes it moved.
void file_bytes_moved(FileCall call, int64_t bytes);
