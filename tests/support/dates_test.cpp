/*
 * Checks the date and clock-time routines: year, month and day to a day number and back, the
 * two-digit year window, minutes of a day, weekdays, and dates read from and written as text. The
 * tests mainly walk tables of inputs and wanted results; two sweep long ranges of years, comparing
 * one routine with another or with a calendar kept in the test. The fixture holds the clock at a
 * set day, since short or absent years are filled in from it. Output variables often start at
 * values the call must replace, so that an output left unwritten shows as a failure.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

#include "support/clock.h"
#include "support/fixtext.h"

namespace {

// 1 January 2026 is day 46022, and 31 + 28 + 11 days later gives 46092. Moving this day to another
// year changes the wanted years of the short and absent years in the tables below.
constexpr int32_t kNow = 46092;  // 12 March 2026: the two-digit year window is 1937 .. 2036

class Dates : public ::testing::Test {
protected:
    void SetUp() override { clock_set_now(kNow, 12 * 3600); }
    // The held time lives outside the fixture object, so it has to be given back here or it would
    // stay in force for tests that do not use this fixture. That also covers the test that moves
    // the clock itself.
    void TearDown() override { clock_use_system(); }
};

struct Ymd {
    int32_t y, m, d;
    // EXPECT_EQ on whole dates needs this; it compares year, month and day, so a wrong field is
    // enough to fail.
    bool operator==(const Ymd&) const = default;
};
// GoogleTest finds this through the namespace of Ymd and prints a failed date as 2012-1-2; without
// it the message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Ymd& v) {
    return os << v.y << "-" << v.m << "-" << v.d;
}

// A failed conversion is reported here but does not stop the test: the caller still compares the
// date that DAYYMD left, which is 0-0-0 for a day before year 0.
Ymd split(int32_t daynum) {
    Ymd v{};
    EXPECT_EQ(DAYYMD(daynum, v.y, v.m, v.d), 0) << daynum;
    return v;
}

TEST_F(Dates, YmddayCountsFromFirstJanuary1900AndRollsMonthsAndDays) {
    struct Case {
        int32_t y, m, d, want;
    };
    // Months are taken from -11 to 24 and roll into the year before or after: 2011-13-1 is 1
    // January 2012, day 40908, and 2012-0-1 is 1 December 2011, day 40877. Months 25 and -12 give
    // NODATE. The day is an offset from the start of the rolled month, so 2012-3-0 is 29 February,
    // day 40967, and 2012-1-32 is 1 February.
    const Case cases[] = {
        {2012, 1, 2, 40909},   {2008, 12, 24, 39805}, {1970, 1, 1, 25568},
        {1900, 1, 1, 1},       {1899, 12, 31, 0},     {2011, 13, 1, 40908},
        {2012, 0, 1, 40877},   {2012, 24, 1, 41608},  {2012, -11, 1, 40543},
        {2012, 1, 32, 40939},  {2012, 3, 0, 40967},   {2012, 1, -1, 40906},
        {12, 1, 1, 40908},     {99, 1, 1, 36160},     {2012, 25, 1, NODATE},
        {2012, -12, 1, NODATE}, {2012, 13, 0, 41273},
    };
    for (const Case& c : cases) EXPECT_EQ(YMDDAY(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(YMDDAY(2000, 3, 1) - YMDDAY(2000, 2, 28), 2);  // 2000 is a leap year
    EXPECT_EQ(YMDDAY(1900, 3, 1) - YMDDAY(1900, 2, 28), 1);  // 1900 is not
    EXPECT_EQ(YMDDAY(2100, 3, 1) - YMDDAY(2100, 2, 28), 1);
}

// The day numbers of dates the program computes itself: the year is the one
// given, also below 100, with months and days rolled as YMDDAY rolls them.
TEST_F(Dates, CalendarDayTakesTheYearAsGiven) {
    struct Case {
        int32_t y, m, d, want;
    };
    // Day numbers go below zero without a gap: year 0 is a leap year of 366 days, so it runs from
    // -693960 to -693595 and 1 January of year 1 is -693594. Year 100 has no 29 February, so
    // 100-3-0 is the 28th, one day before -657376.
    const Case cases[] = {
        {1, 1, 1, -693594},     {0, 12, 31, -693595},   {0, 2, 29, -693901},    {4, 2, 29, -692440},
        {4, 3, 0, -692440},     {4, 3, 1, -692439},     {50, 1, 1, -675697},    {50, 1, 31, -675667},
        {50, 13, 1, -675332},   {50, 0, 1, -675728},    {99, 12, 31, -657436},  {99, 13, 1, -657435},
        {100, 1, 1, -657435},   {100, 3, 0, -657377},   {100, 3, 1, -657376},   {1999, 12, 31, 36524},
        {1999, 14, 0, 36555},   {2000, 2, 29, 36584},   {2000, 3, 1, 36585},    {50, 25, 1, NODATE},
        {50, -12, 1, NODATE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calendar_day(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
}

// From year 100 on (after the month is rolled) it is YMDDAY itself; below,
// it is the exact inverse of DAYYMD, where YMDDAY moves the year near today.
TEST_F(Dates, CalendarDayIsYmddayFromYear100AndInvertsDayymdBelow) {
    int failures = 0;
    // The limit is looked at once a year, so a failing year is still reported in full and can go
    // beyond five messages.
    for (int32_t y = 99; y <= 2101 && failures < 5; ++y) {
        for (int32_t m = -11; m <= 24; ++m) {
            // The year that decides is the one after the month is rolled: 99-13 belongs to year
            // 100 and is compared, while 100-0 belongs to year 99 and is skipped. Year 100 itself
            // must come out as year 100 here, although YR4DIG turns 100 into 2000.
            const int32_t rolled = m < 1 ? y - 1 : m > 12 ? y + 1 : y;
            if (rolled < 100) continue;
            // Days -1 and 0 fall in the month before, and 29, 31 and 32 can run past the end of a
            // month, so both directions of rolling are compared.
            for (const int32_t d : {-1, 0, 1, 15, 29, 31, 32}) {
                if (calendar_day(y, m, d) != YMDDAY(y, m, d)) {
                    ADD_FAILURE() << y << "-" << m << "-" << d;
                    ++failures;
                }
            }
        }
    }
    // Runs day by day from the first day of year 0 to the last of year 100, across the point where
    // YMDDAY stops moving years.
    for (int32_t day = calendar_day(0, 1, 1); day <= calendar_day(100, 12, 31) && failures < 10; ++day) {
        Ymd v{};
        if (DAYYMD(day, v.y, v.m, v.d) != 0 || calendar_day(v.y, v.m, v.d) != day) {
            ADD_FAILURE() << "day " << day << " -> " << v;
            ++failures;
        }
    }
    EXPECT_EQ(calendar_day(1900, 1, 1), 1);
    EXPECT_NE(YMDDAY(50, 1, 1), calendar_day(50, 1, 1));  // 1950, not the year 50
}

// Every day from 1 January 101 to 31 December 9999, walked through the
// calendar: consecutive day numbers, and DAYYMD gives the date back.
TEST_F(Dates, DayymdInvertsYmddayForEveryDayOfYears101To9999) {
    // The month lengths and the leap rule are kept in the test itself, so an error shared by
    // YMDDAY and DAYYMD cannot cancel out.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t expect = YMDDAY(101, 1, 1);
    int failures = 0;
    for (int32_t y = 101; y <= 9999 && failures < 5; ++y) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        for (int32_t m = 1; m <= 12; ++m) {
            const int32_t len = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
            // The day number steps along with the calendar day, also over month and year ends, so
            // one missing or doubled day puts out the comparisons after it.
            for (int32_t d = 1; d <= len; ++d, ++expect) {
                Ymd got{};
                const int st = DAYYMD(expect, got.y, got.m, got.d);
                if (YMDDAY(y, m, d) != expect || st != 0 || !(got == Ymd{y, m, d})) {
                    ADD_FAILURE() << y << "-" << m << "-" << d << " day " << expect << " -> " << got;
                    ++failures;
                }
            }
        }
    }
    // After the last step expect is one past the last day walked. This also fails if the walk
    // stopped early because of failures.
    EXPECT_EQ(expect - 1, YMDDAY(9999, 12, 31));
}

TEST_F(Dates, DayymdEdgesAndDaysBeforeYear101) {
    EXPECT_EQ(split(40936), (Ymd{2012, 1, 29}));
    EXPECT_EQ(split(1), (Ymd{1900, 1, 1}));
    EXPECT_EQ(split(0), (Ymd{1899, 12, 31}));
    EXPECT_EQ(split(40967), (Ymd{2012, 2, 29}));
    EXPECT_EQ(split(YMDDAY(2000, 2, 29)), (Ymd{2000, 2, 29}));
    // True Gregorian dates down to year 0 (a leap year), failure before it.
    EXPECT_EQ(split(-693594), (Ymd{1, 1, 1}));
    EXPECT_EQ(split(-693595), (Ymd{0, 12, 31}));
    // 1 January of year 0 is -693960; 59 days later, past 31 of January and 28 of February, is 29
    // February.
    EXPECT_EQ(split(-693960 + 59), (Ymd{0, 2, 29}));
    EXPECT_EQ(split(-693960), (Ymd{0, 1, 1}));
    // The fields start at 9 to show that a failing DAYYMD sets them to zero rather than leaving
    // them alone.
    Ymd v{9, 9, 9};
    EXPECT_EQ(DAYYMD(-693961, v.y, v.m, v.d), -1);
    EXPECT_EQ(v, (Ymd{0, 0, 0}));
}

TEST_F(Dates, Yr4digWidensYearsUpTo100AroundTheCurrentYear) {
    // With the clock in 2026 the century turns between 36 and 37. 100 is still widened, to 2000,
    // but 101 is taken as it stands.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 2000}, {12, 2012}, {36, 2036}, {37, 1937}, {99, 1999}, {100, 2000}, {101, 101}, {2012, 2012}};
    for (auto [in, want] : cases) {
        int32_t y = in;
        YR4DIG(y);
        EXPECT_EQ(y, want) << in;
    }
    // In June 2095 the turn lies between 4 and 5, so 4 becomes 2104 and 5 becomes 2005.
    clock_set_now(YMDDAY(2095, 6, 1), 0);  // the window moves with the clock
    int32_t y = 4;
    YR4DIG(y);
    EXPECT_EQ(y, 2104);
    y = 5;
    YR4DIG(y);
    EXPECT_EQ(y, 2005);
}

TEST_F(Dates, DaynrmPutsMinutesInOneTo1440) {
    struct Case {
        int32_t d, m, want_d, want_m;
    };
    // Midnight counts as minute 1440 of the day that ends, never as minute 0 of the next: day 5
    // minute 0 becomes day 4 minute 1440. Whole days are carried both ways: 4321 is 3 * 1440 + 1,
    // giving day 8 minute 1, and -2881 + 3 * 1440 is 1439, giving day 2.
    const Case cases[] = {
        {5, 1440, 5, 1440}, {5, 0, 4, 1440},     {5, 1441, 6, 1},   {5, 2880, 6, 1440},
        {5, -1, 4, 1439},   {5, -1440, 3, 1440}, {5, 4321, 8, 1},   {5, -2881, 2, 1439},
        {5, 1, 5, 1},
    };
    for (const Case& c : cases) {
        int32_t d = 0, m = 0;
        DAYNRM(c.d, c.m, d, m);
        EXPECT_EQ(std::tie(d, m), std::tie(c.want_d, c.want_m)) << c.d << "," << c.m;
        d = c.d;
        m = c.m;
        DAYNR2(d, m, d, m);  // the outputs may be the inputs
        EXPECT_EQ(std::tie(d, m), std::tie(c.want_d, c.want_m)) << c.d << "," << c.m;
    }
}

TEST_F(Dates, WeekdyIsOneForSundayAlsoBefore1900) {
    // Day 0, 31 December 1899, is a Sunday and gives 1; day 39805 leaves 3 when divided by 7 and
    // gives 4, a Wednesday. The negative days matter because % in C++ gives -1 for -1 % 7, while
    // the wanted weekday is 7.
    const std::pair<int32_t, int32_t> cases[] = {
        {1, 2}, {7, 1}, {40909, 2}, {39805, 4}, {0, 1}, {-1, 7}, {-6, 2}, {-7, 1}, {-8, 7}};
    for (auto [day, want] : cases) EXPECT_EQ(WEEKDY(day), want) << day;
}

TEST_F(Dates, MinhhmWritesFourDigitClockTimes) {
    struct Case {
        int32_t minutes;
        int32_t want;
        std::string text;
    };
    // 570 minutes are 9 hours and 30 minutes, so 930. 1440 is still accepted, as 2400; outside 0
    // to 1440 the result is -1 and the text is filled with asterisks.
    const Case cases[] = {
        {0, 0, "0000  "}, {570, 930, "0930  "}, {1440, 2400, "2400  "},
        {1441, -1, "******"}, {-1, -1, "******"},
    };
    for (const Case& c : cases) {
        FixedText<6> t("xxxxxx");
        EXPECT_EQ(MINHHM(c.minutes, t), c.want) << c.minutes;
        EXPECT_EQ(t.str(), c.text) << c.minutes;
    }
    // Three characters cannot hold the four digits: the number is still returned, but the text
    // stays untouched.
    FixedText<3> shrt("abc");
    EXPECT_EQ(MINHHM(570, shrt), 930);
    EXPECT_EQ(shrt.str(), "abc");
}

TEST_F(Dates, HhmminReadsClockTimesWithoutRangeChecks) {
    // The digits are read as hours and minutes with blanks and some separators passed over, so
    // 0075 is 75 minutes and 2500 is 1500. Of 12345 the last four digits count: 23 * 60 + 45 =
    // 1425. The literal with \xE9 is in two pieces because the digits 930 would otherwise be read
    // as part of the hex escape.
    const std::pair<std::string, int32_t> cases[] = {
        {"930", 570},  {"09:30", 570}, {"0930", 570}, {"5", 5},     {" 9.30 ", 570},
        {"2400", 1440}, {"2500", 1500}, {"0075", 75},  {"12345", 1425}, {"1A30", -1},
        {"09<30", -1}, {"9;30", 570},   {"", -1},      {"    ", -1},   {"\xE9" "930", -1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(HHMMIN(text), want) << '"' << text << '"';
}

struct StyleCase {
    int32_t style;
    std::string text;
};

TEST_F(Dates, YmdtxtWritesEveryStyle) {
    // Styles 0 to 9 choose the layout, adding 10 shortens the year to two digits and adding 100
    // gives capitals: 117 is layout 7 with both, 02 JAN 12. Negative styles are numeric, month
    // first; -11 and -12 pad month and day to two digits where -1 and -2 do not.
    const StyleCase cases[] = {
        {0, "January 2, 2012"}, {1, "Jan 2, 2012"},   {2, "2 January 2012"}, {3, "January 2012"},
        {4, "02Jan2012"},       {5, "2Jan2012"},      {6, "Jan2012"},        {7, "02 Jan 2012"},
        {8, "2 Jan 2012"},      {9, "Jan 2012"},      {10, "January 2, 12"}, {14, "02Jan12"},
        {104, "02JAN2012"},     {117, "02 JAN 12"},   {100, "JANUARY 2, 2012"},
        {-1, "1/2/12"},         {-2, "1-2-12"},       {-11, "01/02/12"},     {-12, "01-02-12"},
        {-10, "1/2/12"},        {-13, "01/02/12"},
    };
    for (const StyleCase& c : cases) {
        FixedText<20> t;
        int count = -5, status = -5;
        YMDTXT(2012, 1, 2, c.style, t, count, status);
        EXPECT_EQ(status, 0) << c.style;
        EXPECT_EQ(t.trimmed(), c.text) << c.style;
        EXPECT_EQ(count, static_cast<int>(c.text.size())) << c.style;
    }
}

TEST_F(Dates, YmdtxtYearsDaysAndShortTexts) {
    FixedText<20> t;
    int count = 0, status = 0;
    YMDTXT(12, 1, 2, 4, t, count, status);  // a two-digit year is widened
    EXPECT_EQ(t.trimmed(), "02Jan2012");
    YMDTXT(2012, 9, 30, 0, t, count, status);
    EXPECT_EQ(t.trimmed(), "September 30, 2012");
    t = "";  // numeric styles write only their own characters
    YMDTXT(5, 12, 31, -11, t, count, status);
    EXPECT_EQ(t.trimmed(), "12/31/05");
    // This text and the next have eight characters, as the one before has, so each covers the old
    // one fully and t needs no clearing in between.
    YMDTXT(100, 12, 31, -11, t, count, status);  // numeric years are always two digits
    EXPECT_EQ(t.trimmed(), "12/31/00");
    YMDTXT(2008, 12, 24, -1, t, count, status);
    EXPECT_EQ(t.trimmed(), "12/24/08");

    FixedText<10> numeric("abcdefghij");  // numeric styles leave the rest as it was
    YMDTXT(2012, 1, 2, -1, numeric, count, status);
    EXPECT_EQ(numeric.str(), "1/2/12ghij");
    EXPECT_EQ(count, 6);

    FixedText<5> shrt;  // cut to the text, count at most its length
    YMDTXT(2012, 1, 2, 0, shrt, count, status);
    EXPECT_EQ(shrt.str(), "Janua");
    EXPECT_EQ(count, 5);
}

TEST_F(Dates, YmdtxtRejectsInvalidDates) {
    // Months and days are not rolled here as they are in YMDDAY: month 13 or day 0 is an error,
    // and so is a year outside 0 to 9999. A failure wipes the text and sets count to 0.
    const Ymd bad[] = {{2012, 13, 2}, {2012, 0, 2}, {2012, 1, 0}, {2012, 1, 32}, {-1, 1, 2}, {10000, 1, 2}};
    for (const Ymd& v : bad) {
        FixedText<12> t("xxxxxxxxxxxx");
        int count = -5, status = 0;
        YMDTXT(v.y, v.m, v.d, 4, t, count, status);
        EXPECT_EQ(status, -1) << v;
        EXPECT_EQ(count, 0) << v;
        EXPECT_EQ(t.trimmed(), "") << v;
    }
}

// The block dates of stored series: the year as it is, where YMDTXT widens a
// year below 100; the same text and status as YMDTXT from year 100 on.
TEST_F(Dates, CalendarTextWritesTheYearAsGiven) {
    struct Case {
        Ymd date;
        std::string_view text;
        int status;
    };
    const Case cases[] = {
        {{50, 1, 1}, "01JAN0050", 0},   {{0, 2, 29}, "29FEB0000", 0},   {{99, 12, 31}, "31DEC0099", 0},
        {{100, 1, 1}, "01JAN0100", 0},  {{2050, 1, 1}, "01JAN2050", 0}, {{50, 13, 1}, "", -1},
        {{-1, 1, 1}, "", -1},           {{10000, 1, 1}, "", -1},
    };
    for (const Case& c : cases) {
        FixedText<12> t("xxxxxxxxxxxx");
        int count = -5, status = 9;
        calendar_text(c.date.y, c.date.m, c.date.d, 104, t, count, status);
        EXPECT_EQ(status, c.status) << c.date;
        EXPECT_EQ(t.trimmed(), c.text) << c.date;
        EXPECT_EQ(count, static_cast<int>(c.text.size())) << c.date;
        // Below 100 the two routines differ on purpose, YMDTXT writing 1950 for 50. Year 10000 is
        // still compared, so the failing status and the blank text must agree too.
        if (c.date.y < 100) continue;
        FixedText<12> w;
        int wcount = 0, wstatus = 0;
        YMDTXT(c.date.y, c.date.m, c.date.d, 104, w, wcount, wstatus);
        EXPECT_EQ(w.view(), t.view()) << c.date;
        EXPECT_EQ(wstatus, status) << c.date;
    }
}

TEST_F(Dates, DaytxtWritesDayNumbersAndBlanksOnFailure) {
    const StyleCase cases[] = {
        {0, "December 24, 2008"}, {2, "24 December 2008"}, {4, "24Dec2008"}, {10, "December 24, 08"},
        {14, "24Dec08"},          {104, "24DEC2008"},      {109, "DEC 2008"}, {117, "24 DEC 08"},
        {-1, "12/24/08"},         {-12, "12-24-08"},
    };
    for (const StyleCase& c : cases) {
        FixedText<20> t;
        int count = 0;
        DAYTXT(39805, c.style, t, count);
        EXPECT_EQ(t.trimmed(), c.text) << c.style;
        EXPECT_EQ(count, static_cast<int>(c.text.size())) << c.style;
    }
    // DAYTXT has no status to return: a failure shows as a blank text with a count of 1, unlike
    // YMDTXT, which gives a count of 0.
    FixedText<12> t("xxxxxxxxxxxx");
    int count = 0;
    DAYTXT(-700000, 4, t, count);  // before year 0
    EXPECT_EQ(t.trimmed(), "");
    EXPECT_EQ(count, 1);
    t = "xxxxxxxxxxxx";
    DAYTXT(YMDDAY(10000, 1, 1), 4, t, count);  // year beyond 9999
    EXPECT_EQ(t.trimmed(), "");
    EXPECT_EQ(count, 1);
}

TEST_F(Dates, TxtymdReadsNumericAndNamedDates) {
    // Parts left out are filled in: a missing day becomes 1 and a missing year is the clock's, so
    // JAN is 1 January 2026. Two-digit years go through the window, 37 giving 1937, while the
    // three digits of 150 are the year itself.
    const std::pair<std::string, Ymd> cases[] = {
        {"02JAN2012", {2012, 1, 2}},      {"2 January 2012", {2012, 1, 2}},
        {"January 2, 2012", {2012, 1, 2}}, {"1/2/2012", {2012, 1, 2}},
        {"02JAN12", {2012, 1, 2}},         {"02jan37", {1937, 1, 2}},
        {"1-2-12", {2012, 1, 2}},          {"01/02/ 12", {2012, 1, 2}},
        {"JAN", {2026, 1, 1}},             {"1/2", {2026, 1, 2}},
        {"1/2/", {2026, 1, 2}},            {"24 dec 2008", {2008, 12, 24}},
        {"December 24, 2008", {2008, 12, 24}}, {"24\tDEC\t2008", {2008, 12, 24}},
        {"DEC 2008", {2008, 12, 1}},       {"15 MAR 150", {150, 3, 15}},
        {"  12/24/2008  ", {2008, 12, 24}},
    };
    for (const auto& [text, want] : cases) {
        Ymd got{};
        int status = -5;
        TXTYMD(text, got.y, got.m, got.d, status);
        EXPECT_EQ(status, 0) << '"' << text << '"';
        EXPECT_EQ(got, want) << '"' << text << '"';
    }
}

TEST_F(Dates, TxtymdRejectsMalformedDates) {
    // JAN 2 is refused although JAN alone and 1/2 are read, and 1//2012 although 1/2/ passes. The
    // last text has 43 characters and ends in JAN, which must not be enough to make it a month.
    const std::string cases[] = {
        "2012-01-02", "13/1/2012", "0/1/2012", "1/32/2012", "1/0/2012", "/1/2", "1//2012",
        "1/x/2012",   "JA",        "20120102", "JAN 2",     "JAN 12345", "XYZ 2012", "123 JAN 2012",
        "00JAN2012",  "32JAN2012", "1 2JAN2012", std::string(41, 'J') + "AN",
    };
    for (const std::string& text : cases) {
        Ymd got{};
        int status = 0;
        TXTYMD(text, got.y, got.m, got.d, status);
        EXPECT_EQ(status, -1) << '"' << text << '"';
    }
}

TEST_F(Dates, TxtdayGivesDayNumbersOrNodate) {
    for (const char* text : {"24 Dec 2008", "December 24, 2008", "12/24/2008", "24DEC08"}) {
        int32_t day = 0;
        int status = -5;
        TXTDAY(text, day, status);
        EXPECT_EQ(day, 39805) << text;
        EXPECT_EQ(status, 0) << text;
    }
    int32_t day = 0;
    int status = 0;
    // A date with the year first is not read; the day must be replaced by NODATE, not left at 0.
    TXTDAY("2008-12-24", day, status);
    EXPECT_EQ(day, NODATE);
    EXPECT_EQ(status, -1);
}

// A year written with four digits is that year, in the reading and in the
// writing of a date: day numbers of years below 100 come back unchanged.
TEST_F(Dates, FourDigitYearsAreTheYearsWritten) {
    const std::pair<std::string, Ymd> cases[] = {
        {"01JAN0050", {50, 1, 1}}, {"1/2/0012", {12, 1, 2}}, {"31DEC0099", {99, 12, 31}},
        {"02JAN2012", {2012, 1, 2}}, {"02JAN12", {2012, 1, 2}}, {"1/2/50", {1950, 1, 2}},
    };
    for (const auto& [text, want] : cases) {
        int32_t day = 0;
        int status = -5;
        TXTDAY(text, day, status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(split(day), want) << text;
        // Nine characters hold a date such as 01JAN0050 exactly. The round trip depends on all
        // four year digits being written, since 50 alone would be read back as 1950.
        FixedText<9> written;
        int count = 0;
        DAYTXT(day, kUpperDateStyle, written, count);
        Ymd back{};
        TXTYMD(written.view(), back.y, back.m, back.d, status);
        EXPECT_EQ(back, want) << text << " written as " << written.view();
    }
}

// Dates typed by a user must name a real day of a year a listing can show.
TEST_F(Dates, UserDatesMustBeRealDays) {
    const std::pair<std::string, int32_t> good[] = {
        {"29FEB2000", YMDDAY(2000, 2, 29)}, {"31JAN2001", YMDDAY(2001, 1, 31)},
        {"30APR2020", YMDDAY(2020, 4, 30)}, {"31DEC9999", YMDDAY(9999, 12, 31)},
        {"2/29/2024", YMDDAY(2024, 2, 29)}, {"01JAN0050", -675697},
        {"24DEC08", 39805},
    };
    for (const auto& [text, want] : good) {
        int32_t day = 0;
        int status = -5;
        user_date_day(text, day, status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(day, want) << text;
    }
    // YMDDAY would roll 30 February 2001 on to 2 March, so the length of the month has to be
    // checked apart from the conversion. 29 February 1900 fails because 1900 is no leap year. Each
    // refusal must give both status -1 and NODATE.
    const std::string bad[] = {
        "30FEB2001", "31FEB2024", "29FEB2001", "29FEB1900", "31APR2020", "31JUN2000",
        "31SEP2000", "31NOV2000", "2/30/2000", "4/31/2000", "1/1/10000", "13/1/2000",
        "32JAN2000", "00JAN2000", "XYZ",
    };
    for (const std::string& text : bad) {
        int32_t day = 0;
        int status = 0;
        user_date_day(text, day, status);
        EXPECT_EQ(status, -1) << text;
        EXPECT_EQ(day, NODATE) << text;
    }
}

TEST_F(Dates, UserClockTimesMustBeTimesOfADay) {
    // Stricter than HHMMIN: minutes stop at 59 and 2400 is the last time, so 0075 and 2500, which
    // HHMMIN turns into 75 and 1500, give -1 here. 12345 is refused rather than cut to its last
    // four digits.
    const std::pair<std::string, int32_t> cases[] = {
        {"0000", 0},  {"930", 570},  {"09:30", 570}, {"5", 5},     {"2400", 1440},
        {"2359", 1439}, {"2401", -1}, {"2500", -1},  {"0060", -1}, {"0075", -1},
        {"9960", -1}, {"12345", -1}, {"1A30", -1},   {"", -1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(user_clock_minutes(text), want) << '"' << text << '"';
}

// Both ends are tested with the day just outside: -693960 is listable and -693961 is not, which is
// also where DAYYMD begins to fail. NODATE must be refused as well, so a failed conversion cannot
// pass as a day to list.
TEST_F(Dates, ListableDaysLieInYears0To9999) {
    EXPECT_TRUE(listable_day(YMDDAY(2000, 1, 1)));
    EXPECT_TRUE(listable_day(YMDDAY(9999, 12, 31)));
    EXPECT_TRUE(listable_day(-693960));  // 1 January of year 0
    EXPECT_FALSE(listable_day(YMDDAY(9999, 12, 31) + 1));
    EXPECT_FALSE(listable_day(-693961));
    EXPECT_FALSE(listable_day(NODATE));
}

}  // namespace
