#include "preprocessor/pread.h"

#include <algorithm>
#include <string>

#include "preprocessor/fkeys.h"
#include "preprocessor/macbuf.h"
#include "preprocessor/pcmd.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "support/abort.h"
#include "support/layout.h"
#include "support/units.h"

namespace {

constexpr int kMaxPasses = 50;

// The units PREAD uses when the main program attached none.
void default_units() {
    PreprocessorState& s = PRDCOM;
    s.IUSCR = 30;
    s.IUFUN = 31;
    s.IUMAC = 32;
    s.IUMEN = 33;
    s.IULOG = 34;
    s.IUSCN = 35;
    int status = 0;
    PUNNAM(s.IUSCR, s.NMSCR.span(), status);
    PUNNAM(s.IUFUN, s.NMFUN.span(), status);
    PUNNAM(s.IUMAC, s.NMMAC.span(), status);
    PUNNAM(s.IUMEN, s.NMMEN.span(), status);
    PUNNAM(s.IULOG, s.NMLOG.span(), status);
    PUNNAM(s.IUSCN, s.NMSCN.span(), status);
    for (const int32_t unit : {s.IUFUN, s.IUMEN, s.IULOG, s.IUSCN}) unit_close(unit);
    if (!unit_is_open(s.IUSCR)) unit_open_memory(s.IUSCR);
    s.FMACOP = true;
    s.FATTCH = true;
}

// Function-key expansion of LINE, up to 50 passes, so that keys inside key
// texts expand too.
void expand_line() {
    PreprocessorState& s = PRDCOM;
    s.SAVLIN = s.LINE.view();
    s.FXTRNC = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (s.FXTRNC) {
            write_free(s.IUOUT, "WARNING: FUNCTION EXPANDED BEYOND BUFFER LENGTH");
            write_free(s.IUOUT, "         (LINE TRUNCATED TO 132 CHARACTERS)");
            return;
        }
        PFKEXP();
        if (s.FXDONE) return;
    }
}

// Echo to the output unit and copy to the log file.
void echo_and_log() {
    const PreprocessorState& s = PRDCOM;
    const auto n = static_cast<std::size_t>(NBLAST(s.LINE.view()) + 1);
    const std::string_view line = s.LINE.view().substr(0, n);
    if (s.FBECH) {
        const std::string rec =
            std::string(s.PROMPT.view().substr(0, static_cast<std::size_t>(std::max(s.NPROM, 0)))) +
            std::string(line);
        if (s.FECHO) write_free(s.IUOUT, rec);
        if (s.FLOG) write_free(s.IULOG, rec);
        return;
    }
    const bool print_command = s.LINE.at(1) == s.PSPCH.at(1) && s.LINE.view().substr(1, 2) == "PR";
    if (s.FECHO && !print_command) write_free(s.IUOUT, line);
    if (s.FLOG) write_free(s.IULOG, line);
}

// Learn mode: appends the line as typed (before key expansion) to the macro
// being recorded, except the commands that run the recording itself and
// lines of a running macro (other than calls of further macros).
void learn_line() {
    const PreprocessorState& s = PRDCOM;
    if (!s.FLEARN) return;
    if (s.FCMDSN && (LSTCMD == kCmdEdit || LSTCMD == kCmdLearn)) return;
    if (s.FMACRO && !(s.FCMDSN && (LSTCMD == kCmdRun || LSTCMD == kCmdMacro))) return;
    PEOFPS(s.IUMAC);
    const auto n = static_cast<std::size_t>(NBLAST(s.SAVLIN.view()));
    unit_write(s.IUMAC, std::string(s.SAVLIN.view().substr(0, n)) + " ");
}

bool is_eof_line() { return PRDCOM.LINE.view().starts_with("EOF "); }

