// Cyclic analysis of a regular series: bins, statistics table, summary and
// the statistic series.
#include "mathlib/cyclic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "krd/kinds/rtsstore.h"
#include "krd/store/pathname.h"
#include "mathlib/fnkit.h"
#include "state/dbftab.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/fixtext.h"
#include "support/process.h"
#include "support/sidefile.h"
#include "support/units.h"

namespace {

constexpr std::array<int32_t, 4> kCycleTypes{kParamRegular, kExpectAny, kExpectAny, kExpectAny};

// Date texts of the table: 01JAN1990.
using DateText = FixedText<9>;

// Lines of the table are read back in this width.
constexpr int kTableWidth = 391;
using TableLine = FixedText<kTableWidth>;

constexpr std::string_view kTitle =
    "   Bin          Count          Sum            Aver           Xmax           Xmin       "
    "    SD             P05            P10            P25            P50            P75     "
    "       P90            P95            Dmax           Dmin     Dmax      Dmin     Qflag Use  Rej  ";
constexpr std::string_view kSummaryTitle =
    " Bin      Max        Date         Min       Date         Aver           P50";
constexpr std::string_view kBinLayout = "(1X,I5,15F15.3,2A10,3I5)";
constexpr std::string_view kEndLine = " END OF FILE ";

// The cycle a series' interval gives.
struct CycleKind {
    std::string_view epart;  // leading part of the E part
    int32_t bins;
    std::string_view start_date;  // of the stored statistic series
    std::string_view start_time;
    bool from_new_year;  // the window must start on 1 January
};
constexpr std::array<CycleKind, 3> kCycles{{
    {"1HOUR", 24, "01JAN3000", "0100", false},
    {"1DAY", 365, "01JAN3000", "2400", true},
    {"1MON", 12, "31JAN3000", "2400", true},
}};
const CycleKind* cycle_of(std::string_view epart) {
    for (const CycleKind& c : kCycles) {
        if (epart.starts_with(c.epart)) return &c;
    }
    return nullptr;
}

constexpr std::array<float, 7> kPercentiles{0.05F, 0.10F, 0.25F, 0.50F, 0.75F, 0.90F, 0.95F};

DateText date_text(int32_t day) {
    DateText t;
    int count = 0;
    DAYTXT(day, kUpperDateStyle, t.span(), count);
    return t;
}

// nmax from the treatment word: "#n" allows n rejected values, "p%" p per
// cent of the cycles, anything else none. false for a number that cannot be
// read.
bool treatment(std::string_view word, int32_t ncyc, int32_t& nmax) {
    FixedText<10> text;
    text = word;
    const auto read = [&text](char mark, int32_t& value) {
        std::replace(text.span().begin(), text.span().end(), mark, ' ');
        return read_fmt("(I10)", text.view(), value) == 0;
    };
    nmax = 0;
    int32_t value = 0;
    if (text.view().find('#') != std::string_view::npos) {
        if (!read('#', value)) return false;
        if (value != -1) {
            nmax = value;
            return true;
        }
    }
    if (text.view().find('%') != std::string_view::npos) {
        if (!read('%', value)) return false;
        nmax = static_cast<int32_t>(static_cast<float>(ncyc) * static_cast<float>(value) / 100.0F);
    }
    return true;
}

// The first position of a bin and the walk to its next ones, with the day
// of each position.
class BinWalk {
public:
    BinWalk(const CycleKind& kind, int32_t start_day) : kind_(kind), start_(start_day), day_(start_day - 1) {
        int32_t m = 0, d = 0;
        DAYYMD(start_day, year0_, m, d);
    }

