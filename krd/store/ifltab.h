// The file table IFLTAB and the fixed layout of a KRD file.
//
// IFLTAB is a caller-owned array of signed 32-bit words describing one open
// KRD file; every file routine of the library takes it first, as a
// std::span<int32_t>. Words are numbered from 1, as everywhere in the
// library: use ifl(IFLTAB, IFL_xxx) (or root(IFLTAB, ROOT_xxx) for the copy
// of the root section) rather than indexing by hand.
//
// This map is frozen: stored files and every library routine depend on it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/abort.h"

// ---------------------------------------------------------------------------
// Layout constants of a KRD file (the fixed part of KRDLAY).

constexpr int32_t NKEY = 13579;           // key kept three times in every open IFLTAB
constexpr int32_t KRECL = 127;            // words of one file record
constexpr int32_t KRECB = 512;            // bytes between the starts of two records
constexpr int32_t KRECC = 508;            // characters (bytes) of one record's words
constexpr int32_t NPERM = 69;             // words of a file's root section
constexpr int32_t KBINSZ = 127;           // words of a pathname bin
constexpr int32_t KBINFX = 11;            // fixed words of a bin entry (+ path words)
constexpr int32_t KINFFX = 28;            // fixed words of an information block (+ path words)
constexpr int32_t KINFLG = -9753;         // first word of every information block
constexpr int32_t KENDMK = -9630;         // end marker after the last word written
constexpr int32_t KCOMPL = 75;            // words of a file's compression table
constexpr int32_t KMXPTH = 392;           // longest pathname a file can hold
constexpr int32_t KMXPTS = 80;            // longest pathname with "LONG" off
constexpr int32_t KMXPRT = 64;            // longest pathname part
constexpr int32_t KMXPRS = 32;            // longest part with "LONG" off
constexpr int32_t KPROGC = 6, KPROGW = 2; // program name: characters, words
constexpr int32_t KVERSC = 4;             // version and identifier: 1 word each
constexpr int32_t KTAGC = 8, KTAGW = 2;   // tag as stored with a record
constexpr int32_t KDATEC = 7, KDATEW = 2; // date as stored
constexpr int32_t KTIMEC = 8, KTIMEW = 2; // time as stored

// Words of a text of n characters, 4 characters per word (NPW for a pathname).
constexpr int32_t krd_words(int32_t nchars) { return (nchars - 1) / 4 + 1; }

// ---------------------------------------------------------------------------
// IFLTAB words (1-based).

constexpr int IFL_OPEN = 1;       // 6 while open, 0 after the close
constexpr int IFL_OPEN_MARK = 6;  //   the value of word 1 while open
constexpr int IFL_VERSION = 2;    // file version number (8669 for "6-VE")
constexpr int IFL_KEY1 = 3;       // NKEY, first copy
constexpr int IFL_SWAP = 4;       // 1: words stored in the other byte order
constexpr int IFL_DPSWAP = 5;     // 1: halves of 8-byte values exchanged
constexpr int IFL_UNIT = 6;       // unit number naming the file in messages
constexpr int IFL_HANDLE = 7;     // system file handle, or in-memory slot
constexpr int IFL_SEQ = 8;        // open sequence number
constexpr int IFL_REMOTE = 9;     // 1: file not on a local drive
constexpr int IFL_FNAME = 10;     // file name, 64 characters (words 10-25)
constexpr int IFL_FNAME_C = 64;
constexpr int IFL_FNAME_W = 16;
constexpr int IFL_KMULT = 26;     // access mode KMULT (KrdAccessMode)
constexpr int IFL_MEMORY = 27;    // 1: in-memory file
constexpr int IFL_KLOCK = 28;     // the update lock's state KLOCK (KrdLockState)
constexpr int IFL_LOCK2 = 29;     // 1: second lock range held
constexpr int IFL_LOCKOFS = 30;   // byte offset of the lock record
constexpr int IFL_MXREC = 31;     // highest record known to be on disk
constexpr int IFL_NEVERW = 32;    // first word address not yet written
constexpr int IFL_WRITTEN = 33;   // 1 after the first write since the open
constexpr int IFL_RDONLY = 34;    // 1: writes are refused
constexpr int IFL_STATUS = 35;    // code of the last error trapped (340: path too long)
constexpr int IFL_CHANGED = 37;   // 1: words stored since this process last counted an update
constexpr int IFL_KEEPLK = 38;    // 1: opened in locked-access mode
constexpr int IFL_ROOT = 39;      // root section copy, words 39-107 (root word n at 38 + n)
constexpr int IFL_KEY2 = 108;     // NKEY, second copy
constexpr int IFL_INFADR = 109;   // last lookup: information block address
constexpr int IFL_DTYPE = 110;    // last lookup: data type
constexpr int IFL_BINADR = 111;   // last lookup: address of the bin holding the entry
constexpr int IFL_BINPOS = 112;   // last lookup: word of that bin where the entry begins
constexpr int IFL_NUHEAD = 113;   // last lookup: user-header length
constexpr int IFL_NDATA = 114;    // last lookup: data length
constexpr int IFL_FOUND = 115;    // last lookup: 1 when found
constexpr int IFL_HASBIN = 116;   // last lookup: 1 when the hash code has a bin
constexpr int IFL_NPATH = 117;    // last lookup: pathname length
constexpr int IFL_PATH = 118;     // last lookup: pathname, 392 characters (words 118-215)
constexpr int IFL_PATH_W = 98;
constexpr int IFL_RDBUF = 216;    // piece-reading state of ZRDBUF (words 216-260)
constexpr int IFL_RDBUF_W = 45;
constexpr int IFL_SEEN = 261;     // the file's update count when the buffers were last current
constexpr int IFL_SOUND = 262;    // 1 once the open accepted the file: root re-reads are checked
constexpr int IFL_UPDATING = 263; // not used now (an update's mark is chosen where it is written)
constexpr int IFL_COMPR = 307;    // compression table, 75 words (307-381)
constexpr int IFL_KEY3 = 382;     // NKEY, third copy
constexpr int IFL_LIST = 383;     // pathname listing state (words 383-385)
constexpr int IFL_LIST_W = 3;
constexpr int IFL_CLEAR_LAST = 382;  // the close clears words 1 to 382
constexpr int IFL_USED = 385;        // last word the library uses
constexpr int IFL_MINSIZE = 400;     // smallest table a caller may pass
constexpr int IFL_CALLER_SIZE = 600; // what the command interpreter gives each file

