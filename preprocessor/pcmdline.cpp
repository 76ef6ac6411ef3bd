// The preprocessor command line being run and the helpers its handlers
// share.
#include "preprocessor/pcmdline.h"

#include <algorithm>

#include "preprocessor/prdcom.h"
#include "support/failnote.h"
#include "support/numtext.h"
#include "support/tokenizer.h"
#include "support/units.h"

CommandFields PFLDTB;
CommandState PCMDST;

namespace {

// The preprocessor's own character-class table, in its default classes.
TOKTAB& field_classes() {
    static TOKTAB table{};
    if (table[0] != kTokTabReady) TOKINI(0, "", 0, 0, table);
    return table;
}

}  // namespace

std::string_view CommandFields::word(std::string_view line, int k) const {
    if (k < 1 || k > count) return {};
    const auto i = static_cast<std::size_t>(k - 1);
    return columns_of(line, first.at(i), first.at(i) + length.at(i) - 1);
}

void pcmd_split(std::string_view line, int start, int ncols, CommandFields& fields) {
    fields = CommandFields{};
    fields.start = start;
    fields.count = -kPcmdMaxWords;
    LINTOK(line, start, ncols, fields.count, fields.first, fields.length, fields.dclass, fields.dcode,
           field_classes());
    const int run_end = std::min(start + ncols - 1, static_cast<int>(line.size()));
    for (std::size_t i = 0; i < static_cast<std::size_t>(fields.count); ++i) {
        const int first = fields.first.at(i);
        const int last = first + fields.length.at(i) - 1;
        fields.last.at(i) = last;
        // A quoted word: opened by a quote just before it (not the quote that
        // closed the word before) and closed by the same quote just after it
        // (or by the end of the run).
        const char open = first >= 2 ? line[static_cast<std::size_t>(first - 2)] : ' ';
        const bool closed = last >= run_end || line[static_cast<std::size_t>(last)] == open;
        const bool closes_previous = i > 0 && fields.enclosed.at(i - 1) && fields.last.at(i - 1) + 2 == first;
        fields.enclosed.at(i) = (open == '"' || open == '\'') && first - 1 >= start && closed && !closes_previous;
    }
}

std::string_view pcmd_word(int k) { return PFLDTB.word(PRDCOM.LINE.view(), k); }

void pcmd_invalid() {
    unit_write(PRDCOM.IUOUT, " Invalid PREAD command");
    note_failure();
}

void pcmd_again() { PCMDST.again = true; }

bool POPTIN(std::string_view options, char letter) { return options.find(letter) != std::string_view::npos; }

void PWDOPT(std::span<char> line, int first, int length, FixedText<8>& options, int& count) {
    options = "";
    count = 0;
    const std::string_view word = columns_of(std::string_view(line.data(), line.size()), first, first + length - 1);
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return;
    options = word.substr(dot + 1);
    count = static_cast<int>(word.size() - dot);
    const auto from = static_cast<std::size_t>(first - 1) + dot;
    std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(from), count, ' ');
}

void PSCRN1() { unit_write(kConsoleOut, " PREAD Screens object not loaded!"); }
void PSCRN2() { PSCRN1(); }
void PSCRN3() { PSCRN1(); }
