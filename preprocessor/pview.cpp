/*
 * Pages through a text file on the console and searches it for a string, opening the file afresh
 * for each command and closing it before returning. PVIEW sorts the command's words into file
 * name, ranges or search string, settles the top and last line and hands them to show_page. The
 * file name, top line, columns and last hit stay in PVIEWST, so a command that names no file works
 * on the previous one. Lines are reached by rewinding and reading forward (PVSKIP), whatever
 * position a count or search left behind.
 */
#include "preprocessor/pview.h"

#include <algorithm>
#include <string>

#include "preprocessor/pcmdline.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/textfile.h"
#include "support/units.h"

ViewerState PVIEWST;

namespace {

// Columns held of each record; neither the display nor the search sees text beyond them.
constexpr int32_t kViewLineLen = 133;

void say(std::string_view text) { unit_write(PRDCOM.IUOUT, text); }

void invalid_parameter(std::string_view word) {
    say(" INVALID PARAMETER --- " + std::string(trimmed(FixedText<80>(word).view())));
    note_failure();
}

// A number right-aligned in width columns, asterisks when it does not fit.
std::string in_columns(int32_t n, std::size_t width) {
    std::string text = std::to_string(n);
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

// "a-b" of the header: each number in width columns, the blanks squeezed
// out, left-justified in size columns.
std::string range_text(int32_t a, int32_t b, std::size_t width, std::size_t size) {
    std::string text;
    for (const char c : in_columns(a, width) + "-" + in_columns(b, width)) {
        if (c != ' ') text += c;
    }
    // The callers pass size = 2 * width + 1 (5 and 11, 3 and 7), so this pads and does not cut: 1
    // and 20 give "1-20" and seven blanks.
    text.resize(size, ' ');
    return text;
}

// One part of an "a-b" parameter as a whole number: 0 when the part is
// empty; false when it does not read.
bool part_value(std::string_view part, int32_t& value) {
    value = 0;
    if (part.empty()) return true;
    int status = 0;
    value = TXTTOI(part, 1, static_cast<int>(part.size()), status);
    return status == 0;
}

// Splits "a-b" (or "a") into its two numbers; false when a part does not
// read.
bool range_values(std::string_view word, int32_t& a, int32_t& b) {
    // The first dash splits, so "-30" reads as 0 and 30, not as a negative number, and "20" as 20
    // and 0. PVIEW takes 0 as "not given".
    const std::size_t dash = word.find('-');
    b = 0;
    if (!part_value(word.substr(0, dash), a)) return false;
    return dash == std::string_view::npos || part_value(word.substr(dash + 1), b);
}

// The viewer's page of a top line: top .. top + height - 5.
int32_t page_end(const ViewerState& v) { return v.top + v.height - 5; }

// Shows the page from the top line through last (header, lines, end mark).
void show_page(int32_t unit, int32_t last, bool header) {
    ViewerState& v = PVIEWST;
    if (last > page_end(v) || last < v.top) last = std::min(page_end(v), v.count);
    int32_t status = 0;
    PVSKIP(unit, v.top, status);
    PCLEAR();
    if (header) {
        say("");
        say(" *** FILE " + v.file.str() + "     LINES " + range_text(v.top, last, 5, 11) + "     COLUMNS " +
            range_text(v.first_col, v.last_col, 3, 7) + " ***");
        say("");
    }
    bool at_end = false;
    FixedText<kViewLineLen> rec;
    for (int32_t i = v.top; i <= last; ++i) {
        if (unit_read(unit, rec.span()) != 0) {
            at_end = true;
            break;
        }
        const std::string_view shown = columns_of(rec.view(), v.first_col, v.last_col);
        const int32_t end = std::min(v.first_col + NBLAST(shown), kViewLineLen);
        const std::string text = " " + std::string(columns_of(rec.view(), v.first_col, end));
        // The hit outlives its FIND, so a later DISPLAY of that line is bold again.
        const bool bold = v.found && i == v.found_line;
        if (bold) PVESC(1);
        say(text);
        if (bold) PVESC(0);
    }
    // A last page that is exactly full gets no end mark: with height 24 and top 1, a file of 20
    // lines shows none, one of 19 does. An empty file gets it through the failed read.
    if (header && (at_end || (last == v.count && last < page_end(v)))) say(" <END OF FILE>");
}

}  // namespace

void PVIEW(std::string_view mode, std::string_view options, bool minus) {
    const PreprocessorState& s = PRDCOM;
    ViewerState& v = PVIEWST;
    const CommandFields& f = PFLDTB;
    const bool find = mode == "FIND";
    const bool header = !POPTIN(options, 'T') || POPTIN(options, 'F');

    int param = 2;
    bool named = false;
    // The count includes the command word. FIND takes a file name only when a string follows it;
    // with a single word, that word is the string.
    if (f.count >= (find ? 3 : 2)) {
        const std::string_view word = pcmd_word(2);
        // For DISPLAY a second word that names no file is not an error yet: param stays 2 and the
        // word is read below as a line range.
        if (PFEXST(word)) {
            v.file = word;
            v.first_col = 1;
            v.last_col = 80;
            named = true;
            param = 3;
        } else if (find) {
            invalid_parameter(word);
            return;
        }
    }
    const int32_t unit = s.IUFUN;
    if (unit == -1) return;
    if (!PFEXST(v.file.view())) {
        say("  FILE DOES NOT EXIST: " + std::string(v.file.trimmed()));
        note_failure();
        return;
    }
    if (open_text_file(unit, v.file.view(), UnitStatus::Old) != 0) {
        unit_write(kConsoleOut, " UNABLE TO ASSIGN FILE, " + v.file.str());
        note_failure();
        unit_close(unit);
        return;
    }
    // Height and line count are kept until a file is named again; if the file has shrunk
    // meanwhile, the failed read in show_page ends the page.
    if (named) {
        PLINES(v.height);
        v.count = PFLCNT(unit);
    }
    if (minus) {
        // A page holds height - 4 lines, so with height 24 a top of 41 goes back to 21 and the
        // page covers 21 to 40.
        v.top = std::max(v.top - v.height + 4, 1);
    } else {
        v.top = find ? v.found_line + 1 : 1;
    }
    v.top = std::min(v.top, v.count);
    int32_t last = std::min(page_end(v), v.count);
    const std::string_view word = param <= f.count ? pcmd_word(param) : std::string_view();

    if (find) {
        if (word.empty()) {
            say("");
            say(" EMPTY STRING");
            v.found = false;
            unit_close(unit);
            return;
        }
        int32_t line = v.top;
        PVSRCH(unit, word, line, minus, v.found, s.IUOUT);
        if (!v.found) {
            v.found_line = 0;
            v.top = line;
            unit_close(unit);
            return;
        }
        v.found_line = line;
        v.top = std::max(line - 2, 1);
        last = std::min(page_end(v), v.count);
    } else if (!word.empty()) {
        int32_t a = 0;
        int32_t b = 0;
        if (!range_values(word, a, b)) {
            invalid_parameter(word);
            unit_close(unit);
            return;
        }
        if (a > 0) v.top = std::min(a, v.count);
        if (b > 0) last = std::min(b, v.count);
        const std::string_view cols = param + 1 <= f.count ? pcmd_word(param + 1) : std::string_view();
        if (!cols.empty()) {
            if (!range_values(cols, a, b)) {
                invalid_parameter(cols);
                unit_close(unit);
                return;
            }
            if (a >= 1 && a <= kViewLineLen) v.first_col = a;
            if (b >= 1 && b <= kViewLineLen) v.last_col = b;
            // Forces first_col below last_col within 1 to 133 instead of rejecting the range: "90"
            // with last_col 80 shows 79-80, "1-1" shows 1-2.
            v.first_col = std::max(std::min({v.first_col, v.last_col - 1, kViewLineLen - 1}), 1);
            v.last_col = std::min(std::max(v.last_col, v.first_col + 1), kViewLineLen);
        }
    }
    show_page(unit, last, header);
    unit_close(unit);
}

void PVSRCH(int32_t unit, std::string_view text, int32_t& line, bool backward, bool& found, int32_t out) {
    found = false;
    int32_t status = 0;
    PVSKIP(unit, line, status);
    FixedText<kViewLineLen> rec;
    for (int32_t i = line;;) {
        if (unit_read(unit, rec.span()) != 0) {
            unit_write(out, " < END OF FILE >");
            // Line i could not be read, so the last line reached is the one before.
            line = i - 1;
            return;
        }
        if (rec.view().find(text) != std::string_view::npos) {
            found = true;
            line = i;
            return;
        }
        if (!backward) {
            ++i;
            continue;
        }
        if (i < 2) {
            unit_write(out, " < TOP OF FILE >");
            line = i;
            return;
        }
        // The read has moved past line i; one step back returns to its start, the second to the
        // start of line i - 1.
        unit_backspace(unit);
        unit_backspace(unit);
        --i;
    }
}

void PVSKIP(int32_t unit, int32_t line, int32_t& status) {
    status = unit_rewind(unit) == 0 ? 0 : 1;
    FixedText<kViewLineLen> rec;
    for (int32_t i = 1; status == 0 && i < line; ++i) {
        if (unit_read(unit, rec.span()) != 0) status = 1;
    }
}

void PVESC(int32_t code) {
    const RawLineState& r = RAWST;
    // FFULL is set by PSCRON, which PREAD calls at its first read.
    if (!r.FFULL) return;
    const std::string digits = code < 10 ? "0" + std::to_string(code) : std::to_string(code);
    PUTTXT(r.IUTERM, "\x1b[" + digits + "m", -1);
}

bool PFEXST(std::string_view name) {
    const std::string_view n = trimmed(name);
    return !n.empty() && file_exists(n);
}

int32_t PFLCNT(int32_t unit) {
    unit_rewind(unit);
    // One character is enough because just the records are counted; this relies on unit_read
    // returning 0 for records longer than the buffer.
    FixedText<1> rec;
    int32_t count = 0;
    while (unit_read(unit, rec.span()) == 0) ++count;
    unit_rewind(unit);
    return count;
}
