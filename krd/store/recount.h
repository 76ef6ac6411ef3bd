// Counting a file's records and dead words afresh, after an update that was
// cut off between its first root and its last (ROOT_CUTOFF found set): the
// directory and the records' space may then hold changes that root words 2
// and 7 do not count yet.
#pragma once

#include <cstdint>
#include <span>

// Root word 2 becomes the number of records in use that the lookup reaches
// (through the hash table, or the direct bins), root word 7 the dead words
// of the records' space: the spare words of those records, the whole space
// of an INFO block no entry in use points to (obsolete, or left by the
// update that was cut off), and for a deleted record its INFO block, user
// header, data and spare words. ROOT_CUTOFF is cleared and the root section
// written (into the update that runs). A space the count cannot walk (a
// word where neither an INFO block nor a block of bins can begin) leaves
// words 2 and 7 as they were.
// REQUIRES: an update of the file runs (ZMULTU lock).
// Reads: the file's hash table, bins and INFO blocks through the record
// buffers (ZGTREC). Writes: the root copy (words 2, 7 and ROOT_CUTOFF) and
// the root record through the buffers (krd_write_root); a failed transfer is
// a library error (ZERLOG).
void krd_recount(std::span<int32_t> IFLTAB);
