#include "krd/store/multiuser.h"

#include <algorithm>
#include <array>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "krd/store/recount.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/process.h"
#include "support/units.h"

KrdUpdateState KRDUPD;

namespace {

constexpr int kMaxWaits = 30;        // waits for the update lock before giving up
constexpr float kFlushRetryPause = 5.0f;
constexpr int kQuickTries = 3;       // attempts of a read before it asks for the file
constexpr float kFirstPause = 0.001f;
constexpr float kLongestPause = 0.05f;

// Before an update's changes are written: raises the file's update count
// (root word 56) in the root copy and the root record, which also clears the
// mark of the update being written. The root record is the last record the
// update writes, so a process which sees the new count finds every changed
// word on disk. False when nothing was stored.
bool raise_count(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_CHANGED) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return false;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    count = krd_count_after(count);
    ZPTREC(IFLTAB, std::span<int32_t>(&count, 1), 1, ROOT_UPDATES, false);
    return true;
}

// The file's update count as the file holds it now (as the journal's
// images hold it while they are served over an unfinished update); false
// when it cannot be read.
bool read_update_count(std::span<int32_t> IFLTAB, int32_t& count) {
    int32_t status = 0;
    krd_read_file_word(ifl(IFLTAB, IFL_HANDLE), ROOT_UPDATES, ifl(IFLTAB, IFL_SWAP), count, status);
    if (status != 0) return false;
    krd_journal_served_count(IFLTAB, count);
    return true;
}

// Forgets the file's buffered and kept records and the last lookup's
// findings, and takes the count as the one seen.
void forget_records(std::span<int32_t> IFLTAB, int32_t count) {
    krd_forget_file_buffers(IFLTAB);
    ifl(IFLTAB, IFL_NPATH) = 0;
    ifl(IFLTAB, IFL_SEEN) = count;
}

// Forgets what was read of the file, the root copy too, which is read again
// (while it cannot be, the count seen stays as it was).
void forget_what_was_read(std::span<int32_t> IFLTAB, int32_t count) {
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    forget_records(IFLTAB, count);
    if (ZRDPRM(IFLTAB, false) != 0) ifl(IFLTAB, IFL_SEEN) = seen;
}

// True, with the trace, when the count is not the one this process has
// seen: another process has changed the file.
bool changed_elsewhere(std::span<int32_t> IFLTAB, int32_t count) {
    if (count == ifl(IFLTAB, IFL_SEEN)) return false;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File changed by another process");
    return true;
}

// With a count this process has not seen, what was read of the file is
// forgotten.
void take_other_updates(std::span<int32_t> IFLTAB, int32_t count) {
    if (changed_elsewhere(IFLTAB, count)) forget_what_was_read(IFLTAB, count);
}

// True when another handle holds lock word k (a query; nothing is taken).
bool held_elsewhere(std::span<int32_t> IFLTAB, int32_t k) { return krd_lock_words(IFLTAB, kLockTest, k) != 0; }

// The file holds the mark of an update whose process died: its journal,
// when it applies, gives the new version (written into the file, or served
// over it). True when the file's records may have changed for this process
// (the caller reads the count again). holding: this process holds the
// update lock already.
bool finish_dead_update(std::span<int32_t> IFLTAB, bool holding = false) {
    const KrdRecovery r = krd_journal_recover(IFLTAB, holding);
    return r == KrdRecovery::kApplied || r == KrdRecovery::kServed;
}

void trace(std::span<int32_t> IFLTAB, bool enter, bool LOCK, bool FLUSH) {
    krd_msg("(4X,A,A,A,I5)", "----KRD--- DEBUG:  ", enter ? "Enter" : "Exit", " ZMULTU;  Unit:",
            ifl(IFLTAB, IFL_UNIT));
    if (enter)
        krd_msg("(11X,A,I3,A,I3,A,A1,A,A1)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK),
                "  LOCK: ", krd_tf(LOCK), "  FLUSH:", krd_tf(FLUSH));
    else
        krd_msg("(11X,A,I3,A,I3,A,A1)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK),
                "  LOCK: ", krd_tf(LOCK));
}

