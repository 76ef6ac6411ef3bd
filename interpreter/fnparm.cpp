// The single instances of the "COMPUTE" blocks.
#include "interpreter/fnparm.h"

FunctionParams FNPARM;
ComputeState CMPSTA;
