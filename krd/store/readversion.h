// Reading from one version of a KRD file that other processes update: the
// changes they made between this process's reads (the file's update count,
// root word 56), one read of a record set made again until it fell between
// two updates, and the check between commands that lets a waiting process
// have the file. Part of the update's owner (update.h).
#pragma once

#include <cstdint>
#include <span>

// KRDRDV: the read of a record set under way.
struct KrdReadState {
    bool reading = false;      // a read of a record set runs (KrdReadAttempt)
    int32_t read_handle = -1;  // the file of a checked read (-1: none)
};
extern KrdReadState KRDRDV;

// At a lookup outside an update: a single-user file that this process has
// written switches to multi-user access when another process waits, and
// ends the update it holds so that the waiter can go on (another process
// waits for the update lock this process holds, or would keep: single-user
// access, once written; an update that stored nothing counts too).
// Reads: the file's waiting signal (lock word 2), IFLTAB (IFL_WRITTEN, KMULT,
// KLOCK), KRDRDV, the file's update (KRDUPW). Writes: KMULT, MUNIT (the
// change to multi-user access at level 1, traces); the update lock this
// process holds goes as ZMULTU unlock with FLUSH lets it go, unless an
// update or a read is running (a read hands it over when it is done).
void ZCKMUL(std::span<int32_t> IFLTAB);

// At a lookup outside an update, in every mode but exclusive access: when
// another process has completed an update of the file since this process's
// record buffers were last current (the file's update count differs from the
// one last seen: krd_changed_elsewhere, buffers.h), forgets the file's
// buffered records and the last lookup and reads the root section again. A
// mark whose update lock nobody holds (the update's process died) has its
// journal applied or served first (krd_dead_update, recovery.h).
// Reads: the file's update count (straight from the file), IFL_SEEN, KRDRDV,
// the file's update (KRDUPW). Writes: after another process's update:
// KRDBUF (the file's clean buffers dropped), the file's kept records,
// IFL_NPATH (the last lookup forgotten), the root copy (ZRDPRM) and
// IFL_SEEN; MUNIT (traces); a journal applied or served as krd_recover says
// (a failed write of it noted, and named on standard error).
void krd_see_other_updates(std::span<int32_t> IFLTAB);

// One read of a record set (a series, a paired-data table, a record) that
// other processes' updates may overwrite in place while it runs: the read
// is made again until it fell between two updates, so that everything it
// gives comes from one version of the file.
//
// Every update shows a marked count the file never held before it changes a
// record that a reader may read, and ends with a count raised past it;
// counts never come back. So a read whose end finds the count that this
// process last saw (IFLTAB word IFL_SEEN, which its buffered records belong
// to) read one version, and the first attempt reads on what this process
// has buffered. When the count differs, the attempt is dropped, with the
// library messages it wrote (they are held until an attempt stands), and
// made again: the next attempt waits while the count is marked and another
// process holds the update lock (an update is being written), then forgets
// everything buffered of the file and reads afresh. After a few tries the
// read asks for the file (the waiting signal) and then waits for the update
// lock, holding it while it reads; a file opened without write access cannot
// lock and keeps trying, pausing a little longer each time.
//
// A mark whose update lock nobody holds is left by an update that never
// ended (its process died): its journal, when it applies, is applied first
// (or, by a process that cannot write the file, served over it), so that
// the read gives the new version whole; otherwise (the update never wrote a
// record in place) the read goes on, and the next update replaces the mark
// with a count past it. Nested reads, reads inside an update, reads of
// in-memory files and reads under exclusive access are made once,
// unchecked; so is a read by the process that holds the update lock, which
// hands the lock to a waiting process only when the read is done. The
// lookups of a checked read leave the change check to the read.
//
// Reads: the file's update count (straight from the file), whether another
// process holds the update lock, IFL_SEEN, IFL_STATUS, KRDSET.first_error,
// the file's update (KRDUPW).
// Writes: KRDRDV; MUNIT: the library's messages of an attempt are held
// (krd_hold_messages) and written when it stands, dropped when it is made
// again; before an attempt afresh, the file's buffered and kept records, the
// last lookup and the root copy are forgotten and read again (ZRDPRM,
// IFL_SEEN); a dropped attempt that met damage (error 11) while another
// process rewrote the file puts IFL_STATUS and KRDSET.first_error back; the
// file's lock words 1 and 2 (taken for late attempts, released by the end
// of the read); pauses between attempts. A read by the holder of the update
// lock ends that update when it is done (ZMULTU unlock) in multi-user
// access; a journal applied or served as krd_recover says (a failed write of
// it noted, and named on standard error). A lock that cannot be had is
// error 210 (ZERLOG).
class KrdReadAttempt {
public:
    explicit KrdReadAttempt(std::span<int32_t> IFLTAB);
    ~KrdReadAttempt();
    KrdReadAttempt(const KrdReadAttempt&) = delete;
    KrdReadAttempt& operator=(const KrdReadAttempt&) = delete;

    // Before each attempt.
    void begin();
    // After each attempt: true when it stands, false when it must be made again.
    bool kept();

private:
    enum class Kind { kPlain, kOwnLock, kChecked };

    void wait_turn(bool in_progress);
    void release();

    std::span<int32_t> IFLTAB;
    Kind kind_ = Kind::kPlain;
    bool checked_ = false;    // this attempt's start count was read
    int32_t start_ = 0;       // the update count at the attempt's start
    int32_t status_ = 0;      // the file's status word before the read
    int32_t first_error_ = 0; // the library's first error before the read
    int tries_ = 0;           // attempts dropped so far
    bool fresh_ = false;      // the journal refused the read before: the file is looked at afresh
    bool signalled_ = false;  // holds the waiting signal (lock word 2)
    bool locked_ = false;     // holds the update lock for the read
};

// Runs body, a read of one record set on the file, as KrdReadAttempt says.
// The body must give the same results when made again: it sets every
// output it gives.
// Reads and writes: as KrdReadAttempt, and what body touches.
// Calls back: body, once for each attempt, until one stands.
template <class Body>
void krd_read_one_version(std::span<int32_t> IFLTAB, Body&& body) {
    KrdReadAttempt attempt(IFLTAB);
    do {
        attempt.begin();
        body();
    } while (!attempt.kept());
}
