#include "preprocessor/pinter.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "preprocessor/fkeys.h"
#include "preprocessor/macctl.h"
#include "preprocessor/macload.h"
#include "preprocessor/pcmdline.h"
#include "preprocessor/pmedit.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/pview.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/process.h"
#include "support/register.h"
#include "support/syscmd.h"
#include "support/textfile.h"
#include "support/units.h"

namespace {

// A chain of substitutions (a register naming a register, a key calling a
// key) is followed at most this often.
constexpr int kMaxSubstitutions = 50;
// Longest system command text handed over.
constexpr std::size_t kSystemTextLen = 200;

void say(std::string_view text) { unit_write(PRDCOM.IUOUT, text); }
void console(std::string_view text) { unit_write(kConsoleOut, text); }

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The text of line from the first non-blank character after column col
// through its last non-blank character.
std::string_view text_after(std::string_view line, int col) {
    return stripped(columns_of(line, col + 1, static_cast<int>(line.size())));
}

// Place of the key character among the defined keys, 0 when it is none.
int key_place(char key) {
    const FunctionKeys& t = FKTAB;
    for (int k = 1; k <= t.NFKEY; ++k) {
        if (t.FKCHR.at(static_cast<std::size_t>(k)) == key) return k;
    }
    return 0;
}

// The value word 3 stands for: a register ("#name"), an environment
// variable ("$name") or a defined key (the function character and the key).
// False when word 3 is none of these.
bool substitute(std::string_view word, FixedText<kKeyTextLen>& value) {
    value = "";
    if (word.starts_with('#')) {
        int length = 0;
        int status = 0;
        GSTR(word.substr(1), value.span(), length, status);
        if (status != 0) value = "";
        return true;
    }
    if (word.starts_with('$')) {
        int32_t length = 0;
        int32_t status = 0;
        ENVGET(word.substr(1), value.span(), length, status);
        if (status != kEnvFound) value = "";
        return true;
    }
    if (word.size() == 2 && word[0] == PRDCOM.PSPCH.at(4)) {
        const int k = key_place(word[1]);
        if (k == 0) return false;
        value = FKTAB.FKTXT.at(static_cast<std::size_t>(k - 1)).view();
        return true;
    }
    return false;
}

// The TEACH value: the text after word 2, its enclosing quotes removed.
// False (after the message) for a quote without its partner.
bool teach_value(std::string_view text, std::string& value) {
    value = text;
    if (value.empty() || (!is_quote(value.front()) && !is_quote(value.back()))) return true;
    if (value.size() == 1) {  // one quote alone: nothing between the quotes
        value.clear();
        return true;
    }
    if (value.front() != value.back()) {
        say(" MISMATCHED QUOTE ERROR");
        note_failure();
        return false;
    }
    value = value.substr(1, value.size() - 2);
    return true;
}

// The TEACH target of word 2: a key character or a register name.
struct TeachTarget {
    char key = ' ';
    std::string reg;  // empty for a key
};

// False (after any message) when word 2 names nothing TEACH can define.
bool teach_target(const CommandFields& f, std::string_view line, TeachTarget& target) {
    const PreprocessorState& s = PRDCOM;
    const std::string_view word = f.word(line, 2);
    if (word.size() == 1) {
        target.key = word[0];
        if (s.PSPCH.view().find(target.key) != std::string_view::npos) {
            say(" THE " + std::string(1, target.key) + " CHARACTER MAY NOT BE A DEFINED FUNCTION KEY");
            return false;
        }
        if (key_place(target.key) == 0 && (s.FMINUS || FKTAB.NFKEY >= kMaxKeys)) return false;
        return true;
    }
    if (word.size() >= 4 && !f.quoted(2) && word.starts_with('#')) {
        target.reg = word.substr(1);
        return true;
    }
    return false;
}

// Stores a register value (an empty one removes the register); a value
// that could not be stored is said, as a key file that cannot be written is.
void store_register(std::string_view name, std::string_view value) {
    int status = 0;
    SSTR(name, value, static_cast<int>(value.size()), status);
    if (status != 0) file_access_warning(register_file_name());
}

}  // namespace

