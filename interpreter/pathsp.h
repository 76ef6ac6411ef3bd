// The common head of "GET" and "PUT" ("name = [file:] spec") and the
// resolution of a pathname spec into the six pathname parts A to F: a full
// pathname, part assignments (B=FLOW,C=STAGE), a catalog reference number or
// a record tag. Also the selective-list test of a pathname.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "krd/store/ifltab.h"
#include "state/dbftab.h"  // kDbfNameLen
#include "support/fixtext.h"

constexpr int kPartLen = 64;

// The pathname parse area, kept between commands.
struct PathParse {
    std::array<FixedText<kPartLen>, 6> PSPART;  // parts A to F as last resolved (or loaded by "PUT")
    std::array<int32_t, 6> PSPLEN{};            // lengths the part assignment reported
    int32_t SPCFLD = 0;       // field of the pathname specification's start; -1 no "=", 0 nothing after it
    FixedText<kDbfNameLen> GPFNAM;  // file name of the command's file prefix, blank when none
    FixedText<8> PTAG;        // the record tag being looked up
    FixedText<KMXPTH> PSPATH; // pathname found for a catalog number or a tag
    int32_t PSPLTH = 0;       // its length
};
extern PathParse PSPART;

// Parses the head of "GET" / "PUT" from CMDLIN: rewrites fields 2 onward
// (field 2 the variable name, then the pathname specification's fields), sets SPCFLD and
// GPFNAM, and opens the prefix's file through FILOPN with the open mode given
// in status (1 for "GET", 0 for "PUT"). status out: 0, -1, or the status of a
// failed FILOPN; -1 also whenever no KRD file is current at the end.
// Reads and writes: CMDLIN (fields 2 onward re-split), PSPART (SPCFLD,
// GPFNAM), DBFTAB (FILOPN for a file prefix: a file may be opened, created
// or closed in rotation), LUOUT.
void GPARSE(int& status);

// Resolves the pathname specification (fields SPCFLD to NFIELD of CMDLIN) into PSPART. status 0
// or -1. With SPCFLD < 1 the parts of the last resolution stay.
// Reads: CMDLIN, DBFTAB, the current file's catalog (a reference number,
// made first when there is none: CATOPN) or its record tags (a tag). Writes:
// PSPART, DBFTAB's catalog flags, LUOUT.
void PATHSP(int& status);

// False when a pathname the user typed cannot be stored as typed, after the
// lines that show it: the headline line as given, the text (control
// characters as "?") and the reason. A full pathname (assignments false)
// must have no text after its seventh slash, and no part longer than 64
// characters or holding a control character; part assignments
// (B=FLOW,C=STAGE) must assign no part longer than 64 characters or holding a
// control character or a "/". A text with fewer than seven slashes is left
// to the split, which refuses it.
// Writes: LUOUT.
bool typed_path_legal(std::string_view headline, std::string_view text, bool assignments);

// False when /B/C/, built from parts B and C cut to their lengths, is in the
// selective list; true when it is not (or the list is empty).
// Reads: SELLST.
bool SELCHK(std::span<const FixedText<kPartLen>, 6> parts, std::span<const int32_t, 6> lengths);

// Opens the KRD file named by field k (2 .. NFIELD) of the command line,
// less a final ":", or makes it current when it is open (FILOPN, mode 0); the
// system gets the name in the case typed. FILOPN's status.
// Reads: CMDLIN. Writes: DBFTAB (FILOPN), LUOUT.
int open_field_file(int k);

// The "OPEN" command: field 2 of the command line, less a final ":", is
// opened or made current through FILOPN (mode 0). Status -1 without a message
// when there is no field 2.
// Reads: CMDLIN. Writes: DBFTAB (FILOPN), LUOUT.
void open_krd_command(int& status);

// The "ASIS" command: the KRD file of field 2 (opened or made current as
// "OPEN" does) is taken as it stands when it carries an update left
// unfinished that its journal cannot complete (krd_take_as_it_stands): its
// updates go on from there, and no journal written before applies to it.
// Status -1 without a field 2, when the file does not open, or when it
// cannot be taken.
// Reads: CMDLIN. Writes: DBFTAB (FILOPN), LUOUT, the file (as
// krd_take_as_it_stands), the library's messages.
void asis_command(int& status);
