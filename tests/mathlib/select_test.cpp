// SELECT: elements by calendar and value ranges.
#include "mathlib/select.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace std::chrono;

// An element's time as "SHOW" lists it: a day number (1 = 1 January 1900)
// and minutes 1 .. 1440, 24:00 belonging to the day that ends.
struct Stamp {
    int32_t day;
    // Midnight is written as 1440 of the day that ends, not as 0 of the next. The calendar tests
    // rely on this, as they look at the day alone.
    int32_t minutes;
};

// The calendar of a day number, from the standard library.
struct Calendar {
    // The field last_dom holds the length of the month, which the LASTDAY selections compare with
    // dom.
    int year, month, dom, last_dom, weekday;  // weekday 1 Sunday .. 7 Saturday
};
// Serves as a second opinion on SELECT's own calendar, as it relies on std::chrono alone. The
// library counts weekdays from 0 for Sunday, so 1 is added: day number 1 was a Monday, encoded as
// 1, and becomes 2.
Calendar calendar(int32_t day) {
    // The base is the day before day number 1, so adding the number needs no correction by one.
    const sys_days d = sys_days{1899y / December / 31} + days{day};
    const year_month_day ymd{d};
    const year_month_day_last last{ymd.year(), month_day_last{ymd.month()}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(static_cast<unsigned>(last.day())),
            static_cast<int>(weekday{d}.c_encoding()) + 1};
}

// The reverse of calendar(), with the same base day, so a date turned into a number and back is
// unchanged. It does not check that the date exists.
int32_t day_of(int y, unsigned m, unsigned d) {
    return static_cast<int32_t>((sys_days{year{y} / month{m} / day{d}} - sys_days{1899y / December / 31}).count());
}

// A test first calls stamped(), which stores series S and remembers its stamps, then runs SELECT
// and compares the result's times with expected_times(). That last helper needs both the
// remembered stamps and S still in the store.
class Select : public MathCall {
protected:
    // Index i belongs to element i + 1 of the series last built by stamped(), so a second call
    // replaces the basis for the expectations.
    std::vector<Stamp> stamps;

    // A series at the stamps, values from the function of the position.
    int32_t stamped(std::string_view name, const std::vector<Stamp>& at,
                    const std::function<float(std::size_t)>& value, int32_t kind = kKindIrregular) {
        stamps = at;
        std::vector<float> v;
        std::vector<StoreTime> t;
        for (std::size_t i = 0; i < at.size(); ++i) {
            v.push_back(value(i));
            // Turns day and minutes into the store's time, counted from the base day.
            t.push_back(TMDAYS(at[i].day, at[i].minutes, base_day()));
        }
        return series(name, v, {}, kind, t);
    }

    // SELECT of series S with the parameters that follow it.
    static int call_select(const std::vector<std::string_view>& p, std::string_view out = "OUT") {
        // The length of a braced list is fixed when the code is compiled, so each number of
        // parameters needs its own call. The count leaves out the series: 2 means a level and a
        // range.
        switch (p.size()) {
            case 2: return call("SELECT", {"S", p[0], p[1]}, out);
            case 3: return call("SELECT", {"S", p[0], p[1], p[2]}, out);
            case 4: return call("SELECT", {"S", p[0], p[1], p[2], p[3]}, out);
            case 5: return call("SELECT", {"S", p[0], p[1], p[2], p[3], p[4]}, out);
            // ASSERT macros cannot be used in a function that returns a value. The failure is
            // recorded instead, and 99 matches neither 0 nor -1, the results the tests expect.
            default: ADD_FAILURE() << "parameters"; return 99;
        }
    }

    // The positions that the predicate keeps.
    std::vector<StoreTime> expected_times(const std::function<bool(const Stamp&, const Calendar&, std::size_t)>& keep) {
        // Runs the predicate over the remembered stamps in order, so the expected times come out
        // in series order.
        std::vector<StoreTime> t;
        const int32_t s = slot_of("S");
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            // The time is read back from S, not computed again, so it can be compared exactly with
            // what SELECT copied.
            if (keep(stamps[i], calendar(stamps[i].day), i)) t.push_back(VARLST.VTIME(static_cast<int>(i) + 1, s));
        }
        return t;
    }
};

using Keep = std::function<bool(const Stamp&, const Calendar&, std::size_t)>;

// Pairs the text parameters with an independent rule for the elements they should keep.
struct Case {
    std::vector<std::string_view> params;  // after the series
    Keep keep;
};

