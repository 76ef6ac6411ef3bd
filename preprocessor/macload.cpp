#include "preprocessor/macload.h"

#include <algorithm>
#include <string>
#include <vector>

#include "preprocessor/macbuf.h"
#include "preprocessor/prdcom.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/process.h"
#include "support/units.h"

namespace {

// Columns of a macro line that arguments are put into.
constexpr std::size_t kMacroCols = 132;
// Characters of an argument taken from the invoking line.
constexpr std::size_t kArgChars = 80;

// The first n characters of a text, blank-padded to n and upper-cased.
std::string upper_head(std::string_view text, std::size_t n) {
    std::string head(text.substr(0, std::min(n, text.size())));
    head.resize(n, ' ');
    TOUPPR(head);
    return head;
}

// An actual argument: its whole length, from its first 80 characters and
// blanks beyond them; empty when the invoking line has no such word.
std::string argument(std::string_view invoking, const CommandFields& f, int k) {
    if (k > f.count) return {};
    const auto length = static_cast<std::size_t>(f.length.at(static_cast<std::size_t>(k - 1)));
    std::string arg(f.word(invoking, k).substr(0, kArgChars));
    arg.resize(length, ' ');
    return arg;
}

}  // namespace

bool is_macro_header(std::string_view rec) { return upper_head(rec, 6) == "MACRO "; }

bool is_macro_end(std::string_view rec) { return upper_head(rec, 9) == "ENDMACRO "; }

bool names_macro(std::string_view rec, std::string_view name) {
    if (!is_macro_header(rec)) return false;
    const std::string_view rest = rec.substr(5);
    const std::size_t from = std::min(rest.find_first_not_of(' '), rest.size());
    const std::string_view header_name = rest.substr(from, rest.find(' ', from) - from);
    const auto size = static_cast<std::size_t>(kMacroNameLen);
    if (header_name.size() > size) return false;
    return upper_head(header_name, size) == upper_head(name, size);
}

void macro_file_not_connected() {
    const int32_t out = PRDCOM.IUOUT;
    unit_write(out, "");
    unit_write(out, " *** Error:  PREAD Macro File Not Connected ***");
    unit_write(out, "");
    note_failure();
}

void PMARGS(std::span<char> line, std::string_view header, const CommandFields& hfields,
            std::string_view invoking, const CommandFields& ifields) {
    const std::string src(std::string_view(line.data(), line.size()).substr(0, kMacroCols));
    // taken[i]: column i belongs to an occurrence already found; formal[i]: the
    // formal whose occurrence starts at column i (0 none).
    std::vector<bool> taken(src.size(), false);
    std::vector<int> formal(src.size(), 0);
    for (int k = 3; k <= hfields.count; ++k) {
        const std::string_view name = hfields.word(header, k);
        if (name.empty()) continue;
        std::size_t from = 0;
        for (std::size_t p = src.find(name, from); p != std::string::npos; p = src.find(name, from)) {
            const auto end = static_cast<std::ptrdiff_t>(p + name.size());
            if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(p), taken.begin() + end,
                            [](bool t) { return t; })) {
                from = p + 1;
                continue;
            }
            std::fill(taken.begin() + static_cast<std::ptrdiff_t>(p), taken.begin() + end, true);
            formal[p] = k;
            from = p + name.size();
        }
    }
    std::string out;
    for (std::size_t i = 0; i < src.size() && out.size() < kMacroCols;) {
        const int k = formal[i];
        if (k == 0) {
            out += src[i];
            ++i;
        } else {
            out += argument(invoking, ifields, k);
            i += hfields.word(header, k).size();
        }
    }
    set_text(line, std::string_view(out).substr(0, std::min(out.size(), kMacroCols)));
}

MacroLoad PMLOAD(std::string_view name) {
    name = name.substr(0, std::min(name.size(), static_cast<std::size_t>(kMacroNameLen)));
    PreprocessorState& s = PRDCOM;
    MacroBuffer& m = MACBUF;
    // The whole invoking line: its words may reach column 200.
    const FixedText<kPreadLineLen> invoking = s.LINE.view();
    const CommandFields ifields = PFLDTB;
    if (!unit_is_open(s.IUMAC)) {
        macro_file_not_connected();
        s.FMACRO = false;
        return MacroLoad::NotConnected;
    }
    unit_rewind(s.IUMAC);
    FixedText<kPreadLineLen> header;
    bool found = false;
    while (!found && unit_read(s.IUMAC, header.span()) == 0) found = names_macro(header.view(), name);
    if (!found) {
        write_fmt(s.IUOUT, "(1X,A,A,A)", " Macro <", trimmed(name), "> does not exist");
        note_failure();
        NAPSEC(2.0f);
        return MacroLoad::NotFound;
    }
    CommandFields hfields;
    pcmd_split(header.view().substr(0, kMacroCols), 1, static_cast<int>(kMacroCols), hfields);

    // The body goes to the free places 1, 2, ... first.
    int32_t k = 1;
    FixedText<kPreadLineLen> rec;
    while (unit_read(s.IUMAC, rec.span()) == 0 && !is_macro_end(rec.view())) {
        if (k == m.MACPTR + 1) {
            write_fmt(s.IUOUT, "(1X,A,I5)", "Macro buffer overflow - max lines ", kMacroLines);
            note_failure();
            m.MACPTR = kMacroLines;
            s.FMACRO = false;
            return MacroLoad::Overflow;
        }
        if (hfields.count >= 3) PMARGS(rec.span(), header.view(), hfields, invoking.view(), ifields);
        m.line(k) = rec.view();
        ++k;
    }
    // Then directly before the lines still pending, in their order.
    const int32_t n = k - 1;
    for (int32_t i = n; i >= 1; --i) m.line(m.MACPTR - n + i) = m.line(i).view();
    m.MACPTR -= n;
    return MacroLoad::Loaded;
}
