// Physical record transfer: word addresses and records, whole-record reads
// and writes on disk or in memory, byte reversal and double-word exchange,
// and flushing a file to disk.
//
// Word address a (from 1) lies in record (a - 1) / 127 + 1 at word
// a - 127 x (record - 1). Record r occupies the 512 bytes from byte
// (r - 1) x 512: its 127 words and 4 bytes that belong to no record. A record
// read takes 508 bytes, a record write sends all 512 (the last 4 are zero).
//
// Statuses: 0 success, negative failure. The transfers never stop the run;
// a failed disk transfer puts the system's last error into the library's
// first error code and text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "krd/store/ifltab.h"

// In-memory files: 10 slots (1-10), each a growable area laid out like a
// disk file. Unreachable from this program; bounds-checked throughout.
constexpr int kKrdMemorySlots = 10;

// Records read ahead (krd_read_record) are kept in a few runs of
// consecutive records.
constexpr int kKrdKeptRuns = 8;
constexpr int32_t kKrdKeptLargest = 256;  // records of the largest transfer

// One run of consecutive records of one file, as the file held them (or as
// this process has written them since).
struct KrdKeptRun {
    int32_t handle = 0;  // the file's handle
    int32_t first = 0;   // the first record held
    int32_t whole = 0;   // records held; 0: the run holds nothing
    int32_t skip = 0;    // records at the front of `bytes` no longer held
    int32_t window = 0;  // records its read asked for
    uint64_t used = 0;   // when last served, for replacing the least recent
    std::array<std::byte, static_cast<std::size_t>(kKrdKeptLargest) * KRECB> bytes;
};

// Records served over what a file holds (krd_overlay_set): the new records
// of an update whose writer is gone, for a process that cannot write them
// into the file itself.
struct KrdOverlay {
    int32_t handle = -1;            // -1: none
    std::vector<int32_t> records;   // each once
    std::vector<std::byte> bytes;   // KRECC bytes each, as the file would hold them
};

// KRDPHY: the physical layer's state. Every member starts at zero.
struct KrdPhysioBlock {
    std::array<std::vector<std::byte>, kKrdMemorySlots> memory;  // in-memory file areas, slot n at n - 1
    std::array<KrdKeptRun, kKrdKeptRuns> runs;
    uint64_t clock = 0;
    // Reads that went to a file, and the bytes they brought, over the run.
    int64_t file_reads = 0;
    int64_t bytes_read = 0;
    std::vector<std::byte> run_bytes;  // work area of krd_write_run, kept between calls
    std::vector<KrdOverlay> overlays;
};
extern KrdPhysioBlock KRDPHY;

// Reads record `record` of a disk file into buffer (count words, at most 127).
// With swap, every word has its bytes reversed. A short read (the record lies
// at or beyond the end of the file) gives status -1; the words not read are
// zero.
// Reads: the file (straight, never the kept records). Writes: MUNIT (traces);
// KRDPHY's count of reads; after a short read KRDSET.first_error and its text
// (the system's error).
void ZPHRD(int32_t handle, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t swap,
           int32_t& status);
// Writes buffer (count words, at most 127) as record `record` of a disk file,
// padded with zeros to 512 bytes; with swap, bytes reversed. A short or failed
// write gives -1 and a report at level 1 or more.
// Writes: the file; KRDPHY: kept copies of the record follow it, and a
// record written just after a kept run's last record joins the run; MUNIT
// (traces); a failed write: the file's kept records dropped,
// KRDSET.first_error and its text, the report on MUNIT.
void ZPHWR(int32_t handle, int32_t record, std::span<const int32_t> buffer, int32_t count,
           int32_t swap, int32_t& status);

// The most records one krd_write_run sends.
constexpr int32_t kKrdRunLargest = 1024;

// Writes consecutive records of a disk file, `records[k]` as record
// first + k, each as ZPHWR writes one (127 words, with swap bytes reversed,
// padded to 512 bytes), in one write call (at most kKrdRunLargest records).
// status 0, or -1 when the call took fewer bytes than the run (the report
// of ZPHWR, with the run's byte counts).
// Writes: the file; KRDPHY (its work area for the bytes; kept copies follow
// the records written, and a record written just after a kept run's last
// record joins it); MUNIT (the trace line of each record); a failed write:
// the file's kept records dropped, KRDSET.first_error and its text, the
// report on MUNIT.
void krd_write_run(int32_t handle, int32_t first, std::span<const std::array<int32_t, KRECL>* const> records,
                   int32_t swap, int32_t& status);

// A write to the handle's file (or to a file that serves it) that moved
// `written` of `requested` bytes: the file's kept records go (what it holds
// there is unknown), the system's error becomes the library's, and the
// report " ********* KRD ******** ERROR DURING WRITE" at level 1 or more.
// Writes: KRDPHY (the kept records of the handle), KRDSET.first_error and
// its text, MUNIT.
void krd_write_failed(int32_t handle, int32_t requested, int32_t written);

