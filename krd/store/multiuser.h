// The byte-range locks through which several processes share one KRD file,
// on the three lock words of its lock record (layout.h): taken, tested,
// waited for and given back, with the lock state they leave in IFLTAB.
//
// Lock word 1, the update lock, is held by whoever is changing the file;
// lock word 2, the waiting signal, tells the holder that another process
// wants the file; lock word 3 is held for the whole open by an exclusive
// user. When an update takes and lets go of them, and the file's access
// mode (KrdAccessMode), are the update's (update.h): this layer only takes,
// tests, waits for and gives back the locks.
#pragma once

#include <cstdint>
#include <span>

#include "support/filehandle.h"

// A lock request (mode) on lock words first..last of the file (last below
// first: the one word first): 0 when it succeeded.
// Reads: IFL_HANDLE, IFL_LOCKOFS. Writes: the file's byte-range locks.
int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last = 0);

// True when another handle holds lock word k (a query; nothing is taken).
// Reads: the file's byte-range locks.
bool krd_lock_held_elsewhere(std::span<int32_t> IFLTAB, int32_t k);

// Waits for lock word `word` in waits of a few seconds each, tried anew
// every few milliseconds (nothing blocks: a stop signal ends the run at
// once), the waiting message written at level 2 before the 2nd, 5th, 8th,
// ... wait, so within seconds of a wait not yet granted. A wait not granted
// yet is no failure, and the waiting goes on: true once the word is held;
// false after the 30th wait that failed (a lock call that failed, or a
// signal that cut a wait short).
// Writes: the lock word, MUNIT (the waiting message, written out at once).
bool krd_wait_lock_word(std::span<int32_t> IFLTAB, int32_t word);

// The report of a lock that cannot be had (" ***** KRD ERROR *****" and
// the unit) on MUNIT.
void krd_lock_failure(std::span<int32_t> IFLTAB);

// Waits for the update lock as krd_wait_lock_word does, for a read that
// holds it while it reads: true once held (KLOCK unchanged), false after
// the 30th failed wait (the lock-failure report and error 210).
// Writes: the file's lock word 1, MUNIT, error 210 through ZERLOG.
bool krd_wait_update_lock(std::span<int32_t> IFLTAB);

// A process that opened the file for reading only: the update lock shared,
// without waiting, while no update holds it. 0 when granted.
// Writes: the file's lock word 1 (shared).
int32_t krd_share_update_lock(std::span<int32_t> IFLTAB);

// Takes the waiting signal without waiting: true when it is held now
// (IFL_LOCK2 1).
// Writes: lock word 2, IFL_LOCK2.
bool krd_take_waiting_signal(std::span<int32_t> IFLTAB);

// Gives back the waiting signal this process holds (IFL_LOCK2), if any.
// Writes: lock word 2, IFL_LOCK2.
void krd_release_waiting_signal(std::span<int32_t> IFLTAB);

// Gives back the update lock (KLOCK becomes kLockFree) with its trace; a
// release the system refuses writes the caution at level 3 or more. False
// when the release failed below level 3 (the caller's exit trace is left
// out, as after every early return).
// Writes: lock word 1, KLOCK, MUNIT.
bool krd_release_update_lock(std::span<int32_t> IFLTAB);

// Gives back all three lock words of exclusive access (the close).
// Writes: the lock words, KLOCK (kLockFree).
void krd_release_exclusive(std::span<int32_t> IFLTAB);
