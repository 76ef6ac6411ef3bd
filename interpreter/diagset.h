// The diagnostic commands: the message level of the KRD library.
#pragma once

#include <cstdint>

// The library's message level at the start of a run and after "DBUG" alone.
constexpr int32_t kDefaultMessageLevel = 4;
// The level "DIAG" alone switches to.
constexpr int32_t kDiagMessageLevel = 9;

// "DIAG [level]": with a level (a whole number), the library's message level;
// alone, switches between kDiagMessageLevel and kDefaultMessageLevel, kept in
// columns 4-6 of DIAGST.
// Reads: CMDLIN, DIAGST. Writes: DIAGST, the KRD library's message level.
void diag_command(int& status);

// "DBUG [level]": the library's level "MLEVEL" (kDefaultMessageLevel
// without a level; a level that is no whole number changes nothing).
// Reads: CMDLIN. Writes: the KRD library's message level.
void dbug_command(int& status);
