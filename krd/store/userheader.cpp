/*
 * Packs label and item texts into the words of a user header and reads them back. ZSTFH appends
 * pairs behind the text already there and rewrites the length last; ZFHGET unpacks the text and
 * scans it once, either for a set of labels or for one pair from a given position. Both take the
 * end of the text from the 4 digits in front. Nothing is kept between calls: the caller carries
 * nheadu and position along.
 */
#include "krd/store/userheader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "krd/store/krdlib.h"
#include "support/fixtext.h"
#include "support/numtext.h"
#include "support/packed.h"

namespace {

constexpr int kCountChars = 4;     // characters of the length field
constexpr int32_t kMaxLength = 9999;  // the largest length 4 digits hold
constexpr std::size_t kWorkChars = 60;  // longest label or item the reader takes

// Words a header of item-text length L uses.
int32_t words_for(int32_t length) { return (length - 1) / 4 + 2; }

// The item-text length held in the first 4 characters; false when they are
// not a number.
bool read_length(std::span<const int32_t> header, int32_t& length) {
    if (header.empty()) return false;
    std::array<char, kCountChars> digits{};
    PCKTXT(header, 1, kCountChars, digits, 1);
    int status = 0;
    length = TXTTOI(std::string_view(digits.data(), digits.size()), 1, kCountChars, status);
    return status == 0;
}

// Copies src into dst, cut or blank-padded; true when it was cut.
bool put_cut(std::span<char> dst, std::string_view src) {
    const std::size_t n = std::min(src.size(), dst.size());
    std::copy_n(src.begin(), n, dst.begin());
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), ' ');
    return src.size() > dst.size();
}

// The trimmed text, or an empty view for a blank one.
void trace_exit(int status, std::span<const int32_t> header, int32_t nheadu) {
    krd_msg("(T5,A,I5,A,I6,A)", "----Exit ZSTFH, STATUS:", status, ",  NHEAD:", nheadu, ",  Header:");
    constexpr int kWordsPerLine = 18;
    constexpr int kMaxLines = 20;
    // When ZSTFH fails, nheadu is still the caller's own number, so it is held to the array before
    // words are read.
    const int words = std::clamp<int32_t>(nheadu, 0, static_cast<int32_t>(header.size()));
    std::string text(static_cast<std::size_t>(words) * 4, ' ');
    WRDTXT(header, text, words);
    for (int line = 0; line < kMaxLines && line * kWordsPerLine < words; ++line) {
        const auto from = static_cast<std::size_t>(line * kWordsPerLine * 4);
        krd_msg("(1X,A)", std::string_view(text).substr(from, kWordsPerLine * 4));
    }
}

}  // namespace

void ZSTFH(std::span<const std::string_view> labels, std::span<const std::string_view> items,
           int32_t nitem, std::span<int32_t> header, int32_t khead, int32_t& nheadu, int& status) {
    const int32_t pairs =
        std::min<int32_t>(nitem, static_cast<int32_t>(std::min(labels.size(), items.size())));
    if (KRDSET.MLEVEL >= kLvBlockTrace) {
        krd_msg("(T5,A,I6,A,I6,A,I6)", "-----KRD---- Enter ZSTFH;  KHEADU:", khead, ",  NHEADU:", nheadu,
                ",  NITEM:", nitem);
        for (int32_t i = 0; i < pairs; ++i)
            krd_msg("(A,I4,A,A,A,A)", " Number", i + 1, ",  Label: ", labels[static_cast<std::size_t>(i)],
                    ",  Item: ", items[static_cast<std::size_t>(i)]);
    }
    auto finish = [&](int st) {
        status = st;
        if (KRDSET.MLEVEL >= kLvBlockTrace) trace_exit(status, header, nheadu);
    };
    if (pairs <= 0) return finish(5);

    const int32_t room = std::min<int32_t>(khead, static_cast<int32_t>(header.size()));
    int32_t length = 0;
    // nheadu only tells a new header from a used one; where the next pair goes comes from the
    // stored digits. With 0 the old words are not read.
    if (nheadu != 0 && (!read_length(header, length) || length < 0)) return finish(4);

    for (int32_t i = 0; i < pairs; ++i) {
        const std::string_view label = stripped(labels[static_cast<std::size_t>(i)]);
        if (label.empty()) return finish(1);
        const std::string_view item = stripped(items[static_cast<std::size_t>(i)]);
        if (item.empty()) return finish(2);
        // The 3 counts the ":" and the "; ". UNITS with CFS in a new header gives 5 + 3 + 3 = 11
        // characters and words_for(11) = 10 / 4 + 2 = 4 words; the next pair then starts at
        // character 16. The sum is tested against kMaxLength before it is narrowed to 32 bits.
        const auto grown = static_cast<int64_t>(length) + static_cast<int64_t>(label.size()) +
                           static_cast<int64_t>(item.size()) + 3;
        if (grown > kMaxLength || words_for(static_cast<int32_t>(grown)) > room) return finish(3);
        const std::string pair = std::string(label) + ":" + std::string(item) + "; ";
        TXTPCK(pair, 1, static_cast<int>(pair.size()), header, kCountChars + length + 1);
        length = static_cast<int32_t>(grown);
    }

    // The length goes in only after all pairs have fitted; written earlier, a later refusal would
    // leave it out of step with nheadu. 11 is stored as 0011.
    std::array<char, kCountChars> digits{};
    ITOTXT(length, digits, 1, kCountChars);
    std::replace(digits.begin(), digits.end(), ' ', '0');
    TXTPCK(std::string_view(digits.data(), digits.size()), 1, kCountChars, header, 1);
    nheadu = words_for(length);
    finish(0);
}

