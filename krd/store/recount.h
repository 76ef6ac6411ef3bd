// Counting a file's records and dead words afresh, and mending its
// directory, in a file an update of a build before the journal (journal.h)
// was cut off in (ROOT_CUTOFF found set): the directory and the records'
// space may then hold changes that root words 2 and 7 do not count yet, and
// links that were never written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The opens (IFL_SEQ) of files whose recount could not follow every word:
// each is walked and reported once.
struct KrdRecountState {
    std::vector<int32_t> failed_opens;
};
extern KrdRecountState KRDRCT;

// Mends what such an update left half written, then counts:
//   - a block of bins that the records' space holds and the chain of blocks
//     does not reach is linked at the chain's end (word 127 of the last
//     bin of the chain's last block), so the pathname listing walks it;
//   - a bin holding entries whose hash-table word is 0 becomes that word's
//     first bin, so the lookup finds them;
//   - each entry in use takes its INFO block's lengths and logical count,
//     and an irregular block's logical count is the number of values its
//     internal header holds.
// Root word 2 becomes the number of entries in use as the pathname listing
// walks them (every bin of every block along the chain of blocks; for a file
// of direct bins, the entries the lookup reaches), root word 7 the dead
// words of the records' space: the spare words of those records, the whole
// space of an INFO block no entry in use points to (obsolete, or left by the
// update that was cut off), and for a deleted record its INFO block, user
// header, data and spare words. ROOT_CUTOFF is cleared and the root section
// written (into the update that runs: its writes go with that update or not
// at all).
// The walk follows only words it has checked, as a read does: an entry in
// use must lead to its own INFO block (flag, pathname) whose parts follow it
// in order inside the file, and no entry's record is passed over, counted
// dead or given to another as spare words. Every status word of a bin entry
// and of an INFO block holds a legal value (krd_record_status, or the end
// and continuation marks of a bin, the obsolete mark of an INFO block); a
// logical count taken from an INFO block is not negative, and a regular
// block's equals its entry's (it is the block's period's). When any word
// does not check (or the space holds a word where neither an INFO block nor
// a block of bins can begin), nothing is written: words 2 and 7 and
// ROOT_CUTOFF stay as they were, the run is told that the file needs
// mending, and later updates of the same open do not walk the file again.
// REQUIRES: an update of the file runs (ZMULTU lock).
// Reads: the file's hash table, bins and INFO blocks through the record
// buffers (ZGTREC), KRDRCT. Writes: the bins, hash-table words and INFO
// blocks mended, the root copy (words 2, 7 and ROOT_CUTOFF) and the root
// record through the buffers (ZPTREC, krd_write_root); a file that needs
// mending: KRDRCT, MUNIT (a report naming the file, at level 1), a noted
// failure (note_failure). A failed transfer is a library error (ZERLOG).
void krd_recount(std::span<int32_t> IFLTAB);
