/*
 * Edits the descriptive texts or the pathname of one variable in VARLST, taking its name from
 * field 2 of the parsed command line CMDLIN. Both commands go through find_target first, and the
 * slot and kind it yields steer everything after it. SD shows the current texts, then walks the
 * fields and writes each assignment straight into the store. SP instead changes copies of the six
 * parts and stores them only after its last check, so its early returns leave the variable as it
 * was.
 */
#include "interpreter/sdsp.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "interpreter/cmdline.h"
#include "interpreter/getput.h"
#include "interpreter/pathsp.h"
#include "interpreter/show.h"
#include "krd/store/pathname.h"
#include "state/varlst.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"

namespace {

constexpr int kTextLen = 8;  // units, types and labels
constexpr std::string_view kIllegalPathname = " ERROR - ILLEGAL PATHNAME ENTERED";

// The common head: the variable of field 2, a series or paired variable.
// false after the message; status -1 only for a name that is no variable
// (or is longer than 8 characters).
bool find_target(int32_t& slot, int32_t& kind, int& status) {
    if (CMDLIN.NFIELD < 2) {
        write_free(LUOUT, " ERROR - NO VARIABLE NAME SPECIFIED");
        note_failure();
        return false;
    }
    const VarName name(CMDLIN.field(2));
    int found = 0;
    find_variable(LUOUT, CMDLIN.field(2), kind, slot, found);
    if (found != 0) {
        status = -1;
        return false;
    }
    if (kind == kKindScalar) {
        write_free(LUOUT, " ERROR - VARIABLE ", name, " IS NOT VALID TYPE");
        note_failure();
        return false;
    }
    return true;
}

// Column just after field k's last character.
int field_end(int k) {
    // IFBEG holds columns counted from 1, while its index counts from 0. A field of 5 characters
    // at column 10 fills columns 10-14 and gives 15, so callers subtract 1 to get its last column.
    const auto i = static_cast<std::size_t>(k - 1);
    return CMDLIN.IFBEG[i] + CMDLIN.IFLEN[i];
}

bool holds_equals(int k) { return CMDLIN.field(k).find('=') != std::string_view::npos; }

// Characters 1-8 (first) or 9-16 of a 16-character text.
void set_half(FixedText<16>& text, bool second, std::string_view value) {
    set_text(text.span().subspan(second ? kTextLen : 0, kTextLen), value.substr(0, std::min<std::size_t>(value.size(), kTextLen)));
}

// UNITS= or TYPES= starting at field k (value from column first): the first
// text, then the fields without "=" that follow. Returns the last field taken.
int assign_text(FixedText<16>& text, bool paired, int k, int first) {
    const CommandLine& c = CMDLIN;
    set_half(text, false, columns_of(c.CLINE.view(), first, field_end(k) - 1));
    int last = k;
    // A paired variable puts each further field into the second half, so the last one wins. For a
    // series the text is cut again from the line itself, from first to the end of the newest
    // field, which keeps the blanks between words: "UNITS=CU FT" gives "CU FT". The next field
    // with "=" ends the run.
    while (last + 1 <= c.NFIELD && !holds_equals(last + 1)) {
        ++last;
        if (paired) {
            set_half(text, true, c.field(last));
        } else {
            set_half(text, false, columns_of(c.CLINE.view(), first, field_end(last) - 1));
        }
    }
    return last;
}

}  // namespace

