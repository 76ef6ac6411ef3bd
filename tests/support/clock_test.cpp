/*
 * Checks the clock's numeric readings and its date and time texts against a moment set by hand, so
 * the expected values are exact. The set moment is shared by all the clock calls in the process,
 * so the fixture sets it before each test and goes back to the system clock afterwards. The last
 * test does without the fixture and compares the real clock with the C library's local time.
 */
#include "support/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "support/dates.h"
#include "support/fixtext.h"

namespace {

constexpr int32_t kSep2 = 41153;                      // Sunday 2 September 2012
// This comes to 32400 + 300 + 7 = 32707 seconds after midnight.
constexpr int32_t kAt090507 = 9 * 3600 + 5 * 60 + 7;  // 09:05:07

// Restoring the system clock keeps the fixed moment from leaking into tests that run later in the
// same process.
class Clock : public ::testing::Test {
protected:
    void SetUp() override { clock_set_now(kSep2, kAt090507); }
    void TearDown() override { clock_use_system(); }
};

TEST_F(Clock, ReadingsGiveDayNumberSecondsAndMinutes) {
    int32_t day = 0, secs = 0, mins = -1;
    CLKNOW(day, secs);
    EXPECT_EQ(day, kSep2);
    EXPECT_EQ(secs, kAt090507);
    NOWDM(day, mins);
    // 32707 / 60 is a little over 545, and the seconds left over are dropped, not rounded.
    EXPECT_EQ(mins, 545);

    clock_set_now(kSep2, 30);  // 00:00:30 is minute 0 of the same day
    CLKNOW(day, secs);
    NOWDM(day, mins);
    EXPECT_EQ(secs, 30);
    EXPECT_EQ(mins, 0);
    EXPECT_EQ(day, kSep2);
}

TEST_F(Clock, ClkydtGivesYearDayOfYearAndTenths) {
    struct Case {
        int32_t day, secs, year, doy, tenths;
    };
    // The last second of a leap year gives day 366 and 86399 * 10 = 863990 tenths. 1 March 2012 is
    // day 31 + 29 + 1 = 61.
    const Case cases[] = {
        {YMDDAY(2012, 1, 1), 0, 2012, 1, 0},
        {YMDDAY(2012, 12, 31), 86399, 2012, 366, 863990},
        {YMDDAY(2011, 12, 31), 1, 2011, 365, 10},
        {YMDDAY(2012, 3, 1), 60, 2012, 61, 600},
    };
    for (const Case& c : cases) {
        clock_set_now(c.day, c.secs);
        int32_t year = 0, doy = 0, tenths = 0;
        CLKYDT(year, doy, tenths);
        EXPECT_EQ(year, c.year) << c.day;
        EXPECT_EQ(doy, c.doy) << c.day;
        EXPECT_EQ(tenths, c.tenths) << c.day;
    }
}

TEST_F(Clock, TimeAndDateTextsAndTheirMinimumLengths) {
    // Seven places cannot hold the eight of hh:mm:ss, so the text is filled with "*" and not cut.
    // The letters put in beforehand would show any place left unwritten.
    FixedText<7> t7("abcdefg");
    NOWHMS(t7);
    EXPECT_EQ(t7.str(), "*******");
    FixedText<10> t10("abcdefghij");
    NOWHMS(t10);
    EXPECT_EQ(t10.str(), "09:05:07  ");

    // The date needs nine places, so eight give "*" throughout and twelve leave three blanks at
    // the end.
    FixedText<8> d8("abcdefgh");
    NOWDAT(d8);
    EXPECT_EQ(d8.str(), "********");
    FixedText<9> d9;
    NOWDAT(d9);
    EXPECT_EQ(d9.str(), "02 SEP 12");
    FixedText<12> d12("abcdefghijkl");
    NOWDAT(d12);
    EXPECT_EQ(d12.str(), "02 SEP 12   ");
}

TEST_F(Clock, NowtxtStampsDateAndTimeWithoutBlanks) {
    FixedText<9> date("xxxxxxxxx");
    FixedText<8> time("xxxxxxxx");
    NOWTXT(date, time);
    EXPECT_EQ(date.str(), "02SEP12  ");
    EXPECT_EQ(time.str(), "09:05:07");

    // Texts too short for their forms: what fits of the date, "*" for the time.
    FixedText<5> short_date("xxxxx");
    FixedText<6> short_time("xxxxxx");
    NOWTXT(short_date, short_time);
    EXPECT_EQ(short_date.str(), "02SEP");
    EXPECT_EQ(short_time.str(), "******");
}

TEST_F(Clock, Clk24HasTheStandardLayoutWithTheYearInColumns21To24) {
    // The day of the month is padded with a blank, which keeps the year in its columns. The later
    // dates lie beyond what a signed 32-bit count of seconds since 1970 can hold.
    const std::pair<int32_t, std::string> cases[] = {
        {kSep2, "Sun Sep  2 09:05:07 2012"},
        {YMDDAY(2038, 1, 19), "Tue Jan 19 09:05:07 2038"},
        {YMDDAY(2100, 12, 31), "Fri Dec 31 09:05:07 2100"},
    };
    for (const auto& [day, want] : cases) {
        clock_set_now(day, kAt090507);
        FixedText<24> t;
        CLK24(t);
        EXPECT_EQ(t.str(), want);
    }
    // The clock still stands at the last case of the loop, which is why this text shows the year
    // 2100.
    FixedText<26> longer("xxxxxxxxxxxxxxxxxxxxxxxxxx");
    CLK24(longer);
    EXPECT_EQ(longer.str(), "Fri Dec 31 09:05:07 2100  ");
}

// The system clock: local time as the system converts it.
TEST(ClockSystem, ReadsTheLocalTimeOfTheSystemClock) {
    clock_use_system();
    // Taken before CLKNOW, so the reading under test cannot be the earlier of the two.
    const time_t before = time(nullptr);
    int32_t day = 0, secs = 0;
    CLKNOW(day, secs);
    struct tm lt {};
    ASSERT_NE(localtime_r(&before, &lt), nullptr);
    const int32_t want_day = YMDDAY(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    const int32_t want_secs = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    // Allow for the clock ticking (and perhaps passing midnight) in between.
    const int64_t diff = (static_cast<int64_t>(day) - want_day) * 86400 + secs - want_secs;
    // The day difference counts in seconds: from 23:59:59 to 00:00:01 it is 86400 + 1 - 86399 = 2,
    // so passing midnight does not break the check.
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 5);
    EXPECT_GE(secs, 0);
    EXPECT_LT(secs, 86400);
}

}  // namespace
