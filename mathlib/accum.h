// Math functions that run along one time series element by element: running
// accumulation ("ACC", "ACC2"), the time derivative ("DDT"), successive
// differences ("DIFF") and differences of a count that restarts every N
// values at a time of day ("DIFF1"), a first-order recursion between two
// series ("DECPAR"), the ratio of changes of two series ("QAC"), rounding to
// significant digits ("RND"), and the minutes between two dates ("DTSHIFT").
//
// Each takes only its status (0 success, -1 failure after its message on
// LUOUT) and reads the call from FNPARM. The series functions put their result
// on the times of parameter 1; input elements with flag 3 are missing, and a
// result element that cannot be computed is RMISS with flag 3.
#pragma once

// "ACC"(series): the running total of the valid values; an element with flag
// 3 is missing and the total is carried past it; an IF-masked element gets the
// total reached so far. "PER-CUM" becomes "INST-CUM". Prints the final total.
void ACC(int& status);

// "ACC2"(series, start, lower, upper): "ACC" from the start value, the total
// held within the bounds after every valid value.
void ACC2(int& status);

// "DDT"(series): (v(i) - v(i-1)) / (t(i) - t(i-1)), per day; element 1, an
// element with a missing value at i or i-1 and one whose time equals the
// previous time are missing. Type "PER-AVER". May work in place.
void DDT(int& status);

// "DIFF"(series): v(i) - v(i-1); element 1 and an element with a missing
// value at i or i-1 are missing. "INST-CUM" becomes "PER-CUM ".
void DIFF(int& status);

// "DIFF1"(series [, HHMM, N [, rule]]): differences of a count that restarts
// at 0 every N values, the first at time of day HHMM; an element of a period's
// first position is the count itself. A gap (a missing previous value) gives
// a missing element, or with rule "TOT" the count since the last value, or
// with "EVA" that amount shared equally over the gap. With one parameter, or
// N above 900 or below 1, the series is differenced without periods. -1 when
// no element lies at HHMM (the result is then not created).
void DIFF1(int& status);

// "DECPAR"(x, w, R): result(i) = x(i-1) x R + w(i), i >= 2, w missing counted
// as 0; with the result named like x it is the recursion result(i) = R x
// result(i-1) + w(i). A missing first x counts as 0; another missing x(i-1)
// makes the element missing. Type "INST-VAL".
void DECPAR(int& status);

// "QAC"(x, y): dx / dy where both rise (dy > 0, dx >= 0), x(i) / y(i) where
// both fall; missing otherwise, on a missing or masked value at i or i-1, and
// when y(i) or y(i-1) is 0. Type "PER-AVER", NVHEAD 68.
void QAC(int& status);

// "RND"(series, NSIG, P): each value rounded to NSIG significant digits (1 ..
// 8, adjusted with a message) and no finer than the 10**P place.
void RND(int& status);

// "DTSHIFT"(date1, time1, date2, time2): the minutes from the first date and
// time to the second, into a scalar.
void DTSHIFT(int& status);