    // Starts bin b (called for b = 1, 2, ... in order).
    void start(int32_t b) {
        if (kind_.bins == 365) {
            day_ += 1;
            int32_t y = 0, m = 0, d = 0;
            DAYYMD(day_, y, m, d);
            if (m == 2 && d == 29) day_ += 1;
            walk_day_ = day_;
            position_ = day_ - start_ + 1;
        } else {
            position_ = b;
        }
    }
    int32_t position() const { return position_; }
    void next() {
        if (kind_.bins == 365) {
            int32_t y = 0, m = 0, d = 0;
            DAYYMD(walk_day_, y, m, d);
            const int32_t following = calendar_day(y + 1, m, d);
            position_ += following - walk_day_;
            walk_day_ = following;
        } else {
            position_ += kind_.bins;
        }
    }
    // The day of the current position.
    int32_t day() const {
        const int32_t i = position_ - 1;
        if (kind_.bins == 24) return start_ + i / 24;
        if (kind_.bins == 365) return walk_day_;
        return calendar_day(year0_ + i / 12, i % 12 + 1, 1);
    }

private:
    const CycleKind& kind_;
    int32_t start_;
    int32_t day_;
    int32_t walk_day_ = 0;
    int32_t position_ = 0;
    int32_t year0_ = 0;
};

// True when the first value lies at position 1 of the cycle kind.
bool starts_at_window(const CycleKind& kind, int32_t start_day, int32_t first_day, int32_t first_minutes) {
    if (kind.bins == 24) return first_day == start_day && first_minutes >= 1 && first_minutes <= 60;
    if (kind.bins == 365) return first_day == start_day;
    int32_t y0 = 0, m0 = 0, d0 = 0, y = 0, m = 0, d = 0;
    DAYYMD(start_day, y0, m0, d0);
    DAYYMD(first_day, y, m, d);
    return y == y0 && m == m0;
}

void bad_start(int32_t day, std::string_view reason, int& status) {
    write_free(LUOUT, " ERROR ***** Starting date invalid: ", date_text(day).view());
    write_free(LUOUT, reason);
    status = kCycleBadStart;
}

// The 14 statistic series: C part made from the analysed C, units, type and
// the column of the table.
struct StatSeries {
    std::string_view prefix, suffix;
    bool own_units;  // the analysed series' units and type
    std::string_view units;
    int32_t column;  // BinStat
};
constexpr std::array<StatSeries, 14> kStatSeries{{
    {"COUNT-", "", false, "COUNT", kBinCount},
    {"", "-AVER", true, "", kBinAver},
    {"", "-MAX", true, "", kBinXmax},
    {"", "-MIN", true, "", kBinXmin},
    {"", "-SD", true, "", kBinSd},
    {"", "-P05", true, "", kBinP05},
    {"", "-P10", true, "", kBinP10},
    {"", "-P25", true, "", kBinP25},
    {"", "-P50", true, "", kBinP50},
    {"", "-P75", true, "", kBinP75},
    {"", "-P90", true, "", kBinP90},
    {"", "-P95", true, "", kBinP95},
    {"DATE-", "-MAX", false, "JULIAN", kBinDmax},
    {"DATE-", "-MIN", false, "JULIAN", kBinDmin},
}};

// The statistic arrays that TSCYCW fills from the table, by bin.
struct CycleArrays {
    std::array<std::array<float, 365>, kBinStats> column{};
    std::span<float> of(int32_t stat) { return column.at(static_cast<std::size_t>(stat - 1)); }
};

// Reads the table's next line; false at its end (or a failed read), after
// " ERROR - EOF " and the last line read, status -2.
bool next_line(int32_t unit, TableLine& line, int& status) {
    if (unit_read(unit, line.span()) == 0) return true;
    write_free(LUOUT, " ERROR - EOF ", line.trimmed());
    status = -2;
    return false;
}

bool format_error(const TableLine& line, int& status) {
    write_free(LUOUT, " ERROR - format ", line.trimmed());
    status = -1;
    return false;
}

// Reads the next line, which must begin with the text; copies it to the
// summary when copy is set.
bool expect_line(int32_t unit, int32_t summary, std::string_view head, TableLine& line, int& status) {
    if (!next_line(unit, line, status)) return false;
    if (!line.view().starts_with(head)) return format_error(line, status);
    if (summary != 0) unit_write(summary, line.view());
    return true;
}

// Reads the table back into the summary and the arrays; the pathname and
// window text of the table. false on a failure (message written).
bool read_table(int32_t unit, int32_t summary, CycleArrays& arrays, int32_t& bins,
                TableLine& path, std::string& window, int& status) {
    TableLine line;
    do {
        if (!next_line(unit, line, status)) return false;
        unit_write(summary, line.view());
    } while (!line.view().starts_with(" *** Table"));
    if (!expect_line(unit, summary, " *** Pathn", line, status)) return false;
    path = line.view().substr(14);
    if (!expect_line(unit, summary, " *** Time ", line, status)) return false;
    const std::string_view w = line.view();
    window = std::string(w.substr(18, 9)) + w[28] + std::string(w.substr(30, 9));
    if (!next_line(unit, line, status)) return false;
    if (read_fmt("(20X,I6)", line.view(), bins) != 0 || bins < 0 || bins > 365) {
        return format_error(line, status);
    }
    if (!next_line(unit, line, status)) return false;
    unit_write(summary, kSummaryTitle);
    for (int32_t b = 1; b <= bins; ++b) {
        if (!next_line(unit, line, status)) return false;
        int32_t bin = 0;
        float count = 0.0F;
        std::array<float, 13> stats{};  // Aver .. Dmin
        FixedText<10> dmax, dmin;
        if (read_fmt("(I6,F15.3,15X,13F15.3,2A10)", line.view(), bin, count, stats, dmax, dmin) != 0 ||
            bin < 1 || bin > 365) {
            return format_error(line, status);
        }
        write_fmt(summary, "(I4,F14.3,A10,F13.3,A10,2F14.3)", bin, stats[1], dmax.view(), stats[2],
                  dmin.view(), stats[0], stats[7]);
        const auto at = static_cast<std::size_t>(bin - 1);
        arrays.of(kBinCount)[at] = count;
        for (int32_t k = kBinAver; k <= kBinDmin; ++k) {
            arrays.of(k)[at] = stats[static_cast<std::size_t>(k - kBinAver)];
        }
    }
    return expect_line(unit, 0, " END OF FI", line, status);
}

}  // namespace

