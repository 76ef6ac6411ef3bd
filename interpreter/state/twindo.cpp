// The single instances of the time settings and missing values.
#include "interpreter/state/twindo.h"

TimeWindow TWINDO;
PutDate PUTDAT;
MissingValues MISSLS;
