// "TABULATE": a table of up to 8 variables of one class on LUOUT or on the
// tabulation file. Series (regular and irregular mixed) go side by side on
// their merged times, scalars as one row under their names, paired data
// through the SHOW listing.
#pragma once

#include <cstdint>
#include <span>

// Most variables one table holds.
constexpr int kMaxTabulated = 8;

// The command handler: reads CMDLIN (names in fields 2 onward, options F, N,
// H, M). status 0, or -1 when no name is accepted, paired data is mixed
// with other names, or the tabulation file cannot be opened. A name that is
// no variable, or is longer than 8 characters, is left out (the table is
// made of the others).
// Reads: CMDLIN, VARLST, TWINDO.IBASDY, TABSET, MISSLS, IOUNIT, the run's
// files and the unit table (the tabulation file must not be another file of
// the run, a file a unit holds, nor any KRD file). Writes: LUOUT or
// the tabulation file (opened and emptied on first use), TABSET (TABNPG,
// TABOPN), CMDLIN.CLINE (scalar and paired tables), PSHBUF, the
// preprocessor's prompt (back to "I>" at the end); pauses 1 or 2 seconds
// after its cautions; a name left out is noted as a failure.
// Calls back: page replies at the console are read through RDREPL mode 1.
void TABULATE(int& status);

// The series table of the slots on unit. header: the header lines head each
// page; rows false: only the rows that hold a missing value are written.
// status 0.
// Reads: VARLST, TWINDO.IBASDY, TABSET, MISSLS, IOUNIT. Writes: unit, PSHBUF.
// Calls back: page replies at the console are read through RDREPL mode 1.
void TABTS(int count, bool header, bool rows, std::span<const int32_t> slots, int32_t unit, int& status);

// The scalar table of the variables named in fields 2 onward of CLINE (the
// first 8 of them) on unit: a line of names and a line of values. CLINE is
// blanked at the end.
// Reads: CMDLIN, VARLST, TABSET. Writes: unit, CMDLIN.CLINE; a name that is
// no scalar is noted as a failure.
void TABSCL(int32_t unit);
