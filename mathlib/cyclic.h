// "TSCYCL": the seasonal cycle of a regular series. Values are binned by hour
// of the day (hourly data, 24 bins), day of the year (daily, 365 bins, 29
// February left out) or month (monthly, 12 bins); each bin gets 15 statistics,
// written as a table (".sts"), read back into a summary (".sum") and stored as
// 14 series dated in the year 3000 in a KRD file.
//
// Positions count from the time window's start day: value i of an hourly
// series is hour i from 01:00 of that day, of a daily series day i, of a
// monthly series month i.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/sidefile.h"

// Capacity of one bin.
constexpr int32_t kMaxCycles = 50000;

// Statistics of one bin, in the column order of the table.
enum BinStat : int32_t {
    kBinCount = 1, kBinSum, kBinAver, kBinXmax, kBinXmin, kBinSd,
    kBinP05, kBinP10, kBinP25, kBinP50, kBinP75, kBinP90, kBinP95,
    kBinDmax, kBinDmin,
};
constexpr int kBinStats = 15;

struct StsRecord {
    std::array<float, kBinStats> value{};
    float& operator()(int32_t k) { return value.at(static_cast<std::size_t>(k - 1)); }
    float operator()(int32_t k) const { return value.at(static_cast<std::size_t>(k - 1)); }
};

// Status of a window or a series that does not start where binning needs.
constexpr int kCycleBadStart = -11;

// "TSCYCL"(series, treatment, table name, database file). The scalar result
// gets no value. status 0, -1, -11, or FILOPN's.
void TSCYCL(int& status);

// Bins the values, writes the statistics table on table_unit (opened as
// table_name through table_file, which replaces a file of that name whole
// once the table is closed whole; it stays open for TSCYCW on success) and the
// analysis header on LUOUT. A table that would be another file of the run
// fails the call (" ERROR - FILE NOT WRITTEN: " and why). epart: "1HOUR", "1DAY" or "1MON" (leading part). first_day and
// first_minutes: the time of the series' first value, which must be position
// 1. status 0; kCycleBadStart (window of daily or monthly data not on
// 1 January, or first value not at position 1); -1 when a bin gets more than
// ncyc used values (the table ends with the failure lines and is closed).
void CYCTAB(std::string_view epart, std::span<const float> values, std::span<const int32_t> flags,
            int32_t n, int32_t start_day, int32_t end_day, int32_t first_day, int32_t first_minutes,
            int32_t nmax, std::span<float> work, int32_t ncyc, std::string_view path,
            std::string_view table_name, int32_t table_unit, SideFile& table_file, int& status);

// Statistics of one bin from its used values (sorted in place) and the
// rejected count: all RMISS with qflag 1 when rejected > nmax or no value is
// used, else qflag 0.
void BINSTA(std::span<float> used_values, int32_t rejected, int32_t nmax, StsRecord& record,
            int32_t& qflag, float maximum, int32_t day_of_max, float minimum, int32_t day_of_min,
            double sum);

// Sorts values(1 .. n) ascending.
void SRTASC(std::span<float> values, int32_t n);

// Reads the table on table_unit back, writes the summary (base name + ".sum",
// replacing a file of that name whole) and stores the 14 statistic series in
// the KRD file of ifltab; closes both files (the table through table_file),
// each of which takes its name only when whole and on disk (else the listing
// says why, a failure of the run, and the file there stays as it was; a
// summary also only when the table was read whole). status 0, -1 (" ERROR -
// format " and the line; a summary that would be another file of the run or
// cannot be made; a table whose lines did not all reach it), -2 (" ERROR -
// EOF " and the last line).
void TSCYCW(int32_t table_unit, std::string_view units, std::string_view type,
            std::span<int32_t> ifltab, std::string_view base_name, SideFile& table_file, int& status);
