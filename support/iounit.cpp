/*
 * Defines the shared output unit number, initially the console's 6.
 */
#include "support/iounit.h"

int32_t LUOUT = 6;
