// SELLST, the selective pathname list: read at start-up from the "SELECT"
// file (SELRD), checked by "GET" and grown by "PUT" (SELCHK, in
// interpreter/pathsp.h), rewritten at the end of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/attach.h"  // kAttachValueLen
#include "support/fixtext.h"

constexpr int kSelectUnit = 105;  // unit of the list file
constexpr int kMaxSelect = 10000;
constexpr int kSelectEntryLen = 132;

// The first line of a list in entry form ("/B/C/" entries, one a line), and
// of every list rewritten.
constexpr std::string_view kSelectMarker = "*** USING ONLY B & C ***";

// SELLST: the selective pathname list. Entries 1 .. NSEL are in use; the
// others are never read, so start-up leaves them unwritten.
struct SelectList {
    TableText<kAttachValueLen> SELNAM;  // whole; set at start-up before it is read
    std::array<TableText<kSelectEntryLen>, kMaxSelect> SELENT;
    std::array<int32_t, kMaxSelect> SELLEN;
    int32_t NSEL = 0;
    int32_t NSEL0 = 0;
};
extern SelectList SELLST;

// Reads the list file SELNAM into SELLST. status 0, or -1 (with a message on
// LUOUT) when the file cannot be opened (a device or a FIFO is not).
// Reads: SELLST.SELNAM and that file. Writes: SELLST, LUOUT, the console
// (a list that reached its limit).
void SELRD(int& status);
