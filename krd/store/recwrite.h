// Adding, overwriting and deleting records: the directory writers of a KRD
// file (bin entries, INFO blocks, hash-table words, bin blocks and the root
// counters).
//
// ZNWRIT and ZOWRIT run inside the caller's update (ZMULTU), right after a
// lookup (ZCHECK) of the same pathname that did not find it (ZNWRIT) or found
// it (ZOWRIT), with no other lookup in between. Neither writes the record's
// four parts: on return KRDWRK.info holds the record's INFO block, whose
// words NPW+21 .. NPW+26 and NPW+6 .. NPW+7 give the parts' addresses and
// lengths. ZDELET begins and ends its own update.
//
// A file only grows: deleted and moved space is counted as dead (root word
// 7) and never reused.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Per-write setting of the series writers, reset by ZNWRIT and ZOWRIT: the
// logical data count of the next record (negative: NDATA).
struct KrdWriteSettings {
    int32_t logical_ndata = -1;
};
extern KrdWriteSettings KRDWSET;

// Adds the directory of a new record of the given part lengths (words):
// bin entry, INFO block at the end of the file, hash-table word or new bin
// when needed, root counters. Uses the pathname the lookup used (after any
// "~" conversion). Does nothing after a lookup that met a damaged directory.
// Reads: KRDWRK (the lookup's bin, position, hash code, passed count, deleted
// entries of the pathname, converted pathname), the root copy, KRDSET (the
// record's settings: "TYPE", "TAG ", "PSEU", "QUAL", "PREC", "RVER", "PROG",
// "UPRT", the series word) and KRDWSET. Writes, through the record buffers:
// the bin entry (a new bin, ZNWBIN, and its hash-table word when needed), the
// INFO block at the file's end, deleted entries of the pathname and their
// INFO blocks marked as written again, the root copy's counters and file size
// and the root record; KRDWRK (bin, position, INFO block), IFL_NEVERW,
// IFL_NPATH (the last lookup forgotten), KRDBUF (save flags), KRDSET (the
// per-write settings reset; the run date and time taken again under "UPRT"),
// KRDWSET (reset), BKDATW.IBSWAP, MUNIT (traces). Before it changes
// anything it checks what it follows: the bin the entry goes into and the
// bins of deleted entries of the pathname (krd_lookup_bin_sound; with a hash
// table the first bin of a hash code is never empty), the counters it raises
// (records, hash codes and bins used: none past what the file can hold or
// 2**31 - 1; the tag counter, which stops at 2**31 - 1, not below 0), the
// bin allocation when it takes a bin, and
// the file's end where the record's space begins (nothing in use there). A
// word that fails is the damaged-file error (error 11; a root word that
// fails also makes the file read-only) and nothing is written; a record,
// or a block of bins it needs, that would end past word 2**31 - 1 is error
// 40 ("File full"). A failed transfer is a library error (ZFLERR, ZERLOG).
// REQUIRES: the caller's update (ZMULTU); a lookup (ZCHECK) of the same
// pathname that did not find it, and no other lookup since.
void ZNWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA);

// Rewrites the directory of the record just found for new part lengths: in
// place when they fit its space, else at the end of the file (the old INFO
// block is marked obsolete, -1). The logical count follows every write, in
// place too. Dead words (root word 7) count each word once: a record's spare
// words while it stays, the rest of its old space when it moves. An INFO
// block that is not the entry's is a damaged directory: reported (file error
// 11), nothing written.
// Reads: KRDWRK (the lookup's bin and position), the entry's INFO block
// through the record buffers, the root copy, KRDSET and KRDWSET as ZNWRIT.
// Writes, through the record buffers: the INFO block (in place, or marked
// obsolete and written anew at the file's end), the bin entry when the
// lengths or the logical count change or the record moves, the root record
// when the file size or dead space changes; the root copy, KRDWRK (the INFO
// block), IFL_NEVERW, IFL_NPATH, KRDBUF (save flags), KRDSET and KRDWSET as
// ZNWRIT, BKDATW.IBSWAP, MUNIT (traces; a damaged directory's word tables). Before
// it changes anything it checks the entry's bin (krd_lookup_bin_sound), the
// record's space (krd_record_space_sound), the dead words it adds and, for
// a move, the file's end: a word that fails is the damaged-file error
// (error 11) and nothing is written; a move past word 2**31 - 1 is error 40.
// A damaged directory (error 11) and a failed transfer are library errors
// (ZFLERR, ZERLOG).
// REQUIRES: the caller's update (ZMULTU); a lookup (ZCHECK) of the same
// pathname that found it, and no other lookup since.
void ZOWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA);