// A flush of the handle's file that failed (even when a later one
// succeeded: the system reports a failed write-back once): the file's kept
// records go, the system's error becomes the library's, and at level 1 or
// more the write-failure report " ********* KRD ******** ERROR DURING
// WRITE" with the flush-error lines.
// Writes: KRDPHY (the kept records of the handle), KRDSET.first_error and
// its text, MUNIT.
void krd_flush_failed(int32_t handle, int32_t unit, int32_t status);

// The bytes of `records` consecutive records as krd_write_run sends them
// (KRECB each, with swap reversed), into `bytes` (KRECB x the records).
// Writes: MUNIT (the trace line of each record).
void krd_record_bytes(int32_t handle, int32_t first, std::span<const std::array<int32_t, KRECL>* const> records,
                      int32_t swap, std::span<std::byte> bytes);

// Writes records already in the file's byte form (KRECB bytes each, as
// krd_record_bytes makes them) from record `first` on, in one write call:
// status 0, or -1 when the call took fewer bytes (the report of ZPHWR).
// Writes: the file, the kept copies as krd_write_run; a failed write as
// krd_write_run's.
void krd_write_bytes(int32_t handle, int32_t first, std::span<const std::byte> bytes, int32_t& status);

// A record of zeros that the file holds as a hole (a write past its end
// leaves the records between unwritten): kept copies follow it as they
// follow a record written.
// Writes: KRDPHY (the kept records).
void krd_keep_zeros(int32_t handle, int32_t record);

// Writes record images already in the file's byte form from record `first`
// on, as krd_write_bytes does, in calls of at most kKrdRunLargest records:
// 0, or the status of the first that failed (`failed`: its first record).
// Writes: as krd_write_bytes.
int32_t krd_write_image_run(int32_t handle, int32_t first, std::span<const std::byte> bytes, int32_t& failed);

// Word `word` (from 1) of a record image as the file holds it (4 bytes each;
// swap: in the other byte order), and the same word set.
int32_t krd_image_word(std::span<const std::byte> image, int32_t word, int32_t swap);
void krd_set_image_word(std::span<std::byte> image, int32_t word, int32_t value, int32_t swap);

// Writes one word at word address `address` of a disk file, and into any
// copy of its record kept in memory: status 0, or -1 with the write report.
// Writes: the file, the kept copy of the record (KRDPHY), MUNIT (traces); a
// failed write as ZPHWR's.
void krd_write_word(int32_t handle, int32_t address, int32_t value, int32_t swap, int32_t& status);

// Writes words from word address `address` on, all inside one record, in
// one write call: `bytes` as the file holds them (4 each). Status 0, or -1
// with the write report.
// Writes: as krd_write_word.
void krd_write_words_bytes(int32_t handle, int32_t address, std::span<const std::byte> bytes, int32_t& status);

// Reads record `record` of a disk file as ZPHRD does (same words, status and
// trace line), bringing the records after it into memory in the same
// transfer and serving later reads of them from there. The record buffers
// read through this.
// Reads: the file, or a record kept from an earlier read of it (kept records
// are served only while this process's record buffers could still hold them
// unchanged: never once the file may have changed under them).
// Writes: KRDPHY: the kept records (a read from the file replaces the least
// recently served run) and the count of reads; MUNIT (traces); after a short
// read from the file KRDSET.first_error and its text.
void krd_read_record(int32_t handle, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t swap,
                     int32_t& status);
// Records `record` (from 1) on of a disk file as the file holds them,
// served and read ahead as krd_read_record does, for a reader that takes
// the words straight from them: the bytes from the record's first byte on,
// record record + k beginning k x 512 bytes in. `whole` of them (1 to
// `most`) are whole records of 508 bytes; 0 when the file could not give
// the first one whole (the bytes are then those that came). The bytes stay
// valid until the next read of this layer.
// Reads and writes as krd_read_record: KRDPHY (the kept records, the count
// of reads), MUNIT (the trace line of each record served).
std::span<const std::byte> krd_records_bytes(int32_t handle, int32_t record, int32_t most, int32_t& whole);
// Reads the word at word address `address` as the file itself holds it,
// past any records served over it (krd_overlay_set): status 0, or -1.
// Reads: the file. Writes: KRDPHY's count of reads; after a failed read
// KRDSET.first_error and its text.
void krd_read_file_word(int32_t handle, int32_t address, int32_t swap, int32_t& value, int32_t& status);

// Reads the bytes of record `record` as the file itself holds them (KRECC
// bytes into `bytes`, the rest zero), past any records served over it and
// kept in memory: 0, or -1 when the file did not give them whole.
// Reads: the file. Writes: KRDPHY's count of reads; after a failed read
// KRDSET.first_error and its text.
int32_t krd_read_file_bytes(int32_t handle, int32_t record, std::span<std::byte> bytes);