// Writes the update's changes, the raised count last. This process's own
// buffers stay current: its count of what it has seen follows.
void dump_buffers(std::span<int32_t> IFLTAB, bool releasing_exclusive = false) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_free(releasing_exclusive ? "---KRD:  ZMULTU: Dump Buffs" : "---KRD:  ZMULTU:  Dump Buffs");
    const bool counted = raise_count(IFLTAB);
    ZBDUMP(IFLTAB, 1);
    if (!counted) return;
    ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
    ifl(IFLTAB, IFL_CHANGED) = 0;
}

// An update begins: its changes wait for its end, and stop signals wait for
// it too. An update that finds the root marked as cut off counts the
// record count and the dead words afresh.
void update_begins(std::span<int32_t> IFLTAB) {
    if (!krd_update_begins(IFLTAB)) return;
    if (root(IFLTAB, ROOT_CUTOFF) != 0 && ifl(IFLTAB, IFL_RDONLY) == 0 && ifl(IFLTAB, IFL_SOUND) == 1)
        krd_recount(IFLTAB);
}

}  // namespace

int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last) {
    if (last < first) last = first;
    const int32_t L = ifl(IFLTAB, IFL_LOCKOFS);
    return HLOCKC(ifl(IFLTAB, IFL_HANDLE), mode, krd_lock_offset(L, first),
                  int64_t{kKrdLockWordBytes} * (last - first + 1));
}

int32_t krd_count_after(int32_t count) {
    return static_cast<int32_t>((static_cast<uint32_t>(count & ~kKrdUpdateMark) + 1u) & ~static_cast<uint32_t>(kKrdUpdateMark));
}

void krd_flush_file(std::span<int32_t> IFLTAB) {
    int32_t status = 0;
    ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    if (status == -1) {
        NAPSEC(kFlushRetryPause);
        ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    }
    if (status != 0) {
        note_failure();
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " ---KRD - Error:  Unable to flush KRD file to disk.");
            krd_msg("(A,I5,A,I5)", "  Unit:", ifl(IFLTAB, IFL_UNIT), "  Code:", status);
        }
    } else if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_free("---KRD:  File Buffers Flushed");
    }
}

namespace {

void lock_failure(std::span<int32_t> IFLTAB) {
    krd_blank(2);
    krd_msg("(A)", " ***** KRD ERROR *****");
    krd_msg("(A,I5)", " UNABLE TO LOCK FILE FOR MULTIPLE USER ACCESS; UNIT: ", ifl(IFLTAB, IFL_UNIT));
}

// Ends an update. Returns false after an early return (no exit trace).
bool end_update(std::span<int32_t> IFLTAB, bool FLUSH) {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
    if (ifl(IFLTAB, IFL_KEEPLK) == 1 || kmult == 4) return true;  // kept until the close

    if (FLUSH) dump_buffers(IFLTAB);
    if (ifl(IFLTAB, IFL_LOCK2) == 1) {
        krd_lock_words(IFLTAB, kLockRelease, kLockWaiting);
        ifl(IFLTAB, IFL_LOCK2) = 0;
    }
    if (kmult == 3 && held_elsewhere(IFLTAB, kLockWaiting)) kmult = 2;

    if (klock == 2 && kmult == 2) {
        if (FLUSH) krd_flush_file(IFLTAB);
        const int32_t status = krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
        klock = 1;
        if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File Unlocked");
        if (status != 0) {
            if (KRDSET.MLEVEL < kLvWriteLog) return false;
            krd_msg("(A)", " ---KRD - Caution:  Unable to unlock KRD file for multiple user access.");
            krd_msg("(A,I5,A,I5)", "  Unit:", ifl(IFLTAB, IFL_UNIT), "  Code:", status);
        }
    } else if (kmult == 6) {
        if (FLUSH) {
            dump_buffers(IFLTAB, true);
            krd_flush_file(IFLTAB);
        }
        krd_lock_words(IFLTAB, kLockRelease, kLockUpdate, kLockExclusive);
        klock = 1;
    }
    // Mode 3 without a waiter: the update lock stays held.
    return true;
}

// Begins an update. Returns false after a refused lock (no exit trace).
bool begin_update(std::span<int32_t> IFLTAB, bool FLUSH) {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
    if (klock == 2) return true;

    if (kmult == 4) {
        if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate, kLockExclusive) != 0) {
            krd_blank();
            krd_msg("(A)", " ----- KRD ERROR ----*");
            krd_msg("(A,I5)", " Unable to lock file for Exclusive access.   Unit: ", ifl(IFLTAB, IFL_UNIT));
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not EXCLUSIVELY lock file");
            return false;
        }
    } else if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate) == 0) {
        if (kmult == 2 && krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
    } else {
        // Another process is updating, or keeps the file as a single user.
        if (held_elsewhere(IFLTAB, kLockExclusive)) {
            const int32_t wait = krd_lock_words(IFLTAB, kLockWait, kLockExclusive);
            const int32_t release = wait == 0 ? krd_lock_words(IFLTAB, kLockRelease, kLockExclusive) : 0;
            if (wait != 0) {
                lock_failure(IFLTAB);
                krd_msg("(A,I5,A,I5)", " Lock error code: ", wait, "  Unlock error: ", release);
                ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
                return false;
            }
        }
        if (kmult == 3) {
            kmult = 2;
            if (KRDSET.MLEVEL >= kLvError)
                krd_msg("(A,I6)", " -----KRD--- File set to multi-user access, unit:", ifl(IFLTAB, IFL_UNIT));
        }
        // The waiting signal, which makes a single-user holder let go.
        if (krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
        bool granted = false;
        for (int i = 0; i < kMaxWaits && !granted; ++i) {
            if (i % 3 == 1 && KRDSET.MLEVEL >= kLvWarning) krd_msg("(A)", " -----KRD--- Waiting for file access...");
            granted = krd_lock_words(IFLTAB, kLockWait, kLockUpdate) == 0;
        }
        if (!granted) {
            lock_failure(IFLTAB);
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
            return false;
        }
    }

    klock = 2;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File Locked");
    if (FLUSH) {
        if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
        ZRDPRM(IFLTAB, false);
        // A mark found with the lock now this process's: the update's
        // process died, and its journal is applied before anything is read.
        if (ifl(IFLTAB, IFL_SOUND) == 1 && (root(IFLTAB, ROOT_UPDATES) & kKrdUpdateMark) != 0 &&
            finish_dead_update(IFLTAB, true))
            ZRDPRM(IFLTAB, false);
    }
    return true;
}

}  // namespace

