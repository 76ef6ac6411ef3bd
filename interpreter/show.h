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
void SHOW(int32_t unit);

// The units, types and curve-label lines of the paired variable in slot s
// (21 .. 25) on unit.
void describe_paired(int32_t unit, int32_t s);

// "STATUS" (no name, or "ALL"): the time window, the default pathname, the
// names of all variables and the open KRD files, on LUOUT.
void STATUS();

// "STATUS name ...": each variable's pathname, units, types and count (or
// its value), on LUOUT. The default variable becomes the last one found.
void STATVR();

// The command handler: "STATUS" or "STATUS ALL" runs STATUS, any other
// second field STATVR.
void status_command();
