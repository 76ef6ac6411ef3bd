/*
 * Builds the fixed-column text of a catalog listing and looks after the lock file that goes with
 * it. ZCATHD asks the KRD file for its details and writes the header to the catalog unit, while
 * the line builders return text that ZSELCA numbers and writes. Both forms of record line start
 * with catalog_reference, so their columns depend on that prefix being eight characters wide. The
 * lock routines share CATCOM: catalog_lock_open must have succeeded before catalog_lock_token can
 * do anything, and catalog_lock_close ends the hold. catalog_scratch_record makes the key by which
 * ZSELCA recognises a series already listed.
 */
#include "krd/kinds/catfmt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "krd/store/inquire.h"
#include "krd/store/krdlib.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/sidefile.h"
#include "support/units.h"

CatalogState CATCOM;

namespace {

// The catalog lock file among the run's files (support/sidefile.h).
constexpr std::string_view kLockFileRole = "catalog lock";

// The text left-justified in a column of the given width (never cut).
std::string column(std::string_view text, int width) {
    std::string s(text);
    if (static_cast<int>(s.size()) < width) s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

// Today's date in style 1 and the time as "hh:mm" with a leading zero of the
// hour shown as a blank.
void created_stamp(std::string& date, std::string& time) {
    int32_t day = 0;
    int32_t minutes = 0;
    NOWDM(day, minutes);
    FixedText<4> hhmm;
    MINHHM(minutes, hhmm);
    // Minute 545 gives "0905", shown as " 9:05"; the blank keeps the time five characters wide.
    if (hhmm.at(1) == '0') hhmm.at(1) = ' ';
    time = std::string(hhmm.view().substr(0, 2)) + ":" + std::string(hhmm.view().substr(2, 2));
    FixedText<20> text;
    int count = 0;
    DAYTXT(day, 1, text, count);
    date = std::string(text.trimmed());
}

// The file's creation date in style 1 when readable, else the first 8
// characters of the stored text.
std::string creation_date(std::string_view fdate) {
    int32_t day = 0;
    int status = 0;
    TXTDAY(trimmed(fdate), day, status);
    if (status == 0) {
        FixedText<20> text;
        int count = 0;
        DAYTXT(day, 1, text, count);
        // A day that DAYTXT leaves blank falls through to the stored text, so the header shows
        // what the file holds instead of an empty date.
        if (NBLAST(text) > 0) return std::string(text.trimmed());
    }
    return std::string(fdate.substr(0, std::min<std::size_t>(8, fdate.size())));
}

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    for (std::string& l : more) lines.push_back(std::move(l));
}

}  // namespace

