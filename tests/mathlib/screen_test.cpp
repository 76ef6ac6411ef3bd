// Screening and quality: SCREEN, SCRN1, SCRN2, BQUAL.
#include "mathlib/screen.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Stands for a missing value in inputs and in expected results alike. The comparisons below use
// plain equality, so they count on RMISS being equal to itself.
constexpr float M = RMISS;

// The tests build a named series in VARLST, run one function by name, then look up the result's
// slot and compare values, flags and quality words. The two helpers reach the quality words, which
// the series() calls here do not pass. Calling output() hands over the lines printed so far and
// starts afresh, so a bare output() throws away lines a test does not check.
class Screen : public MathCall {
protected:
    // VARLST counts elements from 1, so element i lands at index i - 1 of the returned vector. The
    // length follows NDATA, which makes a wrong element count show up in a comparison of words.
    static std::vector<int32_t> quality_of(int32_t slot) {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= VARLST.NDATA(slot); ++i) out.push_back(VARLST.VQUAL(i, slot));
        return out;
    }
    // The words must not outnumber the slot's elements, as nothing here compares the two lengths.
    // With fewer words, the remaining elements keep the quality they had.
    static void set_quality(int32_t slot, const std::vector<int32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) VARLST.VQUAL(static_cast<int>(i) + 1, slot) = words[i];
        // Marks the slot as having quality words. The same -1 is expected in the results of SCREEN
        // and BQUAL.
        VARLST.QPRES(slot) = -1;
    }
};

// Quality words as integers: bit n has the value 2^(n-1).
constexpr int32_t kScreened = 1;
// The constants are single bits, so a word is their sum: screened and okay is 1 + 2 = 3, screened
// and missing is 1 + 4 = 5.
constexpr int32_t kOkay = 2;
constexpr int32_t kMissingBit = 4;
constexpr int32_t kQuestionable = 8;
constexpr int32_t kRejected = 16;
// Bit 16, or 2^15. SCREEN's expected words carry it with questionable and rejected, but not with
// okay or missing.
constexpr int32_t kDecided = 32768;
// Bit 32 is the sign bit, and 2^31 does not fit a positive int32_t. Words with this bit are
// therefore negative, and the tests combine it with | instead of writing a decimal sum.
constexpr int32_t kProtected = INT32_MIN;

// Limits count as inside: 10 and 0 stay okay, and -5 is questionable, not rejected. 15 gives 1 + 8
// + 32768 = 32777 and 25 gives 1 + 16 + 32768 = 32785. With the missing option, 25 turns into M
// with flag 3 and its word gains 4, making 32789. Flags otherwise pass through unchanged, and "m"
// works like "MISSING".
TEST_F(Screen, ScreenWords) {
    struct Case {
        std::vector<std::string_view> option;  // parameter 6, if any
        std::vector<float> out;
        std::vector<int32_t> flags;
        std::vector<int32_t> words;
    };
    // 5, 15, 25, missing, 10, 0, -5 against questionable 0 .. 10, rejection -5 .. 20.
    const std::vector<Case> cases = {
        {{}, {5, 15, 25, M, 10, 0, -5}, {0, 0, 1, 3, 0, 2, 0}, {3, 32777, 32785, 5, 3, 3, 32777}},
        {{"Q"}, {5, 15, 25, M, 10, 0, -5}, {0, 0, 1, 3, 0, 2, 0}, {3, 32777, 32785, 5, 3, 3, 32777}},
        {{"MISSING"}, {5, 15, M, M, 10, 0, -5}, {0, 0, 3, 3, 0, 2, 0}, {3, 32777, 32789, 5, 3, 3, 32777}},
        {{"m"}, {5, 15, M, M, 10, 0, -5}, {0, 0, 3, 3, 0, 2, 0}, {3, 32777, 32789, 5, 3, 3, 32777}},
    };
    for (const Case& c : cases) {
        // Without this, OUT and its quality words from the previous case would still be there, and
        // SCREEN adds to words it finds.
        CLRALL();
        series("Q", {5, 15, 25, M, 10, 0, -5}, {0, 0, 1, 3, 0, 2, 0});
        if (c.option.empty()) {
            // An absent option is tested by a shorter parameter list, not by a blank sixth
            // parameter.
            ASSERT_EQ(call("SCREEN", {"Q", "0", "10", "-5", "20"}), 0);
        } else {
            ASSERT_EQ(call("SCREEN", {"Q", "0", "10", "-5", "20", c.option[0]}), 0);
        }
        const int32_t r = slot_of("OUT");
        EXPECT_EQ(values_of(r), c.out);
        EXPECT_EQ(flags_of(r), c.flags);
        EXPECT_EQ(quality_of(r), c.words);
        EXPECT_EQ(VARLST.QPRES(r), -1);
        EXPECT_THAT(output(), IsEmpty());
    }
    // These sums tie the bare numbers in the table to the named bits, so a changed constant fails
    // here first.
    EXPECT_EQ(kScreened + kOkay, 3);
    EXPECT_EQ(kScreened + kQuestionable + kDecided, 32777);
    EXPECT_EQ(kScreened + kRejected + kDecided + kMissingBit, 32789);
}

