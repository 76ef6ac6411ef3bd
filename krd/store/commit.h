// The commit of an update: its changed records (its batch, buffers.h)
// written into the file as one whole change that a crash, a torn write, a
// full disk or a failing write at any point leaves old or new: each record
// the update touched holds its old words or its new ones, all of them, and
// the directory (root, hash table, bins, INFO blocks) agrees with the data.
// The file's format is untouched: the records already in the file are
// rewritten through the file's journal (journal.h), a file beside it. Part
// of the update's owner (update.h), which runs a commit at an update's end.
//
// The steps of a commit (KrdUpdateStep) and the transitions between them,
// in their order; each transition is one member function of commit.cpp:
//   lay out            kBegun -> kLaidOut: the batch's records are sorted
//                      into the space the update added past the file's end
//                      (new space: nothing points to it yet) and the records
//                      already in the file (in place), the root record
//                      apart; the mark, a count the file has never held
//                      with its top bit set, and the final count past it
//                      are chosen; the journal takes the file's permission
//                      bits as they are now;
//   open journal       -> kJournalOpened: the journal made, exclusively
//                      (or, in shared access, the ended one of the update
//                      before taken for reuse): an update whose journal
//                      cannot be made is refused before anything of it
//                      reaches the file;
//   write new space    -> kNewSpaceWritten: the records of the new space;
//   take before-images the records in place and the root record as the file
//                      holds them, kept in memory for undoing and for the
//                      journal;
//   write journal      -> kJournalWritten: the journal, whole, in one write
//                      (journal.h: the root before and after, the records in
//                      place; in shared access also the new space, and the
//                      write is on disk, with a new journal's name, before
//                      anything follows);
//   mark               -> kMarked: root words 56-59 take the mark, which
//                      other processes' readers wait on, and the update's
//                      id, in one write: from here a mark always means that
//                      a whole journal exists, and the file is this
//                      update's alone;
//   write in place     -> kInPlaceWritten: the records in place, in runs;
//   write root         -> kRootWritten: the root record with the mark still
//                      in word 56;
//   barrier            -> kBarrier: in shared access the file goes to disk,
//                      so that the final count never reaches it before the
//                      records (a barrier that fails is a failed flush, as
//                      below);
//   count              -> kCounted: word 56 alone with the final count;
//   flush              -> kFlushed: in shared access the file goes to disk
//                      (a flush that fails is a failed write: the journal
//                      stays live and the update is not durable);
//   end                -> kEnded: the journal is marked ended in shared
//                      access (it stays beside the file for the next update,
//                      and the update lock is released only after this),
//                      removed in single-user access.
// A journal that cannot be marked ended is a failed write the run goes on
// after (the update is whole in the file): it is removed instead.
// Every update marks, in every access mode. In single-user access nothing
// is flushed: a crash of the process leaves old or new; a power cut may
// lose what the system had not yet written (README).
// A failure before the mark leaves the old version (kNotWritten; a journal
// written is removed). A failure from the mark on is undone (kUndone): the
// records as they were, the root as it was with the mark, then word 56
// with a count past the final count, so the file is the old version again
// and readers see that it changed. When undoing fails too, the update is
// left to its journal (kLeftToJournal): the next process to lock or open the
// file completes it (recovery.h), and this process reads the journal's
// images (the overlay of physio.h) and writes the file no more.
//
// In-memory files need no journal; a file being created under its
// temporary name takes its records without one, the root last, and is
// given its name only once whole (zopen.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"

// The steps of an update of a file, in the order its transitions take it.
enum class KrdUpdateStep {
    kIdle,             // no update of the file runs
    kBegun,            // the update lock held, the root read again; changes wait in the batch
    kLaidOut,          // the batch sorted into new space, records in place and root; mark and count chosen
    kJournalOpened,    // the journal made (or the ended one taken for reuse), still empty of this update
    kNewSpaceWritten,  // the records past the file's old end are in the file
    kJournalWritten,   // the journal is whole beside the file
    kMarked,           // word 56 holds the mark
    kInPlaceWritten,   // the records already in the file are rewritten
    kRootWritten,      // the root record, with the mark in word 56
    kBarrier,          // shared access: the records in place and the root are on disk
    kCounted,          // word 56 holds the final count: the update is whole
    kFlushed,          // shared access: the file is on disk
    kEnded,            // the journal is marked ended or removed; the update is done
    kNotWritten,       // failed before the mark: the old version
    kUndone,           // failed from the mark on and undone: the old version, its count raised
    kLeftToJournal,    // failed and not undone: the journal stands, this process reads its images
};

// A record of an update as it is written: its number and its words
// (nullptr: a record of zeros left to the file's hole).
struct KrdRecordOut {
    int32_t record = 0;
    const std::array<int32_t, KRECL>* words = nullptr;
};

// KRDCMT: the work areas of writing an update, whose memory stays from one
// update to the next.
struct KrdCommitBlock {
    std::vector<KrdRecordOut> fresh;
    std::vector<KrdRecordOut> in_place;
    std::vector<KrdRecordOut> out;
    std::vector<const std::array<int32_t, KRECL>*> run;
    std::vector<std::byte> bytes;   // the journal being written
    std::vector<std::byte> before;  // its layout, with the records in place as the file held them
    std::vector<std::byte> images;  // records of the new space as the file holds them, for their checksum
    std::vector<KrdJournalRun> runs;
    KrdJournal left;                // the journal an update is left to, as this process serves it
};
extern KrdCommitBlock KRDCMT;

// Writes the batch of an update that has ended (or records written outside
// any update) as one whole change, through the steps above: 0, or the
// failed write's error, reported unless quiet (the report of ZBDUMP and
// error 40 of the served file, ZERLOG). `flushed`: the commit flushed the
// file to disk (shared access), even when that failed. IFLTAB is the file
// being served (empty at a fatal stop); when the batch is its file's, its
// MXREC follows the records written, its root copy follows the update's id
// and count, and after a failure it is the file's again.
// Reads: the batch, the file (the records in place as it holds them; its
// mode), the journal's place (KRDJNL). Writes: the file, its journal
// (journal.h), KRDCMT, KRDPHY (kept records, the overlay of a journal left
// to), IFLTAB as above (IFL_MXREC, the root copy, IFL_SEEN, IFL_NEVERW),
// MUNIT (reports), a noted failure and a line on standard error after a
// failed write the run goes on after.
int32_t krd_commit(std::span<int32_t> IFLTAB, KrdBatch& b, bool quiet, bool& flushed);
