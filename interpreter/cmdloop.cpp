#include "interpreter/cmdloop.h"

#include <algorithm>

#include "interpreter/catalog.h"
#include "interpreter/clear.h"
#include "interpreter/cmdline.h"
#include "interpreter/compute.h"
#include "interpreter/diagset.h"
#include "interpreter/get.h"
#include "interpreter/help.h"
#include "interpreter/pathsp.h"
#include "interpreter/progfiles.h"
#include "interpreter/put.h"
#include "interpreter/sdsp.h"
#include "interpreter/show.h"
#include "interpreter/tabset.h"
#include "interpreter/tabulate.h"
#include "interpreter/timeset.h"
#include "krd/store/krdlib.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/pread.h"
#include "state/dbftab.h"
#include "state/stflag.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/units.h"

LoopCounts LOOPCT;

namespace {

enum class Next { Go, Finish };

void invalid_command() { write_free(LUOUT, "INVALID COMMAND -- PLEASE RE-ENTER"); }

Next do_nothing(int& status) {
    status = 0;
    return Next::Go;
}

Next finish(int& /*status*/) { return Next::Finish; }

Next get_command(int& status) {
    if (TWINDO.TWDEF == 0) {
        write_free(LUOUT, "ERROR ... TIME WINDOW NOT DEFINED");
        status = -1;
        return Next::Go;
    }
    GET(status);
    return Next::Go;
}

// The listing runs under its own prompt, for the page replies.
Next show_command(int& status) {
    PSET("PROM", "SHOW>", 5);
    SHOW(LUOUT, status);
    PSET("PROM", "I>", 2);
    return Next::Go;
}

Next teach_command(int& status) {
    TEACH(LUOUT, status);
    return Next::Go;
}

Next clear_command(int& status) {
    CLEAR(status);
    return Next::Go;
}

Next help_handler(int& /*status*/) {
    help_command();
    return Next::Go;
}

Next status_handler(int& status) {
    status_command(status);
    return Next::Go;
}

// Handlers of other files that only report a status.
template <void (*Handler)(int&)>
Next run(int& status) {
    Handler(status);
    return Next::Go;
}

struct Command {
    std::string_view keyword;
    Next (*run)(int& status);
};

// Matched in this order by leading part; the first match runs.
constexpr auto kCommands = std::to_array<Command>({
    {"COMPUTE", run<COMPUTE>},
    {"TEACH", teach_command},
    {"CMISSING", run<cmissing_command>},
    {"DECIMAL", run<decimal_command>},
    {"GET", get_command},
    {"PUT", run<PUT>},
    {"OPEN", run<open_krd_command>},
    {"*****", do_nothing},
    {"ALARM", do_nothing},
    {"CATALOG", run<CATALOG>},
    {"DPATH", run<CATALOG>},
    {"CLEAR", clear_command},
    {"DIAG", run<diag_command>},
    {"HELP", help_handler},
    {"LVAL", do_nothing},
    {"SCREEN", do_nothing},
    {"SD", run<SD>},
    {"SHOW", show_command},
    {"SP", run<SP>},
    {"STATUS", status_handler},
    {"TABULATE", run<TABULATE>},
    {"TABFILE", run<tabfile_command>},
    {"TIME", run<TIME>},
    {"SETPD", run<SETPD>},
    {"SMISSING", run<SMISSING>},
    {"FINISH", finish},
    {"DBUG", run<dbug_command>},
    {"ASIS", run<asis_command>},
});

// The command of a word: the first keyword that begins with it; nullptr for
// none. An empty word (a line beginning with "." or ",") names no command.
const Command* find_command(std::string_view word) {
    if (word.empty()) return nullptr;
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [&](const Command& cmd) { return cmd.keyword.starts_with(word); });
    return it == kCommands.end() ? nullptr : &*it;
}

// Cuts the command word's options (after its ".") off field 1.
void take_options() {
    CommandLine& c = CMDLIN;
    c.IDOTP = 0;
    c.NOPT = 0;
    const std::string_view word = c.field(1);
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return;
    c.IDOTP = c.IFBEG[0] + static_cast<int>(dot);
    c.NOPT = c.IFLEN[0] - static_cast<int>(dot) - 1;
    c.IFLEN[0] = static_cast<int>(dot);
}

bool starts(const FixedText<kCmdLineLen>& line, std::string_view marker) {
    return line.view().starts_with(marker);
}

// Asks the preprocessor whether a macro runs into text ("ON " or "OFF").
void macro_state(std::span<char> text) {
    int32_t value = 0;
    PINQR("MACR", text, value);
}

// After a failure: recovery runs in batch input or while a macro runs.
bool recovery_wanted() {
    macro_state(DIAGST.span().subspan(0, 3));
    return IOUNIT.IBATCH == 1 || DIAGST.view().starts_with("ON");
}

// The next line of the input into CLINE; false at its end. A read that fails
// counts as the end, so a broken input can never make the loop spin.
bool read_next_line() {
    const InputWaitHook idle(let_waiting_processes_in);
    PRDNXT(PSHBUF.PBUNIT);
    return unit_read(PSHBUF.PBUNIT, CMDLIN.CLINE.span()) == 0;
}

