#include "preprocessor/rawline.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preprocessor/fkeys.h"
#include "preprocessor/macbuf.h"
#include "preprocessor/pcmdline.h"
#include "preprocessor/prdcom.h"
#include "support/abort.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/register.h"
#include "support/units.h"

RawLineState RAWST;

namespace {

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyLineFeed = 10;
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEndOfInput = 4;  // Ctrl-D

// Console output without a line end, straight to standard output.
void console_put(std::string_view text) { PUTTXT(kConsoleOut, text, -1); }

bool is_yes(std::string_view flag) { return !flag.empty() && flag[0] == 'Y'; }

// The first fetch reads the macro file's head: a "CC" line sets the command
// character, a "BOOTSTRAP" line marks the start-up line that follows it.
void read_macro_head() {
    PreprocessorState& s = PRDCOM;
    if (!open_macro_file()) {
        // A missing macro file is no fault; one that is there but cannot be
        // read (a folder, a device, a FIFO) is said.
        if (s.IUMAC != -1 && file_identity(s.NMMAC.view()).known) file_access_warning(s.NMMAC.view());
        return;
    }
    if (unit_rewind(s.IUMAC) != 0) return;
    FixedText<kPreadLineLen> rec;
    if (unit_read(s.IUMAC, rec.span()) != 0) return;
    if (rec.view().starts_with("CC ")) {
        const int p = FWNOT(rec.view().substr(3), " ");
        if (p > 0) s.PSPCH.at(1) = rec.at(static_cast<std::size_t>(p + 3));
        if (unit_read(s.IUMAC, rec.span()) != 0) return;
    }
    if (rec.view().starts_with("BOOTSTRAP ")) s.FBOOT = true;
}

// First call of PRDRAW: prompt, macro file head, function keys. The log file
// needs no positioning: it is opened for appending.
// True when the bootstrap line was delivered into LINE.
bool first_fetch() {
    PreprocessorState& s = PRDCOM;
    if (!s.FPRSET) s.PROMPT = "\nI>";
    read_macro_head();
    int status = 0;
    PFKLOD(status);
    if (!s.FBOOT || unit_read(s.IUMAC, s.LINE.span()) != 0) return false;
    s.LINLEN = kPreadLineLen;  // a whole line, open to key expansion
    return true;
}

// Reads the next line of the input file or the console into LINE; false at
// the end of the input.
bool read_input() {
    PreprocessorState& s = PRDCOM;
    if (!s.FCONS) {
        const int status = unit_read(s.IUIN, s.LINE.span());
        // A read that fails ends the input as its end does, said and counted
        // as a failure: a device that never ends a line must not be read on
        // for ever.
        if (status == kUnitError) {
            const int32_t error = ERRNUM();
            const std::string message =
                error == EOVERFLOW ? "ERROR - INPUT LINE OF MORE THAN " + std::to_string(kUnitLongestRecord) +
                                         " CHARACTERS: END OF INPUT"
                                   : std::string("ERROR - UNABLE TO READ THE INPUT: ") + std::strerror(error);
            // On the console, as the preprocessor's messages are, and in the
            // listing when that is a file: the listing says why the run ended
            // early.
            write_free(s.IUOUT, message);
            if (LUOUT != s.IUOUT) write_free(LUOUT, message);
            note_failure();
        }
        return status == 0;
    }
    int nprompt = -99;
    if (s.FTYPE && s.FSHOWP) {
        nprompt = s.NPROM;
    } else if (s.FTYPE) {
        nprompt = 0;
    } else if (s.FSHOWP) {
        nprompt = -s.NPROM;
    }
    s.FTYPE = true;
    s.FSHOWP = true;
    PCONRD(s.IUIN, s.PROMPT.view(), nprompt, s.LINE.span(), s.LINLEN);
    s.FKBLIN = false;
    if (s.LINLEN < 0) return false;
    if (s.LINLEN < kPreadLineLen) {
        std::fill(s.LINE.data() + s.LINLEN, s.LINE.data() + kPreadLineLen, ' ');
    }
    return true;
}

// Input wait: the finished input file goes, and the reader waits for a new
// one named WAITNM, checking less often the longer it waits. False when the
// new file cannot be opened.
bool wait_for_input() {
    PreprocessorState& s = PRDCOM;
    const RawLineState& r = RAWST;
    unit_close(s.IUIN, true);
    float wait = 1.0f;
    int count = 0;
    bool exists = false;
    do {
        NAPSEC(wait);
        exists = file_exists(r.WAITNM.view());
        ++count;
        if (static_cast<float>(count) > 30.0f * wait) {
            wait = std::min(30.0f, wait + 1.0f);
            count = 0;
        }
    } while (!exists);
    NAPSEC(5.0f);
    if (unit_open(s.IUIN, r.WAITNM.view(), UnitStatus::Old) != 0) return false;
    unit_rewind(s.IUIN);
    return true;
}

}  // namespace

