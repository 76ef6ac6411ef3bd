// Fault injection in the file layer, for tests only. The file-handle calls
// (support/filehandle.h) count their calls by kind (reads, writes, flushes
// to disk, truncations) and ask the seam before each one whether it must
// fail. Armed, the seam fails the nth call of one kind from the moment it
// was armed, once or from then on, the way a full or failing disk does, or
// ends the process there as a crash would. Armed to record, the seam keeps
// every change the file calls make (writes, flushes, names made and
// removed) in order in a log file, from which a test rebuilds what a power
// cut may leave on disk. Nothing in the program arms it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the recording keeps of one change, in the order the calls returned.
enum class FileEventKind : uint8_t {
    kWrite,       // bytes written at an offset of a file
    kSync,        // the file's data flushed to disk (HFSYNC)
    kSyncFolder,  // a folder flushed to disk (HSYNCDIR): the names made and
                  // removed in it before are durable
    kCreate,      // a new file made under a name
    kLink,        // an existing file given a further name
    kRename,      // a file's name moved to another
    kRemove,      // a name removed
    kTruncate,    // a file's length set
};
struct FileEvent {
    FileEventKind kind = FileEventKind::kWrite;
    uint64_t file = 0;             // the file's inode number (0 for a folder)
    int64_t offset = 0;            // kWrite: where its bytes go; kTruncate: the length
    bool durable = false;          // kWrite: on disk once the write returned
                                   // (a file opened for durable writes)
    std::string name;              // the name made, removed or flushed (kSyncFolder: the folder)
    std::string from;              // kLink, kRename: the name the file had
    std::vector<std::byte> bytes;  // kWrite: the bytes that reached the file
};

// Records from now on into the file `log` (made anew; it is no file of the
// file layer's and never recorded), or stops recording with "". False when
// the log cannot be made (nothing is recorded then).
bool set_file_recording(std::string_view log);

// Events recorded since the recording started.
int64_t file_events_recorded();

// The events of a log. False when it cannot be read or ends inside an event
// (the whole events before it are kept).
bool read_file_recording(std::string_view log, std::vector<FileEvent>& events);

// Called by the file layer: true while the seam records (cheap: the file
// layer asks before any further work for the recording).
bool file_recording();
// Called by the file layer after a write moved `bytes` to the file open
// under `handle` at `offset`.
void file_record_write(int32_t handle, int64_t offset, std::span<const std::byte> bytes);
// Called by the file layer after a flush (kSync) or truncation (kTruncate,
// value: the length) of the file open under `handle` succeeded.
void file_record_handle(FileEventKind kind, int32_t handle, int64_t value = 0);
// Called by the file layer after a name change succeeded: the name (for
// kSyncFolder the folder), the name the file had (kLink, kRename) and the
// file's inode number (file_inode of the name before the change).
void file_record_name(FileEventKind kind, std::string_view name, std::string_view from, uint64_t file);
// The inode number of the file a name names (0 when none; a link itself,
// not what it points to).
uint64_t file_inode(std::string_view name);
// The inode number of the file open under `handle` (0 when unknown).
uint64_t file_inode(int32_t handle);
