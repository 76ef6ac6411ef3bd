#include "interpreter/cmdline.h"
#include "interpreter/cmdloop.h"
