// The update of a KRD file: its one owner. Every change to a file is one
// update, begun by ZMULTU lock and ended by ZMULTU unlock; in between its
// changed records wait below the record buffers (buffers.h), and at its end
// they are written here as one whole change that a crash, a torn write, a
// full disk or a failing write at any point leaves old or new: each record
// the update touched holds its old words or its new ones, all of them, and
// the directory (root, hash table, bins, INFO blocks) agrees with the data.
// The file's format is untouched: the records already in the file are
// rewritten through the file's journal (journal.h), a file beside it.
//
// The states of an update (KrdUpdateStep) and the transitions between them,
// in their order; each transition is one function of update.cpp:
//   begin              kIdle -> kBegun: the update lock is this process's
//                      (multiuser.h), the root section is read again, a
//                      journal found beside the file is dealt with (below),
//                      and the file's batch opens;
//   (the writers change records through ZPTREC: they wait in the batch,
//   and nothing of the update reaches the file before its end)
//   lay out            -> kLaidOut: at the end, the batch's records are
//                      sorted into the space the update added past the
//                      file's end (new space: nothing points to it yet) and
//                      the records already in the file (in place), the root
//                      record apart; the mark, a count the file has never
//                      held with its top bit set, and the final count past
//                      it are chosen; the journal takes the file's
//                      permission bits as they are now;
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
//   barrier            in shared access the file goes to disk, so that the
//                      final count never reaches it before the records (a
//                      barrier that fails is a failed flush, as below);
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
// file completes it, and this process reads the journal's images (the
// overlay of physio.h) and writes the file no more.
//
// A journal found beside the file (journal.h gives its format) applies to
// the file when its checksum holds, its state is live, the file holds the
// space the update added as the journal's checksum of it says (single-user
// access writes that space before the journal and does not copy it there;
// shared access copies it), and the file's root record (word 56 aside) is,
// byte by byte, the journal's root before the update, that root with the
// update's id in words 58-59 (the mark written), or the root after the
// update (a root write torn), with word 56 the count before the update or
// the mark; or the root after with word 56 the final count, while the
// journal is live (the records may not all be on disk yet); word 56, too,
// may be torn, each byte one of the two counts. A file marked with another
// update's id is that update's: no other journal binds to it, a twin's,
// a restored one or one written through another name of the file. The
// journal's root after the update is checked as a root read from the file
// is, and every run against it; one that fails is damaged. Writing the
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
//
// In-memory files need no journal; a file being created under its
// temporary name takes its records without one, the root last, and is
// given its name only once whole (zopen.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/multiuser.h"

// The states of an update of a file, in the order its transitions take it.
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

// KRDUPW: the update's owner's state: the journals served, the whole store
// running, and the work areas of writing an update, whose memory stays from
// one update to the next.
struct KrdUpdateBlock {
    std::vector<KrdServedJournal> served;
    int32_t whole_handle = -1;  // the file of a whole store (krd_whole_update; -1: none)
    // The records a whole store's writes named meanwhile (pathname, version):
    // their ZWRITE lines wait until the store's update is in the file.
    std::vector<std::pair<std::string, int32_t>> whole_log;
    bool stopping = false;  // the fatal stop is writing the updates that ended
    bool flushed = false;   // the update just written was flushed to disk (shared access)
    std::vector<int32_t> refused;  // files whose reads and updates their journal refuses (reported once)
    std::vector<int32_t> as_it_stands;  // files read as they stand, their journal missing (warned once)
    KrdJournal found;              // the journal found beside a file, as read
    std::vector<KrdRecordOut> fresh;
    std::vector<KrdRecordOut> in_place;
    std::vector<KrdRecordOut> out;
    std::vector<const std::array<int32_t, KRECL>*> run;
    std::vector<std::byte> bytes;   // the journal being written
    std::vector<std::byte> before;  // its layout, with the records in place as the file held them
    std::vector<std::byte> images;  // records of the new space as the file holds them, for their checksum
    std::vector<KrdJournalRun> runs;
};
extern KrdUpdateBlock KRDUPW;

