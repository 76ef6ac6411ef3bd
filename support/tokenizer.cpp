#include "support/tokenizer.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::string_view kDefaultDelimiters = ",=/>()";
constexpr std::string_view kDefaultBlanks = " ";
constexpr std::string_view kDefaultQuotes = "\"'";

// Entry of an ordinary character set up by initialisation: class 0, code 1.
constexpr int32_t kOrdinaryEntry = 1;

std::string_view default_characters(int k) {
    switch (k) {
        case kTokDelimiter: return kDefaultDelimiters;
        case kTokBlank: return kDefaultBlanks;
        case kTokQuote: return kDefaultQuotes;
        default: return {};
    }
}

void set_up_if_needed(TOKTAB& table) {
    if (table[0] == kTokTabReady) return;
    table.fill(kOrdinaryEntry);
    table[0] = kTokTabReady;
}

void give_class_defaults(int k, TOKTAB& table) {
    const std::string_view chars = default_characters(k);
    TOKCLS(k, chars, 1, static_cast<int>(chars.size()), table);
}

struct CharClass {
    int cls;
    int code;
};

// Class and code of a character. Characters without an entry (codes 127 and
// up) and entries of classes other than delimiter, blank and quote count as
// ordinary.
CharClass classify(const TOKTAB& table, char c) {
    const auto uc = static_cast<unsigned char>(c);
    if (uc >= table.size() - 1) return {kTokOrdinary, 1};
    const int32_t entry = table[uc + 1u];
    const int cls = entry / 100;
    if (cls != kTokDelimiter && cls != kTokBlank && cls != kTokQuote) return {kTokOrdinary, 1};
    return {cls, entry % 100};
}

int last_non_blank(std::string_view text) {
    const std::size_t pos = text.find_last_not_of(' ');
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

template <typename... Spans>
int capacity(int m, const Spans&... spans) {
    return std::max(0, std::min({m, static_cast<int>(spans.size())...}));
}

// The LINTOK scan over one run: 0-based indices into the line.
class FieldScanner {
public:
    FieldScanner(std::string_view line, std::size_t begin, std::size_t end, int limit,
                 std::span<int> first, std::span<int> length, std::span<int> eclass,
                 std::span<int> ecode, const TOKTAB& table)
        : line_(line), i_(begin), end_(end), limit_(limit), first_(first),
          length_(length), eclass_(eclass), ecode_(ecode), table_(table) {}

    int run() {
        while (i_ < end_) {
            const CharClass c = at(i_);
            if (c.cls == kTokBlank) {
                ++i_;
            } else if (c.cls == kTokDelimiter) {
                if (!open_field(i_)) break;
                length_[cur_] = 0;
                end_field(c);
                ++i_;
            } else if (c.cls == kTokQuote) {
                if (!quoted_field()) break;
            } else {
                if (!ordinary_field()) break;
            }
        }
        return count_;
    }

private:
    CharClass at(std::size_t j) const { return classify(table_, line_[j]); }

    // Counts a new field starting at 0-based index col; false when the limit
    // is reached.
    bool open_field(std::size_t col) {
        if (count_ >= limit_) return false;
        cur_ = static_cast<std::size_t>(count_++);
        first_[cur_] = static_cast<int>(col) + 1;
        return true;
    }

    void end_field(CharClass c) {
        eclass_[cur_] = c.cls;
        ecode_[cur_] = c.code;
    }

    bool ordinary_field() {
        if (!open_field(i_)) return false;
        std::size_t j = i_;
        while (j < end_ && at(j).cls == kTokOrdinary) ++j;
        length_[cur_] = static_cast<int>(j - i_);
        if (j == end_) {
            end_field({kTokEndOfRun, 1});
            i_ = j;
            return true;
        }
        end_after(j);
        return true;
    }

    bool quoted_field() {
        const std::size_t q = i_;
        if (!open_field(q + 1)) return false;
        std::size_t j = q + 1;
        while (j < end_ && line_[j] != line_[q]) ++j;
        if (j == end_) {
            length_[cur_] = static_cast<int>(end_ - q - 1);
            end_field({kTokUnclosedQuote, 1});
            i_ = j;
        } else {
            length_[cur_] = static_cast<int>(j - q - 1);
            end_after(j + 1);
        }
        return true;
    }

    // Ends the current field by the first non-blank character from index j
    // on (what follows the field, its blanks or its closing quote).
    void end_after(std::size_t j) {
        while (j < end_ && at(j).cls == kTokBlank) ++j;
        if (j == end_) {
            end_field(at(end_ - 1));
            i_ = j;
            return;
        }
        const CharClass c = at(j);
        if (c.cls == kTokDelimiter) {
            end_field(c);
            i_ = j + 1;
        } else if (c.cls == kTokQuote) {
            end_field(c);
            i_ = j;  // the quote opens the next field
        } else {
            // An ordinary character: the field ends with the character just
            // before it (the last blank, or the closing quote).
            end_field(at(j - 1));
            i_ = j;
        }
    }

    std::string_view line_;
    std::size_t i_;
    std::size_t end_;
    int limit_;
    std::span<int> first_, length_, eclass_, ecode_;
    const TOKTAB& table_;
    int count_ = 0;
    std::size_t cur_ = 0;
};

}  // namespace

