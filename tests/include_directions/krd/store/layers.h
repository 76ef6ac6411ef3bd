#include "support/fixtext.h"
#include "state/varlst.h"
