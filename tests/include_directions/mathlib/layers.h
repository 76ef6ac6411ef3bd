#include "state/varlst.h"
#include "interpreter/cmdloop.h"
#include "krd/kinds/tsbuf.h"
#include "preprocessor/pread.h"
#include "mathlib/fnkit.h"
#include <unistd.h>
#include "mathlib/fndisp.h"
