/*
 * Turns a sorted catalog into a condensed one in a single forward pass, keeping only the previous
 * record and the state of the open run in memory. The header lines are rewritten in step with the
 * sorted file, so that reading stands at the first record when the record loop starts. Each record
 * is split into parts, put into column order and compared with the previous one; the first column
 * that differs decides whether the run goes on or a new row begins. Gaps are judged from calendar
 * dates, with a tolerance chosen by the E part.
 */
#include "krd/kinds/condense.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "krd/kinds/catsort.h"

namespace {

// Positions of the condensed line, in part indexes (A = 0): A, B, C, F, E, D.
constexpr std::array<std::size_t, 6> kColumns{0, 1, 2, 5, 4, 3};
constexpr std::string_view kDashes =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ";

struct RunDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

// Pads but does not cut: a text longer than width comes back whole and pushes the rest of its row
// to the right.
std::string column(std::string_view text, int32_t width) {
    std::string s(text);
    if (static_cast<int32_t>(s.size()) < width) s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

// The digits at the start of text as a number (0 when none).
int32_t leading_digits(std::string_view text) {
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        // The cap keeps the next step inside int32_t: 99999999 * 10 + 9 is 999999999, so a digit
        // string of any length ends at 99999999 instead of overflowing.
        value = std::min(value * 10 + (c - '0'), 99999999);
    }
    return value;
}

// The date of a D part (month 0 when it is no date).
RunDate date_of(std::string_view d) {
    RunDate date;
    date.month = catmonth(d);
    if (date.month > 0) {
        // The layout read is two characters of day, three of month, then the year: "01JAN1990"
        // gives day 1 and year 1990. Without year digits the year stays 0, which the record loop
        // takes as unknown.
        date.day = leading_digits(d.substr(0, 2));
        date.year = leading_digits(d.substr(5));
    }
    return date;
}

bool in_list(std::string_view e, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

int32_t days_in_month(int32_t month, int32_t year) {
    switch (month) {
        case 4: case 6: case 9: case 11:
            return 30;
        case 2:
            return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
        default:
            return 31;
    }
}

// Missing periods between two dates of a series stored in daily blocks.
int32_t daily_gap(const std::array<int32_t, 3>& p, const std::array<int32_t, 3>& c) {
    const int32_t years = std::abs(c[0] - p[0]);
    if (years >= 2) return 1;
    if (years == 1) return (p[1] == 12 && p[2] == 31 && c[1] == 1 && c[2] == 1) ? 0 : 1;
    const int32_t months = std::abs(c[1] - p[1]);
    if (months >= 2) return 1;
    // Both ends are tested, so a jump over a month end can count 2: from 30 January to 2 February
    // the old day is not the last and the new one is not the first. From 31 January to 1 February
    // counts 0.
    if (months == 1) return (c[2] != 1 ? 1 : 0) + (p[2] != days_in_month(p[1], p[0]) ? 1 : 0);
    return std::abs(c[2] - p[2]) > 1 ? 1 : 0;
}

}  // namespace

int32_t catalog_gap(std::string_view epart, std::array<int32_t, 3> previous,
                    std::array<int32_t, 3> current) {
    if (in_list(epart, {"1MIN", "2MIN", "3MIN", "4MIN", "5MIN", "6MIN", "10MIN", "12MIN", "IR-DAY"}))
        return daily_gap(previous, current);
    // Months count as 30 days and years as 365, so d is approximate and the limits below leave
    // slack for that. For 1HOUR, 1 January to 1 February gives 30 and passes the limit of 45,
    // while 1 January to 1 March gives 60 and counts as a gap. A current date before the previous
    // one gives a negative d and no gap.
    const int32_t d = (current[0] - previous[0]) * 365 + (current[1] - previous[1]) * 30 +
                      (current[2] - previous[2]);
    int32_t limit = 0;
    if (in_list(epart, {"15MIN", "20MIN", "30MIN", "1HOUR", "2HOUR", "3HOUR", "4HOUR", "6HOUR",
                        "8HOUR", "12HOUR", "IR-MONTH"})) {
        limit = 45;
    } else if (in_list(epart, {"1DAY", "IR-YEAR"})) {
        limit = 540;
    } else if (in_list(epart, {"1WEEK", "TRI-MONTH", "SEMI-MONTH", "1MON", "IR-DECADE"})) {
        limit = 5400;
    } else if (epart == "1YEAR") {
        limit = 54000;
    } else {
        return 0;
    }
    return d > limit ? 1 : 0;
}

bool catalog_condense(const CondenseInput& in, const int32_t& interrupt, int32_t unit) {
    std::string name(in.catalog);
    if (name.empty()) return false;
    name.back() = 'n';
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) {
        catalog_sort_error(unit, "Cannot open condensed catalog for writing.");
        return false;
    }
    std::ifstream sorted{std::string(in.catalog), std::ios::binary};
    if (!sorted) {
        catalog_sort_error(unit, "Could not open new catalog file for reading.");
        return false;
    }
    auto failure = [unit](std::string_view text) {
        catalog_sort_error(unit, text);
        return false;
    };

