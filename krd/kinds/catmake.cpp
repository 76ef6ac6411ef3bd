#include "krd/kinds/catmake.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/kinds/catfmt.h"
#include "krd/kinds/catlist.h"
#include "krd/kinds/catsort.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/select.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/sidefile.h"
#include "support/units.h"

namespace {

void message(std::initializer_list<std::string_view> lines, bool framed = true) {
    if (framed) krd_blank();
    for (const std::string_view line : lines) krd_msg("(A)", line);
    if (framed) krd_blank();
}

// Reads "O=" from the instructions (blanking what it takes): the sort order
// and whether to sort at all.
void read_order(std::span<char> work, int32_t n, bool& sort, bool& condensed) {
    const std::string_view text(work.data(), static_cast<std::size_t>(n));
    const std::size_t p = text.find("O=");
    if (p == std::string_view::npos) return;
    condensed = false;
    work[p] = ' ';
    work[p + 1] = ' ';
    if (text.size() >= p + 5 && text.substr(p + 2, 3) == "OFF") {
        std::fill_n(work.begin() + static_cast<std::ptrdiff_t>(p + 2), 3, ' ');
        sort = false;
        return;
    }
    std::array<int32_t, 6> taken{};
    std::size_t count = 0;
    for (std::size_t i = p + 2; i < text.size() && count < 6 && work[i] >= 'A' && work[i] <= 'F'; ++i) {
        taken[count++] = work[i] - '@';
        work[i] = ' ';
    }
    if (count == 0) return;
    std::array<bool, 7> given{};
    for (std::size_t i = 0; i < count; ++i) given[static_cast<std::size_t>(taken[i])] = true;
    for (const int32_t part : kCatalogDefaultOrder) {
        if (count < 6 && !given[static_cast<std::size_t>(part)]) taken[count++] = part;
    }
    CATCOM.order = taken;
}

// Opens the catalog file of that name on the unit again, as the side file
// it is (support/sidefile.h): never another file of the run, never through
// a link. False when it cannot be.
bool reopen(int32_t unit, const std::string& name) {
    SideFile file;
    if (!file.open(name, "", SideFileWay::kMakeOrOpen) || unit_open_handle(unit, file.handle(), name) != 0) return false;
    file.commit();
    return true;
}

// The catalog being made on a unit, written whole under a new name beside
// the catalog there and given its name only once complete and on disk: a
// making that fails, is interrupted or ends in a fatal stop (which removes
// the new file, as a stop signal does) leaves the catalog there as it was,
// and the unit holds it again. Where the folder takes no new file, the
// catalog is written in place, as before.
class NewCatalog {
public:
    explicit NewCatalog(int32_t unit) : unit_(unit), name_(unit_name(unit)) {
        if (name_.empty()) return;
        // The unit lets the catalog go, or the new file would be one the
        // run has open.
        unit_close(unit_);
        if (!file_.open(name_, "", SideFileWay::kReplace) || unit_open_handle(unit_, file_.handle(), name_) != 0) {
            file_.discard();
            reopen(unit_, name_);
            return;
        }
        replacing_ = true;
    }
    // True while the catalog goes to a new file.
    bool replacing() const { return replacing_; }
    ~NewCatalog() {
        if (!replacing_) return;
        unit_close(unit_);
        file_.discard();
        reopen(unit_, name_);
    }
    NewCatalog(const NewCatalog&) = delete;
    NewCatalog& operator=(const NewCatalog&) = delete;

    // The catalog is complete on the unit: on disk and named, the unit
    // still holding it. False when that failed (said by the caller): the
    // catalog there stays, on the unit.
    bool finish() {
        if (!replacing_) return true;
        replacing_ = false;
        if (file_.settle_unit(unit_, true)) return true;
        reopen(unit_, name_);
        return false;
    }

private:
    int32_t unit_;
    std::string name_;
    SideFile file_;
    bool replacing_ = false;
};

}  // namespace

