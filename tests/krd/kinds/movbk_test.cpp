/*
 * Checks how ZMOVBK merges new values into a time-series block held in memory, and how ZUPRTS
 * makes the same kind of change to a block stored in a file. For the first, TestBlock lays values
 * and flags out as raw words, merge() passes them on with the settings in the shared KRDSET, and
 * the tests compare the block, the status and the advanced NSTART. For the second, the Uprts
 * fixture fills the information block in KRDWRK and the table by hand, a test stores data words,
 * calls ZUPRTS and reads the words back from the file. KRDSET has to be set before the call, since
 * the settings are not passed as arguments.
 */
#include "krd/kinds/movbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "krd/store/buffers.h"
#include "krd/store/krd_fixture.h"
#include "krd/store/lookup.h"
#include "support/dates.h"
#include "support/packed.h"

using ::testing::HasSubstr;

namespace {

// Protection is the top bit, so this flag is negative as an int32_t; the low bits play no part in
// it.
constexpr int32_t P = static_cast<int32_t>(0x80000003u);  // a protected flag
// The day after a leap day: D is 36585 in the expected messages, and D - 1 is 29FEB00.
const int32_t D = YMDDAY(2000, 3, 1);

// A block of values and flags in memory, in one of the four arrangements.
struct TestBlock {
    bool dbl, flg;
    std::vector<int32_t> w;

    // Four values take 4 words as singles, 8 as doubles or as singles with flags, and 12 as
    // doubles with flags. The flags are read only when f is set, so a block without them may be
    // given an empty list.
    TestBlock(bool d, bool f, const std::vector<double>& values, const std::vector<int32_t>& flags)
        : dbl(d), flg(f), w(values.size() * (d && f ? 3 : d || f ? 2 : 1), 0) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            set(k, values[k]);
            if (flg) flag(k) = flags[k];
        }
    }
    std::size_t n() const { return w.size() / (dbl && flg ? 3 : dbl || flg ? 2 : 1); }
    // A value starts at every second word either because it is two words long or because its flag
    // sits beside it.
    std::size_t vword(std::size_t k) const { return dbl || flg ? 2 * k : k; }
    // Singles alternate with their flags, while doubles have all flags after the last value: with
    // 4 values, flag 1 is word 3 for singles and word 9 for doubles. Call it only on a block with
    // flags; otherwise the index meets another value or runs past the end.
    int32_t& flag(std::size_t k) { return w[dbl ? 2 * n() + k : 2 * k + 1]; }
    void set(std::size_t k, double v) {
        // A double spans two int32_t elements that need not be aligned for it, so its bytes are
        // copied.
        if (dbl) std::memcpy(&w[vword(k)], &v, 8);
        else w[vword(k)] = std::bit_cast<int32_t>(static_cast<float>(v));
    }
    double get(std::size_t k) const {
        // A single comes back widened: 10.7 stored as a single reads as double{10.7f}, which is
        // not equal to 10.7.
        if (!dbl) return std::bit_cast<float>(w[vword(k)]);
        double v = 0.0;
        std::memcpy(&v, &w[vword(k)], 8);
        return v;
    }
    std::vector<double> values() const {
        std::vector<double> v;
        for (std::size_t k = 0; k < n(); ++k) v.push_back(get(k));
        return v;
    }
    std::vector<int32_t> flags() {
        std::vector<int32_t> f;
        for (std::size_t k = 0; k < n(); ++k) f.push_back(flag(k));
        return f;
    }
};

class Movbk : public krdtest::KrdFixture {
protected:
    void SetUp() override {
        KrdFixture::SetUp();
        // Tests change these settings without putting them back, so both are turned off before
        // each one.
        KRDSET.quality_protect = false;
        KRDSET.tolerance_on = false;
    }

    // Merges the new values from the block's first value on (daily values).
    int32_t merge(TestBlock& b, const std::vector<double>& fresh, bool doubles, const std::vector<int32_t>& flags,
                  bool flags_given, int32_t mode, int32_t& NSTART, int32_t JULS = D, int32_t ISTIME = 1440,
                  int32_t interval = 1440) {
        // Both precisions are passed and `doubles` tells ZMOVBK which to use. NSTART is the
        // 1-based position of the first value to take, and comes back one past the last value
        // placed. With the default dates the first value is the one at 2400 on the block's own
        // date, position 1.
        std::vector<float> singles(fresh.begin(), fresh.end());
        int32_t status = -1;
        ZMOVBK(singles, fresh, doubles, b.dbl, flags, flags_given, b.flg, NSTART, static_cast<int32_t>(fresh.size()),
               JULS, ISTIME, interval, b.w, static_cast<int32_t>(b.n()), D, status, mode);
        return status;
    }
};

