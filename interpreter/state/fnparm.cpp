// The single instance of the math-call parameter block.
#include "interpreter/state/fnparm.h"

FunctionParams FNPARM;
