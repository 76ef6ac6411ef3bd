// Table settings and the commands that change them.
#include "interpreter/tabset.h"

#include <algorithm>
#include <string_view>

#include "interpreter/cmdline.h"
#include "interpreter/progfiles.h"
#include "support/iounit.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/sidefile.h"
#include "support/units.h"

TableSettings TABSET;

namespace {

constexpr int kMaxCmissingText = 8;

}  // namespace

void refuse_table_file(std::string_view name, std::string_view clash) {
    std::string what(clash);
    TOUPPR(what);
    write_free(LUOUT, " ERROR - TABULATION FILE IS " + what + ": ", name);
}

void cmissing_command(int& /*status*/) {
    TableSettings& t = TABSET;
    if (CMDLIN.NFIELD < 2) {
        t.CMSON = 0;
        return;
    }
    const std::string_view text = CMDLIN.field(2);
    t.NMTXT = std::min(static_cast<int32_t>(text.size()), static_cast<int32_t>(kMaxCmissingText));
    t.CMTXT = text.substr(0, static_cast<std::size_t>(t.NMTXT));
    t.CMSON = -1;
}

void decimal_command(int& /*status*/) {
    TableSettings& t = TABSET;
    if (CMDLIN.NFIELD < 2) {
        t.DECON = 0;
        return;
    }
    const int last = std::min(CMDLIN.NFIELD, kTableColumns + 1);
    for (int k = 2; k <= last; ++k) {
        int32_t decimals = 0;
        if (field_integer(k, decimals)) t.IDEC.at(static_cast<std::size_t>(k - 2)) = decimals;
    }
    t.DECON = -1;
}

// The name keeps the case in which it was typed: file names are
// case-sensitive. A name the line cut, or one the table would write over
// (another file of the run, a KRD file), is refused and the file in use
// stays.
void tabfile_command(int& status) {
    const CommandLine& c = CMDLIN;
    if (c.NFIELD < 2) return;
    const auto first = static_cast<std::size_t>(c.IFBEG[1] - 1);
    const auto length = static_cast<std::size_t>(std::max(c.IFLEN[1], 0));
    const std::string_view name = c.CLINEO.view().substr(first, length);
    // The line holds the text of its columns 1-132 and one more character:
    // a name that ends at column 132 with text after it went on.
    static_assert(kCmdLineLen == 133);
    if (first + length == kCmdLineLen - 1 && c.CLINEO.at(kCmdLineLen) != ' ') {
        write_free(LUOUT, " ERROR - FILE NAME RUNS PAST COLUMN 132 OF THE LINE: ", name);
        status = -1;
        return;
    }
    if (const std::string clash = clashing_file("TABFILE", WholeName{name}, kTabUnit); !clash.empty()) {
        refuse_table_file(name, clash);
        status = -1;
        return;
    }
    TABSET.TABFIL = name;
    TABSET.TABLEN = static_cast<int32_t>(name.size());
    set_run_file("TABFILE", WholeName{name}, true);
    unit_close(kTabUnit);
    TABSET.TABOPN = 0;
}
