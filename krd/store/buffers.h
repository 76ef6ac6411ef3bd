// The six record buffers shared by every open KRD file, and the buffered
// word transfers through them.
//
// Every word the library reads from or writes to a KRD file passes through
// these buffers. A buffer holds one 127-word record, tagged with the record
// number and the owning file's handle; it stays there until the buffer is
// needed for another record or a dump empties it. Changed buffers reach the
// disk when they must make room or at ZBDUMP (the end of every update).
//
// Each buffer also keeps the byte order and in-memory flag of its file, so a
// changed buffer is always written the way its own file needs, whichever file
// is being served when it is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "krd/store/ifltab.h"

constexpr int kKrdBuffers = 6;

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
};
extern KrdBufferBlock KRDBUF;

// Empties all six buffers and clears their flags (initialisation).
// Writes: KRDBUF (every buffer emptied without being written, its flags
// cleared, JBUFF 0), every kept record (dropped).
void krd_buffers_reset();

// Statuses of the transfers: 0 done; a library error code (KrdError) when an
// error was raised and trapped; kKrdRefused when a write to a read-only file
// was refused without an error.
constexpr int32_t kKrdRefused = -1;

// Copies n words from file word address `address` into array (at least n
// words). With keep, every buffer used gets its save flag. n <= 0 does
// nothing. The address may lie up to 2000 words past the file size.
// Reads: the file through the record buffers (its size too, to tell a short
// last record), IFLTAB (keys, the root copy's file size, IFL_MXREC),
// KRDUPD.inside_update. Writes: KRDBUF (the buffers the words pass through,
// JBUFF; with keep their save flags): a buffer taken for a record may first
// have its change written to its own file, which may be another open file's,
// and when all six are kept a dump (ZBDUMP) writes every changed buffer and
// empties them; the kept records; KRDSET.first_error and its text after a
// failed transfer; MUNIT (traces). An address more than 2000 words past the
// root copy's file size first reads the root again (ZRDPRM), outside an
// update, on a file the open has accepted. Corrupt keys, a bad address and a
// failed read or write are library errors (ZERLOG); n beyond the array is a
// program error: a line on MUNIT and a stop through ABORT.
int32_t ZGTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Stores n words of array at file word address `address`. A negative n is a
// fill: -1 stores |array[0]| zeros (array[0] is set to 0 first); below -1
// stores array[0] into -n words. n = 0 only brings the record into a buffer.
// Records never written before are zeroed instead of read; the word after
// the last one written at the file's end gets the end marker -9630.
// Reads: the file (a record written in part is read first, except at the
// file's never-written end when written from its first word), IFLTAB (keys,
// IFL_RDONLY, IFL_NEVERW, the root copy's file size), KRDSET.run_date and
// run_time. Writes: KRDBUF as ZGTREC does (a buffer taken may first be
// written out; before a record far past the file's end, every changed buffer
// above the last record written goes out first); IFLTAB: IFL_NEVERW,
// IFL_MXREC, IFL_CHANGED, and at the first write of the open IFL_WRITTEN and
// the root copy's last-write date and time; in an update of shared access,
// the update mark before anything is stored (krd_mark_update); MUNIT
// (traces). A read-only file: nothing stored, a line on MUNIT,
// KRDBUF.refusals raised; the 40th refusal of the run is error 130 (ZERLOG).
// Corrupt keys, a bad address and a failed read or write are library errors
// (ZERLOG); n beyond the array: a stop through ABORT.
int32_t ZPTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Puts a word into a buffered copy of its record, if there is one, without
// marking the buffer changed.
// Writes: KRDBUF (the word of a buffered copy of the file's record).
void krd_patch_buffered_word(std::span<int32_t> IFLTAB, int32_t address, int32_t value);

// Writes one word at file word address `address` straight to the file,
// ahead of whatever the buffers hold, and into a buffered copy of its
// record. 0, or the write error's status (reported as ZPTREC's).
// Writes: the file (the word; an in-memory file cannot take it: a write
// error), the kept and buffered copies of its record; a failed write: its
// report on MUNIT, KRDSET.first_error and its text, error 40 (ZERLOG).
int32_t krd_write_word_through(std::span<int32_t> IFLTAB, int32_t address, int32_t value);

