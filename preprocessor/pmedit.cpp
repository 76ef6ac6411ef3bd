/*
 * Edits one macro in memory and then rewrites the whole macro file around it. The file is read
 * into three runs of lines, before, block and after, and a one-letter command loop works on a copy
 * of the block. Replies reach the loop through PRDCOM.LINE, with PRDCOM's prompt fields set anew
 * before each read, so those fields are saved first and put back on both ways out of the loop.
 * Nothing is written until the loop ends by F or a confirmed whole-macro delete.
 */
#include "preprocessor/pmedit.h"

#include <cctype>
#include <string>
#include <vector>

#include "preprocessor/macbuf.h"
#include "preprocessor/macctl.h"
#include "preprocessor/macload.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "support/units.h"

namespace {

constexpr std::size_t kEditLineLen = 133;
constexpr std::string_view kEditPrompt = "Insert, Delete, Replace, Next, Print, or Finish? ";
constexpr std::string_view kLinePrompt = "I> ";

void say(std::string_view text) { unit_write(PRDCOM.IUOUT, text); }

// A line as the editor shows and writes it: through its last non-blank
// character, then one blank.
std::string written_form(std::string_view line) { return std::string(trimmed(line)) + " "; }

void overflow() {
    say("");
    say(" ** MACRO BUFFER OVERFLOW -- MAX LINES =   600");
    say("");
}

// NPROM counts the prompt's trailing blank, which the blank-padded PROMPT could not show: the
// command prompt gives 49.
void set_prompt(std::string_view prompt) {
    PreprocessorState& s = PRDCOM;
    s.PROMPT = prompt;
    s.NPROM = static_cast<int32_t>(prompt.size());
    s.FPRSET = true;
}

// One reply through the raw line source; false at the end of the input.
bool reply(std::string& line) {
    bool end = false;
    PRDRAW(end);
    if (end) return false;
    line = PRDCOM.LINE.view().substr(0, kEditLineLen);
    return true;
}

// An empty or blank reply gives a blank, which the command switch reports as invalid. The cast
// keeps toupper defined for characters with a negative value.
char letter(std::string_view line) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(line.empty() ? ' ' : line[0])));
}

// The macro file split around the edited macro: the lines before it, its
// block and the lines after it.
struct MacroFileParts {
    std::vector<std::string> before;
    std::vector<std::string> block;
    std::vector<std::string> after;
    bool found = false;
};

// Only the first block with the name is taken; a later one of the same name goes to after and is
// written back with it.
MacroFileParts split_macro_file(std::string_view name) {
    const PreprocessorState& s = PRDCOM;
    MacroFileParts parts;
    std::string rec;
    unit_rewind(s.IUMAC);
    while (unit_read_line(s.IUMAC, rec) == 0) {
        if (!parts.found && names_macro(rec, name)) {
            parts.found = true;
            parts.block.push_back(rec);
            bool ended = false;
            // This loop reads on from the same file position, so the outer loop resumes at the
            // record after the block.
            while (!ended && unit_read_line(s.IUMAC, rec) == 0) {
                parts.block.push_back(rec);
                ended = is_macro_end(rec);
            }
            // A block the file ends inside gets its closing line.
            if (!ended) parts.block.emplace_back("ENDMACRO ");
            continue;
        }
        (parts.found ? parts.after : parts.before).push_back(rec);
    }
    return parts;
}

}  // namespace

void PMEDIT() {
    PreprocessorState& s = PRDCOM;
    const std::string name(MACCTL.MACNAM.trimmed());
    MacroFileParts parts = split_macro_file(name);
    std::vector<std::string> buf;
    if (parts.found) {
        // The count includes a closing line added by the split. Returning here leaves the file and
        // the prompt untouched.
        if (parts.block.size() > static_cast<std::size_t>(kMacroLines)) {
            overflow();
            return;
        }
        buf = parts.block;
        say("");
        say(" ** EDITING AN EXISTING MACRO...");
    } else {
        // The buffer starts with two lines, and neither the first nor the last can be deleted or
        // replaced singly, so buf[c] stays valid.
        buf = {"MACRO " + MACCTL.MACNAM.str(), "ENDMACRO "};
        say("");
        say(" ** EDITING A NEW MACRO...");
    }

    const FixedText<60> saved_prompt = s.PROMPT;
    const int32_t saved_nprom = s.NPROM;
    const bool saved_prset = s.FPRSET;
    const auto restore_prompt = [&] {
        s.PROMPT = saved_prompt;
        s.NPROM = saved_nprom;
        s.FPRSET = saved_prset;
    };

    std::size_t c = 0;       // current line, 0-based
    bool keep = true;        // false: the whole macro was deleted
    bool abandoned = false;  // the input ended while the editor waited
    std::string line;
    // When the input ends, the break after a failed ask inside the switch leaves only the switch;
    // abandoned then stops the loop.
    const auto ask = [&](std::string_view prompt) {
        set_prompt(prompt);
        abandoned = !reply(line);
        return !abandoned;
    };
    for (bool done = false; !done && !abandoned;) {
        say("");
        say(" " + written_form(buf[c]));
        if (!ask(kEditPrompt)) break;
        const bool last = c + 1 == buf.size();
        switch (letter(line)) {
        case 'I':
            if (buf.size() >= static_cast<std::size_t>(kMacroLines)) {
                overflow();
            } else if (last) {
                say(" ** CANNOT INSERT AT THIS LINE");
            } else {
                if (!ask(kLinePrompt)) break;
                // The new line goes below the current one and becomes current: at c = 0 of two
                // lines it lands at index 1 and the closing line moves to 2.
                ++c;
                buf.insert(buf.begin() + static_cast<std::ptrdiff_t>(c), line);
            }
            break;
        case 'D':
            if (c == 0) {
                if (!ask("Do you wish to DELETE macro " + MACCTL.MACNAM.str() + "? ")) break;
                if (letter(line) == 'Y') {
                    keep = false;
                    done = true;
                }
            } else if (last) {
                say(" ** CANNOT DELETE THIS LINE");
            } else {
                // c stays as it is and now names the line that followed, which exists because the
                // last line is excluded above.
                buf.erase(buf.begin() + static_cast<std::ptrdiff_t>(c));
            }
            break;
        case 'R':
            if (c == 0 || last) {
                say(" ** CANNOT REPLACE THIS LINE");
            } else {
                if (!ask(kLinePrompt)) break;
                buf[c] = line;
            }
            break;
        case 'N':
            // Next on the closing line wraps to the first, the only way back up.
            c = last ? 0 : c + 1;
            break;
        case 'P':
            say("");
            say("");
            for (const std::string& l : buf) say(" " + written_form(l));
            break;
        case 'F':
            done = true;
            break;
        default:
            say(" ** INVALID EDIT COMMAND");
            break;
        }
    }
    if (abandoned) {
        restore_prompt();
        return;
    }

    // For a new macro, before holds the entire file and after is empty, so the block lands at the
    // end. Lines outside the macro also get their trailing blanks reduced to one.
    std::vector<std::string> lines;
    for (const std::string& l : parts.before) lines.push_back(written_form(l));
    if (keep) {
        for (const std::string& l : buf) lines.push_back(written_form(l));
    }
    for (const std::string& l : parts.after) lines.push_back(written_form(l));
    if (!rewrite_macro_file(lines)) macro_file_not_connected();
    restore_prompt();
}
