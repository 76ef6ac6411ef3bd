// Multi-user access: several processes share one KRD file through
// byte-range locks on the three lock words of its lock record (layout.h).
//
// Every change to a file is one update: ZMULTU lock begins it (takes the
// update lock and re-reads the root section), ZMULTU unlock ends it (writes
// the record buffers out and, in multi-user access, flushes the file and
// releases the update lock). A file starts in single-user access (KMULT 3):
// its first update takes the update lock and keeps it. A process that finds
// the update lock taken holds the waiting signal (lock word 2) while it
// waits; the holder sees it at the end of its next update or at its next
// lookup (ZCKMUL), changes to multi-user access (KMULT 2) and from then on
// releases the update lock after every update.
//
// Access modes (IFLTAB word 26): 1 no system locks (read-only opens too),
// 2 multi-user, 3 single user until another process is seen, 4 exclusive
// (all three lock words held from open to close), 6 exclusive being
// released at close. KLOCK (word 28): 0 after the open, 1 the update lock is
// not held, 2 it is held by this process.
#pragma once

#include <cstdint>
#include <span>

// The inside-update mark: the record writers turn it on while they run an
// update, so that ZCKMUL does not end the update under them and the lookup
// skips its multi-user checks.
struct KrdUpdateState {
    bool inside_update = false;
};
extern KrdUpdateState KRDUPD;

// LOCK true: begin an update (with FLUSH, re-read the root section once the
// lock is taken). LOCK false: end an update (with FLUSH, write out the record
// buffers and flush as the mode needs, then release). A lock that cannot be
// had is library error 210.
void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH);

// At a lookup outside an update: a single-user file that this process has
// written switches to multi-user access when another process waits, and
// ends the update it holds so that the waiter can go on.
void ZCKMUL(std::span<int32_t> IFLTAB);

// At a lookup outside an update, in every mode but exclusive access: when
// another process has completed an update of the file since this process's
// record buffers were last current (the file's update count, root word 56,
// differs from the one last seen), forgets the file's buffered records and
// the last lookup and reads the root section again. Every update that
// changes a file raises that count when it ends (ZMULTU), so overwrites in
// place are seen too, while this process's own updates keep its buffers.
void krd_see_other_updates(std::span<int32_t> IFLTAB);
