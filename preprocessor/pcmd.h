// The preprocessor's command processor: lines that begin with the command
// character. Until the commands exist every command line is refused.
#pragma once

#include <cstdint>

// Rows of the command table that the line reader's learn rule looks at.
enum PreadCommand : int32_t {
    kCmdRun = 1,
    kCmdLearn = 2,
    kCmdMacro = 20,
    kCmdEdit = 21,
};

// Index of the last matched preprocessor command (0 none yet).
extern int32_t LSTCMD;

// Runs the command on PRDCOM.LINE when it begins with the command character:
// sets FCMDSN and answers " Invalid PREAD command" on the output unit.
void PCMD();
// Screen input stub: " PREAD Screens object not loaded!" on the console.
void PSCRN1();
