#include "interpreter/mainprog.h"

#include <unistd.h>  // readlink: the running program's own path

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/cmdloop.h"
#include "interpreter/help.h"
#include "interpreter/progfiles.h"
#include "interpreter/sellst.h"
#include "interpreter/tabset.h"
#include "interpreter/timeset.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "state/dbftab.h"
#include "state/stflag.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/abort.h"
#include "support/attach.h"
#include "support/clock.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/units.h"

namespace {

constexpr std::string_view kHelpName = "sercalc.hlp";

// The program's version and date as the banner shows them.
struct VersionTexts {
    FixedText<6> version;
    FixedText<13> date;
};
VersionTexts VERSIO;


// The value of an environment variable, empty when it is not set (or does
// not fit).
std::string environment(std::string_view name) {
    FixedText<2048> value;
    int32_t length = 0;
    int32_t status = 0;
    ENVGET(name, value.span(), length, status);
    if (status != kEnvFound) return {};
    return std::string(value.view().substr(0, static_cast<std::size_t>(length)));
}

std::string joined(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + std::string(name);
}

// The directory (with its final "/") the program was started from, empty
// when it cannot be found: the running executable, else argument 0 as given
// or found through PATH.
std::string program_directory() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    std::string path;
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
        path.assign(buffer.data(), static_cast<std::size_t>(n));
    } else {
        FixedText<256> line;
        int length = 0;
        ATTCL0(line.span(), length);
        std::string_view arg0 = line.view().substr(0, static_cast<std::size_t>(std::min(length, 256)));
        if (arg0.starts_with('"')) {
            arg0.remove_prefix(1);
            arg0 = arg0.substr(0, arg0.find('"'));
        } else {
            arg0 = arg0.substr(0, arg0.find(' '));
        }
        if (arg0.empty()) return {};
        if (arg0.find('/') != std::string_view::npos) {
            path = arg0;
        } else {
            const std::string search = environment("PATH");
            std::size_t from = 0;
            while (from <= search.size()) {
                const std::size_t to = std::min(search.find(':', from), search.size());
                const std::string candidate = joined(search.substr(from, to - from), arg0);
                if (to > from && file_exists(candidate)) {
                    path = candidate;
                    break;
                }
                from = to + 1;
            }
        }
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool on_text(std::string_view text) { return text.starts_with("ON") || text.starts_with("on"); }

// The home directory for "$VARN_HOME" in file names: the "VARN_HOME" value,
// or the VARN_HOME or PELD_HOME environment variable.
void set_home_directory() {
    StartFlags& f = STFLAG;
    if (!f.VHMDIR.view().starts_with("NONE")) {
        f.VHMON = -1;
        // The whole length ATTACH gave (blanks at the end of the value kept).
        f.VHMLEN = std::max(f.VHMLEN, NBLAST(f.VHMDIR.view()));
        return;
    }
    f.VHMON = 0;
    f.VHMLEN = 0;
    for (const std::string_view name : {"VARN_HOME", "PELD_HOME"}) {
        int32_t length = 0;
        int32_t status = 0;
        ENVGET(name, f.VHMDIR.span(), length, status);
        if (status == kEnvFound && length >= 2) {
            f.VHMON = -1;
            f.VHMLEN = length;
            return;
        }
    }
    f.VHMDIR = "";
}

// A file the run wrote that could not be written out counts as a failure.
void close_written(int unit) {
    if (unit_close(unit) != 0) note_failure();
}

// Rewrites the selective list when "PUT" added entries and "WPUTS" is on.
// The new list takes the old one's place only once whole and on disk: a
// write, flush or rename that fails leaves the old list, says why and fails
// the run.
void rewrite_select_list() {
    const SelectList& s = SELLST;
    if (STFLAG.SELON == 0 || STFLAG.WPUTON == 0 || s.NSEL <= s.NSEL0) return;
    // A list that is gone is not made again.
    if (!file_exists(s.SELNAM.view())) {
        note_failure();
        return;
    }
    FileReplacement file(s.SELNAM.view());
    bool ok = file.ready() && unit_open_handle(kSelectUnit, file.new_handle(), s.SELNAM.view()) == 0;
    if (ok) ok = unit_write(kSelectUnit, kSelectMarker) == 0;
    for (int32_t i = 0; ok && i < s.NSEL; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto n = static_cast<std::size_t>(std::clamp(s.SELLEN[k], 0, kSelectEntryLen));
        ok = unit_write(kSelectUnit, s.SELENT[k].view().substr(0, n)) == 0;
    }
    if (ok) {
        ok = file.settle_unit(kSelectUnit);
    } else {
        unit_close(kSelectUnit);
        file.discard();
    }
    if (ok) return;
    if (!file.problem().empty()) unit_write(LUOUT, " ERROR - FILE NOT WRITTEN: " + file.problem());
    note_failure();
}

// Exit status of a run whose input is not the console and in which anything
// failed.
constexpr int kExitFailed = 2;

// Closes the program's files and ends the run. A run that would end with
// status 0 ends with kExitFailed when its input is not the console and any
// command failed, or anything failed while closing: a scheduled job must
// see that something went wrong.
[[noreturn]] void shut_down(int exit_status) {
    // The KRD files first: their close reports go to the output unit.
    close_all_krd_files();
    unit_close(kScratchUnit, true);
    PRDEND();
    if (IOUNIT.LUIN == kInputFileUnit) unit_close(IOUNIT.LUIN);
    if (LUOUT == kOutputFileUnit) close_written(LUOUT);
    close_written(kTabUnit);
    if (STFLAG.PLGON != 0) close_written(STFLAG.PLGUNT);
    // The rest (the console's output) goes out before the status is chosen:
    // a listing that cannot be written fails the run.
    unit_flush_all();
    if (exit_status == 0 && IOUNIT.IBATCH == 1 && run_failure_noted()) exit_status = kExitFailed;
    end_run(exit_status);
}

void say_help_missing() { unit_write(LUOUT, "!!! HELPFILE NOT FOUND - Help will not be available. !!!"); }

// An INPUT or OUTPUT file that cannot be opened ends the run: on the
// console the lines of report_open_failure (the name's first 40 characters
// and the system status), on standard error the whole name and the reason.
[[noreturn]] void refuse_start_up_file(std::string_view what, WholeName name, int32_t error) {
    const std::string whole(name.text);
    std::string shown = whole;
    shown.resize(40, ' ');
    const std::string because = error > 0 ? std::strerror(error) : "cannot be opened";
    const std::string status_line = fmt("(' Status:',I6)", error).front();
    const std::string named = std::string(what) + shown;
    start_up_error(std::string(what) + whole + ": " + because, kConsoleOut, {"", named, status_line});
    end_run(1);
}

// Runs the "TIMEWINDOW" start-up value as a "TIME" command; false when it is
// no window.
bool start_up_window() {
    StartFlags& f = STFLAG;
    CommandLine& c = CMDLIN;
    if (f.TWINTX.view().starts_with("OFF")) {
        TWINDO.TWCMDL = 0;
        return true;
    }
    std::string text(trimmed(f.TWINTX.view()));
    std::replace(text.begin(), text.end(), ':', ' ');
    c.CLINE = "TI " + text;
    TOKINI(0, "", 0, 0, c.DELTAB);
    TOKINI(kTokDelimiter, "", 1, 0, c.DELTAB);
    split_command_line();
    TWINDO.TWCMDL = 0;
    int status = 0;
    startup_time_window(status);
    if (status != 0) {
        write_fmt(LUOUT, "(A,A)", " Error - Invalid time window ", trimmed(c.CLINE.view()));
        write_free(LUOUT, " Aborting - Execution ");
        write_standard_error(" Invalid TIMEWINDOW: " + std::string(trimmed(f.TWINTX.view())));
        return false;
    }
    TWINDO.TWCMDL = -1;
    return true;
}

}  // namespace