TEST_F(Select, CalendarLevelsOverYears) {
    // Every day from June 1989 for 3000 days, at noon or at 24:00.
    std::vector<Stamp> at;
    // The 3000 days reach into 1997 and take in two leap years, so the month-end cases meet
    // Februaries of both lengths.
    const int32_t first = day_of(1989, 6, 1);
    // Each third element lies at 24:00. If it were counted to the following day, the selections at
    // month and year ends would come out wrong.
    for (int32_t i = 0; i < 3000; ++i) at.push_back({first + i, i % 3 == 0 ? 1440 : 720});
    // Values rise by one from -1000, so a value range turns into positions: -5 is at index 995 and
    // 10 at index 1010.
    stamped("S", at, [](std::size_t i) { return static_cast<float>(i) - 1000.0F; });
    // A lower end above the upper one means a range that wraps round. NOV_FEB becomes 11 to 2 and
    // keeps months from 11 up or to 2 down. The same reading turns 1995_1990 into years from 1995
    // on or up to 1990.
    const auto in = [](int c, int lo, int hi) { return lo <= hi ? c >= lo && c <= hi : c >= lo || c <= hi; };
    // A short name that fits several months stands for the last of them: JU is July, MA is May and
    // A is August. An open end, as in JUN_, runs to the end of the year. Ranges may be joined by _
    // or -, and a leading minus belongs to the number.
    const std::vector<Case> cases = {
        {{"YEAR", "1990_1995"}, [&](const Stamp&, const Calendar& c, std::size_t) { return in(c.year, 1990, 1995); }},
        {{"Y", "1995_1990"}, [&](const Stamp&, const Calendar& c, std::size_t) { return in(c.year, 1995, 1990); }},
        {{"YEAR", "1992"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.year == 1992; }},
        {{"YEAR", "1992", "EXCLUDE"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.year != 1992; }},
        {{"YEAR", "1992-1993", "INSIDE"}, [&](const Stamp&, const Calendar& c, std::size_t) { return in(c.year, 1992, 1993); }},
        {{"M", "NOV_FEB"}, [&](const Stamp&, const Calendar& c, std::size_t) { return in(c.month, 11, 2); }},
        {{"MONTH", "JUN_"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.month >= 6; }},
        {{"MONTH", "SEPT"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.month == 9; }},
        {{"MONTH", "JU-A"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.month == 7 || c.month == 8; }},
        {{"MONTH", "MA"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.month == 5; }},
        {{"D", "25_LASTDAY"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom >= 25; }},
        {{"DAYMONTH", "LASTDAY"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom == c.last_dom; }},
        {{"DAYM", "L"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom == c.last_dom; }},
        {{"DAYMONTH", "28_3"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom >= 28 || c.dom <= 3; }},
        {{"DAYMONTH", "31"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom == 31; }},
        {{"DAYMONTH", "15_LA", "E"}, [&](const Stamp&, const Calendar& c, std::size_t) { return c.dom < 15; }},
        {{"MI", "-5_10"}, [&](const Stamp&, const Calendar&, std::size_t i) { return i >= 995 && i <= 1010; }},
        {{"MINMAX", "1500_1E9"}, [&](const Stamp&, const Calendar&, std::size_t i) { return i >= 2500; }},
        {{"MINMAX", "LOW_HIGH"}, [&](const Stamp&, const Calendar&, std::size_t i) { return i >= 1002 && i <= 1003; }},
    };
    // LOW and HIGH must exist before the loop, because one case names them as range ends. From 2.0
    // to 3.5 just the values 2 and 3 qualify, at indexes 1002 and 1003.
    scalar("LOW", 2.0F);
    scalar("HIGH", 3.5F);
    for (const Case& c : cases) {
        output();
        ASSERT_EQ(call_select(c.params), 0) << c.params[0] << " " << c.params[1];
        const int32_t r = slot_of("OUT");
        // Comparing whole vectors of times catches missing, extra and misplaced elements at once.
        EXPECT_EQ(times_of(r), expected_times(c.keep)) << c.params[0] << " " << c.params[1];
        EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    }
}

