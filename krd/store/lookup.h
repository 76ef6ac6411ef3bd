// Hashing and record lookup: where a record lies in a KRD file, found by its
// pathname through the hash code and the chain of pathname bins.
//
// ZCHECK leaves its findings in two places: the record's position, lengths
// and type in IFLTAB words 109-215 (a cache of the last lookup), and the bin
// and scan position in KRDWRK, from which the directory writers (recwrite.h)
// add or rewrite the entry. A directory writer must follow the lookup of its
// pathname with no other lookup (of any file) in between.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "krd/store/ifltab.h"
#include "support/fixtext.h"

// Words of the lookup's INFO-block buffer (the longest block is 98 + 28).
constexpr int32_t kInfoBufferWords = 150;
// Longest pathname an empty bin takes: 113 words.
constexpr int32_t kBinPathMax = 452;

// A deleted entry of the pathname met by the last scan; the next ZNWRIT of
// that pathname marks it as written again.
struct KrdDeletedEntry {
    int32_t bin_address;
    int32_t position;
};

// The last pathname ZHASH hashed, as the bytes it hashed (its first npath),
// with its chunk size and the exclusive-or of its chunks: a pathname that
// differs from it in a few bytes is hashed from it.
struct KrdHashMemo {
    int nb = 0;  // 0: none yet
    int32_t npath = 0;
    uint32_t value = 0;
    std::array<unsigned char, kBinPathMax> bytes{};
};

// The lookup work area, one for the library.
struct KrdWork {
    int32_t hash = 0;          // hash code, 1 to maximum hash
    int32_t position = 0;      // entry found, or the end mark where a new entry goes
    std::array<int32_t, KBINSZ> bin{};             // the bin read last (bin[0] is word 1)
    std::array<int32_t, kInfoBufferWords> info{};  // INFO block of the directory routines
    int32_t bin_address = 0;   // file address of that bin
    int32_t NPW = 0;           // words of the pathname
    int32_t passed = 0;        // entries stepped over under this hash code
    bool bin_exists = false;   // false only with KTABLE 1 and no bin for the hash code
    bool damaged = false;      // the last lookup met a damaged directory
    FixedText<400> path;       // the pathname the lookup used (after any "~" conversion)
    std::size_t path_used = 400;  // characters of path that may not be blank
    int32_t npath = 0;         // its length
    bool converted = false;    // the lookup replaced a "~" E part
    std::vector<KrdDeletedEntry> deleted;  // deleted entries of the same pathname
    KrdHashMemo hash_memo;
    int32_t walk_handle = -1;  // the file of the walk under way (KrdLookupWalk); -1 none
    bool walk_checked = false; // the walk has made its checks for other processes
    // The last block of bins a write found along the chain of blocks of one
    // open of a file (its handle and IFL_SEQ), with the block before it (0
    // when it is the first): the next search starts from there.
    struct {
        int32_t handle = -1, seq = 0, first = 0, before = 0, last = 0;
    } bin_blocks;
};
extern KrdWork KRDWRK;

// A walk of lookups that one read makes over records of one file (the
// blocks of a series, looked up one after another). Each lookup outside an
// update checks for other processes (ZCKMUL; in multi-user access it also
// reads the root again and flushes the file). While a walk lasts, only its
// first lookup that scans makes these checks, and a lookup that does not
// find its record makes them and scans once more; the read's own check of
// the file's update count (multiuser.h) still sees every update. At the
// message levels that trace the checks, every lookup makes them. A walk
// begun within another is part of that one.
class KrdLookupWalk {
public:
    explicit KrdLookupWalk(std::span<int32_t> IFLTAB);
    ~KrdLookupWalk();
    KrdLookupWalk(const KrdLookupWalk&) = delete;
    KrdLookupWalk& operator=(const KrdLookupWalk&) = delete;

private:
    bool mine_ = false;
};

