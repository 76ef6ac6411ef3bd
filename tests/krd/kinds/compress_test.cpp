/*
 * Runs blocks of floats through ZCMPRS and back through ZUNCMP, and pins the header bytes, the
 * stored codes and the status values on the way. The compress helper turns a Settings into a
 * Compressed block, which a test inspects or alters and then hands to uncompress. PCKGET and
 * PCKPUT reach single bytes of the word arrays, numbered from 1. BKDATW.IBSWAP is shared state: a
 * block has to be written, patched and read under one value of it, and the fixture sets it back to
 * 0. ZR2PAK and ZR2UNP are also tested alone, one number at a time.
 */
#include "krd/kinds/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/packed.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The byte number n counts from 1, so the first byte of the second word is n = 5. Going through
// PCKGET instead of memory keeps the tests on the same byte numbering as the header layout.
int byte_at(std::span<const int32_t> w, int n) {
    int c = 0;
    PCKGET(w, n, c);
    return c;
}

// The four bytes of a float in memory order.
std::array<int, 4> bytes_of(float v) {
    // Unsigned char keeps the high bytes positive: 1.0f holds a byte 0x80, which has to come out
    // as 128 to match byte_at, where a signed char would give -128.
    std::array<unsigned char, 4> b{};
    std::memcpy(b.data(), &v, 4);
    return {b[0], b[1], b[2], b[3]};
}

// Reverses the bytes of a word, 0x01020304 becoming 0x04030201. The casts keep the reversal itself
// in unsigned arithmetic.
int32_t bswap(int32_t w) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w))); }

// One compressed block with all that ZCMPRS returns. Tests may alter it before reading it back, so
// it owns its storage and copies deeply.
struct Compressed {
    int32_t status = 0;
    // The fill pattern is not zero, so a zero byte expected in the header or data proves that the
    // routine wrote it. The form with parentheses matters: braces would make a vector of two
    // elements.
    std::vector<int32_t> data = std::vector<int32_t>(200, 0x5A5A5A5A);
    std::vector<int32_t> header = std::vector<int32_t>(300, 0x5A5A5A5A);
    // Starts at -1, which no successful call returns, so a length left unset shows up in the
    // comparisons.
    int32_t data_length = -1;
    int32_t NCHEAD = -1;
    float base = 0.0f;
    int32_t delta_size = 0;
};

// Inputs of one ZCMPRS call. Tests name the fields they need and leave the rest at their defaults;
// method has no default and is named each time.
struct Settings {
    int32_t method;
    int32_t precision = 0;
    float base = 0.0f;
    bool base_given = false;
    int32_t delta_size = 0;
    // Both rooms are in words and match the vector sizes in Compressed. A smaller value provokes a
    // room error without shrinking the vector; a larger one would let the routine write past the
    // end, so raise the sizes there first.
    int32_t data_room = 200;
    int32_t header_room = 300;
};

// Base and delta size go in and come back through the same variables, so the settings are copied
// into the result first and the caller's Settings stays unchanged.
Compressed compress(const std::vector<float>& values, const Settings& s) {
    Compressed c;
    c.base = s.base;
    c.delta_size = s.delta_size;
    ZCMPRS(values, static_cast<int32_t>(values.size()), s.method, c.base, s.base_given, c.delta_size,
           s.precision, c.data, c.data_length, s.data_room, c.header, c.NCHEAD, s.header_room, c.status);
    return c;
}

struct Uncompressed {
    int32_t status = 0;
    int32_t nvals = 0;
    int32_t data_length = 0;
    std::vector<float> values;
};

// Takes the block by value, so a test can go on using its own copy whatever the call does to the
// data or header.
Uncompressed uncompress(Compressed c, int32_t value_room = 1000, int32_t first = 1) {
    Uncompressed u;
    // The vector keeps 1000 elements even when value_room is smaller, so a low room tests the
    // check alone. The 7.0 fill marks elements that were not written.
    u.values.assign(1000, 7.0f);
    // ZUNCMP changes this length: a block of 33 equal values goes in with one data word and comes
    // back with 3. The original in c is kept apart from it.
    u.data_length = c.data_length;
    // The room passed for the data is the size of the whole vector, not the used length, so
    // clearing the vector is enough to test for no room.
    ZUNCMP(u.values, value_room, first, u.nvals, c.data, u.data_length, static_cast<int32_t>(c.data.size()),
           c.header, c.NCHEAD, u.status);
    return u;
}