// Defines, or with the minus flag deletes, a key or register value.
void teach_command() {
    PreprocessorState& s = PRDCOM;
    const int start = PFLDTB.start;
    const int ncols = kPreadLineLen - start + 1;
    CommandFields f;
    for (int round = 0;; ++round) {
        pcmd_split(s.SAVLIN.view(), start, ncols, f);
        if (s.FMINUS ? f.count != 2 : f.count < 2) {
            pcmd_invalid();
            return;
        }
        FixedText<kKeyTextLen> value;
        if (f.count != 3 || f.quoted(3) || f.length[2] < 2 || !substitute(f.word(s.SAVLIN.view(), 3), value)) break;
        if (round == kMaxSubstitutions) {
            pcmd_invalid();
            return;
        }
        // The value goes over the line from word 3's column (within the
        // line), and nothing follows it.
        const auto from = static_cast<std::size_t>(f.first[2] - 1);
        std::span<char> rest = s.SAVLIN.span().subspan(from);
        std::fill(rest.begin(), rest.end(), ' ');
        std::copy_n(value.data(), std::min(rest.size(), value.size()), rest.begin());
    }
    TeachTarget target;
    if (!teach_target(f, s.SAVLIN.view(), target)) {
        pcmd_invalid();
        return;
    }
    if (s.FMINUS) {
        if (target.reg.empty()) {
            PFKDEF(target.key, "", -1);
        } else {
            store_register(target.reg, "");
        }
        return;
    }
    std::string value;
    if (!teach_value(text_after(s.SAVLIN.view(), f.last[1]), value)) {
        pcmd_invalid();
        return;
    }
    const auto length = static_cast<int32_t>(value.size());
    if (length > kKeyTextLen) {
        write_fmt(s.IUOUT, "(A,I3,A,I4)", " FUNCTION DEFINITION MUST NOT BE GREATER THAN", kKeyTextLen,
                  " CHARACTERS;  Length:", length);
        pcmd_invalid();
        return;
    }
    if (target.reg.empty()) {
        PFKDEF(target.key, value, length);
    } else {
        store_register(target.reg, value);
    }
}

