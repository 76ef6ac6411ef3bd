#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/ifltab.h"
#include "rts_fixture.h"
#include "support/faultseam.h"

namespace {

using rtstest::kMiss;
using rtstest::Put;
using rtstest::RtsTest;
using rtstest::Table;

const std::string kPath = "/A/B/FLOW//1HOUR/F/";
const std::string kJan = "/A/B/FLOW/01JAN2000/1HOUR/F/";

float real(int32_t w) { return std::bit_cast<float>(w); }

std::vector<float> ramp(int n, float first = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = first + static_cast<float>(i);
    return v;
}

class Store : public RtsTest {};

// 24 hourly values from 02JAN 01:00 make one month block of 744 values whose
// uncovered positions are missing; a time between full hours moves to the
// next one and is kept as the time offset.
TEST_F(Store, NewMonthBlockAndTimeOffset) {
    Table& t = open("new");
    ASSERT_EQ(store(t, "/A/B/FLOW//1hour/F/", "02JAN2000", "0100", ramp(24)), 0);
    auto r = raw(t, kJan);
    ASSERT_TRUE(r.found);
    ASSERT_EQ(r.data.size(), 744u);
    EXPECT_EQ(r.ihead.size(), 24u);
    EXPECT_EQ(r.ihead[0], 0);
    EXPECT_EQ(info(t, kJan, INF_NLDATA), 744);
    EXPECT_EQ(info(t, kJan, INF_DTYPE), 100);
    EXPECT_EQ(real(r.data[23]), kMiss);   // 01JAN 24:00
    EXPECT_EQ(real(r.data[24]), 1.0f);    // 02JAN 01:00
    EXPECT_EQ(real(r.data[47]), 24.0f);
    EXPECT_EQ(real(r.data[48]), kMiss);

    Table& u = open("offset");
    ASSERT_EQ(store(u, kPath, "02JAN2000", "0130", ramp(24)), 0);
    r = raw(u, kJan);
    EXPECT_EQ(r.ihead[0], 30);
    EXPECT_EQ(real(r.data[24]), kMiss);
    EXPECT_EQ(real(r.data[25]), 1.0f);    // 02JAN 02:00
    const auto g = read(u, kPath, "02JAN2000", "0130", 24);
    EXPECT_EQ(g.offset, 30);
    EXPECT_EQ(g.v, ramp(24));
}

// The block calendar: the D part of the block holding the first value, per
// interval; weekly positions count from the Sunday on or before the decade.
TEST_F(Store, BlockOfEachKind) {
    struct Case {
        const char* e;
        const char* date;
        const char* block;
    } cases[] = {
        {"1MIN", "15JUN1999", "15JUN1999"}, {"1HOUR", "15JUN1999", "01JUN1999"}, {"1DAY", "15JUN1999", "01JAN1999"},
        {"1MON", "30JUN1999", "01JAN1990"}, {"1WEEK", "19JUN1999", "01JAN1990"}, {"1YEAR", "31DEC1999", "01JAN1900"},
    };
    Table& t = open("kinds");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        const std::string path = "/A/B/C//" + std::string(c.e) + "/F/";
        ASSERT_EQ(store(t, path, c.date, "2400", {5.0f}), 0);
        EXPECT_TRUE(raw(t, "/A/B/C/" + std::string(c.block) + "/" + c.e + "/F/").found);
    }
    // 01JAN1990 was a Monday: the first Saturday 24:00, 06JAN1990, is
    // position 1 of a block counted from Sunday 31DEC1989.
    ASSERT_EQ(store(t, "/A/B/W//1WEEK/F/", "06JAN1990", "2400", {9.0f}), 0);
    const auto r = raw(t, "/A/B/W/01JAN1990/1WEEK/F/");
    ASSERT_GE(r.data.size(), 2u);
    EXPECT_EQ(real(r.data[0]), 9.0f);
    EXPECT_EQ(real(r.data[1]), kMiss);
}

// Write plans over a stored block holding 5, -901, -902 at 01:00..03:00.
TEST_F(Store, WritePlans) {
    struct Case {
        int32_t plan;
        std::vector<float> fresh;
        std::vector<float> expected;
    } cases[] = {
        {0, {1, kMiss, 3}, {1, kMiss, 3}},
        {1, {1, 2, 3}, {5, 2, 3}},
        {2, {kMiss, 2, 3}, {kMiss, 2, 3}},
        {4, {kMiss, 7, kMiss}, {5, 7, -902}},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Table& t = open("plan" + std::to_string(file++));
        ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {5, kMiss, -902}), 0);
        Put o;
        o.plan = c.plan;
        ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", c.fresh, o), 0);
        EXPECT_EQ(read(t, kPath, "01JAN2000", "0100", 3).v, c.expected);
    }
}

