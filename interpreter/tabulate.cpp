#include "interpreter/tabulate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/progfiles.h"
#include "interpreter/show.h"
#include "interpreter/tabset.h"
#include "preprocessor/prdcom.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/process.h"
#include "support/units.h"

namespace {

constexpr int kField = 13;          // columns of a series column
constexpr int kMarkColumn = 9;      // column of "M" and "-" in it
constexpr int kScalarField = 11;    // columns of a scalar column
constexpr int kScreenPage = 23;     // lines of a page on LUOUT
constexpr int kFilePage = 55;       // lines of a page on the tabulation file
constexpr int kHeaderLines = 3;
constexpr StoreTime kSameTime = 0.0001;  // days: two times share a row
constexpr int kNoPageEnd = INT_MAX;

enum class VarClass { Series, Paired, Scalar };

VarClass class_of(int32_t kind) {
    if (kind == kKindPaired) return VarClass::Paired;
    if (kind == kKindScalar) return VarClass::Scalar;
    return VarClass::Series;
}

// The name of field k as it was typed (a name longer than 8 characters is
// refused by the look-up, never cut).
std::string_view field_name(int k) { return CMDLIN.field(k); }

// text centred in a field of width: the left offset (width - length) / 2 when
// that is at least 1, else the text from the field's start.
void centre(std::span<char> field, std::string_view text) {
    text = trimmed(text);
    const int width = static_cast<int>(field.size());
    const int length = std::min(static_cast<int>(text.size()), width);
    const int offset = std::max((width - length) / 2, 0);
    std::copy_n(text.begin(), length, field.begin() + offset);
}

// The line up to its last non-blank character.
std::string_view cut(const std::string& line) { return std::string_view(line).substr(0, static_cast<std::size_t>(NBLAST(line))); }

// Decimals of a series column chosen from the magnitudes of its values that
// are not missing; 3 when every value is missing. Never below 0.
int auto_decimals(int32_t s) {
    const VariableStore& v = VARLST;
    bool any = false;
    float smallest = 0;
    float largest = 0;
    for (int32_t i = 1; i <= v.NDATA(s); ++i) {
        const float x = v.VALUE(i, s);
        if (ISMISS(x)) continue;
        if (!any || x < smallest) smallest = x;
        if (!any || x > largest) largest = x;
        any = true;
    }
    const auto exponent = [](float x) {
        const double m = std::fabs(static_cast<double>(x));
        if (m == 0 || !std::isfinite(m)) return 0;
        return static_cast<int>(std::trunc(std::log10(m)));
    };
    const int e1 = exponent(smallest);
    const int e2 = exponent(largest);
    int k = 2;
    if (e1 < 0) k = std::max(2, -e1);
    if (largest != 0 && e2 < 0 && -e2 >= k) k = -e2;
    return std::max(std::min(k + 1, 10 - std::max(e1, e2)), 0);
}

// One cell of a row.
enum class Cell { Empty, Absent, Missing, Value };

constexpr std::size_t kTabNameField = 79;

// The tabulation file on unit 7, opened on first use and emptied then. A
// name that is another file of the run (an open catalog, a report, the
// listing...) or any KRD file is refused: emptying it would lose what it
// holds. A file that cannot be opened is reported on the output unit, like
// every other error of a command.
bool open_table_file() {
    TableSettings& t = TABSET;
    if (t.TABOPN != 0) return true;
    const std::string name(whole_name(t.TABFIL.view(), t.TABLEN).text);
    if (const std::string clash = clashing_file("TABFILE", WholeName{name}, kTabUnit); !clash.empty()) {
        refuse_table_file(name, clash);
        return false;
    }
    if (const int32_t error = open_for_writing(kTabUnit, WholeName{name}); error != 0) {
        // The name fills a field of 79 columns, and is shown whole when longer.
        std::string shown = name;
        if (shown.size() < kTabNameField) shown.resize(kTabNameField, ' ');
        report_open_failure(" Unable to open Tabulate file: ", shown, error, LUOUT);
        return false;
    }
    t.TABOPN = -1;
    return true;
}

}  // namespace

