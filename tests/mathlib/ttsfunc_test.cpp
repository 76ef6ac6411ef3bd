// TTSR and TTSI: summaries over new periods by function, with the rule for
// missing values.
#include "mathlib/ttsfunc.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;

namespace {

class Tts : public MathCall {
protected:
    // An hourly series at hours h0 .. h1 of the base day with values f(h).
    static int32_t hourly(std::string_view name, int h0, int h1,
                          const std::function<double(int)>& f, std::string_view type = "INST-VAL",
                          const std::vector<int>& missing_hours = {}) {
        std::vector<float> v;
        std::vector<StoreTime> t;
        std::vector<int32_t> fl;
        for (int h = h0; h <= h1; ++h) {
            const bool missing =
                std::find(missing_hours.begin(), missing_hours.end(), h) != missing_hours.end();
            v.push_back(missing ? kM : static_cast<float>(f(h)));
            fl.push_back(missing ? 3 : 0);
            t.push_back(hours(h));
        }
        const int32_t s = series(name, v, fl, kKindRegular, t);
        VARLST.TYPES(s) = type;
        return s;
    }
    static std::string type_of(int32_t slot) { return VARLST.TYPES(slot).str().substr(0, 8); }
    static std::string units_of(int32_t slot) { return VARLST.UNITS(slot).str().substr(0, 8); }

