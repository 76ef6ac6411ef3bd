// The preprocessor's command processor: lines that begin with the command
// character. The command table holds one row per command, each with its
// handler; a handler reads the parsed line through PFLDTB and PCMDST.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"

// Rows of the command table (1-based, in table order).
enum PreadCommand : int32_t {
    kCmdRun = 1,
    kCmdLearn = 2,
    kCmdEcho = 3,
    kCmdKeyboard = 5,
    kCmdFunction = 7,
    kCmdJcl = 8,
    kCmdVedo = 9,
    kCmdLog = 10,
    kCmdTeach = 11,
    kCmdChain = 13,
    kCmdStatus = 14,
    kCmdPage = 15,
    kCmdWait = 16,
    kCmdPause = 17,
    kCmdMacro = 20,
    kCmdEdit = 21,
    kCmdScreen = 22,
    kCmdKbline = 23,
    kCmdPrint = 24,
    kCmdDisplay = 25,
    kCmdList = 26,
    kCmdFind = 27,
    kCmdInput = 29,
    kCmdTime = 30,
    kCmdSet = 31,
    kCmdGet = 32,
    kCmdIf = 33,
    kCmdElseIf = 34,
    kCmdElseDo = 35,
    kCmdEndIf = 36,
};
constexpr int kPcmdEntries = 36;
constexpr int kPcmdMaxWords = 20;

// PFLDTB: the words of the current command line (also read by PMLOAD). Word
// k (1-based) is at index k - 1; a quoted word's columns exclude its quotes.
struct CommandFields {
    int32_t start = 1;  // column where the parse began
    int count = 0;      // words found, at most 20
    std::array<int, kPcmdMaxWords> first{};
    std::array<int, kPcmdMaxWords> length{};
    // Class and code of what ended the word, as the tokenizer gives them (a
    // plain word ended by the next word's opening quote shows the quote).
    std::array<int, kPcmdMaxWords> dclass{};
    std::array<int, kPcmdMaxWords> dcode{};
    std::array<int, kPcmdMaxWords> last{};
    // The word itself stands in quotes.
    std::array<bool, kPcmdMaxWords> enclosed{};

    // Word k of line (empty when there is none).
    std::string_view word(std::string_view line, int k) const;
    bool quoted(int k) const { return k >= 1 && k <= count && enclosed.at(static_cast<std::size_t>(k - 1)); }
};
extern CommandFields PFLDTB;

// PCMD's own state besides PFLDTB: the option string, the command word and
// the "=" flag of the current command line (the minus flag is PRDCOM.FMINUS).
struct CommandState {
    FixedText<8> options;
    FixedText<8> word;
    bool equal = false;
    bool again = false;         // a handler rewrote LINE: process it again at once
    bool raw_line_run = false;  // KBLINE.S already ran the raw line in this call
};
extern CommandState PCMDST;

// Index of the last matched preprocessor command (0 none yet).
extern int32_t LSTCMD;

// Settles a pending PAUSE or KBLINE reply, then runs the command on
// PRDCOM.LINE when it begins with the command character (setting FCMDSN);
// other lines are left to the program. A line a handler rewrote (pcmd_again)
// is processed again in the same call.
// Reads and writes: PRDCOM (LINE, SAVLIN, FCMDSN, FMINUS and whatever the
// command sets), PFLDTB, PCMDST, LSTCMD; messages on IUOUT; a command that
// fails (an invalid line, an option INPUT does not recognise, a failure of
// its handler) notes a failure (note_failure).
// Calls back: the handler of the matched row, which may load and run macros
// (MACBUF), rewrite the macro or function-key file, change the register
// file, run a system command or read replies from the console.
void PCMD();
// Asks PCMD to process PRDCOM.LINE again once the current handler returns.
// Writes: PCMDST.again.
void pcmd_again();

// Splits line(start .. start+ncols-1) into at most 20 words by the
// preprocessor's field rules: blanks separate words, , = / > ( ) are
// delimiters, a quoted string is one word.
// Reads: the preprocessor's own tokenizer table (built at first use).
void pcmd_split(std::string_view line, int start, int ncols, CommandFields& fields);
// Word k of the current command line.
// Reads: PFLDTB, PRDCOM.LINE.
std::string_view pcmd_word(int k);
// " Invalid PREAD command" on the output unit.
// Writes: IUOUT; notes a failure (note_failure).
void pcmd_invalid();

// True when the letter occurs in the option string (exact comparison).
bool POPTIN(std::string_view options, char letter);
// Splits the word text(first .. first+length-1) of a line at its first ".":
// options = the characters after it (cut or padded to 8), the "." and what
// follows are blanked in the line, count = the characters blanked.
void PWDOPT(std::span<char> line, int first, int length, FixedText<8>& options, int& count);
// The current local time "HH:MM:SS".
// Reads: the clock.
void PTIMST(std::span<char> text);
// Moves the terminal cursor: each argument a count, 1000 + a count (up or
// left) or 2000 + a count (down or right).
// Reads: RAWST (FFULL, IUTERM). Writes: control sequences on IUTERM.
void PCURSR(int32_t row, int32_t col);

// Screen stubs: " PREAD Screens object not loaded!" on the console.
void PSCRN1();
void PSCRN2();
void PSCRN3();