TEST_F(Movbk, ArrangementsModesAndProtection) {
    const std::vector<double> stored{5, -901, -902, 6};
    const std::vector<int32_t> stored_flags{P, 0, P, 0};
    const std::vector<double> fresh{1, 2, -901, 3};
    struct Case {
        bool flg, flags_given, qpro;
        int32_t new_flag, mode;
        std::vector<double> values;
        std::vector<int32_t> flags;  // for blocks with flags
    };
    // Replace takes all values, fill takes a value only where the stored one is -901 or -902, and
    // skip ignores new values that are missing. With protection on, positions 1 and 3 (flag P)
    // keep value and flag unless the new flag is itself protected. When no flags are given,
    // protection does not hold a value back, and the places written get flag 0.
    const std::vector<Case> cases{
        {false, false, true, 0, kMergeReplace, {1, 2, -901, 3}, {}},
        {false, false, true, 0, kMergeFillMissing, {5, 2, -901, 6}, {}},
        {false, false, true, 0, kMergeSkipMissing, {1, 2, -902, 3}, {}},
        {true, true, false, 5, kMergeReplace, {1, 2, -901, 3}, {5, 5, 5, 5}},
        {true, true, false, 5, kMergeFillMissing, {5, 2, -901, 6}, {P, 5, 5, 0}},
        {true, true, false, 5, kMergeSkipMissing, {1, 2, -902, 3}, {5, 5, P, 5}},
        {true, true, true, 5, kMergeReplace, {5, 2, -902, 3}, {P, 5, P, 5}},
        {true, true, true, 5, kMergeFillMissing, {5, 2, -902, 6}, {P, 5, P, 0}},
        {true, true, true, 5, kMergeSkipMissing, {5, 2, -902, 3}, {P, 5, P, 5}},
        {true, true, true, P, kMergeReplace, {1, 2, -901, 3}, {P, P, P, P}},
        {true, false, true, 0, kMergeReplace, {1, 2, -901, 3}, {0, 0, 0, 0}},
        {true, false, false, 0, kMergeFillMissing, {5, 2, -901, 6}, {P, 0, 0, 0}},
    };
    for (const bool dbl : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dbl ? "double" : "single") + (c.flg ? " with flags" : "") + ", mode " +
                         std::to_string(c.mode) + (c.qpro ? ", QPRO" : "") + (c.flags_given ? ", flags given" : ""));
            KRDSET.quality_protect = c.qpro;
            TestBlock b(dbl, c.flg, stored, stored_flags);
            const std::vector<int32_t> flags(4, c.new_flag);
            int32_t NSTART = 1;
            ASSERT_EQ(merge(b, fresh, dbl, flags, c.flags_given, c.mode, NSTART), 0);
            EXPECT_EQ(NSTART, 5);
            EXPECT_EQ(b.values(), c.values);
            if (c.flg) {
                EXPECT_EQ(b.flags(), c.flags);
            }
        }
    }
}

TEST_F(Movbk, Tolerance) {
    struct Case {
        const char* name;
        bool dbl, flg, doubles;
        float tol;
        double stored, fresh, result;
    };
    // A difference within the tolerance keeps the stored value: 10.5 against 10 differs by 0.5,
    // under 0.6, so 10 stays, while 10.7 replaces it.
    const Case cases[] = {
        {"single, within", false, false, false, 0.6f, 10.0, 10.5, 10.0},
        {"single, outside", false, false, false, 0.6f, 10.0, 10.7, 10.7f},
        {"single with flags, within", false, true, false, 0.6f, 10.0, 10.5, 10.0},
        {"double, singles given, within", true, false, false, 0.6f, 10.0, 10.5, 10.0},
        {"double, singles widened", true, false, false, 0.0f, 10.0, 10.7, double{10.7f}},
        // Doubles against doubles compare in double precision ...
        {"double", true, false, true, 0.0f, 1.0, 1.0 + 1e-12, 1.0 + 1e-12},
        // ... but with flags on the values rounded to single.
        {"double with flags", true, true, true, 0.0f, 1.0, 1.0 + 1e-12, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRDSET.tolerance_on = true;
        KRDSET.tolerance = c.tol;
        TestBlock b(c.dbl, c.flg, {c.stored}, {3});
        int32_t NSTART = 1;
        ASSERT_EQ(merge(b, {c.fresh}, c.doubles, {9}, c.flg, kMergeReplace, NSTART), 0);
        EXPECT_EQ(b.get(0), c.result);
        if (c.flg) {
            EXPECT_EQ(b.flag(0), 9);  // the flag follows even when the value stays
        }
    }
}

TEST_F(Movbk, SpanPlacesAndAdvances) {
    // Hourly values from 03:00: the first lands on position 3 of a 4-value
    // block and only two fit.
    TestBlock b(false, false, {1, 2, 3, 4}, {});
    int32_t NSTART = 1;
    ASSERT_EQ(merge(b, {10, 20, 30, 40, 50}, false, {}, false, kMergeReplace, NSTART, D, 180, 60), 0);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 2, 10, 20}));
    // Two values were placed, so NSTART moves from 1 to 3, the position of 30, where a merge into
    // the following block would go on.
    EXPECT_EQ(NSTART, 3);
}

