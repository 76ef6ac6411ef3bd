// File handles and byte-range locks.
//
// The thin layer through which the KRD library does its raw record I/O, the
// catalog keeps its lock file and the help reader reads the help file.
//
// A handle (IHANDL) is a signed 32-bit word holding a file descriptor; a
// failed open leaves -1 in it. Descriptors are opened close-on-exec; reads and
// writes move the file pointer and go on through interrupted and short
// transfers; positions and sizes are signed 64-bit byte counts.
//
// Locks belong to the handle (the open file description), never to the
// process: two handles of one file in one process exclude each other, and
// closing one handle leaves the locks of another in place. A handle that
// locks a range overlapping one it already holds exclusively (or asks an
// exclusive lock over any range it holds) fails; an unlock must name exactly
// a range the handle holds, else it fails. Locks are advisory: reads and
// writes inside a range another handle has locked do not fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/platform.h"

// Open modes of HOPEN: the access in bits 0-1, plus kOpenCreate and
// kOpenDurable.
enum OpenMode : int32_t {
    kOpenRead = 0,       // read access
    kOpenWrite = 1,      // write access
    kOpenReadWrite = 2,  // read and write access
    kOpenNoAccess = 3,   // no data access asked (opened for reading here)
    kOpenCreate = 8,     // open the file, creating it when missing
    kOpenDurable = 16,   // a write returns once its bytes are on disk (O_DSYNC)
};

// Byte-range lock modes of HLOCKC and HLOCK.
enum LockMode : int32_t {
    kLockRelease = 0,  // unlock a range this handle holds
    kLockWait = 1,     // exclusive lock, waiting until granted
    kLockTry = 2,      // exclusive lock, failing at once when held elsewhere
    kLockTest = 3,     // is the range free of other handles' locks? (nothing is kept)
};

// In-use token modes of IULOCK (byte 0, length 1).
enum TokenMode : int32_t {
    kTokenRelease = 0,
    kTokenShared = 1,     // shared, failing at once
    kTokenExclusive = 2,  // exclusive, failing at once
};

// The name handed to the system for a file name: trailing blanks dropped.
// False when it holds a NUL (the system would see a different, shorter name).
bool system_name(std::string_view name, std::string& out);

// Opens the file named by name without its trailing blanks. mode: access in
// bits 0-1 (OpenMode), plus kOpenCreate to create a missing file (mode 0666
// less the umask; an existing file is never truncated), plus kOpenDurable for
// writes that return once on disk. error = 1 and
// handle = -1 when the open fails, else error = 0.
void HOPEN(std::string_view name, int32_t mode, int32_t& handle, int32_t& error);

// Creates a new empty file beside `name` (trailing blanks dropped), named
// name + "." + six random characters in the same directory, and opens it for
// reading and writing. error = 1 and handle = -1 when none can be made.
void HTEMP(std::string_view name, int32_t& handle, std::string& temp_name, int32_t& error);

// Gives the file `from` the further name `to` without ever replacing a file
// of that name: 0 done, 1 a file of that name exists (nothing changed), -1
// any other failure.
int32_t HLINKNEW(std::string_view from, std::string_view to);

// Removes the name: 0, or -1.
int32_t HUNLINK(std::string_view name);

// Files a program makes beside a user's file (a journal), reached without
// ever following a link and without ever waiting: what a name holds is
// looked at first (lstat), only a regular file of one link is opened, and it
// is opened so that it cannot block and checked again once open (fstat).
enum class PlainOpen : int32_t {
    kOpened,      // open: a regular file of one link
    kMissing,     // no file of that name
    kSymlink,     // a symbolic link (dangling or not): never followed
    kNotRegular,  // a FIFO, a device, a directory or a socket: never opened so that it can block
    kLinked,      // a regular file of more than one link
    kFailed,      // the system refused (errno set)
};
// What the open of a plain file saw of it.
struct PlainFile {
    FileIdentity id;
    int64_t size = 0;
    uint32_t mode = 0;  // its permission bits
};
// Opens the existing file of that name for reading, or for reading and
// writing, as above; the handle (and `facts`, when given) is set only for
// kOpened.
PlainOpen HOPENPLAIN(std::string_view name, bool write, int32_t& handle, PlainFile* facts = nullptr);
// Creates a new file of that name, exclusively (never over a file or a link
// of that name) for reading and writing, its permission bits set to `bits`
// before anything goes into it; kFailed (errno set, EEXIST for a name
// taken) otherwise.
PlainOpen HCREATEPLAIN(std::string_view name, uint32_t bits, int32_t& handle);
// Removes the name when it holds a regular file of one link, the one open
// under `handle` (any such file for a handle below 0): 0, or -1 (errno set;
// EBUSY when the name holds something else).
int32_t HUNLINKPLAIN(std::string_view name, int32_t handle);
// The permission bits of the file open under the handle (-1 when unknown).
int32_t HMODE(int32_t handle);
// Sets them: 0, or -1 (errno set).
int32_t HCHMOD(int32_t handle, uint32_t bits);

// True when the name (trailing blanks dropped) names the file open under
// the handle.
bool HNAMES(int32_t handle, std::string_view name);

// Closes the handle and forgets every lock it held. status -1 when the
// system refuses, else 0.
void HCLOSE(int32_t handle, int32_t& status);

