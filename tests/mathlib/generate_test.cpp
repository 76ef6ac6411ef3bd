// GENTSR and GENTSIR over windows with offsets and modes.
#include "mathlib/generate.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "krd/store/intervals.h"
#include "mathlib/duration.h"

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;

namespace {

class Generate : public MathCall {
protected:
    // Store times of (day, 1440) for each day, independently of the grid code.
    static std::vector<StoreTime> day_ends(std::initializer_list<int32_t> days) {
        std::vector<StoreTime> v;
        for (const int32_t day : days) v.push_back(TMDAYS(day, 1440, TWINDO.IBASDY));
        return v;
    }
};

TEST_F(Generate, RegularConstantSeries) {
    ASSERT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(minutes_of(r), ElementsAre(60, 120, 180, 240, 300));
    EXPECT_THAT(values_of(r), ElementsAre(5.0F, 5.0F, 5.0F, 5.0F, 5.0F));
    EXPECT_THAT(flags_of(r), Each(0));
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
    EXPECT_THAT(output(), IsEmpty());
}

TEST_F(Generate, RegularOffsetsOverWindows) {
    const int32_t d = base_day();
    struct Case {
        int32_t smin, emin;
        std::string_view interval, offset;
        std::vector<int32_t> minutes;
    };
    const std::vector<Case> cases = {
        {630, 780, "1HOUR", "15MIN", {675, 735}},
        {60, 300, "1HOUR", "1HOUR", {60, 120, 180, 240, 300}},
        {60, 300, "2HOUR", "30MIN", {150, 270}},
        {610, 650, "1HOUR", "0M", {}},  // too short for one value
        {1, 1440, "1DAY", "6HOUR", {360}},
    };
    for (const Case& c : cases) {
        CLRALL();
        set_window(d, c.smin, d, c.emin);
        ASSERT_EQ(call("GENTSR", {c.interval, c.offset, "1", "N"}), 0) << c.interval << c.offset;
        EXPECT_EQ(minutes_of(slot_of("OUT")), c.minutes) << c.interval << " " << c.offset;
    }
}

// A duration in minutes, hours, days or weeks steps by its length, also where
// its minutes equal a calendar period's (10DAY, 30DAY, 365DAY); tri-months,
// semi-months, months and years step by the calendar. No time lies outside
// the window.
TEST_F(Generate, DurationsStepByTheirLengthAndCalendarUnitsByTheCalendar) {
    struct At {
        int32_t y, m, d, minutes;
    };
    struct Case {
        std::string_view interval, offset;
        At start, end;
        std::vector<At> times;
    };
    const auto every = [](At first, int32_t days, int count) {
        std::vector<At> v;
        for (int k = 0; k < count; ++k) {
            int32_t y = 0, m = 0, d = 0;
            DAYYMD(YMDDAY(first.y, first.m, first.d) + k * days, y, m, d);
            v.push_back({y, m, d, first.minutes});
        }
        return v;
    };
    const std::vector<Case> cases = {
        {"4WEEK", "0M", {2000, 1, 1, 60}, {2000, 12, 31, 1440}, every({2000, 1, 1, 60}, 28, 14)},
        {"366DAY", "0M", {2000, 1, 1, 60}, {2001, 12, 31, 1440}, every({2000, 1, 1, 60}, 366, 2)},
        {"365DAY", "0M", {2000, 1, 1, 60}, {2001, 12, 31, 1440}, every({2000, 1, 1, 60}, 365, 3)},
        {"10DAY", "0M", {2000, 1, 1, 60}, {2000, 1, 31, 1440}, every({2000, 1, 1, 60}, 10, 4)},
        {"15DAY", "0M", {2000, 1, 1, 60}, {2000, 1, 31, 1440}, every({2000, 1, 1, 60}, 15, 3)},
        {"30DAY", "0M", {2000, 1, 1, 60}, {2000, 3, 31, 1440}, every({2000, 1, 1, 60}, 30, 4)},
        {"720HOUR", "0M", {2000, 1, 1, 60}, {2000, 3, 31, 1440}, every({2000, 1, 1, 60}, 30, 4)},
        {"2WEEK", "0M", {2000, 1, 1, 60}, {2000, 2, 1, 1440}, every({2000, 1, 1, 60}, 14, 3)},
        {"1WEEK", "0M", {2000, 1, 1, 60}, {2000, 1, 31, 1440}, every({2000, 1, 1, 1440}, 7, 5)},
        {"1TRI", "0M", {2000, 1, 1, 60}, {2000, 2, 15, 1440},
         {{2000, 1, 10, 1440}, {2000, 1, 20, 1440}, {2000, 1, 31, 1440}, {2000, 2, 10, 1440}}},
        {"1SEM", "0M", {2000, 1, 1, 60}, {2000, 2, 20, 1440},
         {{2000, 1, 15, 1440}, {2000, 1, 31, 1440}, {2000, 2, 15, 1440}}},
        {"1MON", "0M", {2000, 1, 1, 60}, {2000, 4, 15, 1440},
         {{2000, 1, 31, 1440}, {2000, 2, 29, 1440}, {2000, 3, 31, 1440}}},
        {"2MON", "0M", {2000, 1, 1, 60}, {2000, 12, 31, 1440},
         {{2000, 1, 31, 1440}, {2000, 3, 31, 1440}, {2000, 5, 31, 1440}, {2000, 7, 31, 1440},
          {2000, 9, 30, 1440}, {2000, 11, 30, 1440}}},
        {"1YEAR", "0M", {2000, 1, 1, 60}, {2001, 12, 31, 1440}, {{2000, 12, 31, 1440}, {2001, 12, 31, 1440}}},
        // A month offset of one day lies 29 nominal days before each month's
        // end; the time before the window's start is left out.
        {"1MON", "1DAY", {2000, 1, 10, 60}, {2000, 3, 10, 1440}, {{2000, 1, 31, 1440}}},
    };
    for (const Case& c : cases) {
        CLRALL();
        const int32_t base = YMDDAY(c.start.y, c.start.m, c.start.d);
        TWINDO.TWSDAY = base;
        TWINDO.TWSMIN = c.start.minutes;
        TWINDO.TWEDAY = YMDDAY(c.end.y, c.end.m, c.end.d);
        TWINDO.TWEMIN = c.end.minutes;
        TWINDO.IBASDY = static_cast<float>(base);
        ASSERT_EQ(call("GENTSR", {c.interval, c.offset, "1", "N"}), 0) << c.interval;
        std::vector<StoreTime> want;
        for (const At& t : c.times) want.push_back(TMDAYS(YMDDAY(t.y, t.m, t.d), t.minutes, base));
        EXPECT_THAT(times_of(slot_of("OUT")), near_times(want)) << c.interval << " " << c.offset;
    }
}

// GENTSR at every regular interval of the interval table (tri- and
// semi-months written 1TRI and 1SEM), and at several periods or lengths a
// step, over windows about the leap day of 2000 and the 28 February of 1900,
// at offset 0 and half the interval: each time is the one the grid's first
// time and grid_step give for it, to the last bit.
TEST_F(Generate, RegularTimesAreThoseOfThePerValueGrid) {
    std::vector<std::string> intervals;
    for (std::size_t row = 0; row < 24; ++row) {
        const std::string_view name = KRDINT[row].name;
        intervals.emplace_back(name == "TRI-MONTH" ? "1TRI" : name == "SEMI-MONTH" ? "1SEM" : name);
    }
    for (const char* more : {"2MON", "3TRI", "2SEM", "10DAY", "30DAY", "2WEEK", "7MIN"}) intervals.emplace_back(more);
    constexpr int64_t kMaxSpan = 30LL * 366 * kMinutesPerDay;
    for (const std::string& text : intervals) {
        GridInterval interval;
        int status = 0;
        interval_minutes(LUOUT, text, interval, status);
        ASSERT_EQ(status, 0) << text;
        for (const int32_t year : {1900, 2000}) {
            for (const int32_t offset : {0, interval.minutes / 2}) {
                const std::string offset_text = std::to_string(offset) + "MIN";
                SCOPED_TRACE(text + " " + offset_text + " " + std::to_string(year));
                const int64_t half = std::min<int64_t>(int64_t{NTSV - 2} * interval.minutes, kMaxSpan) / 2;
                const int32_t march = YMDDAY(year, 3, 1);
                set_window(static_cast<int32_t>(march - half / kMinutesPerDay), 1230,
                           static_cast<int32_t>(march + half / kMinutesPerDay), 915);
                CLRALL();
                ASSERT_EQ(call("GENTSR", {text, offset_text, "1", "N"}), 0);

                int32_t day = 0;
                int32_t minutes = 0;
                int32_t count = 0;
                grid_layout(interval, offset, day, minutes, count, status);
                ASSERT_EQ(status, 0);
                ASSERT_GT(count, 1);
                std::vector<StoreTime> want;
                for (int32_t k = 0; k < count; ++k) {
                    int32_t d = 0;
                    int32_t m = 0;
                    grid_step(interval, k, day, minutes, d, m);
                    want.push_back(TMDAYS(d, m, TWINDO.IBASDY));
                }
                EXPECT_EQ(times_of(slot_of("OUT")), want);
            }
        }
    }
}

TEST_F(Generate, WeeklyOffsetStaysInsideTheWindow) {
    // The base day, 10 March 2020, is a Tuesday; weeks end on Saturday 24:00,
    // so an offset of one day gives Sundays 24:00: 15, 22 and 29 March.
    set_window(base_day(), 600, base_day() + 20, 300);
    ASSERT_EQ(call("GENTSR", {"1WEEK", "1DAY", "2", "N"}), 0);
    EXPECT_EQ(times_of(slot_of("OUT")),
              day_ends({YMDDAY(2020, 3, 15), YMDDAY(2020, 3, 22), YMDDAY(2020, 3, 29)}));
}

TEST_F(Generate, QualityLetters) {
    struct Case {
        std::string_view letter, value;
        int status;
        int32_t flag;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"N", "5", 0, 0, {}},
        {"E", "5", 0, 1, {}},
        {"QUEST", "5", 0, 2, {}},
        {"M", "5", 0, 0, {" *** WARNING : QUALITY FLAG RESET TO NONE"}},
        {"N", "-901", 0, 3, {" *** WARNING : QUALITY FLAGS SET TO MISSING"}},
        {"M", "-901", 0, 0, {" *** WARNING : QUALITY FLAG RESET TO NONE"}},
        {"X", "5", -1, 0, {" *** ERROR : QUALITY FLAG NOT VALID"}},
        {"", "5", -1, 0, {" *** ERROR : QUALITY FLAG NOT VALID"}},
    };
    for (const Case& c : cases) {
        for (const std::string_view fn : {"GENTSR", "GENTSIR"}) {
            CLRALL();
            output();
            EXPECT_EQ(call(fn, {"1HOUR", "0M", c.value, c.letter}), c.status) << fn << c.letter;
            EXPECT_EQ(output(), c.lines) << fn << " " << c.letter << " " << c.value;
            if (c.status == 0) {
                EXPECT_THAT(flags_of(slot_of("OUT")), Each(c.flag)) << c.letter;
            }
        }
    }
}

