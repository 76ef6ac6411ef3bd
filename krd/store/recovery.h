// A journal found beside a KRD file: whether it belongs to the file as it
// stands, and what a process does with it (applies it, serves its images,
// reads the file as it stands, refuses the file, removes it), with the
// notices that name it. Part of the update's owner (update.h); the
// journal's format and file are journal.h's.
//
// A journal applies to the file when its checksum holds, its state is live,
// the file holds the space the update added as the journal's checksum of it
// says (single-user access writes that space before the journal and does
// not copy it there; shared access copies it), and the file's root record
// (word 56 aside) is, byte by byte, the journal's root before the update,
// that root with the update's id in words 58-59 (the mark written), or the
// root after the update (a root write torn), with word 56 the count before
// the update or the mark; or the root after with word 56 the final count,
// while the journal is live (the records may not all be on disk yet); word
// 56, too, may be torn, each byte one of the two counts. A file marked with
// another update's id is that update's: no other journal binds to it, a
// twin's, a restored one or one written through another name of the file.
// The journal's root after the update is checked as a root read from the
// file is, and every run against it; one that fails is damaged. Writing the
// journal's images again, the root with the mark and then the final count,
// gives the new version whole, as often as it is done. The process that
// applies it holds the update lock: at the open, at a read that finds a
// mark with the update lock free, at an update's begin, at the close; it
// flushes the file and removes the journal. A process that cannot write
// the file serves the journal's images over the file's records instead, and
// so reads the new version too (a torn final count among them). A journal
// of an earlier build applies as that build had it (journal.h).
// A file whose word 56 holds a mark, with the update lock free, whose
// journal is missing (or empty: made and never written) or another
// update's, is read as it stands, with a warning naming the journal (once
// an open) and the run's failure noted; its updates are refused, nothing
// written, until the journal is back or krd_take_as_it_stands takes the
// file. One whose journal cannot be read, is no regular file of one link,
// or is damaged is refused: nothing is read or written and nothing removed
// until the journal is mended or the file taken as it stands (the open
// fails with kOpenJournal, a read or an update with the status word
// kErrJournal), with a message naming the journal and why. Without a mark
// nothing in place was written: the file is read as it stands; a live
// journal that does not apply, or a damaged one, is reported at the open
// and left, and the next update removes it (saying so) to make its own;
// one that cannot be read or is no regular file of one link bars updates,
// with a message, until it is taken away. An ended journal is reused by the
// next update or removed at the close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "krd/store/journal.h"

// The images of a journal this process serves over its file (the overlay of
// physio.h): word 56 as the file holds it meanwhile (before the update or
// its mark), and as the images hold it.
struct KrdServedJournal {
    int32_t handle = -1;
    int32_t old = 0;
    int32_t mark = 0;
    int32_t count = 0;
    int32_t seen = 0;  // word 56 as the file held it when the serving began (a torn count too)
};

// KRDRCV: what this process found of the journals beside its files: the
// journals it serves, the files refused or read as they stand, and the
// journal read last.
struct KrdRecoveryBlock {
    std::vector<KrdServedJournal> served;
    std::vector<int32_t> refused;       // files whose reads and updates their journal refuses (reported once)
    std::vector<int32_t> as_it_stands;  // files read as they stand, their journal missing (warned once)
    KrdJournal found;                   // the journal found beside a file, as read
};
extern KrdRecoveryBlock KRDRCV;

// What a process found of an update left unfinished.
enum class KrdRecovery {
    kNone,      // nothing to do: no journal, or one that does not apply
    kApplied,   // the journal was applied (or dropped) under the update lock
    kServed,    // its images are served over the file (read-only process)
    kBusy,      // another process holds the update lock: nothing done
    kRefused,   // the file holds a mark its journal cannot complete: refused
    kAsItStands,  // the file holds a mark whose journal is missing or another update's: read as it stands
};

// At the open: looks for the file's journal and settles it as the rule
// above says, taking the update lock without waiting (a process opened for
// reading only makes sure nobody holds it): a journal that applies is
// applied, the file flushed and the journal removed (kApplied), or, read
// only, served over the file (kServed); when its write or flush fails, that
// is a failed write the run goes on after (noted, and named on standard
// error): the journal is served and the file made read-only in this process
// (a flush that failed leaves the journal live). A mark whose journal is
// missing or another update's is kAsItStands, the warning written and the
// run's failure noted; one whose journal is unusable is kRefused, reported
// with the journal named; a live journal that does not apply, a damaged
// one, and one no update may replace are reported and left. After kApplied
// and kServed the file's buffered and kept records are forgotten and the
// last lookup too; the caller reads the root section again.
// REQUIRES: IFL_LOCKOFS and IFL_SWAP describe the file; its journal is
// attached (krd_journal_attach).
// Reads: the journal, the file's root record, the lock words. Writes: the
// file (the journal's records, then flushed), the journal (removed), the
// update lock (taken and released), KRDPHY (kept records, overlay), KRDBUF
// (the file's clean buffers), KRDRCV, IFLTAB (IFL_NPATH; IFL_RDONLY when the
// journal cannot be written; IFL_STATUS kErrJournal when refused), MUNIT
// (the notices at level 1 and 2), the process's stop-signal hold (while the
// journal is applied); a noted failure (note_failure: read as it stands, or
// after a failed write, then with a line on standard error).
KrdRecovery krd_recover(std::span<int32_t> IFLTAB);