TEST_F(Select, DaysOfTheWeekAndTimesOfDay) {
    // Every 15 minutes over 9 days from the base day.
    std::vector<Stamp> at;
    // Nine days hold each weekday at least once and two of them twice, so a selection must also
    // find the second occurrence.
    for (int32_t d = 0; d < 9; ++d) {
        // Starts at 15 and ends at 1440, so each day owns 96 quarter hours and its closing
        // midnight.
        for (int32_t m = 15; m <= 1440; m += 15) at.push_back({base_day() + d, m});
    }
    stamped("S", at, [](std::size_t i) { return static_cast<float>(i); });
    // Both ends count as inside, and there is no wrapping. The cases across midnight spell out
    // their two halves instead.
    const auto between = [](int m, int lo, int hi) { return m >= lo && m <= hi; };
    const std::vector<Case> cases = {
        {{"DAYWEEK", "SAT_SUN"}, [](const Stamp&, const Calendar& c, std::size_t) { return c.weekday == 7 || c.weekday == 1; }},
        {{"DAYWEEK", "S"}, [](const Stamp&, const Calendar& c, std::size_t) { return c.weekday == 7; }},
        {{"DAYW", "SU"}, [](const Stamp&, const Calendar& c, std::size_t) { return c.weekday == 1; }},
        {{"DAYWEEK", "MON-WED"}, [](const Stamp&, const Calendar& c, std::size_t) { return c.weekday >= 2 && c.weekday <= 4; }},
        {{"DAYWEEK", "T", "EXCL"}, [](const Stamp&, const Calendar& c, std::size_t) { return c.weekday != 5; }},
        {{"TIME", "0800_1700"}, [&](const Stamp& s, const Calendar&, std::size_t) { return between(s.minutes, 480, 1020); }},
        {{"T", "0800_17:00", "I", "15"}, [&](const Stamp& s, const Calendar&, std::size_t) { return between(s.minutes, 465, 1035); }},
        {{"TIME", "0015_2400", "I", "30"}, [&](const Stamp&, const Calendar&, std::size_t) { return true; }},
        {{"TIME", "2400"}, [](const Stamp& s, const Calendar&, std::size_t) { return s.minutes == 1440; }},
        {{"TIME", "2200_0600"}, [](const Stamp& s, const Calendar&, std::size_t) { return s.minutes >= 1320 || s.minutes <= 360; }},
        // A wrapped range widens as typed: from 21:30, to 06:30.
        {{"TIME", "2200_0600", "I", "30.9"}, [](const Stamp& s, const Calendar&, std::size_t) { return s.minutes >= 1290 || s.minutes <= 390; }},
        {{"TIME", "2200_0600", "E", "30"}, [](const Stamp& s, const Calendar&, std::size_t) { return s.minutes > 390 && s.minutes < 1290; }},
    };
    for (const Case& c : cases) {
        output();
        ASSERT_EQ(call_select(c.params), 0) << c.params[0] << " " << c.params[1];
        EXPECT_EQ(times_of(slot_of("OUT")), expected_times(c.keep)) << c.params[0] << " " << c.params[1];
    }
}