TEST_F(Generate, RefusedParameters) {
    struct Case {
        std::string_view fn, interval, offset;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"GENTSR", "1HOUR", "2HOUR", " *** OFFSET > INTERVAL ***"},
        {"GENTSR", "0M", "0M", " *** Time spec < 0 or > 1 Year  0M         ***"},
        {"GENTSIR", "0M", "I", " *** Time spec < 0 or > 1 Year  0M         ***"},
        {"GENTSR", "1HOUR", "1SEC", " *** Time units not recognized 1SEC       ***"},
        {"GENTSR", "1MIN", "0M", " *** ERROR : NUMBER OF DEPENDENT OBS > MAX"},
        {"GENTSIR", "1MIN", "I", " *** ERROR : NUMBER OF DEPENDENT OBS > MAX"},
        {"GENTSIR", "1MIN", "B", " *** ERROR : NUMBER OF DEPENDENT OBS > MAX"},
    };
    for (const Case& c : cases) {
        CLRALL();
        set_window(base_day(), 1, base_day() + 30, 1440);
        output();
        EXPECT_EQ(call(c.fn, {c.interval, c.offset, "1", "N"}), -1) << c.fn << c.interval;
        EXPECT_THAT(output(), ElementsAre(c.line)) << c.fn << " " << c.interval;
        // The result is defined before anything is tested; no values were written.
        EXPECT_EQ(VARLST.NDATA(slot_of("OUT")), 0) << c.fn << c.interval;
    }
}