// LOCK true: begin an update (with FLUSH, re-read the root section once the
// lock is taken). LOCK false: end an update (with FLUSH, write its records
// as above and flush as the mode needs, then release the update lock). A
// lock that cannot be had is library error 210.
// An update runs from the lock that begins it (once granted) to the unlock
// that ends it: its changes wait below the buffers until its end (a lock
// inside a running update begins nothing; the first unlock ends it), and so
// do stop signals (support/units.h): one hold from the begin until the
// changes are written, flushed and the lock released. The lock the open
// takes for exclusive access begins no update. A lock that finds the mark of
// an update whose process died (the lock is now this process's) applies its
// journal first; when that write fails, the update is error 40 (ZERLOG) and
// writes nothing. An update that begins with the root as the file holds it,
// in a file carrying the cut-off mark (ROOT_CUTOFF), counts the file afresh
// (krd_recount) into its own batch, so the recount is written with the
// update or not at all. Records of the file's updates before it that still wait
// (exclusive access writes nothing at an update's end) are written first,
// so that each batch is one update whole.
// Nothing for an in-memory file. Reads and writes: IFLTAB (KMULT, KLOCK,
// IFL_LOCK2; a lock with FLUSH reads the root copy again, as ZRDPRM; an
// unlock with FLUSH after changes raises the update count, root word 56, in
// the file and sets IFL_SEEN and IFL_CHANGED), the file's lock words (a lock
// waits while another process updates or keeps the file), KRDBUF (the
// file's batch opened and closed; an unlock with FLUSH writes every changed
// record and empties the buffers: ZBDUMP), the file's journal, the
// process's stop-signal hold, the file (flushed at an unlock in multi-user
// access and at the end of exclusive access: krd_flush_file), the file's
// kept records (without locks, every lock change drops them), MUNIT
// (traces, the wait and the change to multi-user access), a noted failure
// and a line on standard error after a failed write the run goes on after.
// A lock that cannot be had is error 210 (ZERLOG); a failed transfer is a
// library error (ZERLOG).
void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH);

// Hands every changed, unlocked buffer to the waiting records, writes the
// waiting records of every file whose update has ended (as above), and
// empties buffers JMIN to 6 (JMIN 0 counts as 1; an illegal JMIN is
// reported and counts as 1). The records of an update that still runs wait
// for its end: nothing of an update reaches the file before it ends.
// Writes: KRDBUF (write flags, the waiting records and batches; the unlocked
// buffers JMIN..6 emptied), the files of the batches written and their
// journals (the served file's IFL_MXREC raised), the kept copies of the
// records written, MUNIT (traces; the illegal-JMIN line at any level). A
// batch of an update during which a library error was raised is dropped,
// not written. A failed write leaves the file's records in place as they
// were (or, when even that fails, to its journal: the process then reads
// the new version from it), drops the rest of its file's batch and the
// buffers holding its records, puts the served file's root copy back as the
// file holds it, and is error 40 of the served file (ZERLOG), whichever file
// the batch belongs to.
int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN);

// The program stops on a fatal library error: the batches of updates that
// ended are written (an update cut off by the error is not), without
// reports. Reached from ZERLOG (krdlib.h) through the hook the first update
// sets.
// Writes: the files of those batches, KRDBUF (their records and batches).
void krd_write_out_at_stop();

// A store made of several writers' updates is one update as the file sees
// it: while whole is on for the file, an unlock that would end its running
// update (a deletion inside the store ends its own) leaves it running, and
// the store's own unlock, after whole is off again, ends it. Record writes
// inside it keep their ZWRITE lines (krd_whole_update_line) for its end.
// Writes: KRDUPW.whole_handle; turning whole on drops the lines of an
// earlier whole store never written.
void krd_whole_update(std::span<int32_t> IFLTAB, bool whole);

// True when the file's record writes run inside a whole store: their ZWRITE
// lines wait for its end (the record's pathname and version are kept).
// Writes: KRDUPW.whole_log.
bool krd_whole_update_line(std::span<int32_t> IFLTAB, std::string_view path, int32_t version);