class Compress : public ::testing::Test {
protected:
    // The reset belongs here and not at the end of a test, because a failed ASSERT leaves the test
    // body early and would otherwise pass the swapped order on to the next test.
    void TearDown() override { BKDATW.IBSWAP = 0; }
};

TEST_F(Compress, DeltaWorkedExampleFixesEveryHeaderByte) {
    const std::vector<float> values{1.004f, 1.006f, -901.0f, 2.5f};
    // Precision -2 means hundredths. The base is the smallest value rounded, 1.00, so the codes
    // are 0 for 1.00, 1 for 1.01, 255 for the missing value and (2.50 - 1.00) / 0.01 = 150 = 0x96.
    // Four one-byte codes fill one word.
    const Compressed c = compress(values, {.method = 2, .precision = -2});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.NCHEAD, 9);
    EXPECT_EQ(c.data_length, 1);
    EXPECT_EQ(c.base, 1.0f);
    EXPECT_EQ(c.delta_size, 1);
    const std::array<int, 4> base = bytes_of(1.0f);
    const std::array<int, 4> count = bytes_of(std::bit_cast<float>(int32_t{4}));  // N, a whole word
    // The third byte of each lettered section is its length, counted from the letter: 8 + 13 + 4 +
    // 7 = 32 bytes, then E padded to a whole word gives 36 bytes, or 9 words. Byte 12 is the code
    // size and byte 13 the precision plus 10, here 8.
    const std::vector<int> expected{
        'C', 16, 8, 2, count[0], count[1], count[2], count[3],              // 1-8
        'D', 16, 13, 1, 8, 0, 4, base[0], base[1], base[2], base[3], 0, 0,  // 9-21
        'S', 16, 4, 0,                                                      // 22-25
        'R', 16, 7, 0, 0, 0, 0,                                             // 26-32
        'E', 0, 0, 0};                                                      // 33-36
    for (int n = 1; n <= 36; ++n) EXPECT_EQ(byte_at(c.header, n), expected[static_cast<std::size_t>(n - 1)]) << n;
    EXPECT_EQ((std::array<int, 4>{byte_at(c.data, 1), byte_at(c.data, 2), byte_at(c.data, 3), byte_at(c.data, 4)}),
              (std::array<int, 4>{0x00, 0x01, 0xFF, 0x96}));

    const Uncompressed u = uncompress(c);
    ASSERT_EQ(u.status, 0);
    ASSERT_EQ(u.nvals, 4);
    EXPECT_EQ(u.values[0], 1.0f);
    EXPECT_EQ(u.values[1], 1.01f);
    EXPECT_EQ(u.values[2], -901.0f);
    EXPECT_EQ(u.values[3], 2.5f);
    EXPECT_EQ(u.values[4], 7.0f);  // nothing written past N
}

TEST_F(Compress, RepeatRemovalHeaderOf33EqualValues) {
    // 33 is the smallest count that needs a second bitmap word, so the test covers both the
    // crossing into it and the clear bits after N.
    const std::vector<float> values(33, 5.0f);
    const Compressed c = compress(values, {.method = 1});
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.NCHEAD, 11);
    EXPECT_EQ(c.data_length, 1);
    EXPECT_EQ(c.data[0], std::bit_cast<int32_t>(5.0f));
    const std::array<int, 4> n33 = bytes_of(std::bit_cast<float>(int32_t{33}));
    // A set bit marks a value equal to the one before it, lowest bit first. The first value has
    // none before it, so byte 33 is 0xFE, and value 33 is the lone bit in byte 37. R starts at
    // byte 26 and is 8 + 4 * 2 = 16 long, which puts E at byte 42.
    const std::vector<int> expected{
        'C', 16, 8, 1, n33[0], n33[1], n33[2], n33[3],   // 1-8
        'D', 16, 13, 0, 10, 0, 4, 0, 0, 0, 0, 0, 0,     // 9-21
        'S', 16, 4, 0,                                  // 22-25
        'R', 16, 16, 1, 0, 0, 0,                        // 26-32: length 8 + 4W, N mod 32
        0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0,          // 33-40: bitmap, bits after N clear
        0, 'E', 0, 0};                                  // 41-44
    for (int n = 1; n <= 44; ++n) EXPECT_EQ(byte_at(c.header, n), expected[static_cast<std::size_t>(n - 1)]) << n;

    const Uncompressed u = uncompress(c);
    ASSERT_EQ(u.status, 0);
    EXPECT_EQ(u.nvals, 33);
    EXPECT_EQ(u.data_length, 3);  // bitmap words plus one
    for (int i = 0; i < 33; ++i) EXPECT_EQ(u.values[static_cast<std::size_t>(i)], 5.0f);
}