// Plan 3: a new block of only missing values is not written, and a stored
// block left all missing is deleted.
TEST_F(Store, PlanThreeDropsMissingBlocks) {
    Table& t = open("p3");
    Put o;
    o.plan = 3;
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {kMiss, kMiss}, o), 0);
    EXPECT_FALSE(raw(t, kJan).found);
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {4.0f}), 0);
    ASSERT_TRUE(raw(t, kJan).found);
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {kMiss}, o), 0);
    EXPECT_FALSE(raw(t, kJan).found);
    // The update goes on after the delete: a second block of the span is stored.
    ASSERT_EQ(store(t, kPath, "31JAN2000", "2400", {kMiss, 6.0f}, o), 0);
    EXPECT_TRUE(raw(t, "/A/B/FLOW/01FEB2000/1HOUR/F/").found);
}

// Tolerance keeps a stored value that a new one matches closely, and is off
// after the store; quality protection keeps protected values.
TEST_F(Store, ToleranceAndQualityProtection) {
    Table& t = open("tol");
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {10.0f, 20.0f}), 0);
    ZSET("TOL ", "", 0);
    KRDSET.tolerance_on = true;
    KRDSET.tolerance = 0.06f;
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {10.05f, 21.0f}), 0);
    EXPECT_FALSE(KRDSET.tolerance_on);
    EXPECT_EQ(read(t, kPath, "01JAN2000", "0100", 2).v, (std::vector<float>{10.0f, 21.0f}));

    const auto prot = static_cast<int32_t>(0x80000001u);
    Table& q = open("qpro");
    Put f;
    f.flags = {prot, 3};
    ASSERT_EQ(store(q, kPath, "01JAN2000", "0100", {1.0f, 2.0f}, f), 0);
    KRDSET.quality_protect = true;
    f.flags = {5, 6};
    ASSERT_EQ(store(q, kPath, "01JAN2000", "0100", {8.0f, 9.0f}, f), 0);
    auto g = read(q, kPath, "01JAN2000", "0100", 2, true);
    EXPECT_EQ(g.v, (std::vector<float>{1.0f, 9.0f}));
    EXPECT_EQ(g.f, (std::vector<int32_t>{prot, 6}));
    // Flags stored but not given: with protection on nothing is written.
    ASSERT_EQ(store(q, kPath, "01JAN2000", "0100", {0.0f, 0.0f}), 0);
    EXPECT_TRUE(any_line_has(messages(), "Write Protection for Existing Record (no data written)"));
    EXPECT_EQ(read(q, kPath, "01JAN2000", "0100", 2).v, (std::vector<float>{1.0f, 9.0f}));
    KRDSET.quality_protect = false;
}

// Precision and flag layouts of an existing block.
TEST_F(Store, LayoutChanges) {
    Table& t = open("layout");
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {1.0f, 2.0f}), 0);
    ASSERT_EQ(store_d(t, kPath, "01JAN2000", "0200", {2.25}), 0);
    EXPECT_EQ(info(t, kJan, INF_DTYPE), 105);
    auto g = read(t, kPath, "01JAN2000", "0100", 3, false, true);
    EXPECT_EQ(g.d, (std::vector<double>{1.0, 2.25, -901.0}));
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0300", {3.5f}), 0);
    EXPECT_EQ(info(t, kJan, INF_DTYPE), 105);
    EXPECT_EQ(read(t, kPath, "01JAN2000", "0100", 3, false, true).d, (std::vector<double>{1.0, 2.25, 3.5}));

    // Flags into a double block without flags: refused with a failure status.
    Put f;
    f.flags = {1};
    EXPECT_EQ(store(t, kPath, "01JAN2000", "0100", {9.0f}, f), 22);
    EXPECT_TRUE(any_line_has(messages(), " a different type of data set than what already exists."));
    EXPECT_EQ(read(t, kPath, "01JAN2000", "0100", 1, false, true).d[0], 1.0);

    // Flags into a single block without flags spread it to pairs.
    Table& u = open("spread");
    ASSERT_EQ(store(u, kPath, "01JAN2000", "0100", {1.0f, 2.0f}), 0);
    ASSERT_EQ(store(u, kPath, "01JAN2000", "0200", {7.0f}, f), 0);
    g = read(u, kPath, "01JAN2000", "0100", 2, true);
    EXPECT_EQ(g.v, (std::vector<float>{1.0f, 7.0f}));
    EXPECT_EQ(g.f, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(raw(u, kJan).data.size(), 2u * 744u);
}

