#include "krd/store/readversion.h"

#include <algorithm>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/multiuser.h"
#include "krd/store/physio.h"
#include "krd/store/recovery.h"
#include "krd/store/update.h"
#include "support/process.h"

KrdReadState KRDRDV;

namespace {

constexpr int kQuickTries = 3;  // attempts of a read before it asks for the file
constexpr float kFirstPause = 0.001f;
constexpr float kLongestPause = 0.05f;

// The file's update count as the file holds it now (as the journal's
// images hold it while they are served over an unfinished update); false
// when it cannot be read.
bool read_update_count(std::span<int32_t> IFLTAB, int32_t& count) {
    int32_t status = 0;
    krd_read_file_word(ifl(IFLTAB, IFL_HANDLE), ROOT_UPDATES, ifl(IFLTAB, IFL_SWAP), count, status);
    if (status != 0) return false;
    krd_served_count(IFLTAB, count);
    return true;
}

// The file's update count is `count`: what this process read of the file
// is forgotten when another process changed it since (always, with
// `always`: records read while the count was marked may hold a mix), and
// the root copy read again (while it cannot be, the count seen stays as it
// was).
void take_count(std::span<int32_t> IFLTAB, int32_t count, bool always) {
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    if (!krd_changed_elsewhere(IFLTAB, count)) {
        if (!always) return;
        krd_forget_file_buffers(IFLTAB);
        ifl(IFLTAB, IFL_NPATH) = 0;
    }
    if (ZRDPRM(IFLTAB, false) != 0) ifl(IFLTAB, IFL_SEEN) = seen;
}

// Another process waits for the update lock (holds the waiting signal) that
// this process holds, or would keep (single-user access, once written):
// true, so that the caller ends the update it holds and the waiter goes on,
// whatever this process did before (an update that stored nothing counts
// too); single-user access then changes to multi-user access.
bool waiter_takes_over(std::span<int32_t> IFLTAB) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    const bool held = ifl(IFLTAB, IFL_KLOCK) == kLockHeld;
    if (kmult == kAccessShared && held) return krd_lock_held_elsewhere(IFLTAB, kLockWaiting);
    if (kmult != kAccessSingle || (ifl(IFLTAB, IFL_WRITTEN) != 1 && !held)) return false;
    if (!krd_lock_held_elsewhere(IFLTAB, kLockWaiting)) return false;
    krd_to_shared_access(IFLTAB, KrdSharedNote::kBetween);
    return true;
}

}  // namespace

void ZCKMUL(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_msg("(4X,A,I5)", "----KRD--- DEBUG:  Enter ZCKMUL;  Unit:", ifl(IFLTAB, IFL_UNIT));
        krd_msg("(11X,A,I3,A,I3)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK));
    }
    if (!waiter_takes_over(IFLTAB)) return;
    // A read under way finishes first (KrdReadAttempt hands the lock over);
    // an update under way ends on its own.
    if (ifl(IFLTAB, IFL_KLOCK) == kLockHeld && !KRDRDV.reading && !krd_update_running(IFLTAB))
        ZMULTU(IFLTAB, false, true);
}

void krd_see_other_updates(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || krd_update_running(IFLTAB)) return;
    // A checked read made the check when it began, and checks again at its end.
    if (KRDRDV.read_handle == ifl(IFLTAB, IFL_HANDLE)) return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    // An exclusive user, and a process holding the update lock, are alone
    // in changing the file; one the journal refused looks again.
    if (kmult >= kAccessExclusive || (kmult >= kAccessShared && ifl(IFLTAB, IFL_KLOCK) == kLockHeld)) {
        if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) krd_settle_under_lock(IFLTAB, false);
        return;
    }
    int32_t count = 0;
    if (!read_update_count(IFLTAB, count)) return;  // the next read reports
    // A mark whose update lock nobody holds: the update's process died.
    if ((count & kKrdUpdateMark) != 0 && !krd_lock_held_elsewhere(IFLTAB, kLockUpdate)) {
        const KrdRecovery r = krd_dead_update(IFLTAB, false);
        if (r == KrdRecovery::kRefused) return;
        if ((r == KrdRecovery::kApplied || r == KrdRecovery::kServed) && !read_update_count(IFLTAB, count)) return;
    } else {
        krd_refusal_over(IFLTAB);
    }
    take_count(IFLTAB, count, false);
}

