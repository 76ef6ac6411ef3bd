// Data type of a record: from the file, or guessed from the pathname when
// there is no record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Looks the pathname up (up to its last non-blank). Found: NDATA and the type
// from the bin entry (from the INFO block when the entry holds 0). Not found:
// NDATA 0 and a guess from the E part (longer than 3 characters): a regular
// interval 100, an irregular block name or "~" interval 110, plus 1 when the
// D part begins "TS-"; 0 otherwise. code receives the type's three-letter
// code ("UND" when unknown), blank-filled beyond 3 characters.
// Reads and writes: as the lookup (ZCHECK), and ZRDINF when the bin entry
// holds no type; MUNIT (traces). A table not open is a library error (ZFLERR,
// ZERLOG).
void ZDTYPE(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NDATA, bool& found, std::span<char> code,
            int32_t& type);