// Compression settings and their failures.
TEST_F(Store, Compression) {
    Table& t = open("comp");
    Put o;
    o.jcomp = 3;
    o.precision = 7;
    EXPECT_EQ(store(t, kPath, "01JAN2000", "0100", ramp(5), o), 52);
    o.jcomp = 6;
    o.precision = 0;
    EXPECT_EQ(store(t, kPath, "01JAN2000", "0100", ramp(5), o), 51);
    EXPECT_FALSE(raw(t, kJan).found);

    // Values that do not compress are stored plain, with a warning.
    std::vector<float> odd(744);
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = 1.2345e6f + static_cast<float>(i) * 7.123f;
    o.jcomp = 1;
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", odd, o), 0);
    EXPECT_TRUE(any_line_has(messages(), "WARNING:  Unable to Compress Data.  Status:    -1"));
    EXPECT_EQ(info(t, kJan, INF_SERIES), 0);

    // A compressed block merged with new values stays compressed.
    Table& c = open("merge");
    o.jcomp = 1;
    ASSERT_EQ(store(c, kPath, "01JAN2000", "0100", std::vector<float>(744, 3.0f), o), 0);
    EXPECT_EQ(info(c, kJan, INF_SERIES), 1);
    ASSERT_EQ(store(c, kPath, "01JAN2000", "0500", {8.0f}), 0);
    EXPECT_EQ(info(c, kJan, INF_SERIES), 1);
    EXPECT_EQ(read(c, kPath, "01JAN2000", "0400", 3).v, (std::vector<float>{3.0f, 8.0f, 3.0f}));
}

// "PROT" protects existing blocks for one store; new blocks are written.
TEST_F(Store, WriteProtection) {
    Table& t = open("prot");
    ASSERT_EQ(store(t, kPath, "31JAN2000", "2400", {1.0f}), 0);
    ZSET("PROT", "ON", 0);
    KRDSET.write_protect = true;
    ASSERT_EQ(store(t, kPath, "31JAN2000", "2400", {2.0f, 3.0f}), 0);
    EXPECT_FALSE(KRDSET.write_protect);
    EXPECT_EQ(read(t, kPath, "31JAN2000", "2400", 2).v, (std::vector<float>{1.0f, 3.0f}));
}

// NUHEAD -1 keeps the stored user header, also when the record moves to the
// end of the file because it grows.
TEST_F(Store, KeepsUserHeader) {
    Table& t = open("uh");
    Put o;
    o.uhead = {11, 12, 13};
    o.nuhead = 3;
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0100", {1.0f}, o), 0);
    Put keep;
    keep.nuhead = -1;
    ASSERT_EQ(store_d(t, kPath, "01JAN2000", "0200", {2.0}, keep), 0);
    EXPECT_EQ(raw(t, kJan).uhead, (std::vector<int32_t>{11, 12, 13}));
    ASSERT_EQ(store(t, kPath, "01JAN2000", "0300", {3.0f}, keep), 0);
    EXPECT_EQ(raw(t, kJan).uhead, (std::vector<int32_t>{11, 12, 13}));
    EXPECT_EQ(read(t, kPath, "01JAN2000", "0100", 3).uhead, (std::vector<int32_t>{11, 12, 13}));
}

// A pattern pathname stores one type-101 record; doubles are refused.
TEST_F(Store, TimePattern) {
    Table& t = open("pat");
    const std::string p = "/A/B/C/ts-week/1DAY/F/";
    ASSERT_EQ(store(t, p, "", "", {1.0f, 2.0f, 3.0f}), 0);
    const std::string stored = "/A/B/C/TS-WEEK/1DAY/F/";
    EXPECT_EQ(info(t, stored, INF_DTYPE), 101);
    EXPECT_EQ(raw(t, stored).ihead.size(), 5u);
    EXPECT_EQ(store_d(t, p, "", "", {1.0}), 30);
    const auto g = read(t, p, "", "", 10);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.n, 3);
    EXPECT_EQ(g.units, "CFS     ");
    EXPECT_EQ(read(t, "/A/B/C/TS-NONE/1DAY/F/", "", "", 10).status, 5);
}