// From now on every read of the file's records (ZPHRD, krd_read_record,
// krd_records_bytes) gives `images` (KRECC bytes each, as the
// file would hold them) for `records` (each once, in any order) instead of
// what the file holds; the file's kept records are dropped. Replaces an
// earlier overlay of the handle.
// Writes: KRDPHY (the overlay, the kept records of the handle).
void krd_overlay_set(int32_t handle, std::span<const int32_t> records, std::span<const std::byte> images);
// Ends the overlay of the file, if it has one, and drops its kept records.
// Writes: KRDPHY.
void krd_overlay_drop(int32_t handle);
// The bytes the file reads as holding with its overlay: the end of the
// overlay's last record (0 without one). A file may end short of that where
// a power cut lost the new space its journal holds.
// Reads: KRDPHY.
int64_t krd_overlay_end(int32_t handle);

// The bytes the file holds for `record`, from the records kept for it (as
// the file held them, or as this process has written them since), into
// `bytes` (KRECC bytes, the rest of it zero): false, nothing copied, when it
// is not kept.
// Reads: KRDPHY (the kept records).
bool krd_kept_copy(int32_t handle, int32_t record, std::span<std::byte> bytes);

// Drops the records kept for a file: wherever its record buffers are dropped
// (another process has changed the file, or may have), after a failed
// write, and when it is opened or closed (its handle may be re-used).
// Writes: KRDPHY (the kept records of the handle).
void krd_forget_kept_records(int32_t handle);
// Drops one record from those kept for a file, so that its next read goes to
// the file; the file's other kept records stay (the root section read again).
// Writes: KRDPHY.
void krd_forget_kept_record(int32_t handle, int32_t record);
// Drops every kept record (tests, and with the buffers' reset).
// Writes: KRDPHY (the kept records, all).
void krd_kept_records_reset();

// Reads record `record` of an in-memory file: -1 when the record does not lie
// wholly inside the area (reported unless the message level is negative).
// Reads: KRDPHY (the slot's area). Writes: MUNIT (traces; the report of a
// record outside the area).
void ZMMRD(int32_t slot, int32_t record, std::span<int32_t> buffer, int32_t count, int32_t& status);
// Writes record `record` of an in-memory file, growing its area until it
// fits; -1 when the area cannot grow (nothing written).
// Writes: KRDPHY (the slot's area, grown as reallocatememc does), MUNIT
// (traces).
void ZMMWR(int32_t slot, int32_t record, std::span<const int32_t> buffer, int32_t count,
           int32_t& status);
// Copies count words from the area, starting after `offset` words, into the
// buffer; false (nothing copied) when either side is too short.
bool ZMMCPO(std::span<const std::byte> area, int64_t offset, std::span<int32_t> buffer, int32_t count);
// Copies count words of the buffer into the area, starting after `offset` words.
bool ZMMCPI(std::span<std::byte> area, int64_t offset, std::span<const int32_t> buffer, int32_t count);
// Gives the slot's area nbytes bytes, keeping its contents; status -1 when
// the slot is invalid or the memory cannot be had.
// Writes: KRDPHY (the slot's area); a line with its new address and size on
// the standard error stream.
void reallocatememc(int32_t slot, int64_t nbytes, int32_t& status);
// Size in bytes of a slot's area (0 for an invalid slot).
// Reads: KRDPHY (the slot's area).
int64_t krd_memory_size(int32_t slot);
// Frees every in-memory area (tests).
// Writes: KRDPHY (every in-memory area, freed).
void krd_memory_reset();

// Address conversions.
void ZAD2RC(int32_t address, int32_t& record, int32_t& word);
void ZRC2AD(int32_t& address, int32_t record, int32_t word);

// out = in with its four bytes in reverse order.
void ZBYTRV(int32_t in, int32_t& out);
// Reverses the bytes of each of the first count words in place.
void ZBYTRA(std::span<int32_t> words, int32_t count);
// Exchanges words 2k-1 and 2k for the count / 2 whole pairs of the first
// count words; never touches a word past count (or past the array).
void ZDPXCH(std::span<int32_t> words, int32_t count);

// Asks the system to write the file's cached data to disk: 0, or -1.
// Writes: the file (the system's cached data of it, to disk).
void ZFLSHD(int32_t handle, int32_t& status);

// Flushes the file to disk, once more after a pause when that fails. A
// failure is a failed write, even when the second flush succeeds (the
// system reports a failed write-back only once): the write-failure report
// (krd_flush_failed, naming `unit`) and a noted failure
// (support/failnote.h); false then.
// Writes: the file (flushed), MUNIT (the failure report, traces), a noted
// failure (note_failure).
bool krd_flush_file(int32_t handle, int32_t unit);
