// The listings of what the program holds: "SHOW" (the contents of named
// variables), "STATUS" (window, default pathname, variable names, open KRD
// files) and "STATUS name ..." (each variable's pathname and description).
#pragma once

#include <cstdint>

// "SHOW": lists the variables named in fields 2 onward of CLINE on unit
// (LUOUT for the command, the tabulation unit for "TABULATE"): a series value
// by value with its time and flag, a paired-data table with its units, types,
// labels and header items, a scalar's value; "SCALARS" lists every defined
// scalar. The default variable becomes the last one found. A listing at the
// console pages, reading each page reply through RDREPL. CLINE is blanked at
// the end.
// status 0: a name that is no variable, or is longer than 8 characters, is
// reported and the listing goes on with the other names.
// Reads: CMDLIN, VARLST, TWINDO.IBASDY, IOUNIT, the console's size. Writes:
// unit, VARLST.IDEFV, CMDLIN.CLINE, PSHBUF (a page reply left pending),
// LUOUT (a name too long); a name that is no variable or too long is noted
// as a failure.
// Calls back: page replies are read through RDREPL mode 1 (the preprocessor
// runs any "!" command typed).
void SHOW(int32_t unit, int& status);

// The units, types and curve-label lines of the paired variable in slot s
// (21 .. 25) on unit.
// Reads: VARLST. Writes: unit.
void describe_paired(int32_t unit, int32_t s);

// "STATUS" (no name, or "ALL"): the time window, the default pathname, the
// names of all variables and the open KRD files, on LUOUT.
// Reads: TWINDO, VARLST, PSPART, DBFTAB. Writes: LUOUT.
void STATUS();

// "STATUS name ...": each variable's pathname, units, types and count (or
// its value), on LUOUT. The default variable becomes the last one found.
// status 0: a name that is no variable, or is longer than 8 characters, is
// reported and the others are still described.
// Reads: CMDLIN, VARLST. Writes: LUOUT, VARLST.IDEFV; a name that is no
// variable or too long is noted as a failure.
void STATVR(int& status);

// The command handler: "STATUS" or "STATUS ALL" runs STATUS, any other
// second field STATVR. status as STATVR's (0 for STATUS).
// Reads and writes: as STATUS or STATVR.
void status_command(int& status);
