// The macro editor: edits one macro of the macro file line by line and
// writes it back in its old place (a new macro at the end of the file).
#pragma once

// Edits the macro named in MACCTL.MACNAM. Replies come through the raw line
// source with the editor's own prompts; the macro buffer is left alone.
// Reads: MACCTL.MACNAM, the macro file, replies through PRDRAW (the console
// or the input file). Writes: the macro file (replaced whole; unchanged when
// the input ends first), IUOUT; PRDCOM's prompt while it runs (restored).
void PMEDIT();
