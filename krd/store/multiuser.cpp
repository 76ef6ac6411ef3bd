#include "krd/store/multiuser.h"

#include <array>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "support/filehandle.h"
#include "support/process.h"

KrdUpdateState KRDUPD;

namespace {

constexpr int kMaxWaits = 30;        // waits for the update lock before giving up
constexpr float kFlushRetryPause = 5.0f;

// After an update's changes are on disk: raises the file's update count
// (root word 56) and writes that one word last, so that a process which sees
// the new count finds every changed word on disk. This process's own buffers
// stay current: its count of what it has seen follows.
void count_update(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_CHANGED) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    if (ZPTREC(IFLTAB, std::span<int32_t>(&count, 1), 1, ROOT_UPDATES, false) == 0) ZBDUMP(IFLTAB, 1);
    ifl(IFLTAB, IFL_SEEN) = count;
    ifl(IFLTAB, IFL_CHANGED) = 0;
}

// Lock request on lock words first..last of the file: 0 when it succeeded.
int32_t lock_words(std::span<int32_t> IFLTAB, LockMode mode, int32_t first, int32_t last = 0) {
    if (last < first) last = first;
    const int32_t L = ifl(IFLTAB, IFL_LOCKOFS);
    return HLOCKC(ifl(IFLTAB, IFL_HANDLE), mode, krd_lock_offset(L, first),
                  int64_t{kKrdLockWordBytes} * (last - first + 1));
}

// True when another handle holds lock word k (a query; nothing is taken).
bool held_elsewhere(std::span<int32_t> IFLTAB, int32_t k) { return lock_words(IFLTAB, kLockTest, k) != 0; }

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

void dump_buffers(std::span<int32_t> IFLTAB, bool releasing_exclusive = false) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_free(releasing_exclusive ? "---KRD:  ZMULTU: Dump Buffs" : "---KRD:  ZMULTU:  Dump Buffs");
    ZBDUMP(IFLTAB, 1);
    count_update(IFLTAB);
}

// Flushes the file to disk; one retry after a pause, then a report.
void flush_file(std::span<int32_t> IFLTAB) {
    int32_t status = 0;
    ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    if (status == -1) {
        NAPSEC(kFlushRetryPause);
        ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    }
    if (status != 0) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " ---KRD - Error:  Unable to flush KRD file to disk.");
            krd_msg("(A,I5,A,I5)", "  Unit:", ifl(IFLTAB, IFL_UNIT), "  Code:", status);
        }
    } else if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_free("---KRD:  File Buffers Flushed");
    }
}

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
        lock_words(IFLTAB, kLockRelease, kLockWaiting);
        ifl(IFLTAB, IFL_LOCK2) = 0;
    }
    if (kmult == 3 && held_elsewhere(IFLTAB, kLockWaiting)) kmult = 2;

    if (klock == 2 && kmult == 2) {
        if (FLUSH) flush_file(IFLTAB);
        const int32_t status = lock_words(IFLTAB, kLockRelease, kLockUpdate);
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
            flush_file(IFLTAB);
        }
        lock_words(IFLTAB, kLockRelease, kLockUpdate, kLockExclusive);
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
        if (lock_words(IFLTAB, kLockTry, kLockUpdate, kLockExclusive) != 0) {
            krd_blank();
            krd_msg("(A)", " ----- KRD ERROR ----*");
            krd_msg("(A,I5)", " Unable to lock file for Exclusive access.   Unit: ", ifl(IFLTAB, IFL_UNIT));
            ZERLOG(IFLTAB, kErrLock, "ZMULTU", "Can not EXCLUSIVELY lock file");
            return false;
        }
    } else if (lock_words(IFLTAB, kLockTry, kLockUpdate) == 0) {
        if (kmult == 2 && lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
    } else {
        // Another process is updating, or keeps the file as a single user.
        if (held_elsewhere(IFLTAB, kLockExclusive)) {
            const int32_t wait = lock_words(IFLTAB, kLockWait, kLockExclusive);
            const int32_t release = wait == 0 ? lock_words(IFLTAB, kLockRelease, kLockExclusive) : 0;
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
        if (lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) ifl(IFLTAB, IFL_LOCK2) = 1;
        bool granted = false;
        for (int i = 0; i < kMaxWaits && !granted; ++i) {
            if (i % 3 == 1 && KRDSET.MLEVEL >= kLvWarning) krd_msg("(A)", " -----KRD--- Waiting for file access...");
            granted = lock_words(IFLTAB, kLockWait, kLockUpdate) == 0;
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
    }
    return true;
}

}  // namespace

void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    // A lock change: records read ahead may no longer be what the file holds.
    krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, true, LOCK, FLUSH);

    if (ifl(IFLTAB, IFL_KMULT) < 2) {
        // No system locks: only the lock state and the buffers.
        int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
        if (!LOCK) {
            if (FLUSH) dump_buffers(IFLTAB);
            klock = 1;
        } else if (klock != 2) {
            klock = 2;
            if (FLUSH) {
                if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
                if (ZGTREC(IFLTAB, ifl_words(IFLTAB, IFL_ROOT, NPERM), NPERM, 1, false) == 0) krd_root_reread(IFLTAB);
            }
        }
    } else if (!(LOCK ? begin_update(IFLTAB, FLUSH) : end_update(IFLTAB, FLUSH))) {
        return;
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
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
    if (ifl(IFLTAB, IFL_KLOCK) == 2 && !KRDUPD.inside_update) ZMULTU(IFLTAB, false, true);
}

void krd_see_other_updates(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || KRDUPD.inside_update) return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    // An exclusive user, and a process holding the update lock, are alone
    // in changing the file.
    if (kmult >= 4 || (kmult >= 2 && ifl(IFLTAB, IFL_KLOCK) == 2)) return;
    std::array<int32_t, ROOT_UPDATES> words{};
    int32_t status = 0;
    ZPHRD(ifl(IFLTAB, IFL_HANDLE), 1, words, ROOT_UPDATES, ifl(IFLTAB, IFL_SWAP), status);
    if (status != 0) return;  // the next read will report what is wrong
    const int32_t count = words[ROOT_UPDATES - 1];
    if (count == ifl(IFLTAB, IFL_SEEN)) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File changed by another process");
    krd_forget_file_buffers(IFLTAB);
    ifl(IFLTAB, IFL_NPATH) = 0;  // the last lookup's findings may be stale too
    if (ZRDPRM(IFLTAB, false) == 0) ifl(IFLTAB, IFL_SEEN) = count;
}