// Values with runs of repeats and missing values, on a grid of hundredths.
std::vector<float> random_block(unsigned seed, int n) {
    // A fixed seed repeats the block on one library, but the distributions may give other numbers
    // elsewhere, so tests should not rely on particular values.
    std::mt19937 gen(seed);
    // Values run from 1.00 to 299.99, at most 29899 steps of a hundredth. That is too many for
    // one-byte codes at full spread and well inside two.
    std::uniform_int_distribution<int> cents(100, 29999);
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<float> v;
    while (static_cast<int>(v.size()) < n) {
        const int kind = pick(gen);
        // About one draw in ten gives each missing value. About three in ten start a run of 1 to
        // 10 copies, cut short so that the block ends at exactly n.
        const float x = kind == 0 ? -901.0f : kind == 1 ? -902.0f : static_cast<float>(cents(gen)) / 100.0f;
        for (int run = pick(gen) < 3 ? 1 + pick(gen) : 1; run > 0 && static_cast<int>(v.size()) < n; --run)
            v.push_back(x);
    }
    return v;
}

TEST_F(Compress, RoundTripsEveryMethodInBothByteOrders) {
    for (const int32_t swap : {0, -1}) {
        for (int32_t method = 1; method <= 5; ++method) {
            SCOPED_TRACE("method " + std::to_string(method) + " swap " + std::to_string(swap));
            BKDATW.IBSWAP = swap;
            // The seeds differ for each pair of method and byte order, so a failure in one pair
            // need not show in another.
            const std::vector<float> v = random_block(static_cast<unsigned>(method * 7 + swap), 150);
            const Compressed c = compress(v, {.method = method, .precision = -2});
            ASSERT_EQ(c.status, 0);
            EXPECT_EQ(c.header[1], 150);  // the count is a whole word in either order
            const Uncompressed u = uncompress(c);
            ASSERT_EQ(u.status, 0);
            ASSERT_EQ(u.nvals, 150);
            for (std::size_t i = 0; i < v.size(); ++i) {
                const float x = v[i], y = u.values[i];
                // Method 1 only drops repeats, so the bits must match. Methods 2 and 3 store steps
                // from a base with a single missing marker, so -902 comes back as -901. Methods 4
                // and 5 keep three digits: half a unit on a mantissa of 100 is 0.5 percent.
                if (method == 1) {
                    EXPECT_EQ(std::bit_cast<int32_t>(y), std::bit_cast<int32_t>(x)) << i;
                } else if ((method & 2) != 0 && (x == -901.0f || x == -902.0f)) {
                    EXPECT_EQ(y, -901.0f) << i;
                } else if ((method & 2) != 0) {
                    EXPECT_NEAR(y, x, 0.0001f) << i;
                } else {
                    EXPECT_NEAR(y, x, std::fabs(x) * 0.005f + 1e-6f) << i;
                }
            }
        }
    }
}