    // The values of a TTSR over the window from (start day, start minutes) to
    // (end day, 24:00), by their times; the base day stays.
    static std::vector<std::pair<StoreTime, float>> summary(std::initializer_list<std::string_view> params,
                                                            int32_t start_day, int32_t start_minutes,
                                                            int32_t end_day) {
        TWINDO.TWSDAY = start_day;
        TWINDO.TWSMIN = start_minutes;
        TWINDO.TWEDAY = end_day;
        TWINDO.TWEMIN = 1440;
        EXPECT_EQ(call("TTSR", params), 0);
        const int32_t r = slot_of("OUT");
        std::vector<std::pair<StoreTime, float>> v;
        for (int32_t i = 1; i <= VARLST.NDATA(r); ++i) v.emplace_back(VARLST.VTIME(i, r), VARLST.VALUE(i, r));
        return v;
    }
};

double wave(int h) { return 10.0 + 7.0 * std::sin(h * 0.7) + (h % 5); }

TEST_F(Tts, AverageOfTheLineOverSixHours) {
    // Window from 06:00 of the base day to 24:00 of the next; hourly values
    // from 06:00: the first period lacks its six values.
    set_window(base_day(), 360, base_day() + 1, 1440);
    hourly("X", 6, 48, [](int h) { return 2.0 * h; });
    ASSERT_EQ(call("TTSR", {"X", "6HOUR", "0M", "AVE"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(minutes_of(r), ElementsAre(360, 720, 1080, 1440, 1800, 2160, 2520, 2880));
    // The average of a straight line over (T-6, T] is its value at T-3.
    EXPECT_THAT(values_of(r), near({kM, 18.0F, 30.0F, 42.0F, 54.0F, 66.0F, 78.0F, 90.0F}, 1e-3F));
    EXPECT_EQ(type_of(r), "PER-AVER");
    EXPECT_EQ(VARLST.NVHEAD(r), 68);
    EXPECT_EQ(units_of(r), "CFS     ");

    ASSERT_EQ(call("TTSR", {"X", "6HOUR", "0M", "MAX"}), 0);
    EXPECT_EQ(values_of(r)[0], kM);  // the first period lacks six values
    EXPECT_EQ(type_of(r), "INST-VAL");
    ASSERT_EQ(call("TTSR", {"X", "6HOUR", "0M", "MAX", "#6"}), 0);
    EXPECT_EQ(values_of(r)[0], 12.0F);  // the first input value
}

TEST_F(Tts, AlignedSummariesMatchResampling) {
    // Hourly values from 00:00 to 24:00 onto 3-hour periods ending 03:00 ..
    // 24:00, closed on the right. The first period reads from before its
    // start, so the comparison begins with the second.
    set_window(base_day(), 180, base_day(), 1440);
    hourly("X", 0, 24, wave);
    struct Case {
        std::string funct;
        std::function<double(int)> want;  // over the period ending at hour T
        std::string type, units;
    };
    const auto over = [](int t, const std::function<double(double, double)>& op, double init,
                         int from) {
        double acc = init;
        for (int h = t - from; h <= t; ++h) acc = op(acc, wave(h));
        return acc;
    };
    const std::vector<Case> cases = {
        {"ACC", [&](int t) { return over(t, std::plus<>(), 0.0, 2); }, "PER-CUM ", "CFS     "},
        {"NUM", [](int) { return 3.0; }, "PER-CUM ", "UNITS   "},
        // MAX and MIN also take the value at the period's start.
        {"MAX", [&](int t) { return over(t, [](double a, double b) { return std::max(a, b); }, -1e9, 3); },
         "INST-VAL", "CFS     "},
        {"MINIMUM", [&](int t) { return over(t, [](double a, double b) { return std::min(a, b); }, 1e9, 3); },
         "INST-VAL", "CFS     "},
        {"INT", [](int t) { return wave(t); }, "INST-VAL", "CFS     "},
        {"ITG", [](int t) {
             double s = 0.0;
             for (int h = t - 3; h < t; ++h) s += (wave(h) + wave(h + 1)) / 2.0 / 24.0;
             return s;
         }, "PER-CUM ", "CFS     "},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", c.funct}), 0) << c.funct;
        const int32_t r = slot_of("OUT");
        const std::vector<float> got = values_of(r);
        ASSERT_EQ(got.size(), 8U);
        for (std::size_t k = 1; k < got.size(); ++k) {
            const int t = 3 * static_cast<int>(k + 1);
            EXPECT_NEAR(got[k], c.want(t), 1e-3) << c.funct << " at " << t;
        }
        EXPECT_EQ(type_of(r), c.type) << c.funct;
        EXPECT_EQ(units_of(r), c.units) << c.funct;
    }
}

TEST_F(Tts, InterpolatedEndsAndEmptyPeriods) {
    // Values 1, 5, 3 at 01:20, 01:40, 02:20 and 4 at 03:00 ... : the period
    // ending 02:00 holds 1 and 5 and ends on the line from 5 to 3 (4.0).
    set_window(base_day(), 60, base_day(), 300);
    series("X", {9.0F, 1.0F, 5.0F, 3.0F, 6.0F}, {}, kKindRegular,
           {hours(1.0), hours(1 + 20.0 / 60), hours(1 + 40.0 / 60), hours(2 + 20.0 / 60),
            hours(5.0)});
    ASSERT_EQ(call("TTSR", {"X", "1HOUR", "0M", "MAX"}), 0);
    const int32_t r = slot_of("OUT");
    // The first period lacks the three 20-minute steps before 01:00; the
    // period ending 04:00 holds no input: both its ends lie on lines.
    EXPECT_THAT(values_of(r), near({kM, 9.0F, 4.0F, 4.875F, 6.0F}, 1e-3F));
    ASSERT_EQ(call("TTSR", {"X", "1HOUR", "0M", "INT"}), 0);
    EXPECT_THAT(values_of(r), near({9.0F, 4.0F, 3.0F + 3.0F * (40.0F / 160.0F),
                                    3.0F + 3.0F * (100.0F / 160.0F), 6.0F}, 1e-3F));
    // No input lies inside (03:00, 04:00]: NUM gives 1.
    ASSERT_EQ(call("TTSR", {"X", "1HOUR", "0M", "NUM"}), 0);
    EXPECT_EQ(values_of(r)[3], 1.0F);
    EXPECT_EQ(units_of(r), "UNITS   ");
}

TEST_F(Tts, TreatRules) {
    // Period (06:00, 12:00] with 4 valid and 2 missing values.
    set_window(base_day(), 360, base_day(), 720);
    hourly("X", 0, 12, [](int h) { return h; }, "INST-VAL", {8, 9});
    struct Case {
        std::string treat;
        bool formed;
    };
    for (const Case& c : std::vector<Case>{{"", false}, {"#1", false}, {"#2", true}, {"50%", true},
                                           {"30%", false}, {"999999999%", true}}) {
        ASSERT_EQ(call("TTSR", {"X", "6HOUR", "0M", "ACC", c.treat}), 0) << c.treat;
        EXPECT_EQ(values_of(slot_of("OUT"))[1] != kM, c.formed) << c.treat;
    }
    EXPECT_EQ(call("TTSR", {"X", "6HOUR", "0M", "ACC", "ABC"}), -1);
    EXPECT_EQ(output().back(), " ERROR - INVALID TREAT PARAMETER ---  ABC       ");
    EXPECT_EQ(call("TTSR", {"X", "6HOUR", "0M", "XYZ"}), -1);
    EXPECT_EQ(output().back(), " ERROR - INVALID FUNCT --  XYZ");
}

TEST_F(Tts, InvalidPointAtThePeriodEnd) {
    // Hourly values, 06:00 missing: it counts for the period ending 06:00 and
    // again for the next; the value at 06:00 is on the line from 05:00 to
    // 07:00.
    set_window(base_day(), 180, base_day(), 720);
    hourly("X", 0, 12, [](int h) { return h; }, "INST-VAL", {6});
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "MAX"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_THAT(values_of(r), ElementsAre(3.0F, kM, kM, 12.0F));
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "MAX", "#1"}), 0);
    EXPECT_THAT(values_of(r), near({3.0F, 6.0F, 9.0F, 12.0F}, 1e-3F));
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "AVE", "#1"}), 0);
    EXPECT_THAT(values_of(r), near({1.5F, 4.5F, 7.5F, 10.5F}, 1e-3F));
}

