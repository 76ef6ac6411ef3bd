// The journal that makes every update of a KRD disk file one whole change:
// after a crash, a torn write, a full disk or a failing write at any point,
// each record the update touched holds its old words or its new ones, all
// of them, and the directory (root, hash table, bins, INFO blocks) agrees
// with the data.
//
// The file's format is untouched: the journal is a file of its own beside
// it, named after it with "-journal" appended ("data.krd-journal"), which no
// KRD file, catalog (".krc", ".krk", ".krn") or new file under construction
// ("name.krd.XXXXXX") can be named. In single-user access it exists only
// while an update is written; in shared access it stays beside the file
// while the file is open (each update writes it anew, and the close that can
// take the update lock removes it); and after a process died in the middle
// of an update.
//
// What an update writes, at its end (buffers.h), in this order:
//   1. the records of the space it added past the file's end, which nothing
//      points to yet: the file's old records still hold the old version;
//   2. its mark into root word 56 alone: a count the file has never held,
//      with its top bit set, which other processes' readers wait on
//      (multiuser.h); an update in exclusive access marks nothing;
//   3. the journal, in one write: a header (length, checksum, word 56 before
//      the update, its mark, the count the update ends with), then the new
//      images of the records the update rewrites in the file, each a
//      512-byte record as the file will hold it, the root record alone and
//      last. The records as the file holds them now are read first and kept
//      in memory;
//   4. the records in place, in runs, then the root record with the mark
//      still in word 56, then word 56 alone with the final count; then the
//      journal is removed.
// In shared access (mode 2) the journal also holds the records of step 1
// and is written so that its write returns once it is on disk; the update's
// end flushes the file to disk. So a power cut, too, leaves the old version
// or (the journal on disk) the new; a journal outlasting its update holds
// the final count's predecessors only, and so no longer applies.
//
// The rule that decides, whoever meets a journal: a journal whose checksum
// holds applies when the file's word 56 holds the count before the update or
// the update's mark. Then every record of step 4 may have been written or
// not, and writing the journal's images again (the root record and word 56
// as in step 4) gives the new version whole. Otherwise the journal is
// dropped: one cut off (torn, a full disk) fails its checksum, and the
// file's records in place are the old version's (step 4 had not begun); a
// file holding the final count holds the update whole, or an update undone
// (below). However a write of step 4 is cut, word 56 keeps the mark until
// the final count goes alone: the root record's image carries the mark there.
//
// Who applies it: a process that takes the update lock (ZMULTU) and finds a
// mark in the file (the writer died while the lock was its own); a process
// that opens the file, or reads it and finds a mark with the update lock
// free, takes the lock (without waiting) and applies it. The journal file
// is then removed. A process that cannot write the file (opened for reading
// only) serves the journal's images over the file's records (the overlay of
// physio.h) while the file still holds the count before the update or its
// mark, and so reads the new version whole too.
//
// A write that fails in step 4 (full disk, I/O error, short write) is undone
// in the process: the records as they were (read in step 3) are written
// back, the root with the mark, then word 56 with the mark's successor,
// which is the final count: the file is the old version again, and readers
// see that it changed. A failure at word 56 alone first puts the mark back.
// When a write of the undoing fails, word 56 still holds the mark and the
// journal stands: the next process to lock or open the file completes the
// update, and this process reads the journal's images (the overlay) and
// writes the file no more (the library error makes it read-only). A failure
// before step 4 leaves the old version; a mark written gives way to its
// successor where that write still succeeds.
//
// In-memory files need no journal; a file being created under its temporary
// name is given its name only once whole (zopen.cpp). Files left by a build
// without the journal, whose root word 57 says an update was cut off, are
// counted afresh (recount.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "krd/store/ifltab.h"

// A record of an update as the journal takes it: its number and its words.
struct KrdRecordOut {
    int32_t record = 0;
    const std::array<int32_t, KRECL>* words = nullptr;
};

// One open disk file's journal.
struct KrdJournalFile {
    int32_t handle = -1;  // the KRD file's handle
    std::string name;     // the journal's name: the file's name and "-journal"
    // While the process serves the journal's images over the file (overlay):
    // word 56 as the file holds it meanwhile (before the update or its
    // mark), and as the images hold it.
    bool served = false;
    int32_t served_old = 0;
    int32_t served_mark = 0;
    int32_t served_count = 0;
};

// A run of consecutive records in the journal: its first record, their
// number, where their bytes lie in the journal, and whether a commit writes
// them in place (the space an update added is written before the journal).
struct KrdJournalRun {
    int32_t first = 0;
    int32_t n = 0;
    std::size_t at = 0;
    bool live = true;
};

