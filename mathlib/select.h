// "SELECT": the elements of a time series whose time or value falls within a
// range of one calendar or value level (year, month, day of the month, day of
// the week, time of day, value), or those outside it.
#pragma once

// "SELECT"(series, level, range [, mode [, tolerance [, kind]]]): mode "E..."
// keeps the elements outside the range; tolerance widens a "TIME" range by
// minutes; kind "R..." makes the result a regular series, in which the
// elements between the first and last selected that are not selected stay as
// RMISS with flag 3.
void SELECT(int& status);