// The result is Q itself, so the words set beforehand are the ones SCREEN works on. Protection
// survives next to the new bits 1 and 2. The second word already holds 8, and as 15 is
// questionable again it ends as 8 + 1 + 32768 = 32777, with the 8 counted once.
TEST_F(Screen, ScreenAddsToTheWordsItFinds) {
    const int32_t q = series("Q", {5, 15});
    set_quality(q, {kProtected, kQuestionable});
    ASSERT_EQ(call("SCREEN", {"Q", "0", "10", "-5", "20"}, "Q"), 0);
    EXPECT_THAT(quality_of(q), ElementsAre(kProtected | 3, 32777));
    output();
    // Leaving out the upper rejection limit must stop the call with -1 and one message.
    EXPECT_EQ(call("SCREEN", {"Q", "0", "10", "-5"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
}

// The range and rate test written out as a loop over the input.
std::vector<int32_t> scrn1_flags(const std::vector<float>& v, const std::vector<int32_t>& f, double dmin,
                                 double dmax, double del, int32_t code) {
    std::vector<int32_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Widening to double first keeps the subtraction and the limit tests free of float
        // rounding.
        const double x = v[i];
        // The rate test looks at the predecessor's new flag in out, not at its input flag. An
        // element that has just failed is no reference for the next one, and neither is one with
        // flag 1 or 2. The first element has no predecessor and gets the range test alone.
        const bool rate = i > 0 && out[i - 1] == 0 && std::fabs(x - double(v[i - 1])) > del;
        // The condition before the question mark is the whole && expression. A missing element
        // keeps flag 3 whatever number its marker is, and values equal to dmin or dmax pass.
        out[i] = f[i] != 3 && (x < dmin || x > dmax || rate) ? code : f[i];
    }
    return out;
}

// With a largest step of 10, 70 fails against 50 (20), 72 is spared because 70 failed, and 90
// fails against 72 (18). That gives flags 0, 2, 0, 2 with "Q". Option "M" fails the same elements
// but gives flag 3 and replaces their values with M.
TEST_F(Screen, Scrn1RangeAndRate) {
    series("Q", {50, 70, 72, 90});
    ASSERT_EQ(call("SCRN1", {"Q", "0", "100", "10", "Q"}), 0);
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 2, 0, 2));
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(50, 70, 72, 90));
    EXPECT_THAT(output(), ElementsAre(free_line(" DMIN,DMAX,DEL = ", 0.0F, 100.0F, 10.0F)));
    ASSERT_EQ(call("SCRN1", {"Q", "0", "100", "10", "M"}), 0);
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 3, 0, 3));
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(50, M, 72, M));
    output();

    // Random series with missing values against the loop above.
    std::mt19937 random(1);
    // The generator has a fixed seed, so a failure can be repeated.
    std::vector<float> v;
    std::vector<int32_t> f;
    for (int i = 0; i < 500; ++i) {
        const bool missing = random() % 20 == 0;
        // Values run from -10.0 to 119.9, so both ends of the range 0 to 100 are crossed. About
        // one element in twenty is missing.
        v.push_back(missing ? M : float(random() % 1300) / 10.0F - 10.0F);
        // Flags 1 and 2 are mixed in because a predecessor with either of them switches the rate
        // test off.
        f.push_back(missing ? 3 : int32_t(random() % 3));
    }
    CLRALL();
    series("Q", v, f);
    for (const std::string_view option : {"Q", "M"}) {
        // Q can serve both options without being rebuilt, as the result goes to OUT.
        ASSERT_EQ(call("SCRN1", {"Q", "0", "100", "40", option}), 0);
        const int32_t code = option == "Q" ? 2 : 3;
        const std::vector<int32_t> want = scrn1_flags(v, f, 0, 100, 40, code);
        EXPECT_EQ(flags_of(slot_of("OUT")), want);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Flag 3 covers inputs that were missing already and those removed under "M". Every
            // other element must keep its input value exactly.
            EXPECT_EQ(VARLST.VALUE(int(i) + 1, slot_of("OUT")), want[i] == 3 ? M : v[i]) << i;
        }
    }
}