    // Header: the sorted catalog's header is passed over line by line while
    // the lines kept from before the sort are written.
    std::string line;
    // One sorted line is consumed for each kept line, and two more at the "Ref." line, where the
    // loop ends. Kept lines from "Ref." on are not written, because the column headings are built
    // anew below.
    for (const std::string& kept : in.header) {
        if (!catalog_read_line(sorted, line)) return failure("Could not read catalog file.");
        if (const std::size_t title = kept.find("Catalog of Record Pathnames");
            title != std::string::npos) {
            const std::size_t id = kept.find("ZANKRD");
            out << (id != std::string::npos && id < title ? kept.substr(0, id) : std::string("     "))
                << "ZANKRD Condensed " << kept.substr(title) << '\n';
        } else if (kept.starts_with("     Pathnames Not Sorted") || kept.starts_with("     Sort Order:")) {
            out << "     Sort Order: ABCFED\n";
        } else if (kept.find("Ref.") != std::string::npos) {
            if (!catalog_read_line(sorted, line) || !catalog_read_line(sorted, line))
                return failure("Could not read catalog file.");
            break;
        } else {
            out << kept << '\n';
        }
    }

    // The minimum widths make room for the headings themselves: "Tag" has 3 characters and "A
    // Part" has 6.
    const int32_t tag_width = std::max(in.tag_width, 3);
    std::array<int32_t, 6> width{};  // by part index
    for (std::size_t p = 0; p < 6; ++p) width[p] = std::max(in.part_width[p], 6);
    out << ' ' << column("Tag", tag_width) << "  ";
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t p = kColumns[i];
        out << column(std::string(1, static_cast<char>('A' + p)) + " Part", width[p]) << "  ";
    }
    out << "D Part\n";

    std::array<std::string, 6> previous;  // in column order; empty before the first record
    std::size_t k = 0;
    std::string run_first;  // the run's first D part when it was a date
    RunDate last;           // date of the run's previous record
    int32_t missing = 0;
    bool any_missing = false;
    // Completes the open row. It must run before previous is overwritten, since previous[5] is the
    // last D part of the run. A run with a single D part gets no range, and before the first
    // record last.year is 0, so nothing is printed.
    auto close_run = [&] {
        if (last.year != 0 && !run_first.empty() && run_first != previous[5]) {
            out << " - " << previous[5];
            if (missing > 0) out << " *";
        }
    };

    // The column counts from 1, so as an index from 0 it already points past the slash: with the
    // slash in column 30 (index 29), the A part starts at index 30.
    const auto slash = static_cast<std::size_t>(std::max(in.column, 1));
    for (int64_t n = 0; n < in.records; ++n) {
        if (interrupt != 0) return failure("Catalog sort interrupted");
        if (!catalog_read_line(sorted, line)) return failure("Could not read catalog file.");
        // The six parts, from the column after the first "/".
        std::array<std::string, 6> parts;  // A to F
        // Once the line is used up, at stays one past its end and the remaining parts come out
        // empty.
        std::size_t at = slash;
        for (std::string& part : parts) {
            const std::size_t next = at <= line.size() ? line.find('/', at) : std::string::npos;
            const std::size_t end = next == std::string::npos ? line.size() : next;
            part = at < end ? line.substr(at, end - at) : std::string();
            at = end + 1;
        }
        std::array<std::string, 6> current;
        for (std::size_t i = 0; i < 6; ++i) {
            // The "(null)" text also makes the first record differ from the empty previous one
            // even when its A part is empty, so the first record opens a row.
            current[i] = parts[kColumns[i]].empty() ? std::string("(null)") : parts[kColumns[i]];
        }
        std::size_t differs = 0;
        while (differs < 6 && current[differs] == previous[differs]) ++differs;
        if (differs == 6) continue;  // the same pathname again: the run goes on, no gap
        k = differs;
        const RunDate date = date_of(parts[3]);

        // Five equal columns mean that only the D part differs. A D part that is no date still
        // opens its own row, with dashes in the five columns. For 1DAY with 01JAN1990, 01JAN1991
        // and 01JAN1993 the gaps are 0 (365 days) and 1 (730 days, over 540), so the row ends in
        // "01JAN1990 - 01JAN1993 *".
        if (k >= 5 && date.month > 0) {
            if (date.year == 0 || last.year == 0) {
                missing = 0;
            } else {
                missing += catalog_gap(current[4], {last.year, last.month, last.day},
                                       {date.year, date.month, date.day});
                if (missing > 0) any_missing = true;
                last = date;
            }
        } else {
            close_run();
            // The tag: the first word of the text from column 9 up to the pathname.
            const std::string_view prefix = slash > 9 && line.size() >= slash - 1
                                                ? std::string_view(line).substr(8, slash - 9)
                                                : std::string_view{};
            // A row begins with its newline instead of ending with one, which leaves it open for
            // close_run to add the range.
            out << '\n' << ' ' << column(catalog_tag(prefix), tag_width) << "  ";
            for (std::size_t i = 0; i < k; ++i) {
                const int32_t w = in.part_width[kColumns[i]];
                // The dash field takes the same space as a value: for width 10 it is 9 characters
                // and 3 blanks against 10 and 2. The lower bound of 5 matches the minimum column
                // width of 6.
                out << kDashes.substr(0, static_cast<std::size_t>(std::clamp(w - 1, 5, 64))) << "   ";
            }
            for (std::size_t i = k; i < 5; ++i) out << column(current[i], width[kColumns[i]]) << "  ";
            out << current[5];
            run_first = date.month > 0 ? current[5] : std::string();
            last = date.month > 0 ? date : RunDate{};
            missing = 0;
        }
        previous = current;
    }
    close_run();
    out << '\n';
    if (any_missing) out << "   *  Record time span has missing periods.\n";
    // Buffered text may fail to reach the disk only at the flush, so the stream is tested after
    // closing.
    out.close();
    if (!out) return failure("Cannot open condensed catalog for writing.");
    return true;
}
