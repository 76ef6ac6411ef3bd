// Opening, creating and closing KRD files, and the ".krd" name rule.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Statuses of ZOPEN (0: the file is open, existing or new).
enum ZopenStatus : int32_t {
    kOpenOk = 0,
    kOpenFailed = 1,        // the system could not open the file
    kOpenInMemory = -1,     // an in-memory name while "MEMO" is on
    kOpenReadOnlyNew = -2,  // read-only access for a file to be created, or a negative file size
    kOpenVersion = -3,      // a file of another version
    kOpenExclusive = -5,    // another process holds the file exclusively
    kOpenNotKrd = -6,       // an existing file that is not a KRD file
    kOpenJournal = -7,      // an update left unfinished whose journal is there and unusable (damaged, unreadable)
    kOpenNoName = -10,      // blank name
};

// Completes a file name: leading and trailing blanks go; the name keeps its
// extension when its last non-blank character stands at position 5 or later
// of the given text and the character three places before it is ".",
// otherwise ".krd" is appended (cut at 256 characters). NNAME = the
// completed length (0 for a blank name, which gives a blank name). When the
// name fits, it is copied blank-padded into completed, and exists tells
// whether a file of that name exists (a failed inquiry counts as "does not
// exist"); a name that does not fit leaves completed as it was.
// Reads: the file system (whether the file exists).
void ZNMEXT(std::string_view given, std::span<char> completed, int32_t& NNAME, bool& exists);

// Opens the named KRD file into IFLTAB (at least 400 words), creating it
// when it does not exist or is empty. Existing files are checked (identifier,
// version, byte order, root section, exclusive use by another process) and
// never overwritten. After any status but 0 word 1 of the table is not 6.
// Reads: KRDSET (the settings of the next open: "UNIT", "EXCL", "READ",
// "MULT", "MEMO", "HAND", "FDAT", the size and table settings), the clock,
// the file system. Writes: IFLTAB (every word the library uses), KRDSET (the
// run date and time; the open's one-shot settings turned off), KRDLAY (the
// unit and open counters), BKDATW.IBSWAP (the file's byte order), the file
// system (a new file is built under a temporary name beside the given one and
// then given that name, stop signals waiting meanwhile; an existing empty
// file is rebuilt so), KRDBUF (every
// changed buffer is written out and the buffers emptied first, ZBDUMP; a new
// file is written through them; a refused open empties the handle's buffers),
// the kept records of the handle, KRDJNL (the file's journal noted), MUNIT
// (open notices, errors, traces). An existing file's update left unfinished
// by a process that died is completed from its journal, or served from it
// when the file opens for reading only (krd_update_attach, update.h), before
// its root is checked. An exclusive open takes the lock words
// (krd_open_exclusive_access). A library error (ZERLOG) during the open
// removes a new file still under its temporary name before the stop. The
// update's owner gets its hooks (krd_update_install), then the first call
// of the library as krd_init_once.
void ZOPEN(std::span<int32_t> IFLTAB, std::string_view name, int32_t& status);

// Ends the use of an open file: writes out its buffers, releases its locks,
// writes the close report, closes the handle and clears words 1 to 382.
// Does nothing unless word 1 is 6.
// Reads and writes: as krd_close_access (every changed buffer written, the
// update count raised when the file changed, the file flushed, its locks
// released, exclusive access ended), then the root copy read again
// (ZRDPRM); the file's journal, when one is left beside it, settled and
// removed if the update lock can be had (krd_update_close); KRDBUF (the
// file's buffers unlocked, then emptied: krd_release_file_buffers), the
// file's kept records, BKDATW.IBSWAP (the file's byte order), MUNIT (the
// close report at level 1 or more, traces); the file's handle is closed.
void ZCLOSE(std::span<int32_t> IFLTAB);

// Chooses the size class of a new file from the "HSIZ" and "SIZE" settings
// (default 6) and sets root words 4, 15, 16, 17 and 19 of the table's copy.
// Reads: KRDSET ("HSIZ", "SIZE", "TABL"). Writes: MUNIT (the illegal-size
// report at level 1 or more, traces).
void ZFSIZE(std::span<int32_t> IFLTAB);
