#include "interpreter/show.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/pathsp.h"
#include "interpreter/progfiles.h"
#include "interpreter/tabset.h"
#include "state/dbftab.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/packed.h"
#include "support/process.h"
#include "support/units.h"

namespace {

constexpr int kTablePageRows = 55;  // page of the tabulation file
constexpr int kCurvesPerGroup = 5;
constexpr std::size_t kMaxPathText = 80;
constexpr std::string_view kLeftOut = "...";  // a part STATUS leaves out

// The name of field k as it was typed (a name longer than 8 characters is
// refused by the look-up, never cut).
std::string field_name(int k) { return std::string(CMDLIN.field(k)); }

// Paging of one SHOW listing.
struct Pager {
    int rows = 0;          // lines per page
    bool interactive = false;

    // Asks for the page reply; true when the listing goes on.
    bool next_page() const {
        if (!interactive) return true;
        int32_t result = 0;
        RDREPL(IOUNIT.LUIN, "Q", 1, result);
        return result == kPendNone;
    }
};

Pager make_pager(int32_t unit) {
    Pager p;
    if (unit == kTabUnit) {
        p.rows = kTablePageRows;
        return p;
    }
    int32_t rows = 0;
    CONROW(rows);
    if (rows < 1 || rows > 99) rows = 20;
    p.rows = rows - 1;
    p.interactive = unit_name(unit).starts_with("CON") && IOUNIT.IBATCH == 0;
    return p;
}

// The flag column of a series line; flags above 3 show as missing.
std::string_view flag_text(int32_t flag) {
    switch (flag) {
        case 1: return "E";
        case 2: return "Q";
        default: return flag >= 3 ? "M" : " ";
    }
}

void show_series(int32_t unit, int32_t s, const Pager& pager) {
    const VariableStore& v = VARLST;
    for (int32_t i = 1; i <= v.NDATA(s); ++i) {
        int32_t day = 0;
        int32_t minutes = 0;
        DAYSTM(TWINDO.IBASDY, v.VTIME(i, s), day, minutes);
        FixedText<9> date;
        int count = 0;
        DAYTXT(day, kUpperDateStyle, date.span(), count);
        FixedText<10> time;
        MINHHM(minutes, time.span());
        write_fmt(unit, "(1X,I6,2X,F12.6,2X,A,1X,A,2X,G14.6,2X,A)", i, v.VTIME(i, s), date, time,
                  v.VALUE(i, s), flag_text(v.VFLAG(i, s)));
        if (pager.rows > 0 && i % pager.rows == 0 && i < v.NDATA(s) && !pager.next_page()) return;
    }
}

// Header item of a paired variable: 8 characters from two header words; an
// item never set (a null first character) shows blank.
FixedText<8> header_item(int32_t s, int word) {
    FixedText<8> text;
    const auto words = std::span<const int32_t>(VARLST.VHEAD.column(s)).subspan(static_cast<std::size_t>(word - 1), 2);
    WRDTXT(words, text.span(), 2);
    if (text.at(1) == '\0') text = "";
    return text;
}

// The units, types, labels and header-item lines of a paired variable.
void paired_description(int32_t unit, int32_t s) {
    describe_paired(unit, s);
    write_free(unit, " SHIFT = ", header_item(s, 23), "   OFFSET = ", header_item(s, 19),
               "   DATUM = ", header_item(s, 27));
}

void show_paired(int32_t unit, int32_t s, const Pager& pager) {
    const VariableStore& v = VARLST;
    const int32_t k = s - NTS;
    paired_description(unit, s);
    write_free(unit);
    if (!pager.next_page()) return;
    const int32_t n = v.NDATA(s);
    const int32_t curves = std::min(v.NCURVE(k), NPFC);
    for (int32_t first = 1; first <= curves; first += kCurvesPerGroup) {
        const int32_t last = std::min(curves, first + kCurvesPerGroup - 1);
        std::vector<std::string_view> labels;
        for (int32_t c = first; c <= last; ++c) labels.push_back(v.LABELS(c, k).view());
        write_fmt(unit, "(4X,'X-AXIS',4X,5A13)", labels);
        for (int32_t i = 1; i <= n; ++i) {
            std::vector<float> row{v.PDX(i, k)};
            for (int32_t c = first; c <= last; ++c) row.push_back(v.PDY(i + (c - 1) * n, k));
            write_fmt(unit, "(1X,6F13.4)", row);
            if (pager.rows > 0 && i % pager.rows == 0 && i < n && !pager.next_page()) return;
        }
    }
}

// Looks a listed name up; writes the error line when it is no variable (a
// name longer than 8 characters gets the look-up's own line). The listing
// goes on with the next name and the command counts as failed.
bool find_variable(int32_t unit, const std::string& name, int32_t& slot, int32_t& kind) {
    int found = 0;
    ::find_variable(unit, name, kind, slot, found);
    if (found != 0) {
        note_failure();
        return false;
    }
    VARLST.IDEFV = slot;
    write_fmt(unit, "(/,' VARIABLE=',A)", VarName(name));
    return true;
}

// The variable-name block of STATUS: a title and the names of slots first ..
// first + count - 1, seven to a line.
void name_block(std::string_view layout, int32_t first, int32_t count) {
    const auto names = std::span<const VarName>(VARLST.VNAME.all())
                           .subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
    write_fmt(LUOUT, layout, names);
}

// The pathname of the parts last resolved, as STATUS shows it. A part that
// would make the pathname reach 80 characters is left out and shows as
// "...", so that the text never looks like another, real pathname; the
// markers do not count against the 80 characters.
std::string resolved_pathname() {
    std::string text = "/";
    std::size_t length = 1;  // of the pathname without the markers
    for (const FixedText<kPartLen>& part : PSPART.PSPART) {
        const std::string_view p = part.trimmed();
        if (length + p.size() < kMaxPathText) {
            text += p;
            length += p.size();
        } else {
            text += kLeftOut;
        }
        text += '/';
        ++length;
    }
    return text;
}

}  // namespace

