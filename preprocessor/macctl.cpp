#include "preprocessor/macctl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "preprocessor/macbuf.h"
#include "preprocessor/macload.h"
#include "preprocessor/pcmdline.h"
#include "preprocessor/prdcom.h"
#include "support/failnote.h"
#include "support/platform.h"
#include "support/textfile.h"
#include "support/units.h"

MacroControl MACCTL;

namespace {

// Columns of the command line that IF upper-cases for its keyword tests.
constexpr std::size_t kIfCols = 132;

// Where a skip over pending macro lines ends.
enum class SkipTo {
    EndIf,  // the ENDIF of this block
    Next,   // the next ELSEIF, ELSE or ENDIF of this block
};

// A macro-file line as listed: one blank, the line, one blank.
void list_line(std::string_view rec) { unit_write(PRDCOM.IUOUT, " " + std::string(trimmed(rec)) + " "); }

// "=RUN" and "=MACRO": the macro file's MACRO lines, or one macro whole.
void list_macros() {
    const PreprocessorState& s = PRDCOM;
    if (!unit_is_open(s.IUMAC)) {
        macro_file_not_connected();
        return;
    }
    unit_rewind(s.IUMAC);
    FixedText<kPreadLineLen> rec;
    if (PFLDTB.count < 2) {
        while (unit_read(s.IUMAC, rec.span()) == 0) {
            if (is_macro_header(rec.view())) list_line(rec.view());
        }
        return;
    }
    const std::string_view name = pcmd_word(2);
    bool found = false;
    while (!found && unit_read(s.IUMAC, rec.span()) == 0) found = names_macro(rec.view(), name);
    if (!found) {
        unit_write(s.IUOUT, " MACRO " + std::string(trimmed(name)) + " " + "  NOT FOUND");
        note_failure();
        return;
    }
    list_line(rec.view());
    while (unit_read(s.IUMAC, rec.span()) == 0) {
        list_line(rec.view());
        if (is_macro_end(rec.view())) return;
    }
}

// Removes the block of the macro name from the macro file, every other line
// kept whole. False when the file had to change and could not.
bool remove_macro(std::string_view name) {
    const PreprocessorState& s = PRDCOM;
    std::vector<std::string> lines;
    std::string rec;
    unit_rewind(s.IUMAC);
    while (unit_read_line(s.IUMAC, rec) == 0) lines.push_back(rec);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return names_macro(l, name); });
    if (header == lines.end()) return true;
    auto end = std::find_if(header + 1, lines.end(), [](const std::string& l) { return is_macro_end(l); });
    if (end != lines.end()) ++end;
    lines.erase(header, end);
    return rewrite_macro_file(lines);
}

// Skips pending macro lines to the end of the IF block or to its next
// branch, nested blocks passed whole; the line it stops at is read next.
void skip_block(SkipTo to) {
    const PreprocessorState& s = PRDCOM;
    MacroBuffer& m = MACBUF;
    const std::string cc(1, s.PSPCH.at(1));
    int depth = 0;
    for (;;) {
        ++m.MACPTR;
        if (m.MACPTR > kMacroLines) {
            unit_write(s.IUOUT, "");
            unit_write(s.IUOUT, to == SkipTo::EndIf ? " Macro line ENDIF not found"
                                                    : " Macro line ELSEIF, ELSE, or ENDIF not found");
            unit_write(s.IUOUT, "");
            MACCTL.IFDONE = true;
            m.MACPTR = kMacroLines;
            pcmd_invalid();
            return;
        }
        std::string head(m.line(m.MACPTR).view().substr(0, 7));
        TOUPPR(head);
        if (head.starts_with(cc + "IF")) {
            ++depth;
        } else if (head.starts_with(cc + "ENDIF")) {
            if (depth == 0) break;
            --depth;
        } else if (to == SkipTo::Next && head.starts_with(cc + "ELSE") && depth == 0) {
            break;  // "ELSE" also covers "ELSEIF" and "ELSEDO"
        }
    }
    --m.MACPTR;
}

// Two IF operands as typed: equal when they match once blank-filled; an
// empty word equals only an empty word.
bool same_operand(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return trimmed(a) == trimmed(b);
}