// The whole-store bracket: one update of the file for the object's life.
// The constructor begins it (ZMULTU lock with FLUSH), holds stop signals and
// turns whole on; end() turns whole off and ends the update (ZMULTU unlock
// with FLUSH), and is true when the update is in the file's hands (the
// file's status word 0); the ZWRITE lines its record writes kept are then
// written through `write_line` (recio.h's log line), dropped otherwise. The
// destructor ends the update when end() was not called and then gives the
// hold back, so that a stop signal takes effect after the store's lines.
// Reads and writes: as ZMULTU, and the process's stop-signal hold.
class KrdWholeUpdate {
public:
    explicit KrdWholeUpdate(std::span<int32_t> IFLTAB);
    ~KrdWholeUpdate();
    KrdWholeUpdate(const KrdWholeUpdate&) = delete;
    KrdWholeUpdate& operator=(const KrdWholeUpdate&) = delete;

    bool end(void (*write_line)(std::span<int32_t>, std::string_view, int32_t) = nullptr);

private:
    std::span<int32_t> IFLTAB;
    bool ended_ = false;
};

// Flushes the file to disk, once more after a pause when that fails. A
// failure is a failed write, even when the second flush succeeds (the
// system reports a failed write-back only once): the write-failure report
// (krd_flush_failed, physio.h) and a noted failure (support/failnote.h);
// false then.
// Writes: the file (flushed), MUNIT (the failure report, traces), a noted
// failure (note_failure).
bool krd_flush_file(std::span<int32_t> IFLTAB);

// The update count after `count` (a marked count's own count): counts stay
// below the mark bit.
int32_t krd_count_after(int32_t count);

// At a lookup outside an update: a single-user file that this process has
// written switches to multi-user access when another process waits, and
// ends the update it holds so that the waiter can go on.
// Reads: the file's waiting signal (lock word 2), IFLTAB (IFL_WRITTEN, KMULT,
// KLOCK), KRDUPD. Writes: KMULT, MUNIT (the change to multi-user access,
// traces); the update this process holds ends as ZMULTU unlock with FLUSH
// ends it, unless an update or a read is running.
void ZCKMUL(std::span<int32_t> IFLTAB);

// At a lookup outside an update, in every mode but exclusive access: when
// another process has completed an update of the file since this process's
// record buffers were last current (the file's update count, root word 56,
// differs from the one last seen), forgets the file's buffered records and
// the last lookup and reads the root section again. A mark whose update
// lock nobody holds (the update's process died) has its journal applied or
// served first. Every update that changes a file raises that count when it
// ends, so overwrites in place are seen too, while this process's own
// updates keep its buffers.
// Reads: the file's update count (straight from the file), IFL_SEEN, KRDUPD.
// Writes: after another process's update: KRDBUF (the file's clean buffers
// dropped), the file's kept records, IFL_NPATH (the last lookup forgotten),
// the root copy (ZRDPRM) and IFL_SEEN; MUNIT (traces); a journal applied
// or served as krd_recover says (a failed write of it noted, and named on
// standard error).
void krd_see_other_updates(std::span<int32_t> IFLTAB);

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
// with the journal named; a live journal
// that does not apply, a damaged one, and one no update may replace are
// reported and left. After kApplied and kServed the file's buffered and
// kept records are forgotten and the last lookup too; the caller reads the
// root section again.
// REQUIRES: IFL_LOCKOFS and IFL_SWAP describe the file.
// Reads: the journal, the file's root record, the lock words. Writes: the
// file (the journal's records, then flushed), the journal (removed), the
// update lock (taken and released), KRDPHY (kept records, overlay), KRDBUF
// (the file's clean buffers), IFLTAB (IFL_NPATH; IFL_RDONLY when the journal
// cannot be written; IFL_STATUS kErrJournal when refused), MUNIT (the
// notices at level 1 and 2), the process's stop-signal hold (while the
// journal is applied); a noted failure (note_failure: read as it stands, or
// after a failed write, then with a line on standard error).
KrdRecovery krd_recover(std::span<int32_t> IFLTAB);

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
// KRDUPW (the refusal and the warning over), KRDBUF and KRDPHY (what was read
// of the file forgotten), IFLTAB (the root copy, IFL_SEEN, IFL_STATUS),
// MUNIT, the process's stop-signal hold.
int32_t krd_take_as_it_stands(std::span<int32_t> IFLTAB);

// At a clean close, when this process may take the update lock (without
// waiting): a journal that still applies is applied, an ended one removed;
// any other is left. Then as krd_update_detach.
// Reads and writes: as krd_recover, and krd_update_detach.
void krd_update_close(std::span<int32_t> IFLTAB);

