#include "interpreter/catalog.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "interpreter/cmdline.h"
#include "interpreter/pathsp.h"
#include "interpreter/progfiles.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/catmake.h"
#include "krd/kinds/catread.h"
#include "krd/store/pathname.h"
#include "krd/store/select.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "state/dbftab.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/units.h"

namespace {

constexpr int kLastColumn = 132;
constexpr int32_t kBatchPage = 999999;

// Reads the selection instructions afresh: the substring of an earlier "S="
// does not carry over. false when they hold an error.
bool set_criteria(std::string_view instructions) {
    CATSEL.substring = "";
    CATSEL.substring_length = 0;
    bool selective = true;
    ZSETCA(instructions, selective);
    return selective && CATSEL.lw_mode != kLwError;
}

// The catalog lines, page by page at the console. Selection applies here,
// to the whole catalog.
void list_catalog(int32_t unit, bool selective) {
    int32_t page = kBatchPage;
    if (IOUNIT.IBATCH != 1) {
        int32_t rows = 0;
        PLINES(rows);
        page = rows - 3;
    }
    CMDLIN.CLINE = "";
    unit_rewind(unit);
    int32_t ref = 0;
    int lines = 0;
    for (;;) {
        int32_t wanted = ref + 1;
        FixedText<8> tag;
        FixedText<KMXPTH> path;
        int32_t npath = 0;
        bool end = false;
        // A brief line carries no date or program: it fails such tests.
        CATCOM.last_date = "";
        CATCOM.last_program = "";
        ZRDPAT(unit, ref, wanted, tag.span(), path.span(), npath, end);
        if (end) return;
        const std::string_view pathname = path.view().substr(0, static_cast<std::size_t>(std::clamp(npath, 0, KMXPTH)));
        if (selective) {
            std::array<int32_t, 6> first{};
            std::array<int32_t, 6> last{};
            std::array<int32_t, 6> length{};
            int status = 0;
            ZPPOSN(pathname, first, last, length, status);
            if (status != 0) {
                write_free(LUOUT, " ERROR - INVALID CATALOG PARAMETERS ", status);
                note_failure();
                return;
            }
            bool match = false;
            ZMATCA(pathname, first, last, length, CATCOM.last_date.view(), CATCOM.last_program.view(), match);
            if (!match) continue;
        }
        write_fmt(LUOUT, "(1X,I5,1X,A,2X,A)", ref, tag, pathname);
        if (++lines == page + 1) {
            lines = 0;
            write_free(LUOUT, "  ENTER \"Q\" TO QUIT  OR  CARRIAGE RETURN TO CONTINUE");
            int32_t result = 0;
            RDREPL(IOUNIT.LUIN, "Q", 1, result);
            if (result != kPendNone) return;
        }
    }
}

void run_catalog(int& status) {
    const CommandLine& c = CMDLIN;
    OpenKrdFiles& t = DBFTAB;
    bool selective = false;
    std::string instructions;
    for (int k = 2; k <= std::min(c.NFIELD, kMaxFields); ++k) {
        if (c.field(k).find('=') != std::string_view::npos) {
            instructions = columns_of(c.CLINE.view(), c.IFBEG[static_cast<std::size_t>(k - 1)], kLastColumn);
            if (!set_criteria(instructions)) {
                write_free(LUOUT, " ERROR IN SELECTIVE CATALOG ");
                note_failure();
                return;
            }
            selective = true;
            break;
        }
        if (const int opened = open_field_file(k); opened != 0) {
            status = opened;
            return;
        }
    }
    if (t.ICURF < 1 || t.ICURF > MAXF) {
        write_free(LUOUT, "  ERROR  NO KRD FILE HAS BEEN DEFINED");
        write_free(LUOUT, "       UNABLE TO CATALOG ");
        status = -1;
        return;
    }

    const std::string_view options = command_options();
    const auto has = [&](char letter) { return options.find(letter) != std::string_view::npos; };
    const auto i = static_cast<std::size_t>(t.ICURF - 1);
    switch (CATOPN(has('A'), !has('U'), instructions, has('N'))) {
        case CatalogReady::NoFile: status = -1; return;
        case CatalogReady::Empty: return;
        case CatalogReady::Ready: break;
    }
    // Making the catalog cleared the criteria.
    if (selective) set_criteria(instructions);
    if (has('S')) return;
    list_catalog(t.CATUNT[i], selective);
}

}  // namespace

CatalogReady CATOPN(bool brief, bool sort, std::string_view instructions, bool anew) {
    OpenKrdFiles& t = DBFTAB;
    const auto i = static_cast<std::size_t>(t.ICURF - 1);
    // A catalog file created here is written before a stop signal takes
    // effect: a stop never leaves it empty.
    const StopSignalHold catalog_made;
    // A catalog file this call makes and then fails to fill (a full disk, a
    // lock file that cannot be written) goes again: no empty or half-made
    // catalog is left beside the KRD file.
    bool made_here = false;
    if (t.DBFW2[i] == 0) {
        bool open = false;
        bool complete = false;
        int32_t count = 0;
        const std::string catalog = catalog_name_of(t.DBFSYS[i].trimmed(), t.DBFNM2[i].size());
        made_here = !catalog.empty() && !file_exists(catalog);
        ZOPCAT(t.DBFSYS[i].trimmed(), t.DBFNM2[i].span(), t.CATUNT[i], open, complete, true, count);
        t.DBFW2[i] = open ? -1 : 0;
        t.DBFW1[i] = open && complete ? -1 : 0;
        if (!open) return CatalogReady::NoFile;
    }
    unit_rewind(t.CATUNT[i]);
    // Only now: opening the catalog file takes a finished catalog in it as made.
    if (anew) t.DBFW1[i] = 0;
    if (t.DBFW1[i] == 0) {
        int32_t count = -1;
        ZCATSH(t.current(), t.CATUNT[i], 0, instructions, 1, static_cast<int32_t>(instructions.size()), brief, sort,
               count);
        unit_rewind(t.CATUNT[i]);
        // No count at all: the making failed after its own message (the
        // catalog in use, a write that failed); 0 is a file without records
        // (the making noted that failure) or a selection that found none.
        if (count < 0) note_failure();
        if (count < 0 && made_here) {
            unit_close(t.CATUNT[i], true);
            t.DBFW2[i] = 0;
        }
        if (count <= 0) return CatalogReady::Empty;
        t.DBFW1[i] = -1;
    }
    return CatalogReady::Ready;
}

void CATALOG(int& status) {
    status = 0;
    PSET("PROM", "CAT>", 4);
    run_catalog(status);
    PSET("PROM", "I>", 2);
}
