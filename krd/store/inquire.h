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
// Reads: IFLTAB, the root copy, KRDSET (the settings asked about, the first
// error). Writes: BKDATW.IBSWAP (the file's byte order), MUNIT (an unknown
// keyword at level 4, traces); "CLEA": KRDSET.first_error and its text,
// IFL_STATUS; "NREC", "SIZE", "DEAD": the root copy read again (ZRDPRM); the
// record keywords as krd_record_inquiry says ("DELE" walks the file's
// pathnames, "CPDD" checks the file in an update of its own). The first call
// of the library as krd_init_once.
void ZINQIR(std::span<int32_t> IFLTAB, std::string_view keyword, std::span<char> text, int32_t& number);