// Access modes, IFLTAB word IFL_KMULT.
enum KrdAccessMode : int32_t {
    kAccessNoLocks = 1,     // single user without system locks; every read-only open
    kAccessShared = 2,      // multi-user: the update lock taken and released around every update
    kAccessSingle = 3,      // single user until another process is seen: the update lock kept between updates
    kAccessExclusive = 4,   // exclusive: all three lock words held from the open to the close
    kAccessReleasing = 6,   // exclusive access being released at the close
};

// States of the update lock, IFLTAB word IFL_KLOCK.
enum KrdLockState : int32_t {
    kLockNotYet = 0,  // after the open: no update yet
    kLockFree = 1,    // this process does not hold the update lock
    kLockHeld = 2,    // this process holds it
};

// ---------------------------------------------------------------------------
// Root section words (1-based; file words 1-69, IFLTAB word 38 + n).

constexpr int ROOT_ID = 1;        // kKrdFileId
constexpr std::string_view kKrdFileId = "ZKRD";  // the text of root word 1, first of every file
constexpr int ROOT_NREC = 2;      // number of records
constexpr int ROOT_TAGCNT = 3;    // tag counter
constexpr int ROOT_SIZECL = 4;    // size class 1-9
constexpr int ROOT_VERS = 5;      // file version text, "6-VE"
constexpr int ROOT_FSIZE = 6;     // file size: first free word address (-1357: locked-access)
constexpr int ROOT_DEAD = 7;      // dead words
constexpr int ROOT_CDATE = 8;     // creation date, words 8-9
constexpr int ROOT_LWDATE = 10;   // last-write date, words 10-11
constexpr int ROOT_LWTIME = 12;   // last-write time, words 12-13
constexpr int ROOT_TAGIDX = 14;   // tag-index address
constexpr int ROOT_MAXHASH = 15;  // number of hash codes
constexpr int ROOT_KTABLE = 16;   // 1 "DYNAMIC", 2 "STABLE"
constexpr int ROOT_BINBLK = 17;   // bins per block
constexpr int ROOT_BINLEFT = 18;  // bins left in the current block
constexpr int ROOT_BINSIZE = 19;  // bin size in words (127)
constexpr int ROOT_BIN1 = 20;     // address of the first bin
constexpr int ROOT_NEXTBIN = 21;  // address of the next bin to hand out
constexpr int ROOT_TAGSCH = 22;   // tag scheme, words 22-37
constexpr int ROOT_BINUSED = 38;  // bins used
constexpr int ROOT_HASHUSED = 39; // hash codes used
constexpr int ROOT_OVERFL = 40;   // overflow bins
constexpr int ROOT_MAXPASS = 41;  // longest passed count
constexpr int ROOT_MAXPASSH = 42; // its hash code
constexpr int ROOT_COMPADR = 43;  // compression-information record address
constexpr int ROOT_COMPLEN = 44;  // its length
constexpr int ROOT_IRGROW = 45;   // growth of an irregular block, values
constexpr int ROOT_IRINIT = 46;   // initial irregular block sizes, words 46-50
constexpr int ROOT_PARTLEN = 53;  // longest part lengths, words 53-54
constexpr int ROOT_COLL = 55;     // collection flag
constexpr int ROOT_UPDATES = 56;  // update count: raised by every update that changed the file
// The top bit of the update count: an update is being written. An update
// sets it (with a count no reader has seen) before its first write and
// clears it with the raised count after its last.
constexpr int32_t kKrdUpdateMark = INT32_MIN;
constexpr int ROOT_CUTOFF = 57;   // 1 in a file an update of a build before the journal (journal.h) was
                                  // cut off in; found set, the next update counts words 2 and 7
                                  // afresh (recount.h); updates never set it now
