/*
 * Turns selection text into tests and applies them to pathnames one at a time. ZSETCA clears the
 * criteria, then read_instructions splits the text into part values, "LW" and "PR" words and an
 * "S=" text; ZRELDT resolves a relative D value before classify turns each value into a kind, a
 * literal and a length. ZMATCA later feeds those to part_passes and adds the date and program
 * tests. The two halves share only the global CATSEL, so ZSETCA has to run before the ZMATCA calls
 * that depend on it, and a second selection overwrites the first.
 */
#include "krd/store/select.h"

#include <algorithm>
#include <string>

#include "krd/store/krdlib.h"
#include "krd/store/pathname.h"
#include "support/clock.h"
#include "support/dates.h"
#include "support/numtext.h"
#include "support/timewin.h"
#include "support/tokenizer.h"

CatalogCriteria CATSEL;

namespace {

constexpr int kMaxWords = 20;
constexpr int kRelativeMax = 6;      // longest relative date word

// Columns from .. from+count-1 (1-based) of a text, clipped to it.
std::string_view columns(std::string_view s, int32_t from, int32_t count) {
    // The range check comes first because substr throws when its start lies beyond the text. A
    // count running past the end needs no check, since substr shortens it.
    if (from < 1 || count <= 0 || static_cast<std::size_t>(from) > s.size()) return {};
    return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

// The last g characters of a part (all of it when shorter).
std::string_view tail(std::string_view part, int32_t g) {
    // A negative g is raised to 0 before the cast; as an unsigned size it would become huge and
    // select the whole part.
    const std::size_t n = std::min(part.size(), static_cast<std::size_t>(std::max(g, 0)));
    return part.substr(part.size() - n);
}

// Sets the pattern of part k from its value (length len; -1: not assigned).
void classify(std::size_t k, std::string_view value, int32_t len) {
    // Starting from "no test" lets the early returns below leave a part that accepts anything,
    // with nothing left over from earlier instructions.
    CATSEL.pattern[k] = "";
    CATSEL.kind[k] = kPatNone;
    CATSEL.length[k] = 0;
    if (len < 0) return;
    // An empty value is settled here because the lines below read value[0] and value[len - 1].
    // Equals with length 0 then passes only for a part of length 0.
    if (len == 0) {
        CATSEL.kind[k] = kPatEquals;
        return;
    }
    const char first = value[0];
    const char second = len >= 2 ? value[1] : ' ';
    const char final = value[static_cast<std::size_t>(len - 1)];
    int32_t kind = kPatEquals;
    int32_t compared = len;
    std::size_t markers = 0;
    // "#" alone becomes not-equals with an empty literal: a part of length 0 equals it and fails,
    // any longer part differs in length and passes.
    if (first == '#' && len == 1) {
        kind = kPatNotEquals, compared = 0, markers = 1;
    } else if (first == '#' && second == '@') {
        // "#@" must be recognised before the plain "#" case, which would take the "@" as literal
        // text. For "#@SIN@" the length is 6, so 6 - 3 = 3 characters are compared; for "#@SIN" it
        // is 5 - 2 = 3.
        kind = final == '@' ? kPatNotContains : kPatNotEnds;
        compared = kind == kPatNotContains ? len - 3 : len - 2;
        markers = 2;
    } else if (first == '#') {
        kind = final == '@' ? kPatNotBegins : kPatNotEquals;
        compared = kind == kPatNotBegins ? len - 2 : len - 1;
        markers = 1;
    } else if (first == '@') {
        kind = final == '@' ? kPatContains : kPatEnds;
        compared = kind == kPatContains ? len - 2 : len - 1;
        markers = 1;
    } else if (final == '@') {
        // The trailing "@" stays in the stored pattern, and the length alone excludes it: "BAS@"
        // is kept whole but compares 3 characters.
        kind = kPatBegins, compared = len - 1;
    }
    // A lone "@" arrives here as contains with length 1 - 2 = -1, and "@@" with 0. Neither has a
    // literal to look for, so the part stays untested.
    if ((kind == kPatContains || kind == kPatNotContains) && compared <= 0) return;
    CATSEL.kind[k] = kind;
    CATSEL.length[k] = compared;
    CATSEL.pattern[k] = markers == 0 ? value : value.substr(markers, kMarkedLiteralKept);
}

// The part test of one part; true when the part passes.
bool part_passes(std::string_view path, int32_t n, std::size_t k, int32_t e, int32_t f, int32_t p) {
    // ZMATCA passes the part's first column, last column and length as e, f and p; n is the
    // pathname's length without trailing blanks, and g is the number of literal characters to
    // compare.
    const int32_t g = CATSEL.length[k];
    const std::string_view literal =
        CATSEL.pattern[k].view().substr(0, static_cast<std::size_t>(std::clamp<int32_t>(g, 0, 64)));
    const std::string_view part = columns(path, e, p);
    const bool longer = g > p;  // the literal is longer than the part
    switch (CATSEL.kind[k]) {
        case kPatBegins:
            // The literal is compared with the pathname from the part's first column on, so the
            // limit checked is the end of the pathname, not the end of the part.
            return e + g - 1 <= n && columns(path, e, g) == literal;
        case kPatEnds:
            return !longer && f <= n && tail(part, g) == literal;
        case kPatContains:
            return f <= n && part.find(literal) != std::string_view::npos;
        case kPatNotEquals:
            // Comparing the lengths first means "BAS" differs from "BASIN" without looking at the
            // text.
            return g != p || part != literal;
        case kPatNotBegins:  // a part shorter than the literal is rejected
            return !longer && part.substr(0, static_cast<std::size_t>(g)) != literal;
        case kPatNotEnds:  // a part shorter than the literal is accepted
            return longer || tail(part, g) != literal;
        case kPatNotContains:  // a part shorter than the literal is rejected
            return !longer && part.find(literal) == std::string_view::npos;
        default:  // equals
            return f <= n && g == p && (g <= 0 || part == literal);
    }
}

void instruction_error(std::string_view what, std::string_view text) {
    // The message level silences only the text. Callers set kLwError themselves, so a failure is
    // still recorded when nothing is printed.
    if (KRDSET.MLEVEL < kLvError) return;
    krd_msg("(A,A)", " -----KRD*** ZCAT:  ", what);
    krd_msg("(A,A)", " Catalog Instructions: ", text);
}

// Steps 4 to 7 of ZSETCA over the instructions' first n characters; false
// when an error ended the reading.
bool read_instructions(std::string_view instructions, std::string_view text, bool& LSELCA) {
    std::array<FixedText<64>, 6> value;
    std::array<int32_t, 6> len{};
    ZPASGN(text, value[0].span(), value[1].span(), value[2].span(), value[3].span(), value[4].span(),
           value[5].span(), len);
    // With -10 in the first length the values are not used: the parts keep the "no test" state
    // ZSETCA gave them, and they do not set LSELCA.
    if (len[0] != -10) {
        LSELCA = true;
        constexpr std::size_t kD = 3;
        // This has to precede classify, which needs the final text and length. "T-30D" enters with
        // length 5 and leaves as a date with length 9; for any other word date_len is 0 and the
        // value stays as typed.
        if (len[kD] >= 1 && len[kD] <= kRelativeMax) {
            int32_t date_len = 0;
            ZRELDT(value[kD].span(), date_len);
            if (date_len > 0) {
                len[kD] = date_len;
                if (KRDSET.MLEVEL >= kLvWriteLog)
                    krd_msg("(A,A)", " -----KRD--- ZCATLG: Date reference set to D=",
                            value[kD].view().substr(0, static_cast<std::size_t>(date_len)));
            }
        }
        for (std::size_t k = 0; k < 6; ++k) classify(k, value[k].view(), len[k]);
    }

    int count = 0;
    std::array<int, kMaxWords> first{}, last{}, length{};
    WORDLS(text, kMaxWords, count, first, last, length);
    for (int i = 0; i < count; ++i) {
        const std::string_view word = columns(text, first[static_cast<std::size_t>(i)], length[static_cast<std::size_t>(i)]);
        if (word.size() < 2) continue;
        if (word.starts_with("LW")) {
            int32_t mode = kLwNone;
            if (word.size() >= 3) {
                mode = word[2] == '<' ? kLwBefore : word[2] == '=' ? kLwOn : word[2] == '>' ? kLwAfter : kLwNone;
            }
            int32_t day = NODATE;
            // Status starts as a failure so that a word with nothing after the operator, such as
            // "LW>", is reported without calling TXTDAY.
            int status = -1;
            if (word.size() > 3) TXTDAY(word.substr(3), day, status);
            if (mode == kLwNone || status != 0) {
                instruction_error("Unrecognized Last Write Date", text);
                // LSELCA may already be true from a part assignment, so lw_mode is what tells the
                // caller that the instructions failed.
                CATSEL.lw_mode = kLwError;
                return false;
            }
            CATSEL.lw_mode = mode;
            CATSEL.lw_day = day;
            LSELCA = true;
        } else if (word.starts_with("PR")) {
            // Any word that starts with "PR" and holds "=" counts, and the name is what follows
            // the first "=". Without "=" the word is ignored, not reported.
            const std::size_t eq = word.find('=');
            if (eq == std::string_view::npos) continue;
            CATSEL.program_test = true;
            LSELCA = true;
            if (eq + 1 == word.size()) {
                instruction_error("Unrecognized Program Reference", text);
                CATSEL.lw_mode = kLwError;
                return false;
            }
            CATSEL.program = word.substr(eq + 1);
        }
    }

    // The search covers the whole instruction text, not the word list, and everything after the
    // first "S=" belongs to the substring, including later words. An "S=" followed only by blanks
    // gives length 0 and switches the test off.
    if (const std::size_t s = instructions.find("S="); s != std::string_view::npos) {
        CATSEL.substring = instructions.substr(s + 2);
        CATSEL.substring_length = NBLAST(CATSEL.substring.view());
    }
    return true;
}

}  // namespace

void ZSETCA(std::string_view instructions, bool& LSELCA) {
    if (KRDSET.MLEVEL >= kLvLookupTrace)
        krd_msg("(A,A)", "       -----KRD---Debug:  Enter ZSETCA, Instructions: ", instructions);
    LSELCA = false;
    // The old lw_day and program values may stay, because ZMATCA reads them only when lw_mode or
    // program_test turns their test on.
    CATSEL.program_test = false;
    CATSEL.lw_mode = kLwNone;
    for (std::size_t k = 0; k < 6; ++k) classify(k, "", -1);

    const int n = NBLAST(instructions);
    // The result can be ignored since an error is already recorded in lw_mode. Blank instructions
    // skip the reading and leave every part untested.
    if (n > 0) read_instructions(instructions, instructions.substr(0, static_cast<std::size_t>(n)), LSELCA);

    if (KRDSET.MLEVEL >= kLvLookupTrace)
        krd_msg("(A,A)", "       -----KRD---Debug:  Exit ZSETCA, LSELCA:", LSELCA ? " T" : " F");
}

void ZMATCA(std::string_view path, std::span<const int32_t, 6> first,
            std::span<const int32_t, 6> last, std::span<const int32_t, 6> length,
            std::string_view lwdate, std::string_view program, bool& match) {
    if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(A)", "       -----KRD---Debug:  Enter ZMATCA");
    match = false;
    const int32_t n = NBLAST(path);
    const std::string_view text = path.substr(0, static_cast<std::size_t>(n));

    // The substring is an alternative to the other criteria, not a further restriction: a hit here
    // stands even if all_pass fails below.
    if (CATSEL.substring_length > 0 &&
        text.find(CATSEL.substring.view().substr(0, static_cast<std::size_t>(CATSEL.substring_length))) !=
            std::string_view::npos)
        match = true;

    auto all_pass = [&] {
        for (std::size_t k = 0; k < 6; ++k) {
            if (CATSEL.kind[k] == kPatNone) continue;
            if (!part_passes(path, n, k, first[k], last[k], length[k])) return false;
        }
        // kLwError is negative, so after failed instructions no date test is made here; the caller
        // has to check lw_mode beforehand.
        if (CATSEL.lw_mode > kLwNone) {
            int32_t day = NODATE;
            int status = -1;
            TXTDAY(lwdate, day, status);
            // A record whose last-write date cannot be read fails the test, whichever comparison
            // was asked for.
            if (status != 0) return false;
            const bool ok = CATSEL.lw_mode == kLwBefore ? day < CATSEL.lw_day
                            : CATSEL.lw_mode == kLwOn   ? day == CATSEL.lw_day
                                                        : day > CATSEL.lw_day;
            if (!ok) return false;
        }
        return !CATSEL.program_test || FixedText<6>(program) == CATSEL.program;
    };
    if (all_pass()) match = true;

    if (KRDSET.MLEVEL >= kLvLookupTrace) {
        krd_msg("(A,A)", "       -----KRD---Debug:  Exit ZMATCA,  Match: ", krd_tf(match));
        krd_msg("(A,A)", " Pathname: ", path);
    }
}

void ZRELDT(std::span<char> word, int32_t& length) {
    length = 0;
    constexpr std::size_t kDateChars = 9;
    // The size is checked up front because the 9-character date is later copied over the word in
    // place.
    if (word.size() < kDateChars) return;
    const std::string_view w(word.data(), word.size());
    const int n = NBLAST(w);
    if (n < 4 || n > kRelativeMax) return;
    const char anchor = w[0];
    if (anchor != 'T' && anchor != 'D' && anchor != 'M' && anchor != 'Y') return;
    if (w[1] != '+' && w[1] != '-') return;
    int status = 0;
    // The number is read from column 2 with its sign: in "T-7D" n is 4, so the 2 characters "-7"
    // give k = -7. With at most 6 characters in the word, the count has at most 3 digits.
    const int32_t k = TXTTOI(w, 2, n - 2, status);
    if (status != 0) return;
    const char unit = w[static_cast<std::size_t>(n - 1)];
    if (unit != 'D' && unit != 'M' && unit != 'Y') return;

    int32_t today = 0, minutes = 0;
    NOWDM(today, minutes);
    int32_t year = 0, month = 0, day = 0;
    DAYYMD(today, year, month, day);
    // "T" and "D" both keep today as the start. "Y" needs both lines, the day here and the month
    // next, to reach 1 January.
    if (anchor == 'M' || anchor == 'Y') day = 1;
    if (anchor == 'Y') month = 1;
    const int32_t start = calendar_day(year, month, day);

    int32_t result = start;
    if (unit == 'D') {
        result = start + k;
    } else if (unit == 'M') {
        constexpr int32_t kMonthInDays = 30;  // a calendar-month step
        int32_t out_minutes = 0;
        // Months go through INTADD because their lengths differ. On 10JAN2012, "M-1M" starts at
        // 01JAN2012 and gives 01DEC2011.
        INTADD(kMonthInDays, 1, k, start, 720, result, out_minutes);
    } else {
        result = calendar_day(year + k, month, day);
    }

    // The date is built in its own buffer so that the word is still intact if the result does not
    // fill all 9 characters.
    std::array<char, kDateChars> date{};
    int count = 0;
    DAYTXT(result, kUpperDateStyle, date, count);
    const std::string_view text(date.data(), date.size());
    if (NBLAST(text) != static_cast<int>(kDateChars)) return;  // no date of this style: keep the word
    std::copy(date.begin(), date.end(), word.begin());
    // Blanks replace whatever followed the date, so no old characters remain in the field.
    std::fill(word.begin() + static_cast<std::ptrdiff_t>(kDateChars), word.end(), ' ');
    length = static_cast<int32_t>(kDateChars);
}
