/*
 * Moves characters and single bits between texts and arrays of 32-bit words. TXTPCK, PCKTXT and
 * BITGS go character by character through PCKGET and PCKPUT, whose position mapping falls back on
 * packed_byte_checked when the inline shortcut does not apply. WRDTXT and TXTWRD work on whole
 * words and turn to the character routines when IBSWAP is set. All of them depend on the shared
 * BKDATW block at the time of the call, so changing it between packing and unpacking changes which
 * byte a position means.
 */
#include "support/packed.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "support/abort.h"
#include "support/units.h"

BkdatwBlock BKDATW{4, 4, 8, 0, 0, 32, 4, 1, 1, 2};

namespace {

constexpr int kWordBytes = static_cast<int>(sizeof(int32_t));

using WordBytes = std::array<unsigned char, sizeof(int32_t)>;

// memcpy keeps the bytes in address order, so b[0] is the lowest-addressed byte whatever the
// processor's own byte order.
WordBytes bytes_of(int32_t word) {
    WordBytes b;
    std::memcpy(b.data(), &word, sizeof word);
    return b;
}

int32_t word_of(const WordBytes& b) {
    int32_t word;
    std::memcpy(&word, b.data(), sizeof word);
    return word;
}

constexpr std::string_view kOutsideArray = " ERROR - PACKED CHARACTER POSITION OUTSIDE ITS WORD ARRAY";

[[noreturn]] void fatal(std::string_view message) {
    unit_write(kConsoleOut, message);
    ABORT();
}

// Characters per word must be set and must fit in one 32-bit word; anything
// else means the constants block is unusable.
int checked_per_word(int32_t per_word) {
    if (per_word < 2 || per_word > kWordBytes) fatal(" ERROR - BLOCK DATA BKDATW NOT LOADED");
    return per_word;
}


// 0-based index of 1-based text position pos, or -1 when outside the text.
std::ptrdiff_t text_index(long long pos, std::size_t size) {
    return pos >= 1 && pos <= static_cast<long long>(size) ? static_cast<std::ptrdiff_t>(pos - 1)
                                                           : -1;
}

}  // namespace

// With NCPW 4 and IBSWAP set, n = 6 gives word index 1, r = 1, k = 2, hence memory byte 6. The
// word index is scaled by the full word size, not by NCPW, so with fewer characters per word the
// remaining bytes are skipped.
std::size_t packed_byte_checked(std::size_t nwords, int n) {
    const int ncpw = checked_per_word(BKDATW.NCPW);
    // n < 1 needs its own test: for n = 0 the division truncates to 0 and would pass as the first
    // word.
    if (n < 1 || static_cast<std::size_t>((n - 1) / ncpw) >= nwords) {
        fatal(kOutsideArray);
    }
    const int r = (n - 1) % ncpw;
    const int k = BKDATW.IBSWAP == 0 ? r : ncpw - 1 - r;
    return static_cast<std::size_t>((n - 1) / ncpw) * sizeof(int32_t) + static_cast<std::size_t>(k);
}

void PackedBytes::outside() { fatal(kOutsideArray); }

void TXTPCK(std::string_view text, int p, int c, std::span<int32_t> words, int b) {
    for (int k = 0; k < c; ++k) {
        const std::ptrdiff_t t = text_index(static_cast<long long>(p) + k, text.size());
        // A skipped text position still uses up its character: with p = 0, text(1) goes to
        // character b + 1, not b.
        if (t < 0) continue;
        PCKPUT(words, b + k, static_cast<unsigned char>(text[static_cast<std::size_t>(t)]));
    }
}

void PCKTXT(std::span<const int32_t> words, int b, int c, std::span<char> text, int p) {
    if (b < 0) {
        PCKNOP();
        return;
    }
    for (int k = 0; k < c; ++k) {
        const std::ptrdiff_t t = text_index(static_cast<long long>(p) + k, text.size());
        // Skipping before PCKGET means a word position is checked only when its character has a
        // place in the text.
        if (t < 0) continue;
        int code = 0;
        PCKGET(words, b + k, code);
        text[static_cast<std::size_t>(t)] = static_cast<char>(code);
    }
}

void WRDTXT(std::span<const int32_t> words, std::span<char> text, int m) {
    const int ncpww = checked_per_word(BKDATW.NCPWW);
    // A negative m is raised to 0 before the cast, which would otherwise turn it into a huge
    // count.
    const auto nwords = std::min<std::size_t>(static_cast<std::size_t>(std::max(m, 0)), words.size());
    for (std::size_t i = 0; i < nwords; ++i) {
        const WordBytes b = bytes_of(words[i]);
        for (std::size_t j = 0; j < static_cast<std::size_t>(ncpww); ++j) {
            const std::size_t t = i * static_cast<std::size_t>(ncpww) + j;
            if (t < text.size()) text[t] = static_cast<char>(b[j]);
        }
    }
    // The loop above copied in address order; with reversed words this second pass overwrites the
    // same text, so bytes "DCBA" end up as "ABCD".
    if (BKDATW.IBSWAP != 0) {
        const auto count = std::min(nwords * static_cast<std::size_t>(ncpww), text.size());
        PCKTXT(words, 1, static_cast<int>(count), text, 1);
    }
}

void TXTWRD(std::string_view text, std::span<int32_t> words, int m) {
    const auto ncpww = static_cast<std::size_t>(checked_per_word(BKDATW.NCPWW));
    const auto nwords = std::min<std::size_t>(static_cast<std::size_t>(std::max(m, 0)), words.size());
    for (std::size_t i = 0; i < nwords; ++i) {
        const std::size_t start = i * ncpww;
        if (start >= text.size()) break;
        auto char_at = [&](std::size_t j) {
            return static_cast<unsigned char>(start + j < text.size() ? text[start + j] : ' ');
        };
        if (BKDATW.IBSWAP == 0) {
            // Starting from the word's present bytes keeps those beyond NCPWW unchanged.
            WordBytes b = bytes_of(words[i]);
            for (std::size_t j = 0; j < ncpww; ++j) b[j] = char_at(j);
            words[i] = word_of(b);
        } else {
            for (std::size_t j = 0; j < ncpww; ++j) {
                PCKPUT(words, static_cast<int>(start + j + 1), char_at(j));
            }
        }
    }
}

void BITGS(std::span<int32_t> words, int n, int& value, bool get) {
    // Tested here because n = 0 would yield byte 1 and bit -1, which PCKGET would not catch.
    if (n < 1) fatal(kOutsideArray);
    const int byte_no = (n - 1) / 8 + 1;
    const int bit = (n - 1) % 8;
    int code = 0;
    PCKGET(words, byte_no, code);
    if (get) {
        value = BITTST(code, bit) ? 1 : 0;
        return;
    }
    // Only this bit of the fetched byte changes, so its seven neighbours are stored back as they
    // were; n = 11 is bit 2 of byte 2.
    code = value != 0 ? (code | (1 << bit)) : (code & ~(1 << bit));
    PCKPUT(words, byte_no, code);
}

bool BITTST(int32_t word, int bit) {
    // Shifting a 32-bit value by a negative count or by 32 or more is undefined, so such bits read
    // as clear.
    if (bit < 0 || bit > 31) return false;
    return ((static_cast<uint32_t>(word) >> bit) & 1u) != 0;
}

void PCKNOP() {}
