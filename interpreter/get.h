// "GET": reads one record set of a KRD file into a variable of the store: a
// regular-interval or irregular-interval time series for the time window,
// or a paired-data table. The data kind follows from the pathname's E part.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "krd/kinds/itsread.h"  // ZritsStatus
#include "krd/kinds/rtsread.h"  // ZrrtsStatus
#include "state/varlst.h"       // StoreTime

// "GET name = [file:]spec" with options after the command word's "."
// ("P" adds the value before the window of an irregular series, "N" the
// value after it). status 0, or -1 after "ERROR -- UNABLE TO GET (READ) KRD
// DATA" (silent when the selective list refused the pathname).
// Reads: CMDLIN, TWINDO, MISSLS (ISMISS), STFLAG, SELLST, the KRD file (and
// its catalog or record tags when the pathname text names a reference number or a
// tag). Writes: VARLST (the variable, IDEFV), PSPART, DBFTAB (FILOPN for a
// file prefix), STFLAG.SELREJ, PDWORK, the pathname log, LUOUT; a read that
// kept only the values that fit is noted as a failure.
void GET(int& status);

// Reads the regular series /A/B/C//E/F/ (E the interval's name) for the
// window start .. end (day numbers and minutes past midnight): the values
// whose times lie inside the window, and only those. The value kept under the
// first standard time at or after the start lies at the start moved to the
// record's time offset (INTOFS mode 2), each next value one interval later
// (INTADD); the first value delivered is the first of them inside the window.
// count: room in values on entry, values delivered on return (the first
// `room` when more lie inside, after the warning). offset: the record's time
// offset, learnt (without a message) before the values are read; header word
// 20 gets it when the read succeeded and header_length is 20 or more. quality
// words go to quality; quality_present -1 when the record had them, else 0.
// Nothing is asked of the store past its last nameable time (the year 9999);
// a window holding no value reads the record's first standard time after its
// start all the same, so that a record that is not there fails. status
// kSeriesInterval unknown interval, kSeriesWindow illegal window (getput.h),
// else the series reader's status (regular_read_ok tells success).
// Reads: the KRD file of IFLTAB. Writes: LUOUT (warnings and errors), the
// library's message level (set to -1 and back while the offset is learnt); a
// read that kept only the values that fit is noted as a failure.
void AGTDTS(std::span<int32_t> IFLTAB, std::string_view A, int32_t la, std::string_view B, int32_t lb,
            std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t start_day, int32_t start_minutes,
            int32_t end_day, int32_t end_minutes, int32_t interval, std::span<int32_t> header,
            int32_t header_length, int32_t& offset, std::span<float> values, int32_t& count, std::span<char> units,
            std::span<char> type, std::span<int32_t> quality, int32_t& quality_present, int32_t& status);

// A status of AGTDTS, or of the series reader it passes on, that counts as a
// read: 4 or less (1 to 4 report missing values or blocks in the data found).
constexpr bool regular_read_ok(int32_t status) { return status <= kReadAllMissing; }

// Reads the irregular series of path(1..length) for the window. status on
// entry: -11 also the value before the window, -12 the value after it, -13
// both, anything else neither. times: days after base_day (a whole day
// number). room: values at most. status on return: the irregular reader's
// (irregular_read_ok tells success).
// Reads: the KRD file of IFLTAB. Writes: the reader's messages; a read that
// kept only the values that fit is noted as a failure.
void RDIRTS(std::span<int32_t> IFLTAB, std::string_view path, int32_t length, int32_t start_day,
            int32_t start_minutes, int32_t end_day, int32_t end_minutes, int32_t room, std::span<StoreTime> times,
            std::span<float> values, int32_t& count, float& base_day, std::span<char> units, std::span<char> type,
            std::span<int32_t> quality, int32_t& quality_present, int32_t& status);

// A status of RDIRTS that counts as a read: below kItsNone (1 reports that
// only the values that fit were kept).
constexpr bool irregular_read_ok(int32_t status) { return status < kItsNone; }