void SRTASC(std::span<float> values, int32_t n) {
    const auto count = static_cast<std::size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(values.size())));
    std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
}

void BINSTA(std::span<float> used_values, int32_t rejected, int32_t nmax, StsRecord& record,
            int32_t& qflag, float maximum, int32_t day_of_max, float minimum, int32_t day_of_min,
            double sum) {
    const auto used = static_cast<int32_t>(used_values.size());
    if (rejected > nmax || used < 1) {
        qflag = 1;
        record.value.fill(RMISS);
        return;
    }
    qflag = 0;
    SRTASC(used_values, used);
    const auto n = static_cast<float>(used);
    const double mean = sum / used;
    double s = 0.0;
    for (const float x : used_values) s += (x - mean) * (x - mean);
    record(kBinCount) = n;
    record(kBinSum) = static_cast<float>(sum);
    record(kBinAver) = static_cast<float>(mean);
    record(kBinXmax) = maximum;
    record(kBinXmin) = minimum;
    record(kBinSd) = used > 1 ? static_cast<float>(std::sqrt(s / (used - 1))) : 0.0F;
    for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
        const auto rank = static_cast<int32_t>(kPercentiles[k] * n + 0.5F);
        const int32_t at = std::clamp(rank, 1, used);
        record(kBinP05 + static_cast<int32_t>(k)) = used_values[static_cast<std::size_t>(at - 1)];
    }
    record(kBinDmax) = static_cast<float>(day_of_max);
    record(kBinDmin) = static_cast<float>(day_of_min);
}

namespace {

// Opens a file of the analysis on the unit, replacing whole any file of that
// name (each call writes it anew). One that would be another file of the
// run, or that cannot be made, fails the call; the listing says why.
bool open_report_file(int32_t unit, std::string_view name, SideFile& file, int& status) {
    if (file.open(name, "", SideFileWay::kReplace) && unit_open_handle(unit, file.handle(), name) == 0) return true;
    if (file.problem().empty()) {
        fn_fail(status, " ERROR - UNABLE TO OPEN ", name);
    } else {
        fn_fail(status, file.message());
    }
    file.discard();
    return false;
}

// Closes a file of the analysis, which then takes its name once whole and
// on disk. One whose lines did not all reach it, or that cannot take the
// name, goes: the file there stays as it was, and the listing says why (a
// failure of the run).
void close_report_file(int32_t unit, SideFile& file) {
    if (file.settle_unit(unit)) return;
    write_free(LUOUT, file.message());
    note_failure();
}

// Closes a file of the analysis that is not to take its name.
void drop_report_file(int32_t unit, SideFile& file) {
    unit_close(unit);
    file.discard();
}

}  // namespace