// KRDJNL: the journals of the open disk files, and the work areas of a
// commit, whose memory stays from one update to the next.
struct KrdJournalBlock {
    std::vector<KrdJournalFile> files;
    std::vector<std::byte> bytes;   // the journal being written or read: header, then runs
    std::vector<std::byte> before;  // the same records as the file held them
    std::vector<KrdRecordOut> out;  // the records of the journal, in its order
    std::vector<KrdJournalRun> runs;
};
extern KrdJournalBlock KRDJNL;

// How a commit ended.
enum class KrdCommit {
    kDone,        // the update is in the file, whole
    kNotWritten,  // failed before any record in place changed: the old version
    kUndone,      // failed in place and undone: the old version
    kLeftToJournal,  // failed and could not be undone: the journal stands, and
                     // this process is served its images (the new version)
    kWritten,     // failed at the final count alone, which could not be put
                  // back either: the update stands whole, its count unsure
};
struct KrdCommitResult {
    KrdCommit outcome = KrdCommit::kDone;
    int32_t record = 0;      // the record whose write failed first
    int32_t status = 0;      // its status
    int32_t count = 0;       // root word 56 as the file now holds it
};

// The file opened under `handle` has the name krd_name: its journal is
// krd_name + "-journal", opened at its first commit.
// Writes: KRDJNL.files.
void krd_journal_attach(int32_t handle, std::string_view krd_name);

// The file's handle is about to be closed: its journal is closed and
// forgotten, and the images served over the file (if any) are dropped.
// Writes: KRDJNL.files, the journal's descriptor, KRDPHY's overlay of the
// handle.
void krd_journal_detach(int32_t handle);

// True when the handle's file has a journal (it is a disk file the open
// accepted).
// Reads: KRDJNL.files.
bool krd_journal_kept(int32_t handle);

// Commits one update's records already in the disk file `handle` (byte
// order swap), steps 2 to 4 above; the caller has
// written the space the update added (step 1), `fresh` (ascending; entries
// without words are holes). in_place: the records it rewrites, ascending
// (record 1, when there, first). mark: word 56 while the update is written
// (on_disk when the update marks nothing); count: word 56 once it is whole;
// on_disk: word 56 as the file holds it now. durable (shared access): the
// journal, holding the fresh records too, is on disk when its write returns,
// and stays beside the file (the close removes it).
// Writes: the file, the journal, KRDJNL's work areas, KRDPHY (kept records
// follow the writes; the overlay when the update can be neither completed nor
// undone); the system's error into KRDSET.first_error and the write report of
// the physical layer on MUNIT for a failed write.
KrdCommitResult krd_journal_commit(int32_t handle, int32_t swap, std::span<const KrdRecordOut> fresh,
                                   std::span<const KrdRecordOut> in_place, int32_t mark, int32_t count,
                                   int32_t on_disk, bool durable);


// What a process found of an update left unfinished.
enum class KrdRecovery {
    kNone,      // nothing to do: no journal, or one that does not apply
    kApplied,   // the journal was applied (or dropped) under the update lock
    kServed,    // its images are served over the file (read-only process)
    kBusy,      // another process holds the update lock: nothing done
};

// Looks for the file's journal and deals with it as the rule above says: a
// process that may write takes the update lock (unless it holds it, or the
// caller does: holding), applies
// a journal that applies, removes the journal file and gives the lock back;
// a process opened for reading only serves the images of a journal that
// applies while nobody else holds the update lock. After kApplied and kServed the
// file's buffered and kept records are forgotten and the last lookup too;
// the caller reads the root section again. A journal that applies but cannot
// be written is served and the file made read-only in this process.
// REQUIRES: IFL_LOCKOFS and IFL_SWAP describe the file.
// Reads: the journal, root word 56 of the file, the lock words. Writes: the
// file (the journal's records, then flushed as krd_flush_file flushes it),
// the journal (removed), the update lock (taken
// and released when not held), KRDPHY (kept records, overlay), KRDBUF (the
// file's clean buffers), IFLTAB (IFL_NPATH; IFL_RDONLY when the journal
// cannot be written), MUNIT (the notice of an update completed, at level 2),
// the process's stop-signal hold (while the journal is applied).
KrdRecovery krd_journal_recover(std::span<int32_t> IFLTAB, bool holding = false);

// With the file's update count as the file holds it: while this process is
// served a journal's images and the file still holds that journal's mark,
// the count becomes the one the images hold; once the file holds anything
// else (another process applied the journal, or wrote since), the images
// are no longer served and the file's buffered and kept records are
// forgotten.
// Reads and writes: KRDJNL.files, KRDPHY's overlay, KRDBUF (the file's clean
// buffers).
void krd_journal_served_count(std::span<int32_t> IFLTAB, int32_t& count);

// At a clean close: the journal file is removed when this process may take
// the update lock (without waiting), after applying a journal that still
// applies; nothing when the file has none or another process holds the
// lock. Then as krd_journal_detach.
// Reads and writes: as krd_journal_recover, and krd_journal_detach.
void krd_journal_close(std::span<int32_t> IFLTAB);
