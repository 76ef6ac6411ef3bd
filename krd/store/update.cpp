#include "krd/store/update.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/commit.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/multiuser.h"
#include "krd/store/physio.h"
#include "krd/store/recovery.h"
#include "support/units.h"

KrdUpdateBlock KRDUPW;

namespace {

// ---- the update of each file ------------------------------------------------------

KrdFileUpdate* update_of(int32_t handle, int32_t memory) {
    for (KrdFileUpdate& u : KRDUPW.files)
        if (u.handle == handle && u.memory == memory) return &u;
    return nullptr;
}
KrdFileUpdate* update_of(std::span<int32_t> IFLTAB) {
    return update_of(ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_MEMORY));
}

// An update of the file begins: it runs until its end.
void mark_running(std::span<int32_t> IFLTAB, bool hold) {
    KrdFileUpdate* u = update_of(IFLTAB);
    if (u == nullptr) {
        u = &KRDUPW.files.emplace_back();
        u->handle = ifl(IFLTAB, IFL_HANDLE);
        u->memory = ifl(IFLTAB, IFL_MEMORY);
    }
    u->running = true;
    u->failed = false;
    if (hold && !u->holding) {
        u->holding = true;
        stop_signals_hold();
    }
}

// The file's update ends: its changes may be written now. True when it was
// running; `holding`: it held stop signals, which its caller gives back
// once the changes are written.
bool mark_ended(std::span<int32_t> IFLTAB, bool& holding) {
    holding = false;
    KrdFileUpdate* u = update_of(IFLTAB);
    if (u == nullptr || !u->running) return false;
    u->running = false;
    holding = u->holding;
    u->holding = false;
    return true;
}

// An update that ended and has nothing left to write is over.
void forget_ended(int32_t handle, int32_t memory) {
    // An ended journal kept open for the update is never used past its end.
    const KrdFileUpdate* u = update_of(handle, memory);
    if (const KrdJournalFile* j = memory == 0 ? krd_journal_of(handle) : nullptr; j != nullptr && (u == nullptr || !u->running))
        krd_journal_drop_ended(*j);
    std::erase_if(KRDUPW.files, [&](const KrdFileUpdate& u) {
        return u.handle == handle && u.memory == memory && !u.running && !u.holding;
    });
}

// ---- writing the updates that ended -----------------------------------------------

// Writes the batches of every file whose update has ended (an update still
// running waits for its end), and drops those of updates that failed. A
// batch whose write fails is dropped with the buffers holding its records.
int32_t write_batches(std::span<int32_t> IFLTAB, bool quiet) {
    int32_t status = 0;
    // By place: a batch added meanwhile (a deque keeps the others put) waits.
    for (std::size_t k = 0; k < KRDBUF.batches.size() && status == 0; ++k) {
        KrdBatch& b = KRDBUF.batches[k];
        if (!b.in_use || b.writing) continue;
        if (const KrdFileUpdate* u = update_of(b.handle, b.memory); u != nullptr && u->running) continue;
        if (!b.recs.empty()) {
            if (const KrdFileUpdate* u = update_of(b.handle, b.memory); u != nullptr && u->failed) {
                krd_drop_file_buffers(b.handle, b.memory);
            } else {
                b.writing = true;
                bool flushed = false;
                status = krd_commit(IFLTAB, b, quiet, flushed);
                KRDUPW.flushed = KRDUPW.flushed || flushed;
                b.writing = false;
                if (status != 0) krd_drop_file_buffers(b.handle, b.memory);
            }
            krd_batch_emptied(b);
        }
        krd_batch_retire(b);
        forget_ended(b.handle, b.memory);
    }
    return status;
}

// ---- the begin and the end ---------------------------------------------------------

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

