#include "krd/kinds/catread.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "krd/kinds/catfmt.h"
#include "krd/store/krdlib.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/sidefile.h"
#include "support/units.h"

namespace {

// How the record lines of the catalog read last are laid out.
enum class LineForm { None, Untagged, Brief, Complete };

// The catalog being read: set by a read from its first record line, used
// by the reads that go on from there.
struct CatalogReader {
    LineForm form = LineForm::None;
    int32_t column = 0;    // column of the pathname's "/"
    std::string layout;    // layout that splits a line of the form
    FixedText<450> line;   // the current line
};
CatalogReader CATRDR;

// Reads the next line (cut to the text) upper-cased; false at the end.
bool read_upper(int32_t unit, FixedText<60>& text) {
    if (unit_read(unit, text) != 0) return false;
    TOUPPR(text);
    return true;
}

// The record count a header line gives, -1 when none.
int32_t count_in(std::string_view line) {
    for (const auto& [key, width] : {std::pair<std::string_view, std::size_t>{"OF RECORDS:", 7},
                                     std::pair<std::string_view, std::size_t>{"OF RECORDS =", 5}}) {
        const std::size_t at = line.find(key);
        if (at == std::string_view::npos) continue;
        const std::string_view field = line.substr(at + key.size(), width);
        return field.empty() ? -1 : FLDTOI(field);
    }
    return -1;
}

// Looks for the title, then the record count, then a pathname line. False
// when the file ended first (the catalog is then left where reading stopped).
bool check_header(int32_t unit, int32_t& count, bool& pathnames) {
    FixedText<60> text;
    for (int title_lines = 0; title_lines < 20;) {
        if (!read_upper(unit, text)) return false;
        ++title_lines;
        const std::string_view line = text.view();
        if (line.find("ZANKRD") == std::string_view::npos || line.find("CATALOG") == std::string_view::npos)
            continue;
        for (int i = 0; i < 10 && count < 0; ++i) {
            if (!read_upper(unit, text)) return false;
            count = count_in(text.view());
        }
        if (count < 0) continue;
        for (int i = 0; i < 10; ++i) {
            if (!read_upper(unit, text)) break;
            if (text.view().find('/') != std::string_view::npos) {
                pathnames = true;
                break;
            }
        }
        return true;
    }
    return true;
}

void read_error(int32_t status) {
    krd_blank();
    krd_msg("(A)", " -----KRD--- ZRDPAT:  Error during Read from the Catalog File ");
    krd_msg("(A,I5,A,A)", " Error:", status, ",  Format: ", CATRDR.layout);
    krd_blank();
}

void not_recognised() {
    krd_blank();
    krd_msg("(A)", " -----KRD--- ZRDPAT:  Error - Unable to Recognize the Catalog File ");
    krd_blank();
}

// Splits the current line by the form; its reference number (status -1 when
// the number is no integer). False on a read error.
bool split_line(std::span<char> tag, std::span<char> path, int32_t& ref, int& number_status) {
    FixedText<7> number;
    FixedText<6> program;
    FixedText<7> date;
    int status = 0;
    switch (CATRDR.form) {
        case LineForm::Untagged:
            status = read_fmt(CATRDR.layout, CATRDR.line.view(), number, path);
            BLKFIL(tag);
            break;
        case LineForm::Brief:
            status = read_fmt(CATRDR.layout, CATRDR.line.view(), number, tag, path);
            break;
        case LineForm::Complete:
            status = read_fmt(CATRDR.layout, CATRDR.line.view(), number, tag, program, date, path);
            CATCOM.last_program = program.view();
            CATCOM.last_date = date.view();
            break;
        case LineForm::None:
            status = kLayoutBadField;
            break;
    }
    if (status != 0) {
        read_error(status);
        return false;
    }
    const int32_t value = TXTTOI(number.view(), 1, 7, number_status);
    if (number_status == 0) ref = value;
    return true;
}

// True when the current line's first 7 characters read as a reference
// number.
bool numbered_line() {
    int status = 0;
    TXTTOI(CATRDR.line.view(), 1, 7, status);
    return status == 0;
}

// The first record line of the catalog: its form and pathname column. A line
// holding "  /" without a reference number (a damaged line, a header line
// that holds a pathname) is no record line; damaged tells that one was
// passed.
bool first_line(int32_t unit, bool& damaged) {
    unit_rewind(unit);
    for (int i = 0; i < 20; ++i) {
        if (unit_read(unit, CATRDR.line) != 0) return false;
        const std::size_t at = CATRDR.line.view().find("  /");
        if (at == std::string_view::npos) continue;
        if (!numbered_line()) {
            damaged = true;
            continue;
        }
        CATRDR.column = static_cast<int32_t>(at) + 3;
        const std::string c = std::to_string(CATRDR.column);
        if (CATRDR.line.at(6) == ' ') {
            CATRDR.form = LineForm::Untagged;
            CATRDR.layout = "(A7,T" + c + ",A)";
            CATCOM.last_program = "";
            CATCOM.last_date = "";
        } else if (CATRDR.column >= 21) {
            CATRDR.form = LineForm::Complete;
            CATRDR.layout = "(A7,1X,A8,2X,A6,2X,A7,T" + c + ",A)";
        } else {
            CATRDR.form = LineForm::Brief;
            CATRDR.layout = "(A7,1X,A8,T" + c + ",A)";
        }
        return true;
    }
    return false;
}

// ZRDPAT; damaged: a line whose reference number does not read lay between
// the last line numbered below wanted and the line returned (or the
// catalog's end), and may be the line asked for.
void read_record_line(int32_t unit, int32_t& ref, int32_t& wanted, std::span<char> tag, std::span<char> path,
                      int32_t& npath, bool& end, bool& damaged) {
    end = false;
    damaged = false;
    // A catalog whose lock file is open is read only under the shared token.
    if (CATCOM.lock_open && catalog_lock_token(kTokenShared) != 0) {
        krd_blank();
        krd_msg("(A)", " **** ERROR - ZRDPAT:  Catalog file currently being written.");
        krd_msg("(A)", "Cannot read catalog at this time.");
        krd_blank();
        wanted = 0;
        end = true;
        return;
    }
    auto stop = [&] {
        wanted = ref;
        end = true;
    };

    bool have_line = false;
    if (ref == 0 || CATRDR.form == LineForm::None) {
        if (!first_line(unit, damaged)) {
            not_recognised();
            stop();
            return;
        }
        have_line = true;
    }
    // Lines are read until one numbered wanted or more (every number is read:
    // numbers need not be consecutive). A line whose number does not read is
    // skipped: taken as found it would keep the number before it, and when
    // that is 0 the next read would start at the top again, for ever.
    for (;;) {
        if (!have_line) {
            const int status = unit_read(unit, CATRDR.line);
            if (status == kEndOfFile) {
                stop();
                return;
            }
            if (status != 0) {
                read_error(status);
                stop();
                return;
            }
        }
        have_line = false;
        int number_status = 0;
        if (!split_line(tag, path, ref, number_status)) {
            stop();
            return;
        }
        if (number_status != 0) {
            damaged = true;
        } else if (ref >= wanted) {
            break;
        } else {
            damaged = false;
        }
    }

    wanted = ref;
    npath = NBLAST(std::string_view(path.data(), path.size()));
    if (npath == 0 || path[0] != '/') {
        not_recognised();
        stop();
        return;
    }
    if (path[static_cast<std::size_t>(npath - 1)] != '/') {
        const std::string_view text(path.data(), static_cast<std::size_t>(npath));
        npath = static_cast<int32_t>(text.rfind('/')) + 1;
        std::fill(path.begin() + npath, path.end(), ' ');
    }
}

}  // namespace

