#include "support/packed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::array<unsigned char, 4>;

Bytes bytes_of(int32_t w) {
    Bytes b;
    std::memcpy(b.data(), &w, 4);
    return b;
}

int32_t word_of(Bytes b) {
    int32_t w;
    std::memcpy(&w, b.data(), 4);
    return w;
}

// Runs every test in both byte orders and puts the constants back afterwards.
class Packed : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { BKDATW.IBSWAP = GetParam(); }
    void TearDown() override { BKDATW = saved_; }

    bool swapped() const { return GetParam() != 0; }
    // Address index (0-based) of character j (0-based) within its word.
    std::size_t byte_index(std::size_t j) const { return swapped() ? 3 - j : j; }

    BkdatwBlock saved_ = BKDATW;
};

TEST_P(Packed, CharacterPlaces) {
    std::vector<int32_t> w(2, 0x20202020);
    TXTPCK("ABCDEFGH", 1, 8, w, 1);
    const std::string text = "ABCDEFGH";
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(bytes_of(w[n / 4])[byte_index(n % 4)], text[n]) << "character " << n + 1;
        int code = -1;
        PCKGET(w, static_cast<int>(n) + 1, code);
        EXPECT_EQ(code, text[n]);
    }
    // the first character sits in the lowest-addressed byte, or the highest
    EXPECT_EQ(w[0], swapped() ? word_of({'D', 'C', 'B', 'A'}) : word_of({'A', 'B', 'C', 'D'}));
}

TEST_P(Packed, GetGivesUnsignedCodes) {
    std::vector<int32_t> w{word_of({0xFF, 0x80, 0x00, 0x7F})};
    int code = 0;
    PCKGET(w, 1, code);
    EXPECT_EQ(code, swapped() ? 0x7F : 0xFF);
    PCKGET(w, 2, code);
    EXPECT_EQ(code, swapped() ? 0x00 : 0x80);
}

TEST_P(Packed, PutChangesExactlyOneByte) {
    const std::vector<int32_t> before{0x11223344, 0x55667788, 0x0A0B0C0D};
    std::vector<int32_t> w = before;
    PCKPUT(w, 6, 0x1E9);  // only the low 8 bits are stored
    EXPECT_EQ(w[0], before[0]);
    EXPECT_EQ(w[2], before[2]);
    Bytes expect = bytes_of(before[1]);
    expect[byte_index(1)] = 0xE9;
    EXPECT_EQ(bytes_of(w[1]), expect);
}

TEST_P(Packed, TextAndWordsRoundTrip) {
    const std::vector<int32_t> words{0x01020304, -1, 0x7F00FF80, static_cast<int32_t>(0x80000000u)};
    std::string text(16, '?');
    WRDTXT(words, text, 4);
    std::vector<int32_t> back(4, 0);
    TXTWRD(text, back, 4);
    EXPECT_EQ(back, words);

    // the text follows the packed-text order, as PCKGET reads it
    for (int n = 1; n <= 16; ++n) {
        int code = 0;
        PCKGET(words, n, code);
        EXPECT_EQ(static_cast<unsigned char>(text[static_cast<std::size_t>(n) - 1]), code) << n;
    }

    std::string again(16, ' ');
    WRDTXT(back, again, 4);
    EXPECT_EQ(again, text);
}

TEST_P(Packed, ShortTextIntoWords) {
    const int32_t untouched = 0x5A5A5A5A;
    std::vector<int32_t> w(3, untouched);
    TXTWRD("ABCDEF", w, 3);
    EXPECT_EQ(w[2], untouched);  // starts after the text's end
    std::string text(8, '?');
    PCKTXT(w, 1, 8, text, 1);
    EXPECT_EQ(text, "ABCDEF  ");  // word 2 blank-filled

    std::vector<int32_t> two(2, untouched);
    TXTWRD("ABCDEF", two, 2);
    EXPECT_EQ(two[1], w[1]);
}

