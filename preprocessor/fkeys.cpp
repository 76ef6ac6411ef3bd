#include "preprocessor/fkeys.h"

#include <algorithm>
#include <climits>
#include <string>

#include "preprocessor/prdcom.h"
#include "support/abort.h"
#include "support/failnote.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/textfile.h"
#include "support/units.h"

FunctionKeys FKTAB;

namespace {

// Columns of a line that expansion and key lines look at.
constexpr int kExpandCols = 132;

void warn_no_access() { file_access_warning(PRDCOM.NMFUN.view()); }

void warn_too_many() {
    write_fmt(PRDCOM.IUOUT, "(' NOT MORE THAN',I4,' FUNCTION KEYS MAY BE DEFINED')", kMaxKeys);
}

// Place (1-based) of the first key of character c, 0 when none.
int find_key(const FunctionKeys& t, char c) {
    for (int k = 1; k <= t.NFKEY; ++k) {
        if (t.FKCHR.at(static_cast<std::size_t>(k)) == c) return k;
    }
    return 0;
}

// The text length given on a key line after the key character at column p:
// the first token after it, 0 when there is none or it is not an integer.
int32_t key_line_length(std::string_view rec, int p) {
    const std::string_view rest = rec.substr(0, kExpandCols).substr(static_cast<std::size_t>(p));
    const std::size_t from = rest.find_first_not_of(' ');
    if (from == std::string_view::npos) return 0;
    const std::size_t to = std::min(rest.find(' ', from), rest.size());
    int status = 0;
    const int32_t n = TXTTOI(rest, static_cast<int>(from) + 1, static_cast<int>(to - from), status);
    return status == 0 ? n : 0;
}

// Reads the open key file into FKTAB.
void load_keys(int unit) {
    PreprocessorState& s = PRDCOM;
    FunctionKeys& t = FKTAB;
    std::string rec;
    if (unit_rewind(unit) != 0 || unit_read_line(unit, rec) != 0) return;
    const int fp = FWNOT(rec, " ");
    if (fp == 0) {
        unit_write(s.IUOUT, " THE BLANK CHARACTER MAY NOT BE THE FUNCTION CHARACTER");
        ABORT();
    }
    s.PSPCH.at(4) = rec[static_cast<std::size_t>(fp - 1)];
    t.NFKEY = 0;
    std::string text;
    while (unit_read_line(unit, rec) == 0) {
        if (t.NFKEY == kMaxKeys) {
            warn_too_many();
            return;
        }
        const int p = FWNOT(std::string_view(rec).substr(0, kExpandCols), " ");
        if (p == 0) {
            unit_write(s.IUOUT, " THE BLANK CHARACTER MAY NOT BE A DEFINED FUNCTION KEY");
            unit_read_line(unit, text);
            continue;
        }
        const char c = rec[static_cast<std::size_t>(p - 1)];
        if (c == '=' || s.PSPCH.view().find(c) != std::string_view::npos) {
            write_fmt(s.IUOUT, "(' THE ',A,' CHARACTER MAY NOT BE A DEFINED FUNCTION KEY')", c);
            unit_read_line(unit, text);
            continue;
        }
        int32_t len = key_line_length(rec, p);
        if (unit_read_line(unit, text) != 0) return;
        if (len <= 0) len = NBLAST(text);
        if (len > kKeyTextLen) {
            write_fmt(s.IUOUT, "(' FUNCTION DEFINITION FOR ',A,' MUST NOT BE GREATER THAN',I3,' CHARACTERS')",
                      c, kKeyTextLen);
            continue;
        }
        const auto k = static_cast<std::size_t>(t.NFKEY);
        t.FKCHR.at(k + 1) = c;
        t.FKTXT.at(k) = text;
        t.FKLEN.at(k) = len;
        t.NFKEY = static_cast<int32_t>(k + 1);
    }
}

// Writes a key's two lines: the character with the text length, the text.
int write_key(int unit, const FunctionKeys& t, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const int status = write_fmt(unit, "(A,1X,I4)", t.FKCHR.at(i + 1), t.FKLEN.at(i));
    return status != 0 ? status : unit_write(unit, t.FKTXT.at(i).view());
}

// Writes the whole table to the key file. The new contents go to a temporary
// file beside it, which then replaces the file in one step: a failed write
// leaves the old file, and the user's keys, as they were.
bool rewrite_file(const FunctionKeys& t) {
    const PreprocessorState& s = PRDCOM;
    FileReplacement file(s.NMFUN.view());
    bool ok = file.ready() && unit_open_handle(s.IUFUN, file.new_handle(), s.NMFUN.view()) == 0;
    if (ok) {
        ok = unit_write(s.IUFUN, std::string(1, s.PSPCH.at(4))) == 0;
        for (int k = 1; ok && k <= t.NFKEY; ++k) ok = write_key(s.IUFUN, t, k) == 0;
        ok = unit_flush(s.IUFUN) == 0 && ok;
        ok = unit_close(s.IUFUN) == 0 && ok;
    }
    return ok && file.commit();
}

// Adds the table's last key to the end of the key file.
bool append_key(const FunctionKeys& t) {
    const PreprocessorState& s = PRDCOM;
    if (open_text_file(s.IUFUN, s.NMFUN.view(), UnitStatus::Unknown) != 0) {
        unit_close(s.IUFUN);
        return false;
    }
    PEOFPS(s.IUFUN);
    const bool ok = write_key(s.IUFUN, t, t.NFKEY) == 0;
    return unit_close(s.IUFUN) == 0 && ok;
}

}  // namespace

