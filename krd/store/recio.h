// Record read and write interface: whole records of four parts (internal
// header, compression header, user header, data) stored under a pathname,
// read back whole or in pieces, and the file-level options of an open file.
//
// A record's parts follow its INFO block in the file; the INFO block holds
// each part's address and length, and readers take the lengths from there.
// The word table of the damaged-file reports (ZWDUMP) is in wdump.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "krd/store/ifltab.h"

// IFLTAB word that keeps the forced-multi-user flag of ZSETFI "FMUL"
// (otherwise unused; the close clears it).
constexpr int IFL_FMUL = 36;

// Piece-reading state of ZRDBUF (IFLTAB words 216-260).
constexpr int IFL_RDBUF_NPATH = 216;   // pathname length; -1 or 0: none
constexpr int IFL_RDBUF_UNEXT = 217;   // next user-header word to deliver
constexpr int IFL_RDBUF_ULAST = 218;   // last user-header word
constexpr int IFL_RDBUF_DNEXT = 219;   // next data word
constexpr int IFL_RDBUF_DLAST = 220;   // last data word
constexpr int IFL_RDBUF_PATH = 221;    // first 160 characters of the pathname (40 words)
constexpr int32_t kRdbufPathChars = 160;

// Write plans of ZWRITX (any other value counts as kPlanAny).
enum ZwritxPlan : int32_t {
    kPlanAny = 0,       // write a new record or overwrite an existing one
    kPlanNewOnly = 1,   // write only when no record of the pathname exists
    kPlanOldOnly = 2,   // write only when one exists
};
// IPLAN of the readers: kPlanQuiet raises the thresholds of their messages.
constexpr int32_t kPlanQuiet = 2;

// Statuses of ZWRITX besides 0.
enum ZwritxStatus : int32_t {
    kWriteNoRecord = -1,    // plan 2 and no record: nothing written
    kWriteExists = -2,      // plan 1 (or "PROT" on) and the record exists: nothing written
    kWriteBadPath = -10,    // pathname shorter than 4, too long, or not starting with "/" or later
    kWriteBadCount = -11,   // NDATA of 0 or less
    kWriteReadOnly = -12,   // file read-only
};

// Writes the record path(1..NPATH) of the four parts IHEAD(1..NIHEAD),
// CHEAD(1..NCHEAD), UHEAD(1..|NUHEAD|) and DATA(1..NDATA) with the data type,
// under the write plan. A negative NUHEAD on an existing record with a user
// header keeps the stored one (its first |NUHEAD| words at most): it is
// written back unchanged and UHEAD returns holding it. found tells whether
// the record existed before. "PROT" and the pseudo-interval setting are
// turned off at the end, whatever the outcome.
//
// Callers test ISTAT != 0: besides the negative ZwritxStatus codes it can be
// a positive library error code (the file's status word: 30, 40, 210, 340,
// 11, ...) when an error was trapped during the write, or 70 for a table that
// is not open.
//
// Reads: KRDSET (the per-write settings: "PROT", "PSEU", "TAG ", "QUAL",
// "PREC", "RVER", "PROG", "UPRT", the series writers' series word; their
// logical count in KRDWSET), KRDLAY.max_path, the file (the lookup, ZCHECK; a
// kept user header). Writes: the file, in an update of its own (KrdUpdate,
// update.h) that every return ends once the table is found open: the record's directory (ZNWRIT, ZOWRIT) and its four parts
// through the record buffers; KRDSET (the per-write settings reset; the run
// date and time taken again under "UPRT"), KRDWSET, KRDWRK, the last lookup's
// IFLTAB words, BKDATW.IBSWAP, MUNIT (the write log at level 3 or more,
// errors, warnings, traces). Stop signals wait from the update's start until
// its end and the write log are written (the update's bracket). A table not open, a
// damaged word the write follows (error 11, nothing written: ZNWRIT, ZOWRIT)
// and a failed transfer or lock are library errors (ZFLERR, ZERLOG).
void ZWRITX(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<int32_t> IHEAD,
            int32_t NIHEAD, std::span<int32_t> CHEAD, int32_t NCHEAD, std::span<int32_t> UHEAD, int32_t NUHEAD,
            std::span<int32_t> DATA, int32_t NDATA, int32_t type, int32_t IPLAN, int32_t& ISTAT, bool& found);

// The log line of a record written (level 3 or more): with "80CO" on the
// short form, else the unit, the record's version and the pathname. Inside a
// whole store of the file (krd_whole_update, update.h) the line waits for
// the store's end, which writes it through this routine once the update is
// in the file.
// Reads: KRDSET (level, short form). Writes: MUNIT, or the whole store's
// lines (KRDUPW.whole_log).
void krd_write_log_line(std::span<int32_t> IFLTAB, std::string_view path, int32_t version);