TEST_F(Movbk, Failures) {
    TestBlock b(false, false, {1, 2}, {});
    int32_t NSTART = 1;
    // 2400 on D - 1 is one daily interval before the block's first value.
    EXPECT_EQ(merge(b, {10, 20}, false, {}, false, kMergeReplace, NSTART, D - 1, 1440), kMergeBadStart);
    EXPECT_EQ(NSTART, 1);
    // Doubles given for a block of singles are refused, not narrowed. A refused merge leaves both
    // NSTART and the block as they were.
    EXPECT_EQ(merge(b, {10, 20}, true, {}, false, kMergeReplace, NSTART), kMergeBadType);
    EXPECT_EQ(NSTART, 1);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 2}));
    // One substring holds both messages, so it also checks their order and that nothing is printed
    // between them.
    EXPECT_THAT(messages(), HasSubstr("\n\n ***** ERROR - ZMOVBK - Illegal Starting Date   36584    1440       0   36585\n"
                                      " Start Date: 29FEB00    Block Date: 01MAR00  \n\n"
                                      "\n ***** ERROR - ZMOVBK - Illegal operation\n"));
}

TEST(MovbkTests, ProtectionBitAndDoubleTolerance) {
    EXPECT_TRUE(ZQPROT(P));
    // All bits but the top one are set, and the flag still does not protect.
    EXPECT_FALSE(ZQPROT(0x7FFFFFFF));
    // The limit is inclusive: the difference is exactly 0.25, which a float holds without
    // rounding.
    EXPECT_TRUE(ZTOLCK(1.0, 1.25, 0.25f));
    EXPECT_FALSE(ZTOLCK(1.0, 1.0 + 1e-12, 0.0f));
}

// ---- changing a block in the file ------------------------------------------------

constexpr int32_t kNpw = 2;
constexpr int32_t kInfo = 200;  // address of the information block
constexpr int32_t kData = 300;  // address of the data

// ZUPRTS is given no file addresses: it relies on the information block in KRDWRK for where the
// data is, and on the table for where that block itself lies. SetUp fills in both.
class Uprts : public krdtest::KrdFixture {
protected:
    void SetUp() override {
        KrdFixture::SetUp();
        KRDSET.tolerance_on = false;
        const int fd = make_file("u.krd", std::vector<std::array<int32_t, KRECL>>(4));
        t_ = table(fd, 4 * KRECL + 1);
        KRDWRK.NPW = kNpw;
        KRDWRK.info.fill(0);
        KRDWRK.info[0] = KINFLG;
        // INF_ positions count from 1 and start after the first kNpw words, hence the - 1 on the
        // zero-based array.
        KRDWRK.info[kNpw + INF_DATADR - 1] = kData;
        KRDWRK.info[kNpw + INF_VERSION - 1] = 5;
        ifl(t_, IFL_INFADR) = kInfo;
    }

    void store(std::vector<int32_t> words) { ASSERT_EQ(ZPTREC(t_, words, static_cast<int32_t>(words.size()), kData, false), 0); }
    std::vector<int32_t> read(int32_t n, int32_t address = kData) {
        std::vector<int32_t> w(static_cast<std::size_t>(n));
        // EXPECT, because ASSERT can only be used in a function that returns void.
        EXPECT_EQ(ZGTREC(t_, w, n, address, false), 0);
        return w;
    }
    static std::vector<int32_t> words(const std::vector<float>& v) {
        std::vector<int32_t> w;
        for (const float x : v) w.push_back(std::bit_cast<int32_t>(x));
        return w;
    }

    std::array<int32_t, IFL_CALLER_SIZE> t_{};
};