// Takes the update lock for an update that begins (KLOCK not kLockHeld):
// in exclusive access all three lock words at once, without waiting; else
// lock word 1, with the waiting signal too in multi-user access. When lock
// word 1 is taken elsewhere: an exclusive holder is waited for; single-user
// access changes to multi-user access; the waiting signal is taken, so that
// a holder in single-user access lets go; and the update lock is waited
// for (krd_wait_lock_word). A wait not granted yet is no failure; only a
// lock call that fails, or a signal that cuts a wait short, is one: the
// 30th, like a refused exclusive lock, is library error 210. True once the
// lock is held (KLOCK kLockHeld).
bool take_update_lock(std::span<int32_t> IFLTAB) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult == kAccessExclusive) {
        if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate, kLockExclusive) != 0) {
            krd_blank();
            krd_msg("(A)", " ----- KRD ERROR ----*");
            krd_msg("(A,I5)", " Unable to lock file for Exclusive access.   Unit: ", ifl(IFLTAB, IFL_UNIT));
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not EXCLUSIVELY lock file");
            return false;
        }
    } else if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate) == 0) {
        if (kmult == kAccessShared) krd_take_waiting_signal(IFLTAB);
    } else {
        // Another process is updating, or keeps the file as a single user.
        if (krd_lock_held_elsewhere(IFLTAB, kLockExclusive)) {
            const int32_t wait = krd_wait_lock_word(IFLTAB, kLockExclusive) ? 0 : -1;
            const int32_t release = wait == 0 ? krd_lock_words(IFLTAB, kLockRelease, kLockExclusive) : 0;
            if (wait != 0) {
                krd_lock_failure(IFLTAB);
                krd_msg("(A,I5,A,I5)", " Lock error code: ", wait, "  Unlock error: ", release);
                ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
                return false;
            }
        }
        krd_to_shared_access(IFLTAB, KrdSharedNote::kSaid);
        // The waiting signal, which makes a single-user holder let go.
        krd_take_waiting_signal(IFLTAB);
        if (!krd_wait_lock_word(IFLTAB, kLockUpdate)) {
            krd_lock_failure(IFLTAB);
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
            return false;
        }
    }
    ifl(IFLTAB, IFL_KLOCK) = kLockHeld;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File Locked");
    return true;
}

// Before an update's changes are written: raises the file's update count
// (root word 56) in the root copy and the root record, so that the update
// has a root record to end with. False when nothing was stored.
bool raise_count(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_CHANGED) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return false;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    count = krd_count_after(count);
    ZPTREC(IFLTAB, std::span<int32_t>(&count, 1), 1, ROOT_UPDATES, false);
    return true;
}

// Writes the update's changes, the raised count last. This process's own
// buffers stay current: its count of what it has seen follows. True when
// the write flushed the file to disk (shared access).
bool dump_buffers(std::span<int32_t> IFLTAB, bool releasing_exclusive = false) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_free(releasing_exclusive ? "---KRD:  ZMULTU: Dump Buffs" : "---KRD:  ZMULTU:  Dump Buffs");
    const bool counted = raise_count(IFLTAB);
    KRDUPW.flushed = false;
    ZBDUMP(IFLTAB, 1);
    if (counted) {
        ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
        ifl(IFLTAB, IFL_CHANGED) = 0;
    }
    return KRDUPW.flushed;
}

// Begin: the file's batch begins, so that its changes wait for its end, and
// stop signals wait for it too. Records of the file's updates before it
// that still wait (exclusive access writes nothing at an update's end) are
// written first, each whole: an update's records never mix with another's.
// `refused`: the journal beside the file bars the update (its batch will
// not be written). `root_current`: the root copy is the file's (read again
// under the update lock, or the lock kept since). A file an update of a
// build before the journal was cut off in is counted afresh by the first
// update that begins with its root: the recount's writes go with that
// update, or not at all.
void begin(std::span<int32_t> IFLTAB, bool refused, bool root_current) {
    if (krd_update_running(IFLTAB)) return;
    krd_buffers_to_pending();
    if (krd_batch_waiting(IFLTAB)) write_batches(IFLTAB, false);
    krd_batch_begin(IFLTAB, ifl(IFLTAB, IFL_KMULT) == kAccessShared);
    mark_running(IFLTAB, true);
    if (refused) krd_update_failed(IFLTAB);
    if (!refused && root_current && root(IFLTAB, ROOT_CUTOFF) != 0 && ifl(IFLTAB, IFL_RDONLY) == 0 &&
        ifl(IFLTAB, IFL_SOUND) == 1 && KRDUPW.recount != nullptr)
        KRDUPW.recount(IFLTAB);
}