void ZCAT(std::span<int32_t> IFLTAB, int32_t ICUNIT, int32_t ICDUNT, int32_t INUNIT,
          std::string_view instructions, bool LABREV, bool LDOSRT, bool& LCDCAT, int32_t& count) {
    // A stop signal waits for the catalog to be written whole.
    const StopSignalHold hold;
    KRDSET.catalog_interrupt = 0;
    FixedText<392> work(instructions);
    const int32_t n = NBLAST(work.view());
    TOUPPR(work);
    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_msg("(5X,A)", "-----KRD---Debug:  Enter ZCAT");
        krd_msg("(T11,A,I4,A,I4,A,I4)", "ICUNIT:", ICUNIT, ",  ICDUNT:", ICDUNT, ",  INUNIT:", INUNIT);
        krd_msg("(T11,A,A4,A,A4,A,A4)", "LABREV:", krd_tf(LABREV), ",  LDOSRT:", krd_tf(LDOSRT), ",  LCDCAT:",
                krd_tf(LCDCAT));
        krd_msg("(T11,A,I4,A,A)", "NINST: ", n, ",  Instructions: ", work.view().substr(0, std::max(n, 1)));
    }
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZCAT", " ", 0, " ", 0);
        return;
    }
    auto finish = [] {
        if (CATCOM.lock_open) {
            catalog_lock_token(kTokenRelease);
            catalog_lock_token(kTokenShared);
        }
        KRDSET.catalog_map = false;
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A)", "-----KRD---Debug:  Exit ZCAT");
    };

    ZRDPRM(IFLTAB, false);
    if (root(IFLTAB, ROOT_NREC) == 0) {
        // A count of 0 is also a selection that found nothing; only this one
        // is an error, and the command that asked for the catalog failed.
        count = 0;
        message({" **** ERROR - ZCAT:  No Records in KRD File (Catalog not Created) ****"});
        note_failure();
        finish();
        return;
    }

    CATSEL.substring = "";
    CATSEL.substring_length = 0;
    CATCOM.complete = true;
    bool sort = LDOSRT;
    CATCOM.reference = 0;
    CATCOM.unit = ICUNIT;
    CATCOM.input_unit = INUNIT;
    if (INUNIT != 0) {
        unit_rewind(INUNIT);
        CATCOM.complete = false;
        sort = false;
    }

    // Part widths: the file's longest parts, at least 4 (6 for D and E).
    const auto widths = std::span<const int32_t>(IFLTAB).subspan(static_cast<std::size_t>(ifl_root_word(ROOT_PARTLEN) - 1), 2);
    CATCOM.part_width_sum = 0;
    for (int k = 1; k <= 6; ++k) {
        int stored = 0;
        PCKGET(widths, k, stored);
        CATCOM.part_width_sum += std::max(stored, (k == 4 || k == 5) ? 6 : 4);
    }

    if (INUNIT == 0) {
        const std::string name = unit_name(ICUNIT);
        if (name.empty()) {
            message({" **** ERROR - ZCAT:  Catalog File Not Attached (New Catalog Not Created)"});
            finish();
            return;
        }
        CatalogLockFailure failure;
        if (!catalog_lock_open(name, &failure) && failure.kind != CatalogLockFailure::kNotOpened) {
            // Not a lock another holder keeps: the lock file itself failed.
            message({" **** ERROR - ZCAT:  Cannot Use the Catalog Lock File (New Catalog Not Created)",
                     " " + failure.why});
            finish();
            return;
        }
        if (!CATCOM.lock_open || catalog_lock_token(kTokenExclusive) != 0) {
            message({" **** ERROR - ZCAT:  Catalog file Currently in use;", " Cannot Create New Catalog at this Time."});
            finish();
            return;
        }
    }

    bool condensed = sort && ICDUNT > 0;
    CATCOM.order = kCatalogDefaultOrder;
    if (sort && n > 0) read_order(work, n, sort, condensed);

    bool selective = false;
    if (n > 0) {
        ZSETCA(work.view().substr(0, static_cast<std::size_t>(n)), selective);
        if (CATSEL.lw_mode == kLwError) {
            message({" **** ERROR - ZCAT:  Invalid Selective Catalog Parameter ***"}, false);
            finish();
            return;
        }
    }
    if (!sort) condensed = false;
    if (condensed) {
        CATCOM.widest_part.fill(6);
        CATCOM.widest_tag = 3;
    }
    if (condensed || LABREV) CATCOM.complete = false;

    CATCOM.sort = false;
    LCDCAT = false;
    NewCatalog made(ICUNIT);
    int32_t status = 0;
    ZCATHD(IFLTAB, ICUNIT, selective, false, work.view(), status);
    if (status != 0 && made.replacing()) {
        message({" **** ERROR - ZCAT:  Error During Write to the Catalog File ***", " Unable to Complete Catalog"});
        finish();
        return;
    }
    if (status != 0) {
        // Once more on a fresh open of the same file.
        const std::string name = unit_name(ICUNIT);
        unit_close(ICUNIT);
        if (!name.empty() && reopen(ICUNIT, name)) ZCATHD(IFLTAB, ICUNIT, selective, false, work.view(), status);
        if (status != 0 || name.empty()) {
            message({" **** ERROR - ZCAT:  Error During Write to the Catalog File ***", " Unable to Complete Catalog"});
            finish();
            return;
        }
    }

    bool error = false;
    if (INUNIT == 0) {
        ZCATFI(IFLTAB, CATCOM.complete, selective, LCDCAT, error);
    } else {
        ZCATIN(selective, error);
    }
    if (error) {
        finish();
        return;
    }
    if (KRDSET.catalog_interrupt != 0) {
        if (KRDSET.MLEVEL >= kLvReadLog) krd_msg("(A)", " ----- KRD --- ZCAT:  Catalog interrupted.");
        finish();
        return;
    }
    // The catalog is made once its lines are in the file, and the file has
    // the catalog's name.
    if (unit_write_out(ICUNIT) != 0 || !made.finish()) {
        message({" **** ERROR - ZCAT:  Error During Write to the Catalog File ***", " Unable to Complete Catalog"});
        finish();
        return;
    }
    LCDCAT = condensed;
    count = CATCOM.reference;
    CATCOM.sort = sort;
    if (!sort) {
        KRDSET.catalog_current = -4;
        finish();
        return;
    }

    const std::string name = unit_name(ICUNIT);
    unit_close(ICUNIT);
    std::string condensed_name;
    if (condensed) {
        condensed_name = unit_name(ICDUNT);
        unit_close(ICDUNT);
    }
    sortcatc(name, CATCOM.order, LCDCAT, KRDSET.catalog_interrupt, KRDSET.catalog_current,
             KRDSET.catalog_status, KRDSET.MUNIT);
    if (name.empty() || !reopen(ICUNIT, name)) {
        message({" **** ERROR - ZCAT:  Cannot Re-open Catalog File", " Catalog File: " + name});
        finish();
        return;
    }
    if (condensed && (condensed_name.empty() || !reopen(ICDUNT, condensed_name))) {
        message({" ****CAUTION - ZCAT:  Cannot Re-open Condensed Catalog", " Condensed Catalog File: " + condensed_name});
        finish();
        return;
    }
    KRDSET.catalog_current = -4;
    if (KRDSET.catalog_interrupt != 0 && KRDSET.MLEVEL >= kLvReadLog)
        krd_msg("(A)", " ----- KRD --- ZCAT:  Catalog interrupted.");
    finish();
}

void ZCATSH(std::span<int32_t> IFLTAB, int32_t ICUNIT, int32_t INUNIT, std::string_view line,
            int32_t first, int32_t length, bool brief, bool sort, int32_t& count) {
    std::string_view instructions = " ";
    if (length > 0 && first >= 1 && static_cast<std::size_t>(first) <= line.size())
        instructions = line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(length));
    bool condensed = false;
    ZCAT(IFLTAB, ICUNIT, 0, INUNIT, instructions, brief, sort, condensed, count);
}