// Each code size decodes alike, with and without repeat removal, in both
// byte orders, missing values included. The store writes codes of one or
// two bytes; blocks of three- and four-byte codes are made here from
// two-byte ones.
TEST_F(Compress, EveryDeltaSizeDecodes) {
    const std::vector<float> v = random_block(5, 70);
    for (const int32_t swap : {0, -1}) {
        for (const int32_t method : {2, 3}) {
            for (int32_t size = 1; size <= 4; ++size) {
                SCOPED_TRACE("size " + std::to_string(size) + " method " + std::to_string(method) + " swap " +
                             std::to_string(swap));
                BKDATW.IBSWAP = swap;
                std::vector<float> w(v.size());  // whole hundredths of a small range
                // Keeping only the fraction leaves values from 0 to 1, at most 100 steps. One byte
                // then suffices, and the size used is the size asked for, which the assertion
                // below relies on.
                for (std::size_t i = 0; i < v.size(); ++i)
                    w[i] = v[i] == -901.0f || v[i] == -902.0f
                               ? -901.0f
                               : std::round(std::fmod(std::fabs(v[i]), 1.0f) * 100.0f) / 100.0f;
                Compressed c = compress(w, {.method = method, .precision = -2, .delta_size = std::min(size, 2)});
                ASSERT_EQ(c.status, 0);
                ASSERT_EQ(c.delta_size, std::min(size, 2));
                if (size > 2) {
                    // Counted from whole words, so an odd number of codes brings one padding code
                    // along. It is widened too and lies after the codes that ZUNCMP needs.
                    const int ncodes = (c.data_length * 4) / 2;
                    std::vector<int32_t> wide(c.data.size(), 0);
                    for (int i = 0; i < ncodes; ++i) {
                        // Codes lie low byte first. The missing marker is all ones at each size,
                        // so 0xFFFF must become 0xFF in every byte; an ordinary code such as 100
                        // becomes 100, 0, 0 in three bytes.
                        const int code = byte_at(c.data, 2 * i + 1) | byte_at(c.data, 2 * i + 2) << 8;
                        for (int k = 0; k < size; ++k)
                            PCKPUT(wide, size * i + k + 1, code == 0xFFFF ? 0xFF : k < 2 ? (code >> (8 * k)) & 0xFF : 0);
                    }
                    c.data = wide;
                    // Rounds up to whole words: 70 codes of three bytes are 210 bytes, or 53
                    // words.
                    c.data_length = (ncodes * size + 3) / 4;
                    // Byte 12 tells the reader the code size. Without this patch the widened codes
                    // would be read as two-byte ones.
                    PCKPUT(c.header, 12, size);
                }
                const Uncompressed u = uncompress(c);
                ASSERT_EQ(u.status, 0);
                ASSERT_EQ(u.nvals, 70);
                for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(u.values[i], w[i], 0.0001f) << i;
            }
        }
    }
}

TEST_F(Compress, CodesReachTheFileInOneByteOrder) {
    // A file of the other byte order has every word reversed on its way to
    // disk; its code bytes must then lie as a native file's do.
    const std::vector<float> v = random_block(11, 60);
    for (const int32_t method : {2, 4}) {
        BKDATW.IBSWAP = 0;
        const Compressed native = compress(v, {.method = method, .precision = -2, .delta_size = 2});
        BKDATW.IBSWAP = -1;
        const Compressed other = compress(v, {.method = method, .precision = -2, .delta_size = 2});
        ASSERT_EQ(native.status, 0);
        ASSERT_EQ(other.status, 0);
        ASSERT_EQ(other.data_length, native.data_length);
        // Word for word, the swapped data is the native data with its bytes reversed, so a
        // reversal on output brings the two into agreement.
        for (int32_t i = 0; i < native.data_length; ++i)
            EXPECT_EQ(bswap(other.data[static_cast<std::size_t>(i)]), native.data[static_cast<std::size_t>(i)]) << i;
    }
}