void SD(int& status) {
    int32_t s = 0;
    int32_t kind = 0;
    if (!find_target(s, kind, status)) return;
    VariableStore& v = VARLST;
    const bool paired = kind == kKindPaired;
    if (paired) {
        describe_paired(LUOUT, s);
    } else {
        write_free(LUOUT, " UNITS = ", v.UNITS(s).view().substr(0, kTextLen), "  TYPE = ",
                   v.TYPES(s).view().substr(0, kTextLen));
    }

    const CommandLine& c = CMDLIN;
    for (int k = 2; k <= c.NFIELD; ++k) {
        const std::string_view field = c.field(k);
        const std::size_t equals = field.find('=');
        // An empty key has to be skipped here: it is a prefix of every keyword, so "=CFS" would
        // otherwise be taken as UNITS.
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        if (value.empty()) continue;
        // Column of the first character after "=": for "UNITS=CFS" at column 9, equals is 5 and
        // first is 9 + 5 + 1 = 15, the "C".
        const int first = c.IFBEG[static_cast<std::size_t>(k - 1)] + static_cast<int>(equals) + 1;
        if (std::string_view("UNITS").starts_with(key)) {
            // assign_text returns the last field it took, so the loop's own ++k moves on to the
            // first field not yet used.
            k = assign_text(v.UNITS(s), paired, k, first);
        } else if (std::string_view("TYPES").starts_with(key)) {
            k = assign_text(v.TYPES(s), paired, k, first);
        } else if (std::string_view("LABELS").starts_with(key) && paired && v.NCURVE(s - NTS) >= 1) {
            // The cap at NPFC keeps the label index within bounds if NCURVE is larger. With 3
            // curves, "LABELS=A B C D" stores A, B and C, and the outer loop passes over D because
            // it has no "="; with fewer names than curves the remaining labels stay.
            const int32_t curves = std::min(v.NCURVE(s - NTS), NPFC);
            v.LABELS(1, s - NTS) = value.substr(0, std::min<std::size_t>(value.size(), kTextLen));
            for (int32_t label = 2; label <= curves && k + 1 <= c.NFIELD && !holds_equals(k + 1); ++label) {
                ++k;
                const std::string_view text = c.field(k);
                v.LABELS(label, s - NTS) = text.substr(0, std::min<std::size_t>(text.size(), kTextLen));
            }
        }
    }
}

void SP(int& status) {
    int32_t s = 0;
    int32_t kind = 0;
    if (!find_target(s, kind, status)) return;
    VariableStore& v = VARLST;

    // The new parts are formed aside and kept only when they make a pathname.
    std::array<FixedText<kPartLen>, 6> parts;
    std::array<int32_t, 6> lengths{};
    for (int k = 1; k <= 6; ++k) {
        parts[static_cast<std::size_t>(k - 1)] = v.VPART(k, s).view();
        lengths[static_cast<std::size_t>(k - 1)] = v.LENPRT(k, s);
    }
    const std::string_view path = CMDLIN.field(3);
    const bool full = path.starts_with("/");
    const std::string_view typed = full ? path : trimmed(CMDLIN.CLINE.view());
    // A full pathname is checked by itself, but part assignments may spread over several fields,
    // so for them the whole trimmed line is checked.
    if (!typed_path_legal(free_line(kIllegalPathname), typed, !full)) {
        status = -1;
        return;
    }
    if (full) {
        int split = 0;
        ZPSPLT(parts[0].span(), lengths[0], parts[1].span(), lengths[1], parts[2].span(), lengths[2], parts[3].span(),
               lengths[3], parts[4].span(), lengths[4], parts[5].span(), lengths[5], path,
               static_cast<int32_t>(path.size()), split);
        if (split != 0) {
            write_free(LUOUT, kIllegalPathname);
            status = -1;
            return;
        }
    } else {
        std::array<int32_t, 6> assigned{};
        ZPASGN(CMDLIN.CLINE.view(), parts[0].span(), parts[1].span(), parts[2].span(), parts[3].span(),
               parts[4].span(), parts[5].span(), assigned);
        // A length is replaced only where its assigned element is not negative; the other parts
        // keep the length copied from the store. A value of -10 in the first element keeps all
        // six.
        for (std::size_t i = 0; i < 6; ++i) {
            if (assigned[0] != -10 && assigned[i] >= 0) lengths[i] = assigned[i];
        }
    }

    v.IDEFV = s;
    for (int k = 1; k <= 6; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        v.VPART(k, s) = parts[i].view();
        v.LENPRT(k, s) = lengths[i];
        PSPART.PSPART[i] = parts[i].view();
    }
    // This call gets only the slot, so it must follow the loop that stores the new parts and
    // lengths.
    form_variable_path(s);
}
