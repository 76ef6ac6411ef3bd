// The run's time settings and missing values: the time window that "GET"
// reads and to which every time-series variable's times are relative, the
// one-shot start date of the next "PUT", and the values that count as missing
// when data are read. The commands "TIME", "SETPD" and "SMISSING"
// (interpreter/timeset.h) set them from the command line in CMDLIN.
#pragma once

#include <cstdint>

#include "state/varlst.h"  // Array1
#include "support/fixtext.h"

// TWINDO. Switch words hold -1 for on and 0 for off.
struct TimeWindow {
    int32_t TWSDAY = 0;   // start day number
    int32_t TWSMIN = 0;   // start minutes past midnight, 1 .. 1440
    int32_t TWEDAY = 0;   // end day number
    int32_t TWEMIN = 0;   // end minutes past midnight
    int32_t TWDEF = 0;    // a window is defined
    int32_t TWCMDL = 0;   // the window came from the "TIMEWINDOW" start-up keyword
    FixedText<26> TWTEXT; // start HHMM, start date, end HHMM, end date
    float IBASDY = 0.0f;  // base day of every series time (a whole day number)
    int32_t TWFRST = -1;  // no window has been set yet
};
extern TimeWindow TWINDO;

// PUTDAT: the start of the next "PUT", waiting while LSETPD is on.
struct PutDate {
    int32_t LSETPD = 0;
    int32_t SPDDAY = 0;  // day number
    int32_t SPDMIN = 0;  // minutes past midnight
};
extern PutDate PUTDAT;

// The value stored for a missing value (with flag 3) everywhere.
constexpr float RMISS = -901.0F;

constexpr int kMaxMissing = 10;

// MISSLS: the values that count as missing, XMISS(1 .. NMISS), compared
// exactly.
struct MissingValues {
    Array1<float, kMaxMissing> XMISS{{-901.0F, -902.0F}};
    int32_t NMISS = 2;
};
extern MissingValues MISSLS;
