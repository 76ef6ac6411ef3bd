// Word-order repair of double-precision paired data: files written by older
// versions of the library hold the two 32-bit words of the doubles of some
// paired-data records (type 205) in the opposite order. ZCKPDD finds those
// records by walking the whole file for INFO blocks, judges their values,
// counts the wrong ones, and on request exchanges their words; an old file
// (version code below 7900) is then marked as converted (version text "..OA").
#pragma once

#include <cstdint>
#include <span>

// Instructions: what is done on an old file / on any other file.
enum ZckpddInstruction : int32_t {
    kPddAsk = 0,           // status 1 / status 0, nothing else
    kPddCountOld = 1,      // scan and count, then mark / nothing
    kPddCount = 2,         // scan and count, then mark / scan and count
    kPddRepairOld = 3,     // scan, count and repair, then mark / nothing
    kPddRepair = 4,        // (and any other value) scan, count and repair, then mark / the same
};

// Statuses.
enum ZckpddStatus : int32_t {
    kPddNothing = 0,       // nothing to report (also after a refused request on a read-only file)
    kPddOldFile = 1,       // instruction 0 on an old file
    kPddMarked = 2,        // the file was old and has been marked
    kPddWrongFound = 3,    // at least one record judged wrong (repaired with instruction 3 or more)
};

// File version code from which a file counts as current.
constexpr int32_t kPddCurrentVersion = 7900;

// Checks (and on request repairs) the file; count = records judged wrong.
// Besides ZckpddStatus, ISTAT can be a library error code trapped while the
// file was read or written. A record whose data would reach past the end of
// the file is reported and skipped, never read or rewritten.
// Reads: every record of the file through the record buffers, in an update of
// its own (begun and ended for instruction 0 too). Writes, through the record
// buffers: the repaired data words, an old file's version text (root copy and
// root record); KRDWRK (the INFO buffer), KRDSET.data_type and
// KRDWSET.logical_ndata (reset to none), BKDATW.IBSWAP, MUNIT (out-of-range
// reports, errors, the repair log at level 3, traces). A failed transfer or
// lock is a library error (ZERLOG).
void ZCKPDD(std::span<int32_t> IFLTAB, int32_t instruction, int32_t& count, int32_t& ISTAT);
