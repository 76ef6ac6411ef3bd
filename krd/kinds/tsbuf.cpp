/*
 * Defines the work area's storage and the fatal stop for misplaced doubles.
 */
#include "krd/kinds/tsbuf.h"

#include <string>

#include "support/abort.h"
#include "support/units.h"

TsbufBlock TSBUF;

void krd_pair_out_of_range(std::size_t k, std::size_t size) {
    // k can equal size: at word 10 of 10, the pair still needs word 11.
    unit_write(kConsoleOut, " ERROR - DOUBLE AT WORD " + std::to_string(k) + " OUTSIDE AN ARRAY OF " +
                                std::to_string(size) + " WORDS");
    ABORT();
}