// Once the update lock is this process's: the root section read again
// (ZRDPRM), and a journal beside the file settled as krd_recover does.
// False when the journal bars the update (`updating`: an update begins,
// and a journal whose write failed, now served, is error 40 too; else a
// read looks again), with the refusal or the notice said; a journal that
// does not apply, or a damaged one, is removed to make room for the
// update's own (saying so).
// Reads and writes: as krd_recover and ZRDPRM; ZERLOG (error 40).
bool krd_settle_under_lock(std::span<int32_t> IFLTAB, bool updating);

// A read met a mark with the update lock free (the update's process died;
// `holding`: this process holds the update lock): its journal, when it
// applies, gives the new version (written into the file, or served over it,
// kApplied or kServed); when it cannot, the read is refused (kRefused) or
// goes on over the file as it stands (kAsItStands, with the warning);
// kBusy when another process holds the update lock.
// Reads and writes: as krd_recover.
KrdRecovery krd_dead_update(std::span<int32_t> IFLTAB, bool holding);

// The refusal is over (the journal came back and applied, or the mark is
// gone): IFL_STATUS kErrJournal cleared, the refusal forgotten.
// Writes: IFL_STATUS, KRDRCV.refused.
void krd_refusal_over(std::span<int32_t> IFLTAB);

// With the file's update count as the file holds it (`count`): while this
// process is served a journal's images and the file still holds a count that
// journal applies to, the count becomes the one the images hold; once the
// file holds anything else (another process applied the journal and wrote
// since), the images are no longer served and the file's buffered and kept
// records are forgotten, and the last lookup too.
// Writes: KRDRCV.served, KRDPHY's overlay, KRDBUF, IFL_NPATH.
void krd_served_count(std::span<int32_t> IFLTAB, int32_t& count);

// Serves the journal's images over the file of `handle`: its runs and the
// root after the update (with the final count); `seen`: word 56 as the file
// holds it now.
// Writes: KRDPHY's overlay of the handle, KRDRCV.served.
void krd_serve_journal(int32_t handle, const KrdJournal& jn, int32_t seen);

// At a clean close, when this process may take the update lock (without
// waiting): a journal that still applies is applied, an ended one removed;
// any other is left.
// Reads and writes: as krd_recover.
void krd_settle_at_close(std::span<int32_t> IFLTAB);

// The file's handle is about to be closed: the images served over the file
// (if any) are dropped, and its refusal and warning are over.
// Writes: KRDRCV, KRDPHY's overlay of the handle.
void krd_recovery_forget(int32_t handle);

// Takes the file as it stands when it carries the mark of an update left
// unfinished that its journal cannot complete (the journal missing, another
// update's, or unusable): under the update lock, taken without waiting,
// word 56 gets a count past the mark and words 58-59 a new id, in one
// write, and the file is flushed; its reads and updates go on as usual from
// then, and no journal written before applies to it. A journal that
// applies now is applied instead. 0, or 1 when the file cannot be taken (read
// only, another process updating it, a failed write), said.
// Reads: the journal, the file's root record, the lock words. Writes: the
// file (words 56-59, flushed), the update lock (taken and released),
// KRDRCV (the refusal and the warning over), KRDBUF and KRDPHY (what was read
// of the file forgotten), IFLTAB (the root copy, IFL_SEEN, IFL_STATUS),
// MUNIT, the process's stop-signal hold.
// REQUIRES: no update of the file runs.
int32_t krd_take_as_it_stands(std::span<int32_t> IFLTAB);

// The line that names a journal in a notice: " Journal: ", its name and,
// when given, what it is ("is missing", "is damaged: ...").
// Writes: MUNIT.
void krd_journal_line(const KrdJournalFile& j, std::string_view why = {});

// A failed write the run goes on after (the file read from its journal, or
// an update whole in the file whose journal could not be marked ended),
// reported in the listing already: the run has failed (its exit status says
// so), and standard error names the file and the system's reason.
// Writes: a noted failure, standard error.
void krd_failed_write_goes_on(std::string_view name);

// Writes the root image (KRECB bytes as the file holds them) with `mark` in
// word 56, then word 56 alone with `count`: the last two writes of an
// update, of its undoing, and of a journal applied. 0, or the failed
// write's status.
// Writes: the file's root record.
int32_t krd_write_root_and_count(int32_t handle, std::span<const std::byte> root_image, int32_t mark,
                                 int32_t count, int32_t swap);
