// "PUT": writes a variable of the store into the current KRD file: a
// regular-interval series, an irregular-interval series or a paired-data
// table, under the variable's pathname as the command's spec changes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/varlst.h"  // StoreTime

// "PUT name [= [file:]spec]" with options after the command word's "."
// (M, R, A choose the write plan; I and G write a series as irregular or
// regular). status 0, or -1 after "ERROR -- UNABLE TO PUT (WRITE) KRD DATA".
// Reads: CMDLIN, VARLST, PSPART, TWINDO.IBASDY, PUTDAT, STFLAG (FORCEQ,
// WPUTON, PLGON). Writes: the current KRD file, VARLST (IDEFV; the
// variable's pathname parts, NVHEAD, and its quality words zeroed under
// "FORCEQUALITY"), PUTDAT.LSETPD (cleared), PSPART, DBFTAB (FILOPN for a file
// prefix), SELLST (a new /B/C/ entry while "WPUTS" is on), the pathname log,
// PDWORK, LUOUT.
void PUT(int& status);

// Stores a regular series /A/B/C//E/F/ (E the interval's name) from the
// start to the end time (day numbers, minutes past midnight). status on
// entry: -1, -2, -3, -4 give write plans 1 to 4, anything else plan 0. count:
// on entry the values the arrays hold, on return the values of the span (its
// intervals plus one). The store gets the first min(held, span) values and
// missing values after them. header words 22 onward (header_length - 21 of
// them) are the user header. status on return: kSeriesInterval unknown
// interval, kSeriesWindow end before start (getput.h), kPutSpanTooLong a
// span of more than 36000 values, kPutAllMissing when every value is missing
// (-901.0 or -902.0) and the plan is not 2 (nothing is stored), else the
// regular store's status; regular_store_ok tells success.
// Writes: the KRD file of IFLTAB, PUTSTG.values and .quality (the values
// staged for the store), LUOUT (errors).
void ZPTDTS(std::span<int32_t> IFLTAB, std::string_view A, int32_t la, std::string_view B, int32_t lb,
            std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t start_day, int32_t start_minutes,
            int32_t end_day, int32_t end_minutes, int32_t interval, std::span<const int32_t> header,
            int32_t header_length, std::span<const float> values, int32_t& count, std::string_view units,
            std::string_view type, std::span<const int32_t> quality, bool write_quality, int32_t& status);

// ZPTDTS's own statuses besides kSeriesInterval and kSeriesWindow.
enum ZptdtsStatus : int32_t {
    kPutAllMissing = 4,    // every value missing and the plan not 2: nothing stored
    kPutSpanTooLong = 13,  // a span of more than 36000 values
};

// A status of ZPTDTS that counts as success: 5 or less (kPutAllMissing,
// which stored nothing, among them).
constexpr bool regular_store_ok(int32_t status) { return status <= 5; }

// Stores an irregular series of path(1..length) whose times are days after
// the day base (the caller's times are left as they are). header(1..length)
// is the user header. status: the irregular store's (irregular_store_ok
// tells success).
// Writes: the KRD file of IFLTAB, PUTSTG.minutes (the times in minutes
// handed to the store).
void WRIRTS(std::span<int32_t> IFLTAB, std::string_view path, int32_t length, std::span<int32_t> header,
            int32_t header_length, std::span<const StoreTime> times, std::span<const float> values, int32_t count,
            float base, std::string_view units, std::string_view type, int32_t option,
            std::span<const int32_t> quality, bool write_quality, int32_t& status);

// A status of WRIRTS that counts as success: 9 or less.
constexpr bool irregular_store_ok(int32_t status) { return status <= 9; }

// quality(1..count) = 0 when force is on and present is off (switch words).
void QZERO(int32_t force, int32_t present, std::span<int32_t> quality, int32_t count);
