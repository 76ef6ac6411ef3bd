// The six record buffers shared by every open KRD file, and the buffered
// word transfers through them.
//
// Every word the library reads from or writes to a KRD file passes through
// these buffers. A buffer holds one 127-word record, tagged with the record
// number and the owning file's handle; it stays there until the buffer is
// needed for another record or a dump empties it.
//
// Each buffer also keeps the byte order and in-memory flag of its file, so a
// changed buffer is always written the way its own file needs, whichever file
// is being served when it is written.
//
// Below the six buffers wait the records changed since the file's records
// were last written (its batch, KRDBUF.batches): a changed buffer that must
// make room, or that a dump empties, hands its record there. This layer
// never writes a file, and knows nothing of updates: the update's owner
// (update.h) takes a batch and writes it as one whole change when the
// update ends (and at a dump).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "krd/store/ifltab.h"

constexpr int kKrdBuffers = 6;

// A changed record waiting below the buffers.
struct KrdPendingRecord {
    int32_t record = 0;
    std::array<int32_t, KRECL> words{};
};

// Words of the largest INFO block (a pathname of 392 characters).
constexpr int32_t kKrdInfoMost = krd_words(KMXPTH) + KINFFX;

// One file's changes since its records were last written. A batch written
// waits to serve the next file's changes with the memory of its vectors.
struct KrdBatch {
    bool in_use = false;      // holds a file's changes
    bool writing = false;     // being written: a dump met meanwhile leaves it
    int32_t handle = 0;
    int32_t memory = 0;
    int32_t swap = 0;
    bool sound = false;       // the open accepted the file: its records in place go through its journal
    bool durable = false;     // shared access: file and journal flushed before records in place change
    int32_t first_new = 0;    // the file size when it began: the space from there on is new
    std::array<int32_t, NPERM> root{};  // the root section as the file holds it
    // Begun by an update (krd_batch_begin): nothing of the batch reaches the
    // file before it is written whole, so the file's size on disk as first
    // asked for since (disk_bytes, -1: not asked yet) stands until then, and
    // the checks of each new record need not ask the system again.
    bool sized = false;
    int64_t disk_bytes = -1;
    int32_t disk_mode = -1;  // the file's permission bits, from the same look (-1: not looked)
    std::vector<KrdPendingRecord> recs;              // the records, in the order they came
    std::vector<std::pair<int32_t, int32_t>> index;  // (record, place in recs), ascending
};

// The buffer block. Arrays are indexed by buffer number - 1.
struct KrdBufferBlock {
    std::array<std::array<int32_t, KRECL>, kKrdBuffers> words{};
    std::array<int32_t, kKrdBuffers> record{-1, -1, -1, -1, -1, -1};  // -1: empty
    std::array<int32_t, kKrdBuffers> handle{};   // IFLTAB word 7 of the owner
    std::array<int32_t, kKrdBuffers> memory{};   // IFLTAB word 27 of the owner
    std::array<int32_t, kKrdBuffers> swap{};     // IFLTAB word 4 of the owner
    std::array<int32_t, kKrdBuffers> write{};    // 1: changes not yet on disk
    std::array<bool, kKrdBuffers> save{};        // keep: not chosen while others are free
    std::array<bool, kKrdBuffers> lock{};        // never written or emptied by a dump
    std::array<int32_t, kKrdBuffers> highest{};  // owner's MXREC when last written into
    int32_t JBUFF = 0;     // buffer (1-6) of the last record of the last transfer
    int32_t refusals = 0;  // writes refused on read-only files, over the run
    std::deque<KrdBatch> batches;           // per file with changes not yet written (a deque: each stays put)
};
extern KrdBufferBlock KRDBUF;

// Empties all six buffers and clears their flags (initialisation).
// Writes: KRDBUF (every buffer emptied without being written, its flags
// cleared, JBUFF 0; the changed records waiting below them dropped), every
// kept record (dropped).
void krd_buffers_reset();

// Statuses of the transfers: 0 done; a library error code (KrdError) when an
// error was raised and trapped; kKrdRefused when a write to a read-only file
// was refused without an error.
constexpr int32_t kKrdRefused = -1;

