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
#include <string>
#include <utility>
#include <vector>

#include "support/filehandle.h"

// The inside-update mark: the record writers turn it on while they run an
// update, so that ZCKMUL does not end the update under them and the lookup
// skips its multi-user checks. The reading mark is on while one read of a
// record set runs (krd_read_one_version): ZCKMUL then leaves the update lock
// to a waiting process only when the read is done, and the lookups of a
// checked read leave the change check to the read.
struct KrdUpdateState {
    bool inside_update = false;
    bool reading = false;
    int32_t read_handle = -1;   // the file of a checked read (-1: none)
    int32_t whole_handle = -1;  // the file of a whole store (krd_whole_update; -1: none)
    // The records a whole store's writes named meanwhile (pathname, version):
    // their ZWRITE lines wait until the store's update is in the file.
    std::vector<std::pair<std::string, int32_t>> whole_log;
};
extern KrdUpdateState KRDUPD;

// LOCK true: begin an update (with FLUSH, re-read the root section once the
// lock is taken). LOCK false: end an update (with FLUSH, write out the record
// buffers and flush as the mode needs, then release). A lock that cannot be
// had is library error 210.
// An update runs from the lock that begins it (once granted) to the unlock
// that ends it: its changes wait below the buffers until its end (a lock
// inside a running update begins nothing; the first unlock ends it), and so
// do stop signals (support/units.h): one hold from the begin until the
// changes are written, flushed and the lock released. The lock the open
// takes for exclusive access begins no update. A lock that finds the mark of
// an update whose process died (the lock is now this process's) applies its
// journal first (journal.h). An update that finds the root marked as cut
// off by a build without the journal (ROOT_CUTOFF) counts the record count
// and the dead words afresh (krd_recount).
// Nothing for an in-memory file. Reads and writes: IFLTAB (KMULT, KLOCK,
// IFL_LOCK2, IFL_UPDATING; a lock with FLUSH reads the root copy again, as
// ZRDPRM; an unlock with FLUSH after changes raises the update count, root
// word 56, in the file and sets IFL_SEEN and IFL_CHANGED), the file's lock
// words (a lock waits, blocking, while another process updates or keeps the
// file), KRDBUF (the file's batch opened and closed; an unlock with FLUSH
// writes every changed record and empties the buffers: ZBDUMP), the
// process's stop-signal hold, the file (flushed at an unlock in multi-user access and at
// the end of exclusive access: krd_flush_file), the file's kept records
// (a lock with the root read again drops them when another process has
// updated the file since: krd_root_count_read; without locks, every lock
// change drops them), MUNIT
// (traces, the wait and the change to multi-user access). A lock that cannot
// be had is error 210 (ZERLOG); a failed transfer is a library error
// (ZERLOG).
void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH);

// A store made of several writers' updates is one update as the file sees
// it: while whole is on for the file, an unlock that would end its running
// update (a deletion inside the store ends its own) leaves it running, and
// the store's own unlock, after whole is off again, ends it. A regular
// series' store, whose all-missing blocks are deleted, runs so, and so does
// an irregular series' store of several blocks, whose record writes keep
// their ZWRITE lines for its end (krd_whole_update_log).
// Writes: KRDUPD.whole_handle; turning whole on drops the lines of an
// earlier whole store never written (KRDUPD.whole_log).
void krd_whole_update(std::span<int32_t> IFLTAB, bool whole);

// Flushes the file to disk, once more after a pause when that fails. A
// final failure is reported (level 1 or more) and noted as the command's
// failure (support/failnote.h): what was written may never reach the disk,
// whatever the callers' statuses say.
// Writes: the file (flushed; once more after a pause of 5 seconds), MUNIT
// (the failure report, traces), a noted failure (note_failure).
void krd_flush_file(std::span<int32_t> IFLTAB);

// At a lookup outside an update: a single-user file that this process has
// written switches to multi-user access when another process waits, and
// ends the update it holds so that the waiter can go on.
// Reads: the file's waiting signal (lock word 2), IFLTAB (IFL_WRITTEN, KMULT,
// KLOCK), KRDUPD. Writes: KMULT (2), MUNIT (the change to multi-user access,
// traces); the update this process holds ends as ZMULTU unlock with FLUSH
// ends it, unless an update or a read is running.
void ZCKMUL(std::span<int32_t> IFLTAB);

