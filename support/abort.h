// Ending the run.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

// Ends the run with the given exit status after putting the terminal's modes
// back (where a key wait had changed them) and flushing every open text unit
// and the C streams: 0 for a normal end, 1 for a run that must be seen to
// have failed (a stop on bad input, an unusable command line).
[[noreturn]] void end_run(int status);

// The program's one fatal stop: writes two empty lines,
// " ***** PROGRAM CALLED ABORT *****" and two more empty lines to the
// console, and to the listing when that is another unit (LUOUT), the line
// alone on standard error unless standard output goes there already, then
// ends the run with exit status 1 (a batch job must see the failure).
// Reads: LUOUT. Writes: the console, LUOUT, standard error.
[[noreturn]] void ABORT();

// A programming slip: an index outside an array's bounds. Writes what was
// indexed, the index, the bounds and the place of the indexing to standard
// error, then stops through ABORT.
[[noreturn]] void index_fault(std::string_view what, int64_t index, int64_t first, int64_t last,
                              const std::source_location& where);

// The terminate handler (std::set_terminate): an exception that escapes (a
// standard container's bounds check, memory exhausted) is a programming slip
// like any other. Writes " uncaught error: " and its text to standard error
// and stops through ABORT, so buffered output reaches its files and the run
// ends with status 1.
[[noreturn]] void stop_on_uncaught();
