// Series made from the time window alone: every value one constant with one
// quality flag.
#pragma once

// GENTSR(interval, offset, value, quality letter): a regular series at the
// interval, offset after each boundary, over the time window. The letter N, E,
// Q or M gives flag 0 .. 3; M is reset to 0 with a warning, and a missing
// value with any other letter gets flag 3 with a warning. status 0, or -1
// ("*** OFFSET > INTERVAL ***", "*** ERROR : QUALITY FLAG NOT VALID", a bad
// duration, too many values, a failed parameter check or result definition).
void GENTSR(int& status);

// GENTSIR(interval, mode, value, quality letter): an irregular series. Modes
// by the first letter: M every interval from the window's first midnight with
// each month's end added, the count restarting there (an end past the
// window's end is left out); Y the same at year ends; I the window's start and every interval after it (before the window's
// end); any other word the interval boundaries inside the window. Value,
// letter and failures as GENTSR's.
void GENTSIR(int& status);