void reset_table_defaults(TOKTAB& table) { TOKINI(0, "", 0, 0, table); }

}  // namespace

int failed_command_count() { return LOOPCT.NFAIL; }

void RECOVR(int32_t& result) {
    std::array<bool, 6> flags{};
    char cmdch = ' ';
    char funch = ' ';
    PSTATS(flags, cmdch, funch);
    const bool echo = flags[2];
    FixedText<3> at_entry;
    macro_state(at_entry.span());
    result = 0;

    const bool shown = STFLAG.SELON == 0 && STFLAG.SELREJ == 0;
    const auto say = [&](std::string_view text) {
        if (shown) write_free(LUOUT, text);
    };
    if (shown) {
        write_free(LUOUT);
        write_free(LUOUT, " FATAL ERROR HAS OCCURED ---- TRYING TO RECOVER");
        write_free(LUOUT, " LOOKING FOR $C TO CONTINUE PROCESSING");
        write_free(LUOUT, "   THE FOLLOWING COMMANDS WERE IGNORED");
        write_free(LUOUT, " ------------------------------------------------");
    }

    const FixedText<kCmdLineLen>& line = CMDLIN.CLINE;
    for (;;) {
        const bool read = read_next_line();
        FixedText<3> now;
        macro_state(now.span());
        if (!read || starts(line, "EOF")) {
            say(" *** ENCOUNTERED END OF FILE ***");
            result = -1;
            return;
        }
        if (starts(line, "FI")) {
            say(" *** FINISH ENCOUNTERED *** ");
            result = -1;
            return;
        }
        if (starts(line, "$A")) {
            say(" *** $ABORT ENCOUNTERED *** ");
            result = -1;
            return;
        }
        // At the console, the failed macro has ended: the line typed next is
        // a command.
        if (IOUNIT.IBATCH == 0 && at_entry.view() == "ON " && now.view() == "OFF") {
            LNPUSH(line.view());
            return;
        }
        if (starts(line, "$C")) {
            if (shown) {
                unit_write(LUOUT, " ------------------------------------------------");
                unit_write(LUOUT, " FOUND $C COMMAND -- RECOVERY COMPLETE");
                unit_write(LUOUT, "");
            }
            return;
        }
        if (shown && !echo) write_fmt(LUOUT, "(1X,A80)", line.view().substr(0, 80));
    }
}

void CMDLOP() {
    CommandLine& c = CMDLIN;
    reset_table_defaults(c.DELTAB);
    TOKINI(kTokDelimiter, "", 1, 0, c.DELTAB);
    if (TWINDO.TWCMDL == 0) TWINDO.TWDEF = 0;
    ZSET("MLVL", "", STFLAG.SELON != 0 ? 0 : kDefaultMessageLevel);
    ZSET("PROG", "SERCAL", 0);
    PSET("PROM", "I>", 2);
    // Only the console unit can be the console: an input file whose name
    // happens to begin with "CON" is still batch input.
    const bool console = IOUNIT.LUIN == kConsoleIn && unit_name(IOUNIT.LUIN).starts_with("CON");
    IOUNIT.IBATCH = console ? 0 : 1;
    PSET("ECHO", "OFF", 0);
    reset_table_defaults(c.DELTAB);
    TOKINI(kTokDelimiter, ",", 1, 1, c.DELTAB);
    PSHBUF.PBUNIT = IOUNIT.LUIN;
    CLRALL();

    for (;;) {
        int status = 0;
        c.NOPT = 0;
        int32_t state = kPendNone;
        LNSTAT(1, state);
        if (state == kPendEnd) return;
        if (state == kPendLine) {
            LNPOP(c.CLINE.span());
        } else if (!read_next_line()) {
            return;
        }
        if (starts(c.CLINE, "EOF")) return;
        if (c.CLINE.at(1) == '$' || c.CLINE.at(1) == '*') continue;

        split_command_line();
        if (c.NFIELD == kMaxFields) write_free(LUOUT, "** WARNING: LINE LIMITED TO FIRST 20 FIELDS");
        const Command* command = nullptr;
        if (c.NFIELD < 1) {
            invalid_command();
        } else {
            take_options();
            command = find_command(c.field(1));
            if (command == nullptr) {
                invalid_command();
                status = -1;
            } else if (command->run(status) == Next::Finish) {
                return;
            }
        }
        // The one place that knows whether a command failed: it returned a
        // negative status, the line was blank, or it noted a failure and went
        // on (a note may also come from the preprocessor while it read the
        // line). The run keeps every note for its exit status.
        const bool recover = status < 0 || c.NFIELD < 1;
        if (recover) note_failure();
        if (take_failure_note()) ++LOOPCT.NFAIL;
        if (recover && recovery_wanted()) {
            int32_t result = 0;
            RECOVR(result);
            if (result < 0) return;
        }
    }
}