TEST_F(Screen, Scrn1MaskAndOption) {
    series("Q", {50, 200, 60});
    // OUT has to exist before the call, since a masked element shows whatever the result held
    // earlier.
    series("OUT", {1, 2, 3}, {0, 1, 0});
    // Takes element 2 out of the screening. Its input 200 would otherwise fail the range test, and
    // 60 lies 140 away from it, more than the allowed 100.
    FNPARM.IFMASK(2) = 1;
    ASSERT_EQ(call("SCRN1", {"Q", "0", "100", "100", "Q"}), 0);
    // Element 2 keeps what the result held; its flag 1 spares 60 the rate test.
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(50, 2, 60));
    EXPECT_THAT(flags_of(slot_of("OUT")), ElementsAre(0, 1, 0));
    output();
    // The mask stays set until it is cleared, so this restores element 2 for the calls below.
    FNPARM.IFMASK(2) = 0;
    // An option that is neither "Q" nor "M" ends in -1. The message shows it padded to ten
    // characters.
    EXPECT_EQ(call("SCRN1", {"Q", "0", "100", "10", "X"}), -1);
    EXPECT_THAT(output(), ElementsAre(" FLAG X         NOT RECOGNIZED"));
    EXPECT_EQ(call("SCRN2", {"Q", "3", "10", "EXACT"}), -1);
    EXPECT_THAT(output(), ElementsAre(" FLAG EXACT     NOT RECOGNIZED"));
}

// The flags SCRN2 must give: after the first n elements, an element whose
// input is not missing is judged against the mean of the valid results among
// the previous n elements, when there are at least 3 of them.
void scrn2_oracle(const std::vector<float>& v, const std::vector<int32_t>& f, int n, double dev, int32_t code,
                  std::vector<float>& out, std::vector<int32_t>& flags) {
    // Starting from copies leaves the first n elements as they came in, since the loop begins at
    // index n.
    out = v;
    flags = f;
    for (std::size_t i = static_cast<std::size_t>(n); i < v.size(); ++i) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t k = i - static_cast<std::size_t>(n); k < i; ++k) {
            // The window reads the judged results, not the input. A value that was replaced under
            // code 3 drops out of later means, while one given code 2 still counts.
            if (flags[k] < 3) {
                // The sum is formed anew for each element, so a huge value leaves no rounding
                // error behind once it is outside the window.
                sum += out[k];
                ++count;
            }
        }
        // A deviation equal to dev passes. The count test comes first, which also keeps the
        // division away from zero.
        if (count >= 3 && f[i] <= 2 && std::fabs(sum / count - double(v[i])) > dev) {
            flags[i] = code;
            out[i] = code == 3 ? M : v[i];
        }
    }
}

TEST_F(Screen, Scrn2AgainstRollingMean) {
    std::mt19937 random(2);
    std::vector<float> v;
    std::vector<int32_t> f;
    for (int i = 0; i < 3000; ++i) {
        // One roll settles the kind of element: 0 to 3 is missing, 96 to 99 is a spike, and the
        // rest are ordinary values from 100.0 to 139.9. A spike is five times that, at least 500.
        const uint32_t roll = random() % 100;
        const bool missing = roll < 4;
        float x = 100.0F + float(random() % 400) / 10.0F;
        if (roll > 95) x *= 5.0F;  // spikes
        v.push_back(missing ? M : x);
        f.push_back(missing ? 3 : int32_t(random() % 3));
    }
    // In a window of 3, a single missing value leaves two and the next element goes unjudged. A
    // window of 25 normally has enough valid values left.
    for (const int n : {3, 25}) {
        for (const std::string_view option : {"Q", "M"}) {
            SCOPED_TRACE(std::to_string(n) + std::string(option));
            CLRALL();
            series("Q", v, f);
            ASSERT_EQ(call("SCRN2", {"Q", std::to_string(n), "30", option}), 0);
            std::vector<float> want;
            std::vector<int32_t> want_flags;
            scrn2_oracle(v, f, n, 30.0, option == "Q" ? 2 : 3, want, want_flags);
            EXPECT_EQ(values_of(slot_of("OUT")), want);
            EXPECT_EQ(flags_of(slot_of("OUT")), want_flags);
        }
    }
}

