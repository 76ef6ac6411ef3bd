// The run's time settings and missing values: the time window that "GET"
// reads and to which every time-series variable's times are relative, the
// one-shot start date of the next "PUT", and the values that count as missing
// when data are read. The commands "TIME", "SETPD" and "SMISSING" set them
// from the command line in CMDLIN.
#pragma once

#include <cstdint>

#include "interpreter/varlst.h"  // Array1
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

// "TIME": sets the window from the text after the command word and its
// options (to column 80), starting from the window in force: what the text
// does not name stays ("TIME 0200" moves only the start time). With TWCMDL on
// it changes nothing. On success the window is defined (a time of 0000
// becomes 2400 of the day before, with a warning) and TWTEXT rewritten; the
// first window sets the base day IBASDY, and a later one with another start
// day clears every time-series variable and moves the base day to it, unless
// option N is given. A text that is no window (a day past its month's end, a
// clock time past 2400, no date at all), a window that ends before it starts
// or one on days no listing can show (years past 9999) writes "ERROR IN
// SETTING TIME WINDOW" and leaves the window, the base day and the variables
// as they were. status 0, or -1.
void TIME(int& status);

// "SETPD": the start of the window text becomes the start of the next "PUT"
// (its end is discarded). A text that is no window, or names no date a
// listing can show, writes "ERROR IN SETTING TIME WINDOW" and changes
// nothing. status 0, or -1.
void SETPD(int& status);

// "SMISSING": without values the missing values become -901.0 and -902.0;
// with values (fields 2 to 11; further fields are dropped) they become those
// values. A field that is not a number writes " ERROR - INVALID VALUE
// SPECIFIED " and leaves the list as it was. status 0, or -1.
void SMISSING(int& status);

// The start-up "TIMEWINDOW" value, already placed in CMDLIN as a "TIME"
// command line: runs "TIME" on it (TWCMDL must be off). status as TIME's.
void startup_time_window(int& status);
