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
void ZNWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA);

// Rewrites the directory of the record just found for new part lengths: in
// place when they fit its space, else at the end of the file (the old INFO
// block is marked obsolete, -1). An INFO block that is not the entry's is a
// damaged directory: reported (file error 11), nothing written.
void ZOWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA);

// Deletes the record: its bin entry and INFO block get the deleted status,
// the record count goes down and its space is counted dead. LFOUND false
// when there was no record.
void ZDELET(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, bool& LFOUND);

// Makes an empty bin the lookup's current bin (position 1), adding a block
// of bins at the next record boundary when the current block is used up, and
// linking the lookup's full bin to it when the hash code has one.
void ZNWBIN(std::span<int32_t> IFLTAB);

// The tag of a new record: "T" and the file's tag counter (raised by 1) when
// the file has no tag scheme, else the eight characters of the scheme (root
// words 22-37) with blanks removed. tag is blank-filled first.
void ZTAGMK(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<char> tag);
