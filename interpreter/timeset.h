// The commands that set the run's time settings and missing values (the
// blocks TWINDO, PUTDAT and MISSLS of state/twindo.h) from the command line
// in CMDLIN.
#pragma once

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
// Reads: CMDLIN. Writes: TWINDO, VARLST (series cleared when the base day
// moves), LUOUT.
void TIME(int& status);

// "SETPD": the start of the window text becomes the start of the next "PUT"
// (its end is discarded). A text that is no window, or names no date a
// listing can show, writes "ERROR IN SETTING TIME WINDOW" and changes
// nothing. status 0, or -1.
// Reads: CMDLIN. Writes: PUTDAT, LUOUT.
void SETPD(int& status);

// "SMISSING": without values the missing values become -901.0 and -902.0;
// with values (fields 2 to 11; further fields are dropped) they become those
// values. A field that is not a number writes " ERROR - INVALID VALUE
// SPECIFIED " and leaves the list as it was. status 0, or -1.
// Reads: CMDLIN. Writes: MISSLS, LUOUT.
void SMISSING(int& status);

// The start-up "TIMEWINDOW" value, already placed in CMDLIN as a "TIME"
// command line: runs "TIME" on it (TWCMDL must be off). status as TIME's.
// Reads and writes: as TIME.
void startup_time_window(int& status);