void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, true, LOCK, FLUSH);
    // Inside a whole store, a writer's own end leaves the update running.
    if (!LOCK && KRDUPD.whole_handle == ifl(IFLTAB, IFL_HANDLE) && krd_update_running(IFLTAB)) {
        if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
        return;
    }

    if (ifl(IFLTAB, IFL_KMULT) < 2) {
        // No system locks: only the lock state and the buffers. Nothing
        // orders this process's reads after other processes' updates, so
        // the records read ahead go at every change.
        krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
        if (!LOCK) {
            const bool ended = krd_update_ends(IFLTAB);
            if (FLUSH) dump_buffers(IFLTAB);
            klock = 1;
            if (ended) stop_signals_release();
        } else {
            if (klock != 2) {
                klock = 2;
                if (FLUSH) {
                    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
                    if (ZGTREC(IFLTAB, ifl_words(IFLTAB, IFL_ROOT, NPERM), NPERM, 1, false) == 0)
                        krd_root_reread(IFLTAB);
                }
            }
            update_begins(IFLTAB);
        }
    } else if (LOCK) {
        const bool held = ifl(IFLTAB, IFL_KLOCK) == 2;
        // The exclusive locks the open takes for the whole open begin no update.
        const bool opening_exclusive = ifl(IFLTAB, IFL_KMULT) == 4 && !held;
        if (!begin_update(IFLTAB, FLUSH)) return;
        // Taken with the root read again, the lock keeps what was read while
        // the update count shows no other process's update (ZRDPRM); taken
        // without, nothing tells, and the records read ahead go.
        if (!held && !FLUSH) krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        // In shared access the update's first write marks the file.
        int32_t& updating = ifl(IFLTAB, IFL_UPDATING);
        const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
        if (updating == kUpdateNone && (kmult == 2 || kmult == 3)) updating = kUpdateOpen;
        if (!opening_exclusive) update_begins(IFLTAB);
    } else {
        // The update's end: its changes are written, flushed and the lock
        // released before a stop signal that came meanwhile takes effect.
        const bool ended = krd_update_ends(IFLTAB);
        const bool traced = end_update(IFLTAB, FLUSH);
        ifl(IFLTAB, IFL_UPDATING) = kUpdateNone;
        if (ended) stop_signals_release();
        if (!traced) return;
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
}

