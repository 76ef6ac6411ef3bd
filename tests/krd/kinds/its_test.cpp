/*
 * Checks how irregular series are stored in and read back from blocks, records that cover a day, a
 * month or a longer span. The usual path is to open a file, store through ZSITS or ZSITSX, and
 * then either read a time window with ZRITSX or look at the block's raw header and data words.
 * Times are minutes counted from a base day, and a block keeps them in order next to their values.
 * Settings made in KRDSET or with ZSET act on the calls that follow, so they come before the
 * store, read or open they are meant for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "krd/kinds/itsread.h"
#include "krd/kinds/itsstore.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/inquire.h"
#include "krd/store/recio.h"
#include "support/dates.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using dirtest::Table;

constexpr int32_t kDay = 1440;
// The sign bit is set, so the constant does not fit an int32_t without the cast and compares as a
// negative number.
constexpr int32_t kProtected = static_cast<int32_t>(0x80000005u);
const int32_t kBase = YMDDAY(2000, 1, 1);

// What a read returned.
struct Got {
    std::vector<int32_t> times;
    std::vector<float> values;
    std::vector<double> dvalues;
    std::vector<int32_t> flags;
    int32_t ibdate = 0;
    int32_t status = 0;
    bool flags_found = false;
    bool double_found = false;
    std::string units, type;
    // Room for three coordinates and six description words; a store may pass more, and the read
    // hands back the first ones.
    std::array<double, 3> coords{};
    std::array<int32_t, 6> descr{};
};

// A stored record: internal header and data words.
struct Raw {
    bool found = false;
    // In a block's header, word 0 is the entry capacity, 1 the entries in use, 2 the base day, 3
    // the last time and 4 the interval in minutes, 0 when there is none.
    std::vector<int32_t> head, data;
};

class ItsTest : public dirtest::DirectoryTest {
protected:
    void TearDown() override {
        // The setting is global and would change how later tests' stores treat blocks with flags.
        KRDSET.quality_protect = false;
        dirtest::DirectoryTest::TearDown();
    }

    static int32_t store(Table& t, std::string_view path, const std::vector<int32_t>& times,
                         const std::vector<float>& values, int32_t inflag = 0,
                         const std::vector<int32_t>* flags = nullptr, int32_t base = kBase) {
        int32_t status = -99;
        // Without a flags vector the call gets an empty span and false. That is not the same as
        // passing flags of 0: a block that has flags then treats the store differently.
        ZSITS(t, path, times, values, static_cast<int32_t>(times.size()), base,
              flags != nullptr ? std::span<const int32_t>(*flags) : std::span<const int32_t>(), flags != nullptr,
              "CFS", "INST-VAL", {}, 0, inflag, status);
        return status;
    }
    static int32_t store_doubles(Table& t, std::string_view path, const std::vector<int32_t>& times,
                                 const std::vector<double>& values, const std::vector<double>& coords = {},
                                 const std::vector<int32_t>& descr = {}) {
        int32_t status = -99;
        // The empty span stands where the single values would go; true tells the call to take the
        // doubles.
        ZSITSX(t, path, times, {}, values, true, static_cast<int32_t>(times.size()), kBase, {}, false, "FEET", "PER-AVER",
               {}, 0, coords, static_cast<int32_t>(coords.size()), descr, static_cast<int32_t>(descr.size()), 0, status);
        return status;
    }

    // Reads the window (day, minute) to (day, minute), or the named record
    // whole with istime kItsWholeBlock.
    static Got read(Table& t, std::string_view path, int32_t juls, int32_t istime, int32_t jule, int32_t ietime,
                    int32_t inflag = 0, int32_t room = 1000, bool doubles = false) {
        Got g;
        g.times.assign(static_cast<std::size_t>(room), 0);
        g.values.assign(static_cast<std::size_t>(room), 0.0f);
        g.dvalues.assign(static_cast<std::size_t>(room), 0.0);
        // Filled with 77 so that flags the read did not write stand out; blocks without flags must
        // give 0.
        g.flags.assign(static_cast<std::size_t>(room), 77);
        FixedText<8> units, type;
        std::array<int32_t, 10> uhead{};
        int32_t n = 0, nuhead = 0;
        bool coords_found = false;
        ZRITSX(t, path, juls, istime, jule, ietime, doubles, g.double_found, g.times, g.values, g.dvalues, room, n,
               g.ibdate, g.flags, true, g.flags_found, units.span(), type.span(), uhead, 10, nuhead, g.coords, g.descr,
               coords_found, inflag, g.status);
        g.times.resize(static_cast<std::size_t>(n));
        g.values.resize(static_cast<std::size_t>(n));
        g.dvalues.resize(static_cast<std::size_t>(n));
        g.flags.resize(static_cast<std::size_t>(n));
        g.units = units.str();
        g.type = type.str();
        return g;
    }
    // The base day and the ten days after it, times relative to the base day.
    static Got read_all(Table& t, std::string_view path, bool doubles = false) {
        return read(t, path, kBase, 1, kBase + 10, kDay, 0, 1000, doubles);
    }

    static Raw raw(Table& t, std::string_view path) {
        Raw r;
        r.head.assign(100, 0);
        r.data.assign(100000, 0);
        std::vector<int32_t> none(1);
        int32_t nih = 0, nch = 0, nuh = 0, nd = 0;
        ZREADX(t, path, r.head, 100, nih, none, 0, nch, none, 0, nuh, r.data, 100000, nd, 0, r.found);
        r.head.resize(static_cast<std::size_t>(std::min(nih, 100)));
        r.data.resize(static_cast<std::size_t>(std::min(nd, 100000)));
        return r;
    }
    static int32_t type_of(Table& t, std::string_view path) {
        // The inquiry answers for the record read last, so this read has to come first.
        raw(t, path);
        FixedText<8> text;
        int32_t type = 0;
        ZINQIR(t, "TYPE", text.span(), type);
        return type;
    }
};

// Minute m of day d after the base day (d = 0 is the base day).
int32_t at(int32_t d, int32_t m) { return d * kDay + m; }

TEST_F(ItsTest, RoundTripInEveryBlockKind) {
    struct Case {
        std::string_view epart;
        int32_t step;   // minutes between values
        int32_t count;
        int32_t blocks; // records written
    };
    // Nine values are spaced to spread over several blocks. For IR-MONTH they lie 10 days apart:
    // four in January, two in February and three in March, hence 3 records. For IR-CENTURY 15000
    // days are about 41 years, so the last value falls in 2328 and 4 records result.
    const std::array<Case, 6> cases{{
        {"IR-DAY", 480, 9, 3},
        {"IR-MONTH", 10 * kDay, 9, 3},
        {"IR-YEAR", 100 * kDay, 9, 3},
        {"IR-DECADE", 1000 * kDay, 9, 3},
        {"IR-CENTURY", 15000 * kDay, 9, 4},
        {"~1HOUR", 10 * kDay, 9, 3},
    }};
    Table& t = open("kinds", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epart);
        const std::string path = "/B/" + std::string(c.epart) + "/FLOW//" + std::string(c.epart) + "/OBS/";
        std::vector<int32_t> times;
        std::vector<float> values;
        for (int32_t k = 0; k < c.count; ++k) {
            // Starts at minute 1, because minute 0 of a day is the end of the day before and would
            // go to the earlier block.
            times.push_back(1 + k * c.step);
            values.push_back(static_cast<float>(k) + 0.5f);
        }
        ASSERT_EQ(store(t, path, times, values), 0);
        // The window ends a day past nine steps, beyond the last value at eight steps. The product
        // is taken in 64 bits before it becomes days.
        const Got g = read(t, path, kBase, 1, kBase + static_cast<int32_t>(int64_t{c.step} * c.count / kDay) + 1, kDay);
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.ibdate, kBase);
        EXPECT_EQ(g.times, times);
        EXPECT_EQ(g.values, values);
        EXPECT_EQ(g.units, "CFS     ");
        EXPECT_EQ(g.type, "INST-VAL");
        const std::string prefix = "/B/" + std::string(c.epart) + "/";
        int32_t records = 0;
        for (const std::string& p : list(t, " "))
            if (p.rfind(prefix, 0) == 0) ++records;
        EXPECT_EQ(records, c.blocks);
    }
    // The pseudo-regular series lives under IR-MONTH with its interval.
    const Raw r = raw(t, "/B/~1HOUR/FLOW/01JAN2000/IR-MONTH/OBS/");
    ASSERT_TRUE(r.found);
    // The interval ~1HOUR is kept as its number of minutes, 60, in a block of the IR-MONTH kind.
    EXPECT_EQ(r.head[4], 60);
    EXPECT_EQ(r.head[2], kBase);
}

// A store that makes several new blocks in multi-user access, where each
// lookup outside a record's write reads the root again: the root then
// counts the blocks the running update has added past the file's end, which
// are not on disk yet. Stored whole, read back by this open and the next.
TEST_F(ItsTest, NewBlocksOfOneStoreInMultiUserAccess) {
    struct Case {
        std::string_view epart;
        int32_t step;  // days from one block to the next
        int32_t blocks;
    };
    // Steps of 31 and 366 days are long enough to enter a new month or year each time: 0, 31, 62,
    // 93 and 124 days after 1 January 2000 fall in January to May.
    const auto cases = std::to_array<Case>({{"IR-DAY", 1, 3},
                                            {"IR-DAY", 1, 5},
                                            {"IR-MONTH", 31, 3},
                                            {"IR-MONTH", 31, 5},
                                            {"IR-YEAR", 366, 3},
                                            {"IR-YEAR", 366, 5}});
    for (const Case& c : cases) {
        const std::string what = std::string(c.epart) + ", " + std::to_string(c.blocks) + " blocks";
        const std::string name = "multi" + std::to_string(&c - cases.data());
        const std::string path = "/A/B/FLOW//" + std::string(c.epart) + "/F/";
        std::vector<int32_t> times;
        std::vector<float> values;
        for (int32_t b = 0; b < c.blocks; ++b) {
            for (const int32_t minute : {60, 120, 180}) {
                times.push_back(at(b * c.step, minute));
                values.push_back(static_cast<float>(times.size()));
            }
        }
        const int32_t last_day = kBase + c.blocks * c.step;
        ZSET("MULT", "", 0);
        Table& t = open(name);
        ASSERT_EQ(ifl(t, IFL_KMULT), kAccessShared) << what;
        EXPECT_EQ(store(t, path, times, values), 0) << what;
        const std::vector<std::string> lines = messages();
        EXPECT_FALSE(any_line_has(lines, "Damaged")) << what;
        // The first pass reads through the table that made the blocks, the second through a new
        // open, which has to rely on what reached the file.
        for (const bool again : {false, true}) {
            if (again) {
                close(t);
                ZSET("MULT", "", 0);
                reopen(t, name);
            }
            const Got g = read(t, path, kBase, 1, last_day, kDay);
            EXPECT_EQ(g.status, 0) << what;
            EXPECT_EQ(g.times, times) << what;
            EXPECT_EQ(g.values, values) << what;
            EXPECT_EQ(static_cast<int32_t>(list(t, " ").size()), c.blocks) << what;
        }
        close(t);
    }
}

TEST_F(ItsTest, NewBlockHeaderCapacityAndClearedRoom) {
    Table& t = open("new");
    ASSERT_EQ(store(t, "/A/B/C//IR-MONTH/F/", {10, 20, 30}, {1.0f, 2.0f, 3.0f}), 0);
    const Raw r = raw(t, "/A/B/C/01JAN2000/IR-MONTH/F/");
    ASSERT_TRUE(r.found);
    ASSERT_EQ(r.head.size(), 28u);
    EXPECT_THAT(std::vector<int32_t>(r.head.begin(), r.head.begin() + 5), ElementsAre(200, 3, kBase, 30, 0));
    // An entry is two words, time and value, and the whole capacity is written: 2 * 200 = 400.
    // Three entries use 6 words, so the other 394 must be 0.
    ASSERT_EQ(r.data.size(), 400u);
    EXPECT_EQ(r.data[4], 30);
    EXPECT_EQ(std::count(r.data.begin() + 6, r.data.end(), 0), 394);
    EXPECT_EQ(type_of(t, "/A/B/C/01JAN2000/IR-MONTH/F/"), kItsSingle);
}

// The capacity grows in whole steps from the initial value; a file whose
// sizes are unusable is taken as 200 and 100.
TEST_F(ItsTest, CapacityGrowsInSteps) {
    // Up to 200 entries fit the initial capacity. Beyond it the size is the next multiple of 100
    // above the count, so 201 gives 300, while 300 already gives 400 and leaves room to add.
    const std::array<std::pair<int32_t, int32_t>, 4> cases{{{200, 200}, {201, 300}, {250, 300}, {300, 400}}};
    for (const bool broken : {false, true}) {
        Table& t = open(broken ? "broken" : "steps");
        if (broken) {
            // A growth step of 0 and a negative initial size cannot be used; the results must
            // equal those of the intact file.
            root(t, ROOT_IRGROW) = 0;
            root(t, ROOT_IRINIT) = -5;
        }
        for (const auto& [n, capacity] : cases) {
            SCOPED_TRACE(n);
            std::vector<int32_t> times;
            for (int32_t k = 1; k <= n; ++k) times.push_back(k);
            const std::string path = "/A/B/N" + std::to_string(n) + "//IR-DAY/F/";
            ASSERT_EQ(store(t, path, times, std::vector<float>(static_cast<std::size_t>(n), 1.0f)), 0);
            const Raw r = raw(t, "/A/B/N" + std::to_string(n) + "/01JAN2000/IR-DAY/F/");
            EXPECT_EQ(r.head[0], capacity);
            EXPECT_EQ(r.head[1], n);
            EXPECT_EQ(r.data.size(), static_cast<std::size_t>(2 * capacity));
        }
    }
}

TEST_F(ItsTest, TimesMustNotDescend) {
    Table& t = open("order");
    EXPECT_EQ(store(t, "/A/B/EQ//IR-DAY/F/", {10, 10, 20}, {1, 2, 3}), 0);
    EXPECT_EQ(read_all(t, "/A/B/EQ//IR-DAY/F/").times, (std::vector<int32_t>{10, 10, 20}));
    EXPECT_EQ(store(t, "/A/B/DOWN//IR-DAY/F/", {20, 10}, {1, 2}), kItsNotAscending);
    // The descending pair is refused before its block is written, so nothing is found under the
    // pathname.
    EXPECT_FALSE(find(t, "/A/B/DOWN/01JAN2000/IR-DAY/F/"));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD*** ZSITS:  Error - Times are not Ascending:"));
}

TEST_F(ItsTest, PathnameAndCountErrors) {
    Table& t = open("errors");
    // The three stores fail in turn for a missing leading slash, a regular interval as part E, and
    // an empty list of values.
    EXPECT_EQ(store(t, "A/B/C//IR-DAY/F/", {10}, {1}), kItsNotIrregular);
    EXPECT_EQ(store(t, "/A/B/C//1HOUR/F/", {10}, {1}), kItsNotIrregular);
    EXPECT_TRUE(any_line_has(messages(), "Unable to  Recognize Pathname as Irregular Time-Series"));
    EXPECT_EQ(store(t, "/A/B/C//IR-DAY/F/", {}, {}), kItsNoValues);
}

// A block the writer refuses is a failure, not a success.
TEST_F(ItsTest, RefusedWriteIsReported) {
    Table& t = open("refused");
    ASSERT_EQ(store(t, "/A/B/C//IR-DAY/F/", {10}, {1}), 0);
    ZSET("PROT", "ON", 0);
    // The new time belongs in the same day's block, so the store must rewrite an existing record,
    // which this protection forbids.
    EXPECT_EQ(store(t, "/A/B/C//IR-DAY/F/", {20}, {2}), kWriteExists);
    EXPECT_TRUE(any_line_has(messages(), " *****KRD*** ZSITS:  ERROR  - UNABLE TO  STORE DATA"));
    EXPECT_EQ(read_all(t, "/A/B/C//IR-DAY/F/").times, (std::vector<int32_t>{10}));
}

// An entry must begin at word 99998 or before of the 100000-word area.
TEST_F(ItsTest, BlockLargerThanTheWorkArea) {
    Table& t = open("large", 3);
    // Entries take two words, so entry k begins at word 2k - 1: the 49999th at 99997, which fits,
    // the 50000th at 99999, which is too late.
    for (const auto& [n, status] : std::array<std::pair<int32_t, int32_t>, 2>{{{49999, 0}, {50000, kItsTooLarge}}}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> times(static_cast<std::size_t>(n));
        for (int32_t k = 0; k < n; ++k) times[static_cast<std::size_t>(k)] = 1 + k / 4;
        const std::string path = "/A/B/N" + std::to_string(n) + "//IR-YEAR/F/";
        EXPECT_EQ(store(t, path, times, std::vector<float>(times.size(), 1.0f)), status);
    }
    EXPECT_TRUE(any_line_has(messages(), " ***** ERROR - ZSITS;  Buffer size not large enough to store this amount of data *****"));
    const Raw r = raw(t, "/A/B/N49999/01JAN2000/IR-YEAR/F/");
    EXPECT_EQ(r.head[0], 50000);
    EXPECT_EQ(r.head[1], 49999);
}

TEST_F(ItsTest, MergePlacesValuesInTimeOrder) {
    struct Case {
        std::string_view name;
        std::vector<int32_t> times;
        std::vector<float> values;
        std::vector<int32_t> want_times;
        std::vector<float> want_values;
    };
    // The block holds 1, 2, 3 at minutes 10, 20, 30 beforehand. A new value replaces the stored
    // one at its time, so of two new values at 25 the second overwrites the first. Past the last
    // stored time values are appended, so both at 40 stay. In a merge -902 is stored like another
    // value.
    const std::vector<Case> cases{
        {"overwrite", {20}, {9}, {10, 20, 30}, {1, 9, 3}},
        {"insert", {25}, {5}, {10, 20, 25, 30}, {1, 2, 5, 3}},
        {"before first", {5}, {5}, {5, 10, 20, 30}, {5, 1, 2, 3}},
        {"mixed", {15, 30, 40}, {4, 8, 6}, {10, 15, 20, 30, 40}, {1, 4, 2, 8, 6}},
        {"same time among stored", {25, 25}, {5, 6}, {10, 20, 25, 30}, {1, 2, 6, 3}},
        {"same time appended", {40, 40}, {5, 6}, {10, 20, 30, 40, 40}, {1, 2, 3, 5, 6}},
        {"missing marker kept", {20}, {-902.0f}, {10, 20, 30}, {1, -902.0f, 3}},
    };
    Table& t = open("merge");
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/A/B/M" + std::to_string(k++) + "//IR-DAY/F/";
        ASSERT_EQ(store(t, path, {10, 20, 30}, {1, 2, 3}), 0);
        ASSERT_EQ(store(t, path, c.times, c.values), 0);
        const Got g = read_all(t, path);
        EXPECT_EQ(g.times, c.want_times);
        EXPECT_EQ(g.values, c.want_values);
    }
}

TEST_F(ItsTest, ReplaceWindow) {
    struct Case {
        std::string_view name;
        std::vector<int32_t> times;
        std::vector<float> values;
        std::vector<int32_t> want_times;
    };
    // The window runs from the first to the last new time, both included, and stored entries in it
    // give way to the new values. With 25, 45 and 65 the stored 30, 40, 50 and 60 go. A value of
    // -902 at an end marks the window there but is not stored, so 25 does not appear in the
    // result.
    const std::vector<Case> cases{
        {"markers only", {30, 60}, {-902.0f, -902.0f}, {10, 20, 70, 80, 90, 100}},
        {"values inside", {35, 55}, {7, 8}, {10, 20, 30, 35, 55, 60, 70, 80, 90, 100}},
        {"marker start", {25, 45, 65}, {-902.0f, 4, 5}, {10, 20, 45, 65, 70, 80, 90, 100}},
        {"after the last", {200, 210}, {1, 2}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 210}},
        {"covers all", {5, 150}, {1, 2}, {5, 150}},
    };
    Table& t = open("replace");
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/A/B/R" + std::to_string(k++) + "//IR-DAY/F/";
        std::vector<int32_t> times;
        for (int32_t m = 10; m <= 100; m += 10) times.push_back(m);
        ASSERT_EQ(store(t, path, times, std::vector<float>(times.size(), 1.0f)), 0);
        ASSERT_EQ(store(t, path, c.times, c.values, kItsReplace), 0);
        EXPECT_EQ(read_all(t, path).times, c.want_times);
    }
}

TEST_F(ItsTest, ReplaceAcrossBlocksDeletesACoveredEmptyBlock) {
    Table& t = open("span");
    const std::string path = "/A/B/C//IR-DAY/F/";
    std::vector<int32_t> times;
    for (int32_t d = 0; d < 3; ++d)
        for (const int32_t m : {360, 720, 1080}) times.push_back(at(d, m));
    ASSERT_EQ(store(t, path, times, std::vector<float>(times.size(), 1.0f)), 0);
    // The window goes from minute 700 of the first day to 800 of the third. It takes 720 and 1080
    // from the first block, the whole second block, and 360 and 720 from the third, where 1080
    // stays.
    ASSERT_EQ(store(t, path, {at(0, 700), at(2, 800)}, {5, 6}, kItsReplace), 0);
    EXPECT_FALSE(find(t, "/A/B/C/02JAN2000/IR-DAY/F/"));
    const Got g = read_all(t, path);
    EXPECT_EQ(g.times, (std::vector<int32_t>{360, at(0, 700), at(2, 800), at(2, 1080)}));
    EXPECT_EQ(g.values, (std::vector<float>{1, 5, 6, 1}));
}

TEST_F(ItsTest, ValuesCrossingBlocksAndWindowsAcrossThem) {
    Table& t = open("cross");
    const std::string path = "/A/B/C//IR-DAY/F/";
    std::vector<int32_t> times;
    std::vector<float> values;
    for (int32_t k = 0; k < 12; ++k) {
        times.push_back(360 * k + 1440);  // 24:00 of the base day, then every 6 hours
        values.push_back(static_cast<float>(k));
    }
    ASSERT_EQ(store(t, path, times, values), 0);
    // Minute 1440 is the end of the base day: it lies in that day's block.
    const Raw first = raw(t, "/A/B/C/01JAN2000/IR-DAY/F/");
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.head[1], 1);
    EXPECT_EQ(first.data[0], 1440);
    // A window from the second day's 06:00 to the third day's 06:00.
    const Got g = read(t, path, kBase + 1, 360, kBase + 2, 360);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.ibdate, kBase + 1);
    // Both ends are included and times count from the window's first day: the value stored at 1800
    // comes back as 1800 - 1440 = 360, the one at 3240 as 1800.
    EXPECT_EQ(g.times, (std::vector<int32_t>{360, 720, 1080, 1440, 1800}));
    EXPECT_EQ(g.values, (std::vector<float>{1, 2, 3, 4, 5}));
}

// The value before and after the window is sought one block beyond the
// window's ends.
TEST_F(ItsTest, ValuesBeforeAndAfterTheWindow) {
    Table& t = open("prevnext");
    const std::string path = "/A/B/C//IR-DAY/F/";
    // Days 0, 1 and 3 hold values; day 2 has no block.
    ASSERT_EQ(store(t, path, {at(0, 100), at(0, 200), at(1, 300), at(1, 400), at(3, 500)}, {1, 2, 3, 4, 5}), 0);
    struct Case {
        std::string_view name;
        int32_t juls, istime, jule, ietime, inflag;
        // The day the returned times count from; it moves to the previous block's day when the
        // value before the window comes from there.
        int32_t ibdate;
        std::vector<int32_t> times;
        std::vector<float> values;
    };
    // A gap of one block ends the search. After day 1 comes the missing day 2, so the value at
    // minute 500 of day 3 is not found; before day 3 the same gap hides minute 400 of day 1. A
    // missing neighbour is no error.
    const std::vector<Case> cases{
        {"none", kBase + 1, 1, kBase + 1, 350, kItsNoNeighbours, kBase + 1, {300}, {3}},
        {"previous from the block before", kBase + 1, 1, kBase + 1, 350, kItsPrevious, kBase, {200, at(1, 300)}, {2, 3}},
        {"previous in the block", kBase + 1, 350, kBase + 1, 500, kItsPrevious, kBase + 1, {300, 400}, {3, 4}},
        {"next from the block after", kBase, 1, kBase, 250, kItsNext, kBase, {100, 200, at(1, 300)}, {1, 2, 3}},
        {"both in the block", kBase, 1, kBase, 150, kItsBoth, kBase, {100, 200}, {1, 2}},
        {"block after missing", kBase + 1, 350, kBase + 1, 500, kItsNext, kBase + 1, {400}, {4}},
        {"block before missing", kBase + 3, 1, kBase + 3, 600, kItsPrevious, kBase + 3, {500}, {5}},
        {"nothing before the first block", kBase, 1, kBase, 150, kItsPrevious, kBase, {100}, {1}},
        {"previous only, window empty", kBase + 1, 450, kBase + 1, 460, kItsPrevious, kBase + 1, {400}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Got g = read(t, path, c.juls, c.istime, c.jule, c.ietime, c.inflag);
        // Also 0 for the last case, where the window itself is empty and the neighbour is the
        // whole answer.
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.ibdate, c.ibdate);
        EXPECT_EQ(g.times, c.times);
        EXPECT_EQ(g.values, c.values);
    }
}

TEST_F(ItsTest, ReadStatuses) {
    Table& t = open("statuses");
    std::vector<int32_t> times;
    for (int32_t k = 1; k <= 15; ++k) times.push_back(10 * k);
    ASSERT_EQ(store(t, "/A/B/C//IR-DAY/F/", times, std::vector<float>(15, 2.0f)), 0);
    KRDSET.MLEVEL = 3;
    // Room for 10 of the 15 values: the read delivers what fits and tells of the rest by its
    // status.
    Got g = read(t, "/A/B/C//IR-DAY/F/", kBase, 1, kBase, kDay, 0, 10);
    EXPECT_EQ(g.status, kItsRoomExceeded);
    EXPECT_EQ(g.times.size(), 10u);
    EXPECT_TRUE(any_line_has(messages(), " ***** WARNING - ZRITS;  Number of Data Found Exceeds Dimension Limit;"));

    // No block covers these days, so there is no base day to report either.
    g = read(t, "/A/B/C//IR-DAY/F/", kBase + 5, 1, kBase + 6, kDay);
    EXPECT_EQ(g.status, kItsNone);
    EXPECT_TRUE(g.times.empty());
    EXPECT_EQ(g.ibdate, 0);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD*** ZRITS:  Caution - Missing Block of Data; Unit:"));

    // A record of another data type under a block pathname.
    std::vector<int32_t> head(28, 0), none(1), data{1, 2};
    int32_t st = 0;
    bool found = false;
    // Written below the series layer, which accepts this type under a block pathname; the series
    // read has to notice the mismatch.
    ZWRITX(t, "/A/B/C/03JAN2000/IR-DAY/F/", 26, head, 28, none, 0, none, 0, data, 2, kItsPattern, 0, st, found);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(read(t, "/A/B/C//IR-DAY/F/", kBase + 2, 1, kBase + 2, kDay).status, kItsNotIrregularData);

    EXPECT_EQ(read(t, "/A/B/C//1DAY/F/", kBase, 1, kBase, kDay).status, kItsBadPath);
}

// A block whose entry count promises more entries than its data holds is
// refused rather than read past the words read.
TEST_F(ItsTest, BlockCountBeyondItsDataIsRefused) {
    Table& t = open("damaged");
    std::vector<int32_t> head(28, 0), none(1), data{10, 0, 20, 0};
    head[0] = 2;
    // The header claims 500 entries while the 4 data words hold 2.
    head[1] = 500;
    head[2] = kBase;
    int32_t st = 0;
    bool found = false;
    ZWRITX(t, "/A/B/C/01JAN2000/IR-DAY/F/", 26, head, 28, none, 0, none, 0, data, 4, kItsSingle, 0, st, found);
    ASSERT_EQ(st, 0);
    // A window read, a whole-block read and a merging store each depend on the stored count, so
    // each of them must refuse the block.
    EXPECT_EQ(read(t, "/A/B/C//IR-DAY/F/", kBase, 1, kBase, kDay).status, kItsBlockTooLarge);
    EXPECT_EQ(read(t, "/A/B/C/01JAN2000/IR-DAY/F/", 0, kItsWholeBlock, 0, 0).status, kItsBlockTooLarge);
    EXPECT_EQ(store(t, "/A/B/C//IR-DAY/F/", {30}, {1}), kItsTooLarge);
}

TEST_F(ItsTest, WholeBlockAndTimePattern) {
    Table& t = open("whole");
    ASSERT_EQ(store(t, "/A/B/C//IR-MONTH/F/", {at(3, 10), at(40, 20)}, {1, 2}), 0);
    // The named record sets the span, so the dates passed are zeros. Day 40 after the base day is
    // 10 February; counted from 1 February, the block's own start, it becomes day 9, minute 20.
    Got g = read(t, "/A/B/C/01FEB2000/IR-MONTH/F/", 0, kItsWholeBlock, 0, 0);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.ibdate, YMDDAY(2000, 2, 1));
    EXPECT_EQ(g.times, (std::vector<int32_t>{at(9, 20)}));

    // With TS-PAT as part D the three values stay in one record, although they lie on days 0, 2
    // and 5 and part E is IR-DAY.
    ASSERT_EQ(store(t, "/A/B/P/TS-PAT/IR-DAY/F/", {at(0, 30), at(2, 60), at(5, 90)}, {7, 8, 9}), 0);
    const std::vector<std::string> all = list(t, " ");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& p) { return p.find("/P/") != std::string::npos; }), 1);
    const Raw r = raw(t, "/A/B/P/TS-PAT/IR-DAY/F/");
    // The capacity word equals the count here, without the spare room a block gets.
    EXPECT_THAT(std::vector<int32_t>(r.head.begin(), r.head.begin() + 4), ElementsAre(3, 3, kBase, at(5, 90)));
    EXPECT_EQ(type_of(t, "/A/B/P/TS-PAT/IR-DAY/F/"), kItsPattern);
    g = read(t, "/A/B/P/TS-PAT/IR-DAY/F/", 0, 0, 0, 0);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.ibdate, kBase);
    EXPECT_EQ(g.times, (std::vector<int32_t>{at(0, 30), at(2, 60), at(5, 90)}));
    EXPECT_EQ(g.values, (std::vector<float>{7, 8, 9}));
}

TEST_F(ItsTest, PrecisionCoordinatesAndZone) {
    Table& t = open("double");
    const std::string path = "/A/B/C//IR-DAY/F/";
    // The zone is picked up by the next store and kept with the data; a later read puts it in
    // zone_read and zone_read_text.
    ZSET("ZONE", "PST", 8);
    // Four coordinates and seven description words are passed, one more of both than the read has
    // room for.
    ASSERT_EQ(store_doubles(t, path, {10, 20}, {1.25, 1e10}, {1.5, 2.5, 3.5, 4.5}, {1, 2, 3, 4, 5, 6, 7}), 0);
    EXPECT_EQ(type_of(t, "/A/B/C/01JAN2000/IR-DAY/F/"), kItsDouble);
    Got g = read_all(t, path, true);
    EXPECT_TRUE(g.double_found);
    EXPECT_EQ(g.dvalues, (std::vector<double>{1.25, 1e10}));
    EXPECT_THAT(g.coords, ElementsAre(1.5, 2.5, 3.5));
    EXPECT_THAT(g.descr, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(KRDSET.zone_read, 8);
    EXPECT_EQ(KRDSET.zone_read_text.trimmed(), "PST");
    // The zone holds for one store only.
    EXPECT_EQ(KRDSET.zone, -1);
    g = read_all(t, path);
    // A single-precision read of a double block converts. Both numbers are exact as floats, since
    // 1e10 is 9765625 times 1024 and 9765625 is below 2 to the 24th.
    EXPECT_EQ(g.values, (std::vector<float>{1.25f, 1e10f}));

    // Single values merged into the double block turn it into singles.
    ASSERT_EQ(store(t, path, {15}, {3}), 0);
    EXPECT_EQ(type_of(t, "/A/B/C/01JAN2000/IR-DAY/F/"), kItsSingle);
    g = read_all(t, path, true);
    EXPECT_FALSE(g.double_found);
    // The doubles returned are now widened singles; they equal the first values because those were
    // exact as singles.
    EXPECT_EQ(g.dvalues, (std::vector<double>{1.25, 3, 1e10f}));
}

TEST_F(ItsTest, FlagsAddedMissingAndProtected) {
    Table& t = open("flags");
    const std::string path = "/A/B/C//IR-DAY/F/";
    ASSERT_EQ(store(t, path, {10, 20}, {1, 2}), 0);
    // Values of a block without flags read with flag 0.
    Got g = read_all(t, path);
    EXPECT_FALSE(g.flags_found);
    EXPECT_EQ(g.flags, (std::vector<int32_t>{0, 0}));

    KRDSET.MLEVEL = 3;
    const std::vector<int32_t> flags{kProtected, 3};
    // Protection is off here, so 5 replaces the 2 at minute 20. The block gains flags: minute 10,
    // which had none, gets 0.
    ASSERT_EQ(store(t, path, {20, 30}, {5, 6}, 0, &flags), 0);
    EXPECT_TRUE(any_line_has(messages(), "Writing flags to an existing data set that does not have flags."));
    g = read_all(t, path);
    EXPECT_TRUE(g.flags_found);
    EXPECT_EQ(g.flags, (std::vector<int32_t>{0, kProtected, 3}));

    KRDSET.quality_protect = true;
    // Without flags nothing is written to a block that has them.
    ASSERT_EQ(store(t, path, {20}, {9}), 0);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD---ZSRTSX:  Write Protection for Existing Record (no data written)"));
    EXPECT_EQ(read_all(t, path).values, (std::vector<float>{1, 5, 6}));
    // A protected entry keeps its value against an unprotected one, in a
    // merge and inside a replace window; a protected new flag replaces it.
    const std::vector<int32_t> plain{1};
    ASSERT_EQ(store(t, path, {20}, {9}, 0, &plain), 0);
    EXPECT_EQ(read_all(t, path).values, (std::vector<float>{1, 5, 6}));
    const std::vector<int32_t> window{1, 1, 1};
    // Minutes 10 and 30 carry flags 0 and 3 and are replaced; minute 20 is protected and keeps 5
    // although the window covers it.
    ASSERT_EQ(store(t, path, {10, 20, 30}, {7, 8, 9}, kItsReplace, &window), 0);
    g = read_all(t, path);
    EXPECT_EQ(g.times, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(g.values, (std::vector<float>{7, 5, 9}));
    const std::vector<int32_t> strong{kProtected};
    ASSERT_EQ(store(t, path, {20}, {4}, 0, &strong), 0);
    EXPECT_EQ(read_all(t, path).values, (std::vector<float>{7, 4, 9}));

    // With protection off, values without flags get flag 0.
    KRDSET.quality_protect = false;
    ASSERT_EQ(store(t, path, {30}, {2}), 0);
    EXPECT_TRUE(any_line_has(messages(), "Writing data without flags to an existing data set that has flags."));
    // Flag 1 at minute 10 dates from the replacing store; minute 30 loses the 1 it got there and
    // has 0.
    EXPECT_EQ(read_all(t, path).flags, (std::vector<int32_t>{1, kProtected, 0}));
}

// Entries are two words wide here. Source and target overlap: moving up must begin with (3, 30),
// or (2, 20) would overwrite it first, and moving down must begin at the other end. The slot left
// behind keeps its old contents, which is why (2, 20) and then (3, 30) appear twice.
TEST(ItsEntries, ShiftMovesEntriesBothWays) {
    std::vector<int32_t> d{1, 10, 2, 20, 3, 30, 0, 0};
    ZSHENT(d, 2, 2, 4, 1);
    EXPECT_THAT(d, ElementsAre(1, 10, 2, 20, 2, 20, 3, 30));
    ZSHENT(d, 2, 2, 3, -1);
    EXPECT_THAT(d, ElementsAre(1, 10, 2, 20, 3, 30, 3, 30));
}

TEST(ItsEntries, PrecisionConversionKeepsTheFileWordOrder) {
    // The value 2.5 is exact in both precisions, so the way there and back must give the same
    // bits.
    const std::array<int32_t, 1> single{std::bit_cast<int32_t>(2.5f)};
    for (const bool dpswap : {false, true}) {
        std::array<int32_t, 2> dbl{};
        ZRLDBL(true, single, dbl, dpswap);
        std::array<int32_t, 2> memory = std::bit_cast<std::array<int32_t, 2>>(2.5);
        // With dpswap the two words of the double change places. The expected words come from the
        // machine's own layout and are exchanged the same way, so the check does not depend on
        // that layout.
        if (dpswap) std::swap(memory[0], memory[1]);
        EXPECT_EQ(dbl, memory);
        std::array<int32_t, 1> back{};
        ZRLDBL(false, dbl, back, dpswap);
        EXPECT_EQ(back, single);
    }
}

}  // namespace
