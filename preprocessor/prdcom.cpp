#include "preprocessor/prdcom.h"

#include <algorithm>
#include <string>

#include "preprocessor/macctl.h"
#include "support/attach.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/sidefile.h"
#include "support/textfile.h"
#include "support/units.h"

PreprocessorState PRDCOM;

namespace {

// The name ATTACH gives a scratch default ("SCRATCH3" becomes "SCRATCH.003").
constexpr std::string_view kScratchPrefix = "SCRATCH.";

bool is_on(std::string_view text) { return text.substr(0, 2) == "ON"; }

// A flag's answer: "ON" and 2, or "OFF" and 3.
void answer_flag(bool flag, std::span<char> text, int32_t& value) {
    const std::string_view word = flag ? "ON" : "OFF";
    std::fill(text.begin(), text.end(), ' ');
    std::copy_n(word.begin(), std::min(word.size(), text.size()), text.begin());
    value = flag ? 2 : 3;
}

// The flag that PINQR answers under a keyword, nullptr when none.
const bool* flag_named(std::string_view key) {
    using S = PreprocessorState;
    struct Entry {
        std::string_view key;
        bool S::*flag;
    };
    static constexpr std::array<Entry, 10> kFlags{{
        {"BECH", &S::FBECH}, {"ECHO", &S::FECHO}, {"LOGF", &S::FLOG},  {"FUNC", &S::FFUNC},
        {"TERM", &S::FFUNC}, {"MENU", &S::FMENU}, {"LEAR", &S::FLEARN}, {"SCRE", &S::FSCRN},
        {"KBLI", &S::FKBLIN}, {"MACR", &S::FMACRO},
    }};
    if (key.starts_with("RUN")) return &PRDCOM.FMACRO;
    for (const Entry& e : kFlags) {
        if (e.key == key) return &(PRDCOM.*(e.flag));
    }
    return nullptr;
}

// True when the macro file's first line other than "CC" lines begins
// "BOOTSTRAP".
bool has_bootstrap() {
    const PreprocessorState& s = PRDCOM;
    if (!open_macro_file()) return false;
    if (unit_rewind(s.IUMAC) != 0) return false;
    FixedText<10> rec;
    while (unit_read(s.IUMAC, rec.span()) == 0) {
        if (rec.view().starts_with("CC ")) continue;
        return rec.view().starts_with("BOOTSTRAP");
    }
    return false;
}

}  // namespace

bool is_console_name(std::string_view name) {
    return name.starts_with("CONIN$") || name.starts_with("stdin") || name.starts_with("CON ") ||
           name == "CON";
}

bool open_macro_file() {
    PreprocessorState& s = PRDCOM;
    if (s.FMACOP) return true;
    if (s.IUMAC == -1 || s.NMMAC.view().starts_with("  ")) return false;
    if (open_text_file(s.IUMAC, s.NMMAC.view(), UnitStatus::Old) != 0) return false;
    s.FMACOP = true;
    return true;
}

void file_access_warning(std::string_view name) {
    write_fmt(PRDCOM.IUOUT, "('**  WARNING:  NOT ABLE TO ACCESS FILE ',A)", trimmed(name));
    note_failure();
}

void PTTACH(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
            std::span<char> name, int& status) {
    PreprocessorState& s = PRDCOM;
    s.FATTCH = true;
    // The files whose unit and name the preprocessor records.
    struct Slot {
        std::string_view key;
        int32_t PreprocessorState::*unit;
        PreprocessorFileName PreprocessorState::*name;
    };
    static constexpr std::array<Slot, 6> kSlots{{
        {"SCR", &PreprocessorState::IUSCR, &PreprocessorState::NMSCR},
        {"FUN", &PreprocessorState::IUFUN, &PreprocessorState::NMFUN},
        {"MAC", &PreprocessorState::IUMAC, &PreprocessorState::NMMAC},
        {"MEN", &PreprocessorState::IUMEN, &PreprocessorState::NMMEN},
        {"LOG", &PreprocessorState::IULOG, &PreprocessorState::NMLOG},
        {"SCN", &PreprocessorState::IUSCN, &PreprocessorState::NMSCN},
    }};
    const std::string_view key = keyword.substr(0, 3);
    const auto slot = std::find_if(kSlots.begin(), kSlots.end(), [&](const Slot& e) { return e.key == key; });
    std::string_view opts = "NOP";
    PreprocessorFileName* recorded = nullptr;
    if (slot != kSlots.end()) {
        s.*(slot->unit) = unit;
        recorded = &(s.*(slot->name));
    } else if (key != "PUF") {
        opts = options.substr(0, 6);
    }
    // The hand-over unit is a scratch file that ATTACH would open ("SCRATC"),
    // and the help table lists it so, with its unit. In a run it is opened in
    // memory below instead, so ATTACH only resolves its name.
    if (key == "SCR" && ATTCOM.help) opts = "SCRATC";
    ATTACH(unit, keyword, dflt, opts, name, status);
    if (recorded != nullptr) recorded->assign(std::string_view(name.data(), name.size()));
    // The default log is a scratch file, which has no name: never the file
    // of that name in the working folder.
    if (key == "LOG" && status != -1 && recorded->view().starts_with(kScratchPrefix)) recorded->assign("");
    // The hand-over unit only passes lines inside this process: it lives in
    // memory, so runs sharing a directory never meet in a scratch file.
    if (key == "SCR") unit_open_memory(unit);
}

void PTTAC1(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
            std::span<char> name, int& status) {
    PTTACH(unit, keyword, dflt, options, name, status);
}