// Hands the line over in text1; request = its length or a kRead... code.
void hand_over_text(std::span<char> text1, int& request) {
    const PreprocessorState& s = PRDCOM;
    std::fill(text1.begin(), text1.end(), ' ');
    const int n = NBLAST(s.LINE.view());
    const int size = static_cast<int>(text1.size());
    if (n > size) {
        std::copy_n(s.LINE.data(), size, text1.begin());
        request = kReadTooLong;
    } else if (n == 0) {
        request = 0;
    } else if (is_eof_line()) {
        request = kReadEnd;
    } else {
        std::copy_n(s.LINE.data(), n, text1.begin());
        request = n;
    }
}

// Ends the batch of queued records and rewinds the scratch unit for the
// caller.
void close_batch() {
    const PreprocessorState& s = PRDCOM;
    unit_endfile(s.IUSCR);
    unit_rewind(s.IUSCR);
}

// Writes the line to the scratch unit. False at the end of the input: the
// scratch unit then ends after the records already queued.
bool hand_over_record() {
    PreprocessorState& s = PRDCOM;
    if (s.NQUEUE <= 0) {
        unit_rewind(s.IUSCR);
        s.NQUEUE = 0;
    }
    if (is_eof_line()) return false;
    const auto n = static_cast<std::size_t>(NBLAST(s.LINE.view()));
    unit_write(s.IUSCR, std::string(s.LINE.view().substr(0, n)) + " ");
    ++s.NQUEUE;
    return true;
}

// A running macro's next line is an ordinary line: it joins the batch.
bool macro_line_follows() {
    const PreprocessorState& s = PRDCOM;
    return s.FMACRO && MACBUF.pending() && MACBUF.line(MACBUF.MACPTR + 1).at(1) != s.PSPCH.at(1);
}

}  // namespace

void PREAD(int32_t& unit, std::span<char> text1, std::span<char> text2, int& request) {
    PreprocessorState& s = PRDCOM;
    const int mode = request;
    s.LINE = "";
    if (!s.FATTCH) default_units();

    bool fetch = true;
    if (mode == kReadGiven || mode == kExpandOnly) {
        if (mode == kExpandOnly) s.LINLEN = static_cast<int32_t>(text1.size());
        s.LINE = std::string_view(text1.data(), text1.size());
        fetch = false;
    } else {
        if (s.IUSCR == -1) {
            unit_write(kConsoleOut, " ERROR - PREAD NEEDS A SCRATCH UNIT ATTACHED USING PTTACH");
            ABORT();
        }
        if (unit < 0) {
            int status = 0;
            PFKLOD(status);
            return;
        }
        if (s.first_read) {
            s.first_read = false;
            s.IUIN = unit;
            PSCRON(s.IUOUT);
            FixedText<20> name;
            int status = 0;
            PUNNAM(s.IUIN, name.span(), status);
            s.FCONS = is_console_name(name.view());
        }
        if (s.NQUEUE > 1) {
            --s.NQUEUE;
            return;
        }
        s.NQUEUE = 0;
    }

    for (;;) {
        bool ended = false;
        if (fetch) {
            PRDRAW(ended);
            if (ended) s.LINE = "EOF ";
        }
        if (!ended) {
            expand_line();
            if (mode == kExpandOnly) {
                std::fill(text2.begin(), text2.end(), ' ');
                std::copy_n(s.LINE.data(), std::min(text2.size(), s.LINE.size()), text2.begin());
                return;
            }
            echo_and_log();
            s.FCMDSN = false;
            if (s.LINE.at(1) == s.PSPCH.at(1) || s.FPAUSP || s.FTCHP) PCMD();
            learn_line();
            if (s.FCMDSN) {
                if (mode == kReadGiven) return;
                fetch = true;
                continue;  // the command processor consumed the line
            }
        }
        if (mode == kReadText) {
            hand_over_text(text1, request);
            return;
        }
        unit = s.IUSCR;
        if (hand_over_record() && macro_line_follows()) {
            fetch = true;
            continue;
        }
        close_batch();
        return;
    }
}

void PRDNXT(int32_t& unit) {
    static FixedText<128> w1;
    static FixedText<128> w2;
    int request = kReadNext;
    PREAD(unit, w1.span(), w2.span(), request);
}
