#include "mathlib/fndisp.h"
