#include "krd/store/multiuser.h"

#include "support/units.h"

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "support/filehandle.h"
#include "support/units.h"

KrdUpdateState KRDUPD;

namespace {

constexpr int kMaxWaits = 30;         // failed waits for the update lock before giving up
constexpr double kWaitSeconds = 2.0;  // one wait for the update lock

void lock_failure(std::span<int32_t> IFLTAB) {
    krd_blank(2);
    krd_msg("(A)", " ***** KRD ERROR *****");
    krd_msg("(A,I5)", " UNABLE TO LOCK FILE FOR MULTIPLE USER ACCESS; UNIT: ", ifl(IFLTAB, IFL_UNIT));
}

// Waits for a lock word in waits of a few seconds, the waiting message
// before the 2nd, 5th, 8th, ... wait (so within seconds of a wait not yet
// granted). A wait not granted yet is no failure; false after the
// kMaxWaits-th failed one (a lock call that failed, a signal).
bool wait_for_lock_word(std::span<int32_t> IFLTAB, int32_t word) {
    const int64_t offset = krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), word);
    int failed = 0;
    for (int i = 0;; ++i) {
        if (i % 3 == 1 && KRDSET.MLEVEL >= kLvWarning) {
            // Out at once: the user sees why the run stands still.
            krd_msg("(A)", " -----KRD--- Waiting for file access...");
            unit_write_out(KRDSET.MUNIT);
        }
        const int32_t got = HLOCKWAITFOR(ifl(IFLTAB, IFL_HANDLE), offset, kKrdLockWordBytes, kWaitSeconds);
        if (got == 0) return true;
        if (got < 0 && ++failed >= kMaxWaits) return false;
    }
}

}  // namespace

int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last) {
    if (last < first) last = first;
    const int32_t L = ifl(IFLTAB, IFL_LOCKOFS);
    return HLOCKC(ifl(IFLTAB, IFL_HANDLE), mode, krd_lock_offset(L, first),
                  int64_t{kKrdLockWordBytes} * (last - first + 1));
}

bool krd_lock_held_elsewhere(std::span<int32_t> IFLTAB, int32_t k) {
    return krd_lock_words(IFLTAB, kLockTest, k) != 0;
}

bool krd_take_update_lock(std::span<int32_t> IFLTAB) {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult == kAccessExclusive) {
        if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate, kLockExclusive) != 0) {
            krd_blank();
            krd_msg("(A)", " ----- KRD ERROR ----*");
            krd_msg("(A,I5)", " Unable to lock file for Exclusive access.   Unit: ", ifl(IFLTAB, IFL_UNIT));
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not EXCLUSIVELY lock file");
            return false;
        }
    } else if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate) == 0) {
        if (kmult == kAccessShared && krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
    } else {
        // Another process is updating, or keeps the file as a single user.
        if (krd_lock_held_elsewhere(IFLTAB, kLockExclusive)) {
            const int32_t wait = wait_for_lock_word(IFLTAB, kLockExclusive) ? 0 : -1;
            const int32_t release = wait == 0 ? krd_lock_words(IFLTAB, kLockRelease, kLockExclusive) : 0;
            if (wait != 0) {
                lock_failure(IFLTAB);
                krd_msg("(A,I5,A,I5)", " Lock error code: ", wait, "  Unlock error: ", release);
                ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
                return false;
            }
        }
        if (kmult == kAccessSingle) {
            kmult = kAccessShared;
            if (KRDSET.MLEVEL >= kLvError)
                krd_msg("(A,I6)", " -----KRD--- File set to multi-user access, unit:", ifl(IFLTAB, IFL_UNIT));
        }
        // The waiting signal, which makes a single-user holder let go.
        if (krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
        if (!wait_for_lock_word(IFLTAB, kLockUpdate)) {
            lock_failure(IFLTAB);
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
            return false;
        }
    }
    ifl(IFLTAB, IFL_KLOCK) = kLockHeld;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File Locked");
    return true;
}

bool krd_wait_update_lock(std::span<int32_t> IFLTAB) {
    if (wait_for_lock_word(IFLTAB, kLockUpdate)) return true;
    lock_failure(IFLTAB);
    ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
    return false;
}

int32_t krd_share_update_lock(std::span<int32_t> IFLTAB) {
    return HLOCKSHARED(ifl(IFLTAB, IFL_HANDLE), krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), kLockUpdate),
                       kKrdLockWordBytes);
}

bool krd_end_waiting(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_LOCK2) == 1) {
        krd_lock_words(IFLTAB, kLockRelease, kLockWaiting);
        ifl(IFLTAB, IFL_LOCK2) = 0;
    }
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult != kAccessSingle || !krd_lock_held_elsewhere(IFLTAB, kLockWaiting)) return false;
    kmult = kAccessShared;
    return true;
}

bool krd_release_update_lock(std::span<int32_t> IFLTAB) {
    const int32_t status = krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
    ifl(IFLTAB, IFL_KLOCK) = kLockFree;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File Unlocked");
    if (status == 0) return true;
    if (KRDSET.MLEVEL < kLvWriteLog) return false;
    krd_msg("(A)", " ---KRD - Caution:  Unable to unlock KRD file for multiple user access.");
    krd_msg("(A,I5,A,I5)", "  Unit:", ifl(IFLTAB, IFL_UNIT), "  Code:", status);
    return true;
}

void krd_release_exclusive(std::span<int32_t> IFLTAB) {
    krd_lock_words(IFLTAB, kLockRelease, kLockUpdate, kLockExclusive);
    ifl(IFLTAB, IFL_KLOCK) = kLockFree;
}

bool krd_waiter_takes_over(std::span<int32_t> IFLTAB) {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    const bool held = ifl(IFLTAB, IFL_KLOCK) == kLockHeld;
    if (kmult == kAccessShared && held) return krd_lock_held_elsewhere(IFLTAB, kLockWaiting);
    if (kmult != kAccessSingle || (ifl(IFLTAB, IFL_WRITTEN) != 1 && !held)) return false;
    if (!krd_lock_held_elsewhere(IFLTAB, kLockWaiting)) return false;
    kmult = kAccessShared;
    if (KRDSET.MLEVEL >= kLvError)
        krd_msg("(A,I6)", " -----KRD--- ZCKMUL, File set to multi-user access, unit:", ifl(IFLTAB, IFL_UNIT));
    return true;
}
