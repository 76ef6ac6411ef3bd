/*
 * Keeps the library's run-wide settings and layout limits, and carries its messages and errors to
 * the user. Start-up fills both blocks once, before the first setting is stored, and later calls
 * to ZSET change single values by keyword. Messages go to the unit in KRDSET.MUNIT; holding swaps
 * that unit for one in memory, and releasing or dropping swaps it back. Errors enter through
 * ZFLERR, which prints a report fitted to the code, or directly through ZERLOG, which either stops
 * the run or records the first error and marks the file's table read-only. Higher layers join in
 * through hooks, each skipped when null.
 */
#include "krd/store/krdlib.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "support/abort.h"
#include "support/clock.h"
#include "support/filehandle.h"
#include "support/packed.h"
#include "support/units.h"

KrdSettings KRDSET;
KrdLayout KRDLAY;

namespace {

// The unit that holds a read's messages until the read stands.
constexpr int kKrdHoldUnit = 248;

// State shared by the message hold, the record of an unfinished new file and the hooks. `unit` has
// a meaning only while `on` is true; `unfinished` points to the caller's string and is not a copy,
// so that string must live until the pointer is replaced or set to null.
struct KrdHeld {
    bool on = false;
    int32_t unit = 0;                          // MUNIT while holding
    const std::string* unfinished = nullptr;  // the new file of an open under way
    KrdLibraryHooks hooks;                     // the layers above: reset, failed update, stop writer
};
KrdHeld KRDHLD;

// The first four characters of a text, blank-padded.
FixedText<4> first4(std::string_view s) { return FixedText<4>(s.substr(0, std::min<std::size_t>(4, s.size()))); }

// Settings that take the number as it is.
constexpr std::array<std::pair<std::string_view, int32_t KrdSettings::*>, 12> kNumberSettings{{
    {"MLEV", &KrdSettings::MLEVEL},
    {"MLVL", &KrdSettings::MLEVEL},
    {"TYPE", &KrdSettings::data_type},
    {"QUAL", &KrdSettings::quality},
    {"FLAG", &KrdSettings::quality},
    {"RVER", &KrdSettings::record_version},
    {"MAPU", &KrdSettings::map_unit},
    {"TOTA", &KrdSettings::catalog_total},
    {"CURR", &KrdSettings::catalog_current},
    {"INTE", &KrdSettings::catalog_interrupt},
    {"NERR", &KrdSettings::nerr},
    {"MAXE", &KrdSettings::maxe},
}};

// Switches that are on exactly when the text is "ON".
constexpr std::array<std::pair<std::string_view, bool KrdSettings::*>, 11> kSwitchSettings{{
    {"UPRT", &KrdSettings::stamp_each_write},
    {"QPRO", &KrdSettings::quality_protect},
    {"PROT", &KrdSettings::write_protect},
    {"READ", &KrdSettings::read_only},
    {"HAND", &KrdSettings::handle_as_unit},
    {"80CO", &KrdSettings::short_log},
    {"CAST", &KrdSettings::catalog_status},
    {"TWCA", &KrdSettings::catalog_via_scratch},
    {"COMP", &KrdSettings::comp},
    {"SQST", &KrdSettings::sqst},
    {"CCDA", &KrdSettings::ccda},
}};

// The text is already padded to four characters, so "ON" matches as "ON  " while "ONLY" and "on"
// do not.
bool is_on(const FixedText<4>& v) { return v.view() == "ON  "; }
bool starts(const FixedText<4>& v, std::string_view p) { return v.view().substr(0, p.size()) == p; }

// A text cut to at least 1 and at most `len` characters (for reports).
std::string_view cut_to(std::string_view s, int32_t len) {
    // The length may come from a damaged file, so zero or a negative number is raised to 1 before
    // it becomes unsigned; the next line then limits it to the text. With a 10-character text, -5
    // gives 1 character and 5000 gives all 10.
    const auto n = static_cast<std::size_t>(std::clamp<int32_t>(len, 1, 1 << 30));
    return s.substr(0, std::min(n, s.size()));
}

}  // namespace