// The summaries at the times both hold.
std::vector<std::pair<StoreTime, float>> common_part(const std::vector<std::pair<StoreTime, float>>& a,
                                                     const std::vector<std::pair<StoreTime, float>>& b) {
    std::vector<std::pair<StoreTime, float>> v;
    for (const auto& x : a) {
        for (const auto& y : b) {
            if (x.first == y.first) v.push_back(y);
        }
    }
    return v;
}

// The first period's missing count is taken at the first new time the walk
// reaches: grid times before the data change nothing.
TEST_F(Tts, FirstPeriodDoesNotDependOnGridTimesBeforeTheData) {
    const int32_t d = base_day() + 1;
    // Hourly 5.0 from 01:00 to 12:00 of day d.
    std::vector<float> v(12, 5.0F);
    std::vector<StoreTime> t;
    for (int h = 1; h <= 12; ++h) t.push_back(hours(24 + h));
    series("X", v, {}, kKindRegular, t);
    for (const std::string_view funct : {"MAX", "NUM", "AVE", "ACC", "INT"}) {
        const auto none_before = summary({"X", "3HOUR", "0M", funct, "#1"}, d, 60, d);
        ASSERT_FALSE(none_before.empty());
        EXPECT_EQ(none_before.front().first, hours(24 + 3)) << funct;
        if (funct == "MAX") {
            EXPECT_EQ(none_before.front().second, 5.0F);
        }
        // The grid's first time 1, 2 and 5 intervals before the data.
        for (const int32_t start_minutes : {1440, 1260, 720}) {
            const auto earlier = summary({"X", "3HOUR", "0M", funct, "#1"}, d - 1, start_minutes, d);
            EXPECT_EQ(common_part(none_before, earlier), none_before) << funct << " from " << start_minutes;
        }
    }
    // Daily values and a monthly grid: January is the same whether the grid
    // starts at its end or months before it.
    std::vector<float> daily;
    std::vector<StoreTime> days;
    for (int32_t day = YMDDAY(2021, 1, 1); day <= YMDDAY(2021, 4, 30); ++day) {
        daily.push_back(1.0F);
        days.push_back(TMDAYS(day, 1440, base_day()));
    }
    for (const std::string_view type : {"INST-VAL", "PER-CUM"}) {
        CLRALL();
        const int32_t s = series("D", daily, {}, kKindRegular, days);
        VARLST.TYPES(s) = type;
        for (const std::string_view funct : {"MAX", "NUM", "ACC"}) {
            const auto none_before = summary({"D", "1MON", "0M", funct, "#1"}, YMDDAY(2021, 1, 1), 60,
                                             YMDDAY(2021, 4, 30));
            ASSERT_EQ(none_before.size(), 4U);
            EXPECT_NE(none_before.front().second, kM) << type << " " << funct;
            for (const int32_t start : {YMDDAY(2020, 12, 1), YMDDAY(2020, 11, 15), YMDDAY(2020, 8, 1)}) {
                const auto earlier = summary({"D", "1MON", "0M", funct, "#1"}, start, 60, YMDDAY(2021, 4, 30));
                EXPECT_EQ(common_part(none_before, earlier), none_before) << type << " " << funct << " from " << start;
            }
        }
    }
}