void PSET(std::string_view keyword, std::string_view text, int32_t value) {
    PreprocessorState& s = PRDCOM;
    const std::string_view key = keyword.substr(0, 4);
    const auto illegal = [&] {
        write_fmt(s.IUOUT, "(' PSET - Illegal parameter ',A,2X,A,2X,I8)", keyword, text, value);
    };
    if (NBLAST(keyword) < 3) {
        illegal();
    } else if (key == "BECH") {
        s.FBECH = is_on(text);
        s.FECHO = s.FBECH;
    } else if (key == "CCOM") {
        s.PSPCH.at(1) = text.empty() ? ' ' : text[0];
    } else if (key == "ECHO") {
        s.FECHO = is_on(text);
    } else if (key == "INPU" || key == "UNIT") {
        s.IUIN = value;
        FixedText<40> name;
        int status = 0;
        PUNNAM(value, name.span(), status);
        s.FCONS = is_console_name(name.view());
    } else if (key == "LOGF") {
        s.FLOG = is_on(text) && open_log_file();
    } else if (key == "LOGN") {
        s.IULOG = value;
    } else if (key == "PROM") {
        if (value < 1) {
            s.FPRSET = false;
            s.NPROM = 0;
        } else {
            s.FPRSET = true;
            if (value <= static_cast<int32_t>(s.PROMPT.size())) {
                s.NPROM = value;
                s.PROMPT = text;
            } else {
                illegal();
            }
        }
    } else if (key.starts_with("OUT")) {
        s.IUOUT = value;
    } else {
        illegal();
    }
}

void PINQR(std::string_view keyword, std::span<char> text, int32_t& value) {
    PreprocessorState& s = PRDCOM;
    const std::string_view key = keyword.substr(0, 4);
    if (NBLAST(keyword) < 3) {
        write_fmt(s.IUOUT, "(' PSET - ILLEGAL PARAMETER ',A)", keyword);
    } else if (const bool* flag = flag_named(key); flag != nullptr) {
        answer_flag(*flag, text, value);
    } else if (key == "LOGN") {
        value = s.IULOG;
    } else if (key == "PROM") {
        value = s.NPROM;
        std::fill(text.begin(), text.end(), ' ');
        const auto n = std::min(static_cast<std::size_t>(std::max(s.NPROM, 0)), text.size());
        std::copy_n(s.PROMPT.data(), n, text.begin());
    } else if (key == "CCOM") {
        if (!text.empty()) text[0] = s.PSPCH.at(1);
    } else if (key == "BOOT") {
        answer_flag(has_bootstrap(), text, value);
    } else {
        write_fmt(s.IUOUT, "(' PSET - ILLEGAL PARAMETER ',A)", keyword);
    }
}

void PSTATS(std::array<bool, 6>& flags, char& cmdch, char& funch) {
    const PreprocessorState& s = PRDCOM;
    flags = {s.FMACRO, s.FMENU, s.FECHO, s.FFUNC, s.FLEARN, s.FLOG};
    cmdch = s.PSPCH.at(1);
    funch = s.PSPCH.at(4);
}

void PRDEND() {
    const PreprocessorState& s = PRDCOM;
    close_learned_macro();
    if (s.IUSCR > 0) unit_close(s.IUSCR, true);
    for (const int32_t unit : {s.IUFUN, s.IUMAC, s.IUMEN, s.IULOG, s.IUSCN}) {
        if (unit > 0) unit_close(unit);
    }
}

void PUNNAM(int unit, std::span<char> name, int& status) {
    const std::string connected = unit_name(unit);
    std::fill(name.begin(), name.end(), ' ');
    std::copy_n(connected.begin(), std::min(connected.size(), name.size()), name.begin());
    status = 0;
}

bool log_is_scratch() { return PRDCOM.NMLOG.view().find_first_not_of(' ') == std::string_view::npos; }

bool open_log_file() {
    const PreprocessorState& s = PRDCOM;
    if (s.IULOG == -1) return false;
    // The scratch log is made in the temporary folder and its name removed
    // at once: no link of any name reaches it, no folder keeps it after the
    // run however the run ends, and the working folder need not be
    // writable. Made again it would lose the lines logged so far.
    if (log_is_scratch()) {
        return unit_is_open(s.IULOG) || unit_open(s.IULOG, "", UnitStatus::Scratch, UnitAccess::Append) == 0;
    }
    if (!run_file_clash(s.NMLOG.view(), "LOGFILE", s.IULOG).empty()) return false;
    // Opened for appending, never read to find its end: the log may be a
    // device or a pipe, whose reading would never end or would take away
    // what is typed at the terminal.
    return unit_open(s.IULOG, s.NMLOG.view(), UnitStatus::Unknown, UnitAccess::Append) == 0;
}

bool preprocessor_file_refused(std::string_view keyword, std::string_view name, int32_t unit) {
    const std::string_view file = trimmed(name);
    if (file.empty()) return false;
    const std::string clash = run_file_clash(file, keyword, unit);
    if (clash.empty()) return false;
    unit_write(PRDCOM.IUOUT, " ERROR - FILE NOT WRITTEN: " + std::string(file) + " is " + clash);
    note_failure();
    return true;
}

void PEOFPS(int unit) {
    // Reads to the very end, however long the file: stopping short would make
    // the next write end the file there and lose the records after it.
    FixedText<1> rec;
    while (unit_read(unit, rec.span()) == 0) {
    }
    unit_backspace(unit);
}
