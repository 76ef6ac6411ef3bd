#include "mathlib/fnkit.h"
#include "state/varlst.h"
#include "preprocessor/pread.h"
// getpid: a comment says why
#include <unistd.h>
#include "interpreter/cmdloop.h"
#include "interpreter/mainprog.h"