// A flush that ends an update: a failure is error 40, as a failed write is.
void flush_or_fail(std::span<int32_t> IFLTAB) {
    if (!krd_flush_file(ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_UNIT)))
        ZERLOG(IFLTAB, kErrWrite, "ZMULTU", "Write Error");
}

// Ends an update. Returns false after an early return (no exit trace).
bool end_update(std::span<int32_t> IFLTAB, bool FLUSH) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (ifl(IFLTAB, IFL_KEEPLK) == 1 || kmult == kAccessExclusive) return true;  // kept until the close

    const bool on_disk = FLUSH && dump_buffers(IFLTAB);
    // The waiting signal goes back; a process waiting meanwhile for a file
    // in single-user access makes it shared.
    krd_release_waiting_signal(IFLTAB);
    if (ifl(IFLTAB, IFL_KMULT) == kAccessSingle && krd_lock_held_elsewhere(IFLTAB, kLockWaiting))
        krd_to_shared_access(IFLTAB, KrdSharedNote::kSilent);
    if (ifl(IFLTAB, IFL_KLOCK) == kLockHeld && ifl(IFLTAB, IFL_KMULT) == kAccessShared) {
        // Shared access from now on (a waiter seen): the update is flushed
        // before the lock goes.
        if (FLUSH && !on_disk) flush_or_fail(IFLTAB);
        return krd_release_update_lock(IFLTAB);
    }
    if (ifl(IFLTAB, IFL_KMULT) == kAccessReleasing) {
        if (FLUSH) {
            dump_buffers(IFLTAB, true);
            flush_or_fail(IFLTAB);
        }
        krd_release_exclusive(IFLTAB);
    }
    // Single-user access without a waiter: the update lock stays held.
    return true;
}

// Everything of the buffers and the updates as at the start (the library's
// initialisation).
void reset_all() {
    krd_buffers_reset();
    krd_updates_reset();
}

}  // namespace

void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) {
        // No locks and no journal: the update's running state alone.
        bool holding = false;
        if (LOCK && !krd_update_running(IFLTAB)) mark_running(IFLTAB, false);
        else if (!LOCK && KRDUPW.whole_handle != ifl(IFLTAB, IFL_HANDLE) && mark_ended(IFLTAB, holding))
            forget_ended(ifl(IFLTAB, IFL_HANDLE), 1);
        return;
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, true, LOCK, FLUSH);
    // Inside a whole store, a writer's own end leaves the update running.
    if (!LOCK && KRDUPW.whole_handle == ifl(IFLTAB, IFL_HANDLE) && krd_update_running(IFLTAB)) {
        if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
        return;
    }

    if (ifl(IFLTAB, IFL_KMULT) < kAccessShared) {
        // No system locks: only the lock state and the buffers. Nothing
        // orders this process's reads after other processes' updates, so
        // the records read ahead go at every change.
        krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
        const bool held = klock == kLockHeld;
        if (!LOCK) {
            bool holding = false;
            mark_ended(IFLTAB, holding);
            if (FLUSH) dump_buffers(IFLTAB);
            forget_ended(ifl(IFLTAB, IFL_HANDLE), 0);
            klock = kLockFree;
            if (holding) stop_signals_release();
        } else {
            if (klock != kLockHeld) {
                klock = kLockHeld;
                if (FLUSH) {
                    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
                    std::array<int32_t, NPERM> before{};
                    const std::span<int32_t> copy = ifl_words(IFLTAB, IFL_ROOT, NPERM);
                    std::copy(copy.begin(), copy.end(), before.begin());
                    if (ZGTREC(IFLTAB, copy, NPERM, 1, false) == 0) krd_root_reread(IFLTAB, before);
                }
            }
            begin(IFLTAB, false, held || FLUSH);
        }
    } else if (LOCK) {
        const bool held = ifl(IFLTAB, IFL_KLOCK) == kLockHeld;
        // The exclusive locks the open takes for the whole open begin no update.
        const bool opening_exclusive = ifl(IFLTAB, IFL_KMULT) == kAccessExclusive && !held;
        bool refused = false;
        if (!held) {
            if (!take_update_lock(IFLTAB)) return;
            if (FLUSH) refused = !krd_settle_under_lock(IFLTAB, true);
        } else if (ifl(IFLTAB, IFL_STATUS) == kErrJournal && !krd_update_running(IFLTAB)) {
            // An update the journal barred before: settled again.
            refused = !krd_settle_under_lock(IFLTAB, true);
        }
        // Taken with the root read again, the lock keeps what was read while
        // the update count shows no other process's update (ZRDPRM); taken
        // without, nothing tells, and the records read ahead go.
        if (!held && !FLUSH) krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        if (!opening_exclusive) begin(IFLTAB, refused, held || FLUSH);
    } else {
        // The update's end: its changes are written, flushed and the lock
        // released before a stop signal that came meanwhile takes effect.
        bool holding = false;
        mark_ended(IFLTAB, holding);
        const bool traced = end_update(IFLTAB, FLUSH);
        forget_ended(ifl(IFLTAB, IFL_HANDLE), 0);
        if (holding) stop_signals_release();
        if (!traced) return;
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
}