// February as the first period of a monthly TTSR holds its own days, as it
// does as a later period: 29 in a leap year, 28 otherwise.
TEST_F(Tts, FebruaryAsTheFirstMonthHoldsItsOwnDays) {
    for (const int year : {2020, 2021}) {
        const float days = year == 2020 ? 29.0F : 28.0F;
        std::vector<float> v;
        std::vector<StoreTime> t;
        for (int32_t day = YMDDAY(year, 1, 1); day <= YMDDAY(year, 3, 31); ++day) {
            v.push_back(1.0F);
            t.push_back(TMDAYS(day, 1440, base_day()));
        }
        for (const std::string_view type : {"PER-CUM", "INST-VAL"}) {
            CLRALL();
            const int32_t s = series("D", v, {}, kKindRegular, t);
            VARLST.TYPES(s) = type;
            for (const std::string_view funct : {"ACC", "NUM"}) {
                const auto first = summary({"D", "1MON", "0M", funct}, YMDDAY(year, 2, 1), 60, YMDDAY(year, 3, 31));
                const auto later = summary({"D", "1MON", "0M", funct}, YMDDAY(year, 1, 1), 60, YMDDAY(year, 3, 31));
                ASSERT_EQ(first.size(), 2U);
                ASSERT_EQ(later.size(), 3U);
                EXPECT_EQ(first[0].first, later[1].first);
                EXPECT_EQ(later[1].second, days) << year << " " << type << " " << funct;
                EXPECT_EQ(first[0].second, days) << year << " " << type << " " << funct;
                // A single new time: the one period is February.
                const auto alone = summary({"D", "1MON", "0M", funct}, YMDDAY(year, 3, 1) - 1, 1440,
                                           YMDDAY(year, 3, 1) - 1);
                ASSERT_EQ(alone.size(), 1U);
                EXPECT_EQ(alone[0].second, days) << year << " " << type << " " << funct << " alone";
            }
        }
    }
}

TEST_F(Tts, TtsiOntoAnotherSeriesTimes) {
    set_window(base_day(), 60, base_day(), 1440);
    hourly("X", 0, 24, wave);
    std::vector<StoreTime> t;
    for (int k = 1; k <= 10; ++k) t.push_back(hours(2.0 * k));
    series("T", std::vector<float>(10, 0.0F), {}, kKindIrregular, t);
    ASSERT_EQ(call("TTSI", {"X", "T", "ACC"}), 0);
    const int32_t r = slot_of("OUT");
    EXPECT_EQ(times_of(r), t);
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    const std::vector<float> got = values_of(r);
    for (int k = 2; k <= 10; ++k) {
        EXPECT_NEAR(got[static_cast<std::size_t>(k - 1)], wave(2 * k - 1) + wave(2 * k), 1e-3) << k;
    }
}

