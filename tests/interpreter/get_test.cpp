// "GET": windows, missing values, the kinds of record, the selective list,
// the pathname log and the failures.
#include "interpreter/get.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"
#include "interpreter/getput.h"
#include "krd/kinds/itsstore.h"
#include "krd/kinds/paired.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/intervals.h"
#include "support/failnote.h"
#include "support/timewin.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const int32_t kJan1 = YMDDAY(2000, 1, 1);

class GetTest : public GetPutTest {
protected:
    // A daily series of n values 1, 2, ... from 01JAN2000 in test.krd.
    void store_daily(std::string_view path, int n) {
        ASSERT_EQ(open("test.krd"), 0);
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        std::vector<int32_t> q(v.size());
        int32_t status = 0;
        ZSRTS(DBFTAB.current(), path, "01JAN2000", "2400", n, v, q, false, "CFS", "PER-AVER", {}, 0, 0, 0, 0.0F,
              false, false, 0, status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(GetTest, WindowAcrossYearBlocksReadsStoredAndMissingValues) {
    store_daily("/A/B/FLOW//1DAY/F/", 400);
    window("30DEC2000 2400 06FEB2001 2400");  // days 365 .. 403
    ASSERT_EQ(run("GET X = /A/B/FLOW//1DAY/F/", GET), 0);
    const int32_t x = slot_of("X");
    ASSERT_EQ(VARLST.NDATA(x), 39);
    EXPECT_EQ(VARLST.VALUE(1, x), 365.0F);
    EXPECT_EQ(VARLST.VALUE(36, x), 400.0F);
    EXPECT_EQ(VARLST.VFLAG(36, x), 0);
    EXPECT_EQ(VARLST.VFLAG(37, x), 3);  // not stored
    EXPECT_EQ(VARLST.UNITS(x).view().substr(0, 8), "CFS     ");
    EXPECT_FLOAT_EQ(VARLST.VTIME(1, x), 1.0F);  // 24:00 of the window's first day
}

// A read that keeps only the first values succeeds, but is noted as a
// failure for the run's exit status; one that keeps all of them is not.
TEST_F(GetTest, WindowOfMoreThanTheRoomKeepsTheFirstValues) {
    store_daily("/A/B/FLOW//1HOUR/F/", 10);
    window("01JAN2000 0100 31DEC2005 2400");
    output();
    take_failure_note();
    ASSERT_EQ(run("GET X = /A/B/FLOW//1HOUR/F/", GET), 0);
    const auto lines = output();
    EXPECT_TRUE(has_line(lines, "  ***** WARNING - AGTDTS;  Number of Data Found Exceeds Dimension Limit;"));
    EXPECT_TRUE(has_line(lines, "                         Reading Terminated *****"));
    EXPECT_EQ(VARLST.NDATA(slot_of("X")), NTSV);
    EXPECT_TRUE(take_failure_note());

    // An irregular series of one value a minute, one more than the room.
    std::vector<int32_t> t(NTSV + 1);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<int32_t>(i) + 61;  // from 0101
    const std::vector<float> v(t.size(), 1.0F);
    int32_t status = 0;
    ZSITS(DBFTAB.current(), "/A/B/C//IR-DAY/F/", t, v, NTSV + 1, kJan1, {}, false, "", "", {}, 0, 0, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(run("GET Y = /A/B/C//IR-DAY/F/", GET), 0);
    EXPECT_EQ(VARLST.NDATA(slot_of("Y")), NTSV);
    EXPECT_TRUE(take_failure_note());

    window("01JAN2000 0100 01JAN2000 0200");
    ASSERT_EQ(run("GET Y = /A/B/C//IR-DAY/F/", GET), 0);
    ASSERT_EQ(run("GET X = /A/B/FLOW//1HOUR/F/", GET), 0);
    EXPECT_FALSE(take_failure_note());
}

TEST_F(GetTest, MissingValueListDecidesTheFlags) {
    ASSERT_EQ(open("test.krd"), 0);
    const std::array<float, 3> v{-902, -901, 5};
    std::array<int32_t, 3> q{};
    int32_t status = 0;
    ZSRTS(DBFTAB.current(), "/A/B/M//1DAY/F/", "01JAN2000", "2400", 3, v, q, false, "", "", {}, 0, 0, 0, 0.0F, false,
          false, 0, status);
    window("01JAN2000 2400 03JAN2000 2400");
    for (const auto& [missing, expected] : std::vector<std::pair<std::vector<float>, std::vector<int32_t>>>{
             {{-901, -902}, {3, 3, 0}}, {{-901}, {0, 3, 0}}, {{5}, {0, 0, 3}}}) {
        MISSLS.NMISS = static_cast<int32_t>(missing.size());
        for (std::size_t i = 0; i < missing.size(); ++i) MISSLS.XMISS(static_cast<int>(i) + 1) = missing[i];
        ASSERT_EQ(run("GET X = /A/B/M//1DAY/F/", GET), 0);
        EXPECT_EQ(flags(slot_of("X")), expected);
    }
}

TEST_F(GetTest, SeriesNameReadAsAnotherSeriesKindIsClearedFirst) {
    store_daily("/A/B/FLOW//1DAY/F/", 3);
    window("01JAN2000 2400 03JAN2000 2400");
    const int32_t x = series("X", kJan1, 1440, 1440, {9, 9, 9});
    ASSERT_EQ(run("PUT.I X = /A/B/FLOW//IR-MONTH/F/", PUT), 0);
    output();
    ASSERT_EQ(run("GET.PN X = /A/B/FLOW//IR-MONTH/F/", GET), 0);
    EXPECT_THAT(output(), ElementsAre("  X        CLEARED"));
    EXPECT_EQ(VARLST.VKIND(x), kKindIrregular);
    // Back to the regular record: cleared again, silently in selective mode.
    STFLAG.SELON = -1;
    STFLAG.SELALL = -1;
    ASSERT_EQ(run("GET X = /A/B/FLOW//1DAY/F/", GET), 0);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_EQ(VARLST.VKIND(x), kKindRegular);
}

TEST_F(GetTest, IrregularReadWithOptionsAddsTheNeighbours) {
    ASSERT_EQ(open("test.krd"), 0);
    const std::array<int32_t, 4> t{1440, 2 * 1440, 3 * 1440, 4 * 1440};
    const std::array<float, 4> v{1, 2, 3, 4};
    int32_t status = 0;
    ZSITS(DBFTAB.current(), "/A/B/C//IR-MONTH/F/", t, v, 4, kJan1, {}, false, "", "", {}, 0, 0, status);
    ASSERT_EQ(status, 0);
    window("02JAN2000 1200 03JAN2000 1200");
    struct Case {
        std::string_view command;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{"GET X = /A/B/C//IR-MONTH/F/", {2}}, Case{"GET.P X", {1, 2}},
                          Case{"GET.N X", {2, 3}}, Case{"GET.PN X", {1, 2, 3}}}) {
        ASSERT_EQ(run(c.command, GET), 0) << c.command;
        EXPECT_EQ(values(slot_of("X")), c.expected) << c.command;
    }
    EXPECT_FLOAT_EQ(VARLST.VTIME(1, slot_of("X")), 0.0F);  // 24:00 of 01JAN2000, before the base day
}

TEST_F(GetTest, TableLargerThanTheStoreIsRefused) {
    ASSERT_EQ(open("test.krd"), 0);
    struct Case {
        int32_t nord;
        int32_t ncurve;
    };
    for (const Case& c : {Case{10001, 1}, Case{3000, 4}, Case{2, 31}}) {
        std::vector<float> v(static_cast<std::size_t>(c.nord * (c.ncurve + 1)), 1.0F);
        std::array<int32_t, 1> uhead{};
        int32_t status = 0;
        ZSPDSP(DBFTAB.current(), "/A/B/BIG///F/", c.nord, c.ncurve, 1, "", "", "", "", v, {}, false, uhead, 0, 0,
               status);
        ASSERT_EQ(status, 0);
        output();
        EXPECT_EQ(run("GET T = /A/B/BIG///F/", GET), -1);
        EXPECT_EQ(output().back(), " ERROR -- UNABLE TO GET (READ) KRD DATA");
        EXPECT_EQ(slot_of("T"), 0);
    }
}

TEST_F(GetTest, SelectiveListRefusesUnlistedSeriesSilently) {
    store_daily("/A/B/FLOW//1DAY/F/", 3);
    window("01JAN2000 2400 03JAN2000 2400");
    STFLAG.SELON = -1;
    SELLST.SELENT[0] = "/B/STAGE/";
    SELLST.SELLEN[0] = 9;
    SELLST.NSEL = 1;
    output();
    EXPECT_EQ(run("GET X = /A/B/FLOW//1DAY/F/", GET), -1);
    EXPECT_THAT(output(), IsEmpty());
    EXPECT_EQ(STFLAG.SELREJ, -1);
    EXPECT_EQ(slot_of("X"), 0);
    SELLST.SELENT[0] = "/B/FLOW/";
    SELLST.SELLEN[0] = 8;
    EXPECT_EQ(run("GET X = /A/B/FLOW//1DAY/F/", GET), 0);
    EXPECT_EQ(STFLAG.SELREJ, 0);
}

TEST_F(GetTest, SeriesReadsAndWritesAreLoggedWithoutTheDPart) {
    store_daily("/A/B/FLOW//1DAY/F/", 3);
    window("01JAN2000 2400 03JAN2000 2400");
    STFLAG.PLGON = -1;
    STFLAG.PLGUNT = 62;
    ASSERT_EQ(unit_open_memory(62), 0);
    ASSERT_EQ(run("GET X = /A/B/FLOW/01JAN1990/1DAY/F/", GET), 0);
    ASSERT_EQ(run("PUT X = C=COPY", PUT), 0);
    store_record("/A/B/RATING///F/", "T1");
    ASSERT_EQ(run("GET R = /A/B/RATING///F/", GET), 0);
    unit_rewind(62);
    std::vector<std::string> lines;
    for (std::string line; unit_read_line(62, line) == 0;) lines.push_back(line);
    unit_close(62);
    EXPECT_THAT(lines, ElementsAre("Get:/A/B/FLOW//1DAY/F/", "Put:/A/B/COPY//1DAY/F/"));
}

TEST_F(GetTest, FailuresWriteTheReadErrorAndDefineNothing) {
    window("01JAN2000 2400 03JAN2000 2400");
    struct Case {
        std::string_view command;
        std::string_view message;
    };
    for (const Case& c : {Case{"GET X = NEW.KRD:/A/B/C//1DAY/F/", " *** ERROR *** Unable to create KRD File"},
                          Case{"GET X = /A/B/C//1DAY/F/", " *** ERROR :  KRD FILE NOT SPECIFIED"},
                          Case{"GET X = /A/B/NONE//1DAY/F/", ""}}) {
        if (c.message.empty()) {
            ASSERT_EQ(open("test.krd"), 0);
        }
        output();
        EXPECT_EQ(run(c.command, GET), -1) << c.command;
        const auto lines = output();
        if (!c.message.empty()) {
            EXPECT_TRUE(has_line(lines, c.message)) << c.command;
        }
        EXPECT_EQ(lines.back(), " ERROR -- UNABLE TO GET (READ) KRD DATA");
        EXPECT_EQ(slot_of("X"), 0);
    }
}

// A regular record written for a test: n values 1, 2, ... (every seventh
// missing) from a first time, one a standard time of the record's interval.
struct StoredSeries {
    std::string path;
    int32_t interval = 0;
    int32_t day = 0;
    int32_t minutes = 0;
    std::vector<float> values;
};

StoredSeries store_series(std::string_view c_part, const KrdInterval& row, int32_t day, int32_t minutes, int32_t n) {
    StoredSeries s{"/A/B/" + std::string(c_part) + "//" + std::string(row.name) + "/F/", row.minutes, day, minutes, {}};
    for (int32_t i = 0; i < n; ++i) s.values.push_back(i % 7 == 3 ? -901.0F : static_cast<float>(i + 1));
    FixedText<9> date;
    FixedText<4> time;
    series_time_texts(day, minutes, date, time);
    int32_t status = 0;
    ZSRTS(DBFTAB.current(), s.path, date.view(), time.view(), n, s.values, {}, false, "CFS", "INST-VAL", {}, 0, 0, 0,
          0.0F, false, false, 0, status);
    EXPECT_EQ(status, 0) << s.path;
    return s;
}

// What GET must deliver of the record for the window in TWINDO: the value
// kept under the window's first standard time lies at the window's start
// moved to the record's offset (INTOFS mode 2), each next one an interval
// after it (INTADD); those whose times lie inside the window, in order, at
// most room of them.
struct Inside {
    std::vector<StoreTime> times;
    std::vector<float> values;
    std::vector<int32_t> flags;
};

Inside inside_window(const StoredSeries& s, std::size_t room = NTSV) {
    const TimeWindow& w = TWINDO;
    int32_t stored_day = s.day;
    int32_t stored_minutes = s.minutes;
    int32_t offset = 0;
    INTOFS(stored_day, stored_minutes, s.interval, 1, offset);
    int32_t first_day = w.TWSDAY;
    int32_t first_minutes = w.TWSMIN;
    int32_t ignored = 0;
    INTOFS(first_day, first_minutes, s.interval, 1, ignored);
    int32_t day0 = w.TWSDAY;
    int32_t minutes0 = w.TWSMIN;
    INTOFS(day0, minutes0, s.interval, 2, offset);
    // The stored value kept under the window's first standard time.
    const int64_t j0 = INTCNT(s.interval, 0, stored_day, stored_minutes, first_day, first_minutes);
    const int64_t start = int64_t{w.TWSDAY} * kMinutesPerDay + w.TWSMIN;
    const int64_t end = int64_t{w.TWEDAY} * kMinutesPerDay + w.TWEMIN;
    Inside in;
    for (int32_t k = 0; j0 + k < static_cast<int64_t>(s.values.size()) && in.values.size() < room; ++k) {
        int32_t d = 0;
        int32_t m = 0;
        INTADD(s.interval, 0, k, day0, minutes0, d, m);
        const int64_t t = int64_t{d} * kMinutesPerDay + m;
        if (t > end) break;
        if (t < start || j0 + k < 0) continue;
        const float v = s.values[static_cast<std::size_t>(j0 + k)];
        in.times.push_back(TMDAYS(d, m, w.IBASDY));
        in.values.push_back(v);
        in.flags.push_back(v == -901.0F ? 3 : 0);
    }
    return in;
}

void set_window(int32_t start_day, int32_t start_minutes, int32_t end_day, int32_t end_minutes) {
    TWINDO.TWSDAY = start_day;
    TWINDO.TWSMIN = start_minutes;
    TWINDO.TWEDAY = end_day;
    TWINDO.TWEMIN = end_minutes;
    TWINDO.IBASDY = static_cast<float>(start_day);
}

// Every regular interval of the interval table, over windows about the leap
// day of 2000 and the 28 February of 1900 (a century without one), the
// windows' ends on the record's times and off them, with the series stored at
// the standard times and off them: GET delivers every stored value inside the
// window, the last one too, with its time to the last bit.
TEST_F(GetTest, RegularReadKeepsEveryStoredValueInsideTheWindow) {
    ASSERT_EQ(open("test.krd"), 0);
    struct Case {
        int32_t year;
        int32_t window_start_minutes, window_end_minutes;
        int32_t stored_minutes;  // the first stored value's time of day, or
                                 // -1: at the interval's standard time
    };
    const std::vector<Case> cases = {{2000, 1230, 915, -1},   {2000, 1250, 1440, 1237}, {2000, 1440, 1237, 1237},
                                     {1900, 1, 1440, 1440},   {1900, 600, 600, -1},     {1900, 601, 599, 600},
                                     {1900, 1440, 601, 601}};
    constexpr int64_t kMaxSpan = 30LL * 366 * kMinutesPerDay;
    for (std::size_t row = 0; row < 24; ++row) {
        const KrdInterval& r = KRDINT[row];
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            const std::string c_part = "GRID" + std::to_string(row) + "X" + std::to_string(k);
            SCOPED_TRACE(c_part + " " + std::string(r.name) + " " + std::to_string(c.year));
            // A window of NTSV values or 30 years, whichever is shorter, about
            // 1 March of the year.
            const int64_t half = std::min<int64_t>(int64_t{NTSV - 2} * r.minutes, kMaxSpan) / 2;
            const int32_t march = YMDDAY(c.year, 3, 1);
            set_window(static_cast<int32_t>(march - half / kMinutesPerDay), c.window_start_minutes,
                       static_cast<int32_t>(march + half / kMinutesPerDay), c.window_end_minutes);

            // The series from two intervals before the window (or before the
            // day before it) to two after it.
            int32_t first_day = c.stored_minutes < 0 ? TWINDO.TWSDAY : TWINDO.TWSDAY - 1;
            int32_t first_minutes = c.stored_minutes;
            if (c.stored_minutes < 0) {
                first_minutes = TWINDO.TWSMIN;
                int32_t offset = 0;
                INTOFS(first_day, first_minutes, r.minutes, 1, offset);
            }
            INTADD(r.minutes, 0, -2, first_day, first_minutes, first_day, first_minutes);
            const auto n = static_cast<int32_t>(
                INTCNT(r.minutes, 0, first_day, first_minutes, TWINDO.TWEDAY, TWINDO.TWEMIN) + 4);
            const StoredSeries stored = store_series(c_part, r, first_day, first_minutes, n);

            ASSERT_EQ(run("GET X = " + stored.path, GET), 0);
            const int32_t x = slot_of("X");
            const Inside want = inside_window(stored);
            ASSERT_GT(want.times.size(), 1U);
            EXPECT_EQ(times(x), want.times);
            EXPECT_EQ(values(x), want.values);
            EXPECT_EQ(flags(x), want.flags);
        }
    }
}

// Windows that end at 24:00 of 31 December 9999, the calendar's last day:
// every value stored up to it is read, and nothing is asked of the store
// beyond it (where no block date can be formed).
TEST_F(GetTest, WindowsEndingAtTheCalendarsLastDay) {
    ASSERT_EQ(open("test.krd"), 0);
    const int32_t last_day = YMDDAY(9999, 12, 31);
    struct Case {
        std::string_view interval;
        int32_t first_day;  // of the stored values, at 24:00
        int32_t window_start_day, window_start_minutes;
    };
    const std::vector<Case> cases = {
        {"1WEEK", YMDDAY(9998, 1, 3), YMDDAY(9998, 1, 3), 1440},   // Saturdays: the standard times
        {"1WEEK", YMDDAY(9998, 1, 3), YMDDAY(9998, 1, 5), 600},
        {"1WEEK", YMDDAY(9998, 1, 5), YMDDAY(9998, 1, 5), 1440},   // Mondays, to the last one of 9999
        {"TRI-MONTH", YMDDAY(9998, 1, 10), YMDDAY(9998, 1, 15), 1},
        {"TRI-MONTH", YMDDAY(9998, 1, 13), YMDDAY(9998, 1, 13), 1440},
        {"SEMI-MONTH", YMDDAY(9998, 1, 15), YMDDAY(9998, 1, 20), 720},
        {"SEMI-MONTH", YMDDAY(9998, 1, 20), YMDDAY(9998, 1, 20), 1440},
        {"1MON", YMDDAY(9998, 1, 31), YMDDAY(9998, 2, 3), 60},
        {"1MON", YMDDAY(9998, 1, 10), YMDDAY(9998, 1, 10), 1440},
        {"1YEAR", YMDDAY(9990, 12, 31), YMDDAY(9991, 6, 1), 1},
        {"1YEAR", YMDDAY(9990, 2, 1), YMDDAY(9990, 2, 1), 1440},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::string(c.interval) + " case " + std::to_string(k));
        const auto row = std::ranges::find_if(KRDINT, [&](const KrdInterval& i) { return i.name == c.interval; });
        ASSERT_NE(row, KRDINT.end());
        // Values up to the last time whose standard time the store can name.
        int32_t n = 0;
        for (;; ++n) {
            int32_t d = 0;
            int32_t m = 0;
            INTADD(row->minutes, 0, n, c.first_day, kMinutesPerDay, d, m);
            int32_t offset = 0;
            INTOFS(d, m, row->minutes, 1, offset);
            if (d > last_day) break;
        }
        const StoredSeries stored = store_series("END" + std::to_string(k), *row, c.first_day, kMinutesPerDay, n);
        set_window(c.window_start_day, c.window_start_minutes, last_day, kMinutesPerDay);
        output();
        ASSERT_EQ(run("GET X = " + stored.path, GET), 0);
        EXPECT_THAT(output(), Not(Contains(HasSubstr("ERROR"))));
        const int32_t x = slot_of("X");
        const Inside want = inside_window(stored);
        EXPECT_EQ(want.values.back(), stored.values.back());
        EXPECT_EQ(times(x), want.times);
        EXPECT_EQ(values(x), want.values);
    }
}

// A window of more than the room keeps the first NTSV values inside it,
// whether its start lies on a value's time or before it, the values at an
// offset or not.
TEST_F(GetTest, CappedReadKeepsTheRoomFromTheFirstValueInside) {
    ASSERT_EQ(open("test.krd"), 0);
    const KrdInterval& hour = KRDINT[12];
    ASSERT_EQ(hour.minutes, 60);
    struct Case {
        int32_t stored_minutes;  // of the first stored value
        int32_t window_start_minutes;
    };
    for (const Case& c : {Case{60, 60}, Case{60, 30}, Case{75, 75}, Case{75, 60}, Case{75, 80}}) {
        SCOPED_TRACE(std::to_string(c.stored_minutes) + " " + std::to_string(c.window_start_minutes));
        const std::string c_part = "CAP" + std::to_string(c.stored_minutes) + "X" + std::to_string(c.window_start_minutes);
        const StoredSeries stored = store_series(c_part, hour, kJan1, c.stored_minutes, NTSV + 30);
        set_window(kJan1, c.window_start_minutes, kJan1 + NTSV / 24 + 10, kMinutesPerDay);
        take_failure_note();
        ASSERT_EQ(run("GET X = " + stored.path, GET), 0);
        EXPECT_TRUE(take_failure_note());
        const int32_t x = slot_of("X");
        const Inside want = inside_window(stored, NTSV);
        ASSERT_EQ(want.values.size(), static_cast<std::size_t>(NTSV));
        EXPECT_EQ(times(x), want.times);
        EXPECT_EQ(values(x), want.values);
    }
}

// A record with an offset whose block of the window's first standard time is
// not in the file: the values inside the window are kept under standard
// times of the next block, and GET still delivers them.
TEST_F(GetTest, OffsetValuesInsideTheWindowFromTheBlockAfterAMissingOne) {
    ASSERT_EQ(open("test.krd"), 0);
    struct Case {
        std::size_t row;          // of the interval table
        int32_t first_day;        // of the stored values, the first block's
        int32_t stored_minutes;   // the first value's time of day: at the offset
        int32_t window_start_day, window_start_minutes, window_end_day, window_end_minutes;
    };
    const int32_t feb1 = YMDDAY(2000, 2, 1);
    const std::vector<Case> cases = {
        {12, feb1, 15, feb1 - 1, 1410, feb1, 30},      // 1HOUR, the value at 0015
        {12, feb1, 15, feb1 - 1, 1439, feb1, 15},      // the window ends on it
        {5, kJan1, 360, kJan1 - 1, 1380, kJan1, 720},   // 1DAY, the value at 0600
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const KrdInterval& r = KRDINT[c.row];
        SCOPED_TRACE(std::string(r.name) + " case " + std::to_string(k));
        const StoredSeries stored = store_series("AFTER" + std::to_string(k), r, c.first_day, c.stored_minutes, 10);
        set_window(c.window_start_day, c.window_start_minutes, c.window_end_day, c.window_end_minutes);
        if (run("GET X = " + stored.path, GET) != 0) {
            ADD_FAILURE() << "GET failed";
            continue;
        }
        const int32_t x = slot_of("X");
        EXPECT_EQ(times(x), std::vector<StoreTime>{TMDAYS(c.first_day, c.stored_minutes, TWINDO.IBASDY)});
        EXPECT_EQ(values(x), std::vector<float>{1.0F});
    }
}

TEST(KrdDataKindTest, EPartGivesTheKind) {
    for (const auto& [e, kind, minutes] : std::vector<std::tuple<std::string_view, int32_t, int32_t>>{
             {"1HOUR", kKindRegular, 60}, {"1DAY", kKindRegular, 1440}, {"IR-MONTH", kKindIrregular, 0},
             {"~1HOUR", kKindIrregular, 0}, {"RATING", kKindPaired, 0}, {"", kKindPaired, 0}}) {
        int32_t m = 0;
        EXPECT_EQ(krd_data_kind(e, m), kind) << e;
        EXPECT_EQ(m, minutes) << e;
    }
}

}  // namespace
