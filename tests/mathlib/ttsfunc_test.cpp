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

TEST_F(Tts, MonthIntervalTakesTheCalendarMonth) {
    // Daily values at day ends; the period ending 29 February 2020 (a leap
    // year) is 29 days, the one ending 28 February 2021 28 days: the first
    // period reads from the value one interval before its end.
    for (const int year : {2020, 2021}) {
        CLRALL();
        const int32_t feb_end = YMDDAY(year, 3, 1) - 1;
        TWINDO.TWSDAY = feb_end;
        TWINDO.TWSMIN = 1440;
        TWINDO.TWEDAY = feb_end;
        TWINDO.TWEMIN = 1440;
        TWINDO.IBASDY = static_cast<float>(YMDDAY(year, 1, 1));
        std::vector<float> v;
        std::vector<StoreTime> t;
        for (int32_t day = YMDDAY(year, 1, 1); day <= feb_end; ++day) {
            v.push_back(1.0F);
            t.push_back(TMDAYS(day, 1440, TWINDO.IBASDY));
        }
        series("X", v, {}, kKindRegular, t);
        ASSERT_EQ(call("TTSR", {"X", "1MON", "0M", "NUM"}), 0);
        EXPECT_THAT(values_of(slot_of("OUT")), ElementsAre(year == 2020 ? 30.0F : 29.0F)) << year;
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