// IF and ELSEIF after their IFDONE step: takes this branch when the
// condition holds, else skips to the next branch (a malformed line skips the
// whole rest of the block).
void test_condition() {
    const CommandFields& f = PFLDTB;
    if (f.count != 5) {
        skip_block(SkipTo::EndIf);
        return;
    }
    std::string upper(PRDCOM.LINE.view());
    TOUPPR(std::span<char>(upper).subspan(0, kIfCols));
    const std::string_view op = f.word(upper, 3);
    if (f.word(upper, 5) != "THEN" || (op != ".EQ." && op != ".NE.")) {
        skip_block(SkipTo::EndIf);
        return;
    }
    const bool equal = same_operand(pcmd_word(2), pcmd_word(4));
    if (equal == (op == ".EQ.")) {
        MACCTL.IFDONE = true;
    } else {
        skip_block(SkipTo::Next);
    }
}

}  // namespace

bool rewrite_macro_file(const std::vector<std::string>& lines) {
    const PreprocessorState& s = PRDCOM;
    FileReplacement file(s.NMMAC.view());
    unit_close(s.IUMAC);
    bool ok = file.ready() && unit_open_handle(s.IUMAC, file.new_handle(), s.NMMAC.view()) == 0;
    if (ok) {
        for (std::size_t i = 0; ok && i < lines.size(); ++i) ok = unit_write(s.IUMAC, lines[i]) == 0;
        ok = unit_flush(s.IUMAC) == 0 && ok;
        ok = unit_close(s.IUMAC) == 0 && ok;
    }
    ok = ok && file.commit();
    return unit_open(s.IUMAC, s.NMMAC.view(), UnitStatus::Old) == 0 && ok;
}

void run_command() {
    PreprocessorState& s = PRDCOM;
    if (PCMDST.equal) {
        list_macros();
        return;
    }
    const bool running = s.FMACRO;
    s.FMACRO = !s.FMINUS;
    // A macro that is not found leaves an interrupted macro interrupted.
    if (PFLDTB.count >= 2 && PMLOAD(pcmd_word(2)) == MacroLoad::NotFound) s.FMACRO = running;
}

void learn_command() {
    PreprocessorState& s = PRDCOM;
    if (s.IUMAC == -1) return;
    if (s.FMINUS) {
        if (!s.FLEARN) {
            pcmd_invalid();
            return;
        }
        s.FLEARN = false;
        PEOFPS(s.IUMAC);
        unit_write(s.IUMAC, "ENDMACRO");
        return;
    }
    if (s.FLEARN) {
        unit_write(s.IUOUT, "  CANNOT PERFORM A LEARN COMMAND WHILE A LEARN IS IN PROGRESS");
        note_failure();
        return;
    }
    const CommandFields& f = PFLDTB;
    const std::string_view name = pcmd_word(2);
    if (f.count < 2) {
        unit_write(s.IUOUT, "  MUST SUPPLY MACRO NAME");
        note_failure();
        return;
    }
    if (f.count > 2 || name.size() > static_cast<std::size_t>(kMacroNameLen)) {
        unit_write(s.IUOUT, "  MACRO NAME MUST BE 1-8 ALPHANUMERIC CHARACTERS");
        note_failure();
        return;
    }
    if (f.quoted(2)) {
        unit_write(s.IUOUT, "  MACRO NAME MUST NOT BE ENCLOSED IN QUOTES");
        note_failure();
        return;
    }
    if (preprocessor_file_refused("MACFILE", s.NMMAC.view(), s.IUMAC)) return;
    if (!s.FMACOP) {
        if (open_text_file(s.IUMAC, s.NMMAC.view(), UnitStatus::Unknown) != 0) {
            macro_file_not_connected();
            return;
        }
        s.FMACOP = true;
    }
    if (!remove_macro(name)) {
        macro_file_not_connected();
        return;
    }
    s.FLEARN = true;
    MACCTL.MACNAM = name;
    PEOFPS(s.IUMAC);
    unit_write(s.IUMAC, "MACRO " + MACCTL.MACNAM.str());
}

void if_command() {
    MACCTL.IFDONE = false;
    test_condition();
}

void elseif_command() {
    if (MACCTL.IFDONE) {
        skip_block(SkipTo::EndIf);
        return;
    }
    test_condition();
}

void elsedo_command() {
    if (MACCTL.IFDONE) {
        skip_block(SkipTo::EndIf);
        return;
    }
    MACCTL.IFDONE = true;
}

void endif_command() { MACCTL.IFDONE = true; }

void close_learned_macro() {
    PreprocessorState& s = PRDCOM;
    if (!s.FLEARN || !unit_is_open(s.IUMAC)) return;
    s.FLEARN = false;
    PEOFPS(s.IUMAC);
    unit_write(s.IUMAC, "ENDMACRO");
}
