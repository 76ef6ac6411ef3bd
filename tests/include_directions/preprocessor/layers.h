#include "preprocessor/pcmdline.h"
#include "krd/store/zopen.h"
#include "preprocessor/pcmd.h"