void CYCTAB(std::string_view epart, std::span<const float> values, std::span<const int32_t> flags,
            int32_t n, int32_t start_day, int32_t end_day, int32_t first_day, int32_t first_minutes,
            int32_t nmax, std::span<float> work, int32_t ncyc, std::string_view path,
            std::string_view table_name, int32_t table_unit, SideFile& table_file, int& status) {
    FixedText<64> interval;
    interval = epart;
    TableLine pathname;
    pathname = path;
    write_free(LUOUT, " ");
    write_free(LUOUT, " ------ Begin CYCLIC analysis ------ ");
    write_free(LUOUT, " ");
    write_free(LUOUT, "          Interval: ", interval.view());
    write_free(LUOUT, "        Begin date: ", date_text(start_day).view());
    write_free(LUOUT, "    Number of data: ", n);
    write_free(LUOUT, " Missing permitted: ", nmax);
    write_free(LUOUT, "    Table filename: ", table_name);
    write_free(LUOUT, "          Pathname: ", pathname.trimmed());
    write_free(LUOUT, " ");
    const CycleKind* kind = cycle_of(epart);
    if (kind == nullptr) {
        status = -1;
        return;
    }
    if (kind->from_new_year) {
        int32_t y = 0, m = 0, d = 0;
        DAYYMD(start_day, y, m, d);
        if (m != 1 || d != 1) {
            bad_start(start_day, " MUST begin on first of year", status);
            return;
        }
    }
    // Positions count from the window's start: a series that begins
    // elsewhere would fill the wrong bins.
    if (n > 0 && !starts_at_window(*kind, start_day, first_day, first_minutes)) {
        bad_start(first_day, " MUST begin at the time window start", status);
        return;
    }
    if (!open_report_file(table_unit, table_name, table_file, status)) return;
    unit_write(table_unit, " *** Table of Statistics ***");
    unit_write(table_unit, std::string(" *** Pathname> ") + std::string(pathname.view()));
    unit_write(table_unit, std::string(" *** Time window> ") + std::string(date_text(start_day).view()) +
                               " - " + std::string(date_text(end_day).view()));
    write_fmt(table_unit, "(A,I5)", " *** Number of bins> ", kind->bins);
    unit_write(table_unit, kTitle);

    const std::size_t count = common_count(n, {values.size(), flags.size()});
    const int32_t capacity = std::min<int32_t>(ncyc, static_cast<int32_t>(work.size()));
    BinWalk walk(*kind, start_day);
    for (int32_t b = 1; b <= kind->bins; ++b) {
        int32_t used = 0, rejected = 0;
        double sum = 0.0;
        float maximum = -1.0e30F, minimum = 1.0e30F;
        int32_t day_of_max = 0, day_of_min = 0;
        for (walk.start(b); walk.position() >= 1 && static_cast<std::size_t>(walk.position()) <= count;
             walk.next()) {
            const auto i = static_cast<std::size_t>(walk.position() - 1);
            if (flags[i] != kFlagValid) {
                ++rejected;
                continue;
            }
            if (++used > capacity) {
                unit_write(table_unit, " Error - WORK array dimension Exceeded");
                write_fmt(table_unit, "(A,I8)", " Dimension=", ncyc);
                close_report_file(table_unit, table_file);
                status = -1;
                return;
            }
            const float x = values[i];
            work[static_cast<std::size_t>(used - 1)] = x;
            sum += x;
            if (x > maximum) {
                maximum = x;
                day_of_max = walk.day();
            }
            if (x < minimum) {
                minimum = x;
                day_of_min = walk.day();
            }
        }
        StsRecord record;
        int32_t qflag = 0;
        BINSTA(work.first(static_cast<std::size_t>(used)), rejected, nmax, record, qflag, maximum,
               day_of_max, minimum, day_of_min, sum);
        // A bin without a value has no day of its maximum or minimum.
        const DateText dmax = used > 0 ? date_text(day_of_max) : DateText{};
        const DateText dmin = used > 0 ? date_text(day_of_min) : DateText{};
        write_fmt(table_unit, kBinLayout, b, record.value, dmax.view(), dmin.view(), qflag, used, rejected);
    }
    unit_write(table_unit, kEndLine);
    status = 0;
}