// Reads up to n bytes at the file pointer into buffer (never more than
// buffer.size()); count = bytes read; status 0. A failed or short read (end of
// file included) shows only as count below n.
void HREAD(int32_t handle, std::span<std::byte> buffer, int32_t n, int32_t& status,
           int32_t& count);

// Writes n bytes of buffer (never more than buffer.size()) at the file pointer;
// count = bytes written; status 0. A failure shows only as count below n.
void HWRITE(int32_t handle, std::span<const std::byte> buffer, int32_t n, int32_t& status,
            int32_t& count);

// As HREAD and HWRITE, at byte offset `offset` of the file instead of the
// file pointer, which stays where it was (one positioned transfer, going on
// through interrupted and short ones).
void HPREAD(int32_t handle, int64_t offset, std::span<std::byte> buffer, int32_t n, int32_t& count);
void HPWRITE(int32_t handle, int64_t offset, std::span<const std::byte> buffer, int32_t n, int32_t& count);
// As HPREAD, but content with fewer than n bytes once `least` have come: it
// stops at the first short transfer after that (the end of the file, say)
// instead of asking again.
void HPREADSOME(int32_t handle, int64_t offset, std::span<std::byte> buffer, int32_t least, int32_t n,
                int32_t& count);

// Commits the file's written data to disk: 0, or -1 with errno set.
int32_t HFSYNC(int32_t handle);

// Commits to disk the directory that holds the file `name` (trailing blanks
// dropped), so that a name just given or removed there outlasts a power cut:
// 0, or -1 with errno set. Counted by the fault seam as a flush.
int32_t HSYNCDIR(std::string_view name);

// Makes the file `size` bytes long (cut, or extended with zeros): 0, or -1
// with errno set.
int32_t HTRUNC(int32_t handle, int64_t size);

// Moves the file pointer by distance from method 0 (start), 1 (current
// position) or 2 (end); position = the new position, status 0. On failure
// (bad handle or method, a position before the start) status -1, position -1.
void HSEEK8(int32_t handle, int32_t method, int64_t distance, int64_t& position,
            int32_t& status);

// As HSEEK8 with 32-bit distance and position; position -1 (status 0) when the
// new position is 2^31 or more. On failure status -1 and position is left as
// it was.
void HSEEK4(int32_t handle, int32_t method, int32_t distance, int32_t& position,
            int32_t& status);

// size = the file's size in bytes, -1 when the system cannot tell.
void HSIZE(int32_t handle, int64_t& size);

// The file's size in bytes and its permission bits, from one look at it;
// both -1 when the system cannot tell.
void HSIZEMODE(int32_t handle, int64_t& size, int32_t& bits);

// The high 32 bits (bits 32-63) of value as a signed 32-bit integer.
int32_t HIGH32(int64_t value);

// flag = 1 when the named file (trailing blanks dropped) lies on a local file
// system, 0 when it lies on a network file system, the name begins with two
// backslashes or two slashes, or the file cannot be resolved.
void LOCDRV(std::string_view name, int32_t& flag);

// Locks, unlocks or tests the byte range [offset, offset + length) in mode
// (LockMode). Result 0 when the operation succeeded (kLockTest: no other
// handle holds any part of the range), -1 otherwise. A kLockWait lock that
// fails (a wait interrupted by a signal included) writes an empty line and
// "Error: Lock Failed:" on the console; an invalid mode writes an empty line
// and "Invalid lock mode: <mode>". Negative offsets, lengths of 0 or less and
// ranges beyond 2^63 fail.
int32_t HLOCKC(int32_t handle, int32_t mode, int64_t offset, int64_t length);

// Waits up to `seconds` for an exclusive lock on the range, trying it anew
// every few milliseconds, so that the process never sits in one blocking
// call: 0 once granted; 1 when another handle still holds part of the range
// at the end of the time (no failure: the caller may wait again); -1 when a
// lock call fails for another reason, or a signal cuts a pause short (a
// failed wait; errno set).
int32_t HLOCKWAITFOR(int32_t handle, int64_t offset, int64_t length, double seconds);

// Takes a shared lock on the range without waiting, as a handle opened for
// reading only may: 0 when granted, -1 when another handle holds part of it
// exclusively (or the range is invalid). Released with HLOCKC mode
// kLockRelease; it keeps other handles' exclusive locks out meanwhile.
int32_t HLOCKSHARED(int32_t handle, int64_t offset, int64_t length);

// HLOCKC with 32-bit offset and length (sign-extended); status = its result.
void HLOCK(int32_t handle, int32_t mode, int32_t offset, int32_t length, int32_t& status);

// The in-use token on byte 0 (TokenMode): release it, or take it shared or
// exclusive without waiting (a token this handle holds is released first).
// Result -1 when the last lock or unlock failed (an invalid mode writes
// "Invalid lock mode: <mode>" as HLOCKC does), else 0. The file pointer does
// not move.
int32_t IULOCK(int32_t handle, int32_t mode);
void IUSHR(int32_t handle, int32_t& status);  // IULOCK kTokenShared
void IUEXC(int32_t handle, int32_t& status);  // IULOCK kTokenExclusive
void IUREL(int32_t handle, int32_t& status);  // IULOCK kTokenRelease
