/*
 * Provides the program's single shared store of pending macro lines.
 */
#include "preprocessor/macbuf.h"

// Starts with MACPTR at 600, so pending() is false.
MacroBuffer MACBUF;
