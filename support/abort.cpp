#include "support/abort.h"

#include <cstdio>
#include <cstdlib>

#include "support/units.h"

void end_run(int status) {
    // Whatever went through the C streams comes out before the units.
    std::fflush(nullptr);
    unit_flush_all();
    std::_Exit(status);
}

void ABORT() {
    std::fflush(nullptr);
    unit_write(kConsoleOut, "\n\n ***** PROGRAM CALLED ABORT *****\n\n");
    end_run(1);
}