void PFKLOD(int& status) {
    const PreprocessorState& s = PRDCOM;
    status = 0;
    // No key file, no keys. A name that reaches a folder, a device or a FIFO
    // is a key file that cannot be read.
    if (s.IUFUN == -1 || !file_identity(s.NMFUN.view()).known) return;
    status = open_text_file(s.IUFUN, s.NMFUN.view(), UnitStatus::Old);
    if (status == 0) load_keys(s.IUFUN);
    else warn_no_access();
    unit_close(s.IUFUN);
}

void PFKEXP() {
    PreprocessorState& s = PRDCOM;
    const FunctionKeys& t = FKTAB;
    s.FXDONE = true;
    if (s.LINLEN == 0) return;
    const char fch = s.PSPCH.at(4);
    if (!s.FFUNC && s.LINE.view().find(fch) == std::string_view::npos) return;
    const int first = FWNOT(s.LINE.view(), " ");
    if (first == 0 || first >= kExpandCols) {
        s.LINE = "";
        return;
    }
    FixedText<kExpandCols + 1> out;
    const int last = NBLAST(s.LINE.view());
    int p = 1;  // next output column
    bool escape = false;
    for (int i = 1; i <= last; ++i) {
        const char c = s.LINE.at(static_cast<std::size_t>(i));
        if (!escape && c == fch) {
            escape = true;
            continue;
        }
        const int k = (escape || s.FFUNC) ? find_key(t, c) : 0;
        if (k == 0) {
            out.at(static_cast<std::size_t>(p)) = c;
            ++p;
        } else {
            const auto idx = static_cast<std::size_t>(k - 1);
            s.FXDONE = false;
            const int len = t.FKLEN.at(idx);
            const int m = std::min(len, kExpandCols + 1 - p);
            std::copy_n(t.FKTXT.at(idx).data(), std::max(m, 0), out.data() + p - 1);
            p += len;
        }
        escape = false;
        if (p > kExpandCols) {
            s.LINE = out.view().substr(0, kExpandCols);
            s.FXTRNC = true;
            return;
        }
    }
    s.LINE = out.view().substr(0, static_cast<std::size_t>(p - 1));
}

void PFKDEF(char key, std::string_view text, int32_t n) {
    const PreprocessorState& s = PRDCOM;
    if (s.IUFUN == -1) return;
    // Nor is another file of the run or a KRD file: its contents would go.
    if (preprocessor_file_refused("FUNFILE", s.NMFUN.view(), s.IUFUN)) return;
    // A key file that is a device or a FIFO is never written over: it would
    // be replaced by a plain file, or its reading to the end never end.
    if (!reads_to_an_end(s.NMFUN.view())) {
        warn_no_access();
        return;
    }
    FunctionKeys next = FKTAB;
    const int k = find_key(next, key);
    const std::string_view value = text.substr(0, static_cast<std::size_t>(std::clamp(n, 0, kKeyTextLen)));
    bool ok = true;
    if (k > 0 && n >= 0) {
        next.FKTXT.at(static_cast<std::size_t>(k - 1)) = value;
        next.FKLEN.at(static_cast<std::size_t>(k - 1)) = static_cast<int32_t>(value.size());
        ok = rewrite_file(next);
    } else if (k > 0) {
        for (int i = k; i < next.NFKEY; ++i) {
            const auto to = static_cast<std::size_t>(i - 1);
            next.FKCHR.at(to + 1) = next.FKCHR.at(to + 2);
            next.FKTXT.at(to) = next.FKTXT.at(to + 1);
            next.FKLEN.at(to) = next.FKLEN.at(to + 1);
        }
        --next.NFKEY;
        ok = rewrite_file(next);
    } else if (n < 0) {
        ok = rewrite_file(next);
    } else {
        if (next.NFKEY == kMaxKeys) {
            warn_too_many();
            note_failure();
            return;
        }
        const auto at = static_cast<std::size_t>(next.NFKEY);
        next.FKCHR.at(at + 1) = key;
        next.FKTXT.at(at) = value;
        next.FKLEN.at(at) = static_cast<int32_t>(value.size());
        next.NFKEY = static_cast<int32_t>(at + 1);
        ok = next.NFKEY == 1 ? rewrite_file(next) : append_key(next);
    }
    if (ok) {
        FKTAB = next;
    } else {
        warn_no_access();
    }
}
