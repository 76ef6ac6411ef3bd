// The file viewer: shows a text file a screen at a time on the console and
// finds strings in it, remembering the file it showed last.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/fixtext.h"

// The viewer's state, kept for the whole run.
struct ViewerState {
    FixedText<80> file;       // the file shown last
    int32_t count = 0;        // its lines, counted when it was named
    int32_t height = 24;      // console lines, taken when a file is named
    int32_t top = 0;          // first line of the last display or search
    int32_t found_line = 0;   // where the last FIND found its string (0: nowhere)
    bool found = false;       // the last FIND found its string
    int32_t first_col = 1;    // columns shown
    int32_t last_col = 80;
};
extern ViewerState PVIEWST;

// DISPLAY and LIST (mode "DISP") and FIND (mode "FIND"), the other words
// read from PFLDTB; options "T" (no header) and "F" (header after all);
// minus: a page back, or a backward search.
// Reads: PFLDTB, PRDCOM (IUFUN, borrowed as the viewer's unit, and IUOUT),
// the named file, the console's size. Writes: PVIEWST, the page on IUOUT,
// control sequences on RAWST.IUTERM; a file that does not exist or cannot
// be opened (a device or a FIFO is not), and a parameter that does not
// read, note a failure (note_failure).
void PVIEW(std::string_view mode, std::string_view options, bool minus);

// Searches the file open on unit from line on for text (exact case),
// backward or forward. found tells; line is the line found or the line the
// search reached (after " < END OF FILE >" or " < TOP OF FILE >" on out).
// Reads: the file open on unit. Writes: out.
void PVSRCH(int32_t unit, std::string_view text, int32_t& line, bool backward, bool& found, int32_t out);
// Rewinds the file and reads past lines 1 .. line-1; status > 0 when a read
// failed first.
// Reads: the file open on unit.
void PVSKIP(int32_t unit, int32_t line, int32_t& status);
// Bold on (1) or off (0) in full-screen mode.
// Reads: RAWST (FFULL, IUTERM). Writes: IUTERM.
void PVESC(int32_t code);
// True when a file of that name exists.
// Reads: the file system.
bool PFEXST(std::string_view name);
// The number of lines of the file open on unit, counted from its start; the
// unit is left rewound.
// Reads: the file open on unit.
int32_t PFLCNT(int32_t unit);
