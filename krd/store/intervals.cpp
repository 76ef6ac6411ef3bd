/*
 * Translates between interval names and minutes, and swaps the E part of a pathname between an
 * irregular block name and a pseudo-regular name. The look-ups scan one constant table whose row
 * order separates regular from irregular rows. Pathname conversion splits the path, looks up the
 * interval, rebuilds the text aside and writes it out only once it is known to fit. The listing
 * helper runs that conversion on a scratch buffer, so a failure leaves the caller's path alone.
 * Only the table enumeration keeps state between calls.
 */
#include "krd/store/intervals.h"

#include <algorithm>
#include <string>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/pathname.h"
#include "support/fixtext.h"

// Row order matters: the regular rows must come first, since look-ups tell the two kinds apart by
// index. Counts from 12HOUR to 15MIN cover 31 days (15MIN: 31 * 96 = 2976), those from 12MIN down
// one day (12MIN: 1440 / 12 = 120).
const std::array<KrdInterval, 29> KRDINT{{
    {"1YEAR", 525600, 100},   {"1MON", 43200, 120},     {"SEMI-MONTH", 21600, 240},
    {"TRI-MONTH", 14400, 360}, {"1WEEK", 10080, 522},   {"1DAY", 1440, 366},
    {"12HOUR", 720, 62},      {"8HOUR", 480, 93},       {"6HOUR", 360, 124},
    {"4HOUR", 240, 186},      {"3HOUR", 180, 248},      {"2HOUR", 120, 372},
    {"1HOUR", 60, 744},       {"30MIN", 30, 1488},      {"20MIN", 20, 2232},
    {"15MIN", 15, 2976},      {"12MIN", 12, 120},       {"10MIN", 10, 144},
    {"6MIN", 6, 240},         {"5MIN", 5, 288},         {"4MIN", 4, 360},
    {"3MIN", 3, 480},         {"2MIN", 2, 720},         {"1MIN", 1, 1440},
    {"IR-CENTURY", -5, 0},    {"IR-DECADE", -4, 0},     {"IR-YEAR", -3, 0},
    {"IR-MONTH", -2, 0},      {"IR-DAY", -1, 0},
}};

namespace {

constexpr std::size_t kRegularRows = 24;
constexpr std::size_t kRegularKey = 4;    // characters that identify a regular row
// Four characters would not do here: "IR-DAY" and "IR-DECADE" both begin "IR-D".
constexpr std::size_t kIrregularKey = 6;  // characters that identify an irregular row

// The enumeration of ZINTAB modes 3 and 4, carried from call to call.
struct IntervalEnumeration {
    int32_t position = 0;  // rows returned so far
};
// One position serves all callers, so starting a second enumeration restarts one still in
// progress.
IntervalEnumeration KRDENM;

// The first n characters of a text, blank-padded, in upper case.
std::string key_of(std::string_view s, std::size_t n) {
    std::string k(s.substr(0, std::min(n, s.size())));
    k.resize(n, ' ');
    TOUPPR(k);
    return k;
}

// The name of an irregular block holding pseudo-regular values m minutes apart.
std::string_view block_name(int32_t m) {
    // Each limit belongs to the longer block: 15 gives "IR-MONTH", 1440 "IR-YEAR" and 10080
    // "IR-DECADE". A negative irregular code would fall into "IR-DAY", so callers must pass
    // regular minutes.
    if (m < 15) return "IR-DAY";
    if (m < 1440) return "IR-MONTH";
    if (m < 10080) return "IR-YEAR";
    if (m < 50000) return "IR-DECADE";
    return "IR-CENTURY";
}

}  // namespace