// Word w (1-based) of the bin or of the INFO buffer of KRDWRK, read and
// written through the reference. A word outside the array is a program error,
// never a file's content: a line on the console and a stop through ABORT.
[[noreturn]] void krd_work_out_of_range(std::string_view what, int w);
inline int32_t& krd_bin_word(int w) {
    if (w < 1 || w > KBINSZ) krd_work_out_of_range("bin", w);
    return KRDWRK.bin[static_cast<std::size_t>(w - 1)];
}
inline int32_t& krd_info_word(int w) {
    if (w < 1 || w > kInfoBufferWords) krd_work_out_of_range("INFO", w);
    return KRDWRK.info[static_cast<std::size_t>(w - 1)];
}

// Looks up path(1..NPATH) in the open file. The caller's text is cleaned in
// place (characters below 32 become "?", lower case becomes upper case). A
// pseudo-regular E part ("/~1HOUR") is looked up under its irregular block
// name; NPATH then becomes the converted length (the converted text is
// krd_lookup_path()). found: NUHEAD and NDATA from the bin entry; not found:
// both 0. A pathname too long for the file's bins (or above 392 characters)
// sets IFLTAB word 35 to 340 until the next lookup; a damaged directory is
// reported as file error 11 and sets word 35 to 11 until the next lookup:
// among others, sizing words that are not the file's size class's
// (krd_root_sizes_fault), and an entry in use of the pathname's length
// whose pathname hashes to another code (a damaged character: it may be
// the pathname looked for).
// Reads: the file's hash table and bins through the record buffers (as
// ZGTREC), the last lookup's words of IFLTAB (109-215), whether an update of
// the file runs (update.h). Writes:
// KRDWRK (all of it), IFLTAB words 109-215 and IFL_STATUS as above,
// KRDSET.last_path, BKDATW.IBSWAP (the file's byte order), MUNIT (traces; the
// too-long report at level 1 or more). Outside an update: the lookup works
// from the file as the updates other processes have completed left it (what
// this process had read of it before such an update is dropped and read
// again, unless a checked read, krd_read_one_version, makes that check); a
// single-user file whose update lock another process waits for ends this
// process's update (ZCKMUL); in multi-user access the root copy is read again
// and the file flushed; a bin or INFO address past the known end reads the
// root again (ZRDPRM). The first collection pathname of a file whose root
// does not mark collections yet writes the mark (root word 55): in the table
// copy only on a read-only file; through the buffers inside an update; in an
// update of its own (KrdUpdate) when this process released the update lock or
// has not yet taken it on a shared file; otherwise (the lock held, or no
// locks) through the buffers, written out at once (ZBDUMP). A table not
// open, an unfinished buffered write, a damaged directory and a bad
// hash-table kind are library errors (ZFLERR, ZERLOG).
void ZCHECK(std::span<int32_t> IFLTAB, std::span<char> path, int32_t& NPATH, int32_t& NUHEAD,
            int32_t& NDATA, bool& found);

// Hash code (1 to max_hash) of path(1..NPATH): the exclusive-or of the
// pathname's bits cut into chunks of 9 to 14 bits.
// Writes: MUNIT (traces).
void ZHASH(std::string_view path, int32_t NPATH, int32_t max_hash, int32_t& hash);

// is_collection true when path(1..NPATH) is a collection member ("/C:",
// six characters, then the pathname's first "|"); representative is then the
// pathname with those six characters replaced by "XXXXXX" (cut or
// blank-padded to its size).
void ZCOLKY(std::string_view path, int32_t NPATH, std::span<char> representative, bool& is_collection);

// The hash code a lookup gives path(1..npath) in a file of max_hash hash
// codes: a collection member's is its representative's. collection, when
// given, tells whether the pathname is a collection member.
// Writes: MUNIT (traces).
int32_t krd_path_hash(std::string_view path, int32_t npath, int32_t max_hash, bool* collection = nullptr);
// The hash code of the pathname of npath characters stored in words, as a
// lookup of it would find it (0 for a length no bin holds).
// Reads: BKDATW (the packing byte order). Writes: MUNIT (traces).
int32_t krd_stored_path_hash(std::span<const int32_t> words, int32_t npath, int32_t max_hash);