void ZFHGET(std::span<const std::span<char>> labels, std::span<const std::span<char>> items,
            int32_t nitem, int32_t& position, std::span<const int32_t> header, int32_t nheadu,
            int& status) {
    if (nheadu <= 0) {
        status = -1;
        return;
    }
    status = 0;
    const bool one_pair = nitem == 0;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<int32_t>(nitem, 0, static_cast<int32_t>(std::min(labels.size(), items.size()))));
    if (one_pair && position < 0) {
        status = -2;
        return;
    }
    // Blanked before the header is judged, so a lookup that fails from here on leaves no old text
    // in items.
    for (std::size_t i = 0; i < wanted; ++i) put_cut(items[i], "");

    int32_t length = 0;
    if (!read_length(header, length)) {
        status = -1;
        return;
    }
    const int32_t words = std::min<int32_t>(nheadu, static_cast<int32_t>(header.size()));
    if (length <= 0 || words_for(length) > words || (one_pair && position >= length && position > 0)) {
        status = -2;
        return;
    }
    std::string text(static_cast<std::size_t>(length), ' ');
    PCKTXT(header, kCountChars + 1, length, text, 1);

    std::string label, item;
    bool in_item = false;
    std::vector<bool> received(wanted, false);
    std::size_t nreceived = 0;
    const std::size_t start = one_pair && position > 0 ? static_cast<std::size_t>(position - 1) : 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char ch = text[i];
        if (!in_item && ch == ':') {
            in_item = true;
            continue;
        }
        // Only the first ":" splits: a later one stays in the item, and a ";" met before any ":"
        // becomes part of the label.
        if (!in_item || ch != ';') {
            std::string& work = in_item ? item : label;
            if (work.size() >= kWorkChars) {
                status = 4;
                return;
            }
            work += ch;
            continue;
        }
        // A pair is complete; the blank after its ";" is skipped.
        if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        if (one_pair) {
            // This mode needs at least one text in both labels and items, though nitem is 0.
            if (put_cut(labels[0], label)) status = 2;
            if (put_cut(items[0], item)) status = 2;
            // i stands on the blank after the ";". With two pairs of 11 characters the length is
            // 22: the first pair leaves i = 10 and next = 12, the second i = 21 and next = 23,
            // past the text, so position becomes -1.
            const auto next = static_cast<int32_t>(i + 2);  // 1-based position after the pair
            position = next < length ? next : -1;
            return;
        }
        // A label asked for twice is filled twice. A label stored twice gives the last item read
        // before the scan stops: in "A:1; A:2; B:3; " asking for A and B gives 2 for A, asking for
        // A alone gives 1.
        for (std::size_t k = 0; k < wanted; ++k) {
            const std::string_view want(labels[k].data(), labels[k].size());
            if (want.substr(0, static_cast<std::size_t>(NBLAST(want))) != label) continue;
            if (put_cut(items[k], item)) status = 2;
            if (!received[k]) {
                received[k] = true;
                ++nreceived;
            }
        }
        if (nreceived == wanted) return;
        label.clear();
        item.clear();
        in_item = false;
    }
    if (one_pair) position = -1;
}
