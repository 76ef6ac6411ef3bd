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
void krd_buffers_reset();

// Statuses of the transfers: 0 done; a library error code (KrdError) when an
// error was raised and trapped; kKrdRefused when a write to a read-only file
// was refused without an error.
constexpr int32_t kKrdRefused = -1;

// Copies n words from file word address `address` into array (at least n
// words). With keep, every buffer used gets its save flag. n <= 0 does
// nothing. The address may lie up to 2000 words past the file size.
int32_t ZGTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Stores n words of array at file word address `address`. A negative n is a
// fill: -1 stores |array[0]| zeros (array[0] is set to 0 first); below -1
// stores array[0] into -n words. n = 0 only brings the record into a buffer.
// Records never written before are zeroed instead of read; the word after
// the last one written at the file's end gets the end marker -9630.
int32_t ZPTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address,
               bool keep);

// Puts a word into a buffered copy of its record, if there is one, without
// marking the buffer changed.
void krd_patch_buffered_word(std::span<int32_t> IFLTAB, int32_t address, int32_t value);

// Writes one word at file word address `address` straight to the file,
// ahead of whatever the buffers hold, and into a buffered copy of its
// record. 0, or the write error's status (reported as ZPTREC's).
int32_t krd_write_word_through(std::span<int32_t> IFLTAB, int32_t address, int32_t value);

// Writes every changed buffer (new records first, then record 1, then runs
// of consecutive records, then the rest) and empties buffers JMIN to 6
// (JMIN 0 counts as 1; an illegal JMIN is reported and counts as 1).
int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN);

// Forgets a clean buffered copy of the file's record 1 and reads the 69 root
// words into IFLTAB words 39-107. A root read from the file whose update
// count this process has not seen forgets the file's other records read
// before (krd_root_count_read).
int32_t ZRDPRM(std::span<int32_t> IFLTAB, bool keep);

// Forgets every record of the file that the buffers hold without unwritten
// changes, so that later reads fetch them from the file again. The one place
// where a file's buffered copies are dropped because the file may have
// changed underneath them.
void krd_forget_file_buffers(std::span<int32_t> IFLTAB);

// The file's handle is about to be closed: every buffer holding one of its
// records is emptied, changed or not, and its kept records are dropped. A
// change that could not be written by now can no longer reach the file, and
// must never reach whatever file the system gives the handle next.
void krd_release_file_buffers(std::span<int32_t> IFLTAB);

// Words the file holds on disk (whole records, 127 words each); -1 when the
// system cannot tell.
int64_t krd_words_on_disk(std::span<int32_t> IFLTAB);

// True when the root copy in IFLTAB describes a file of the real file's
// size: the directory kind and parameters are possible, the bins, the next
// bin, the compression record and the tag index lie inside the file size,
// and the file size exceeds the words on disk by no more than the records of
// one interrupted update.
bool krd_root_fits_file(std::span<int32_t> IFLTAB);

// After the root copy was read again from an accepted file: checks it
// against the file (a root that does not fit is the damaged-file report,
// error 11, and the file becomes read-only) and takes over the end of the
// file that other processes may have moved. 0, or the error code.
int32_t krd_root_reread(std::span<int32_t> IFLTAB);
