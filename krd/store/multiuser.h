// Multi-user access: the byte-range locks through which several processes
// share one KRD file, on the three lock words of its lock record (layout.h),
// and the bookkeeping of the file's access mode and lock state in IFLTAB.
//
// Lock word 1, the update lock, is held by whoever is changing the file;
// lock word 2, the waiting signal, tells the holder that another process
// wants the file; lock word 3 is held for the whole open by an exclusive
// user. A file starts in single-user access (kAccessSingle): its first
// update takes the update lock and keeps it. A process that finds the update
// lock taken holds the waiting signal while it waits; the holder sees it at
// the end of its next update or at a check between its commands (ZCKMUL),
// changes to multi-user access (kAccessShared) and from then on releases the
// update lock after every update. The update itself, its order and its end
// are the update's owner's (update.h); this layer only takes, tests and
// gives back the locks.
#pragma once

#include <cstdint>
#include <span>

#include "support/filehandle.h"

// The inside-update mark: the record writers turn it on while they run an
// update, so that ZCKMUL does not end the update under them and the lookup
// skips its multi-user checks. The reading mark is on while one read of a
// record set runs (krd_read_one_version, update.h): ZCKMUL then leaves the
// update lock to a waiting process only when the read is done, and the
// lookups of a checked read leave the change check to the read.
struct KrdUpdateState {
    bool inside_update = false;
    bool reading = false;
    int32_t read_handle = -1;  // the file of a checked read (-1: none)
};
extern KrdUpdateState KRDUPD;

// A lock request (mode) on lock words first..last of the file (last below
// first: the one word first): 0 when it succeeded.
// Reads: IFL_HANDLE, IFL_LOCKOFS. Writes: the file's byte-range locks.
int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last = 0);

// True when another handle holds lock word k (a query; nothing is taken).
// Reads: the file's byte-range locks.
bool krd_lock_held_elsewhere(std::span<int32_t> IFLTAB, int32_t k);

// Takes the update lock for an update that begins (KLOCK not kLockHeld):
// in exclusive access all three lock words at once, without waiting; else
// lock word 1, with the waiting signal too in multi-user access. When lock
// word 1 is taken elsewhere: an exclusive holder is waited for; single-user
// access changes to multi-user access; the waiting signal is taken, so that
// a holder in single-user access lets go; and the update lock is waited
// for in waits of a few seconds each, tried anew every few milliseconds
// (nothing blocks: a stop signal ends the run at once), the waiting message
// written at level 2 before the 2nd, 5th, 8th, ... wait, so within seconds
// of a wait not yet granted. A wait not granted yet is no failure, and the
// waiting goes on; only a lock call that fails, or a signal that cuts a
// wait short, is one: the 30th, like a refused exclusive lock, is library
// error 210. True once the lock is held (KLOCK kLockHeld).
// Writes: the file's lock words, IFLTAB (KMULT, KLOCK, IFL_LOCK2), MUNIT
// (the change to multi-user access at level 1, the waiting message at level
// 2, the lock-failure reports), error 210 through ZERLOG.
bool krd_take_update_lock(std::span<int32_t> IFLTAB);

// Waits for the update lock as krd_take_update_lock does when it is taken
// elsewhere (the waiting message included), for a read that holds it while
// it reads: true once held (KLOCK unchanged), false after the 30th failed
// wait (the lock-failure report and error 210).
// Writes: the file's lock word 1, MUNIT, error 210 through ZERLOG.
bool krd_wait_update_lock(std::span<int32_t> IFLTAB);

// A process that opened the file for reading only: the update lock shared,
// without waiting, while no update holds it. 0 when granted.
// Writes: the file's lock word 1 (shared).
int32_t krd_share_update_lock(std::span<int32_t> IFLTAB);

// At the end of an update: gives back the waiting signal this process held
// (IFL_LOCK2), and in single-user access changes to multi-user access when
// another process waits. True when it changed.
// Reads: the file's waiting signal. Writes: lock word 2, IFLTAB (KMULT,
// IFL_LOCK2).
bool krd_end_waiting(std::span<int32_t> IFLTAB);

// Gives back the update lock (KLOCK becomes kLockFree) with its trace; a
// release the system refuses writes the caution at level 3 or more. False
// when the release failed below level 3 (the caller's exit trace is left
// out, as after every early return).
// Writes: lock word 1, KLOCK, MUNIT.
bool krd_release_update_lock(std::span<int32_t> IFLTAB);

// Gives back all three lock words of exclusive access (the close).
// Writes: the lock words, KLOCK (kLockFree).
void krd_release_exclusive(std::span<int32_t> IFLTAB);

// Another process waits for the update lock (holds the waiting signal) that
// this process holds, or would keep (single-user access, once written):
// true, so that the caller ends the update it holds and the waiter goes on,
// whatever this process did before (an update that stored nothing counts
// too); single-user access then changes to multi-user access (KMULT), with
// the ZCKMUL message at level 1.
// Reads: the file's waiting signal, KMULT, KLOCK, IFL_WRITTEN. Writes: KMULT,
// MUNIT.
bool krd_waiter_takes_over(std::span<int32_t> IFLTAB);
