#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "support/dates.h"
#include "rts_fixture.h"

namespace {

using rtstest::kMiss;
using rtstest::kNone;
using rtstest::RtsTest;
using rtstest::Table;

const std::string kPath = "/A/B/FLOW//1HOUR/F/";

class Read : public RtsTest {};

// 48 hourly values from 23:00 on 31 January with February not stored: value 2
// is 24:00 of 31 January, the last position of the January block, so values
// 3 to 48 are the ones not stored. The caution is written once.
TEST_F(Read, WindowWithMissingBlock) {
    Table& t = open("miss");
    ASSERT_EQ(store(t, kPath, "31JAN2000", "2300", {1.0f, 2.0f}), 0);
    messages();
    const auto g = read(t, kPath, "31JAN2000", "2300", 48, true);
    EXPECT_EQ(g.status, 2);
    EXPECT_EQ(g.n, 48);
    EXPECT_EQ(g.v[0], 1.0f);
    EXPECT_EQ(g.v[1], 2.0f);
    for (std::size_t i = 2; i < 48; ++i) EXPECT_EQ(g.v[i], kNone) << i;
    EXPECT_EQ(g.f, std::vector<int32_t>(48, 0));
    int cautions = 0;
    for (const auto& l : messages())
        if (l.find("CAUTION - Data block not found in file.") != std::string::npos) ++cautions;
    EXPECT_EQ(cautions, 1);
}

// Statuses of a window from the values it returns.
TEST_F(Read, StatusesFromValues) {
    Table& t = open("stat");
    const std::string d = "/A/B/FLOW//1DAY/F/";
    ASSERT_EQ(store(t, d, "30DEC1999", "2400", {1.0f, kMiss}), 0);
    ASSERT_EQ(store(t, "/A/B/ALL//1DAY/F/", "30DEC1999", "2400", {kMiss, kMiss}), 0);
    struct Case {
        std::string path, date;
        int n;
        int32_t status;
    } cases[] = {
        {d, "30DEC1999", 1, 0},                   // a value
        {d, "30DEC1999", 2, 1},                   // and a stored missing value
        {d, "30DEC1999", 3, 3},                   // and a block not in the file
        {"/A/B/ALL//1DAY/F/", "30DEC1999", 2, 4}, // nothing but missing values
        {d, "01JAN1980", 5, 5},                   // no block at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date + " " + std::to_string(c.n));
        const auto g = read(t, c.path, c.date, "2400", c.n);
        EXPECT_EQ(g.status, c.status);
        EXPECT_EQ(g.n, c.n);
        if (c.status == 5) {
            EXPECT_EQ(g.v, std::vector<float>(static_cast<std::size_t>(c.n), kNone));
            EXPECT_EQ(g.units, "        ");
            EXPECT_EQ(g.offset, 0);
        }
    }
}

// The same statuses over windows long enough to be scanned in groups: one
// missing value anywhere (first, inside a group, among the values after the
// last whole group) is found, in single and double precision.
TEST_F(Read, StatusesOfLongWindows) {
    Table& t = open("long");
    struct Case {
        const char* name;
        int missing_at;  // -1: none
        bool all_missing;
        int32_t status;
    } cases[] = {
        {"none", -1, false, 0}, {"first", 0, false, 1},   {"in a group", 21, false, 1},
        {"in the tail", 37, false, 1}, {"all", -1, true, 4},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = "/A/B/FLOW" + std::to_string(k++) + "//1DAY/F/";
        std::vector<float> v(38, 1.5f);
        if (c.missing_at >= 0) v[static_cast<std::size_t>(c.missing_at)] = kMiss;
        if (c.all_missing) v.assign(38, kMiss);
        ASSERT_EQ(store(t, path, "01JAN2001", "2400", v), 0);
        for (const bool doubles : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (doubles ? " doubles" : " singles"));
            EXPECT_EQ(read(t, path, "01JAN2001", "2400", 38, false, doubles).status, c.status);
        }
    }
}

// Start times: "0000" is 24:00 of the day before, and a time between two
// standard times moves to the next one.
TEST_F(Read, StartTimes) {
    Table& t = open("times");
    ASSERT_EQ(store(t, kPath, "01MAR2000", "2300", {1.0f, 2.0f, 3.0f}), 0);
    EXPECT_EQ(read(t, kPath, "02MAR2000", "0000", 2).v, (std::vector<float>{2.0f, 3.0f}));
    EXPECT_EQ(read(t, kPath, "01MAR2000", "2400", 2).v, (std::vector<float>{2.0f, 3.0f}));
    EXPECT_EQ(read(t, kPath, "01MAR2000", "22:20", 2).v, (std::vector<float>{1.0f, 2.0f}));
}

