// The program's one fatal stop.
#pragma once

// Writes two empty lines, " ***** PROGRAM CALLED ABORT *****" and two more
// empty lines to the console, flushes every open text unit and ends the run
// with exit status 1 (a batch job must see the failure).
[[noreturn]] void ABORT();
