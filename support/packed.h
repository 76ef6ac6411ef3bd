// Packed text and bits: characters and bits kept inside arrays of 32-bit
// words, in either byte order.
//
// Character n (from 1) of a word array lives in word (n-1)/NCPW + 1 at byte
// k of that word, bytes numbered 1..NCPW by increasing address:
// k = (n-1) mod NCPW + 1 when IBSWAP is 0, k = NCPW - (n-1) mod NCPW when it
// is not. Bit n (from 1) is bit (n-1) mod 8, from the least significant end,
// of byte (n-1)/8 + 1 in that same character order.
//
// A character or bit position outside the word array is a caller fault: the
// routine writes a line naming it to the console and calls ABORT, so no
// memory outside the array is ever touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The packing constants, one block for the whole program. The KRD library
// sets IBSWAP while it works on a file of the other byte order and must put
// it back to 0 afterwards.
struct BkdatwBlock {
    int32_t NCMW;     // characters per machine word
    int32_t NCPW;     // characters per word for PCKGET/PCKPUT and word counts
    int32_t word3;    // not read
    int32_t IBSWAP;   // 0: first character in the lowest-addressed byte; else reversed
    int32_t word5;    // not read
    int32_t word6;    // not read
    int32_t NCPWW;    // characters per word for WRDTXT/TXTWRD
    int32_t word8;    // not read
    int32_t word9;    // not read
    int32_t NWPD;     // 32-bit words per double-precision value
};
static_assert(sizeof(BkdatwBlock) == 10 * sizeof(int32_t));

extern BkdatwBlock BKDATW;

// The memory byte (from 0) of the word array that holds character n, for
// any settings of BKDATW; a position outside the array, or unusable
// settings, stop the program as above.
std::size_t packed_byte_checked(std::size_t nwords, int n);

// The same, inline for the usual four characters a word: character n is
// memory byte n - 1, or its mirror within the word when IBSWAP is set.
inline std::size_t packed_byte(std::size_t nwords, int n) {
    if (BKDATW.NCPW == 4 && n >= 1 && static_cast<std::size_t>(n - 1) < 4 * nwords) {
        const auto i = static_cast<std::size_t>(n - 1);
        return BKDATW.IBSWAP == 0 ? i : i ^ 3U;
    }
    return packed_byte_checked(nwords, n);
}

// code = the 8-bit code (0..255) of character n of the words.
inline void PCKGET(std::span<const int32_t> words, int n, int& code) {
    code = std::to_integer<int>(std::as_bytes(words)[packed_byte(words.size(), n)]);
}
// Stores the low 8 bits of code as character n; the word's other bytes stay.
inline void PCKPUT(std::span<int32_t> words, int n, int code) {
    std::as_writable_bytes(words)[packed_byte(words.size(), n)] = static_cast<std::byte>(code & 0xFF);
}

// Characters of one word array with the byte order taken once, for loops
// over a whole block: get(n) is PCKGET's code of character n. Made only
// while BKDATW holds four characters a word (usable()); a position outside
// the array stops the program as above.
class PackedBytes {
public:
    static bool usable() { return BKDATW.NCPW == 4; }
    explicit PackedBytes(std::span<const int32_t> words)
        : bytes_(std::as_bytes(words)), flip_(BKDATW.IBSWAP == 0 ? 0U : 3U) {}
    int get(int64_t n) const {
        const auto i = static_cast<std::size_t>(n - 1);
        if (n < 1 || i >= bytes_.size()) outside();
        return std::to_integer<int>(bytes_[i ^ flip_]);
    }

private:
    [[noreturn]] static void outside();
    std::span<const std::byte> bytes_;
    std::size_t flip_;
};
// Characters text(p..p+c-1) go to characters b..b+c-1 of the words. Text
// positions outside the text are not stored.
void TXTPCK(std::string_view text, int p, int c, std::span<int32_t> words, int b);
// text(p..p+c-1) = characters b..b+c-1 of the words. A negative b does
// nothing; text positions outside the text are not written.
void PCKTXT(std::span<const int32_t> words, int b, int c, std::span<char> text, int p);
// text(1..NCPWW*m) = the characters of words 1..m in packed-text order.
// Nothing is written past the text's size, nothing read past the words.
void WRDTXT(std::span<const int32_t> words, std::span<char> text, int m);
// Words 1..m = the text's characters in packed-text order, NCPWW per word. A
// word whose characters run past the text's end is blank-filled; words that
// start after the text's end, or lie past the array, keep their values.
void TXTWRD(std::string_view text, std::span<int32_t> words, int m);
// get true: value = 1 when bit n is set, else 0. get false: bit n is set when
// value is not 0, cleared when it is 0.
void BITGS(std::span<int32_t> words, int n, int& value, bool get);
// True when bit `bit` (0 = least significant) of the word is set.
bool BITTST(int32_t word, int bit);
// Does nothing; PCKTXT calls it for a negative character position.
void PCKNOP();
