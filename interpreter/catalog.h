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
// lines when asked) when none was made since the file entered its slot, with
// the selection and order instructions given (none: the whole catalog in the
// default order). NoFile: the catalog file cannot be opened or created;
// Empty: no catalog could be made (a file without records, or none
// selected, or a making that failed, which is noted as a failure), so the
// next use tries again. Needs a current file.
CatalogReady CATOPN(bool brief, bool sort, std::string_view instructions = {});

// The command handler of "CATALOG" and "DPATH": fields 2 onward name KRD
// files to open or select, up to a field holding "=", from which the line is
// selection instructions; options N (make a new catalog), U (unsorted), A
// (brief lines), S (make but list nothing). status 0; -1 when no file is
// current or its catalog cannot be opened; the status of a failed FILOPN.
void CATALOG(int& status);