namespace {

// The console read options "H" (no prompt, no line ends) and "P" (the
// prompt after all) of KBLINE and PAUSE.
void reply_options() {
    PreprocessorState& s = PRDCOM;
    const std::string_view options = PCMDST.options.view();
    s.FTYPE = true;
    s.FSHOWP = true;
    if (POPTIN(options, 'H')) {
        s.FTYPE = false;
        s.FSHOWP = false;
    }
    if (POPTIN(options, 'P')) s.FSHOWP = true;
}

// The flag SET and GET name by word 3 (upper-cased); nullptr for none.
bool* status_flag(std::string_view name) {
    PreprocessorState& s = PRDCOM;
    std::string upper(name);
    TOUPPR(upper);
    if (upper == "MACRO") return &s.FMACRO;
    if (upper == "MENU") return &s.FMENU;
    if (upper == "ECHO") return &s.FECHO;
    if (upper == "FUNCTION") return &s.FFUNC;
    if (upper == "LEARN") return &s.FLEARN;
    if (upper == "LOG") return &s.FLOG;
    if (upper == "AUTOSCREEN") return &s.FAUTOS;
    return nullptr;
}

// Runs a system command text: the blank line before, the message after. A
// command that could not run or ended with a non-zero status fails.
void system_command(std::string_view text) {
    console("  ");
    const auto status = static_cast<int16_t>(PSYSTM(text.substr(0, kSystemTextLen)));
    if (status == 0) {
        console("  Returned. ");
        return;
    }
    console("  Unable to execute! ");
    note_failure();
}

// The words after the command word, whole: from the first non-blank
// character after it through the last non-blank character of the line.
std::string_view command_text() { return text_after(PRDCOM.LINE.view(), PFLDTB.last[0]); }

// A screen-file line as listed: one blank, the line, one blank.
void list_screen_line(std::string_view rec) { say(" " + std::string(trimmed(rec)) + " "); }

// True when a screen-file line starts a block ("#SCREEN " and a name).
bool is_screen_header(std::string_view rec) {
    std::string head(columns_of(rec, 1, 16));
    head.resize(16, ' ');
    TOUPPR(head);
    return head.starts_with("#SCREEN ");
}

void list_screens(std::string_view name) {
    const PreprocessorState& s = PRDCOM;
    std::string rec;
    unit_rewind(s.IUSCN);
    if (name.empty()) {
        while (unit_read_line(s.IUSCN, rec) == 0) {
            if (is_screen_header(rec)) list_screen_line(rec);
        }
        return;
    }
    std::string wanted(FixedText<8>(name).view());
    TOUPPR(wanted);
    bool found = false;
    while (!found && unit_read_line(s.IUSCN, rec) == 0) {
        if (!is_screen_header(rec)) continue;
        std::string head(columns_of(rec, 1, 16));
        TOUPPR(head);
        const std::string_view after = stripped(std::string_view(head).substr(8));
        found = FixedText<8>(after.substr(0, after.find(' '))).view() == wanted;
    }
    if (!found) {
        say(" Screen " + std::string(trimmed(name)) + " " + "  NOT found");
        note_failure();
        return;
    }
    list_screen_line(rec);
    while (unit_read_line(s.IUSCN, rec) == 0) {
        list_screen_line(rec);
        std::string head(columns_of(rec, 1, 10));
        TOUPPR(head);
        if (head == "#ENDSCREEN") return;
    }
}

}  // namespace

void settle_pending() {
    PreprocessorState& s = PRDCOM;
    const std::string cc(1, s.PSPCH.at(1));
    if (s.FPAUSP) {
        s.FPAUSP = false;
        const std::string_view reply = s.LINE.view().substr(0, 10);
        if (POPTIN(PCMDST.options.view(), 'X') && reply.find_first_of("xX") != std::string_view::npos) {
            s.FMACRO = false;
        }
        s.LINE = cc + "* ";
    }
    if (s.FTCHP) {
        s.FTCHP = false;
        s.LINE = cc + "TEACH " + s.TCHTGT.str() + " " + std::string(s.LINE.view().substr(0, kKeyTextLen));
        s.SAVLIN = s.LINE.view();
    }
}

void kbline_command() {
    PreprocessorState& s = PRDCOM;
    const CommandFields& f = PFLDTB;
    s.FTCHP = false;
    if (f.count == 2) {
        const std::size_t n = pcmd_word(2).size();
        if (n != 1 && n != 4) {
            s.FKBLIN = false;
            pcmd_invalid();
            return;
        }
        s.TCHTGT = pcmd_word(2);
        s.FTCHP = true;
    }
    s.FKBLIN = true;
    if (!POPTIN(PCMDST.options.view(), 'S')) {
        reply_options();
        return;
    }
    s.FKBLIN = false;
    // The raw line runs once: a raw line that is itself KBLINE.S would run
    // itself for ever.
    if (PCMDST.raw_line_run) {
        s.FTCHP = false;
        pcmd_invalid();
        return;
    }
    PCMDST.raw_line_run = true;
    s.LINE = s.RAWLIN.view();
    s.SAVLIN = s.RAWLIN.view();
    pcmd_again();
}

void pause_command() {
    PreprocessorState& s = PRDCOM;
    s.FKBLIN = true;
    s.FPAUSP = true;
    s.FTCHP = false;
    reply_options();
}

void set_command() {
    const std::string_view to = pcmd_word(4);
    bool* flag = status_flag(pcmd_word(3));
    std::string name(pcmd_word(3));
    TOUPPR(name);
    if (pcmd_word(2) != "STATUS" || (to != "ON" && to != "OFF") || (flag == nullptr && name != "BREAK")) {
        pcmd_invalid();
        return;
    }
    if (flag != nullptr) *flag = to == "ON";
}

