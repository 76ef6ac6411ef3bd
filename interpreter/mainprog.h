// The main program: start-up from the command line, the banner, the command
// loop, and the closing of everything at the end. Also the blocks of the
// program's units and the selective pathname list; the start-up switches
// STFLAG live in state/stflag.h, which this header includes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/stflag.h"
#include "support/fixtext.h"
#include "support/iounit.h"  // LUOUT, the output unit
#include "support/units.h"   // kConsoleOut

// Units of the program's files.
constexpr int kInputFileUnit = 15;
constexpr int kOutputFileUnit = 16;
constexpr int kScratchUnit = 30;
constexpr int kSelectUnit = 105;

// IOUNIT (LUOUT lives in support/iounit.h).
struct IoUnits {
    int32_t LUIN = 5;    // input unit: 5 the console, 15 an INPUT file
    int32_t IBATCH = 0;  // 1 when the input is not the console
};
extern IoUnits IOUNIT;

constexpr int kMaxSelect = 10000;
constexpr int kSelectEntryLen = 132;

// SELLST: the selective pathname list. Entries 1 .. NSEL are in use; the
// others are never read, so start-up leaves them unwritten.
struct SelectList {
    FixedText<132> SELNAM;
    std::array<TableText<kSelectEntryLen>, kMaxSelect> SELENT;
    std::array<int32_t, kMaxSelect> SELLEN;
    int32_t NSEL = 0;
    int32_t NSEL0 = 0;
};
extern SelectList SELLST;

// The program: start-up, the command loop and shut-down. Never returns.
// Reads and writes: every block of the program; attaches the program's
// files from the command line, reads the selective list, opens the output,
// tabulation and log files, runs CMDLOP, and at the end rewrites the
// selective list, closes the KRD files and the preprocessor's units and ends
// the process with the run's exit status. An OUTPUT that names the file the
// commands are read from, or a KRD file, ends the run with status 1 before
// anything is opened for writing (the reason on standard error).
[[noreturn]] void MAINPG();

// mode 1 stores the version "2.1.3" and the date "24Dec2008" into the
// 6- and 13-character fields; mode 2 writes the banner and the model
// dimension settings to LUOUT; other modes do nothing.
// Reads: the clock (mode 2). Writes: LUOUT (mode 2).
void BANNER(int mode, std::span<char> version, std::span<char> date);

// Reads the list file SELNAM into SELLST. status 0, or -1 (with a message on
// LUOUT) when the file cannot be opened.
// Reads: SELLST.SELNAM and that file. Writes: SELLST, LUOUT, the console
// (a list that reached its limit).
void SELRD(int& status);

// Searches the help file "sercalc.hlp": the ZANSUP directory, /zanexe/sup,
// /zanexe, the program's own directory and its "sup/" subdirectory, the
// current directory. name = the first that exists, else the last candidate;
// true when one exists.
// Reads: the environment (ZANSUP, PATH), the program's own path, the file
// system.
bool find_help_file(std::span<char> name);

// The lines of a file that cannot be opened, on unit (the console unless
// given): a blank line, what followed by the name, and " Status:" with the
// system status.
// Writes: unit.
void report_open_failure(std::string_view what, std::string_view name, int32_t system_status,
                         int32_t unit = kConsoleOut);

// Opens unit on name for writing from the start: a new file is created, an
// existing one emptied (a device such as /dev/null is written as it is). 0,
// or the system's error number; a file that can only be read counts as a
// failure.
// Writes: the unit table; an existing regular file is emptied.
int32_t open_for_writing(int unit, std::string_view name);
