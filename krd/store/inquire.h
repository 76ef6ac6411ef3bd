// Inquiries about an open KRD file and the library's settings, by keyword.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Answers the question named by keyword (its first four characters, compared
// exactly, blank-padded when shorter) with a number, a text or both. Where a
// keyword names no text the caller's text is left as it was, and likewise
// the number. A text answer is cut or blank-padded to the caller's text.
// "CLEA" reads number and text (the new first error code and text). An
// unknown keyword answers -1 and " ". Never checks that the file is open;
// "NREC", "SIZE" and "DEAD" re-read the root section first.
//
// Keywords: UNIT, MLEV/MLVL, MUNI/MLFN, NAME, LWDA, LWTI, FDAT, ZONE, FVER,
// VERS, TABL, HSIZ, NREC, SIZE, DEAD, TYPE, 80CO, READ, ABOR, MULT, STAT,
// KSTA, CLEA, ERRO, QPRO, REMO, SWAP, POIN, COLL.
void ZINQIR(std::span<int32_t> IFLTAB, std::string_view keyword, std::span<char> text, int32_t& number);