void PRDRAW(bool& end) {
    PreprocessorState& s = PRDCOM;
    RawLineState& r = RAWST;
    end = false;
    if (r.first_fetch) {
        r.first_fetch = false;
        if (first_fetch()) return;
    }
    s.LINLEN = kPreadLineLen;
    if (s.FSCRN) PSCRN1();
    if (!s.FKBLIN) {
        if (!MACBUF.pending()) {
            s.FMACRO = false;
        } else if (s.FMACRO) {
            s.LINE = MACBUF.line(MACBUF.MACPTR + 1).view();
            ++MACBUF.MACPTR;
            return;
        }
    }
    for (;;) {
        if (read_input()) {
            s.FKBLIN = false;
            s.RAWLIN = s.LINE.view();
            return;
        }
        const bool waiting = r.WAITON && NBLAST(r.WAITNM.view()) > 0;
        if (!waiting || !wait_for_input()) {
            end = true;
            return;
        }
    }
}

void PCONRD(int unit, std::string_view prompt, int nprompt, std::span<char> line, int32_t& length) {
    RawLineState& r = RAWST;
    bool char_input = false;
    if (nprompt < 0 || length == -999) {
        FixedText<10> value;
        int n = 0;
        int status = 0;
        GSTR("pncr", value.span(), n, status);
        TOUPPR(value.span());
        char_input = value.trimmed() == "YES";
    }
    if (r.conrd_mode == 0) {
        FixedText<80> name;
        int status = 0;
        PUNNAM(unit, name.span(), status);
        const std::string_view n = name.trimmed();
        r.conrd_mode = n == "/dev/tty" || n == "stdin" || n == "CONIN$" ? 1 : 2;
    }
    std::fill(line.begin(), line.end(), ' ');
    if (r.conrd_mode == 2) {
        length = unit_read(unit, line) == 0 ? NBLAST(std::string_view(line.data(), line.size())) : -1;
        if (length < 0) std::fill(line.begin(), line.end(), ' ');
        return;
    }

    const int size = static_cast<int>(line.size());
    int p = 0;
    const auto start_line = [&] {
        std::fill(line.begin(), line.end(), ' ');
        p = 0;
        if (nprompt >= 0) console_put("\r");
        if (nprompt != 0 && nprompt != -99) {
            console_put(prompt.substr(0, std::min(static_cast<std::size_t>(std::abs(nprompt)), prompt.size())));
        }
    };
    start_line();
    for (;;) {
        int32_t key = 0;
        int32_t key2 = 0;
        PGETKY("Y", "N", " ", "N", key, key2);
        if (key == 0) continue;  // cursor and function keys
        if (key == kKeyEnter || key == kKeyLineFeed) break;
        if (key == kKeyEndOfInput) {
            // On an empty line it ends the input, as the end of a file does;
            // elsewhere it is ignored.
            if (p > 0) continue;
            console_put("\r");
            if (nprompt >= 0) console_put("\n");
            length = -1;
            return;
        }
        if (key == kKeyBackspace) {
            if (p > 0) {
                console_put("\b \b");
                line[static_cast<std::size_t>(p - 1)] = ' ';
                --p;
            }
            if (p == 0) {
                start_line();
                continue;
            }
        } else if (size > 0) {
            const char c = static_cast<char>(key);
            console_put(std::string_view(&c, 1));
            p = std::min(p + 1, size);  // past the end each new character replaces the last
            line[static_cast<std::size_t>(p - 1)] = c;
        }
        if (char_input && p > 0 && line[static_cast<std::size_t>(p - 1)] != ' ') PSCHIN(line, p, 0, length);
    }
    console_put("\r");
    if (nprompt >= 0) console_put("\n");
    length = std::min(p, size);
}

void PGETKY(std::string_view wait, std::string_view echo, std::string_view spare,
            std::string_view flush, int32_t& key, int32_t& key2) {
    (void)spare;
    RawLineState& r = RAWST;
    if (is_yes(flush)) UFLUSH(kConsoleIn);
    if (!is_yes(wait) && !KEYHIT()) {
        key = r.last_key;
        key2 = r.last_key2;
        return;
    }
    char c = '\0';
    KEYGET(c);
    key = static_cast<unsigned char>(c);
    key2 = 0;
    if (key == 0 || key == 224) {
        char c2 = '\0';
        KEYGET(c2);
        key = 0;
        key2 = static_cast<unsigned char>(c2);
    } else if (is_yes(echo)) {
        console_put(std::string_view(&c, 1));
    }
    r.last_key = key;
    r.last_key2 = key2;
}

void PLINES(int32_t& n) {
    int32_t rows = 0;
    CONROW(rows);
    if (rows > 0) {
        n = rows;
        return;
    }
    FixedText<20> value;
    int length = 0;
    int status = 0;
    GSTR("LNS", value.span(), length, status);
    int32_t lines = -1;
    if (status == 0 && length > 0) {
        int read = 0;
        lines = TXTTOI(value.view(), 1, std::min(length, static_cast<int>(value.size())), read);
        if (read != 0) lines = -1;
    }
    n = lines >= 1 ? lines : 25;
}

void PSCRON(int32_t unit) {
    RawLineState& r = RAWST;
    if (r.scron_done) return;
    r.scron_done = true;
    r.FFULL = true;
    if (unit >= 0) r.IUTERM = unit;
}

void PSCRCL() {
    if (RAWST.FFULL) PCLEAR();
}

void PCLEAR() {
    const int32_t unit = RAWST.IUTERM;
    if (unit < 0) return;
    PUTTXT(unit, "\x1b[2J", -1);
    PUTTXT(unit, "\x1b[01;01H", -1);
}

void PSCHIN(std::span<char>, int32_t, int32_t, int32_t) {
    unit_write(kConsoleOut, "Routine PSCHIN is only available on Unix.");
    ABORT();
}
