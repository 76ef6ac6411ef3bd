// Process, console and unit services: environment, deleting and renaming
// files, pauses, the console's size, scratch units, unit flushes, single
// keystrokes and the last system error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Statuses of ENVGET.
enum EnvStatus : int32_t {
    kEnvFound = 0,
    kEnvNotSet = -1,
    kEnvNameTooLong = -2,  // trimmed name of 256 characters or more
    kEnvCut = -3,          // value longer than the text: cut to its length
};

// The value of the environment variable name (trailing blanks dropped) into
// value, blank-padded; length = the characters copied (0 unless found or cut);
// status EnvStatus.
void ENVGET(std::string_view name, std::span<char> value, int32_t& length, int32_t& status);

// Deletes the named file; status = FUNLNK's result.
void FILDEL(std::string_view name, int32_t& status);
// Deletes the named file (trailing blanks dropped): 0 when deleted, otherwise
// the system error number (EINVAL for a name holding a NUL character).
int32_t FUNLNK(std::string_view name);
// Renames a file (trailing blanks dropped from both names), replacing a file
// of the new name: 0 or the system error number.
int32_t FRENAM(std::string_view oldname, std::string_view newname);

// Pauses for the given seconds, truncated to whole milliseconds, after writing
// out every unit's pending output. A negative or NaN length is no pause; the
// longest pause is 2^32 - 2 milliseconds.
void NAPSEC(float seconds);

// The console's visible size in character rows and columns: the terminal of
// standard output, input or error, else /dev/tty, else the LINES and COLUMNS
// variables; 0 for a size that none of them gives.
void CONDIM(int32_t& rows, int32_t& columns);
// The rows of CONDIM: 0 when the console's size is not known.
void CONROW(int32_t& rows);

// unit = the first of units 40 to 69 that is not open. When all are open,
// writes " *** Error - SCRATU - No units available (40-69)" on unit LUOUT and
// stops the run through ABORT.
void SCRATU(int32_t& unit);

// Writes the unit's buffered output and commits its file to disk: 1 when done,
// 0 when the unit is not open or the flush failed.
int32_t UFLUSH(int32_t unit);

// True when a keystroke is waiting at the console (standard input when it is a
// terminal, else /dev/tty; never a line of piped input). A process outside
// the terminal's foreground process group (a job run in the background)
// finds none, and leaves the terminal's modes as they are.
// Writes: the terminal's modes, put back before the return.
bool KEYHIT();
// Reads one keystroke from the console without echo, after writing out every
// unit's pending output. Enter gives 13 and Backspace 8. Cursor and function
// keys arrive as two calls: a prefix (224 for arrows, Home, End, PgUp, PgDn,
// Ins, Del, F11, F12; 0 for F1-F10), then the key's code. Codes above 127 are
// stored as the char of that unsigned value. Without any terminal, gives 13;
// so does /dev/tty outside the terminal's foreground process group. A
// background process whose standard input is the terminal stops (SIGTTIN)
// until its shell brings it to the foreground, as a read of the terminal
// would; the terminal's modes change only in the foreground. While the key is
// awaited, Ctrl-Z (SIGTSTP) and Ctrl-\ (SIGQUIT) put the user's modes back
// before they take effect, and SIGCONT applies the keystroke modes again.
// Writes: the terminal's modes, put back before the return; the handlers of
// SIGTSTP, SIGQUIT (where they are the default) and SIGCONT, installed at the
// first read.
void KEYGET(char& key);
// Puts the terminal's modes back where a keystroke read or test has changed
// them and the process is still in the terminal's foreground: for the handler
// of a signal that ends the process. Safe in a signal handler.
// Writes: the terminal's modes.
void console_modes_put_back();

// 64 random bits: a value unique to one use, such as an update. The stream
// is seeded once a process (and anew in a child of fork) from the system's
// random source, or from the clock and the process's id when it gives none.
uint64_t random_bits();

// The message text of the last system error, blank-filled to text's length.
void SYSERR(std::span<char> text);
// The last system error number.
int32_t ERRNUM();
