#include "preprocessor/pcmd.h"