void TSCYCW(int32_t table_unit, std::string_view units, std::string_view type,
            std::span<int32_t> ifltab, std::string_view base_name, SideFile& table_file, int& status) {
    int32_t summary = 0;
    SCRATU(summary);
    const std::string summary_name = std::string(trimmed(base_name)) + ".sum";
    SideFile summary_file;
    if (!open_report_file(summary, summary_name, summary_file, status)) {
        close_report_file(table_unit, table_file);
        return;
    }
    // A table whose lines did not all reach it is not read back: neither
    // file takes its name.
    if (unit_rewind(table_unit) != 0 || unit_write_error(table_unit) != 0) {
        drop_report_file(summary, summary_file);
        close_report_file(table_unit, table_file);
        status = -1;
        return;
    }
    static CycleArrays arrays;
    int32_t bins = 0;
    TableLine path;
    std::string window;
    status = 0;
    const bool read = read_table(table_unit, summary, arrays, bins, path, window, status);
    // A summary of a table that could not be read whole is not kept.
    if (read) {
        close_report_file(summary, summary_file);
    } else {
        drop_report_file(summary, summary_file);
    }
    close_report_file(table_unit, table_file);
    if (!read) return;

    std::array<FixedText<64>, 6> part;
    std::array<int32_t, 6> length{};
    int split = 0;
    ZPSPLT(part[0].span(), length[0], part[1].span(), length[1], part[2].span(), length[2],
           part[3].span(), length[3], part[4].span(), length[4], part[5].span(), length[5],
           path.view(), NBLAST(path.view()), split);
    const auto text = [&](std::size_t k) {
        return std::string(part[k].view().substr(0, static_cast<std::size_t>(std::max(0, length[k]))));
    };
    const CycleKind* kind = cycle_of(text(4));
    if (kind == nullptr) {
        write_free(LUOUT, " ERROR - format ", path.trimmed());
        status = -1;
        return;
    }
    const std::string c = text(2);
    const std::string f = text(5) + "[" + window + "]";
    for (const StatSeries& s : kStatSeries) {
        const std::string cpart = (std::string(s.prefix) + c + std::string(s.suffix)).substr(0, 64);
        FixedText<kTableWidth> pathname;
        int32_t npath = 0;
        ZPFORM(text(0), text(1), cpart, text(3), text(4), f, pathname.span(), npath);
        int32_t stored = 0;
        ZSRTSP(ifltab, pathname.view().substr(0, static_cast<std::size_t>(npath)), kind->start_date,
               kind->start_time, bins, arrays.of(s.column).first(static_cast<std::size_t>(bins)),
               s.own_units ? units : s.units, s.own_units ? type : "PER-CUM", 0, stored);
    }
    status = 0;
}

void TSCYCL(int& status) {
    status = 0;
    FNPCHK(4, kCycleTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    define_result(kKindScalar, status);
    if (status != 0) return;
    const int32_t s = FNPARM.IPARM(1);
    const std::string_view epart = VARLST.VPART(5, s).view();
    const CycleKind* kind = cycle_of(epart);
    if (kind == nullptr) {
        status = -1;
        return;
    }
    const int32_t n = VARLST.NDATA(s);
    const auto cycles = static_cast<int32_t>(static_cast<float>(n) / static_cast<float>(kind->bins) + 0.5F);
    const int32_t ncyc = std::min(kMaxCycles, cycles);
    int32_t nmax = 0;
    if (!treatment(FNPARM.PARNAM(2).view(), ncyc, nmax)) {
        fn_fail(status, " Error *** In-valid TREAT parameter ");
        return;
    }
    int32_t table_unit = 0;
    SCRATU(table_unit);
    FixedText<64> base;
    base = FNPARM.PARNAM(3).view();
    TOLOWR(base.span());
    const std::string table_name = std::string(trimmed(base.view())) + ".sts";

    int32_t first_day = 0, first_minutes = 0;
    DAYSTM(TWINDO.IBASDY, VARLST.VTIME(1, s), first_day, first_minutes);
    static std::array<float, kMaxCycles> work;
    SideFile table_file;
    CYCTAB(epart, slot_values(s, n), slot_flags(s, n), n, TWINDO.TWSDAY, TWINDO.TWEDAY, first_day,
           first_minutes, nmax, work, ncyc, VARLST.VPATH(s).view(), table_name, table_unit, table_file, status);
    if (status != 0) return;

    FixedText<kDbfNameLen> database;
    const std::string_view word = trimmed(FNPARM.PARNAM(4).view());
    const bool has_extension = word.find(".KRD") != std::string_view::npos ||
                               word.find(".krd") != std::string_view::npos;
    database = has_extension ? std::string(word) : std::string(word) + ".krd";
    TOLOWR(database.span());
    int open = 0;
    FILOPN(database.span(), open);
    if (open != 0) {
        close_report_file(table_unit, table_file);
        status = open;
        return;
    }
    TSCYCW(table_unit, VARLST.UNITS(s).view().substr(0, 8), VARLST.TYPES(s).view().substr(0, 8),
           DBFTAB.current(), base.view(), table_file, status);
}
