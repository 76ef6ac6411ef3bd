// The single instances of the time settings and missing values.
#include "state/twindo.h"

TimeWindow TWINDO;
PutDate PUTDAT;
MissingValues MISSLS;
