// Running a command of the operating system: every output unit is flushed,
// the terminal is in its normal mode (single-keystroke reads restore it
// before they return), and the text goes to /bin/sh -c, whose end is waited
// for. When the program's own standard input is not a terminal, the
// command's standard input is /dev/null, so that it never reads (and takes
// away) the rest of the program's input. A SIGINT or SIGQUIT that comes
// while the command runs (Ctrl-C at the terminal, a scheduler ending the
// process group) ends the run once the command has returned, as a stop
// signal does (SystemCommandSignals, units.h).
#pragma once

#include <cstdint>
#include <string_view>

// Runs the command text and waits for it: its exit status, 0 for success;
// -1 when no shell could be started or the command ended by a signal. Does
// not return when a SIGINT or SIGQUIT came meanwhile: the run ends.
// Writes: every output unit written out; the signal mask while the command
// runs.
int32_t run_system_command(std::string_view text);

// The routine that run_system_command hands its text to; tests replace it
// to see the text without running anything. Returns the previous one.
using SystemRunner = int32_t (*)(std::string_view text);
SystemRunner set_system_runner(SystemRunner runner);