std::string catalog_name_of(std::string_view krd_name, std::size_t room) {
    const std::string_view name = trimmed(krd_name);
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.find('.', base);
    std::string catalog(name);
    if (dot == std::string_view::npos) {
        catalog += ".krc";
    } else {
        if (catalog.size() < dot + 4) catalog.resize(dot + 4, ' ');
        catalog.replace(dot, 4, ".krc");
    }
    if (catalog.size() > room || catalog == name) return {};
    return catalog;
}

void ZOPCAT(std::string_view krd_name, std::span<char> catalog, int32_t unit, bool& open,
            bool& pathnames, bool create, int32_t& count) {
    count = -1;
    pathnames = false;
    if (open) {
        unit_close(unit);
        catalog_lock_close();
        open = false;
    }
    const std::string name = catalog_name_of(krd_name, catalog.size());
    BLKFIL(catalog);
    std::copy_n(name.begin(), std::min(name.size(), catalog.size()), catalog.begin());
    if (name.empty()) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " **** ZOPCAT - ERROR:  Unable to Access the Catalog File ****");
            krd_msg("(A,A)", " Catalog File: ", trimmed(krd_name));
        }
        return;
    }

    // The catalog is a side file of the KRD file, which the catalog command
    // writes: one there is taken only as a regular file of one link that is
    // no other file of the run; a new one is made beside it.
    SideFile file;
    const bool there = file_exists(name);
    // The unit takes the catalog: whatever it holds is no file the catalog
    // must keep clear of.
    unit_close(unit);
    if (there) {
        if (!file.open(name, krd_name, SideFileWay::kMakeOrOpen) || unit_open_handle(unit, file.handle(), name) != 0) {
            if (KRDSET.MLEVEL >= kLvError || file.refused()) {
                krd_blank();
                krd_msg("(A)", " **** ZOPCAT - ERROR:  Unable to Access the Catalog File ****");
                krd_msg("(A,A)", " Catalog File: ", name);
                if (!file.problem().empty()) krd_msg("(A,A)", " ", file.problem());
            }
            return;
        }
        file.commit();
        open = true;
        if (!check_header(unit, count, pathnames)) return;
    } else {
        if (KRDSET.MLEVEL >= kLvWarning) krd_msg("(A,A)", " Catalog File Does Not Exist: ", name);
        if (!create) return;
        if (!file.open(name, krd_name, SideFileWay::kMakeOrOpen) || unit_open_handle(unit, file.handle(), name) != 0) {
            const int error = errno;
            if (file.refused()) {
                krd_msg("(A,A)", " --Unable to Create Catalog File: ", name);
                krd_msg("(A,A)", " ", file.problem());
            } else if (KRDSET.MLEVEL >= kLvError) {
                krd_msg("(A,A,I8)", " --Unable to Create Catalog File: ", name, error);
            }
            open = false;
            return;
        }
        file.commit();
        if (KRDSET.MLEVEL >= kLvWarning) krd_msg("(A,A)", " Created Catalog File: ", name);
        open = true;
    }

    // The shared token is taken here without looking at the outcome; every
    // read tests it again. A lock file the maker would refuse (another of
    // the run's files, a link, not a regular file of one link) is refused
    // here too: no read goes on without the token it would give.
    CatalogLockFailure failure;
    if (catalog_lock_open(name, &failure)) {
        catalog_lock_token(kTokenShared);
    } else if (failure.kind == CatalogLockFailure::kRefused) {
        krd_blank();
        krd_msg("(A)", " **** ZOPCAT - ERROR:  Cannot Use the Catalog Lock File ****");
        krd_msg("(A,A)", " ", failure.why);
        krd_blank();
        // A catalog this open made goes again.
        unit_close(unit, !there);
        open = false;
        return;
    }
    unit_rewind(unit);
    if (KRDSET.MLEVEL >= kLvWriteLog) krd_msg("(A,A)", " Catalog File: ", name);
}

void ZRDPAT(int32_t unit, int32_t& ref, int32_t& wanted, std::span<char> tag, std::span<char> path,
            int32_t& npath, bool& end) {
    bool damaged = false;
    read_record_line(unit, ref, wanted, tag, path, npath, end, damaged);
}

void ZRDTAG(int32_t unit, int32_t& ref, int32_t& wanted, std::span<char> path, int32_t& npath) {
    FixedText<8> tag;
    bool end = false;
    bool damaged = false;
    const int32_t asked = wanted;
    read_record_line(unit, ref, wanted, tag, path, npath, end, damaged);
    // A damaged line came after the last line numbered below the one asked
    // for, and no line has the number asked for: the damaged line may be
    // it. Another record's pathname is not handed out in its place.
    if (damaged && ref != asked) {
        krd_blank();
        krd_msg("(A)", " -----KRD--- ZRDTAG:  Error - A Catalog Line's Reference Number Does Not Read");
        krd_msg("(A,I7)", " Reference Number Asked For:", asked);
        krd_blank();
        BLKFIL(path);
        npath = 0;
        end = true;
    }
    if (end) ref = 1000000;
}