// Copies n words from file word address `address` into array (at least n
// words). With keep, every buffer used gets its save flag. n <= 0 does
// nothing. The address may lie up to 2000 words past the file size.
// Reads: the file through the record buffers and the changed records waiting
// below them (its size too, to tell a short last record), IFLTAB (keys, the
// root copy's file size, IFL_MXREC, the lock state). Writes: KRDBUF
// (the buffers the words pass through, JBUFF; with keep their save flags): a
// buffer taken for a record hands a change it holds to the waiting records,
// and when all six are kept they are emptied, their changes handed to the
// waiting records (nothing is written here); the kept records; KRDSET.first_error and its text after a failed
// transfer; MUNIT (traces). An address more than 2000 words past the root
// copy's file size first reads the root again (ZRDPRM) on a disk file the
// open has accepted while this process does not hold its update lock (only
// then may another process have extended it). Corrupt keys, a bad address and a failed
// read or write are library errors (ZERLOG); n beyond the array is a program
// error: a line on MUNIT and a stop through ABORT.
int32_t ZGTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Stores n words of array at file word address `address`. A negative n is a
// fill: -1 stores |array[0]| zeros (array[0] is set to 0 first); below -1
// stores array[0] into -n words. n = 0 only brings the record into a buffer.
// Records never written before are zeroed instead of read; the word after
// the last one written at the file's end gets the end marker -9630.
// Reads: the file (a record written in part is read first, except at the
// file's never-written end when written from its first word), IFLTAB (keys,
// IFL_RDONLY, IFL_NEVERW, the root copy), KRDSET.run_date and run_time.
// Writes: KRDBUF as ZGTREC does (a buffer taken hands its change to the
// waiting records), the file's batch (begun with the root copy as the file
// holds it); IFLTAB: IFL_NEVERW,
// IFL_MXREC, IFL_CHANGED, and at the first write of the open IFL_WRITTEN and
// the root copy's last-write date and time; MUNIT (traces). A read-only file: nothing stored, a line on MUNIT,
// KRDBUF.refusals raised; the 40th refusal of the run is error 130 (ZERLOG).
// Corrupt keys, a bad address and a failed read or write are library errors
// (ZERLOG); n beyond the array: a stop through ABORT.
int32_t ZPTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Hands every changed, unlocked buffer to the waiting records and empties
// buffers JMIN to 6 (JMIN below 1 counts as 1): ZBDUMP (update.h) without
// writing.
// Writes: KRDBUF (write flags, the waiting records; the unlocked buffers
// JMIN..6 emptied).
void krd_empty_buffers(std::span<int32_t> IFLTAB, int32_t JMIN);

// The batches, for the update's owner (update.h), which writes them.
//
// Hands every changed, unlocked buffer to the waiting records.
// Writes: KRDBUF (write flags, the waiting records).
void krd_buffers_to_pending();
// The file's batch, nullptr when it has none.
// Reads: KRDBUF.batches.
KrdBatch* krd_batch_of(int32_t handle, int32_t memory);
// The changes waiting for the file (of any batch, open or not).
// Reads: KRDBUF.batches.
bool krd_batch_waiting(std::span<int32_t> IFLTAB);
// An update of the file begins its batch (taking the root copy as the root
// the file holds while the batch holds no records): the file's size is
// asked afresh (another process may have written since) and stands until
// the batch is written. `durable`: the file is shared (multi-user access),
// so its update is flushed to disk.
// Writes: KRDBUF.batches.
void krd_batch_begin(std::span<int32_t> IFLTAB, bool durable);
// The waiting copy of one of the batch's records, nullptr when none.
KrdPendingRecord* krd_batch_record(KrdBatch& b, int32_t record);
// The batch's records are written or dropped: it holds none.
void krd_batch_emptied(KrdBatch& b);
// The batch holds nothing more of its file and serves the next one.
void krd_batch_retire(KrdBatch& b);
// Empties every buffer holding one of the file's records, changed or not
// (its changes are lost), with its kept records: after a write of its batch
// failed.
// Writes: KRDBUF, KRDPHY (the file's kept records).
void krd_drop_file_buffers(int32_t handle, int32_t memory);


// The six lines of the buffer table (all: with the save and lock flags and
// the highest records) on MUNIT.
void krd_buffer_table(bool all);

// Reading without the buffers: a reader that takes a run of a file's words
// straight from what was read (the regular-series reader, for the data of a
// block) asks krd_read_direct whether it may, for a run starting at word
// address `address`; when it may not, ZGTREC makes the read (and its
// reports). It may when the table's keys are intact, the file is a disk
// file, neither a buffer nor the waiting records hold unwritten changes of
// it, the address is one ZGTREC accepts without reading the root again, and
// the transfers are not traced.
bool krd_read_direct(std::span<int32_t> IFLTAB, int32_t address);

// Records `record` on (at most `most` of them) of the file as such a reader
// takes them: the words of the buffer holding `record` (in memory order),
// or else the bytes the file holds for it and for the records after it that
// no buffer holds, served and read ahead below the buffers as ZGTREC's reads
// are (krd_records_bytes: record record + k begins k x 512 bytes in;
// `reversed`: each word's bytes are in the reverse order). No buffer is
// taken. `records` is 0 when the file did not give `record` whole; the
// reader then leaves the run to ZGTREC. The bytes stay valid until the next
// read of a record.
struct KrdRecordWords {
    std::span<const std::byte> bytes;
    int32_t records = 0;
    bool reversed = false;
};
KrdRecordWords krd_record_words(std::span<int32_t> IFLTAB, int32_t record, int32_t most);