// Deletes the record: its bin entry and INFO block get the deleted status,
// the record count goes down and its space is counted dead. LFOUND false
// when there was no record.
// Reads: the file (the lookup, ZCHECK; the entry's INFO block). Writes: the
// file, in an update of its own (KrdUpdate, update.h): the
// statuses of the bin entry and INFO block, the root counters and root
// record, through the record buffers; the root copy, the last lookup's IFLTAB
// words, KRDWRK, KRDSET.last_path, BKDATW.IBSWAP, MUNIT (the delete log at
// level 3, the not-found and empty-file warnings at level 2, traces). A table
// not open, a damaged directory (also an entry's bin that may not be
// rewritten, a record count below 1, dead words that would pass the file
// size: nothing written) and a failed transfer or lock are library errors
// (ZFLERR, ZERLOG).
void ZDELET(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, bool& LFOUND);

// Makes an empty bin the lookup's current bin (position 1), adding a block
// of bins at the next record boundary when the current block is used up, and
// linking the lookup's full bin to it when the hash code has one.
// Reads: the root copy (next bin, bins left, bins per block, file size),
// KRDWRK (the lookup's bin). Writes, through the record buffers: the lookup's
// bin (its link word), the last bin of the current block and a new block of
// bins; the root copy (bins used, overflow count, next bin, bins left, file
// size), IFL_NEVERW, KRDWRK (bin, address, position), KRDBUF (save flags),
// MUNIT (traces). Bin allocation words that do not agree with the blocks of
// bins (bins left at most a block; the next bin in the last block along
// the chain of blocks, its last bin when no bins are left, else the first
// of the bins left, which are empty; the bins used and overflow bins within
// what lies up to it), or a new block whose place at the file's end is in
// use: IFL_RDONLY and error 11 (krd_damaged_directory), nothing written; a
// new block that would end past word 2**31 - 1 is error 40 ("File full");
// a failed transfer is a library error (ZERLOG).
// REQUIRES: the caller's update, after the lookup of the pathname to add.
void ZNWBIN(std::span<int32_t> IFLTAB);

// ---------------------------------------------------------------------------
// Checks of what a write follows. Every address a write goes to and every
// counter it raises is checked before it changes anything: a word that
// cannot be right is the damaged-file error (krd_damaged_directory: error
// 11 and its report), and the update under way is dropped whole.

// Reads the INFO block of the entry the last lookup found (at the address
// its bin entry gives) into KRDWRK.info and checks it as a write must find
// it: the block is the entry's (its pathname length and pathname; else the
// report of ZFLERR with the pathname read) and the space it describes is
// the record's own (krd_record_space_sound). False after the damaged-file
// error, IFL_STATUS 11.
// Reads: KRDWRK (the lookup's bin and position), the file through the record
// buffers, the root copy. Writes: KRDWRK.info, IFL_INFADR (the entry's INFO
// address), BKDATW.IBSWAP; on damage as krd_damaged_directory.
// REQUIRES: a lookup (ZCHECK) that found the pathname, and no other since.
bool krd_entry_info_for_write(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path,
                              int32_t npath);

// True when the INFO block in KRDWRK.info, at `address` with npw pathname
// words, describes space that is the record's own: an INFO block (its flag
// word), after the first block of bins; the internal header, compression
// header, user header and data follow it in this order, each where the one
// before ends, of lengths of 0 or more, then the spare words
// (krd_info_space_end); all of it within the file size; and where it ends
// either the file's free end, another record's INFO
// block, or (at the next record boundary, after zeros or the end marker) a
// block of bins begins: a bin of entries with links that lead to bins. The
// bin entry's data length (bin_ndata) need not be the INFO block's (an
// overwrite in place that a crash cut off may leave the two apart), but a
// shorter one must not end the space where another record's INFO block
// begins. A read that fails is left to its own error.
// Reads: KRDWRK.info, the root copy, the file's words after the space
// through the record buffers.
bool krd_record_space_sound(std::span<int32_t> IFLTAB, int32_t address, int32_t npw, int32_t bin_ndata);

// True when the bin the last lookup left (KRDWRK.bin at KRDWRK.bin_address)
// may be rewritten: a whole record of the bins' space inside the file, not
// a bin the current block of bins has still to hand out, and its entries
// before word `limit` well formed and of the lookup's hash code.
// Reads: KRDWRK, the root copy.
bool krd_lookup_bin_sound(std::span<int32_t> IFLTAB, int32_t limit);

// The tag of a new record: "T" and the file's tag counter (raised by 1) when
// the file has no tag scheme, else the eight characters of the scheme (root
// words 22-37) with blanks removed. tag is blank-filled first.
// Reads: the root copy's tag scheme. Writes: the root copy's tag counter
// (when the file has no scheme).
void ZTAGMK(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<char> tag);
