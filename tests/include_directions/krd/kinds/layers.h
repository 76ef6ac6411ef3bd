#include "krd/store/zopen.h"
#include "state/fnparm.h"
