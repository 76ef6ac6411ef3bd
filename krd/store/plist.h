// Pathname listing: walks every pathname bin of a KRD file, block by block,
// and returns one pathname per call, chosen by an instruction given when the
// walk starts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Statuses of ZPLIST.
enum ZplistStatus : int32_t {
    kListEntry = 0,         // a pathname is returned; call again for the next
    kListEnd = 1,           // no further pathname
    kListAddressLow = -2,   // a bin address of 0 or less
    kListAddressHigh = -3,  // a bin address beyond the file (or leading back)
    kListBadEntry = -4,     // an entry or sizing word that cannot be right (status, length, bins per block)
    kListRefused = -5,      // the file's journal refuses its reads (an update left unfinished)
};

// Instructions (first characters, upper-cased): "DEL" deleted records, "REN"
// records given another pathname, "S=text" records in use whose pathname
// contains the text, "PR=" and "LW" and a blank instruction every record in
// use; any other text goes to the selection parser (ZSETCA) and selects the
// records in use whose pathname meets its criteria (every record when the
// parser accepts none).
//
// A walk starts with address 0 and goes on while the caller passes back the
// address of the previous call; its place is kept in IFLTAB words 383-385.
// At the end (status 1) the address becomes the file size, the pathname
// blanks, NPATH 0 and words 383-385 0. An error status leaves the walk as it
// was. With "PSEU" listing on, a record marked with a pseudo-interval is
// listed under its "~" E part.
// A walk starts with other processes' updates taken in (krd_see_other_updates,
// update.h): a file whose unfinished update its journal cannot complete
// gives kListRefused.
// Reads: the file's bins through the record buffers (as ZGTREC), the root
// copy (read again, ZRDPRM, when a walk starts and when a bin seems to lie
// past the file's end), KRDSET.pseudo_listing. Writes: IFLTAB words 383-385
// (the walk), KRDLST (the walk's instruction), CATSEL (replaced when the
// instruction holds selection criteria: ZSETCA), KRDSET.last_path (the
// pathname returned), BKDATW.IBSWAP, MUNIT (a damaged bin's error at level 1,
// traces). A table not open and a failed transfer are library errors (ZFLERR,
// ZERLOG).
void ZPLIST(std::span<int32_t> IFLTAB, std::string_view instruction, int32_t& address, std::span<char> path,
            int32_t& NPATH, int32_t& status);