// After an update of the file that a store dropped whole (krd_update_failed)
// has ended: the root copy is read again as the file holds it and the last
// lookup is forgotten, so that nothing the dropped update changed in memory
// is used.
// Writes: IFLTAB (the root copy, as ZRDPRM; IFL_NPATH).
void krd_update_dropped(std::span<int32_t> IFLTAB);

// Reads the record of the pathname (up to its last non-blank): each part up
// to its room (KxHEAD, KDATA; held to the array's size) into its array; the
// stored lengths are returned in full. Not found, or an error trapped on the
// file (its status word not 0): every length 0 and found false. Leaves the
// piece state at the start of the user header and data, so that ZRDBUF can
// go on with the same pathname.
// Reads: the file as one version of it (krd_read_one_version: the lookup,
// ZRDINF, then the parts through the record buffers), KRDSET ("80CO").
// Writes: IFLTAB (the piece state; the last lookup's words), KRDWRK (the INFO
// block), KRDSET.last_path, BKDATW.IBSWAP, MUNIT (the read log at level 4,
// the not-found warning at level 2, both at higher levels for plan 2, traces;
// the messages of an attempt made again are dropped); the locks, waits and
// forgetting of a read as KrdReadAttempt says. A damaged record (error 11,
// after a table of its INFO words on MUNIT), a table not open and a failed
// transfer are library errors (ZFLERR, ZERLOG).
void ZREADX(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> IHEAD, int32_t KIHEAD,
            int32_t& NIHEAD, std::span<int32_t> CHEAD, int32_t KCHEAD, int32_t& NCHEAD, std::span<int32_t> UHEAD,
            int32_t KUHEAD, int32_t& NUHEAD, std::span<int32_t> DATA, int32_t KDATA, int32_t& NDATA, int32_t IPLAN,
            bool& found);

// Delivers the next piece of the record's user header and data: up to KUHEAD
// and KDATA words (held to the arrays' sizes); NUHEAD and NDATA are the words
// delivered by this call. A call continues the piece reading of the same
// pathname when nothing else was read in between, else starts the record
// afresh. end is true once both parts are exhausted (the next call starts
// again), and also when the record is not found.
// Reads and writes: as ZREADX.
void ZRDBUF(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> UHEAD, int32_t KUHEAD,
            int32_t& NUHEAD, std::span<int32_t> DATA, int32_t KDATA, int32_t& NDATA, bool& end, int32_t IPLAN,
            bool& found);

// Finds the record (pathname up to its last non-blank) and reads its INFO
// block into the lookup's INFO buffer (KRDWRK.info). NUHEAD and NDATA come
// from the bin entry. ISTAT: 0 found; -1 not found or a damaged directory
// (reported as file error 11); 3 a record whose INFO word NPW+4 is set in a
// file of version "..E." or later (callers needing 0 treat it as not found).
// Reads: the file (the lookup, ZCHECK; the INFO block through the record
// buffers; the root copy again, ZRDPRM, outside an update when the block or a
// part seems to lie past the file's end), the root copy's version.
// Writes: KRDWRK (the INFO block), the last lookup's IFLTAB words,
// IFL_STATUS, KRDSET.last_path, BKDATW.IBSWAP, MUNIT (traces). A damaged
// record (error 11, after a table of its INFO words on MUNIT), a table not
// open and a failed transfer are library errors (ZFLERR, ZERLOG).
// Not a read of one version by itself: callers that need one run it inside
// krd_read_one_version or an update.
void ZRDINF(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NUHEAD, int32_t& NDATA, int32_t& ISTAT);

// File options, by the first four characters of the keyword (upper-cased):
//  "MULT" number 1: the file is from now on read single-user and read-only;
//         number 2 on a single-user file (KMULT 3): multi-user access.
//  "FMUL" text "ON..."/"OFF": the forced-multi-user flag (IFL_FMUL); the
//         root section is rewritten.
//  "PSEU" text = a pathname: stores the number as the record's
//         pseudo-interval in its bin entry.
// ISTAT: 0 done (also when the file is not open); -1 invalid "MULT" number,
// or "PSEU" pathname not found; -12 the file is read-only and the write was
// refused; -20 unrecognised option; a library error code trapped during the
// update.
// Writes: IFLTAB (KMULT, IFL_RDONLY, IFL_FMUL), the file ("MULT" 1 writes
// every changed buffer out first, ZBDUMP; "FMUL" rewrites the root record and
// "PSEU" the pathname's bin entry, each in an update of its own, in which
// "PSEU"'s lookup runs), KRDWRK and the last
// lookup's IFLTAB words ("PSEU": ZCHECK), MUNIT (the change to multi-user
// access, refused options, traces). A bin that "PSEU" may not rewrite
// (krd_lookup_bin_sound) is the damaged-file error (11, nothing written). A
// failed transfer or lock is a library error (ZERLOG). The first call of the
// library as krd_init_once.
void ZSETFI(std::span<int32_t> IFLTAB, std::string_view option, std::string_view text, int32_t number,
            int32_t& ISTAT);