TEST_F(Generate, ParameterCheckAndResultKind) {
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "5"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
    CLRALL();
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "FIVE", "N"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER FIVE       IS INVALID TYPE"));

    // A regular result cannot be re-made irregular, nor a scalar a series.
    CLRALL();
    ASSERT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}), 0);
    output();
    EXPECT_EQ(call("GENTSIR", {"1HOUR", "I", "5", "N"}), -1);
    EXPECT_THAT(output(),
                ElementsAre(" ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE"));
    scalar("S", 1.0F);
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}, "S"), -1);
}

TEST_F(Generate, ScalarVariableGivesTheValue) {
    scalar("V", 2.5F);
    ASSERT_EQ(call("GENTSIR", {"2HOUR", "I", "V", "E"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(2.5F, 2.5F));
    EXPECT_THAT(flags_of(r), ElementsAre(1, 1));
}

TEST_F(Generate, IrregularModesOverOneDay) {
    const int32_t d = base_day();
    struct Case {
        std::string_view mode;
        std::vector<int32_t> minutes;
    };
    // The window's end is never generated in mode I; the boundaries include it.
    const std::vector<Case> cases = {
        {"I", {360, 720}},
        {"iNSIDE", {360, 720}},
        {"BOUND", {360, 720, 1080}},
        {"", {360, 720, 1080}},
    };
    for (const Case& c : cases) {
        CLRALL();
        set_window(d, 360, d, 1080);
        ASSERT_EQ(call("GENTSIR", {"6HOUR", c.mode, "1", "N"}), 0) << c.mode;
        const int32_t r = slot_of("OUT");
        EXPECT_EQ(minutes_of(r), c.minutes) << c.mode;
        EXPECT_EQ(VARLST.VKIND(r), kKindIrregular) << c.mode;
    }
}

TEST_F(Generate, MonthEndsWithWeeks) {
    // From 1 March 2020 (window's first midnight) weekly, the last week of
    // each month moved to the month's end and counted on from there; the
    // April end lies after the window's end and is no time of the series.
    set_window(YMDDAY(2020, 3, 1), 600, YMDDAY(2020, 4, 29), 720);
    ASSERT_EQ(call("GENTSIR", {"1WEEK", "M", "1", "N"}), 0);
    EXPECT_EQ(times_of(slot_of("OUT")),
              day_ends({YMDDAY(2020, 3, 7), YMDDAY(2020, 3, 14), YMDDAY(2020, 3, 21),
                        YMDDAY(2020, 3, 31), YMDDAY(2020, 4, 7), YMDDAY(2020, 4, 14),
                        YMDDAY(2020, 4, 21)}));
    // A window ending at the month's end holds it.
    set_window(YMDDAY(2020, 3, 1), 600, YMDDAY(2020, 4, 30), 1440);
    ASSERT_EQ(call("GENTSIR", {"1WEEK", "M", "1", "N"}), 0);
    EXPECT_EQ(times_of(slot_of("OUT")).back(), day_ends({YMDDAY(2020, 4, 30)}).front());
}

TEST_F(Generate, YearEndWithMonths) {
    set_window(YMDDAY(2020, 10, 15), 600, YMDDAY(2021, 3, 15), 720);
    ASSERT_EQ(call("GENTSIR", {"1MON", "YEAR", "1", "N"}), 0);
    EXPECT_EQ(times_of(slot_of("OUT")),
              day_ends({YMDDAY(2020, 11, 14), YMDDAY(2020, 12, 31), YMDDAY(2021, 1, 31),
                        YMDDAY(2021, 2, 28)}));
}

}  // namespace