int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN) {
    const bool trace = KRDSET.MLEVEL >= kLvOpenTrace;
    if (trace) {
        krd_msg("(4X,A,I5,A,I4)", "-----KRD---ZBDUMP:  Dump Buffers for unit:", ifl(IFLTAB, IFL_UNIT), ",  Handle:",
                ifl(IFLTAB, IFL_HANDLE));
        krd_msg("(9X,A,I4,A,I6)", "Min Buffer:", JMIN, ",  Max Record:", ifl(IFLTAB, IFL_MXREC));
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_buffer_table(true);
    }
    if (JMIN < 0 || JMIN > kKrdBuffers) {
        krd_free("ZBDUMP:  Illegal Arguments", JMIN);
        JMIN = 1;
    }
    if (JMIN == 0) JMIN = 1;
    krd_buffers_to_pending();
    if (const int32_t status = write_batches(IFLTAB, false); status != 0) return status;
    krd_empty_buffers(IFLTAB, JMIN);
    if (trace) krd_msg("(4X,A)", "-----KRD---ZBDUMP:  Exit");
    return 0;
}

void krd_write_out_at_stop() {
    if (KRDUPW.stopping) return;  // a write failing here must not come back
    KRDUPW.stopping = true;
    krd_buffers_to_pending();
    write_batches({}, true);
    KRDUPW.stopping = false;
}

void krd_update_install(void (*recount)(std::span<int32_t>)) {
    KRDUPW.recount = recount;
    krd_set_library_hooks({reset_all, krd_update_failed, krd_write_out_at_stop});
}

bool krd_update_running(std::span<int32_t> IFLTAB) {
    const KrdFileUpdate* u = update_of(IFLTAB);
    return u != nullptr && u->running;
}

void krd_update_failed(std::span<int32_t> IFLTAB) {
    if (IFLTAB.size() < static_cast<std::size_t>(IFL_MEMORY)) return;
    KrdFileUpdate* u = update_of(IFLTAB);
    if (u == nullptr || !u->running) return;
    u->failed = true;
    // Nothing of the update reaches the file: the root copy is the file's
    // again (a recount at the update's begin changed it before any check of
    // the update's own).
    if (const KrdBatch* b = krd_batch_of(u->handle, u->memory); b != nullptr) {
        const std::span<int32_t> r = ifl_words(IFLTAB, IFL_ROOT, NPERM);
        std::copy(b->root.begin(), b->root.end(), r.begin());
    }
}

