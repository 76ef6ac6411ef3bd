// Rearranging a series in time: "MRG" merges two series by time, "TSHIFT"
// moves a series' times by a duration or its values by positions, "TSNAP"
// puts a series onto a regular grid over the time window, taking for each
// grid time the nearest value within a backward and a forward tolerance.
#pragma once

// MRG(series 1, series 2, letter): both series' values in time order; at a
// time the two share (within half a minute) series 2's value replaces series
// 1's when series 1's flag is at or above the letter's threshold (N 0, E 1,
// Q 2, M 3) and series 2's below it. The result may be neither input.
void MRG(int& status);

// TSHIFT(series, shift): the shift is N followed by M (minutes), H (hours),
// D (days) or P (positions), or a number n of minutes (n moved by 0.001
// toward its sign and cut to a whole number, plus 0.001). A shift in minutes adds
// it, plus 0.1 minute, to every time; one that would move a time past the
// days a listing can show (years 0 .. 9999) fails with "ERROR IN TIME
// SHIFT". A shift by positions moves the values N places later at the
// series' own times, filling with missing values.
void TSHIFT(int& status);

// TSNAP(series, interval[, offset[, backward[, forward]]]): the grid of
// RGGRID over the time window; each grid time takes the value and flag of the
// nearest value lying at most "backward" before or "forward" after it (ties:
// the earlier value); others stay missing. Omitted durations are 0H.
void TSNAP(int& status);
