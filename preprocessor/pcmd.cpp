#include "preprocessor/pcmd.h"

#include <algorithm>
#include <string>

#include "preprocessor/fkeys.h"
#include "preprocessor/macbuf.h"
#include "preprocessor/macctl.h"
#include "preprocessor/pcmdline.h"
#include "preprocessor/pinter.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "support/clock.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/tokenizer.h"
#include "support/units.h"

int32_t LSTCMD = 0;

namespace {

constexpr char kEsc = '\x1b';

// Handlers of the simple commands.
void nothing() {}
void echo_command();
void keyboard_command();
void function_command();
void log_command();
void list_commands();
void status_command();
void page_command();
void wait_command();
void print_command();
void input_command();
void time_command();

// PCMDTB: the command names in search order (the row number is the
// command's index), each with its handler. The two lower-case names are never
// matched by a typed word (it is upper-cased).
struct CommandEntry {
    std::string_view name;
    void (*handler)();
};
constexpr std::array<CommandEntry, kPcmdEntries> PCMDTB{{
    {"RUN", run_command},            // 1
    {"LEARN", learn_command},        // 2
    {"ECHO", echo_command},          // 3
    {"menu", nothing},               // 4
    {"KEYBOARD", keyboard_command},  // 5
    {"hardcopy", nothing},           // 6
    {"FUNCTION", function_command},  // 7
    {"JCL", jcl_command},           // 8
    {"VEDO", vedo_command},          // 9
    {"LOG", log_command},            // 10
    {"TEACH", teach_command},         // 11
    {"?", list_commands},            // 12
    {"CHAIN", chain_command},         // 13
    {"STATUS", status_command},      // 14
    {"PAGE", page_command},          // 15
    {"WAIT", wait_command},          // 16
    {"PAUSE", pause_command},         // 17
    {"/", nothing},                  // 18
    {"*", nothing},                  // 19
    {"MACRO", run_command},          // 20
    {"EDIT", edit_command},          // 21
    {"SCREEN", screen_command},        // 22
    {"KBLINE", kbline_command},        // 23
    {"PRINT", print_command},        // 24
    {"DISPLAY", display_command},       // 25
    {"LIST", display_command},          // 26
    {"FIND", find_command},          // 27
    {"IJOB", nothing},               // 28
    {"INPUT", input_command},        // 29
    {"TIME", time_command},          // 30
    {"SET", set_command},           // 31
    {"GET", get_command},           // 32
    {"IF", if_command},              // 33
    {"ELSEIF", elseif_command},      // 34
    {"ELSEDO", elsedo_command},      // 35
    {"ENDIF", endif_command},        // 36
}};

void say(std::string_view text) { unit_write(PRDCOM.IUOUT, text); }

// A count as two digits with a leading zero (more digits when it needs
// them).
std::string two_digits(int32_t n) {
    std::string text = std::to_string(n);
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    return text;
}

// Matches the command word against the table: the index of the command to
// run, 0 when none is (after the messages).
int match_command(std::string_view word, int n) {
    int matches = 0;
    if (n <= static_cast<int>(PCMDST.word.size())) {
        for (int i = 1; i <= kPcmdEntries; ++i) {
            FixedText<8> name(PCMDTB.at(static_cast<std::size_t>(i - 1)).name);
            if (name.view().substr(0, static_cast<std::size_t>(n)) == word.substr(0, static_cast<std::size_t>(n))) {
                ++matches;
                LSTCMD = i;
            }
        }
    }
    if (matches > 1 && word.substr(0, static_cast<std::size_t>(n)) != "ELSE") {
        say(" ABBREVIATED COMMAND DOES NOT IDENTIFY A UNIQUE COMMAND");
        pcmd_invalid();
        return 0;
    }
    if (matches == 0) {
        pcmd_invalid();
        return 0;
    }
    return LSTCMD;
}

void echo_command() { PRDCOM.FECHO = !PRDCOM.FMINUS; }

// Lines come from the keyboard or input file again; the pending macro lines
// wait in the buffer.
void keyboard_command() {
    PreprocessorState& s = PRDCOM;
    s.FMACRO = false;
    if (s.FMENU) {
        PUTTXT(s.IUKEYB, std::string{kEsc, '!', '8'}, 3);
        s.FMENU = false;
    }
}

void function_command() {
    PreprocessorState& s = PRDCOM;
    if (s.FMINUS) {
        s.FFUNC = false;
    } else if (!PCMDST.equal) {
        s.FFUNC = true;
    }
    const FunctionKeys& t = FKTAB;
    if (!PCMDST.equal || t.NFKEY == 0) return;
    say(" THE FUNCTION CHARACTER IS " + std::string(1, s.PSPCH.at(4)));
    for (int k = 1; k <= t.NFKEY; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const auto len = static_cast<std::size_t>(std::clamp(t.FKLEN.at(i), 0, kKeyTextLen));
        s.PWORK = std::string(t.FKTXT.at(i).view().substr(0, len)) + "<===";
        const char c = t.FKCHR.at(static_cast<std::size_t>(k));
        const auto code = static_cast<unsigned char>(c);
        const std::string key = code < 32 ? "CONTROL-" + std::string(1, static_cast<char>(code + 64))
                                          : std::string(1, c);
        say(" FUNCTION: " + key + "  ===>" + std::string(s.PWORK.view().substr(0, len + 4)));
    }
}

// Logging on or off. A log file not open yet is opened for appending: the
// lines of earlier sessions stay. One that is another file of the run or a
// KRD file is refused: logging stays off, and the command fails.
void log_command() {
    PreprocessorState& s = PRDCOM;
    if (s.IULOG == -1) return;
    if (!unit_is_open(s.IULOG) && !s.FMINUS && preprocessor_file_refused("LOGFILE", s.NMLOG.view(), s.IULOG)) {
        s.FLOG = false;
        return;
    }
    if (!unit_is_open(s.IULOG) && !open_log_file() && !s.FMINUS) {
        // Logging into a file that is not open would lose every line: it
        // stays off, and the command fails.
        const std::string log =
            log_is_scratch() ? "a scratch file in " + temp_directory() : std::string(s.NMLOG.trimmed());
        say(" *** Error:  PREAD Log File Not Opened: " + log + " ***");
        note_failure();
        s.FLOG = false;
        return;
    }
    s.FLOG = !s.FMINUS;
}

// "?": the command names, 8 to a line.
void list_commands() {
    if (PFLDTB.count > 1) return;
    say(" VALID PRE-READ COMMANDS");
    std::string line;
    for (std::size_t i = 0; i < PCMDTB.size(); ++i) {
        line += " " + FixedText<8>(PCMDTB[i].name).str();
        if (i % 8 == 7 || i + 1 == PCMDTB.size()) {
            say(line);
            line.clear();
        }
    }
}

void status_command() {
    const PreprocessorState& s = PRDCOM;
    const auto on_off = [](bool flag) { return flag ? "ON " : "OFF"; };
    const auto flag_line = [&](std::string_view name, bool flag) {
        write_fmt(s.IUOUT, "(1X,A,A)", name, on_off(flag));
    };
    say(" FLAG STATUS");
    say("");
    write_fmt(s.IUOUT, "(1X,A,A,5X,A,1X,I2,5X,A,1X,I2)", "MACRO      ", on_off(s.FMACRO), "buffer lines filled",
              kMacroLines - MACBUF.MACPTR, "available", MACBUF.MACPTR);
    flag_line("MENU       ", s.FMENU);
    flag_line("ECHO       ", s.FECHO);
    flag_line("FUNCTION   ", s.FFUNC);
    flag_line("LEARN      ", s.FLEARN);
    flag_line("LOG        ", s.FLOG);
    flag_line("AUTOSCREEN ", s.FAUTOS);
    say("");
    say(" THE COMMAND CHARACTER IS  " + std::string(1, s.PSPCH.at(1)));
    say(" THE FUNCTION CHARACTER IS " + std::string(1, s.PSPCH.at(4)));
}

void page_command() {
    if (PFLDTB.count < 2) {
        PCLEAR();
        return;
    }
    const std::string_view word = pcmd_word(2);
    if (word.starts_with('G')) {
        PSCRCL();
    } else if (word.starts_with('P')) {
        PUTTXT(PRDCOM.IUOUT, "\f", 1);
    }
}

// True when an "x" or "X" was typed since the last poll. A key is taken only
// when one waits: an "x" left from an earlier wait must not count again.
bool x_typed() {
    if (!KEYHIT()) return false;
    int32_t key = 0;
    int32_t key2 = 0;
    PGETKY("N", "N", " ", "N", key, key2);
    return key == 'x' || key == 'X';
}

void wait_command() {
    if (PFLDTB.count < 2) {
        pcmd_invalid();
        return;
    }
    const std::string_view word = pcmd_word(2);
    int status = 0;
    int32_t n = TXTTOI(word, 1, static_cast<int>(word.size()), status);
    if (status != 0) return;
    if (!POPTIN(PCMDST.options.view(), 'X')) {
        if (n > 0) NAPSEC(static_cast<float>(n));
        return;
    }
    n = std::max(n, 1);
    for (int32_t i = 0; i <= n; ++i) {
        if (i > 0) NAPSEC(1.0f);
        if (x_typed()) {
            PRDCOM.FMACRO = false;
            MACBUF.MACPTR = kMacroLines;
            return;
        }
    }
}

// A PRINT.C row or column: a count, "+" count (2000 + count) or "-" count
// (1000 + count); false when it does not read or the count is above 999.
bool cursor_value(std::string_view word, int32_t& value) {
    FixedText<8> text(word);
    int32_t base = 0;
    if (text.at(1) == '+') {
        base = 2000;
    } else if (text.at(1) == '-') {
        text.at(1) = '0';
        base = 1000;
    }
    int status = 0;
    const int32_t count = TXTTOI(text.view(), 1, 6, status);
    if (status != 0 || count < 0 || count > 999) return false;
    value = base + count;
    return true;
}

void print_command() {
    const PreprocessorState& s = PRDCOM;
    const CommandFields& f = PFLDTB;
    if (!POPTIN(PCMDST.options.view(), 'C')) {
        const int from = f.first[0] + f.length[0];
        const std::string_view rest = columns_of(s.LINE.view(), from, NBLAST(s.LINE.view()));
        say(rest.empty() ? std::string() : " " + std::string(rest));
        return;
    }
    int32_t row = 0;
    int32_t col = 0;
    if (f.count != 4 || !cursor_value(pcmd_word(2), row) || !cursor_value(pcmd_word(3), col)) {
        pcmd_invalid();
        return;
    }
    PCURSR(row, col);
    const std::string_view text = pcmd_word(4);
    if (!text.empty()) PUTTXT(s.IUOUT, text, static_cast<int>(text.size()));
}

void input_command() {
    if (PFLDTB.count < 3) return;
    std::string option(pcmd_word(2).substr(0, 6));
    TOUPPR(option);
    say(" INPUT option " + option + " not recognized.");
    note_failure();
}

void time_command() {
    FixedText<9> date;
    FixedText<8> time;
    NOWDAT(date.span());
    PTIMST(time.span());
    say(" **** Current date/time: " + date.str() + ",  " + time.str() + " ****");
}

}  // namespace

