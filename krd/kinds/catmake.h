// Making catalogs: the whole catalog of a KRD file (or of an input catalog)
// under the catalog lock: instructions, header, record lines, sort.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Makes a catalog on ICUNIT (open) of the open KRD file, or of the catalog on
// INUNIT when it is not 0 (then always brief and unsorted, without the lock).
// The instructions hold selection criteria and, when sorting, "O=" with the
// sort order's part letters ("O=OFF" for no sort). ICDUNT: unit of a
// condensed catalog (0 for none). LABREV: brief lines. LDOSRT: sort.
// LCDCAT: a condensed catalog was asked of the sort. count: the records
// catalogued (0 also for a file without records, an error). Failures are
// reported on the library's message unit. The whole making holds the stop
// signals (StopSignalHold): one that arrives meanwhile takes effect once the
// catalog is written. The catalog is written under a new name beside the
// file on ICUNIT and takes that file's name once whole and on disk; until
// then, and after a failure, an interruption or a fatal stop, the file there
// stays as it was, on ICUNIT (where the folder takes no new file, the
// catalog is written in place).
// Writes: a noted failure (note_failure) for a file without records.
void ZCAT(std::span<int32_t> IFLTAB, int32_t ICUNIT, int32_t ICDUNT, int32_t INUNIT,
          std::string_view instructions, bool LABREV, bool LDOSRT, bool& LCDCAT, int32_t& count);

// ZCAT without a condensed catalog, the instructions being line(first ..
// first + length - 1) (one blank when length is 0 or less).
void ZCATSH(std::span<int32_t> IFLTAB, int32_t ICUNIT, int32_t INUNIT, std::string_view line,
            int32_t first, int32_t length, bool brief, bool sort, int32_t& count);
