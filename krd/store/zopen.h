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
void ZNMEXT(std::string_view given, std::span<char> completed, int32_t& NNAME, bool& exists);

// Opens the named KRD file into IFLTAB (at least 400 words), creating it
// when it does not exist or is empty. Existing files are checked (identifier,
// version, byte order, root section, exclusive use by another process) and
// never overwritten. After any status but 0 word 1 of the table is not 6.
void ZOPEN(std::span<int32_t> IFLTAB, std::string_view name, int32_t& status);

// Ends the use of an open file: writes out its buffers, releases its locks,
// writes the close report, closes the handle and clears words 1 to 382.
// Does nothing unless word 1 is 6.
void ZCLOSE(std::span<int32_t> IFLTAB);

// Chooses the size class of a new file from the "HSIZ" and "SIZE" settings
// (default 6) and sets root words 4, 15, 16, 17 and 19 of the table's copy.
void ZFSIZE(std::span<int32_t> IFLTAB);
