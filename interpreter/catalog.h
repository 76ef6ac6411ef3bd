// "CATALOG" and "DPATH": the listing of the current KRD file's records by
// their catalog, optionally only those that meet selection instructions, and
// the catalog of the current file that catalog reference numbers read.
#pragma once

#include <cstdint>
#include <string_view>

// Outcome of CATOPN.
enum class CatalogReady { Ready, NoFile, Empty };

// Readies the catalog of the current file: opens (or creates) its catalog
// file when it is not open, rewinds it, and makes the catalog (sorted; brief
// lines when asked) when none was made since the file entered its slot, or
// anew when asked (also when the file just opened holds a finished catalog),
// with the selection and order instructions given (none: the whole catalog
// in the default order). NoFile: the catalog file cannot be opened or created;
// Empty: no catalog could be made (a file without records, or none
// selected, or a making that failed, which is noted as a failure), so the
// next use tries again; a catalog file this call created and then failed
// to fill is removed again. Needs a current file.
// Reads and writes: DBFTAB (the current slot's catalog unit, name and
// flags), the current KRD file's catalog file (made through ZCATSH, which
// reads the KRD file and sets the selection criteria CATSEL); a making that
// fails is noted as a failure. Stop signals are held meanwhile
// (StopSignalHold): a catalog file it creates is whole before one takes
// effect.
// REQUIRES: a current file (DBFTAB.ICURF in 1 .. MAXF).
CatalogReady CATOPN(bool brief, bool sort, std::string_view instructions = {}, bool anew = false);

// The command handler of "CATALOG" and "DPATH": fields 2 onward name KRD
// files to open or select, up to a field holding "=", from which the line is
// selection instructions; options N (make a new catalog), U (unsorted), A
// (brief lines), S (make but list nothing). status 0; -1 when no file is
// current or its catalog cannot be opened; the status of a failed FILOPN.
// Reads: CMDLIN, IOUNIT. Writes: DBFTAB (FILOPN and CATOPN), CATSEL and
// CATCOM, the catalog file, LUOUT, the preprocessor's prompt (back to "I>"
// at the end).
// Calls back: a page reply is read through RDREPL mode 1 (the preprocessor
// runs any "!" command typed); a reply other than blank is left pending to
// run as the next command.
void CATALOG(int& status);
