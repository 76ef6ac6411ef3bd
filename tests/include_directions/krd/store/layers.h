#include "support/fixtext.h"
#include "interpreter/state/varlst.h"
