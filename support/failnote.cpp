#include "support/failnote.h"

namespace {

// FAILNT: the failure notes of the current command and of the whole run.
struct FailureNotes {
    bool command = false;
    bool run = false;
};
FailureNotes FAILNT;

}  // namespace

void note_failure() {
    FAILNT.command = true;
    FAILNT.run = true;
}

bool take_failure_note() {
    const bool noted = FAILNT.command;
    FAILNT.command = false;
    return noted;
}

bool run_failure_noted() { return FAILNT.run; }