void TOKINI(int k, std::string_view text, int f, int l, TOKTAB& table) {
    set_up_if_needed(table);
    if (k == 0) {
        for (int cls : {kTokDelimiter, kTokBlank, kTokQuote}) give_class_defaults(cls, table);
    } else if (l < 0) {
        give_class_defaults(k, table);
    } else {
        TOKCLS(k, text, f, l, table);
    }
}

void TOKCLS(int k, std::string_view text, int f, int l, TOKTAB& table) {
    for (std::size_t w = 1; w < table.size(); ++w) {
        if (table[w] / 100 == k) table[w] = kOrdinaryEntry;
    }
    const int lo = std::max(f, 1);
    const int hi = std::min({l, static_cast<int>(text.size()), 99});
    for (int i = lo; i <= hi; ++i) {
        const auto uc = static_cast<unsigned char>(text[static_cast<std::size_t>(i) - 1]);
        if (uc < table.size() - 1) table[uc + 1u] = k * 100 + i;
    }
}

void LINTOK(std::string_view line, int p, int n, int& count, std::span<int> first,
            std::span<int> length, std::span<int> eclass, std::span<int> ecode,
            TOKTAB& table) {
    if (table[0] != kTokTabReady) TOKINI(0, {}, 0, 0, table);
    const int wanted = count < 0 ? -count : kLintokDefaultLimit;
    const int limit = capacity(wanted, first, length, eclass, ecode);

    // Only the part of the run that lies inside the line is scanned.
    const long long lo = std::max<long long>(p, 1);
    const long long hi = std::min<long long>(static_cast<long long>(p) + n - 1,
                                             static_cast<long long>(line.size()));
    if (hi < lo) {
        count = 0;
        return;
    }
    FieldScanner scan(line, static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(hi),
                      limit, first, length, eclass, ecode, table);
    count = scan.run();
}

void WORDLS(std::string_view text, int m, int& count, std::span<int> first,
            std::span<int> last, std::span<int> length) {
    const int limit = capacity(m, first, last, length);
    const auto n = static_cast<std::size_t>(last_non_blank(text));
    count = 0;
    std::size_t i = 0;
    while (count < limit && i < n) {
        while (i < n && text[i] == ' ') ++i;  // n is non-blank, so i stays < n
        const auto slot = static_cast<std::size_t>(count++);
        if (text[i] == ',') {
            first[slot] = last[slot] = static_cast<int>(i) + 1;
            length[slot] = 0;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && text[j] != ' ' && text[j] != ',') ++j;
        first[slot] = static_cast<int>(i) + 1;
        last[slot] = static_cast<int>(j);
        length[slot] = static_cast<int>(j - i);
        i = j + 1;  // the blank or comma that ended the word goes with it
    }
}

void KVLIST(std::string_view text, int m, int& count, std::span<char> keys,
            std::span<int> vfirst, std::span<int> vlast, std::span<int> vlength) {
    const int limit = capacity(m, keys, vfirst, vlast, vlength);
    const int n = last_non_blank(text);
    // 1-based character access; every caller stays within 1..n.
    auto ch = [&](int pos) { return text[static_cast<std::size_t>(pos) - 1]; };
    count = 0;
    int search = 2;
    while (count < limit) {
        int eq = 0;
        for (int i = search; i <= n; ++i) {
            if (ch(i) == '=') {
                eq = i;
                break;
            }
        }
        if (eq == 0) break;
        const auto slot = static_cast<std::size_t>(count++);

        int key_pos = eq - 1;
        if (ch(key_pos) == ' ' && eq >= 3) --key_pos;
        const bool single_letter =
            key_pos == 1 || ch(key_pos - 1) == ' ' || ch(key_pos - 1) == ',';
        keys[slot] = single_letter ? ch(key_pos) : ' ';

        const int start = eq + 1;
        vfirst[slot] = start;
        if (eq == n) {
            vlast[slot] = start;
            vlength[slot] = 0;
            break;
        }
        int sep = 0;
        for (int i = start; i <= n; ++i) {
            if (ch(i) == ',' || ch(i) == '=') {
                sep = i;
                break;
            }
        }
        if (sep == 0) {
            vlast[slot] = n;
            vlength[slot] = n - start + 1;
            break;
        }
        int end = sep;  // the value ends just before this position
        if (ch(sep) == '=') {
            // The next item's "=": the value ends at the last blank or comma
            // before the next key letter, searching back no further than the
            // value's start; with none, just before that key letter.
            end = std::max(sep - 1, start);
            for (int i = sep - 2; i >= start; --i) {
                if (ch(i) == ' ' || ch(i) == ',') {
                    end = i;
                    break;
                }
            }
        }
        vlast[slot] = end - 1;
        vlength[slot] = end - start;
        search = end;
    }
}