void ZCATHD(std::span<int32_t> IFLTAB, int32_t unit, bool selective, bool condensed,
            std::string_view instructions, int32_t& status) {
    status = 0;
    FixedText<64> name;
    FixedText<12> fdate;
    FixedText<4> fvers;
    FixedText<4> vers;
    int32_t number = 0;
    ZINQIR(IFLTAB, "NAME", name, number);
    ZINQIR(IFLTAB, "FDAT", fdate, number);
    ZINQIR(IFLTAB, "FVER", fvers, number);
    ZINQIR(IFLTAB, "VERS", vers, number);
    int32_t nrec = 0;
    FixedText<4> unused;
    ZINQIR(IFLTAB, "NREC", unused, nrec);
    // Tested before the unit is touched, so a file without records leaves the unit's earlier
    // contents alone.
    if (nrec <= 0) {
        status = -1;
        return;
    }

    std::string today;
    std::string now;
    created_stamp(today, now);
    const std::string created = creation_date(fdate.view());

    // Condensed wins when both flags are set. "Partial " carries a blank to match the eight
    // letters of "Complete", so the file name starts in the same column for both.
    const std::string_view kind = condensed ? "Condensed" : selective ? "Partial " : "Complete";
    int first = 0;
    int last = 0;
    // NBSPAN counts characters from 1: for " x y " first is 2 and last is 4, which gives substr(1,
    // 3), "x y". A blank text has last 0 and gives an empty view.
    NBSPAN(instructions, first, last);
    const std::string_view given =
        last > 0 ? instructions.substr(static_cast<std::size_t>(first - 1),
                                       static_cast<std::size_t>(last - first + 1))
                 : std::string_view{};

    // The header is put together in memory, and the unit is rewound only when the text is
    // finished. Six lines come before the column headings; the complete and brief forms add four.
    std::vector<std::string> lines;
    lines.emplace_back();
    lines.push_back("     ZANKRD " + std::string(kind) + " Catalog of Record Pathnames in File " +
                    std::string(name.trimmed()));
    lines.emplace_back();
    append(lines, fmt("(T6,'Catalog Created on ',A,' at ',A,T50,'File Created on ',A)", today,
                      now, created));
    append(lines, fmt("(T6,'Number of Records:',I7,T50,'KRD Version ',A4,',  File ',A4)", nrec,
                      vers.view(), fvers.view()));
    std::string sorted = "Pathnames Not Sorted";
    if (CATCOM.sort) {
        sorted = "Sort Order: ";
        // '@' is the character before 'A', so 1 gives A and 6 gives F; the default order reads
        // "ABCFED". The clamp keeps an out-of-range number within these letters.
        for (const int32_t p : CATCOM.order) sorted += static_cast<char>('@' + std::clamp(p, 1, 6));
    }
    if (given.empty()) {
        lines.push_back("     " + sorted);
    } else {
        append(lines, fmt("(T6,A,T30,A)", sorted, given));
    }

    if (condensed) {
        std::string heading = " " + column("Tag", CATCOM.widest_tag + 2);
        for (const int32_t p : CATCOM.order) {
            const int32_t part = std::clamp(p, 1, 6);
            std::string title(1, static_cast<char>('@' + part));
            title += " Part";
            // Room for the longest part and two blanks, but at least the title and one blank: a
            // longest part of 12 gives 14 columns, one of 3 gives 7 for "A Part". ZSELCA fills in
            // the widths when it tracks them, so that scan has to come before this heading.
            heading += column(title, std::max(CATCOM.widest_part[static_cast<std::size_t>(part - 1)] + 2,
                                              static_cast<int32_t>(title.size()) + 1));
        }
        lines.emplace_back();
        lines.push_back(std::string(trimmed(heading)));
        lines.emplace_back();
    } else if (CATCOM.complete) {
        lines.emplace_back();
        append(lines, fmt("(T3,'Ref.',T28,'Last Written')"));
        append(lines, fmt("(T2,'Number',T11,'Tag',T19,'Program',T29,'Date',T35,'Time',T41,"
                          "'Type',T46,'Vers',T51,'Data',T63,'Record Pathname')"));
        lines.emplace_back();
    } else {
        lines.emplace_back();
        append(lines, fmt("(T3,'Ref.')"));
        append(lines, fmt("(T2,'Number',T11,'Tag',T25,'Record Pathname')"));
        lines.emplace_back();
    }

    // Writing starts again at the top of the unit, so the header has to be written before the
    // record lines.
    if (unit_rewind(unit) != 0) {
        status = -1;
        return;
    }
    for (const std::string& line : lines) {
        if (unit_write(unit, line) != 0) {
            status = -1;
            return;
        }
    }
}

std::string catalog_reference(int64_t reference) {
    FixedText<8> field;
    // The clamp keeps the narrowing to 32 bits from wrapping. 42 becomes four blanks, "42" and two
    // blanks; 1234567 leaves one blank.
    const auto value = static_cast<int32_t>(std::clamp<int64_t>(reference, INT32_MIN, INT32_MAX));
    ITOTXT(value, field, 1, reference < 1000000 ? 6 : 7);
    return field.str();
}

std::string catalog_brief_line(int32_t reference, std::string_view tag, std::string_view path) {
    const FixedText<8> tag8(tag);
    const auto lines = fmt("(A8,2X,A)", tag8.view(), trimmed(path));
    return catalog_reference(reference) + (lines.empty() ? std::string() : lines.front());
}

std::string catalog_complete_line(int32_t reference, std::string_view tag,
                                  std::string_view program, std::string_view date,
                                  std::string_view time, std::string_view type_code,
                                  int32_t version, int32_t count, std::string_view path) {
    // Each text is fitted to its own width before formatting, so a short or long value cannot
    // shift the fields to its right. Holding the count to four digits leaves a blank before it in
    // I5.
    const FixedText<8> tag8(tag);
    const FixedText<6> program6(program);
    const FixedText<7> date7(date);
    const FixedText<5> time5(time);
    const FixedText<3> type3(type_code);
    const auto lines = fmt("(A8,2X,A6,2X,A7,1X,A5,2X,A3,I4,I5,3X,A)", tag8.view(),
                           program6.view(), date7.view(), time5.view(), type3.view(), version,
                           std::min(count, 9999), trimmed(path));
    return catalog_reference(reference) + (lines.empty() ? std::string() : lines.front());
}

// The status is returned so that ZSELCA can treat a failed map line like a failed catalog line.
int catalog_map_line(std::string_view path) {
    if (!KRDSET.catalog_map) return 0;
    return unit_write(KRDSET.map_unit, trimmed(path));
}

