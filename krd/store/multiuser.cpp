/*
 * Turns lock word numbers into byte ranges of the file, counted from the lock offset kept in
 * IFLTAB, and passes them to the file-handle layer. Single requests and repeated waits compute the
 * same offsets, so processes meet on the same words. IFL_LOCK2 records that this process holds the
 * waiting signal. IFL_KLOCK is only ever set to free here, on release; taking or sharing the
 * update lock leaves it alone.
 */
#include "krd/store/multiuser.h"

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "support/filehandle.h"
#include "support/units.h"

namespace {

constexpr int kMaxWaits = 30;         // failed waits for a lock word before giving up
constexpr double kWaitSeconds = 2.0;  // one wait for a lock word

}  // namespace

int32_t krd_lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last) {
    // The default last of 0 lies below first, so a call naming one word covers one word; first 1
    // and last 3 cover three.
    if (last < first) last = first;
    const int32_t L = ifl(IFLTAB, IFL_LOCKOFS);
    return HLOCKC(ifl(IFLTAB, IFL_HANDLE), mode, krd_lock_offset(L, first),
                  int64_t{kKrdLockWordBytes} * (last - first + 1));
}

bool krd_lock_held_elsewhere(std::span<int32_t> IFLTAB, int32_t k) {
    return krd_lock_words(IFLTAB, kLockTest, k) != 0;
}

bool krd_wait_lock_word(std::span<int32_t> IFLTAB, int32_t word) {
    const int64_t offset = krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), word);
    int failed = 0;
    for (int i = 0;; ++i) {
        // i is 1, 4, 7, ..., so a lock granted in the first wait brings no message.
        if (i % 3 == 1 && KRDSET.MLEVEL >= kLvWarning) {
            // Out at once: the user sees why the run stands still.
            krd_msg("(A)", " -----KRD--- Waiting for file access...");
            unit_write_out(KRDSET.MUNIT);
        }
        const int32_t got = HLOCKWAITFOR(ifl(IFLTAB, IFL_HANDLE), offset, kKrdLockWordBytes, kWaitSeconds);
        if (got == 0) return true;
        // Only negative results count, added up over the whole call; a positive one loops on
        // without limit, however long the holder keeps the word.
        if (got < 0 && ++failed >= kMaxWaits) return false;
    }
}

void krd_lock_failure(std::span<int32_t> IFLTAB) {
    krd_blank(2);
    krd_msg("(A)", " ***** KRD ERROR *****");
    krd_msg("(A,I5)", " UNABLE TO LOCK FILE FOR MULTIPLE USER ACCESS; UNIT: ", ifl(IFLTAB, IFL_UNIT));
}

bool krd_wait_update_lock(std::span<int32_t> IFLTAB) {
    if (krd_wait_lock_word(IFLTAB, kLockUpdate)) return true;
    krd_lock_failure(IFLTAB);
    ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not lock file");
    return false;
}

int32_t krd_share_update_lock(std::span<int32_t> IFLTAB) {
    return HLOCKSHARED(ifl(IFLTAB, IFL_HANDLE), krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), kLockUpdate),
                       kKrdLockWordBytes);
}

bool krd_take_waiting_signal(std::span<int32_t> IFLTAB) {
    if (krd_lock_words(IFLTAB, kLockTry, kLockWaiting) != 0) return false;
    ifl(IFLTAB, IFL_LOCK2) = 1;
    return true;
}

void krd_release_waiting_signal(std::span<int32_t> IFLTAB) {
    // The flag is set only after a granted request, so a signal this process never took is not
    // released.
    if (ifl(IFLTAB, IFL_LOCK2) != 1) return;
    krd_lock_words(IFLTAB, kLockRelease, kLockWaiting);
    ifl(IFLTAB, IFL_LOCK2) = 0;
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
    // One request spans all three words, the waiting signal included; IFL_LOCK2 is not touched.
    krd_lock_words(IFLTAB, kLockRelease, kLockUpdate, kLockExclusive);
    ifl(IFLTAB, IFL_KLOCK) = kLockFree;
}