void krd_updates_reset() {
    for (const KrdFileUpdate& u : KRDUPW.files)
        if (u.holding) stop_signals_release();
    KRDUPW.files.clear();
}

bool krd_to_shared_access(std::span<int32_t> IFLTAB, KrdSharedNote note) {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult != kAccessSingle) return false;
    kmult = kAccessShared;
    if (note != KrdSharedNote::kSilent && KRDSET.MLEVEL >= kLvError)
        krd_msg("(A,I6)",
                note == KrdSharedNote::kBetween ? " -----KRD--- ZCKMUL, File set to multi-user access, unit:"
                                                : " -----KRD--- File set to multi-user access, unit:",
                ifl(IFLTAB, IFL_UNIT));
    return true;
}

void krd_open_exclusive_access(std::span<int32_t> IFLTAB) { ZMULTU(IFLTAB, true, true); }

void krd_close_access(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_KMULT) < kAccessExclusive) {
        krd_to_shared_access(IFLTAB, KrdSharedNote::kSilent);
        ifl(IFLTAB, IFL_KEEPLK) = 0;
    } else {
        ifl(IFLTAB, IFL_KMULT) = kAccessReleasing;
    }
    ZMULTU(IFLTAB, false, true);
}

KrdRecovery krd_update_attach(std::span<int32_t> IFLTAB, std::string_view name, bool recover) {
    krd_journal_attach(ifl(IFLTAB, IFL_HANDLE), name);
    return recover ? krd_recover(IFLTAB) : KrdRecovery::kNone;
}

void krd_update_close(std::span<int32_t> IFLTAB) {
    krd_settle_at_close(IFLTAB);
    krd_update_detach(ifl(IFLTAB, IFL_HANDLE));
}

void krd_update_detach(int32_t handle) {
    krd_recovery_forget(handle);
    krd_journal_detach(handle);
    if (KrdFileUpdate* u = update_of(handle, 0); u != nullptr && u->holding) stop_signals_release();
    std::erase_if(KRDUPW.files, [handle](const KrdFileUpdate& u) { return u.handle == handle && u.memory == 0; });
}

void krd_whole_update(std::span<int32_t> IFLTAB, bool whole) {
    KRDUPW.whole_handle = whole ? ifl(IFLTAB, IFL_HANDLE) : -1;
    if (whole) KRDUPW.whole_log.clear();
}

bool krd_whole_update_line(std::span<int32_t> IFLTAB, std::string_view path, int32_t version) {
    if (KRDUPW.whole_handle != ifl(IFLTAB, IFL_HANDLE)) return false;
    KRDUPW.whole_log.emplace_back(path, version);
    return true;
}

KrdUpdate::KrdUpdate(std::span<int32_t> ifltab, KrdUpdateWay way) : IFLTAB(ifltab), way_(way) {
    if (!way_.later) begin();
}

KrdUpdate::~KrdUpdate() {
    if (!begun_) return;
    end();
    stop_signals_release();
}

void KrdUpdate::begin() {
    if (begun_) return;
    begun_ = true;
    ZMULTU(IFLTAB, true, way_.read_root);
    stop_signals_hold();
    if (way_.whole) krd_whole_update(IFLTAB, true);
}

bool KrdUpdate::end(void (*write_line)(std::span<int32_t>, std::string_view, int32_t)) {
    if (ended_) return ifl(IFLTAB, IFL_STATUS) == 0;
    ended_ = true;
    const bool whole = begun_ && way_.whole;
    if (whole) krd_whole_update(IFLTAB, false);
    ZMULTU(IFLTAB, false, true);
    // The lock, or writing the update out at its end, can fail too.
    const bool written = ifl(IFLTAB, IFL_STATUS) == 0;
    if (whole) {
        std::vector<std::pair<std::string, int32_t>> lines;
        lines.swap(KRDUPW.whole_log);
        if (written && write_line != nullptr)
            for (const auto& [path, version] : lines) write_line(IFLTAB, path, version);
    }
    return written;
}