// Single-block mode: the block the D part names, at most its values.
TEST_F(Read, SingleBlock) {
    Table& t = open("single");
    std::vector<float> all(744);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<float>(i);
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", all), 0);
    KRDSET.MLEVEL = 5;
    auto g = read(t, "/A/B/FLOW/01jan2000/1HOUR/F/", "", "", 1000);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.n, 744);
    EXPECT_EQ(g.v[743], 743.0f);
    EXPECT_FALSE(any_line_has(messages(), "More data available than requested"));
    g = read(t, "/A/B/FLOW/01JAN2000/1HOUR/F/", "", "", 10);
    EXPECT_EQ(g.n, 10);
    EXPECT_TRUE(any_line_has(messages(), "More data available than requested"));
    // A date inside the block reads from there to the block's end; the count
    // is what was placed.
    g = read(t, "/A/B/FLOW/31JAN2000/1HOUR/F/", "", "", 1000);
    EXPECT_EQ(g.n, 24);
    EXPECT_EQ(g.v[0], 720.0f);
    EXPECT_EQ(g.v[24], 123.0f);
    g = read(t, "/A/B/FLOW/31JAN2000/1HOUR/F/", "", "", 10);
    EXPECT_EQ(g.n, 10);
    EXPECT_EQ(g.v[9], 729.0f);
    // A block not in the file.
    EXPECT_EQ(read(t, "/A/B/FLOW/01FEB2000/1HOUR/F/", "", "", 10).status, 5);
    KRDSET.MLEVEL = 2;
}

// The D part is upper-cased in the caller's pathname.
TEST_F(Read, UpperCasesDPart) {
    Table& t = open("upper");
    std::string p = "/A/B/FLOW/01jan2000/1HOUR/F/";
    std::vector<float> v(5);
    std::vector<int32_t> f(5), uh(1);
    std::array<char, 8> units{}, type{};
    int32_t n = 5, nu = 0, off = 0, jc = 0, st = 0;
    bool fr = false;
    ZRRTS(t, p, "", "", n, v, f, false, fr, units, type, uh, 0, nu, off, jc, st);
    EXPECT_EQ(p, "/A/B/FLOW/01JAN2000/1HOUR/F/");
    EXPECT_EQ(st, 5);
}

// Precision conversion on the way out.
TEST_F(Read, Precision) {
    Table& t = open("prec");
    ASSERT_EQ(store_d(t, kPath, "01JAN2000", "0100", {1.0 / 3.0, 2.5}), 0);
    auto g = read(t, kPath, "01JAN2000", "0100", 2);
    EXPECT_EQ(g.v, (std::vector<float>{static_cast<float>(1.0 / 3.0), 2.5f}));
    EXPECT_TRUE(g.stored_double);
    ASSERT_EQ(store(t, "/A/B/S//1HOUR/F/", "01JAN2000", "0100", {0.1f}), 0);
    g = read(t, "/A/B/S//1HOUR/F/", "01JAN2000", "0100", 1, false, true);
    EXPECT_EQ(g.d[0], static_cast<double>(0.1f));
}

// Refused arguments return no values.
TEST_F(Read, Errors) {
    Table& t = open("err");
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {1.0f}), 0);
    const rtstest::Refused cases[] = {
        {"/", "01JAN2000", "0100", 1, 24},
        {"A/B/FLOW//1HOUR/F/", "01JAN2000", "0100", 1, 24},
        {"/A/B/FLOW//1HOUR/", "01JAN2000", "0100", 1, 24},
        {"/A/B/FLOW//1HO/F/", "01JAN2000", "0100", 1, 12},
        {"/A/B/FLOW//7HOUR/F/", "01JAN2000", "0100", 1, 12},
        {"/A/B/FLOW//~1HOUR/F/", "01JAN2000", "0100", 1, 12},
        {"/A/B/FLOW//1HOUR/F/", "01JAN2000", "0100", 0, 11},
        {"/A/B/FLOW//1HOUR/F/", "01XYZ2000", "0100", 1, 15},
        {"/A/B/FLOW//1HOUR/F/", "01JAN2000", "", 1, 15},
        {"/A/B/FLOW/NOTADATE/1HOUR/F/", "", "", 1, 24},
        {"/A/B/FLOW//1HOUR/F/", "31DEC9999", "2400", 2, 15},  // a block past the last date a pathname names
    };
    for (const rtstest::Refused& c : cases) {
        SCOPED_TRACE(c.path);
        const auto g = read(t, c.path, c.date, c.time, c.n);
        EXPECT_EQ(g.status, c.status);
        EXPECT_EQ(g.n, 0);
    }
    // A record of another kind under a block pathname.
    std::vector<int32_t> none(1), data{1, 2, 3};
    int32_t st = 0;
    bool found = false;
    const std::string other = "/A/B/OTHER/01JAN2000/1HOUR/F/";
    ZWRITX(t, other, static_cast<int32_t>(other.size()), none, 0, none, 0, none, 0, data, 3, 200, 0, st, found);
    ASSERT_EQ(st, 0);
    const auto g = read(t, "/A/B/OTHER//1HOUR/F/", "01JAN2000", "0100", 1);
    EXPECT_EQ(g.status, 20);
    EXPECT_EQ(g.n, 0);
}

