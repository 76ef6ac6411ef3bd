// The layout of a KRD file: size classes, directory kinds, the lock record
// and the values a new file starts with. The word positions of the root
// section (ROOT_...) and of IFLTAB (IFL_...) are in ifltab.h.
//
// A file is fixed records of 127 words, 512 bytes apart. Its first 69 words
// are the root section; with a hash table (KTABLE 1) words 70 to
// 69 + maximum hash follow. The lock record is the first record that begins
// at or after the word after these, and the first block of pathname bins
// starts at the record after the lock record.
#pragma once

#include <array>
#include <cstdint>

#include "krd/store/ifltab.h"

// Directory kinds (root word 16).
constexpr int32_t KTABLE_DYNAMIC = 1;  // a hash table points to chains of bins
constexpr int32_t KTABLE_STABLE = 2;   // hash code h addresses its bin directly

// The hash table: file word kKrdHashBase + h holds the first bin of code h.
constexpr int32_t kKrdHashBase = NPERM;

// Root words not named in ifltab.h.
constexpr int ROOT_UNUSED = 51;  // words 51-52, not used
constexpr int ROOT_SPARE = 60;   // words 60-69, spare
constexpr int ROOT_IRINIT_N = 5; // irregular block kinds of words 46-50

// Size classes 1-9: number of hash codes and bins per block.
struct KrdSizeClass {
    int32_t max_hash;
    int32_t bins_per_block;
};
constexpr std::array<KrdSizeClass, 9> KRDSIZ{{
    {8, 4}, {32, 4}, {128, 8}, {512, 16}, {1024, 32}, {2048, 32}, {4096, 32}, {8192, 32}, {8192, 64},
}};
constexpr int32_t kKrdDefaultClass = 6;
constexpr int32_t kKrdMaxHash = 8192;

// The root word among the sizing words of the root copy that does not agree
// with the file's own size class, 0 when all do: the class (root word 4) is
// 1 to 9, and the number of hash codes (15) and the bins per block (17) are
// the class's, the bin size (19) is 127. The open sets them so and nothing
// changes them afterwards: a lookup hashes with word 15, and the blocks of
// bins are walked and added with word 17.
inline int krd_root_sizes_fault(std::span<int32_t> IFLTAB) {
    const int32_t size_class = root(IFLTAB, ROOT_SIZECL);
    if (size_class < 1 || size_class > static_cast<int32_t>(KRDSIZ.size())) return ROOT_SIZECL;
    const KrdSizeClass& c = KRDSIZ[static_cast<std::size_t>(size_class - 1)];
    if (root(IFLTAB, ROOT_MAXHASH) != c.max_hash) return ROOT_MAXHASH;
    if (root(IFLTAB, ROOT_BINBLK) != c.bins_per_block) return ROOT_BINBLK;
    if (root(IFLTAB, ROOT_BINSIZE) != KBINSZ) return ROOT_BINSIZE;
    return 0;
}

// Values of a new file.
constexpr int32_t kKrdIrregularGrowth = 100;   // root word 45
constexpr int32_t kKrdIrregularInitial = 200;  // root words 46-50

// Root word 6 of a file left open in locked-access mode.
constexpr int32_t kKrdLockedAccessSize = -1357;

// Lock words: three 4-byte ranges at the start of the lock record.
constexpr int32_t kKrdLockWordBytes = 4;
enum KrdLockWord : int32_t {
    kLockUpdate = 1,     // held by whoever is changing the file
    kLockWaiting = 2,    // held by a process waiting for the update lock
    kLockExclusive = 3,  // held for the whole open by an exclusive user
};
// Byte offset of lock word k for a lock record at byte offset L.
constexpr int64_t krd_lock_offset(int32_t L, int32_t k) { return int64_t{L} + kKrdLockWordBytes * (k - 1); }

// Version numbers (IFLTAB word 2) from which a file of the other byte order
// also keeps the two halves of every 8-byte value exchanged.
constexpr int32_t kKrdDoubleSwapVersion = 7900;

// The update count after `count` (a marked count's own count): counts stay
// below the mark bit (kKrdUpdateMark) and never come back.
constexpr int32_t krd_count_after(int32_t count) {
    return static_cast<int32_t>((static_cast<uint32_t>(count & ~kKrdUpdateMark) + 1u) &
                                ~static_cast<uint32_t>(kKrdUpdateMark));
}

// First word address of record r.
constexpr int32_t krd_record_start(int32_t record) { return KRECL * (record - 1) + 1; }
// Record holding word address a (a >= 1).
constexpr int32_t krd_record_of(int32_t address) { return (address - 1) / KRECL + 1; }

// The lock record: the first record that begins at or after the word after
// the root section and hash table.
constexpr int32_t krd_lock_record(int32_t ktable, int32_t max_hash) {
    const int32_t first = ktable == KTABLE_DYNAMIC ? kKrdHashBase + 1 + max_hash : kKrdHashBase + 1;
    return (first - 2) / KRECL + 2;
}