// Does not return: the bad word number and the table's size are written to the console unit, not
// to MUNIT, so a hold on messages cannot swallow them before the abort.
[[noreturn]] void ifl_out_of_range(int word, std::size_t size) {
    write_free(kConsoleOut, " KRD: IFLTAB word ", word, " outside a table of ",
               static_cast<int64_t>(size), " words");
    ABORT();
}

void krd_blank(int lines) {
    for (int i = 0; i < lines; ++i) unit_write(KRDSET.MUNIT, "");
}

// Puts the layout, the path limits and part of the settings at their starting values. MLEVEL and a
// usable MUNIT are left as they stand, so the message level in force beforehand also governs what
// start-up prints.
void ZINIT() {
    KRDLAY.NCMW = BKDATW.NCMW;
    KRDLAY.NCPW = BKDATW.NCPW;
    BKDATW.IBSWAP = 0;
    // A zero NCMW gives a ratio of 0 instead of a division by zero.
    KRDLAY.NCPW_NCMW = KRDLAY.NCMW != 0 ? KRDLAY.NCPW / KRDLAY.NCMW : 0;

    if (KRDLAY.NCPW < 1 || KRDLAY.NCPW > 10) {
        // The report below needs a unit to go to, so an unset one becomes 6 first.
        if (KRDSET.MUNIT == 0) KRDSET.MUNIT = 6;
        krd_blank();
        krd_msg("(A)", " **** KRD **** Apparent installiation error in ZINIT");
        krd_msg("(A,I8)", " Illegal Value for the number of characters per integer word:", KRDLAY.NCPW);
        krd_msg("(A)", " Check that block data ZBKDAT was loaded");
        krd_blank();
        ABORT();
    }

    // The layout constants are fixed at build time (ifltab.h); only the
    // pathname limits can change during the run.
    KRDLAY.max_path = KMXPTH;
    KRDLAY.max_part = KMXPRT;
    KRDSET.long_paths = true;

    KRDSET.file_id = kKrdFileId;
    // The layers above reset after the layout and path limits are in place, but before the
    // settings below return to their defaults.
    if (KRDHLD.hooks.reset != nullptr) KRDHLD.hooks.reset();

    KRDSET.data_type = 0;
    KRDSET.quality = 0;
    KRDSET.series_word = 0;
    KRDSET.pseudo = 0;
    KRDSET.rename_mode = 0;
    KRDSET.record_version = 1;
    KRDSET.buffered_write = false;
    KRDSET.multi_user = false;

    NOWTXT(KRDSET.run_date.span(), KRDSET.run_time.span());

    // The console is tried only when it is the message unit and the level lets errors be printed;
    // a unit chosen elsewhere is not tested.
    if (KRDSET.MLEVEL >= kLvError && KRDSET.MUNIT == kConsoleOut) {
        if (!unit_console_test_line(" ")) {
            // The console cannot be written: messages go to a scratch file of
            // the library's own, discarded at the end of the run.
            if (unit_open(kKrdFallbackUnit, "", UnitStatus::Scratch) == 0) KRDSET.MUNIT = kKrdFallbackUnit;
        }
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(4X,A)", "-----KRD---ZINIT:  Exit");
}

void krd_init_once() {
    if (KRDSET.first_call) {
        // The flag is cleared only after ZINIT returns, so nothing that ZINIT calls, the reset
        // hook included, may come back through here: it would start ZINIT again without end.
        ZINIT();
        KRDSET.first_call = false;
    }
}

// Sets one value by keyword, of which only the first four characters count, in capitals: "MLEVEL"
// is found as "MLEV". The number table is searched first, then the switches, then the special
// cases. A refused value leaves its setting unchanged and is told only by a message, since nothing
// is returned.
void ZSET(std::string_view keyword, std::string_view text, int32_t number) {
    // Start-up must come before the value is stored: run later, ZINIT would undo it, for example
    // putting a record version of 5 back to 1.
    krd_init_once();

    const FixedText<4> cflag = first4(keyword);
    FixedText<4> cval = first4(text);
    const std::string_view flag = cflag.view();

    if (KRDSET.MLEVEL >= kLvSettingsTrace)
        krd_msg("(A,A,A,I9,A,A)", " -----KRD---Debug:  Enter ZSET;  Flag: ", flag, ",  Numb:", number,
                ",  String: ", text);

    bool ok = true;
    const auto number_setting = std::find_if(kNumberSettings.begin(), kNumberSettings.end(),
                                             [flag](const auto& e) { return e.first == flag; });
    const auto switch_setting = std::find_if(kSwitchSettings.begin(), kSwitchSettings.end(),
                                             [flag](const auto& e) { return e.first == flag; });
    if (number_setting != kNumberSettings.end()) {
        KRDSET.*(number_setting->second) = number;
    } else if (switch_setting != kSwitchSettings.end()) {
        KRDSET.*(switch_setting->second) = is_on(cval);
    } else if (flag == "MUNI" || flag == "MLFN") {
        // The upper limit also keeps the caller off the hold unit, 248, which a release reads
        // while writing to MUNIT.
        if (number >= 1 && number <= 199) KRDSET.MUNIT = number;
        else ok = false;
    } else if (flag == "PROG" || flag == "PRGN") {
        KRDSET.program = text;
    } else if (flag == "PSEU") {
        // One keyword serves two settings: "OFF" and "ON" switch the listing, and with any other
        // text the number is stored in `pseudo`, the listing switch staying as it was.
        if (cval.view() == "OFF ") KRDSET.pseudo_listing = false;
        else if (is_on(cval)) KRDSET.pseudo_listing = true;
        else KRDSET.pseudo = number;
    } else if (flag == "PREC") {
        KRDSET.precision = starts(cval, "OFF") ? 0 : number;
    } else if (flag == "TAG ") {
        KRDSET.tag = text;
    } else if (flag.substr(0, 3) == "TOL") {
        if (starts(cval, "OFF")) {
            KRDSET.tolerance_on = false;
        } else if (number >= 0 && number <= 8) {
            // The tolerance is 0.6 of a unit in the last decimal kept: number 2 gives 0.6 / 100 =
            // 0.006, and number 0 gives 0.6.
            KRDSET.tolerance = 0.6f / static_cast<float>(std::pow(10.0, number));
            KRDSET.tolerance_on = true;
        } else {
            ok = false;
        }
    } else if (flag == "ZONE") {
        KRDSET.zone = number;
        KRDSET.zone_text = text;
    } else if (flag == "LONG") {
        // The text is put in capitals here, so "yes" and "true" turn long paths on as "ON" does;
        // other text turns them off. Both limits in KRDLAY change together with the switch.
        TOUPPR(cval.span());
        KRDSET.long_paths = is_on(cval) || starts(cval, "YES") || starts(cval, "TRU");
        KRDLAY.max_path = KRDSET.long_paths ? KMXPTH : KMXPTS;
        KRDLAY.max_part = KRDSET.long_paths ? KMXPRT : KMXPRS;
    } else if (flag == "UNIT" || flag == "FILN") {
        if (number >= 1 && number <= 199) {
            KRDSET.unit_next = number;
            KRDSET.unit_given = true;
        } else {
            ok = false;
        }
    } else if (flag == "EXCL" || flag == "WLOC") {
        KRDSET.exclusive = true;
    } else if (flag == "MULT") {
        KRDSET.multi_user = true;
    } else if (flag == "SIZE") {
        KRDSET.size_name = text;
        KRDSET.size_number = number;
        // SIZE and HSIZ displace each other, so the later call decides: SIZE clears the class, and
        // an accepted HSIZ clears `size_given`.
        KRDSET.size_class = 0;
        // Only a blank name together with a negative number withdraws the size; a blank name with
        // 0 still counts as given.
        KRDSET.size_given = !(KRDSET.size_name.at(1) == ' ' && number < 0);
    } else if (flag == "HSIZ") {
        if (number >= 1 && number <= 8) {
            KRDSET.size_class = number;
            KRDSET.size_given = false;
        }
    } else if (flag == "TABL") {
        KRDSET.stable_table = cval.at(1) == 'S';
    } else if (flag == "FDAT") {
        KRDSET.fdate = text;
        KRDSET.fdate_given = true;
    } else if (flag == "MEMO") {
        KRDSET.memory_files = is_on(cval);
        KRDSET.memory_number = number;
    } else if (flag == "ABOR") {
        // Any text that does not start with "OFF", a blank one included, makes errors abort.
        KRDSET.abort_on_error = !starts(cval, "OFF");
    } else if (flag == "MAP ") {
        KRDSET.catalog_map = is_on(cval);
        // A number of zero or less keeps the map unit set before, so the map can be switched on
        // without naming a unit.
        if (KRDSET.catalog_map && number > 0) KRDSET.map_unit = number;
    } else if (flag == "8GB ") {
        KRDSET.gb8 = cval.view() != "OFF ";
    } else if (flag == "DCDB") {
        KRDSET.dcdb = is_on(cval);
        if (KRDSET.dcdb && number >= 1 && number <= 99) KRDSET.dcdb_number = number;
    } else if (flag == "RDAT") {
        KRDSET.run_date = text;
    } else if (flag == "RTIM") {
        KRDSET.run_time = text;
    } else {
        ok = false;
    }

    if (!ok && KRDSET.MLEVEL >= kLvWarning)
        krd_msg("(4X,A,A,A,A,A,I8)", "-----KRD *** ZSET ERROR: Illegal Flag; Flag: ", flag, "  String: ", text,
                "  Integer:", number);
}

// Sends messages to the memory unit until they are released or dropped. If that unit cannot be
// opened, no hold begins and messages go straight to MUNIT.
void krd_hold_messages() {
    // Ends a hold still under way, losing its messages. Without this, the hold unit itself would
    // be saved below as the unit to return to.
    krd_drop_messages();
    // The unit stays open, empty, from one read to the next.
    if (!unit_is_open(kKrdHoldUnit) && unit_open_memory(kKrdHoldUnit) != 0) return;
    KRDHLD.on = true;
    KRDHLD.unit = KRDSET.MUNIT;
    KRDSET.MUNIT = kKrdHoldUnit;
}

void krd_release_messages() {
    if (!KRDHLD.on) return;
    KRDHLD.on = false;
    // The real unit must be back before the copy starts, or the lines would be written to the unit
    // they are being read from.
    KRDSET.MUNIT = KRDHLD.unit;
    std::string line;
    bool held = false;
    if (unit_rewind(kKrdHoldUnit) == 0) {
        while (unit_read_line(kKrdHoldUnit, line) == 0) {
            unit_write(KRDSET.MUNIT, line);
            held = true;
        }
    }
    if (held) unit_open_memory(kKrdHoldUnit);  // empty again
}

void krd_drop_messages() {
    if (!KRDHLD.on) return;
    KRDHLD.on = false;
    KRDSET.MUNIT = KRDHLD.unit;
    unit_open_memory(kKrdHoldUnit);  // empty again
}

// Stores the pointer only; ZERLOG takes null or an empty name to mean that there is no file to
// delete.
void krd_track_unfinished_file(const std::string* temp_name) { KRDHLD.unfinished = temp_name; }

void krd_set_library_hooks(const KrdLibraryHooks& hooks) { KRDHLD.hooks = hooks; }

// Common end of the error path. The failed update is dropped first, whichever way the error then
// goes. With abort_on_error set, held messages are released, the unfinished file is deleted and
// the writer is stopped before the abort; otherwise control returns to the caller with the error
// recorded.
void ZERLOG(std::span<int32_t> IFLTAB, int32_t code, std::string_view routine, std::string_view message) {
    krd_msg("(A,I5,A,A)", " Error Code", code, ",  occurring in function ", routine);
    krd_msg("(A,A)", " Last Pathname Accessed: ",
            KRDSET.last_path.view().substr(0, static_cast<std::size_t>(std::max(1, NBLAST(KRDSET.last_path)))));

    // A part of an update is never written: the update under way is dropped.
    if (KRDHLD.hooks.update_failed != nullptr) KRDHLD.hooks.update_failed(IFLTAB);
    if (KRDSET.abort_on_error) {
        krd_release_messages();
        // A new file still under its temporary name would only keep its
        // space: nobody can ever open it.
        if (KRDHLD.unfinished != nullptr && !KRDHLD.unfinished->empty()) HUNLINK(*KRDHLD.unfinished);
        // Updates that ended and are not written yet reach their files.
        if (KRDHLD.hooks.stop_writer != nullptr) KRDHLD.hooks.stop_writer();
        ABORT();
    }

    // Zero means no error yet, so later errors do not replace the code and text of the first.
    if (KRDSET.first_error == 0) {
        KRDSET.first_error = code;
        const std::vector<std::string> text = fmt("(A,I4,A,A,A,A)", "Error:", code, "; ", message, ", detected in ", routine);
        KRDSET.first_error_text = text.empty() ? std::string_view() : std::string_view(text.front());
    }
    // A damaged file is recorded as an error, but its table keeps its access mode and status.
    if (code == kErrDamaged) return;

    krd_blank();
    krd_msg("(A)", " ----KRD:  File place in read access mode only.");
    // A table too short to reach the status word, an empty one included, is left untouched.
    if (IFLTAB.size() >= static_cast<std::size_t>(IFL_STATUS)) {
        ifl(IFLTAB, IFL_RDONLY) = 1;
        ifl(IFLTAB, IFL_STATUS) = code;
    }
}

void krd_damaged_report(std::string_view record, int32_t npath_given, std::string_view path_read,
                        int32_t npath_read) {
    // Both lengths are printed as received, while the texts are cut to fit, so an impossible
    // length read from the file stays visible in the report.
    krd_blank();
    krd_msg("(A)", " -----KRD***  Error:  KRD Data Base File is Damaged ***");
    krd_msg("(A)", " A file pointer points to an invalid data area.");
    krd_msg("(A,A)", " Record: ", cut_to(record, npath_given));
    krd_msg("(A)", " Squeeze the file with MENDUT to recover file");
    krd_msg("(A,I4,A,I8)", " Pathname Length supplied:", npath_given, "  Read from file:", npath_read);
    krd_msg("(A,A)", " Pathname read: ", cut_to(path_read, npath_read));
    krd_blank();
}

// Prints the explanation that belongs to the code and then hands over to ZERLOG, which may not
// return. The record and path arguments are used only for kErrDamaged.
void ZFLERR(std::span<int32_t> IFLTAB, int32_t code, std::string_view routine, std::string_view record,
            int32_t npath_given, std::string_view path_read, int32_t npath_read) {
    switch (code) {
    case kErrTable: {
        const int32_t word1 = IFLTAB.empty() ? 0 : IFLTAB[0];
        krd_blank();
        // The first word tells the two table errors apart: 4 to 8 is reported as a wrong version,
        // anything else as a file not opened, an empty table counting as 0. `code` is replaced by
        // the finer code, and that is what ZERLOG records.
        if (word1 >= 4 && word1 <= 8) {
            krd_msg("(A)", " -----KRD***  Error:  Incorrect KRD Version ");
            krd_msg("(A,I7,A,A)", " Version:", word1, ",   Called from Subroutine ", routine);
            code = kErrVersion;
        } else {
            krd_msg("(A)", " -----KRD***  Error:  KRD File Not Opened, or Invalid IFLTAB Array ***");
            krd_msg("(A,I7,A,A)", " IFLTAB(1):", word1, ",   Called from Subroutine ", routine);
            code = kErrNotOpen;
        }
        krd_blank();
        ZERLOG(IFLTAB, code, routine, " ");
        return;
    }
    case kErrDamaged:
        krd_damaged_report(record, npath_given, path_read, npath_read);
        ZERLOG(IFLTAB, code, routine, "Damaged File");
        return;
    case kErrKtable:
        krd_blank();
        krd_msg("(A)", " -----KRD***  Error:  KRD Data Base File is Damaged ***");
        krd_msg("(A)", " An invalid value was found in the main section of the file.");
        krd_msg("(A)", " Squeeze the file with MENDUT to recover file");
        krd_blank();
        // Unlike kErrDamaged, this code passes ZERLOG's early return, so when the run goes on the
        // table is marked read-only.
        ZERLOG(IFLTAB, code, routine, "Bad KTABLE value");
        return;
    default:
        ZERLOG(IFLTAB, code, routine, " ");
    }
}