// At a lookup outside an update, in every mode but exclusive access: when
// another process has completed an update of the file since this process's
// record buffers were last current (the file's update count, root word 56,
// differs from the one last seen), forgets the file's buffered records and
// the last lookup and reads the root section again. A mark whose update
// lock nobody holds (the update's process died) has its journal applied or
// served first (journal.h). Every update that
// changes a file raises that count when it ends (ZMULTU), so overwrites in
// place are seen too, while this process's own updates keep its buffers.
// Reads: the file's update count (straight from the file), IFL_SEEN, KRDUPD.
// Writes: after another process's update: KRDBUF (the file's clean buffers
// dropped), the file's kept records, IFL_NPATH (the last lookup forgotten),
// the root copy (ZRDPRM) and IFL_SEEN; MUNIT (traces).
void krd_see_other_updates(std::span<int32_t> IFLTAB);

// After the root copy was read again from the file (ZRDPRM): when its update
// count is not the one this process last saw, another process has changed
// the file since this process's buffered and kept records were read: they
// and the last lookup are forgotten, and the count is taken as seen. So an
// update, which begins by reading the root again under the update lock,
// keeps what this process read before while no other process has written.
void krd_root_count_read(std::span<int32_t> IFLTAB);

// The update count after `count` (a marked count's own count): counts stay
// below the mark bit.
int32_t krd_count_after(int32_t count);

// A lock request (mode) on lock words first..last of the file (last below
// first: the one word first): 0 when it succeeded.
// Reads: IFL_HANDLE, IFL_LOCKOFS. Writes: the file's byte-range locks.
int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last = 0);

// The marking of an update in shared access (modes 2 and 3), IFLTAB word
// IFL_UPDATING: readers of other processes must see that an update is being
// written before any record they may read changes, and see the raised count
// once it has ended.
enum KrdUpdateMarking : int32_t {
    kUpdateNone = 0,    // no update, or one that marks nothing (other modes)
    kUpdateOpen = 1,    // an update runs; nothing stored yet
    kUpdateMarked = 2,  // the root copy holds the marked count
};

// Called by ZPTREC before it stores anything: the first store of an update
// puts a marked update count into the root copy (root word 56, with
// kKrdUpdateMark and a count no reader has seen), into a buffered or waiting
// copy of the root record, and into the update's batch: the update's end
// writes it into the file before any record other processes may read
// changes (journal.h).
// Reads and writes: IFL_UPDATING, root word 56 of the root copy, KRDBUF (the
// word in a buffered or waiting copy of the root record, the file's batch).
void krd_mark_update(std::span<int32_t> IFLTAB);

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
// (or, by a process that cannot write the file, served over it: journal.h),
// so that the read gives the new version whole; otherwise (the update never
// wrote a record in place) the read goes on, and the next update replaces
// the mark with a count past it. Nested reads, reads inside an update, reads
// of in-memory files and reads under exclusive access are made once,
// unchecked; so is a read by the process that holds the update lock, which
// hands the lock to a waiting process only when the read is done. The
// lookups of a checked read leave the change check to the read.
//
// Reads: the file's update count (straight from the file), whether another
// process holds the update lock, IFL_SEEN, IFL_STATUS, KRDSET.first_error.
// Writes: KRDUPD (reading, read_handle); MUNIT: the library's messages of an
// attempt are held (krd_hold_messages) and written when it stands, dropped
// when it is made again; before an attempt afresh, the file's buffered and
// kept records, the last lookup and the root copy are forgotten and read
// again (ZRDPRM, IFL_SEEN); a dropped attempt that met damage (error 11)
// while another process rewrote the file puts IFL_STATUS and
// KRDSET.first_error back; the file's lock words 1 and 2 (taken for late
// attempts, released by the end of the read); pauses between attempts. A read
// by the holder of the update lock ends that update when it is done (ZMULTU
// unlock) in multi-user access. A lock that cannot be had is error 210
// (ZERLOG).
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
