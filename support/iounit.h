// The command interpreter's output unit.
#pragma once

#include <cstdint>

// The unit to which the command interpreter and the math functions write
// their messages and listings: 6 (the console) from the start, 16 once the
// output is attached to a file. The support library only reads it.
extern int32_t LUOUT;