// Status of ZRDPRM and krd_root_reread: the root read does not fit the file
// while its update count holds the mark of an update being written (or left
// unfinished): the root copy stays as it was, without a report; the
// update's owner deals with the unfinished update (update.h).
constexpr int32_t kKrdRootUnfinished = -2;

// The rule of a file changed by another process: when `count` (the file's
// update count, root word 56, as the file holds it) is not the one this
// process last saw (IFL_SEEN), another process has completed an update
// since this process's buffered and kept records were read; they and the
// last lookup are forgotten, the count is taken as seen, and the result is
// true. Every update that changes a file raises that count when it ends, so
// overwrites in place are seen too, while this process's own updates keep
// its buffers.
// Writes: KRDBUF (the file's clean buffers emptied), the file's kept
// records, IFL_NPATH, IFL_SEEN, MUNIT (the trace at level 10).
bool krd_changed_elsewhere(std::span<int32_t> IFLTAB, int32_t count);

// Forgets a clean buffered copy of the file's record 1 (one changed and not
// yet written stays) and reads the 69 root words into IFLTAB words 39-107.
// Reads: the file's record 1 through the record buffers (as ZGTREC), and on a
// file the open has accepted (IFL_SOUND) the file's size. Writes: IFLTAB
// words 39-107 (the root copy); on an accepted file IFL_NEVERW and IFL_MXREC,
// raised to the file's end as the new root gives it; KRDBUF: a clean buffered
// copy of record 1 is dropped and the read takes a buffer as ZGTREC does
// (its change, possibly another open file's, goes to the waiting records);
// the kept copy of record 1 is dropped, and when the root's update count is
// not the one this process last saw (IFL_SEEN), another process has changed
// the file since: the file's clean buffers, kept records and last lookup
// (IFL_NPATH) are forgotten and the count taken as seen. A root that does
// not fit an accepted file while it is marked is kKrdRootUnfinished (above);
// otherwise it is error 11: IFL_RDONLY set, the damaged-file report on MUNIT (ZFLERR) and
// a stop through ABORT (with "ABOR" off: IFL_STATUS 11 and the result 11). A failed transfer is a library error (ZERLOG).
int32_t ZRDPRM(std::span<int32_t> IFLTAB, bool keep);

// Forgets every record of the file that the buffers hold without unwritten
// changes, so that later reads fetch them from the file again. The one place
// where a file's buffered copies are dropped because the file may have
// changed underneath them.
// Writes: KRDBUF (the file's clean, unlocked buffers emptied), the file's
// kept records (dropped).
void krd_forget_file_buffers(std::span<int32_t> IFLTAB);

// The file's handle is about to be closed: every buffer holding one of its
// records is emptied, changed or not, its waiting records and its batch are
// dropped, and its kept records too. A change that could not be written by
// now can no longer reach the file, and must never reach whatever file the
// system gives the handle next.
// Writes: KRDBUF (every buffer of the file emptied, its changes lost, its
// lock flags cleared; its waiting records and batch dropped), the file's
// kept records (dropped).
void krd_release_file_buffers(std::span<int32_t> IFLTAB);

// Words the file holds on disk (whole records, 127 words each); -1 when the
// system cannot tell. In a batch an update began (krd_batch_begin) the size
// first asked for stands until the batch is written.
// Reads: the file's size and mode (from the system, or the in-memory area).
// Writes: such a batch (the size asked for, and the mode seen with it,
// which the update's journal takes).
int64_t krd_words_on_disk(std::span<int32_t> IFLTAB);

// True when the root copy in IFLTAB describes a file of the real file's
// size: the directory kind and parameters are possible, the bins, the next
// bin, the compression record and the tag index lie inside the file size,
// and the file size exceeds the words on disk by no more than the records of
// one interrupted update (the records this process holds changed and has not
// written yet count as on disk).
// Reads: the root copy in IFLTAB, the file's size, KRDBUF (the file's
// changed records).
bool krd_root_fits_file(std::span<int32_t> IFLTAB);

// The same check of root words 1 to 69 (`words`) against a file of
// `on_disk` words (-1: unknown), such as a root not yet in the file.
bool krd_root_fits(std::span<const int32_t> words, int64_t on_disk);

// After the root copy was read again from an accepted file: checks it
// against the file (a root that does not fit is the damaged-file report,
// error 11, and the file becomes read-only; while it is marked, the copy
// `before` is put back and the status is kKrdRootUnfinished) and takes over
// the end of the file that other processes may have moved. 0, or the
// status.
// Reads: IFL_SOUND, the root copy, the file's size. Writes: IFL_NEVERW and
// IFL_MXREC (raised); a root that does not fit: IFL_RDONLY, the damaged-file
// report on MUNIT and error 11 (ZFLERR; with "ABOR" off also IFL_STATUS 11).
int32_t krd_root_reread(std::span<int32_t> IFLTAB, std::span<const int32_t> before);
