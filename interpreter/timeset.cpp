#include "interpreter/timeset.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "interpreter/cmdline.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/timewin.h"
#include "support/units.h"

namespace {

// The window text of "TIME" and "SETPD" runs from one column after the
// command word and its options to column 80.
constexpr int kWindowLastColumn = 80;

struct ParsedWindow {
    int32_t start_day = NODATE;
    int32_t start_minutes = -1;
    int32_t end_day = NODATE;
    int32_t end_minutes = -1;
};

// Parses the command line's window text over the window w: what the text
// does not name stays as w holds it. status 0 or -1.
ParsedWindow parse_window_text(ParsedWindow w, int& status) {
    const CommandLine& c = CMDLIN;
    const int first = c.IFBEG[0] + c.IFLEN[0] + c.NOPT + 1;
    const int count = std::max(0, kWindowLastColumn - first + 1);
    TWPARS(c.CLINE.view(), first, count, w.start_day, w.start_minutes, w.end_day, w.end_minutes,
           status);
    return w;
}

// A time as minutes from the start of day 0.
int64_t absolute_minutes(int32_t day, int32_t minutes) {
    return int64_t{day} * kMinutesPerDay + minutes;
}

// A window the program can use: both ends (a time of 0000 taken as 2400 of
// the day before) on days a listing can show, the end not before the start.
bool usable_window(const ParsedWindow& w) {
    int32_t sd = 0;
    int32_t sm = 0;
    int32_t ed = 0;
    int32_t em = 0;
    DAYNRM(w.start_day, w.start_minutes, sd, sm);
    DAYNRM(w.end_day, w.end_minutes, ed, em);
    return w.start_day != NODATE && w.end_day != NODATE && listable_day(sd) && listable_day(ed) &&
           absolute_minutes(sd, sm) <= absolute_minutes(ed, em);
}

// True when the option letter is among the command word's options.
bool has_option(char option) {
    const CommandLine& c = CMDLIN;
    if (c.IDOTP < 1 || c.NOPT < 1) return false;
    const std::string_view line = c.CLINE.view();
    const auto from = static_cast<std::size_t>(c.IDOTP);  // column IDOTP + 1
    if (from >= line.size()) return false;
    return line.substr(from, static_cast<std::size_t>(c.NOPT)).find(option) !=
           std::string_view::npos;
}

// A time of 0000 is not a time of the window: it becomes 2400 of the day
// before, with a warning naming the end that changed.
void move_midnight(int32_t& day, int32_t& minutes, std::string_view which) {
    if (minutes != 0) return;
    unit_write(LUOUT, " ** WARNING :  TIME OF 0000 NOT ALLOWED ");
    unit_write(LUOUT, "CHANGED " + std::string(which) + " TIME TO 2400, DATE TO PREVIOUS DAY");
    --day;
    minutes = kMinutesPerDay;
}

// TWTEXT from the four window words.
void write_window_text() {
    TimeWindow& w = TWINDO;
    w.TWTEXT = "";
    const std::span<char> text = w.TWTEXT.span();
    int count = 0;
    MINHHM(w.TWSMIN, text.subspan(0, 4));
    DAYTXT(w.TWSDAY, kUpperDateStyle, text.subspan(4, 9), count);
    MINHHM(w.TWEMIN, text.subspan(13, 4));
    DAYTXT(w.TWEDAY, kUpperDateStyle, text.subspan(17, 9), count);
}

// The first window fixes the base day. A later one with another start day
// moves the base day to it and clears the series, whose times are relative
// to the old base; with keep set the base and the series stay.
void rebase(bool keep) {
    TimeWindow& w = TWINDO;
    const auto start = static_cast<float>(w.TWSDAY);
    if (w.TWFRST != 0) {
        w.IBASDY = start;
    } else if (start != w.IBASDY && !keep) {
        bool cleared = false;
        for (int32_t s = 1; s <= NTS; ++s) {
            if (!VARLST.VNAME(s).trimmed().empty()) {
                CLRVAR(s);
                cleared = true;
            }
        }
        w.IBASDY = start;
        if (cleared) {
            unit_write(LUOUT, " WARNING - TIME SERIES VARIABLES WERE CLEARED");
            unit_write(LUOUT, " BECAUSE START DAY OF TIME WINDOW HAS CHANGED.");
            unit_write(LUOUT, " NOTE:  CLEAR CAN BE SUPPRESSED VIA .N OPTION.");
        }
    }
    w.TWFRST = 0;
}

}  // namespace

void TIME(int& status) {
    status = 0;
    TimeWindow& w = TWINDO;
    if (w.TWCMDL != 0) return;
    const bool keep_base = has_option('N');

    // The window in force is where the text starts: what it does not name
    // stands.
    ParsedWindow in_force;
    if (w.TWDEF != 0) in_force = {w.TWSDAY, w.TWSMIN, w.TWEDAY, w.TWEMIN};
    const ParsedWindow p = parse_window_text(in_force, status);
    if (status != 0 || !usable_window(p)) {
        // The old window, the base day and the variables stand.
        write_free(LUOUT, "ERROR IN SETTING TIME WINDOW");
        status = -1;
        return;
    }
    w.TWSDAY = p.start_day;
    w.TWSMIN = p.start_minutes;
    w.TWEDAY = p.end_day;
    w.TWEMIN = p.end_minutes;
    w.TWDEF = -1;
    move_midnight(w.TWSDAY, w.TWSMIN, "STARTING");
    move_midnight(w.TWEDAY, w.TWEMIN, "ENDING");
    write_window_text();
    rebase(keep_base);
}

void SETPD(int& status) {
    const ParsedWindow p = parse_window_text(ParsedWindow{}, status);
    if (status != 0 || !listable_day(p.start_day)) {
        write_free(LUOUT, "ERROR IN SETTING TIME WINDOW");
        status = -1;
        return;
    }
    PUTDAT.SPDDAY = p.start_day;
    PUTDAT.SPDMIN = p.start_minutes;
    PUTDAT.LSETPD = -1;
}

void SMISSING(int& status) {
    status = 0;
    const CommandLine& c = CMDLIN;
    MissingValues& m = MISSLS;
    if (c.NFIELD < 2) {
        m.XMISS.a.fill(0.0F);
        m.XMISS(1) = -901.0F;
        m.XMISS(2) = -902.0F;
        m.NMISS = 2;
        return;
    }
    // Every value is read before any replaces the list, so that one that
    // does not read leaves the list whole.
    const int last = std::min(c.NFIELD, kMaxMissing + 1);
    std::array<float, kMaxMissing> values{};
    for (int k = 2; k <= last; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        values.at(i - 1) = TXTTOR(c.CLINE.view(), c.IFBEG.at(i), c.IFLEN.at(i), status);
        if (status != 0) {
            write_free(LUOUT, " ERROR - INVALID VALUE SPECIFIED ");
            return;
        }
    }
    m.XMISS.a = values;
    m.NMISS = last - 1;
}

void startup_time_window(int& status) { TIME(status); }