TEST_F(Compress, DeltaSizeAndBase) {
    struct Case {
        const char* name;
        std::vector<float> values;
        Settings s;
        // The code size used, which can exceed the size asked for; header byte 12 holds this one
        // and byte 25 the one asked.
        int32_t size;
        float base;           // returned in the caller's variable
        float header_base;    // bytes 16-19
        // Expected codes in the order of the values, a missing value being 255 in one byte.
        std::vector<int32_t> codes;
    };
    // The switch to two bytes comes at 254 steps, one short of the marker 255. With precision 1,
    // 1234 and 1251 round to 1230 and 1250, so the codes in tens are 0 and 2. A given base of 4.6
    // rounds to 5 in the header, while the caller's variable stays 4.6.
    const std::vector<Case> cases{
        {"one byte up to 253 steps", {0.0f, 2.53f}, {.method = 2, .precision = -2}, 1, 0.0f, 0.0f, {0, 253}},
        {"two bytes from 254 steps", {0.0f, 2.54f}, {.method = 2, .precision = -2}, 2, 0.0f, 0.0f, {0, 254}},
        {"two bytes asked", {3.0f, 4.0f}, {.method = 2, .delta_size = 2}, 2, 3.0f, 3.0f, {0, 1}},
        {"one byte asked, two needed", {0.0f, 300.0f}, {.method = 2, .delta_size = 1}, 2, 0.0f, 0.0f, {0, 300}},
        {"all missing", {-901.0f, -902.0f}, {.method = 2}, 1, 0.0f, 0.0f, {255, 255}},
        {"tens", {1234.0f, 1251.0f}, {.method = 2, .precision = 1}, 1, 1230.0f, 1230.0f, {0, 2}},
        {"given base is rounded, caller keeps it",
         {5.0f, 6.0f},
         {.method = 2, .base = 4.6f, .base_given = true},
         1,
         4.6f,
         5.0f,
         {0, 1}},
        {"given base below the values", {5.0f, 6.0f}, {.method = 2, .base = 2.0f, .base_given = true}, 1, 2.0f, 2.0f,
         {3, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Compressed c = compress(k.values, k.s);
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(c.delta_size, k.size);
        EXPECT_EQ(byte_at(c.header, 12), k.size);
        EXPECT_EQ(byte_at(c.header, 25), k.s.delta_size);
        EXPECT_EQ(c.base, k.base);
        std::array<int32_t, 1> hb{};
        // Bytes 16-19 straddle two header words, so the base is gathered byte by byte into an
        // aligned word before it is read as a real.
        for (int b = 0; b < 4; ++b) PCKPUT(hb, b + 1, byte_at(c.header, 16 + b));
        EXPECT_EQ(std::bit_cast<float>(hb[0]), k.header_base);
        for (std::size_t i = 0; i < k.codes.size(); ++i) {
            int32_t code = 0;
            for (int b = 0; b < k.size; ++b)
                code |= byte_at(c.data, static_cast<int>(i) * k.size + b + 1) << (8 * b);
            EXPECT_EQ(code, k.codes[i]) << i;
        }
    }
}

TEST_F(Compress, CompressionFailures) {
    struct Case {
        const char* name;
        std::vector<float> values;
        Settings s;
        int32_t status;
    };
    // The values all differ, so repeat removal saves nothing and ten full words are needed.
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The rooms are chosen near what the block needs: 33 equal values take 11 header words and get
    // 10, and ten packed codes take 5 data words and get 4. The delta check wants more than the
    // codes fill: ten one-byte codes fit in 3 words, yet a room of 5 is refused.
    const std::vector<Case> cases{
        {"no values", {}, {.method = 1}, kCmpNoValues},
        {"no data room", ten, {.method = 1, .data_room = 0}, kCmpNoRoom},
        {"method 0", ten, {.method = 0}, kCmpMethod},
        {"method 6", ten, {.method = 6}, kCmpMethod},
        {"header room", std::vector<float>(33, 1.0f), {.method = 1, .header_room = 10}, kCmpHeaderRoom},
        {"repeat room", ten, {.method = 1, .data_room = 5}, kCmpRepeatRoom},
        {"delta room", ten, {.method = 2, .data_room = 5}, kCmpDeltaRoom},
        {"precision 7", ten, {.method = 2, .precision = 7}, kCmpDeltaPrecision},
        {"precision -7", ten, {.method = 3, .precision = -7}, kCmpDeltaPrecision},
        {"65535 steps", {0.0f, 700.0f}, {.method = 2, .precision = -2}, kCmpDeltaRange},
        // The largest code would equal the missing marker 65535.
        {"code on the missing marker", {0.0f, 655.35f}, {.method = 2, .precision = -2}, kCmpDeltaRange},
        {"base two steps above", {5.0f, 6.0f}, {.method = 2, .base = 9.0f, .base_given = true}, kCmpDeltaBase},
        // Codes of -2 and -1 would be stored as 254 and 255.
        {"base above the values", {5.0f, 6.0f}, {.method = 2, .base = 7.0f, .base_given = true}, kCmpDeltaBase},
        {"base above the smallest", {5.0f, 9.0f}, {.method = 2, .base = 6.0f, .base_given = true}, kCmpDeltaBase},
        {"1.0E12", {1.0f, 1.0e12f}, {.method = 2}, kCmpDeltaValue},
        {"-1.0E12", {-1.0e12f}, {.method = 3}, kCmpDeltaValue},
        {"infinite", {1.0f, kInf}, {.method = 2}, kCmpDeltaValue},
        {"not a number", {kNaN, 1.0f}, {.method = 2}, kCmpDeltaValue},
        {"packed room", ten, {.method = 4, .data_room = 4}, kCmpPackedRoom},
        {"packed not a number", {1.0f, kNaN}, {.method = 5}, kCmpPackedValue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(compress(k.values, k.s).status, k.status);
    }
}

TEST_F(Compress, RepeatsCompareAsReals) {
    // -0.0 repeats 0.0; a NaN never repeats, so it is kept and comes back.
    const std::vector<float> v{0.0f, -0.0f, kNaN, kNaN, 3.0f};
    const Compressed c = compress(v, {.method = 1});
    ASSERT_EQ(c.status, 0);
    // Stored are 0.0, both NaNs and 3.0; only -0.0 is dropped.
    EXPECT_EQ(c.data_length, 4);
    const Uncompressed u = uncompress(c);
    ASSERT_EQ(u.status, 0);
    // Compared as bits because 0.0 == -0.0 holds. The dropped -0.0 returns as a copy of the value
    // before it, so its sign is lost.
    EXPECT_EQ(std::bit_cast<int32_t>(u.values[1]), std::bit_cast<int32_t>(0.0f));
    EXPECT_TRUE(std::isnan(u.values[2]) && std::isnan(u.values[3]));
    EXPECT_EQ(u.values[4], 3.0f);
}

TEST_F(Compress, PackedReals) {
    struct Case {
        float v;
        int32_t code;
        float back;
    };
    // A code is 1024 times (exponent + 15), plus the mantissa, plus 32 * 1024 if negative: 12.34
    // is 123 * 10**-1, so 14 * 1024 + 123 = 14459. Mantissas end at 999, which leaves 1001 to 1005
    // free for zero, too small and too large with their signs. 999.7 rounds to 1000 and carries to
    // 100 * 10**1. For -9.999e18 that carry would need exponent field 32, past the limit of 31, so
    // it becomes 1005.
    const Case cases[] = {
        {12.34f, 14459, 12.3f},
        {-0.5f, (13 + 32) * 1024 + 50, -0.5f},
        {0.05f, 12 * 1024 + 50, 0.05f},
        {0.0f, 1001, 0.0f},
        {-0.0f, 1001, 0.0f},
        {1.0e-20f, 1002, 1.0e-37f},
        {-1.0e-20f, 1003, -1.0e-37f},
        {1.0e20f, 1004, 1.0e37f},
        {-1.0e20f, 1005, -1.0e37f},
        {kInf, 1004, 1.0e37f},
        {999.7f, 16 * 1024 + 100, 1000.0f},
        {-901.0f, (15 + 32) * 1024 + 901, -901.0f},
        {123456.0f, 18 * 1024 + 123, 123000.0f},
        // The carry out of the largest exponent stays within two bytes.
        {-9.999e18f, 1005, -1.0e37f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(ZR2PAK(c.v), c.code);
        float back = 99.0f;
        ZR2UNP(c.code, back);
        EXPECT_EQ(back, c.back);
    }
    // A NaN packs to 0, and code 0 is among those below that unpack to nothing, leaving the output
    // variable as it was.
    EXPECT_EQ(ZR2PAK(kNaN), 0);
    for (const int32_t code : {0, 1000, 1006, 1023}) {
        float v = 42.0f;
        ZR2UNP(code, v);
        EXPECT_EQ(v, 42.0f) << code;
    }
}

// A code whose exponent lies beyond single precision unpacks to an infinity
// of its sign.
TEST_F(Compress, PackedCodeBeyondSinglePrecisionUnpacksToInfinity) {
    float v = 42.0f;
    // The field 100 is 32 for the sign plus 68, and 68 - 15 gives the exponent 53.
    ZR2UNP(100 * 1024 + 5, v);  // -(5 * 10**53)
    EXPECT_EQ(v, -kInf);
}

// Header corruptions and the status each gives.
TEST_F(Compress, UncompressionFailures) {
    // One repeat, at the third value, so a true bitmap starts with 0x04 in byte 33. The cases
    // overwrite that byte to break the count of stored values.
    const std::vector<float> four{1.0f, 2.0f, 2.0f, 4.0f};
    const auto put = [](Compressed& c, int n, int v) { PCKPUT(c.header, n, v); };
    struct Case {
        const char* name;
        int32_t method;
        std::function<void(Compressed&)> corrupt;
        int32_t status;
        // These two stay last so that most rows can leave them out.
        int32_t value_room = 1000;
        int32_t first = 1;
    };
    // Each case changes as little as it can. The marker case also spoils the method, which shows
    // that the marker is checked first. A count of 1000 still fits the default value room but
    // needs 32 bitmap words, more than this header has. 0x0F flags all four values as repeats, so
    // none would be stored; 0x07 flags the first, which has nothing before it.
    const std::vector<Case> cases{
        {"first element 0", 2, [](Compressed&) {}, kUncFirst, 1000, 0},
        {"no header", 2, [](Compressed& c) { c.NCHEAD = 0; }, kUncHeaderLength},
        {"marker before method", 2, [&](Compressed& c) { put(c, 2, 15); put(c, 4, 9); }, kUncMarker},
        {"section letter", 2, [&](Compressed& c) { put(c, 22, 'X'); }, kUncSections},
        {"section length", 2, [&](Compressed& c) { put(c, 11, 12); }, kUncSections},
        {"R beyond the header", 1, [&](Compressed& c) { put(c, 30, 200); }, kUncSections},
        {"method", 2, [&](Compressed& c) { put(c, 4, 6); }, kUncMethod},
        {"no values", 2, [](Compressed& c) { c.header[1] = 0; }, kUncCount},
        {"more values than room", 2, [](Compressed&) {}, kUncValueRoom, 3},
        {"delta size 0", 2, [&](Compressed& c) { put(c, 12, 0); }, kUncDeltaSize},
        {"delta size 5", 2, [&](Compressed& c) { put(c, 12, 5); }, kUncDeltaSize},
        {"bitmap beyond the header", 1, [](Compressed& c) { c.header[1] = 1000; }, kUncBitmap},
        {"repeat: nothing stored", 1, [&](Compressed& c) { put(c, 33, 0x0F); }, kUncRepeatCount},
        {"delta: nothing stored", 3, [&](Compressed& c) { put(c, 33, 0x0F); }, kUncDeltaCount},
        {"packed: nothing stored", 5, [&](Compressed& c) { put(c, 33, 0x0F); }, kUncPackedCount},
        {"repeat: first bit set", 1, [&](Compressed& c) { put(c, 33, 0x07); }, kUncDataRoom},
        {"delta repeat: first bit set", 3, [&](Compressed& c) { put(c, 33, 0x07); }, kUncDataRoom},
        {"no data room", 2, [](Compressed& c) { c.data.clear(); }, kUncDataRoom},
        {"packed data beyond the room", 4, [&](Compressed& c) { put(c, 25, 2); }, kUncDataRoom, 1000, 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Compressed anew for each case, so one corruption does not carry over into the next.
        Compressed c = compress(four, {.method = k.method});
        ASSERT_EQ(c.status, 0);
        k.corrupt(c);
        EXPECT_EQ(uncompress(c, k.value_room, k.first).status, k.status);
    }

    // Twelve values without a repeat, the first one's bit set: the codes run
    // out at the last value, inside a byte of repeat bits that is all clear.
    std::vector<float> twelve(12);
    for (std::size_t i = 0; i < twelve.size(); ++i) twelve[i] = static_cast<float>(i);
    Compressed c = compress(twelve, {.method = 3});
    ASSERT_EQ(c.status, 0);
    // Byte 33 covers values 1 to 8 and byte 34 values 9 to 12, so the last value falls in the
    // second, all-clear byte.
    put(c, 33, 0x01);
    EXPECT_EQ(uncompress(c).status, kUncDataRoom);
}

}  // namespace
