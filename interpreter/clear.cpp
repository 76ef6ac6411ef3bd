/*
 * Frees variables of the store and turns a scalar's value into the text of a function key. Both
 * commands work on the line already split into CMDLIN and leave status 0 even when they refuse
 * something. CLEAR goes name by name, so one bad name does not stop the rest. TEACH checks key,
 * variable and format in that order and defines the key last, so a refusal on the way changes
 * nothing.
 */
#include "interpreter/clear.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/cmdline.h"
#include "preprocessor/fkeys.h"
#include "preprocessor/prdcom.h"
#include "state/stflag.h"
#include "state/varlst.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/units.h"

namespace {

constexpr std::size_t kMaxFormat = 40;  // characters of a format
constexpr std::size_t kMaxText = 40;    // characters the format may write
// Whole numbers of the integer road: within 64 bits.
constexpr double kWholeLimit = 9.2e18;

// The value written with the format; false when the format cannot write it
// (a value that is not finite never makes a key).
bool write_value(std::string_view format, float value, std::string& text) {
    if (!std::isfinite(value)) return false;
    std::vector<LayoutItem> item;
    // A point anywhere in the format selects a floating value; without one the value is cut toward
    // zero, so 7.9 with (I5) is written as 7.
    if (format.find('.') != std::string_view::npos) {
        item.emplace_back(static_cast<double>(value));
    } else {
        const double whole = std::trunc(static_cast<double>(value));
        // Converting a double beyond the 64-bit range is undefined, so this bound, just under
        // 2^63, is tested before the cast.
        if (std::fabs(whole) >= kWholeLimit) return false;
        item.emplace_back(static_cast<int64_t>(whole));
    }
    std::vector<std::string> lines;
    // The length is tested before stripping, so the blanks of the field count too: (F41.3) is
    // refused even for 1.5.
    if (!fmt_lines_checked(format, item, lines) || lines.size() != 1 || lines.front().size() > kMaxText) return false;
    text = std::string(stripped(lines.front()));
    // Fortran formats fill a field that is too narrow with asterisks: 12345678 needs 12 characters
    // in F11.3.
    return !text.empty() && text.find('*') == std::string::npos;
}

}  // namespace

void CLEAR(int& status) {
    const CommandLine& c = CMDLIN;
    const bool shown = STFLAG.SELON == 0;
    status = 0;
    if (c.NFIELD < 2) {
        if (shown) write_free(LUOUT, "ERROR ... VARIABLE NAME NOT SPECIFIED");
        note_failure();
        return;
    }
    if (c.field(2) == "ALL") {
        if (STFLAG.PLGON != 0) unit_write(STFLAG.PLGUNT, "All Variables Cleared");
        for (int32_t s = 1; s <= NSLOT; ++s) {
            if (!VARLST.VNAME(s).trimmed().empty()) CLRVAR(s);
        }
        if (shown) write_free(LUOUT, " ALL VARIABLES HAVE BEEN CLEARED");
        return;
    }
    for (int k = 2; k <= std::min(c.NFIELD, kMaxFields); ++k) {
        const VarName name(c.field(k));
        int32_t kind = 0;
        int32_t slot = 0;
        int found = 0;
        LOCVAR(c.field(k), kind, slot, false, found);
        if (found == 0) {
            CLRVAR(slot);
            if (shown) write_free(LUOUT, " ", name, " CLEARED");
        } else if (found == kNameTooLong) {
            // Reported by the look-up; the other names are still cleared.
            note_failure();
        } else if (shown) {
            // An unknown name is not noted as a failure, and in selective mode it passes silently.
            write_free(LUOUT, "WARNING -- ", name, " IS NOT IN THE VARIABLE LIST");
        }
    }
}

void TEACH(int32_t unit, int& status) {
    const CommandLine& c = CMDLIN;
    status = 0;
    if (c.NFIELD < 3) {
        write_free(unit, " ERROR - Not enough parameters specified");
        note_failure();
        return;
    }
    // A key the function-key file cannot hold would be refused at every
    // later start.
    const char key = c.CLINEO.at(static_cast<std::size_t>(c.IFBEG[1]));
    if (c.IFLEN[1] != 1 || key == '=' || PRDCOM.PSPCH.view().find(key) != std::string_view::npos) {
        write_free(unit, " ERROR - Function key is invalid ");
        note_failure();
        return;
    }
    const VarName name(c.field(3));
    int32_t kind = 0;
    int32_t slot = 0;
    int found = 0;
    find_variable(unit, c.field(3), kind, slot, found);
    if (found != 0 || kind != kKindScalar) {
        if (found == 0) write_free(unit, " ERROR - VARIABLE ", name, " Not a Scalar");
        note_failure();
        return;
    }
    std::string format = "(F11.3)";
    if (c.NFIELD >= 4) {
        // The format runs from field 4 to the last nonblank, so one that was split into several
        // fields stays whole; beyond 40 characters it is cut.
        const std::string_view rest = columns_of(c.CLINEO.view(), c.IFBEG[3], NBLAST(c.CLINEO.view()));
        format = rest.substr(0, std::min(rest.size(), kMaxFormat));
        TOUPPR(format);
    }
    std::string text;
    if (!write_value(format, VARLST.SVAL(slot), text)) {
        write_free(unit, " ERROR - Invalid format specified");
        write_free(unit, " cfor ", format);
        note_failure();
        return;
    }
    PFKDEF(key, text, static_cast<int32_t>(text.size()));
}