// Refused arguments: nothing is written.
TEST_F(Store, Errors) {
    const rtstest::Refused cases[] = {
        {"/", "01JAN2000", "0100", 1, 24},        {"A/B/C//1HOUR/F/", "01JAN2000", "0100", 1, 24},
        {"/A/B/C//1HOUR/", "01JAN2000", "0100", 1, 24}, {"/A/B/C//1HO/F/", "01JAN2000", "0100", 1, 12},
        {"/A/B/C//IR-DAY/F/", "01JAN2000", "0100", 1, 12}, {"/A/B/C//1HOUR/F/", "01JAN2000", "0100", 0, 11},
        {"/A/B/C//1HOUR/F/", "99XYZ2000", "0100", 1, 15}, {"/A/B/C//1HOUR/F/", "01JAN2000", "24X0", 1, 15},
        {"/A/B/C//1HOUR/F/", "01JAN2000", "2500", 1, 15},
    };
    Table& t = open("err");
    for (const rtstest::Refused& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(store(t, c.path, c.date, c.time, ramp(c.n)), c.status);
    }
    EXPECT_TRUE(list(t, "").empty());
    ifl(t, IFL_RDONLY) = 1;
    EXPECT_EQ(store(t, kPath, "01JAN2000", "0100", {1.0f}), 30);
    ifl(t, IFL_RDONLY) = 0;
}

// Writes failing from each write of a store of three yearly blocks on (a
// full disk that stays full): a block is named as written ("ZWRITE") only
// when its values are in the file afterwards, and the store fails.
TEST_F(Store, ABlockIsNamedAsWrittenOnlyOnceItIsInTheFile) {
    KRDSET.MLEVEL = 3;
    const std::vector<float> values = ramp(3 * 365, 10.0f);
    int points = 0;
    for (int n = 1;; ++n) {
        const std::string name = "named" + std::to_string(n);
        Table& t = open(name);
        set_file_fault(FileCall::kWrite, n, FileFault::kNoSpace, true);
        const int32_t status = store(t, "/A/B/FLOW//1DAY/F/", "01JAN2001", "2400", values);
        close(t);
        const bool met = file_faults_met() > 0;
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        const std::vector<std::string> lines = messages();
        if (!met) break;
        ++points;
        EXPECT_NE(status, 0) << n;

        reopen(t, name);
        for (int year = 0; year < 3; ++year) {
            const std::string block = "/A/B/FLOW/01JAN" + std::to_string(2001 + year) + "/1DAY/F/";
            const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("ZWRITE Unit") != std::string::npos && line.find(block) != std::string::npos;
            });
            if (!named) continue;
            const Raw r = raw(t, block);
            ASSERT_TRUE(r.found) << n << " " << block;
            ASSERT_EQ(r.data.size(), 365u) << n << " " << block;
            for (std::size_t k = 0; k < 365; ++k)
                ASSERT_EQ(real(r.data[k]), values[static_cast<std::size_t>(year) * 365 + k]) << n << " " << block;
        }
        close(t);
    }
    EXPECT_GT(points, 3);
}

// A store of 36,000 hourly values (50 month blocks) into a new file writes
// its records when its update ends, consecutive records in one call: few
// write calls, and hardly more bytes than the file then holds (its creation
// included) and the journal's header and two root records. Counted at the
// file layer, the calls whatever their size.
TEST_F(Store, AStoreWritesItsRecordsInFewLargeCalls) {
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);  // the counts start here
    Table& t = open("few", 6);
    const int64_t creation_calls = file_calls_counted(FileCall::kWrite);
    EXPECT_EQ(store(t, kPath, "01JAN2000", "0100", ramp(36000)), 0);
    const int64_t store_calls = file_calls_counted(FileCall::kWrite) - creation_calls;
    close(t);
    const int64_t calls = file_calls_counted(FileCall::kWrite);
    const int64_t bytes = file_bytes_counted(FileCall::kWrite);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file_name("few.krd")));
    EXPECT_LE(store_calls, 30);
    EXPECT_LE(calls, 30);
    EXPECT_LE(bytes * 10, (size + static_cast<int64_t>(kKrdJournalRunsFrom)) * 11);
    std::printf("write calls: %lld for the store, %lld with the creation; bytes written: %lld for a file of %lld\n",
                static_cast<long long>(store_calls), static_cast<long long>(calls), static_cast<long long>(bytes),
                static_cast<long long>(size));
    reopen(t, "few");
    const rtstest::Got g = read(t, kPath, "01JAN2000", "0100", 36000);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.v, ramp(36000));
}

}  // namespace