TEST_F(Tts, TtsiOntoOneTimeTakesTheInputAtThatTime) {
    // One new time gives a period of no length ending there: an input exactly
    // at it is the period's end point; between inputs the end is interpolated
    // and, as the first period, missing.
    set_window(base_day(), 60, base_day(), 1440);
    hourly("X", 0, 12, wave);
    struct Case {
        double hour;
        std::string_view funct;
        float want;
    };
    const std::vector<Case> cases = {
        {5.0, "INT", static_cast<float>(wave(5))}, {5.0, "ACC", static_cast<float>(wave(5))},
        {5.0, "NUM", 1.0F},                        {0.0, "INT", static_cast<float>(wave(0))},
        {12.0, "INT", static_cast<float>(wave(12))}, {5.5, "INT", kM},
    };
    for (const Case& c : cases) {
        CLRALL();
        hourly("X", 0, 12, wave);
        series("T", {0.0F}, {}, kKindIrregular, {hours(c.hour)});
        ASSERT_EQ(call("TTSI", {"X", "T", c.funct}), 0);
        EXPECT_THAT(values_of(slot_of("OUT")), near({c.want}, 1e-4F)) << c.hour << " " << c.funct;
    }
}

TEST_F(Tts, TypeWordAndRefusals) {
    set_window(base_day(), 180, base_day(), 720);
    hourly("X", 0, 12, wave);
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "ITG"}), 0);
    const std::vector<float> inst = values_of(slot_of("OUT"));
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "ITG", "", "XYZ"}), 0);
    EXPECT_EQ(values_of(slot_of("OUT")), inst);  // not a type: the series' own
    ASSERT_EQ(call("TTSR", {"X", "3HOUR", "0M", "ITG", "", "PER-CUM"}), 0);
    EXPECT_NE(values_of(slot_of("OUT")), inst);
    output();

    VARLST.TYPES(slot_of("X")) = "ODD";
    EXPECT_EQ(call("TTSR", {"X", "3HOUR", "0M", "ITG"}), -1);
    EXPECT_EQ(output().back(), " ERROR - INVALID TYPE ---  ODD     ");
    EXPECT_EQ(call("TTSR", {"X", "3HOUR", "0M"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
    EXPECT_EQ(call("TTSI", {"X", "3", "ACC"}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER 3          IS INVALID TYPE"));
    EXPECT_EQ(call("TTSR", {"X", "3HOUR", "0M", "ACC"}, "X"), -1);
    EXPECT_EQ(output().back(), "            NOT be the same name  ! ");
    EXPECT_EQ(call("TTSR", {"X", "0M", "0M", "ACC"}), -1);
    EXPECT_EQ(output().back(), "  FATAL - ERROR RETURNED FROM CD2MIN ROUTINE           -1");
}

TEST_F(Tts, OneInputAndEqualFirstTimes) {
    set_window(base_day(), 60, base_day(), 300);
    series("X", {4.0F}, {}, kKindIrregular, {hours(2.0)});
    ASSERT_EQ(call("TTSR", {"X", "1HOUR", "0M", "MAX"}), 0);
    EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(kM, 4.0F, kM, kM, kM));
    series("Y", {4.0F, 5.0F, 6.0F}, {}, kKindIrregular, {hours(2.0), hours(2.0), hours(3.0)});
    ASSERT_EQ(call("TTSR", {"Y", "1HOUR", "0M", "MAX"}, "Z"), 0);
    for (const float v : values_of(slot_of("Z"))) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
