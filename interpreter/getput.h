// What "GET" and "PUT" share: the paired-data work array, a variable's
// pathname formed from its parts, the pathname of a regular series and the
// errors of its routines, the data kind of an E part, and the pathname log.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "krd/store/ifltab.h"
#include "support/fixtext.h"

// Room of the paired-data work array shared by "GET" and "PUT": ordinates
// and curve values together.
constexpr int kPairedWorkRoom = 20000;
extern std::array<float, kPairedWorkRoom> PDWORK;

// Part k (1..6) of the variable in slot, cut to its length.
// Reads: VARLST.
std::string_view part_text(int32_t slot, int k);

// Copies the parts last resolved (PSPART) into the variable in slot, with
// their trimmed lengths, and forms its pathname; false when the pathname is
// not valid.
// Reads: PSPART. Writes: VARLST (VPART, LENPRT, VPATH, LENPTH of slot).
bool take_resolved_parts(int32_t slot);

// Forms the pathname VPATH and LENPTH of the variable in slot from its parts
// cut to their lengths.
// Reads and writes: VARLST (of slot).
void form_variable_path(int32_t slot);

// Statuses of the series routines of "GET" and "PUT" (AGTDTS, ZPTDTS) that
// are their own, not their store's.
enum SeriesCallStatus : int32_t {
    kSeriesInterval = 12,  // the interval has no name (series_path failed)
    kSeriesWindow = 15,    // the window is illegal (illegal_window)
};

// The series pathname /A/B/C//E/F/ with E the name of the interval in
// minutes. An unknown interval writes the routine's "Unrecognizable Time
// Interval" lines and gives false.
// Writes: LUOUT (unknown interval only).
bool series_path(std::string_view routine, std::string_view A, int32_t la, std::string_view B, int32_t lb,
                 std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t interval,
                 FixedText<KMXPTH>& path, int32_t& npath);

// The routine's "Illegal Time Window Given" lines for n values from start to
// end.
// Writes: LUOUT.
void illegal_window(std::string_view routine, int32_t n, int32_t start_day, int32_t start_minutes,
                    int32_t end_day, int32_t end_minutes);

// The date text (9 characters, as DAYTXT writes it upper-case) and the HHMM
// text of a day number and minutes past midnight, as the series routines
// take a time.
void series_time_texts(int32_t day, int32_t minutes, FixedText<9>& date, FixedText<4>& time);

// The data kind of an E part: 1 a regular interval, 2 an irregular block
// name, 3 anything else (paired data). minutes: the regular interval's
// length (unchanged otherwise).
int32_t krd_data_kind(std::string_view epart, int32_t& minutes);

// The "Get:" / "Put:" line of the pathname log for the variable in slot:
// the word followed by the pathname with an empty D part. Written only while
// the log is open.
// Reads: STFLAG (PLGON, PLGUNT), VARLST. Writes: the pathname log.
void log_pathname(std::string_view word, int32_t slot);