TEST_P(Packed, StaysInsideTextsAndWords) {
    const std::vector<int32_t> words{word_of({'A', 'B', 'C', 'D'}), word_of({'E', 'F', 'G', 'H'})};

    // WRDTXT: the text's size bounds what is written, the array what is read
    std::string buf(8, '#');
    WRDTXT(words, std::span(buf).first(6), 2);
    EXPECT_EQ(buf.substr(6), "##");
    buf.assign(12, '#');
    WRDTXT(words, buf, 3);
    EXPECT_EQ(buf.substr(8), "####");

    // TXTWRD: words past the array are not touched
    std::vector<int32_t> w(3, 7);
    TXTWRD("ABCDEFGHIJKL", std::span(w).first(2), 3);
    EXPECT_EQ(w[2], 7);

    // PCKTXT and TXTPCK skip text positions outside the text
    std::string t(4, '#');
    PCKTXT(words, 1, 8, std::span(t).first(3), 2);
    EXPECT_EQ(t[0], '#');
    EXPECT_EQ(t[3], '#');
    std::vector<int32_t> target(2, 0);
    TXTPCK("XY", 1, 8, target, 1);
    EXPECT_EQ(target[1], 0);

    // a negative character position does nothing
    std::string n(4, '#');
    PCKTXT(words, -1, 4, n, 1);
    EXPECT_EQ(n, "####");
}

TEST_P(Packed, Bits) {
    std::vector<int32_t> w(2, 0);
    int v = 5;
    BITGS(w, 9, v, false);
    // bit 0 of byte 2 in character order
    Bytes expect{0, 0, 0, 0};
    expect[byte_index(1)] = 1;
    EXPECT_EQ(bytes_of(w[0]), expect);
    EXPECT_EQ(w[1], 0);

    for (int n : {8, 9, 10, 33}) {
        int got = -7;
        BITGS(w, n, got, true);
        EXPECT_EQ(got, n == 9 ? 1 : 0) << n;
    }

    v = 0;
    BITGS(w, 9, v, false);
    EXPECT_EQ(w[0], 0);

    v = 1;
    BITGS(w, 64, v, false);  // last bit of the array
    expect = {0, 0, 0, 0};
    expect[byte_index(3)] = 0x80;
    EXPECT_EQ(bytes_of(w[1]), expect);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Packed, ::testing::Values(0, -1),
                         [](const auto& info) { return info.param == 0 ? "Native" : "Swapped"; });

TEST(PackedBits, NativeOrderIsTheWordFromItsLeastSignificantEnd) {
    ASSERT_EQ(BKDATW.IBSWAP, 0);
    for (int n = 1; n <= 32; ++n) {
        std::vector<int32_t> w(1, 0);
        int one = 1;
        BITGS(w, n, one, false);
        EXPECT_EQ(static_cast<uint32_t>(w[0]), 1u << (n - 1)) << n;
    }
}

TEST(PackedBits, Bittst) {
    struct Case {
        int32_t word;
        int bit;
        bool set;
    };
    const Case cases[] = {
        {1, 0, true},   {2, 0, false},  {2, 1, true}, {INT32_MIN, 31, true},
        {-1, 32, false}, {-1, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(BITTST(c.word, c.bit), c.set) << c.word << " " << c.bit;
}

TEST(PackedConstants, InitialValues) {
    EXPECT_EQ(BKDATW.NCMW, 4);
    EXPECT_EQ(BKDATW.NCPW, 4);
    EXPECT_EQ(BKDATW.IBSWAP, 0);
    EXPECT_EQ(BKDATW.NCPWW, 4);
    EXPECT_EQ(BKDATW.NWPD, 2);
}

// Caller faults stop the program rather than touch memory outside the array.
TEST(PackedDeathTest, FaultsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<int32_t> w(2, 0);
    int code = 0;
    EXPECT_EXIT(PCKGET(w, 9, code), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PCKPUT(w, 0, 65), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BITGS(w, 65, code, true), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            BKDATW.NCPW = 0;
            PCKGET(w, 1, code);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            BKDATW.NCPWW = 8;  // more characters than a 32-bit word holds
            std::string t(8, ' ');
            WRDTXT(w, t, 1);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
