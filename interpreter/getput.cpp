// What "GET" and "PUT" share.
#include "interpreter/getput.h"

#include <algorithm>
#include <string>

#include "interpreter/pathsp.h"
#include "krd/store/intervals.h"
#include "krd/store/pathname.h"
#include "state/stflag.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/iounit.h"
#include "support/layout.h"

std::array<float, kPairedWorkRoom> PDWORK{};

void series_time_texts(int32_t day, int32_t minutes, FixedText<9>& date, FixedText<4>& time) {
    int count = 0;
    DAYTXT(day, kUpperDateStyle, date.span(), count);
    MINHHM(minutes, time.span());
}

std::string_view part_text(int32_t s, int k) {
    // The stored length is clamped before the cast, because a negative value turned into size_t
    // would become huge and give the whole field.
    const auto n = static_cast<std::size_t>(std::clamp(VARLST.LENPRT(k, s), 0, kPartLen));
    return VARLST.VPART(k, s).view().substr(0, n);
}

// Copies first and forms second, since form_variable_path reads the parts and lengths back from
// VARLST. The slot is already overwritten when the path proves not valid, so a caller that gets
// false no longer has the former pathname there.
bool take_resolved_parts(int32_t s) {
    VariableStore& v = VARLST;
    for (int k = 1; k <= 6; ++k) {
        v.VPART(k, s) = PSPART.PSPART[static_cast<std::size_t>(k - 1)].view();
        v.LENPRT(k, s) = NBLAST(v.VPART(k, s).view());
    }
    form_variable_path(s);
    int status = 0;
    ZPVALD(v.VPATH(s).span(), v.LENPTH(s), status);
    return status >= 0;
}

void form_variable_path(int32_t s) {
    VariableStore& v = VARLST;
    int32_t length = 0;
    ZPFRMN(v.VPART(1, s).view(), v.LENPRT(1, s), v.VPART(2, s).view(), v.LENPRT(2, s), v.VPART(3, s).view(),
           v.LENPRT(3, s), v.VPART(4, s).view(), v.LENPRT(4, s), v.VPART(5, s).view(), v.LENPRT(5, s),
           v.VPART(6, s).view(), v.LENPRT(6, s), v.VPATH(s).span(), length);
    v.LENPTH(s) = length;
}

bool series_path(std::string_view routine, std::string_view A, int32_t la, std::string_view B, int32_t lb,
                 std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t interval,
                 FixedText<KMXPTH>& path, int32_t& npath) {
    FixedText<12> epart;
    // ZINTAB writes through its arguments, so a copy goes in and the interval stays as given for
    // the error lines. mode carries the direction in and the outcome back, zero meaning that a
    // name was found.
    int32_t minutes = interval;
    int32_t per_block = 0;
    int mode = kIntMinutesToName;
    ZINTAB(minutes, epart.span(), per_block, mode);
    if (mode != 0) {
        write_free(LUOUT);
        write_free(LUOUT, " -----KRD---", routine, ";  ERROR:  Unrecognizable Time Interval");
        write_fmt(LUOUT, "(' Interval Specified:',I6)", interval);
        write_free(LUOUT);
        return false;
    }
    // The D part goes in with length 0, which leaves the gap between C and E. path and npath are
    // written only here, so a refused interval leaves them as they were.
    ZPFRMN(A, la, B, lb, C, lc, "", 0, epart.view(), NBLAST(epart.view()), F, lf, path.span(), npath);
    return true;
}

void illegal_window(std::string_view routine, int32_t n, int32_t start_day, int32_t start_minutes,
                    int32_t end_day, int32_t end_minutes) {
    FixedText<9> sdate;
    FixedText<4> stime;
    FixedText<9> edate;
    FixedText<4> etime;
    series_time_texts(start_day, start_minutes, sdate, stime);
    series_time_texts(end_day, end_minutes, edate, etime);
    write_free(LUOUT);
    write_free(LUOUT, " -----KRD---", routine, ";  ERROR:  Illegal Time Window Given");
    write_fmt(LUOUT, "(' Number of Values:',I6)", n);
    write_free(LUOUT);
    write_fmt(LUOUT, "(' Starting Date: ',A,',  Time: ',A,I8)", sdate, stime, start_day);
    write_fmt(LUOUT, "(' Ending Date: ',A,',  Time: ',A,I8)", edate, etime, end_day);
    write_free(LUOUT);
}

int32_t krd_data_kind(std::string_view epart, int32_t& minutes) {
    // ZINTAB wants a writable span, so the E part is copied. Its result lands in found first, and
    // minutes changes only when mode comes back 0; 1 means irregular, and other outcomes count as
    // paired data.
    FixedText<64> name(epart);
    int32_t found = 0;
    int32_t per_block = 0;
    int mode = kIntNameToMinutes;
    ZINTAB(found, name.span(), per_block, mode);
    if (mode == 0) {
        minutes = found;
        return kKindRegular;
    }
    return mode == 1 ? kKindIrregular : kKindPaired;
}

void log_pathname(std::string_view word, int32_t slot) {
    if (STFLAG.PLGON == 0) return;
    std::string line(word);
    line += '/';
    for (int k : {1, 2, 3}) {
        line += part_text(slot, k);
        line += '/';
    }
    // This second slash stands for the empty D part: the word "Put: " and parts A, B, C, E, F give
    // "Put: /A/B/C//E/F/".
    line += '/';
    line += part_text(slot, 5);
    line += '/';
    line += part_text(slot, 6);
    line += '/';
    write_fmt(STFLAG.PLGUNT, "(A)", line);
}