void krd_whole_update(std::span<int32_t> IFLTAB, bool whole) {
    KRDUPD.whole_handle = whole ? ifl(IFLTAB, IFL_HANDLE) : -1;
    if (whole) KRDUPD.whole_log.clear();
}

void ZCKMUL(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_msg("(4X,A,I5)", "----KRD--- DEBUG:  Enter ZCKMUL;  Unit:", ifl(IFLTAB, IFL_UNIT));
        krd_msg("(11X,A,I3,A,I3)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK));
    }
    if (ifl(IFLTAB, IFL_WRITTEN) != 1 || ifl(IFLTAB, IFL_KMULT) != 3) return;
    if (!held_elsewhere(IFLTAB, kLockWaiting)) return;
    ifl(IFLTAB, IFL_KMULT) = 2;
    if (KRDSET.MLEVEL >= kLvError)
        krd_msg("(A,I6)", " -----KRD--- ZCKMUL, File set to multi-user access, unit:", ifl(IFLTAB, IFL_UNIT));
    // A read under way finishes first (KrdReadAttempt hands the lock over);
    // an update under way ends on its own.
    if (ifl(IFLTAB, IFL_KLOCK) == 2 && !KRDUPD.inside_update && !KRDUPD.reading && !krd_update_running(IFLTAB))
        ZMULTU(IFLTAB, false, true);
}

void krd_see_other_updates(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || KRDUPD.inside_update) return;
    // A checked read made the check when it began, and checks again at its end.
    if (KRDUPD.read_handle == ifl(IFLTAB, IFL_HANDLE)) return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    // An exclusive user, and a process holding the update lock, are alone
    // in changing the file.
    if (kmult >= 4 || (kmult >= 2 && ifl(IFLTAB, IFL_KLOCK) == 2)) return;
    int32_t count = 0;
    if (!read_update_count(IFLTAB, count)) return;  // the next read reports
    // A mark whose update lock nobody holds: the update's process died.
    if ((count & kKrdUpdateMark) != 0 && !held_elsewhere(IFLTAB, kLockUpdate) && finish_dead_update(IFLTAB) &&
        !read_update_count(IFLTAB, count))
        return;
    take_other_updates(IFLTAB, count);
}

void krd_root_count_read(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || ifl(IFLTAB, IFL_SOUND) != 1) return;
    const int32_t count = root(IFLTAB, ROOT_UPDATES);
    if (changed_elsewhere(IFLTAB, count)) forget_records(IFLTAB, count);
}

void krd_mark_update(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_UPDATING) != kUpdateOpen) return;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    // A mark already there was left by an update that never ended; readers
    // may have gone on past it, so this update's mark carries a new count.
    const int32_t base = (count & kKrdUpdateMark) != 0 ? krd_count_after(count) : count;
    count = base | kKrdUpdateMark;
    krd_patch_buffered_word(IFLTAB, ROOT_UPDATES, count);
    krd_update_mark(IFLTAB, count);
    ifl(IFLTAB, IFL_UPDATING) = kUpdateMarked;
}

KrdReadAttempt::KrdReadAttempt(std::span<int32_t> ifltab) : IFLTAB(ifltab) {
    if (KRDUPD.reading || KRDUPD.inside_update || ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK ||
        ifl(IFLTAB, IFL_MEMORY) == 1)
        return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult >= 4) return;
    KRDUPD.reading = true;
    if (kmult >= 2 && ifl(IFLTAB, IFL_KLOCK) == 2) {
        kind_ = Kind::kOwnLock;
        return;
    }
    kind_ = Kind::kChecked;
    KRDUPD.read_handle = ifl(IFLTAB, IFL_HANDLE);
    status_ = ifl(IFLTAB, IFL_STATUS);
    first_error_ = KRDSET.first_error;
}

KrdReadAttempt::~KrdReadAttempt() {
    if (kind_ == Kind::kChecked) krd_drop_messages();  // only when it never stood
    release();
}

void KrdReadAttempt::release() {
    if (locked_) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
    if (signalled_) krd_lock_words(IFLTAB, kLockRelease, kLockWaiting);
    locked_ = false;
    signalled_ = false;
    if (kind_ == Kind::kPlain) return;
    kind_ = Kind::kPlain;
    KRDUPD.reading = false;
    KRDUPD.read_handle = -1;
}