void ZINTAB(int32_t& minutes, std::span<char> name, int32_t& per_block, int& mode_status) {
    // The mode is saved before its variable is overwritten with -1, the answer of every path that
    // returns without a match.
    const int mode = mode_status;
    mode_status = -1;
    switch (mode) {
        case kIntNameToMinutes: {
            std::string_view rest(name.data(), name.size());
            const bool tilde = !rest.empty() && rest.front() == '~';
            if (tilde) rest.remove_prefix(1);
            const std::string key4 = key_of(rest, kRegularKey);
            const std::string key6 = key_of(rest, kIrregularKey);
            for (std::size_t row = 0; row < KRDINT.size(); ++row) {
                const KrdInterval& r = KRDINT[row];
                const bool regular = row < kRegularRows;
                const bool hit = regular ? key_of(r.name, kRegularKey) == key4
                                         : key_of(r.name, kIrregularKey) == key6;
                if (!hit) continue;
                minutes = r.minutes;
                per_block = r.per_block;
                mode_status = (!regular || tilde) ? 1 : 0;
                return;
            }
            return;
        }
        case kIntMinutesToName:
            for (std::size_t row = 0; row < kRegularRows; ++row) {
                if (KRDINT[row].minutes != minutes) continue;
                set_text(name, KRDINT[row].name);
                per_block = KRDINT[row].per_block;
                mode_status = 0;
                return;
            }
            return;
        case kIntEnumStart:
        case kIntEnumNext: {
            if (mode == kIntEnumStart) KRDENM.position = 0;
            // The count stops at the largest integer, so calls repeated after the end keep
            // answering -1 without overflow.
            if (KRDENM.position < INT32_MAX) ++KRDENM.position;
            const auto rows = static_cast<int32_t>(KRDINT.size());
            if (KRDENM.position > rows) {
                set_text(name, "");
                minutes = 0;
                per_block = 0;
                return;
            }
            // Position 1 reads index 29 - 1 = 28 ("IR-DAY") and position 29 reads index 0
            // ("1YEAR").
            const KrdInterval& r = KRDINT[static_cast<std::size_t>(rows - KRDENM.position)];
            set_text(name, r.name);
            minutes = r.minutes;
            per_block = r.per_block;
            // Status 4 is also the mode for the next row, so a caller can pass the variable
            // straight back in.
            mode_status = KRDENM.position < rows ? 4 : 0;
            return;
        }
        default:
            return;
    }
}

void ZIRBLK(std::string_view path, std::span<char> new_path, int32_t& minutes, int mode, int& status) {
    const auto n = static_cast<std::size_t>(NBLAST(path));
    const std::string_view text = path.substr(0, n);
    std::array<int32_t, 6> first{}, last{}, length{};
    ZPPOSN(text, first, last, length, status);
    if (status != 0) return;
    if (mode != 1 && mode != 2) {
        status = 0;
        return;
    }

    // Columns (0-based) of the slashes before the E and the F part.
    const auto e_slash = static_cast<std::size_t>(first[4] - 2);
    // The part positions count from 1, hence the 2: in "/A/B/C/D/E/F/" the F part starts at 12 and
    // its slash is at index 10.
    const auto f_slash = static_cast<std::size_t>(first[5] - 2);
    const std::string_view e_part = text.substr(e_slash + 1, static_cast<std::size_t>(length[4]));

    std::string new_e;
    // A working copy, so that a failure after the look-up leaves the caller's minutes unchanged.
    int32_t found_minutes = minutes;
    if (mode == 1) {
        if (e_part.empty() || e_part.front() != '~') {
            status = -1;
            return;
        }
        // The "~" is removed first because ZINTAB would answer 1 for any name carrying it; without
        // it, 1 means an irregular name only.
        FixedText<KMXPRT> rest(e_part.substr(1));
        int32_t per_block = 0;
        int lookup = kIntNameToMinutes;
        ZINTAB(found_minutes, rest.span(), per_block, lookup);
        if (lookup != 0) {
            status = lookup;
            return;
        }
        new_e = block_name(found_minutes);
    } else {
        FixedText<10> interval;
        int32_t per_block = 0;
        int lookup = kIntMinutesToName;
        ZINTAB(found_minutes, interval.span(), per_block, lookup);
        if (lookup != 0) {
            status = -1;
            return;
        }
        new_e = "~" + std::string(interval.trimmed());
    }

    std::string result(text.substr(0, e_slash + 1));
    result += new_e;
    result += text.substr(f_slash);
    // Checked before the write, since set_text would cut a long pathname without reporting it.
    if (result.size() > new_path.size() || result.size() > static_cast<std::size_t>(KMXPTH)) {
        status = -1;
        return;
    }
    set_text(new_path, result);
    if (mode == 1) minutes = found_minutes;
    status = 0;
}

void krd_show_pseudo(std::span<char> path, int32_t& npath, int32_t minutes) {
    if (!KRDSET.pseudo_listing || minutes <= 0) return;
    // A negative length counts as 0 and one beyond the buffer is limited to its size.
    const std::string_view text(path.data(), std::clamp<std::size_t>(static_cast<std::size_t>(std::max(npath, 0)), 0, path.size()));
    FixedText<KMXPTH + 16> converted;  // room for the longer interval name
    int32_t interval = minutes;
    int status = 0;
    ZIRBLK(text, converted.span(), interval, 2, status);
    const int n = NBLAST(converted.view());
    if (status != 0 || static_cast<std::size_t>(n) > path.size()) return;
    // Blanks first, because the new name may be shorter: "~15MIN" replacing "IR-MONTH" would
    // otherwise leave two old characters at the end.
    std::fill(path.begin(), path.end(), ' ');
    std::copy_n(converted.data(), n, path.begin());
    npath = n;
}
