// The update of a KRD file: its one owner. Every change to a file is one
// update, begun and ended through one bracket (KrdUpdate, ZMULTU beneath
// it); in between its changed records wait below the record buffers
// (buffers.h), and at its end they are written as one whole change that a
// crash, a torn write, a full disk or a failing write at any point leaves
// old or new. The owner's jobs, one to a file:
//   update.h       begin and end of an update: the update lock and the
//                  file's access mode, the state of each file's update, the
//                  bracket, and the writing of the updates that ended;
//   commit.h       the commit: an update's records written in its steps,
//                  through the file's journal (journal.h, its format and
//                  file only);
//   recovery.h     a journal found beside the file: whether it belongs to
//                  the file as it stands, and what is done with it;
//   readversion.h  one read of a record set from one version of the file,
//                  and the changes other processes make between reads.
//
// The update lock (multiuser.h) is held from an update's begin to its end;
// a file in single-user access keeps it between its updates until another
// process asks for the file, and then changes to multi-user access, which
// releases it after every update. Stop signals (support/units.h) wait from
// an update's begin until its changes are written, flushed and the lock
// released. An update that begins with the root as the file holds it, in a
// file carrying the cut-off mark (ROOT_CUTOFF), counts the file afresh
// (recount.h, through the hook the open gives) into its own batch, so the
// recount is written with the update or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/recovery.h"

// The update of one file, from its begin until its records are written or
// dropped (in exclusive access they wait for the next update or the close).
struct KrdFileUpdate {
    int32_t handle = 0;
    int32_t memory = 0;
    bool running = false;  // begun and not ended: its changes wait for its end
    bool failed = false;   // a library error was raised while it ran: nothing of it is written
    bool holding = false;  // it holds stop signals until it ends
};

// KRDUPW: the updates of the open files, the whole store running, and what
// the open gives the owner.
struct KrdUpdateBlock {
    std::vector<KrdFileUpdate> files;
    int32_t whole_handle = -1;  // the file of a whole store (krd_whole_update; -1: none)
    // The records a whole store's writes named meanwhile (pathname, version):
    // their ZWRITE lines wait until the store's update is in the file.
    std::vector<std::pair<std::string, int32_t>> whole_log;
    bool stopping = false;  // the fatal stop is writing the updates that ended
    bool flushed = false;   // the updates just written were flushed to disk (shared access)
    void (*recount)(std::span<int32_t>) = nullptr;  // counts a cut-off file afresh (the open gives it)
};
extern KrdUpdateBlock KRDUPW;

// LOCK true: begin an update (with FLUSH, re-read the root section once the
// lock is taken). LOCK false: end an update (with FLUSH, write its records
// as commit.h says and flush as the mode needs, then release the update
// lock). A lock that cannot be had is library error 210.
// An update runs from the lock that begins it (once granted) to the unlock
// that ends it: its changes wait below the buffers until its end (a lock
// inside a running update begins nothing; the first unlock ends it), and so
// do stop signals (support/units.h): one hold from the begin until the
// changes are written, flushed and the lock released. The lock the open
// takes for exclusive access begins no update. A lock that finds the mark of
// an update whose process died (the lock is now this process's) applies its
// journal first (recovery.h); when that write fails, the update is error 40
// (ZERLOG) and writes nothing. An update that begins with the root as the
// file holds it, in a file carrying the cut-off mark (ROOT_CUTOFF), counts
// the file afresh (krd_recount) into its own batch, so the recount is
// written with the update or not at all. Records of the file's updates
// before it that still wait (exclusive access writes nothing at an update's
// end) are written first, so that each batch is one update whole.
// An in-memory file takes no locks and writes nothing here: only its
// update's running state.
// Reads and writes: IFLTAB (KMULT, KLOCK, IFL_LOCK2; a lock with FLUSH reads
// the root copy again, as ZRDPRM; an unlock with FLUSH after changes raises
// the update count, root word 56, in the file and sets IFL_SEEN and
// IFL_CHANGED), the file's lock words (a lock waits while another process
// updates or keeps the file), KRDUPW (the file's update), KRDBUF (the
// file's batch begun; an unlock with FLUSH writes every changed record and
// empties the buffers: ZBDUMP), the file's journal, the process's
// stop-signal hold, the file (flushed at an unlock in multi-user access and
// at the end of exclusive access: krd_flush_file), the file's kept records
// (without locks, every lock change drops them), MUNIT (traces, the wait
// and the change to multi-user access), a noted failure and a line on
// standard error after a failed write the run goes on after. A lock that
// cannot be had is error 210 (ZERLOG); a failed transfer is a library
// error (ZERLOG).
// Calls back: the recount the open gives (KRDUPW.recount).
void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH);

// Hands every changed, unlocked buffer to the waiting records, writes the
// waiting records of every file whose update has ended (krd_commit), and
// empties buffers JMIN to 6 (JMIN 0 counts as 1; an illegal JMIN is
// reported and counts as 1). The records of an update that still runs wait
// for its end: nothing of an update reaches the file before it ends.
// Writes: KRDBUF (write flags, the waiting records and batches; the unlocked
// buffers JMIN..6 emptied), KRDUPW (the updates written), the files of the
// batches written and their journals (the served file's IFL_MXREC raised),
// the kept copies of the records written, MUNIT (traces; the illegal-JMIN
// line at any level). A batch of an update during which a library error
// was raised is dropped, not written. A failed write leaves the file's
// records in place as they were (or, when even that fails, to its journal:
// the process then reads the new version from it), drops the rest of its
// file's batch and the buffers holding its records, puts the served file's
// root copy back as the file holds it, and is error 40 of the served file
// (ZERLOG), whichever file the batch belongs to.
int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN);