void TABTS(int count, bool header, bool rows, std::span<const int32_t> slots, int32_t unit, int& status) {
    status = 0;
    const VariableStore& v = VARLST;
    const TableSettings& t = TABSET;
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(slots.size())));
    const int page = t.TABNPG != 0 ? kNoPageEnd : unit == kTabUnit ? kFilePage : kScreenPage;

    std::string names(n * kField, ' ');
    std::string units(n * kField, ' ');
    std::vector<int> decimals(n);
    std::vector<int32_t> next(n, 1);
    int64_t total = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const int32_t s = slots[j];
        const auto at = static_cast<std::ptrdiff_t>(j * kField);
        centre(std::span(names).subspan(static_cast<std::size_t>(at), kField), v.VNAME(s).view());
        centre(std::span(units).subspan(static_cast<std::size_t>(at), kField), v.UNITS(s).view().substr(0, 8));
        decimals[j] = t.DECON != 0 && j < t.IDEC.size() ? t.IDEC[j] : auto_decimals(s);
        total += std::max(v.NDATA(s), 0);
    }

    int64_t done = 0;
    int lines = 0;
    std::vector<Cell> cells(n);
    while (done < total) {
        if (lines == 0 && header) {
            write_fmt(unit, "(1X,'Variables ----',A)", cut(names));
            write_fmt(unit, "(1X,'Units     ----',A)", cut(units));
            write_fmt(unit, "(1X,'Time   Date')");
            lines = kHeaderLines;
        }
        // The row's time: the earliest next time of the columns with values left.
        bool first = true;
        StoreTime time = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const int32_t s = slots[j];
            if (next[j] > v.NDATA(s)) continue;
            const StoreTime x = v.VTIME(next[j], s);
            if (first || x < time) time = x;
            first = false;
        }
        std::string line(n * kField, ' ');
        bool missing = false;
        for (std::size_t j = 0; j < n; ++j) {
            const int32_t s = slots[j];
            const auto field = std::span(line).subspan(j * kField, kField);
            cells[j] = v.NDATA(s) < 1 ? Cell::Empty : Cell::Absent;
            if (next[j] <= v.NDATA(s) && std::fabs(v.VTIME(next[j], s) - time) <= kSameTime) {
                const float x = v.VALUE(next[j], s);
                ++next[j];
                ++done;
                cells[j] = ISMISS(x) ? Cell::Missing : Cell::Value;
                if (cells[j] == Cell::Value) RTOTXT(x, field, 1, kField, decimals[j]);
            }
            if (cells[j] == Cell::Absent) field[kMarkColumn - 1] = '-';
            if (cells[j] == Cell::Missing) {
                missing = true;
                if (t.CMSON != 0) {
                    const auto length = static_cast<std::size_t>(std::clamp(t.NMTXT, 1, 8));
                    std::copy_n(t.CMTXT.view().begin(), length, field.end() - static_cast<std::ptrdiff_t>(length));
                } else {
                    field[kMarkColumn - 1] = 'M';
                }
            }
        }
        if (NBLAST(line) > 0 && (rows || missing)) {
            int32_t day = 0;
            int32_t minutes = 0;
            DAYSTM(TWINDO.IBASDY, time, day, minutes);
            FixedText<9> date;
            int length = 0;
            DAYTXT(day, kUpperDateStyle, date.span(), length);
            FixedText<4> hhmm;
            MINHHM(minutes, hhmm.span());
            write_fmt(unit, "(1X,A4,1X,A9,A)", hhmm, date, cut(line));
            ++lines;
        }
        if (lines >= page || done >= total) {
            lines = 0;
            if (unit == kTabUnit) {
                if (t.TABNPG == 0) write_fmt(unit, "(A)", "\f");
            } else if (t.TABNPG == 0 && IOUNIT.IBATCH == 0) {
                // A script has no reader to answer: its next line is a command.
                int32_t result = 0;
                RDREPL(IOUNIT.LUIN, "Q", 1, result);
                if (result != kPendNone) return;
            }
        }
    }
}