std::string catalog_lock_name(std::string_view catalog) {
    std::string name(trimmed(catalog));
    // "RUN.CAT" becomes "RUN.CAk". Trimming comes first, or the letter would replace a padding
    // blank.
    if (!name.empty()) name.back() = 'k';
    return name;
}

bool catalog_lock_open(std::string_view catalog, CatalogLockFailure* failure) {
    const auto fail = [&](CatalogLockFailure::Kind kind, std::string why) {
        if (failure != nullptr) *failure = CatalogLockFailure{kind, std::move(why)};
        return false;
    };
    const std::string name = catalog_lock_name(catalog);
    if (name.empty()) return fail(CatalogLockFailure::kNotOpened, "");
    // Keeping the handle also keeps a token already taken on it; reopening the file would give
    // that token up.
    if (CATCOM.lock_open && CATCOM.lock_file == name) return true;
    // Done before the new file is tried, so the failures below return with CATCOM holding no lock.
    catalog_lock_close();
    SideFile file;
    if (!file.open(name, catalog, SideFileWay::kMakeOrOpen)) {
        return fail(file.refused() ? CatalogLockFailure::kRefused : CatalogLockFailure::kNotOpened, file.problem());
    }
    const int32_t handle = file.handle();
    // The handle's own bytes, so that byte 0 of the token exists.
    std::array<std::byte, 4> word{};
    // Lowest byte first, whatever the machine's byte order: handle 5 is written as 5, 0, 0, 0.
    for (std::size_t i = 0; i < word.size(); ++i)
        word[i] = static_cast<std::byte>((static_cast<uint32_t>(handle) >> (8 * i)) & 0xFFu);
    int64_t position = 0;
    int32_t status = 0;
    int32_t count = 0;
    // Cleared so that a value left by an earlier call is not reported as the reason. A short write
    // that sets no errno is reported as EIO.
    errno = 0;
    HSEEK8(handle, 0, 0, position, status);
    if (status == 0) HWRITE(handle, word, 4, status, count);
    if (status != 0 || count != 4) {
        // Saved before HCLOSE, which may change errno.
        const int error = errno != 0 ? errno : EIO;
        int32_t closed = 0;
        HCLOSE(handle, closed);
        // A lock file made here and left empty goes again (the SideFile
        // removes it).
        return fail(CatalogLockFailure::kNotWritten, name + ": write failed: " + std::strerror(error));
    }
    // The handle stays in use after `file` goes out of scope, and catalog_lock_close is then what
    // closes it. CATCOM is set only now, when the bytes are known to be written.
    file.commit();
    CATCOM.lock_handle = handle;
    CATCOM.lock_open = true;
    CATCOM.lock_file = name;
    // Held by a handle, not a unit: the run's files name it while it is.
    set_run_file(kLockFileRole, name, true);
    return true;
}

void catalog_lock_close() {
    // The flag, not the handle's value, tells whether there is something to close, so a second
    // call does nothing.
    if (!CATCOM.lock_open) return;
    int32_t status = 0;
    HCLOSE(CATCOM.lock_handle, status);
    CATCOM.lock_handle = 0;
    CATCOM.lock_open = false;
    CATCOM.lock_file.clear();
    set_run_file(kLockFileRole, "", false);
}

int32_t catalog_lock_token(int32_t mode) {
    if (!CATCOM.lock_open) return -1;
    return IULOCK(CATCOM.lock_handle, mode);
}

std::string catalog_scratch_record(std::string_view path, int32_t npath) {
    const std::size_t n = std::min(path.size(), static_cast<std::size_t>(std::max(npath, 0)));
    const std::string_view p = path.substr(0, n);
    std::string record;
    if (n > 99) {
        record = "**";
    } else {
        record = fmt("(I2)", static_cast<int32_t>(n)).front();
    }
    // Drop "/D": from the fourth slash up to the fifth.
    std::size_t fourth = std::string_view::npos;
    std::size_t fifth = std::string_view::npos;
    int slashes = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        ++slashes;
        if (slashes == 4) fourth = i;
        if (slashes == 5) {
            fifth = i;
            break;
        }
    }
    // "/A/B/C/01JAN1990/1DAY/F/" has 24 characters and becomes "24/A/B/C/1DAY/F/". A text with
    // fewer than five slashes is taken whole.
    if (fourth != std::string_view::npos && fifth != std::string_view::npos) {
        record += p.substr(0, fourth);
        record += p.substr(fifth);
    } else {
        record += p;
    }
    // Cuts as well as fills, so the record is as long as the text ZSELCA reads back and the two
    // can be compared whole.
    record.resize(kCatalogScratchUsed, ' ');
    return record;
}