// The program stops on a fatal library error: the batches of updates that
// ended are written (an update cut off by the error is not), without
// reports. Reached from ZERLOG (krdlib.h) through the hook every open sets
// (krd_update_install).
// Writes: the files of those batches, KRDBUF (their records and batches),
// KRDUPW.
void krd_write_out_at_stop();

// What the open gives the owner, before the library is initialised: the
// recount of a cut-off file, which lies above this layer; the library's
// hooks (krd_set_library_hooks) are set to the owner's: its reset, its
// failed update and its writer at a fatal stop.
// Writes: KRDUPW.recount, the library's hooks.
void krd_update_install(void (*recount)(std::span<int32_t>));

// True while an update of the file runs (begun and not ended).
// Reads: KRDUPW.
bool krd_update_running(std::span<int32_t> IFLTAB);

// A library error was raised while the file's update runs: nothing of the
// update is written (a part of an update is never written), and the root
// copy becomes the root as the file held it when the update began.
// Writes: KRDUPW (the update failed), IFLTAB (the root copy).
void krd_update_failed(std::span<int32_t> IFLTAB);

// No update runs or waits (initialisation, and tests): the holds of the
// updates that ran are given back.
// Writes: KRDUPW, the process's stop-signal hold.
void krd_updates_reset();

// How a change to multi-user access is said.
enum class KrdSharedNote {
    kSilent,   // nothing
    kSaid,     // " -----KRD--- File set to multi-user access, unit:" at level 1
    kBetween,  // the same, as the check between commands (ZCKMUL) says it
};
// Single-user access (kAccessSingle) becomes multi-user access: another
// process asks for the file, or the program does. True when it changed.
// Writes: KMULT, MUNIT (the line of the note).
bool krd_to_shared_access(std::span<int32_t> IFLTAB, KrdSharedNote note);

// The open's exclusive access: all three lock words taken, without
// waiting, for the whole open (a refusal is error 210); no update begins.
// Reads and writes: as ZMULTU lock with FLUSH.
void krd_open_exclusive_access(std::span<int32_t> IFLTAB);

// The close's end of access: single-user access becomes multi-user access
// and locked access ends (KEEPLK), exclusive access is being released; then
// the update under way ends as ZMULTU unlock with FLUSH ends it, and the
// locks go.
// Reads and writes: as ZMULTU unlock with FLUSH; KMULT, IFL_KEEPLK.
void krd_close_access(std::span<int32_t> IFLTAB);

// The open has accepted a disk file, or made it: its journal's place is
// found (krd_journal_attach), and for an existing file (`recover`) an update
// left unfinished is settled (krd_recover): what was found.
// REQUIRES: IFL_LOCKOFS and IFL_SWAP describe the file.
// Reads and writes: as krd_journal_attach and krd_recover.
KrdRecovery krd_update_attach(std::span<int32_t> IFLTAB, std::string_view name, bool recover);

// At a clean close: a journal that still applies is applied, an ended one
// removed (krd_settle_at_close); then as krd_update_detach.
// Reads and writes: as krd_settle_at_close and krd_update_detach.
void krd_update_close(std::span<int32_t> IFLTAB);

// The disk file's handle is about to be closed: its journal is forgotten,
// the images served over the file (if any) are dropped, and its update (with
// its hold of stop signals) is forgotten.
// Writes: KRDJNL.files, KRDRCV, KRDPHY's overlay of the handle, KRDUPW, the
// process's stop-signal hold.
void krd_update_detach(int32_t handle);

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

// How a bracket begins its update.
struct KrdUpdateWay {
    bool later = false;      // begun by begin(), once the caller's checks pass; its end is made all the same
    bool whole = false;      // a whole store: the writers' own ends inside leave it running (krd_whole_update)
    bool read_root = true;   // the root section read again once the lock is taken (ZMULTU with FLUSH)
};

// The bracket of every update: one update of the file for the object's
// life. begin() (the constructor, unless `later`) takes the update lock
// (ZMULTU lock), holds stop signals and, for a whole store, turns whole on;
// end() turns whole off and ends the update (ZMULTU unlock with FLUSH) even
// when it never began (the end of an update refused before it began lets a
// waiting process in all the same), and is true when the update is in the
// file's hands (the file's status word 0); the ZWRITE lines a whole store's
// record writes kept are then written through `write_line` (recio.h's log
// line), dropped otherwise. The destructor of a bracket that began ends the
// update when end() was not called and then gives the hold back, so that a
// stop signal takes effect after the lines written after the end. A bracket
// inside another's update begins nothing, and its end ends that update
// unless it is whole.
// Reads and writes: as ZMULTU, KRDUPW (the whole store), and the process's
// stop-signal hold.
class KrdUpdate {
public:
    explicit KrdUpdate(std::span<int32_t> IFLTAB, KrdUpdateWay way = {});
    ~KrdUpdate();
    KrdUpdate(const KrdUpdate&) = delete;
    KrdUpdate& operator=(const KrdUpdate&) = delete;

    void begin();
    bool end(void (*write_line)(std::span<int32_t>, std::string_view, int32_t) = nullptr);

private:
    std::span<int32_t> IFLTAB;
    KrdUpdateWay way_;
    bool begun_ = false;
    bool ended_ = false;
};
