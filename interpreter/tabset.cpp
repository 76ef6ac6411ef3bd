// Table settings and the commands that change them.
#include "interpreter/tabset.h"

#include <algorithm>
#include <string_view>

#include "interpreter/cmdline.h"
#include "support/units.h"

TableSettings TABSET;

namespace {

constexpr int kMaxCmissingText = 8;

}  // namespace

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
// case-sensitive.
void tabfile_command(int& /*status*/) {
    const CommandLine& c = CMDLIN;
    if (c.NFIELD < 2) return;
    const auto first = static_cast<std::size_t>(c.IFBEG[1] - 1);
    const auto length = static_cast<std::size_t>(std::max(c.IFLEN[1], 0));
    TABSET.TABFIL = c.CLINEO.view().substr(first, length);
    unit_close(kTabUnit);
    TABSET.TABOPN = 0;
}
