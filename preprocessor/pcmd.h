// The preprocessor's command processor: lines that begin with the command
// character. The command table holds one row per command, each with its
// handler; a handler reads the parsed line through PFLDTB and PCMDST
// (preprocessor/pcmdline.h), never through this header.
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

// The current local time "HH:MM:SS".
// Reads: the clock.
void PTIMST(std::span<char> text);
// Moves the terminal cursor: each argument a count, 1000 + a count (up or
// left) or 2000 + a count (down or right).
// Reads: RAWST (FFULL, IUTERM). Writes: control sequences on IUTERM.
void PCURSR(int32_t row, int32_t col);
