// Catalog files: the text listing of one KRD file's record pathnames.
//
// A catalog holds a header of ten lines written by ZCATHD, then one record
// line per catalogued record, numbered 1, 2, 3 ... (the reference number):
//
//   brief:    cols 1-6 number, 9-16 tag, 19 on the pathname
//   complete: cols 1-6 number, 9-16 tag, 19-24 program, 27-33 last-write
//             date, 35-39 time (hh:mm), 42-44 type code, 45-48 version,
//             49-53 data count (at most 9999), 57 on the pathname
//
// From number 1,000,000 on the number takes columns 1-7 and only column 8 is
// blank, so every other field keeps its column.
//
// A lock file beside the catalog (its name with the last character replaced
// by "k") carries the catalog's in-use token on byte 0: readers hold it
// shared, the maker exclusive while it writes. Nobody waits for it.
//
// The state of the catalog routines lives in CATCOM for the whole run; the
// selection criteria it works with are CATSEL (krd/store/select.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "krd/store/select.h"
#include "support/fixtext.h"

// The default sort order: A, B, C, F, E, D (part numbers, highest priority
// first).
constexpr std::array<int32_t, 6> kCatalogDefaultOrder{1, 2, 3, 6, 5, 4};

// The catalog state block.
struct CatalogState {
    int32_t unit = 0;        // unit of the catalog being made
    int32_t input_unit = 0;  // unit of an input catalog; 0: made from the KRD file
    bool complete = true;    // complete record lines (false: brief)
    bool sort = false;       // a sorted catalog is asked for (false during the scan)
    std::array<int32_t, 6> order = kCatalogDefaultOrder;
    // Selection criteria: CATSEL.
    int32_t key_unit = 0;    // sort-key output units: never set in this system
    int32_t body_unit = 0;
    std::array<int32_t, 6> widest_part{};  // longest part A-F catalogued (when tracked)
    int32_t widest_tag = 0;
    std::array<int32_t, 12> key_columns{};  // never set in this system
    int32_t part_width_sum = 0;
    int32_t reference = 0;   // records catalogued so far
    int32_t lock_handle = 0; // the lock file's handle; meaningful only while lock_open
    bool lock_open = false;
    std::string lock_file;   // name of the lock file lock_handle belongs to
    FixedText<7> last_date;  // date and program of the catalog line read last
    FixedText<6> last_program;
};
extern CatalogState CATCOM;

// Rewinds the catalog unit and writes header lines 1 to 10 on it: title (kind
// "Complete", "Partial " when selective, "Condensed" when condensed), creation
// date and time, the KRD file's creation date, record count and versions, the
// "Pathnames Not Sorted" line with the instructions at column 30, and the
// column headings of the form CATCOM.complete asks for (condensed: one
// heading line sized by CATCOM.widest_part and widest_tag). status 0, or -1
// when the file has no records (nothing written) or a write failed (lines
// already written stay). Writes no message.
void ZCATHD(std::span<int32_t> IFLTAB, int32_t unit, bool selective, bool condensed,
            std::string_view instructions, int32_t& status);

// The first 8 columns of a record line: the reference number right-justified
// in 6 columns and two blanks, from 1,000,000 on in 7 columns and one blank.
std::string catalog_reference(int64_t reference);

// The brief record line of a record.
std::string catalog_brief_line(int32_t reference, std::string_view tag, std::string_view path);

// The complete record line of a record: tag (8), program (6), last-write date
// (7), time (its first 5 characters), type code (3), version, data count
// (shown as at most 9999) and pathname.
std::string catalog_complete_line(int32_t reference, std::string_view tag,
                                  std::string_view program, std::string_view date,
                                  std::string_view time, std::string_view type_code,
                                  int32_t version, int32_t count, std::string_view path);

// When the library's map setting is on, writes the pathname up to its last
// non-blank as one line on the map unit. Unit status (0 when nothing to do).
int catalog_map_line(std::string_view path);

// The lock file of a catalog: the name without trailing blanks, its last
// character replaced by "k" ("" for a blank name).
std::string catalog_lock_name(std::string_view catalog);

// Why a lock file could not be had.
struct CatalogLockFailure {
    enum Kind {
        kNotOpened,   // the system refused to open or make it
        kRefused,     // another file of the run, a link, not a regular file of one link
        kNotWritten,  // its first bytes could not be written
    } kind = kNotOpened;
    std::string why;  // the file's name and the reason
};

// Makes CATCOM's lock handle the lock file of this catalog: kept when it is
// already that file's; otherwise the handle of another catalog's lock file is
// closed, and the lock file is opened as a side file beside the catalog
// (support/sidefile.h: made new with bits no wider than the catalog's, or
// one there taken as it is) for reading and writing, with the handle's 4
// bytes written at its start. False when the lock file cannot be had (no
// handle is then held, and a lock file made here is removed again), with
// the reason in *failure when given.
bool catalog_lock_open(std::string_view catalog, CatalogLockFailure* failure = nullptr);

// Closes the lock file's handle, if one is open.
void catalog_lock_close();

// Takes or releases the in-use token of the open lock file (TokenMode of
// support/filehandle.h), never waiting. 0 success, -1 failure or no lock file.
int32_t catalog_lock_token(int32_t mode);

// The scratch file of duplicate suppression for catalogs made from an input
// catalog: an unnamed scratch file (the file "SCRATCHC.CAT" of the catalog's
// design, made without a name so that it can never be another file of the
// run), direct access, records of 1600 characters of which the first 393
// are used.
constexpr int32_t kCatalogScratchUnit = 68;
constexpr int32_t kCatalogScratchRecl = 1600;
constexpr std::size_t kCatalogScratchUsed = 393;

// The scratch record of path(1 .. npath): characters 1-2 the pathname's length
// right-justified ("**" above 99), then the pathname without its D part and
// the "/" before it ("/A/B/C/E/F/"), blank-filled to 391 characters.
std::string catalog_scratch_record(std::string_view path, int32_t npath);