TEST_F(Screen, Scrn2EdgeCases) {
    struct Case {
        std::vector<float> in;
        std::vector<int32_t> flags;
        // Kept as text, because the table also tries a fraction, zero and a negative number as
        // typed.
        std::string_view n;
        std::vector<float> out;
        std::vector<int32_t> out_flags;
    };
    // With 50 kept in the window, the mean for the next element is (1 + 1 + 50) / 3, about 17.3,
    // so the 1 is flagged too. In the last row 1.2 is judged against 1, 1, 1 and passes by 0.2,
    // while 1.5 against a mean near 1.07 misses by about 0.43. A running sum that had absorbed
    // 1e30 would lose the small values and flag 1.2 as well.
    const std::vector<Case> cases = {
        // Fewer than three valid values in the window: unjudged.
        {{1, M, 1, 50, 1}, {0, 3, 0, 0, 0}, "3", {1, M, 1, 50, 1}, {0, 3, 0, 0, 0}},
        // A questionable value stays in the mean.
        {{1, 1, 1, 50, 1}, {0, 0, 0, 0, 0}, "3", {1, 1, 1, 50, 1}, {0, 0, 0, 2, 2}},
        // No window: copied. A window of 3.9 is 3 (truncated).
        {{1, 1, 1, 50}, {0, 0, 0, 0}, "0", {1, 1, 1, 50}, {0, 0, 0, 0}},
        {{1, 1, 1, 50}, {0, 0, 0, 0}, "-2", {1, 1, 1, 50}, {0, 0, 0, 0}},
        {{1, 1, 1, 50}, {0, 0, 0, 0}, "3.9", {1, 1, 1, 50}, {0, 0, 0, 2}},
        {{1, 1, 1, 50}, {0, 0, 0, 0}, "10", {1, 1, 1, 50}, {0, 0, 0, 0}},
        // A huge value stays in the window while it lasts; once it has left,
        // the small values beside it decide again.
        {{1, 1, 1, 1e30F, 1, 1, 1, 1.2F, 1.5F}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "3",
         {1, 1, 1, 1e30F, 1, 1, 1, 1.2F, 1.5F}, {0, 0, 0, 2, 2, 2, 2, 0, 2}},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", c.in, c.flags);
        ASSERT_EQ(call("SCRN2", {"Q", c.n, "0.4", "Q"}), 0) << c.n;
        EXPECT_EQ(values_of(slot_of("OUT")), c.out) << c.n;
        EXPECT_EQ(flags_of(slot_of("OUT")), c.out_flags) << c.n;
    }
    output();
    // SCRN2 refuses to write over its own input, whereas SCREEN accepts that above.
    EXPECT_EQ(call("SCRN2", {"Q", "3", "0.4", "Q"}, "Q"), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      "  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
}

TEST_F(Screen, Scrn2HugeValueLeavesTheWindow) {
    // Values near 1 after a 1e30 that was removed or kept: the verdicts
    // match the rolling mean formed afresh.
    std::vector<float> v = {1, 1, 1, 1e30F, 3e29F};
    for (int i = 0; i < 40; ++i) v.push_back(1.0F + 0.01F * float(i % 5));
    // The four values before it are 1.01 to 1.04 with mean 1.025, so 1.3 is off by 0.275 and
    // exceeds the 0.2 allowed.
    v.push_back(1.3F);
    const std::vector<int32_t> f(v.size(), 0);
    series("Q", v, f);
    ASSERT_EQ(call("SCRN2", {"Q", "4", "0.2", "Q"}), 0);
    std::vector<float> want;
    std::vector<int32_t> want_flags;
    scrn2_oracle(v, f, 4, 0.2, 2, want, want_flags);
    EXPECT_EQ(flags_of(slot_of("OUT")), want_flags);
    // Checks the expectation itself: the last element must be flagged, or the comparison above
    // could pass without showing that screening works again.
    EXPECT_EQ(want_flags.back(), 2);
}

// Used for the primary, the secondary and the expected result, so a table row reads as three
// triples in the same order.
struct Element {
    float value;
    int32_t flag;
    int32_t word;
};

TEST_F(Screen, BqualSelections) {
    struct Case {
        std::string name;
        Element p;
        Element s;
        std::vector<std::string_view> options;
        Element want;
        // How many of the two pairs come from S, 0 or 1. The second pair has an okay primary in
        // every case and never adds to it.
        int secondary;
    };
    const Element okay{2, 0, 3};
    // In these rows an okay P stays, a missing or rejected P gives way to an S that is not
    // rejected, and a questionable P gives way only to an okay S. Removal adds the missing bit: 17
    // + 4 = 21. In the last row the pair counts as secondary, yet the word is P's 9 plus 4, which
    // is 13.
    const std::vector<Case> cases = {
        {"questionable P, okay S", {1, 2, 9}, {2, 0, 3}, {}, {2, 0, 3}, 1},
        {"okay P", {1, 0, 3}, {2, 0, 3}, {}, {1, 0, 3}, 0},
        {"okay P, rejected S", {1, 0, 3}, {2, 0, 17}, {"X", "M"}, {1, 0, 3}, 0},
        {"missing P", {M, 3, 0}, {2, 1, 0}, {}, {2, 1, 0}, 1},
        {"missing bit", {1, 0, 4}, {2, 0, 0}, {}, {2, 0, 0}, 1},
        {"missing P, rejected S", {M, 3, 5}, {2, 0, 17}, {}, {M, 3, 5}, 0},
        {"protected missing P", {M, 3, kProtected | 5}, okay, {"P"}, {M, 3, kProtected | 5}, 0},
        {"protection off", {M, 3, kProtected | 5}, okay, {"X"}, okay, 1},
        {"rejected P, S not", {1, 0, 17}, {2, 0, 0}, {}, {2, 0, 0}, 1},
        {"rejected P and S", {1, 0, 17}, {2, 0, 17}, {}, {1, 0, 17}, 0},
        {"rejected P and S, removed", {1, 0, 17}, {2, 0, 17}, {"X", "M"}, {M, 3, 21}, 0},
        {"questionable P, questionable S", {1, 0, 9}, {2, 0, 9}, {"p", "m"}, {1, 0, 9}, 0},
        // Taken although rejected (S okay and rejected at once): removed.
        {"questionable P, okay rejected S", {1, 0, 9}, {2, 0, 19}, {"X", "m"}, {1, 3, 13}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLRALL();
        const int32_t p = series("P", {c.p.value, 7}, {c.p.flag, 0});
        const int32_t s = series("S", {c.s.value, 8}, {c.s.flag, 0});
        set_quality(p, {c.p.word, 3});
        set_quality(s, {c.s.word, 3});
        prepare("BQUAL", {"P", "S"});
        if (c.options.size() == 1) prepare("BQUAL", {"P", "S", c.options[0]});
        if (c.options.size() == 2) prepare("BQUAL", {"P", "S", c.options[0], c.options[1]});
        // A starting value that is neither success nor refusal makes the test fail if FNDISP
        // leaves the status untouched.
        int status = 99;
        FNDISP(status);
        ASSERT_EQ(status, 0);
        const int32_t r = slot_of("OUT");
        // With flag 3 the value in the table is ignored and the marker is expected, as in the last
        // row, which lists 1.
        const float want_value = c.want.flag == 3 ? M : c.want.value;
        EXPECT_EQ(VARLST.VALUE(1, r), want_value);
        EXPECT_EQ(VARLST.VFLAG(1, r), c.want.flag);
        EXPECT_EQ(VARLST.VQUAL(1, r), c.want.word);
        EXPECT_EQ(VARLST.VALUE(2, r), 7.0F);
        EXPECT_EQ(VARLST.QPRES(r), -1);
        EXPECT_THAT(output(), ElementsAre(free_line(" Number of primary selected ", 2 - c.secondary),
                                          free_line(" Number of secondary selected ", c.secondary)));
    }
}

TEST_F(Screen, BqualCountsAndTimes) {
    std::vector<float> pv(10, 1.0F);
    std::vector<float> sv(12, 2.0F);
    std::vector<int32_t> pw(10, 9);  // questionable
    std::vector<int32_t> sw(12, 3);  // okay
    // Leaves one okay primary and nine questionable ones, all paired with okay secondaries. This
    // is where the counts of 1 and 9 come from.
    pw[0] = 3;
    const int32_t p = series("P", pv);
    const int32_t s = series("S", sv);
    set_quality(p, pw);
    set_quality(s, sw);
    // The last times differ: the primary's count stays, ten pairs compared.
    ASSERT_EQ(call("BQUAL", {"P", "S"}), 0);
    EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 10);
    EXPECT_THAT(output(), ElementsAre("  Warning Time series data counts are not equal",
                                      free_line("  ", 10, 12),
                                      free_line(" Number of primary selected ", 1),
                                      free_line(" Number of secondary selected ", 9)));
    // With the secondary's times stretched to end with the primary's, its
    // last two elements are added to the result.
    for (int i = 1; i <= 12; ++i) VARLST.VTIME(i, s) = (1.0F + float(i - 1) * 9.0F / 11.0F) / 24.0F;
    // Copies the end time instead of trusting the float formula, since rounding could leave the
    // two ends slightly unequal. The first times match as well, so the nine pairs between them are
    // the mismatches.
    VARLST.VTIME(12, s) = VARLST.VTIME(10, p);
    CLRVAR(slot_of("OUT"));
    ASSERT_EQ(call("BQUAL", {"P", "S"}), 0);
    EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 12);
    EXPECT_EQ(VARLST.VTIME(12, slot_of("OUT")), VARLST.VTIME(12, s));
    const std::vector<std::string> lines = output();
    // Stops the test before front() would be called on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), free_line(" Warning - ", 9, "date/time did not match"));

    // One secondary time off: that pair is a mismatch and counts as primary.
    for (int i = 1; i <= 12; ++i) VARLST.VTIME(i, s) = float(i) / 24.0F;
    // A thousandth of a day is about 1.4 minutes, enough for a mismatch. Pair 4 joins the okay
    // first pair among the primaries, giving 2 and 8.
    VARLST.VTIME(4, s) += 0.001F;
    CLRVAR(slot_of("OUT"));
    ASSERT_EQ(call("BQUAL", {"P", "S"}), 0);
    EXPECT_EQ(VARLST.VALUE(4, slot_of("OUT")), 1.0F);
    EXPECT_THAT(output(), ElementsAre("  Warning Time series data counts are not equal",
                                      free_line("  ", 10, 12),
                                      free_line(" Warning - ", 1, "date/time did not match"),
                                      free_line(" Number of primary selected ", 2),
                                      free_line(" Number of secondary selected ", 8)));
    // A mismatch at the first pair is an error that ends the call, not a warning as it is further
    // on.
    VARLST.VTIME(1, s) += 0.001F;
    CLRVAR(slot_of("OUT"));
    EXPECT_EQ(call("BQUAL", {"P", "S"}), -1);
    EXPECT_THAT(output(), ElementsAre("  Error - Time series starting date/time not equal"));
}