void KrdReadAttempt::begin() {
    checked_ = false;
    if (kind_ != Kind::kChecked) return;
    krd_hold_messages();
    // The first attempt trusts what this process has read since it last saw
    // the file change: the count at its end tells whether that held.
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    if (tries_ == 0 && (seen & kKrdUpdateMark) == 0) {
        start_ = seen;
        checked_ = true;
        return;
    }
    // Later attempts wait while an update is being written, then start
    // afresh from the file.
    for (;;) {
        int32_t count = 0;
        if (!read_update_count(IFLTAB, count)) return;  // the read itself meets what is wrong
        // A mark with the update lock free is left by an update that never
        // ended: nothing is being written, and its journal, when it applies,
        // gives the new version.
        const bool marked = (count & kKrdUpdateMark) != 0;
        const bool in_progress = marked && !locked_ && held_elsewhere(IFLTAB, kLockUpdate);
        if (marked && !in_progress) {
            const KrdRecovery r = krd_journal_recover(IFLTAB, locked_);
            if (r == KrdRecovery::kApplied || r == KrdRecovery::kServed) continue;
            if (r == KrdRecovery::kBusy) {
                ++tries_;
                wait_turn(true);
                continue;
            }
        }
        if (!in_progress) {
            // Records read while the count was marked may hold a mix.
            if (count == ifl(IFLTAB, IFL_SEEN)) forget_what_was_read(IFLTAB, count);
            else take_other_updates(IFLTAB, count);
            start_ = count;
            checked_ = true;
            return;
        }
        ++tries_;
        wait_turn(true);
    }
}

bool KrdReadAttempt::kept() {
    if (kind_ == Kind::kPlain) return true;
    if (kind_ == Kind::kOwnLock) {
        release();
        // A process that asked for the file during the read gets it now.
        if (!KRDUPD.inside_update && !krd_update_running(IFLTAB) && ifl(IFLTAB, IFL_KMULT) == 2 &&
            ifl(IFLTAB, IFL_KLOCK) == 2)
            ZMULTU(IFLTAB, false, true);
        return true;
    }
    // Every update writes a count the file has never held before it changes
    // a record a reader may read, and counts never come back: the same count
    // at the end means that nothing changed under the read. The count is
    // checked also when the read holds the update lock: an update of this
    // process's own inside the read (the first collection pathname marking
    // the root) ends by releasing that lock, and another process may then
    // have written.
    int32_t count = start_;
    if (checked_ && read_update_count(IFLTAB, count) && count != start_) {
        krd_drop_messages();
        // Damage met while another process rewrote the file is not damage.
        if (ifl(IFLTAB, IFL_STATUS) == kErrDamaged && status_ == 0) {
            ifl(IFLTAB, IFL_STATUS) = 0;
            KRDSET.first_error = first_error_;
        }
        ++tries_;
        wait_turn((count & kKrdUpdateMark) != 0);
        return false;
    }
    krd_release_messages();
    release();
    return true;
}

void KrdReadAttempt::wait_turn(bool in_progress) {
    const bool lockable = ifl(IFLTAB, IFL_RDONLY) == 0 && ifl(IFLTAB, IFL_KMULT) >= 2;
    if (tries_ >= kQuickTries && !locked_) {
        if (lockable) {
            // The waiting signal makes a holder in single-user access let go
            // at the end of its next update; then the update lock.
            if (!signalled_ && krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) signalled_ = true;
            if (tries_ > kQuickTries) {
                for (int i = 0; i < kMaxWaits && !locked_; ++i)
                    locked_ = krd_lock_words(IFLTAB, kLockWait, kLockUpdate) == 0;
                if (!locked_) {
                    lock_failure(IFLTAB);
                    ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
                }
                return;
            }
        } else {
            // Without write access: the update lock shared, when it is free
            // between two updates; no update can begin while it is held.
            locked_ = HLOCKSHARED(ifl(IFLTAB, IFL_HANDLE), krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), kLockUpdate),
                                  kKrdLockWordBytes) == 0;
            if (locked_) return;
        }
    }
    if (in_progress || (!lockable && tries_ >= kQuickTries)) {
        const int shift = std::min(tries_ - 1, 6);
        NAPSEC(std::min(kFirstPause * static_cast<float>(1 << std::max(shift, 0)), kLongestPause));
    }
}