// Writes every changed buffer (new records first, then record 1, then runs
// of consecutive records, then the rest) and empties buffers JMIN to 6
// (JMIN 0 counts as 1; an illegal JMIN is reported and counts as 1).
// Writes: every changed, unlocked buffer to its own file, whichever open file
// it belongs to (the served file's records go out as krd_mark_before_write
// needs and raise its IFL_MXREC), the kept copies of the records written,
// KRDBUF (write flags; the unlocked buffers JMIN..6 emptied), MUNIT (traces;
// the illegal-JMIN line at any level). A failed write is error 40 of the
// served file (ZERLOG), whichever file the buffer belongs to.
int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN);

// Reading without the buffers: a reader that takes a run of a file's words
// straight from what was read (the regular-series reader, for the data of a
// block) asks krd_read_direct whether it may, for a run starting at word
// address `address`; when it may not, ZGTREC makes the read (and its
// reports). It may when the table's keys are intact, the file is a disk
// file, no buffer holds unwritten changes of it, the address is one ZGTREC
// accepts without reading the root again, and the transfers are not traced.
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

// Forgets a clean buffered copy of the file's record 1 and reads the 69 root
// words into IFLTAB words 39-107.
// Reads: the file's record 1 through the record buffers (as ZGTREC), and on a
// file the open has accepted (IFL_SOUND) the file's size. Writes: IFLTAB
// words 39-107 (the root copy); on an accepted file IFL_NEVERW and IFL_MXREC,
// raised to the file's end as the new root gives it; KRDBUF: a clean buffered
// copy of record 1 is dropped and the read takes a buffer as ZGTREC does
// (which may first write changed buffers to their files, possibly another
// open file's); the kept copy of record 1 is dropped, and when the root's update
// count is not the one this process last saw (krd_root_count_read) the
// file's clean buffers and kept records too. A root that does not fit
// an accepted file is error 11: IFL_RDONLY set, the damaged-file report on
// MUNIT (ZFLERR) and a stop through ABORT (with "ABOR" off: IFL_STATUS 11 and
// the result 11). A failed transfer is a library error (ZERLOG).
int32_t ZRDPRM(std::span<int32_t> IFLTAB, bool keep);

// Forgets every record of the file that the buffers hold without unwritten
// changes, so that later reads fetch them from the file again. The one place
// where a file's buffered copies are dropped because the file may have
// changed underneath them.
// Writes: KRDBUF (the file's clean, unlocked buffers emptied), the file's
// kept records (dropped).
void krd_forget_file_buffers(std::span<int32_t> IFLTAB);

// The file's handle is about to be closed: every buffer holding one of its
// records is emptied, changed or not, and its kept records are dropped. A
// change that could not be written by now can no longer reach the file, and
// must never reach whatever file the system gives the handle next.
// Writes: KRDBUF (every buffer of the file emptied, its changes lost, its
// lock flags cleared), the file's kept records (dropped).
void krd_release_file_buffers(std::span<int32_t> IFLTAB);

// Words the file holds on disk (whole records, 127 words each); -1 when the
// system cannot tell.
// Reads: the file's size (from the system, or the in-memory area).
int64_t krd_words_on_disk(std::span<int32_t> IFLTAB);

// True when the root copy in IFLTAB describes a file of the real file's
// size: the directory kind and parameters are possible, the bins, the next
// bin, the compression record and the tag index lie inside the file size,
// and the file size exceeds the words on disk by no more than the records of
// one interrupted update.
// Reads: the root copy in IFLTAB, the file's size.
bool krd_root_fits_file(std::span<int32_t> IFLTAB);

// After the root copy was read again from an accepted file: checks it
// against the file (a root that does not fit is the damaged-file report,
// error 11, and the file becomes read-only) and takes over the end of the
// file that other processes may have moved. 0, or the error code.
// Reads: IFL_SOUND, the root copy, the file's size. Writes: IFL_NEVERW and
// IFL_MXREC (raised); a root that does not fit: IFL_RDONLY, the damaged-file
// report on MUNIT and error 11 (ZFLERR; with "ABOR" off also IFL_STATUS 11).
int32_t krd_root_reread(std::span<int32_t> IFLTAB);