// The pathname the last lookup used, up to its length (the converted text
// when the lookup replaced a "~" E part).
// Reads: KRDWRK (path, npath).
std::string_view krd_lookup_path();

// ---------------------------------------------------------------------------
// Helpers shared by the directory routines (lookup, writers, listing).

// The first n characters of a text (cut to the text; none for n < 1).
std::string_view krd_head(std::string_view text, int32_t n);
// True when the pathname stored in npw words equals path(1..npath).
// Reads: BKDATW (the packing byte order).
bool krd_stored_path_equals(std::span<const int32_t> words, int32_t npw, std::string_view path, int32_t npath);
// True when an entry at word p of a bin with length word n lies inside words
// 1..124 and n is the length of a pathname a bin can hold.
bool krd_entry_fits(int32_t p, int32_t n);
// True when a whole bin at this address lies among the file's bins: at or
// after the first bin, and within the file size.
// Reads: the root copy.
inline bool krd_bin_in_file(std::span<int32_t> IFLTAB, int32_t address) {
    return address >= 1 && address >= root(IFLTAB, ROOT_BIN1) &&
           int64_t{address} + KBINSZ <= int64_t{root(IFLTAB, ROOT_FSIZE)};
}
// The four parts an INFO block locates, in the order the record's space
// holds them: the word of each part's address and of its length (+ NPW).
constexpr std::array<std::pair<int, int>, 4> kKrdInfoParts{
    {{INF_IHADR, INF_NIHEAD}, {INF_CHADR, INF_NCHEAD}, {INF_UHADR, INF_NUHEAD}, {INF_DATADR, INF_NDATA}}};
// Where the space ends that an INFO block (its words in info, at `address`,
// npw pathname words) describes: the internal header, compression header,
// user header and data follow the block in this order, each where the one
// before ends, of lengths of 0 or more, then its spare words (0 or more).
// -1 when the block does not describe such a space. What a read of the
// record follows, and a write checks further (krd_record_space_sound).
inline int64_t krd_info_space_end(std::span<const int32_t> info, int64_t address, int32_t npw) {
    const auto word = [&](int k) -> int64_t {
        const auto i = static_cast<std::size_t>(npw + k - 1);
        if (i >= info.size()) krd_work_out_of_range("INFO", npw + k);
        return info[i];
    };
    int64_t at = address + npw + KINFFX;
    for (const auto& [part, length] : kKrdInfoParts) {
        if (word(part) != at || word(length) < 0) return -1;
        at += word(length);
    }
    return word(INF_SPARE) < 0 ? -1 : at + word(INF_SPARE);
}
// A word of the directory, or of a record's INFO block, that cannot be
// right, met by `routine`: the damaged-file report and file error 11
// (ZFLERR; the update under way, if any, is dropped whole), status 11 in
// IFL_STATUS, the last lookup forgotten and KRDWRK.damaged set. `value`
// is the word shown as read.
// Writes: MUNIT, IFL_STATUS, IFL_NPATH, KRDWRK.damaged, KRDBUF (the
// update marked failed); with "ABOR" on, a stop through ABORT (ZERLOG).
void krd_damaged_directory(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path, int32_t npath,
                           int32_t value);
// Sets the text-packing byte order for the file (IFLTAB word 4).
// Writes: BKDATW.IBSWAP.
void krd_set_swap(std::span<int32_t> IFLTAB);
// Writes the table's root section copy to file words 1-69.
// Writes: the file's root record through the record buffers (as ZPTREC).
int32_t krd_write_root(std::span<int32_t> IFLTAB, bool keep);
