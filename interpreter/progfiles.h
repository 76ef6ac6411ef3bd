// The program's own files: the units of its input, output and scratch files,
// IOUNIT (which unit the commands are read from, and whether that is the
// console), opening a file for writing, the lines of a file that cannot be
// opened, and the files named at start-up, which no file the run writes may
// be another of. The output unit LUOUT lives in support/iounit.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"
#include "support/units.h"  // kConsoleOut

// Units of the program's files.
constexpr int kInputFileUnit = 15;
constexpr int kOutputFileUnit = 16;
constexpr int kScratchUnit = 30;

// IOUNIT (LUOUT lives in support/iounit.h).
struct IoUnits {
    int32_t LUIN = 5;    // input unit: 5 the console, 15 an INPUT file
    int32_t IBATCH = 0;  // 1 when the input is not the console
};
extern IoUnits IOUNIT;

// The lines of a file that cannot be opened, on unit (the console unless
// given): a blank line, what followed by the name, and " Status:" with the
// system status.
// Writes: unit.
void report_open_failure(std::string_view what, std::string_view name, int32_t system_status,
                         int32_t unit = kConsoleOut);

// Opens unit on name (taken whole) for writing from the start: a new file is
// created, an existing one emptied (a device such as /dev/null is written as
// it is; a FIFO once its reader has come). 0, or the system's error number;
// a file that can only be read counts as a failure.
// Writes: the unit table; an existing regular file is emptied.
int32_t open_for_writing(int unit, WholeName name);

// One of the files named at start-up, by the keyword that names it.
struct RunFile {
    std::string_view keyword;  // "INPUT", "OUTPUT", "TABFILE", ...
    std::string name;          // as given, whole; empty for standard input
    FilePlace place;
    bool written = false;      // the run writes it (else it only reads it)
};

// The run's files as named now: the commands' input (standard input when no
// INPUT is given), the screen file, the listing (when OUTPUT names a file;
// standard output is shared by every unit opened on its file, so it never
// loses lines), the tabulation file, the function-key, macro and log files,
// the help file, the selective list (written when WPUTS is on) and the
// pathname log (unless NONE). The scratch, menu and PUFSCN names open no file.
// Reads: STFLAG, TABSET.TABFIL, SELLST.SELNAM, PRDCOM (the preprocessor's
// file names), the file system.
std::vector<RunFile> run_files();

// Why the run must not write name as its keyword file, as the end of a
// sentence: another of its files that name is ("the OUTPUT file", "the file
// open as x.krc"), "a KRD file" whose records writing it would lose, or "a
// KRD file's journal"; empty when none. A file that is only read is another
// one only when it exists. unit: the unit that is to write it, passed over.
// The name is taken whole.
// Reads: the run's files (support/sidefile.h), the unit table, the file
// system.
std::string clashing_file(std::string_view keyword, WholeName name, int unit = -1);

// Start-up, before anything is written: when two of the run's files are one
// file and the run writes one of them, or a file the run writes is a KRD
// file or is named as a KRD file's journal, writes " <keyword> file is the
// <keyword> file: <name>", " <keyword> file is a KRD file: <name>" or
// " <keyword> file is a KRD file's journal: <name>" on standard error and
// ends the run with status 1. Otherwise records the run's files
// (set_run_file), against which every file the run writes later is checked.
// Reads: as run_files. Writes: standard error, the run's files; ends the
// process.
void refuse_clashing_files();
