// The run's record of failures. Any layer that meets a failure its caller
// may not see as a failed status (a flush that did not reach the disk, a
// read that kept only part of the values, an error written by a command that
// goes on) notes it here; the command loop takes the note after each command
// and counts the command as failed, and the run's exit status says whether
// anything failed at all.
#pragma once

// Notes a failure in the current command (and so in the run).
void note_failure();

// True when a failure was noted since the last call; clears the note of the
// current command. The run's note stays.
bool take_failure_note();

// True when any failure was noted during the run.
bool run_failure_noted();