// Runs the command on LINE when it begins with the command character.
static void run_line() {
    PreprocessorState& s = PRDCOM;
    CommandFields& f = PFLDTB;
    if (s.LINE.at(1) != s.PSPCH.at(1)) return;
    s.FCMDSN = true;
    const int p = FWNOT(s.LINE.view().substr(1), " ");
    if (p == 0) {
        pcmd_invalid();
        return;
    }
    int col = p + 1;
    if (s.LINE.at(static_cast<std::size_t>(col)) == '*') return;
    PCMDST.equal = s.LINE.at(static_cast<std::size_t>(col)) == '=';
    if (PCMDST.equal) ++col;
    if (col > kPreadLineLen) return;  // "=" in the last column: no word
    pcmd_split(s.LINE.view(), col, kPreadLineLen - col + 1, f);
    if (f.count == 0 || f.length[0] == 0) return;

    s.FMINUS = s.LINE.at(static_cast<std::size_t>(f.first[0])) == '-';
    if (s.FMINUS) {
        ++f.first[0];
        --f.length[0];
    }
    int removed = 0;
    PWDOPT(s.LINE.span(), f.first[0], f.length[0], PCMDST.options, removed);
    f.length[0] -= removed;
    f.last[0] = f.first[0] + f.length[0] - 1;
    const int n = f.length[0];
    std::string word(pcmd_word(1));
    TOUPPR(word);
    PCMDST.word = word;

    const int command = match_command(word, n);
    if (command > 0) PCMDTB.at(static_cast<std::size_t>(command - 1)).handler();
}