void TABSCL(int32_t unit) {
    CommandLine& c = CMDLIN;
    const TableSettings& t = TABSET;
    if (c.NFIELD < 2) {
        write_free(unit, " ERROR - NO VARIABLE NAMES SPECIFIED");
        note_failure();
        c.CLINE = "";
        return;
    }
    const int last = std::min(c.NFIELD, kMaxTabulated + 1);
    std::string names(static_cast<std::size_t>(kScalarField * (last - 1)), ' ');
    std::string values(names.size(), ' ');
    for (int k = 2; k <= last; ++k) {
        const std::string_view field = field_name(k);
        const VarName name(field);
        int32_t kind = 0;
        int32_t slot = 0;
        int status = 0;
        find_variable(unit, field, kind, slot, status);
        if (status != 0 || kind != kKindScalar) {
            if (status == 0) write_free(unit, " ERROR - VARIABLE ", name, " NOT A SCALAR ");
            note_failure();
            c.CLINE = "";
            return;
        }
        const auto at = static_cast<std::size_t>(kScalarField * (k - 2));
        const int d = t.DECON != 0 ? t.IDEC.at(static_cast<std::size_t>(k - 2)) : 1;
        RTOTXT(VARLST.SVAL(slot), std::span(values).subspan(at, kScalarField), 1, kScalarField, d);
        centre(std::span(names).subspan(at, kScalarField), name.view());
    }
    if (t.TABNPG == 0) write_fmt(unit, "(1X,A)", names);
    write_fmt(unit, "(1X,A)", values);
    c.CLINE = "";
}

void TABULATE(int& status) {
    CommandLine& c = CMDLIN;
    TableSettings& t = TABSET;
    status = 0;
    if (c.NFIELD < 2) {
        write_free(LUOUT, " ERROR - NO PLOTTING VARIABLE NAMES GIVEN");
        status = -1;
        return;
    }
    if (c.NFIELD > kMaxTabulated + 1) {
        write_free(LUOUT, " CAUTION: ONLY 8 VARIABLES CAN BE TABULATED");
        write_free(LUOUT, "  REDUCING NUMBER OF VARIABLES TO 8");
        NAPSEC(2);
        c.NFIELD = kMaxTabulated + 1;
    }

    std::vector<int32_t> slots;
    VarClass first = VarClass::Series;
    bool skipped = false;
    for (int k = 2; k <= c.NFIELD; ++k) {
        int32_t kind = 0;
        int32_t slot = 0;
        int found = 0;
        // A name that is no variable, or is too long to be one, is left out.
        find_variable(LUOUT, field_name(k), kind, slot, found);
        if (found != 0) {
            NAPSEC(1);
            skipped = true;
            continue;
        }
        if (!slots.empty() && class_of(kind) != first) {
            write_free(LUOUT, " ERROR - VARIABLE ", c.field(k), " IS NOT THE SAME TYPE ", "AS PREVIOUS VARIABLE ");
            write_free(LUOUT, " VARIABLE BEING IGNORED ");
            NAPSEC(1.5F);
            skipped = true;
            continue;
        }
        if (slots.empty()) first = class_of(kind);
        slots.push_back(slot);
    }
    if (slots.empty()) {
        write_free(LUOUT, " ERROR - NO PLOTTING VARIABLE NAMES GIVEN");
        status = -1;
        return;
    }
    // The table is made of the rest; the names left out fail the command.
    if (skipped) note_failure();

    t.TABNPG = 0;
    int32_t unit = LUOUT;
    bool header = true;
    bool rows = true;
    const std::string_view options = command_options();
    const auto has = [&](char letter) { return options.find(letter) != std::string_view::npos; };
    if (has('F')) unit = kTabUnit;
    if (has('N')) {
        t.TABNPG = -1;
        header = false;
    }
    if (has('H')) header = true;
    if (has('M')) rows = false;

    if (unit == kTabUnit && !open_table_file()) {
        status = -1;
        return;
    }
    PSET("PROM", "TAB>", 4);
    if (first == VarClass::Paired) {
        if (skipped) {
            write_free(LUOUT, " ERROR MIXED PAIRED AND TIME SERIES");
            write_free(LUOUT, " UNABLE TO TABULATE ");
            status = -1;
        } else {
            SHOW(unit, status);
        }
    } else if (first == VarClass::Scalar) {
        TABSCL(unit);
    } else {
        TABTS(static_cast<int>(slots.size()), header, rows, slots, unit, status);
    }
    PSET("PROM", "I>", 2);
}
