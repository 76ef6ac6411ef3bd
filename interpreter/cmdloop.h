// The command loop: reads each command line, splits it into fields, runs the
// command it names and, after a failed command in batch input or inside a
// running macro, recovers by skipping lines up to a "$C" marker. The command
// line and the pending line it reads into are in interpreter/cmdline.h.
#pragma once

#include <cstdint>

// LOOPCT: what the command loop counts over the run.
struct LoopCounts {
    int32_t NFAIL = 0;  // commands that failed (failed_command_count)
};
extern LoopCounts LOOPCT;

// Runs the command loop until "FINISH", "EOF", the end of the input, the end
// of input at a reply prompt, or a recovery that ends the run.
// Reads and writes: CMDLIN, PSHBUF, DIAGST, LOOPCT, IOUNIT.IBATCH,
// TWINDO.TWDEF (undefined unless the start-up window stands); clears VARLST at its start; sets the KRD library's message level
// and program name and the preprocessor's prompt and echo. Every line comes
// through the preprocessor (PRDNXT).
// Calls back: the command handlers of its table, and RECOVR after a failure
// in batch input or inside a macro; while it waits for its next line,
// let_waiting_processes_in (state/dbftab.h), so that an idle run lets go of a
// KRD file another process asks for.
void CMDLOP();

// The number of commands that failed in this run: a negative status, a blank
// line, or a failure noted (support/failnote.h) while the command went on.
// Every such failure is also noted for the run, whose exit status it sets
// when the input is not the console.
// Reads: LOOPCT.
int failed_command_count();

// Skips lines after a failed command until a recovery marker. result 0: the
// loop goes on; -1: the loop ends.
// Reads: the preprocessor's flags (PSTATS, PINQR "MACR"), STFLAG (SELON,
// SELREJ), IOUNIT.IBATCH. Writes: CMDLIN.CLINE (overwritten by every line it
// skips: the failed command's line is gone on return), PSHBUF (the line that
// ends recovery at the console is left pending), the skipped lines on LUOUT.
// Calls back: each line is read through the preprocessor (PRDNXT), so "!"
// lines among those it skips still run as preprocessor commands, and macros
// and function keys still expand.
void RECOVR(int32_t& result);