TEST_F(Select, ValuesFlagsMaskAndFrame) {
    const int32_t s = series("S", {1.0F, 2.0F, 3.0F, RMISS, 5.0F, 6.0F}, {0, 1, 2, 3, 0, 0});
    // Set to a nonzero value so that the 0 expected in the result shows that SELECT does not carry
    // it over. The units and the header word below are expected to be copied.
    VARLST.QPRES(s) = 1;
    VARLST.UNITS(s) = "CFS";
    VARLST.VHEAD(20, s) = 15;
    // Element 2 lies inside the range and element 6 outside it, so the mask is tested for both the
    // including and the excluding call.
    FNPARM.IFMASK(2) = 1;
    FNPARM.IFMASK(6) = 1;
    ASSERT_EQ(call("SELECT", {"S", "MINMAX", "-1000_4"}), 0);
    const int32_t r = slot_of("OUT");
    // The missing marker is compared like an ordinary value. It falls within -1000 to 4, so it is
    // kept with its flag 3, and the excluding call below leaves it out.
    EXPECT_THAT(values_of(r), ElementsAre(1.0F, 3.0F, RMISS));
    EXPECT_THAT(flags_of(r), ElementsAre(0, 2, 3));
    // The elements keep their own times, so the gap left by the masked element at 120 minutes
    // remains visible.
    EXPECT_THAT(minutes_of(r), ElementsAre(60, 180, 240));
    EXPECT_EQ(VARLST.QPRES(r), 0);
    EXPECT_EQ(VARLST.UNITS(r).trimmed(), "CFS");
    EXPECT_EQ(VARLST.TYPES(r).trimmed(), "INST-VAL");
    EXPECT_EQ(VARLST.VHEAD(20, r), 15);
    // Excluding: masked elements stay out as well.
    ASSERT_EQ(call("SELECT", {"S", "MINMAX", "-1000_4", "EXCLUDE"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(5.0F));
}

TEST_F(Select, RegularResultKeepsGapsInPlace) {
    // A monthly series over two years: November to February selected.
    std::vector<Stamp> at;
    // Day 28 exists in every month, which gives 24 valid dates. Month index 13, for example,
    // becomes February of the second year.
    for (unsigned m = 0; m < 24; ++m) at.push_back({day_of(2019 + static_cast<int>(m / 12), m % 12 + 1, 28), 1440});
    // Each value equals its element number, so the results tell directly which elements were
    // taken.
    stamped("S", at, [](std::size_t i) { return static_cast<float>(i + 1); }, kKindRegular);
    FNPARM.IFMASK(13) = 1;  // January of the second year
    ASSERT_EQ(call("SELECT", {"S", "MONTH", "NOV_FEB", "I", "0", "REGULAR"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(VARLST.VKIND(r), kKindRegular);
    // From January of the first year to December of the second, in place.
    std::vector<float> want_values;
    std::vector<StoreTime> want_times;
    std::vector<int32_t> want_flags;
    // The first and last elements of S are both kept, so the regular result spans all 24
    // positions.
    for (int i = 1; i <= 24; ++i) {
        const int month = (i - 1) % 12 + 1;
        // Element 13 is a January and would qualify by month. The mask turns it into a gap like
        // the unselected months.
        const bool kept = (month <= 2 || month >= 11) && i != 13;
        // A gap keeps its place and its time but holds the missing marker with flag 3, which
        // preserves the even spacing.
        want_values.push_back(kept ? static_cast<float>(i) : RMISS);
        want_flags.push_back(kept ? 0 : 3);
        want_times.push_back(VARLST.VTIME(i, slot_of("S")));
    }
    EXPECT_EQ(values_of(r), want_values);
    EXPECT_EQ(flags_of(r), want_flags);
    EXPECT_EQ(times_of(r), want_times);
    // Without "R" the same selection has no gaps.
    ASSERT_EQ(call("SELECT", {"S", "MONTH", "NOV_FEB", "I", "0", "X"}, "IRR"), 0);
    EXPECT_THAT(values_of(slot_of("IRR")), ElementsAre(1.0F, 2.0F, 11.0F, 12.0F, 14.0F, 23.0F, 24.0F));
    EXPECT_EQ(VARLST.VKIND(slot_of("IRR")), kKindIrregular);
}

TEST_F(Select, Refusals) {
    series("S", {1.0F, 2.0F});
    scalar("X", 1.0F);
    // A refusal is checked by its complete output, so an extra line fails just as a wrong one
    // does.
    struct Refusal {
        std::vector<std::string_view> params;
        std::vector<std::string> lines;
    };
    // The messages show the parameter padded to ten characters. Some refusals mark limits of the
    // range syntax: LASTDAY cannot begin a range, and S is a series where a number or scalar is
    // needed. Value ranges do not wrap, since 10-5 would otherwise keep both 1 and 2 but finds no
    // data.
    const std::vector<Refusal> cases = {
        {{"WEEK", "1"},
         {free_line(" FATAL ERROR - INVALID LEVEL SPECIFIED"), "  LEVEL ENTERED = WEEK      "}},
        {{"MONTH", "SEPTEMBER"}, {free_line(" ERROR - Range value is invalid"), " RANGE =  SEPTEMBER "}},
        {{"DAYWEEK", "SAT_FUN"}, {free_line(" ERROR - Range value is invalid"), " RANGE =  SAT_FUN   "}},
        {{"YEAR", "19X0"}, {free_line(" ERROR Range value is invalid "), " RANGE =  19X0      "}},
        {{"DAYMONTH", "LASTDAY_5"}, {free_line(" ERROR Range value is invalid "), " RANGE =  LASTDAY_5 "}},
        {{"TIME", "08AM"}, {free_line(" ERROR Range value is invalid "), " RANGE =  08AM      "}},
        // Clock times past 2400 or with minutes past 59 name no time of a day.
        {{"TIME", "2500"}, {free_line(" ERROR Range value is invalid "), " RANGE =  2500      "}},
        {{"TIME", "0800_2460"}, {free_line(" ERROR Range value is invalid "), " RANGE =  0800_2460 "}},
        {{"MINMAX", "S_10"}, {free_line(" ERROR Range value is invalid "), " RANGE =  S_10      "}},
        {{"MINMAX", "NOPE"}, {free_line(" ERROR Range value is invalid "), " RANGE =  NOPE      "}},
        {{"MINMAX", "10-5"}, {free_line("ERROR - NO data was extracted ")}},
        {{"YEAR", "1990", "I", "Z"}, {free_line(" ERROR - PARAMTER ", "Z         ", " IS INVALID TYPE")}},
    };
    for (const Refusal& c : cases) {
        output();
        // Writing to NEW keeps S intact for the following cases.
        EXPECT_EQ(call_select(c.params, "NEW"), -1) << c.params[0] << " " << c.params[1];
        EXPECT_EQ(output(), c.lines) << c.params[0] << " " << c.params[1];
        CLRVAR(slot_of("NEW"));  // as "COMPUTE" clears a result it created
    }
    // A result named like the series is refused before anything else.
    EXPECT_EQ(call("SELECT", {"S", "WEEK", "1"}, "S"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" Error *** Input and output arrays may "),
                                      free_line("           NOT be the same name  ! ")));
    // Not a series: the parameter check, not the same-name guard.
    EXPECT_EQ(call("SELECT", {"3", "YEAR", "1990"}, "NEW"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - PARAMTER ", "3         ", " IS INVALID TYPE")));
}

}  // namespace