void get_command() {
    PreprocessorState& s = PRDCOM;
    const bool* flag = status_flag(pcmd_word(3));
    if (PFLDTB.count < 4 || pcmd_word(2) != "STATUS" || flag == nullptr) {
        pcmd_invalid();
        return;
    }
    s.TCHTGT = pcmd_word(4);
    s.LINE = *flag ? "ON " : "OFF";
    s.FTCHP = true;
    pcmd_again();
}

void jcl_command() {
    if (PFLDTB.count < 2) {
        console("  Enter EXIT to return from Operating System");
        const char* shell = std::getenv("SHELL");
        system_command(shell != nullptr && *shell != '\0' ? shell : "/bin/sh");
        return;
    }
    system_command(command_text());
}

void chain_command() {
    if (PFLDTB.count < 2) {
        pcmd_invalid();
        return;
    }
    system_command(command_text());
}

void vedo_command() {
    if (PFLDTB.count < 2 || pcmd_word(2).empty()) {
        pcmd_invalid();
        return;
    }
    system_command("VEDO  " + std::string(command_text()));
}

void edit_command() {
    PreprocessorState& s = PRDCOM;
    const CommandFields& f = PFLDTB;
    if (s.FLEARN) {
        say(" CANNOT PERFORM AN EDIT COMMAND WHILE A LEARN IS IN PROGRESS");
        note_failure();
        return;
    }
    if (s.FMINUS) {
        pcmd_invalid();
        s.FMINUS = false;
        return;
    }
    const std::string_view name = pcmd_word(2);
    if (f.count < 2) {
        say(" MUST SUPPLY MACRO NAME");
        note_failure();
        return;
    }
    if (f.count > 2 || name.size() > static_cast<std::size_t>(kMacroNameLen)) {
        say(" MACRO NAME MUST BE 1-8 ALPHANUMERIC CHARACTERS");
        note_failure();
        return;
    }
    if (f.quoted(2)) {
        say(" MACRO NAME MUST NOT BE ENCLOSED IN QUOTES");
        note_failure();
        return;
    }
    // The editor writes the macro file: it is opened (created) as LEARN
    // opens it, and refused as LEARN refuses it.
    if (preprocessor_file_refused("MACFILE", s.NMMAC.view(), s.IUMAC)) return;
    if (!s.FMACOP) {
        if (s.IUMAC == -1 || open_text_file(s.IUMAC, s.NMMAC.view(), UnitStatus::Unknown) != 0) {
            macro_file_not_connected();
            return;
        }
        s.FMACOP = true;
    }
    MACCTL.MACNAM = name;
    PMEDIT();
}

void screen_command() {
    const PreprocessorState& s = PRDCOM;
    if (POPTIN(PCMDST.options.view(), 'D')) {
        PSCRN2();
        return;
    }
    if (s.IUSCN == -1) return;
    if (open_text_file(s.IUSCN, s.NMSCN.view(), UnitStatus::Old) != 0) {
        say("");
        write_fmt(s.IUOUT, "(A,A,2X,I8)", " PREAD Error - Screen file not valid: ", s.NMSCN.trimmed(), ERRNUM());
        say("");
        note_failure();
        return;
    }
    if (!PCMDST.equal) {
        if (PFLDTB.count != 2) {
            pcmd_invalid();
            return;
        }
        PRDCOM.FSCRN = true;
        PSCRN3();
        return;
    }
    list_screens(PFLDTB.count >= 2 ? pcmd_word(2) : std::string_view());
}

void display_command() { PVIEW("DISP", PCMDST.options.view(), PRDCOM.FMINUS); }
void find_command() { PVIEW("FIND", PCMDST.options.view(), PRDCOM.FMINUS); }

int32_t PSYSTM(std::string_view text) { return run_system_command(text); }