TEST_F(Uprts, PlansWithoutFlags) {
    struct Case {
        int32_t plan;
        bool tol;
        std::vector<float> fresh, result;
    };
    // Plan 2 with tolerance 0.6 keeps 1 against 1.5 but takes 2.7 over 2. Plan 1 fills only the
    // missing places 3 and 4. Plan 4 skips missing input, so the stored -901 is not turned into
    // -902. Only four values are given for six places, so 5 and 6 stay in all cases.
    const std::vector<Case> cases{
        {0, false, {10, 20, -901, 40}, {10, 20, -901, 40, 5, 6}},
        {3, false, {10, 20, 30, 40}, {10, 20, 30, 40, 5, 6}},
        {2, true, {1.5f, 2.7f, 3, 4}, {1, 2.7f, 3, 4, 5, 6}},
        {1, true, {10, 20, 30, 40}, {1, 2, 30, 40, 5, 6}},
        {4, false, {-901, 20, -902, 40}, {1, 20, -901, 40, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        store(words({1, 2, -901, -902, 5, 6}));
        KRDSET.tolerance_on = c.tol;
        KRDSET.tolerance = 0.6f;
        int32_t NSTART = 1, status = -5;
        ZUPRTS(t_, D, 60, 60, D, NSTART, 6, 4, c.fresh, {}, false, c.plan, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(NSTART, 5);
        EXPECT_EQ(read(6), words(c.result));
    }
}

TEST_F(Uprts, PlansWithFlags) {
    const std::vector<float> fresh{10, -901, 30};
    const std::vector<int32_t> flags{7, 7, 7};
    const auto pairs = [](std::vector<std::pair<float, int32_t>> p) {
        std::vector<int32_t> w;
        for (auto [v, f] : p) {
            w.push_back(std::bit_cast<int32_t>(v));
            w.push_back(f);
        }
        return w;
    };
    struct Case {
        int32_t plan;
        std::vector<int32_t> result;
    };
    // A value and its flag go together. Plan 1 writes -901 over -901 and still brings in flag 7;
    // plan 4 skips that value, so its flag stays 0.
    const std::vector<Case> cases{
        {0, pairs({{10, 7}, {-901, 7}, {30, 7}})},
        {1, pairs({{1, P}, {-901, 7}, {3, 0}})},
        {4, pairs({{10, 7}, {-901, 0}, {30, 7}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        store(pairs({{1, P}, {-901, 0}, {3, 0}}));
        int32_t NSTART = 1, status = -5;
        ZUPRTS(t_, D, 60, 60, D, NSTART, 3, 3, fresh, flags, true, c.plan, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read(6), c.result);
    }
}

TEST_F(Uprts, StampsTheRecordAndStopsBeforeTheBlock) {
    store(words({1, 2, 3, 4}));
    // The time 120 belongs to the caller's first value, not to the one at NSTART. Value 1 would
    // fall on block position 2, so value 2 falls on 3; the leading 0 is passed over and the stored
    // 2 stays.
    int32_t NSTART = 2, status = -5;
    // Caller positions 2 and 3 go to block positions 3 and 4.
    ZUPRTS(t_, D, 120, 60, D, NSTART, 4, 3, std::vector<float>{0, 20, 30}, {}, false, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(NSTART, 4);
    EXPECT_EQ(read(4), words({1, 2, 20, 30}));
    const std::vector<int32_t> info = read(kNpw + KINFFX, kInfo);
    EXPECT_EQ(info[kNpw + INF_VERSION - 1], 6);
    std::string date(KDATEC, ' '), prog(KPROGC, ' ');
    PCKTXT(std::span<const int32_t>(info).subspan(kNpw + INF_DATE - 1), 1, KDATEC, date, 1);
    PCKTXT(std::span<const int32_t>(info).subspan(kNpw + INF_PROG - 1), 1, KPROGC, prog, 1);
    EXPECT_EQ(date, KRDSET.run_date.view().substr(0, KDATEC));
    EXPECT_EQ(prog, KRDSET.program.view().substr(0, KPROGC));

    // Changed in memory only: the file still holds version 6 at this point.
    KRDWRK.info[kNpw + INF_VERSION - 1] = 999;
    NSTART = 1;
    // 23:00 on the day before lies ahead of the block, so no data is written and NSTART does not
    // move.
    ZUPRTS(t_, D - 1, 1380, 60, D, NSTART, 4, 2, std::vector<float>{7, 8}, {}, false, 0, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(NSTART, 1);
    EXPECT_EQ(read(4), words({1, 2, 20, 30}));
    // The file held 6, so 999 here shows that the information block is written even when the start
    // is refused, and that the version stays at 999 instead of going on to 1000.
    EXPECT_EQ(read(kNpw + KINFFX, kInfo)[kNpw + INF_VERSION - 1], 999);
    EXPECT_THAT(messages(), HasSubstr("\n ****ERROR - ZUPRTS:  Illegal starting date/time\n"
                                      " Julian date:   36584  Time:    1380\n\n"));
}

}  // namespace
