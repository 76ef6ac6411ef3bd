// The table of open KRD files.
#include "state/dbftab.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "krd/store/readversion.h"
#include "krd/store/zopen.h"
#include "state/stflag.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/units.h"

OpenKrdFiles DBFTAB;

namespace {

constexpr int kFirstCatalogUnit = 90;  // slot k keeps its catalog on unit 90 + k

std::size_t index_of(int k) {
    if (k < 1 || k > MAXF) ABORT();
    return static_cast<std::size_t>(k - 1);
}

bool slot_open(int k) { return ifl(DBFTAB.ifltab(k), IFL_OPEN) == IFL_OPEN_MARK; }

// The home-directory markers are matched in upper case; in the name as typed
// they are upper-cased first so that a marker typed in lower case is found
// there too.
void upper_home_markers(std::span<char> name) {
    for (const std::string_view marker : {std::string_view("$VARN_HOME"), std::string_view("$PELD_HOME")}) {
        for (std::size_t i = 0; i + marker.size() <= name.size(); ++i) {
            bool match = true;
            for (std::size_t j = 0; j < marker.size() && match; ++j)
                match = std::toupper(static_cast<unsigned char>(name[i + j])) == marker[j];
            if (!match) continue;
            for (std::size_t j = 0; j < marker.size(); ++j) name[i + j] = marker[j];
        }
    }
}

// Home-directory reference replaced, then completed (".krd" unless the name
// has an extension). false when the name with its home directory, or the
// completed name, is longer than the text.
template <std::size_t N>
bool complete_name(FixedText<N>& name, bool& exists) {
    int length = NBLAST(name.view());
    XHOME(name.span(), length);
    if (length > static_cast<int>(N)) return false;
    FixedText<kDbfSystemNameLen> completed;
    int32_t n = 0;
    exists = false;
    ZNMEXT(name.view().substr(0, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(N)))),
           completed.span(), n, exists);
    if (n > static_cast<int32_t>(N)) return false;
    name = completed.view().substr(0, static_cast<std::size_t>(n));
    return true;
}

// Closes the slot's file and its catalog unit; its catalog flags become false.
void close_slot(int k) {
    const std::size_t i = index_of(k);
    ZCLOSE(DBFTAB.ifltab(k));
    if (DBFTAB.DBFW2[i] != 0) unit_close(DBFTAB.CATUNT[i]);
    DBFTAB.DBFW1[i] = 0;
    DBFTAB.DBFW2[i] = 0;
}

// A failed open as a failure status: the library's "unable to open" is a
// positive status, which callers must never take for success.
int failed_open(int32_t open_status) { return open_status < 0 ? open_status : -open_status; }

// A file that cannot be created (or has no name the table can keep), named.
void cannot_create(std::string_view name) {
    write_free(LUOUT, "*** ERROR *** Unable to create KRD File");
    write_free(LUOUT, "KRD File: ", trimmed(name));
}

// Opens the slot's file by its system name into its table.
void open_slot(int k, int32_t& status) {
    const std::size_t i = index_of(k);
    ZOPEN(DBFTAB.ifltab(k), DBFTAB.DBFSYS[i].trimmed(), status);
    if (status == 0) DBFTAB.DBFID[i] = file_identity(DBFTAB.DBFSYS[i].view());
}

}  // namespace

std::span<int32_t> OpenKrdFiles::ifltab(int k) { return IFLTAB[index_of(k)]; }

std::span<int32_t> OpenKrdFiles::current() {
    if (ICURF < 1 || ICURF > MAXF) return {};
    return ifltab(ICURF);
}