void describe_paired(int32_t unit, int32_t s) {
    const VariableStore& v = VARLST;
    const int32_t k = s - NTS;
    const std::string_view units = v.UNITS(s).view();
    const std::string_view types = v.TYPES(s).view();
    write_free(unit, " UNITS = ", units.substr(0, 8), "   ", units.substr(8, 8));
    write_free(unit, " TYPES = ", types.substr(0, 8), "   ", types.substr(8, 8));
    for (int32_t c = 1; c <= std::min(v.NCURVE(k), NPFC); ++c) write_free(unit, " LABEL = ", v.LABELS(c, k));
}

void SHOW(int32_t unit, int& status) {
    CommandLine& c = CMDLIN;
    status = 0;
    if (c.NFIELD < 2) {
        write_free(unit, " ERROR - NO VARIABLE NAMES SPECIFIED");
        note_failure();
        c.CLINE = "";
        return;
    }
    const Pager pager = make_pager(unit);
    // The names are taken first: a page reply may replace the line.
    std::vector<std::string> names;
    for (int k = 2; k <= std::min(c.NFIELD, kMaxFields); ++k) names.push_back(field_name(k));
    for (const std::string& name : names) {
        if (name == "SCALARS") {
            for (int32_t s = kFirstScalarSlot; s <= NSLOT; ++s) {
                if (!VARLST.VNAME(s).trimmed().empty()) write_free(unit, VARLST.VNAME(s), "=", VARLST.SVAL(s));
            }
            continue;
        }
        int32_t slot = 0;
        int32_t kind = 0;
        if (!find_variable(unit, name, slot, kind)) continue;
        if (kind == kKindRegular || kind == kKindIrregular) {
            show_series(unit, slot, pager);
        } else if (kind == kKindPaired) {
            show_paired(unit, slot, pager);
        } else {
            write_free(unit, VARLST.VNAME(slot), "=", VARLST.SVAL(slot));
        }
    }
    c.CLINE = "";
}

void STATUS() {
    const TimeWindow& w = TWINDO;
    const std::string_view t = w.TWTEXT.view();
    write_free(LUOUT);
    write_fmt(LUOUT, "(' TIME WINDOW: ',A,1X,A,3X,A,1X,A)", t.substr(4, 9), t.substr(0, 4), t.substr(17, 9),
              t.substr(13, 4));
    write_free(LUOUT);
    if (VARLST.IDEFV < 1) {
        write_free(LUOUT, "DEFAULT PATHNAME NOT DEFINED");
    } else {
        write_free(LUOUT, "DEFAULT PATH NAME ");
        write_fmt(LUOUT, "(1X,A)", resolved_pathname());
    }
    write_free(LUOUT);
    write_fmt(LUOUT, "(18X,A)", "VARIABLE NAMES");
    name_block("(' TIME SERIES:   ',3(/,17X,7(1X,A)))", 1, NTS);
    name_block("(' PAIRED FUNCTION:',3(/,17X,7(1X,A)))", kFirstPairedSlot, NPF);
    name_block("(' SCALARS:       ',3(/,17X,7(1X,A)))", kFirstScalarSlot, NSCA);

    const OpenKrdFiles& f = DBFTAB;
    const int32_t nfiles = std::clamp(f.NFILES, 0, MAXF);
    if (nfiles == 0) {
        write_free(LUOUT, "NO KRD FILES");
    } else {
        write_free(LUOUT);
        const auto current = static_cast<std::size_t>(std::clamp(f.ICURF, 1, MAXF) - 1);
        write_free(LUOUT, "CURRENT KRD FILE: ", f.DBFNAM[current].trimmed());
        write_fmt(LUOUT, "(' KRD FILES :')");
        for (int32_t i = 0; i < nfiles; ++i) {
            write_fmt(LUOUT, "(12X,A)", f.DBFNAM[static_cast<std::size_t>(i)].trimmed());
        }
    }
    write_free(LUOUT);
}

void STATVR(int& status) {
    const CommandLine& c = CMDLIN;
    const VariableStore& v = VARLST;
    status = 0;
    for (int k = 2; k <= std::min(c.NFIELD, kMaxFields); ++k) {
        const std::string name = field_name(k);
        int32_t slot = 0;
        int32_t kind = 0;
        if (!find_variable(LUOUT, name, slot, kind)) continue;
        if (kind == kKindScalar) {
            write_free(LUOUT, "VALUE = ", v.SVAL(slot));
            continue;
        }
        if (v.LENPTH(slot) > 0) {
            const auto length = static_cast<std::size_t>(std::min<int32_t>(v.LENPTH(slot), v.VPATH(slot).size()));
            write_fmt(LUOUT, "(1X,A)", v.VPATH(slot).view().substr(0, length));
        } else {
            write_fmt(LUOUT, "(1X,'Pathname not defined')");
        }
        if (kind == kKindPaired) {
            paired_description(LUOUT, slot);
            write_free(LUOUT);
        } else {
            write_fmt(LUOUT, "(' UNITS=',A,'  TYPE=',A,'  NO. VALUES=',I7,/)", v.UNITS(slot).view().substr(0, 8),
                      v.TYPES(slot).view().substr(0, 8), v.NDATA(slot));
        }
    }
}

void status_command(int& status) {
    status = 0;
    if (CMDLIN.NFIELD < 2 || CMDLIN.field(2) == "ALL") {
        STATUS();
    } else {
        STATVR(status);
    }
}