KrdReadAttempt::KrdReadAttempt(std::span<int32_t> ifltab) : IFLTAB(ifltab) {
    if (KRDRDV.reading || ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK || ifl(IFLTAB, IFL_MEMORY) == 1 ||
        krd_update_running(IFLTAB))
        return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult >= kAccessExclusive) return;
    KRDRDV.reading = true;
    if (kmult >= kAccessShared && ifl(IFLTAB, IFL_KLOCK) == kLockHeld) {
        kind_ = Kind::kOwnLock;
        // The lock is this process's: a journal that refused the file is
        // settled again.
        if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) krd_settle_under_lock(IFLTAB, false);
        return;
    }
    kind_ = Kind::kChecked;
    KRDRDV.read_handle = ifl(IFLTAB, IFL_HANDLE);
    // A read the journal refused before looks at the file afresh.
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) {
        ifl(IFLTAB, IFL_STATUS) = 0;
        fresh_ = true;
    }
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
    KRDRDV.reading = false;
    KRDRDV.read_handle = -1;
}

void KrdReadAttempt::begin() {
    checked_ = false;
    if (kind_ != Kind::kChecked) return;
    krd_hold_messages();
    // The first attempt trusts what this process has read since it last saw
    // the file change: the count at its end tells whether that held.
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    if (tries_ == 0 && !fresh_ && (seen & kKrdUpdateMark) == 0) {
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
        // ended: nothing is being written, and its journal gives the new
        // version, or the read is refused.
        const bool marked = (count & kKrdUpdateMark) != 0;
        const bool in_progress = marked && !locked_ && krd_lock_held_elsewhere(IFLTAB, kLockUpdate);
        if (marked && !in_progress) {
            const KrdRecovery r = krd_dead_update(IFLTAB, locked_);
            if (r == KrdRecovery::kApplied || r == KrdRecovery::kServed) continue;
            if (r == KrdRecovery::kRefused) {
                // The read runs on the status word, which refuses it, and stands.
                start_ = count;
                checked_ = true;
                status_ = kErrJournal;
                return;
            }
            if (r == KrdRecovery::kBusy) {
                ++tries_;
                wait_turn(true);
                continue;
            }
        } else if (!marked) {
            krd_refusal_over(IFLTAB);
        }
        if (!in_progress) {
            // Records read while the count was marked may hold a mix.
            take_count(IFLTAB, count, true);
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
        if (!krd_update_running(IFLTAB) && ifl(IFLTAB, IFL_KMULT) == kAccessShared &&
            ifl(IFLTAB, IFL_KLOCK) == kLockHeld)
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
    const bool lockable = ifl(IFLTAB, IFL_RDONLY) == 0 && ifl(IFLTAB, IFL_KMULT) >= kAccessShared;
    if (tries_ >= kQuickTries && !locked_) {
        if (lockable) {
            // The waiting signal makes a holder in single-user access let go
            // at the end of its next update; then the update lock.
            if (!signalled_ && krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) signalled_ = true;
            if (tries_ > kQuickTries) {
                locked_ = krd_wait_update_lock(IFLTAB);
                return;
            }
        } else {
            // Without write access: the update lock shared, when it is free
            // between two updates; no update can begin while it is held.
            locked_ = krd_share_update_lock(IFLTAB) == 0;
            if (locked_) return;
        }
    }
    if (in_progress || (!lockable && tries_ >= kQuickTries)) {
        const int shift = std::min(tries_ - 1, 6);
        NAPSEC(std::min(kFirstPause * static_cast<float>(1 << std::max(shift, 0)), kLongestPause));
    }
}