TEST_F(Screen, BqualEmptySeriesAndResultNamedLikeTheSecondary) {
    const int32_t p = series("P", {1, 2, 3});
    const int32_t s = series("S", {7, 8, 9}, {0, 0, 0});
    set_quality(p, {9, 9, 2});
    set_quality(s, {3, 3, 3});
    series("E", {});
    // With one side empty the other is copied whole, with a warning about the counts. With both
    // empty the call fails.
    ASSERT_EQ(call("BQUAL", {"P", "E"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(1, 2, 3));
    EXPECT_THAT(output(), ElementsAre("  Warning Time series data counts are not equal", free_line("  ", 3, 0)));
    CLRVAR(slot_of("OUT"));
    ASSERT_EQ(call("BQUAL", {"E", "S"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(7, 8, 9));
    EXPECT_EQ(times_of(slot_of("OUT")), times_of(s));
    EXPECT_THAT(output(), ElementsAre("  Warning Time series data counts are not equal", free_line("  ", 0, 3)));
    CLRVAR(slot_of("OUT"));
    ASSERT_EQ(call("BQUAL", {"E", "E"}), -1);
    EXPECT_THAT(output(), ElementsAre("  Error - No data to process "));

    // Named like the secondary: the result is that of a new variable.
    output();
    ASSERT_EQ(call("BQUAL", {"P", "S"}), 0);
    const std::vector<float> fresh = values_of(slot_of("OUT"));
    // The first two primaries have word 9, questionable, so 7 and 8 come from S. The third has
    // word 2, okay, and stays.
    EXPECT_THAT(fresh, ElementsAre(7, 8, 3));
    output();
    // The result now overwrites an input while it is being merged, and must still equal the one
    // written to OUT. The words show the same mix: 3 and 3 from S, 2 from P.
    ASSERT_EQ(call("BQUAL", {"P", "S"}, "S"), 0);
    EXPECT_EQ(values_of(s), fresh);
    EXPECT_THAT(quality_of(s), ElementsAre(3, 3, 2));
}

}  // namespace
