// The program's own files: the units of its input, output and scratch files,
// IOUNIT (which unit the commands are read from, and whether that is the
// console), opening a file for writing, and the lines of a file that cannot
// be opened. The output unit LUOUT lives in support/iounit.h.
#pragma once

#include <cstdint>
#include <string_view>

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

// Opens unit on name for writing from the start: a new file is created, an
// existing one emptied (a device such as /dev/null is written as it is). 0,
// or the system's error number; a file that can only be read counts as a
// failure.
// Writes: the unit table; an existing regular file is emptied.
int32_t open_for_writing(int unit, std::string_view name);
