#include "support/abort.h"

#include <cstdlib>

void ABORT() { std::_Exit(1); }
