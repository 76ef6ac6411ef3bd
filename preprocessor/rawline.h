// The raw line source of the line reader (the bootstrap line, macro lines,
// the console or the input file) and the preprocessor's console services.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"

// Input-wait and terminal state, and the first-use state of the raw reads.
struct RawLineState {
    // Input wait: at the end of the input file, wait for a new input file
    // named WAITNM (only while WAITON is set and WAITNM is not blank).
    bool WAITON = false;
    FixedText<80> WAITNM;
    bool FFULL = false;   // full-screen mode
    int32_t IUTERM = -1;  // unit receiving screen control sequences

    bool first_fetch = true;  // PRDRAW's first call is still to come
    bool scron_done = false;  // PSCRON has run
    int conrd_mode = 0;       // PCONRD: 0 not yet known, 1 keystrokes, 2 records
    int32_t last_key = -2;    // PGETKY: last keystroke read (-2 none yet)
    int32_t last_key2 = 0;
};
extern RawLineState RAWST;

// Fills PRDCOM.LINE with the next raw line; end = true when the input has
// ended.
// Reads and writes: PRDCOM (LINE, LINLEN, RAWLIN, FMACRO, FKBLIN, FTYPE,
// FSHOWP; on the first call also PROMPT, the command character and FBOOT),
// MACBUF (the next macro line is taken while a macro runs), RAWST. Reads the
// macro file's head and the function-key file on the first call, then the
// input file or the console. In input-wait mode the finished input file is
// closed and deleted and the call waits for the file WAITNM. An input file
// that cannot be read on (a line longer than the longest record, a read
// error) ends the input: its message goes to IUOUT and to LUOUT when that
// is another unit, and the failure is noted (note_failure).
void PRDRAW(bool& end);

// Reads one line from the console unit into line (L = line.size()).
// |nprompt| prompt characters are shown (0 and -99: none); nprompt >= 0
// starts at column 1 and ends the screen line. length: the characters typed
// (at most L), -1 at the end of a console file read by records or after
// Ctrl-D on an empty line (elsewhere Ctrl-D is ignored); -999 on entry
// also asks for the register value "pncr".
// Reads: the register value "pncr" (negative nprompt or length -999), RAWST,
// the unit's name, keystrokes. Writes: RAWST, the echo and prompt on the
// console.
void PCONRD(int unit, std::string_view prompt, int nprompt, std::span<char> line, int32_t& length);

// One keystroke without echo: wait "Y" waits; otherwise a waiting keystroke
// is taken, or the last one read is reported again (-2 when none). An
// extended key gives key = 0 and its code in key2. echo "Y" writes the key to
// the console; flush "Y" flushes unit 5 first. The third argument is unused.
// Reads and writes: RAWST (the last keystroke), the console.
void PGETKY(std::string_view wait, std::string_view echo, std::string_view spare,
            std::string_view flush, int32_t& key, int32_t& key2);

// Lines of the screen: the console's rows, else the register value "LNS",
// else 25.
// Reads: the console's size, else the register value "LNS".
void PLINES(int32_t& n);

// First call only: full-screen mode on, screen control to unit (unless
// negative).
// Writes: RAWST (FFULL, IUTERM).
void PSCRON(int32_t unit);
// Clears the screen in full-screen mode.
// Reads: RAWST. Writes: IUTERM.
void PSCRCL();
// Clears the screen and homes the cursor on IUTERM.
// Reads: RAWST.IUTERM. Writes: IUTERM.
void PCLEAR();
// Character input by the caller is not available: message and ABORT.
[[noreturn]] void PSCHIN(std::span<char> line, int32_t position, int32_t flag, int32_t length);