// The file's handle is about to be closed: its journal is forgotten, and
// the images served over the file (if any) are dropped.
// Writes: KRDJNL.files, KRDUPW.served, KRDPHY's overlay of the handle.
void krd_update_detach(int32_t handle);

// One read of a record set (a series, a paired-data table, a record) that
// other processes' updates may overwrite in place while it runs: the read
// is made again until it fell between two updates, so that everything it
// gives comes from one version of the file.
//
// Every update shows a marked count the file never held before it changes a
// record that a reader may read, and ends with a count raised past it;
// counts never come back. So a read whose end finds the count that this
// process last saw (IFLTAB word IFL_SEEN, which its buffered records belong
// to) read one version, and the first attempt reads on what this process
// has buffered. When the count differs, the attempt is dropped, with the
// library messages it wrote (they are held until an attempt stands), and
// made again: the next attempt waits while the count is marked and another
// process holds the update lock (an update is being written), then forgets
// everything buffered of the file and reads afresh. After a few tries the
// read asks for the file (the waiting signal) and then waits for the update
// lock, holding it while it reads; a file opened without write access cannot
// lock and keeps trying, pausing a little longer each time.
//
// A mark whose update lock nobody holds is left by an update that never
// ended (its process died): its journal, when it applies, is applied first
// (or, by a process that cannot write the file, served over it), so that
// the read gives the new version whole; otherwise (the update never wrote a
// record in place) the read goes on, and the next update replaces the mark
// with a count past it. Nested reads, reads inside an update, reads of
// in-memory files and reads under exclusive access are made once,
// unchecked; so is a read by the process that holds the update lock, which
// hands the lock to a waiting process only when the read is done. The
// lookups of a checked read leave the change check to the read.
//
// Reads: the file's update count (straight from the file), whether another
// process holds the update lock, IFL_SEEN, IFL_STATUS, KRDSET.first_error.
// Writes: KRDUPD (reading, read_handle); MUNIT: the library's messages of an
// attempt are held (krd_hold_messages) and written when it stands, dropped
// when it is made again; before an attempt afresh, the file's buffered and
// kept records, the last lookup and the root copy are forgotten and read
// again (ZRDPRM, IFL_SEEN); a dropped attempt that met damage (error 11)
// while another process rewrote the file puts IFL_STATUS and
// KRDSET.first_error back; the file's lock words 1 and 2 (taken for late
// attempts, released by the end of the read); pauses between attempts. A read
// by the holder of the update lock ends that update when it is done (ZMULTU
// unlock) in multi-user access; a journal applied or served as krd_recover
// says (a failed write of it noted, and named on standard error). A lock
// that cannot be had is error 210 (ZERLOG).
class KrdReadAttempt {
public:
    explicit KrdReadAttempt(std::span<int32_t> IFLTAB);
    ~KrdReadAttempt();
    KrdReadAttempt(const KrdReadAttempt&) = delete;
    KrdReadAttempt& operator=(const KrdReadAttempt&) = delete;

    // Before each attempt.
    void begin();
    // After each attempt: true when it stands, false when it must be made again.
    bool kept();

private:
    enum class Kind { kPlain, kOwnLock, kChecked };

    void wait_turn(bool in_progress);
    void release();

    std::span<int32_t> IFLTAB;
    Kind kind_ = Kind::kPlain;
    bool checked_ = false;    // this attempt's start count was read
    int32_t start_ = 0;       // the update count at the attempt's start
    int32_t status_ = 0;      // the file's status word before the read
    int32_t first_error_ = 0; // the library's first error before the read
    int tries_ = 0;           // attempts dropped so far
    bool fresh_ = false;      // the journal refused the read before: the file is looked at afresh
    bool signalled_ = false;  // holds the waiting signal (lock word 2)
    bool locked_ = false;     // holds the update lock for the read
};

// Runs body, a read of one record set on the file, as KrdReadAttempt says.
// The body must give the same results when made again: it sets every
// output it gives.
// Reads and writes: as KrdReadAttempt, and what body touches.
// Calls back: body, once for each attempt, until one stands.
template <class Body>
void krd_read_one_version(std::span<int32_t> IFLTAB, Body&& body) {
    KrdReadAttempt attempt(IFLTAB);
    do {
        attempt.begin();
        body();
    } while (!attempt.kept());
}