bool find_help_file(std::span<char> name) {
    std::vector<std::string> candidates;
    if (const std::string dir = environment("ZANSUP"); !dir.empty()) candidates.push_back(joined(dir, kHelpName));
    candidates.push_back("/zanexe/sup/" + std::string(kHelpName));
    candidates.push_back("/zanexe/" + std::string(kHelpName));
    if (const std::string dir = program_directory(); !dir.empty()) {
        candidates.push_back(dir + std::string(kHelpName));
        candidates.push_back(dir + "sup/" + std::string(kHelpName));
    }
    candidates.emplace_back(kHelpName);

    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [](const std::string& path) { return file_exists(path); });
    const std::string& chosen = found != candidates.end() ? *found : candidates.back();
    std::fill(name.begin(), name.end(), ' ');
    std::copy_n(chosen.begin(), std::min(chosen.size(), name.size()), name.begin());
    return found != candidates.end();
}

void BANNER(int mode, std::span<char> version, std::span<char> date) {
    if (mode == 1) {
        const auto store = [](std::span<char> field, std::string_view text) {
            std::fill(field.begin(), field.end(), ' ');
            std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
        };
        store(version, "2.1.3");
        store(date, "24Dec2008");
    } else if (mode == 2) {
        FixedText<7> today;
        FixedText<8> now;
        NOWTXT(today.span(), now.span());
        const std::string_view v(version.data(), version.size());
        const std::string_view d(date.data(), date.size());
        unit_write(LUOUT, "");
        write_fmt(LUOUT, "(4X,'SERCALC -  Version ',A,',  ',A)", v, d);
        write_fmt(LUOUT, "(4X,'Executed on: ',A7,1X,A5)", today.view(), now.view());
        unit_write(LUOUT, "");
        write_free(LUOUT, " MODEL DIMENSION SETTINGS ");
        write_fmt(LUOUT, "(1X,'NTS=',I2,3X,'NTSV=',I7,3X,'NPF=',I2,2X,'NPFC=',I2,3X,'NPFV=',I5,3X,'NSCA=',I2)",
                  NTS, NTSV, NPF, NPFC, NPFV, NSCA);
    }
}

