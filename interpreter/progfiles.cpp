// The program's units and the opening of its files for writing.
#include "interpreter/progfiles.h"

#include <unistd.h>  // STDIN_FILENO: the commands' input when no INPUT is given

#include <filesystem>
#include <string>

#include "interpreter/sellst.h"
#include "interpreter/tabset.h"
#include "krd/store/ifltab.h"
#include "preprocessor/prdcom.h"
#include "state/stflag.h"
#include "support/abort.h"
#include "support/layout.h"
#include "support/process.h"
#include "support/sidefile.h"

IoUnits IOUNIT;

void report_open_failure(std::string_view what, std::string_view name, int32_t system_status, int32_t unit) {
    unit_write(unit, "");
    write_fmt(unit, "(A,A)", what, name);
    write_fmt(unit, "(' Status:',I6)", system_status);
}

int32_t open_for_writing(int unit, WholeName name) {
    if (unit_open(unit, name, UnitStatus::Unknown) != 0) return ERRNUM() != 0 ? ERRNUM() : kUnitError;
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::string(name.text), ec) && unit_endfile(unit) != 0) {
        const int32_t error = ERRNUM();
        unit_close(unit);
        return error != 0 ? error : kUnitError;
    }
    return 0;
}

namespace {

// "CON" is the console's name: a keyword left at its default "STDIN" or
// "STDOUT".
bool is_console(std::string_view name) { return trimmed(name) == "CON"; }

RunFile named(std::string_view keyword, WholeName name, bool written) {
    RunFile f;
    f.keyword = keyword;
    f.name = std::string(name.text);
    f.place = file_place(WholeName{f.name});
    f.written = written;
    return f;
}

RunFile named(std::string_view keyword, std::string_view name, bool written) {
    return named(keyword, WholeName{trimmed(name)}, written);
}

// Two of the run's files are one, and the run writes one of them. A file
// that is only read loses nothing unless it is there.
bool one_file(const RunFile& a, const RunFile& b) {
    if ((!a.written && !a.place.id.known) || (!b.written && !b.place.id.known)) return false;
    return (a.written || b.written) && same_place(a.place, b.place);
}

static_assert(kKrdFileId == kKrdFileMark);
bool is_krd_file(const RunFile& f) { return !f.name.empty() && file_begins_with(WholeName{f.name}, kKrdFileId); }

}  // namespace

std::vector<RunFile> run_files() {
    const StartFlags& f = STFLAG;
    const PreprocessorState& p = PRDCOM;
    std::vector<RunFile> files;
    if (is_console(f.INPFNM.view())) {
        files.push_back(RunFile{"INPUT", {}, descriptor_place(STDIN_FILENO), false});
    } else {
        files.push_back(named("INPUT", whole_name(f.INPFNM.view(), f.INPLEN), false));
    }
    files.push_back(named("SCNFILE", p.NMSCN.view(), false));
    if (!is_console(f.OUTFNM.view())) files.push_back(named("OUTPUT", whole_name(f.OUTFNM.view(), f.OUTLEN), true));
    files.push_back(named("TABFILE", whole_name(TABSET.TABFIL.view(), TABSET.TABLEN), true));
    files.push_back(named("FUNFILE", p.NMFUN.view(), true));
    files.push_back(named("MACFILE", p.NMMAC.view(), true));
    files.push_back(named("LOGFILE", p.NMLOG.view(), true));
    files.push_back(named("HELPFILE", f.HLPNAM.view(), false));
    const std::string_view select = SELLST.SELNAM.view();
    if (!select.starts_with("NONE") && !select.starts_with("PALL")) {
        const std::string_view wputs = f.WPUTTX.view();
        files.push_back(named("SELECT", select, wputs.starts_with("ON") || wputs.starts_with("on")));
    }
    if (!f.PLGNAM.view().starts_with("NONE")) {
        files.push_back(named("CPATLOG", whole_name(f.PLGNAM.view(), f.PLGLEN), true));
    }
    return files;
}

std::string clashing_file(std::string_view keyword, WholeName name, int unit) {
    if (names_krd_journal(name.text)) return "a KRD file's journal";
    return run_file_clash(name, keyword, unit);
}

void refuse_clashing_files() {
    const std::vector<RunFile> files = run_files();
    for (std::size_t j = 0; j < files.size(); ++j) {
        const RunFile& f = files[j];
        std::string reason;
        for (std::size_t i = 0; i < j && reason.empty(); ++i) {
            if (one_file(files[i], f)) reason = " file is the " + std::string(files[i].keyword) + " file: ";
        }
        if (reason.empty() && f.written && is_krd_file(f)) reason = " file is a KRD file: ";
        // A KRD file's journal would be opened, written and removed by the
        // next update of that file.
        if (reason.empty() && f.written && names_krd_journal(f.name)) reason = " file is a KRD file's journal: ";
        if (reason.empty()) continue;
        write_standard_error(" " + std::string(f.keyword) + reason + f.name);
        end_run(1);
    }
    // What the run writes as it goes is checked against these.
    for (const RunFile& f : files) {
        if (!f.name.empty()) set_run_file(f.keyword, WholeName{f.name}, f.written);
    }
}