void FILOPN(std::span<char> name, int& status, std::string_view typed) {
    const int mode = status;
    status = 0;

    // The table's name and the name handed to the system, both in the case
    // typed: a file is known by the name the system sees.
    const std::string_view given = typed.empty() ? std::string_view(name.data(), name.size()) : typed;
    FixedText<kDbfNameLen> table_name(given);
    FixedText<kDbfSystemNameLen> system_name(given);
    upper_home_markers(table_name.span());
    upper_home_markers(system_name.span());
    bool unused = false;
    bool exists = false;
    // A name that fits the table whole completes the same way in both: the
    // table's is the system's, when that fits (one look at the disk).
    const bool one_name = NBLAST(given) <= kDbfNameLen;
    const bool completed = one_name ? complete_name(system_name, exists) && NBLAST(system_name.view()) <= kDbfNameLen
                                    : complete_name(table_name, unused) && complete_name(system_name, exists);
    if (completed && one_name) table_name = system_name.view().substr(0, kDbfNameLen);
    if (!completed) {
        // A completed name that does not fit the table cannot be kept.
        cannot_create(given);
        report_name_too_long();
        status = -1;
        return;
    }
    std::fill(name.begin(), name.end(), ' ');
    std::copy_n(table_name.data(), std::min(name.size(), table_name.size()), name.begin());

    // A file already in the table only becomes current: found by its name, or
    // as the same file on disk under another name (two tables on one file
    // would deadlock the file's own update lock).
    // The name is looked for first: the file's identity only when no slot
    // has it.
    int found = 0;
    for (int k = 1; k <= DBFTAB.NFILES && found == 0; ++k)
        if (DBFTAB.DBFNAM[index_of(k)] == table_name) found = k;
    const FileIdentity id = exists && found == 0 ? file_identity(system_name.view()) : FileIdentity{};
    for (int k = 1; k <= DBFTAB.NFILES && found == 0; ++k)
        if (same_file(DBFTAB.DBFID[index_of(k)], id)) found = k;
    if (found != 0) {
        const int k = found;
        if (!slot_open(k)) {
            // A slot whose file could not be opened again after a failed open
            // gets its file back before it is used.
            int32_t reopened = 0;
            open_slot(k, reopened);
            if (reopened != 0) {
                write_free(LUOUT, "*** ERROR ***  ERROR DETECTED IN KRD FILE");
                status = failed_open(reopened);
                return;
            }
        }
        DBFTAB.ICURF = k;
        return;
    }

    if (!exists && mode == 1) {
        cannot_create(system_name.view());
        status = -1;
        return;
    }
    // A KRD file opened on a unit of the program (the listing, standard
    // output, the tabulation file, a log...) would be written over by the
    // unit's lines, or the unit's file by the KRD records.
    if (unit_holding_file(id) >= 0) {
        write_free(LUOUT, "*** ERROR *** Unable to open KRD File");
        write_free(LUOUT, "KRD File: ", system_name.trimmed());
        write_free(LUOUT, "THE FILE IS OPEN AS ANOTHER FILE OF THIS RUN");
        status = -1;
        return;
    }

    const int32_t saved_nfiles = DBFTAB.NFILES;
    const int32_t saved_current = DBFTAB.ICURF;
    const int32_t saved_closed = DBFTAB.ILSTCL;
    bool rotated = false;
    if (DBFTAB.NFILES >= MAXF) {
        const int k = DBFTAB.ILSTCL + 1 > MAXF ? 1 : DBFTAB.ILSTCL + 1;
        DBFTAB.ILSTCL = k;
        DBFTAB.ICURF = k;
        write_free(LUOUT, "OPEN FILE LIMIT REACHED -- CLOSING FILE ", DBFTAB.DBFNAM[index_of(k)].trimmed());
        close_slot(k);
        rotated = true;
    } else {
        ++DBFTAB.NFILES;
        DBFTAB.ICURF = DBFTAB.NFILES;
    }

    const int k = DBFTAB.ICURF;
    const std::size_t i = index_of(k);
    int32_t open_status = 0;
    ZOPEN(DBFTAB.ifltab(k), system_name.trimmed(), open_status);
    if (open_status == 0) {
        DBFTAB.DBFNAM[i] = table_name;
        DBFTAB.DBFSYS[i] = system_name;
        DBFTAB.DBFID[i] = file_identity(system_name.view());
        DBFTAB.CATUNT[i] = kFirstCatalogUnit + k;
        return;
    }

    write_free(LUOUT, "*** ERROR ***  ERROR DETECTED IN KRD FILE");
    if (rotated) {
        int32_t ignored = 0;
        open_slot(k, ignored);
    }
    DBFTAB.NFILES = saved_nfiles;
    DBFTAB.ICURF = saved_current;
    DBFTAB.ILSTCL = saved_closed;
    status = failed_open(open_status);
}

void report_name_too_long() {
    write_free(LUOUT, "FILE NAME LONGER THAN " + std::to_string(kDbfNameLen) + " CHARACTERS");
}

void let_waiting_processes_in() {
    for (int k = 1; k <= DBFTAB.NFILES; ++k) {
        if (slot_open(k)) ZCKMUL(DBFTAB.ifltab(k));
    }
}

void close_all_krd_files() {
    for (int k = 1; k <= DBFTAB.NFILES; ++k) close_slot(k);
}