constexpr int ROOT_UPDATE_ID = 58; // words 58-59: the random id of the update that wrote the file last
                                   // (update.h), so that no two states of two files have one root

constexpr int ifl_root_word(int n) { return IFL_ROOT - 1 + n; }

// ---------------------------------------------------------------------------
// Pathname bin: entry offsets from the entry's first word p. Offsets marked
// "+ NPW" follow the pathname's NPW words.

constexpr int BIN_STATUS = 0;     // ZPSTAT
constexpr int BIN_NPATH = 1;
constexpr int BIN_PATH = 2;       // NPW words
constexpr int BIN_INFADR = 2;     // + NPW: information block address
constexpr int BIN_NUHEAD = 3;     // + NPW
constexpr int BIN_NDATA = 4;      // + NPW
constexpr int BIN_NLDATA = 5;     // + NPW: logical data count
constexpr int BIN_DTYPE = 6;      // + NPW
constexpr int BIN_TAG = 7;        // + NPW, 2 words
constexpr int BIN_HASH = 9;       // + NPW
constexpr int BIN_PSEUDO = 10;    // + NPW: pseudo-interval
constexpr int BIN_CONT = 126;     // bin word: continuation bin address
constexpr int BIN_NEXTBLK = 127;  // bin word: next block of bins (last bin of a block)

// Information block words (1-based from its address). Words marked "+ NPW"
// follow the pathname.
constexpr int INF_FLAG = 1;       // KINFLG
constexpr int INF_STATUS = 2;     // ZPSTAT, -1 obsolete
constexpr int INF_NPATH = 3;
constexpr int INF_PATH = 4;       // NPW words
constexpr int INF_DATADR = 6;     // + NPW: data address
constexpr int INF_NDATA = 7;      // + NPW
constexpr int INF_NLDATA = 8;     // + NPW
constexpr int INF_VERSION = 9;    // + NPW: record version
constexpr int INF_PROG = 10;      // + NPW, 2 words
constexpr int INF_DATE = 12;      // + NPW, 2 words
constexpr int INF_TIME = 14;      // + NPW, 2 words
constexpr int INF_TAG = 16;       // + NPW, 2 words
constexpr int INF_DTYPE = 18;     // + NPW
constexpr int INF_SERIES = 19;    // + NPW: series word
constexpr int INF_QUAL = 20;      // + NPW: quality-flag indicator
constexpr int INF_IHADR = 21;     // + NPW: internal-header address
constexpr int INF_NIHEAD = 22;    // + NPW
constexpr int INF_CHADR = 23;     // + NPW: compression-header address
constexpr int INF_NCHEAD = 24;    // + NPW
constexpr int INF_UHADR = 25;     // + NPW: user-header address
constexpr int INF_NUHEAD = 26;    // + NPW
constexpr int INF_PREC = 27;      // + NPW: precision word
constexpr int INF_SPARE = 28;     // + NPW: spare words at the end of the record's space

// Status words of bin entries and information blocks.
enum ZPSTAT : int32_t {
    kStatEnd = 0,         // bin: end of the entries
    kStatContinue = -1,   // bin: continued in word 126; information block: obsolete
    kStatInUse = 1,
    kStatDeleted = 2,
    kStatRenamed = 3,
    kStatRewritten = 4,
    kStatLong = 10,       // added to the above for a long pathname
};
// True for a status word that names a record, in a bin entry or an INFO
// block: in use, deleted, given another pathname, or deleted and written
// again, with or without the long pathname's 10 (1-4, 11-14).
constexpr bool krd_record_status(int32_t status) {
    const int32_t kind = status > kStatLong ? status - kStatLong : status;
    return kind >= kStatInUse && kind <= kStatRewritten;
}

// ---------------------------------------------------------------------------
// Checked access to a word of IFLTAB (1-based). A word outside the table is a
// program error and stops the run.
// Writes: for a word outside the table only: a line on the console and a stop
// through ABORT.

[[noreturn]] void ifl_out_of_range(int word, std::size_t size);

inline int32_t& ifl(std::span<int32_t> IFLTAB, int word) {
    if (word < 1 || static_cast<std::size_t>(word) > IFLTAB.size()) ifl_out_of_range(word, IFLTAB.size());
    return IFLTAB[static_cast<std::size_t>(word - 1)];
}
// Root word n of the copy held in IFLTAB.
inline int32_t& root(std::span<int32_t> IFLTAB, int n) { return ifl(IFLTAB, ifl_root_word(n)); }
// Words first..first+count-1 of IFLTAB as a span (bounds checked).
inline std::span<int32_t> ifl_words(std::span<int32_t> IFLTAB, int first, int count) {
    if (count < 0 || first < 1 || static_cast<std::size_t>(first - 1 + count) > IFLTAB.size())
        ifl_out_of_range(first + count - 1, IFLTAB.size());
    return IFLTAB.subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
}