void MAINPG() {
    StartFlags& f = STFLAG;
    BANNER(1, VERSIO.version.span(), VERSIO.date.span());
    // Every name a keyword gives is a file name (or a directory): whole.
    TableText<kAttachValueLen> attached;
    int status = 0;

    // The input is opened once every command-line word is known to be used:
    // never a file of a name cut short by a word that is none.
    ATTACH(IOUNIT.LUIN, "INPUT", "STDIN", "NOP", f.INPFNM.span(), status, &f.INPLEN);
    const bool input_named = status == -1;
    IOUNIT.IBATCH = input_named ? 1 : 0;
    if (input_named) IOUNIT.LUIN = kInputFileUnit;

    PTTACH(35, "SCNFILE", "genscn", "", attached.span(), status);

    // The listing is opened once every file of the run is named and none of
    // them is found to be the same file: until then nothing is written.
    ATTACH(LUOUT, "OUTPUT", "STDOUT", "NOP", f.OUTFNM.span(), status, &f.OUTLEN);
    const bool listing_named = status == -1;

    RAWST.WAITON = !RAWST.WAITNM.view().starts_with("NONE");

    ATTACH(kTabUnit, "TABFILE", "tabfile.out", "NOP", TABSET.TABFIL.span(), status, &TABSET.TABLEN);
    PTTACH(kScratchUnit, "SCRATCH1", "SCRATCH1", "", attached.span(), status);
    PTTACH(31, "FUNFILE", "mathfun", "", attached.span(), status);
    PTTACH(32, "MACFILE", "mathmac", "", attached.span(), status);
    PTTACH(33, "MENFILE", "SCRATCH2", "", attached.span(), status);
    PTTACH(34, "LOGFILE", "SCRATCH3", "", attached.span(), status);
    PTTACH(0, "PUFSCN", "mathpuf", "NOP", attached.span(), status);

    // A missing help file is said in the listing: at once while that is the
    // console, else once the listing's file is open.
    const bool help_found = find_help_file(f.HLPNAM.span());
    if (!help_found && !listing_named) say_help_missing();

    // ATTACH keeps 80 characters of a default: the help file's path found is
    // replaced only by a value given.
    const std::string help(trimmed(f.HLPNAM.view()));
    ATTACH(0, "HELPFILE", help, "NOP", attached.span(), status);
    if (status == -1) f.HLPNAM = attached.view();
    ATTACH(0, "SELECT", "NONE or PALL", "NOP", SELLST.SELNAM.span(), status);
    ATTACH(0, "WPUTS", "OFF", "NOP", f.WPUTTX.span(), status);
    ATTACH(0, "CPATLOG", "NONE", "NOP", f.PLGNAM.span(), status, &f.PLGLEN);
    ATTACH(0, "VARN_HOME", "NONE", "NOP", f.VHMDIR.span(), status, &f.VHMLEN);
    ATTACH(0, "FORCEQUALITY", "OFF", "NOP", f.FORCTX.span(), status);
    ATTACH(0, "TIMEWINDOW", "OFF", "NOP", f.TWINTX.span(), status);
    ATTACH(0, "PROTECT", "OFF", "NOP", f.PROTTX.span(), status);
    ATTFIN();

    refuse_clashing_files();
    if (input_named && unit_open(kInputFileUnit, whole_name(f.INPFNM.view(), f.INPLEN), UnitStatus::Old) != 0) {
        refuse_start_up_file(" Unable to open INPUT file: ", whole_name(f.INPFNM.view(), f.INPLEN), ERRNUM());
    }
    if (listing_named) {
        LUOUT = kOutputFileUnit;
        const WholeName listing = whole_name(f.OUTFNM.view(), f.OUTLEN);
        if (const int32_t error = open_for_writing(kOutputFileUnit, listing); error != 0) {
            LUOUT = kConsoleOut;
            refuse_start_up_file(" Unable to open OUTPUT file: ", listing, error);
        }
        if (!help_found) say_help_missing();
    }

    if (!start_up_window()) shut_down(1);

    f.FORCEQ = f.FORCTX.view().starts_with("OFF") ? 0 : -1;
    ZSET("QPROTECT", on_text(f.PROTTX.view()) ? "ON" : "OFF", 0);
    set_home_directory();

    if (SELLST.SELNAM.view().starts_with("NONE")) {
        f.SELON = 0;
        f.WPUTON = 0;
    } else {
        f.SELON = -1;
        if (SELLST.SELNAM.view().starts_with("PALL")) {
            f.SELALL = -1;
            f.WPUTON = 0;
        } else {
            SELRD(status);
            if (status != 0) shut_down(1);
            f.WPUTON = on_text(f.WPUTTX.view()) ? -1 : 0;
        }
    }

    if (f.PLGNAM.view().starts_with("NONE")) {
        f.PLGON = 0;
    } else {
        f.PLGON = -1;
        f.PLGUNT = kPathLogUnit;
        const std::string name(whole_name(f.PLGNAM.view(), f.PLGLEN).text);
        if (const int32_t error = open_for_writing(kPathLogUnit, WholeName{name}); error != 0) {
            // The run goes on without the log, but it failed.
            f.PLGON = 0;
            report_open_failure(" Unable to open file: ", name, error);
            note_failure();
        }
    }

    ZSET("MUNIT", "", LUOUT);
    load_help_index();
    BANNER(2, VERSIO.version.span(), VERSIO.date.span());
    CMDLOP();
    rewrite_select_list();
    shut_down(0);
}
