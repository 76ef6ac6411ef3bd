#include "interpreter/tabset.h"

TableSettings TABSET;