void PCMD() {
    PRDCOM.FCMDSN = false;
    PCMDST.raw_line_run = false;
    do {
        settle_pending();
        PCMDST.again = false;
        run_line();
    } while (PCMDST.again);
}

void PTIMST(std::span<char> text) { NOWHMS(text); }

void PCURSR(int32_t row, int32_t col) {
    const RawLineState& r = RAWST;
    int32_t qrow = row / 1000;
    int32_t crow = row % 1000;
    int32_t qcol = col / 1000;
    int32_t ccol = col % 1000;
    // One relative coordinate alone: the position is absolute, at 1 there.
    if ((qrow == 0) != (qcol == 0)) {
        if (qrow != 0) crow = 1;
        if (qcol != 0) ccol = 1;
        qrow = 0;
        qcol = 0;
    }
    if (!r.FFULL) {
        PUTTXT(r.IUTERM, std::string_view("\r\0\n\0", 4), 4);
        return;
    }
    const std::string csi{kEsc, '['};
    if (qrow == 0) {
        PUTTXT(r.IUTERM, csi + two_digits(crow) + ";" + two_digits(ccol) + "H", -1);
        return;
    }
    if (crow > 0) PUTTXT(r.IUTERM, csi + two_digits(crow) + (qrow == 1 ? "A" : "B"), -1);
    if (ccol > 0) PUTTXT(r.IUTERM, csi + two_digits(ccol) + (qcol == 1 ? "D" : "C"), -1);
}