// The date text of day k from 1 October 2000.
std::string day_text(int32_t k) {
    std::string text(9, ' ');
    int count = 0;
    DAYTXT(YMDDAY(2000, 10, 1) + k, 104, text, count);
    return text;
}

// Uncompressed blocks of the precision asked for are read straight from the
// bytes read, in one pass that also looks for missing values; at message
// level 10 every word goes through the record buffers and the work area, as
// the transfers are traced. Both give the same values, flags, statuses and
// headers: for every layout, in both byte orders, asking for either
// precision, with or without flags, over a window that starts and ends
// inside a block (and one with a block not in the file), with no missing
// value, one at each position of the window, or nothing but missing values.
TEST_F(Read, StraightFromTheBytesReadAsThroughTheBuffers) {
    constexpr int32_t kWindow = 200;  // 92 days of 2000, then 108 of 2001
    const std::string path = "/A/B/FLOW//1DAY/F/";
    const std::string gap = "/A/B/GAP//1DAY/F/";
    int file = 0;
    for (const rtstest::Layout& l : rtstest::kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string name = "way" + std::to_string(file++);
        Table& t = l.swapped ? open_swapped(name) : open(name);
        const auto value_at = [&](int32_t k) { return l.jcomp != 0 ? static_cast<float>(k % 7) : 0.25f * k - 3.0f; };
        const auto put = [&](const std::string& p, int32_t first, const std::vector<float>& v) {
            rtstest::Put o;
            o.jcomp = l.jcomp;
            if (l.flags)
                for (std::size_t i = 0; i < v.size(); ++i) o.flags.push_back(static_cast<int32_t>(first + i) * 8 + 1);
            if (!l.doubles) return store(t, p, day_text(first), "2400", v, o);
            return store_d(t, p, day_text(first), "2400", std::vector<double>(v.begin(), v.end()), o);
        };
        // Three years around the window, and the gap series without 2001.
        std::vector<float> all;
        for (int32_t k = -300; k < kWindow + 300; ++k) all.push_back(value_at(k));
        ASSERT_EQ(put(path, -300, all), 0);
        ASSERT_EQ(put(gap, -300, std::vector<float>(all.begin(), all.begin() + 392)), 0);
        ASSERT_EQ(put(gap, 457, std::vector<float>(all.begin() + 757, all.end())), 0);

        const auto same_both_ways = [&](const std::string& p, int32_t n, const std::string& what) {
            for (const bool doubles : {false, true}) {
                for (const bool flags : {false, true}) {
                    SCOPED_TRACE(what + (doubles ? " doubles" : " singles") + (flags ? " with flags" : ""));
                    const auto straight = read(t, p, day_text(0), "2400", n, flags, doubles);
                    KRDSET.MLEVEL = 10;
                    const auto buffered = read(t, p, day_text(0), "2400", n, flags, doubles);
                    KRDSET.MLEVEL = 2;
                    messages();
                    ASSERT_EQ(straight.status, buffered.status);
                    ASSERT_EQ(straight.n, buffered.n);
                    if (doubles) {
                        ASSERT_EQ(straight.d, buffered.d);
                    } else {
                        ASSERT_EQ(straight.v, buffered.v);
                    }
                    if (flags) {
                        ASSERT_EQ(straight.f, buffered.f);
                    }
                    EXPECT_EQ(straight.flags_read, buffered.flags_read);
                    EXPECT_EQ(straight.stored_double, buffered.stored_double);
                    EXPECT_EQ(straight.units, buffered.units);
                    EXPECT_EQ(straight.type, buffered.type);
                    EXPECT_EQ(straight.offset, buffered.offset);
                    EXPECT_EQ(straight.jcomp, buffered.jcomp);
                }
            }
        };
        same_both_ways(path, kWindow, "no missing value");
        same_both_ways(gap, 600, "a block not in the file");
        for (int32_t k = 0; k < kWindow; ++k) {
            ASSERT_EQ(put(path, k, {kMiss}), 0);
            same_both_ways(path, kWindow, "missing at " + std::to_string(k));
            ASSERT_EQ(put(path, k, {value_at(k)}), 0);
        }
        ASSERT_EQ(put(path, 0, std::vector<float>(kWindow, kMiss)), 0);
        same_both_ways(path, kWindow, "all missing");
        close(t);
    }
}

}  // namespace
