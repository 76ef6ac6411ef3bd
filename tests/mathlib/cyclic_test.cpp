// "TSCYCL": bins, statistics table, summary and stored statistic series.
#include "mathlib/cyclic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "krd/kinds/rtsread.h"
#include "state/dbftab.h"
#include "support/dates.h"
#include "support/layout.h"
#include "temp_dir.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One parsed bin line of the table, its members in column order. The fifteen statistics run from
// the count through sum, mean, maximum, minimum, standard deviation and seven percentiles to the
// two day numbers of the extremes; the same dates follow as text.
struct BinLine {
    int32_t bin = 0;
    std::array<float, 15> stat{};
    FixedText<10> dmax, dmin;
    int32_t qflag = 0, use = 0, rej = 0;
};

// Each test runs in its own temporary directory with an empty table of open files, so a file found
// there was written by that test. The usual order is window, then hourly or daily, then run, and
// after that the files are read back with bins, lines_of or stored.
class Cyclic : public MathCall {
protected:
    void SetUp() override {
        MathCall::SetUp();
        ASSERT_TRUE(dir_.ok());
        DBFTAB = OpenKrdFiles{};
    }
    void TearDown() override {
        // Files are closed while DBFTAB still holds their entries, and before dir_ goes, which as
        // a member lives until the fixture is destroyed after TearDown.
        close_all_krd_files();
        DBFTAB = OpenKrdFiles{};
        MathCall::TearDown();
    }

    // The window from 01:00 (hourly) or 24:00 of its first day; the base day
    // is the window's start day.
    static void window(int32_t first, int32_t last, int32_t start_minutes = 60) {
        TWINDO.TWSDAY = first;
        TWINDO.TWSMIN = start_minutes;
        TWINDO.TWEDAY = last;
        TWINDO.TWEMIN = 1440;
        TWINDO.TWDEF = -1;
        // Store times count in days from this base, so 1/24 is 01:00 of the first window day and
        // 1.0 is its 24:00. The hourly and daily helpers below rely on that.
        TWINDO.IBASDY = static_cast<float>(first);
    }

    // Series H read from /A/B/FLOW//<epart>/OBS/, its first value at the
    // given store time and the next ones a step (days) apart.
    static int32_t analysed(std::string_view epart, const std::vector<float>& values,
                            const std::vector<int32_t>& flags, StoreTime first, StoreTime step) {
        std::vector<StoreTime> times;
        // Each time is formed from its index, not by adding the step to the previous time, so
        // rounding does not pile up over long series such as the 2400 values used below.
        for (std::size_t i = 0; i < values.size(); ++i) times.push_back(first + step * static_cast<double>(i));
        const int32_t s = series("H", values, flags, kKindRegular, times);
        const std::array<std::string_view, 6> parts = {"A", "B", "FLOW", "", epart, "OBS"};
        // VPART and LENPRT count parts from 1, the array from 0. The parts, the full path and
        // their lengths must agree, which is why they are all built here from the same epart; the
        // fourth part stays empty.
        for (int k = 1; k <= 6; ++k) {
            VARLST.VPART(k, s) = parts[static_cast<std::size_t>(k - 1)];
            VARLST.LENPRT(k, s) = static_cast<int32_t>(parts[static_cast<std::size_t>(k - 1)].size());
        }
        const std::string path = "/A/B/FLOW//" + std::string(epart) + "/OBS/";
        VARLST.VPATH(s) = path;
        VARLST.LENPTH(s) = static_cast<int32_t>(path.size());
        return s;
    }
    // Value i (from 1) stands at i hours after the start of the base day and so falls in bin (i -
    // 1) % 24 + 1. Value 24 is at 24:00 of the first day and belongs to bin 24, value 25 to bin 1
    // again.
    static int32_t hourly(const std::vector<float>& values, const std::vector<int32_t>& flags = {}) {
        return analysed("1HOUR", values, flags, 1.0F / 24.0F, 1.0F / 24.0F);
    }
    // Daily values stand at 24:00 of their day, so a window that is to start with the first of
    // them needs start_minutes 1440 instead of the default 60.
    static int32_t daily(const std::vector<float>& values, const std::vector<int32_t>& flags = {}) {
        return analysed("1DAY", values, flags, 1.0F, 1.0F);
    }

    // Runs TSCYCL on series H with result R and returns its status. The table and database names
    // are given in capitals without suffix; the files read back are cyc.sts, cyc.sum and out.krd.
    static int run(std::string_view treat = "#0", std::string_view table = "CYC",
                   std::string_view db = "OUT") {
        return call("TSCYCL", {"H", treat, table, db}, "R");
    }

    // A file that does not exist gives an empty list, so callers check the size before they index.
    std::vector<std::string> lines_of(const std::string& name) const {
        std::ifstream in(dir_.file(name));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The bin lines of the table.
    std::vector<BinLine> bins(const std::string& name = "cyc.sts") const {
        std::vector<BinLine> out;
        const auto lines = lines_of(name);
        // Five heading lines come first and one closing line last, hence the start at 5 and the i
        // + 1. The sum stays on the left because size() - 1 would wrap around for an empty file.
        for (std::size_t i = 5; i + 1 < lines.size(); ++i) {
            BinLine b;
            // The format has to follow the table's column layout: one blank, the bin in 5, fifteen
            // statistics of 15 each, two dates of 10, and the quality flag, used and rejected
            // counts of 5 each.
            EXPECT_EQ(read_fmt("(1X,I5,15F15.3,2A10,3I5)", lines[i], b.bin, b.stat, b.dmax, b.dmin,
                               b.qflag, b.use, b.rej), 0) << lines[i];
            out.push_back(b);
        }
        return out;
    }

    // Gives nine characters such as 02JAN2001. The table's date fields are ten wide with a leading
    // blank, so comparisons drop their first character.
    static std::string date_text(int32_t day) {
        FixedText<9> t;
        int count = 0;
        DAYTXT(day, 104, t.span(), count);
        return std::string(t.view());
    }

    // Values of a stored statistic series (count values from the start).
    static std::vector<float> stored(const std::string& path, std::string_view time, int32_t count) {
        FixedText<391> p;
        p = path;
        std::vector<float> values(static_cast<std::size_t>(count));
        std::vector<int32_t> flags(static_cast<std::size_t>(count));
        FixedText<8> units, type;
        std::array<int32_t, 10> uhead{};
        int32_t n = count, nuhead = 0, offset = 0, jcomp = 0, status = 0;
        bool flags_read = false;
        // The statistic series are read from 01JAN3000 at the given time, whatever the window was:
        // "0100" for hourly bins, "2400" for daily ones. One value per bin follows.
        ZRRTS(DBFTAB.current(), p.span(), "01JAN3000", time, n, values, flags, false, flags_read,
              units.span(), type.span(), uhead, 10, nuhead, offset, jcomp, status);
        // ASSERT macros need a void function, so a failed read is only recorded here and the
        // zero-filled values are still returned.
        EXPECT_EQ(status, 0) << path;
        return values;
    }

    TempWorkDir dir_{"cyc"};
};

// The issue's example: 48 hourly values 1 .. 48 over two days.
TEST_F(Cyclic, HourlyExampleTableSummaryAndListing) {
    const int32_t d1 = YMDDAY(2001, 1, 1);
    // Two days of 24 hours put two values in each bin: bin b holds b and b + 24.
    window(d1, d1 + 1);
    std::vector<float> v;
    for (int i = 1; i <= 48; ++i) v.push_back(static_cast<float>(i));
    hourly(v);
    ASSERT_EQ(run(), 0);

    const auto sts = lines_of("cyc.sts");
    // Five heading lines, 24 bins and the closing line make 30.
    ASSERT_EQ(sts.size(), 30U);
    EXPECT_EQ(sts[0], " *** Table of Statistics ***");
    // The 15 characters of " *** Pathname> " and the path padded to 391 make 406.
    EXPECT_EQ(sts[1].size(), 406U);
    EXPECT_EQ(sts[1].substr(0, 36), " *** Pathname> /A/B/FLOW//1HOUR/OBS/");
    EXPECT_EQ(sts[2], " *** Time window> 01JAN2001 - 02JAN2001");
    EXPECT_EQ(sts[3], " *** Number of bins>    24");
    EXPECT_EQ(sts[4].size(), 270U);
    // Bin 1 holds 1 and 25: count 2, sum 26, mean 13, and deviation sqrt((144 + 144) / 1) =
    // 16.971. The percentile rank is int(p * 2 + 0.5), at least 1, so P05 to P50 take the first
    // value and P75 to P95 the second. The last three columns say not flagged, two used, none
    // rejected.
    EXPECT_EQ(sts[5],
              "     1          2.000         26.000         13.000         25.000          1.000"
              "         16.971          1.000          1.000          1.000          1.000         25.000"
              "         25.000         25.000      36892.000      36891.000 02JAN2001 01JAN2001    0    2    0");
    EXPECT_EQ(sts[29], " END OF FILE ");

    const auto sum = lines_of("cyc.sum");
    // The summary has four heading lines and the 24 bins, with no closing line.
    ASSERT_EQ(sum.size(), 28U);
    EXPECT_EQ(sum[0].size(), 391U);
    EXPECT_EQ(sum[1].size(), 391U);
    // Same window line as in the table, but padded with blanks to 391 characters.
    EXPECT_EQ(sum[2], sts[2] + std::string(391 - sts[2].size(), ' '));
    EXPECT_EQ(sum[3], " Bin      Max        Date         Min       Date         Aver           P50");
    EXPECT_EQ(sum[4], "   1        25.000 02JAN2001        1.000 01JAN2001        13.000         1.000");

    const auto listing = output();
    ASSERT_GE(listing.size(), 10U);
    EXPECT_EQ(listing[1], "  ------ Begin CYCLIC analysis ------ ");
    EXPECT_EQ(listing[3], "           Interval: 1HOUR" + std::string(59, ' '));
    EXPECT_EQ(listing[4], "         Begin date: 01JAN2001");
    EXPECT_EQ(listing[5], free_line("    Number of data: ", 48));
    EXPECT_EQ(listing[6], free_line(" Missing permitted: ", 0));
    EXPECT_EQ(listing[7], "     Table filename: cyc.sts");

    // The stored series: counts and hours of the maximum.
    const auto count = stored("/A/B/COUNT-FLOW//1HOUR/OBS[01JAN2001-02JAN2001]/", "0100", 24);
    EXPECT_TRUE(std::all_of(count.begin(), count.end(), [](float c) { return c == 2.0F; }));
    const auto aver = stored("/A/B/FLOW-AVER//1HOUR/OBS[01JAN2001-02JAN2001]/", "0100", 24);
    EXPECT_EQ(aver[0], 13.0F);
    // Bin 24 holds 24 and 48, mean 36.
    EXPECT_EQ(aver[23], 36.0F);
    const auto dmax = stored("/A/B/DATE-FLOW-MAX//1HOUR/OBS[01JAN2001-02JAN2001]/", "0100", 24);
    // The maximum of bin 24 is at 24:00 of the second day: that day, not the
    // next.
    EXPECT_EQ(dmax[23], static_cast<float>(d1 + 1));
    EXPECT_TRUE(std::filesystem::exists("out.krd"));
}

// Per hour-of-day bin over a hundred days with rejected values, against the
// statistics' definitions.
TEST_F(Cyclic, HourlyBinsAgainstTheirDefinitions) {
    const int32_t d1 = YMDDAY(1999, 6, 3);
    // A hundred days, so the 2400 values below give each bin 100 values before rejection.
    window(d1, d1 + 99);
    // The seed is fixed. The distribution may still give other numbers with another standard
    // library, which does no harm because the expected statistics are formed from the same values.
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> cents(0, 20000);
    std::vector<float> v;
    std::vector<int32_t> f;
    for (int i = 1; i <= 2400; ++i) {
        v.push_back(static_cast<float>(cents(gen)) / 100.0F);
        // The test for 37 comes first, so value 1961, a multiple of both, gets flag 3.
        int flag = i % 37 == 0 ? 3 : i % 53 == 0 ? 1 : 0;
        // Hits i = 7, 31, 55, 79, 103 and 127, replacing whatever flag the line above chose. Six
        // rejected values are one more than "#5" allows.
        if ((i - 7) % 24 == 0 && i < 24 * 6) flag = 2;  // bin 7: six rejected
        f.push_back(flag);
    }
    hourly(v, f);
    ASSERT_EQ(run("#5"), 0);
    const auto got = bins();
    ASSERT_EQ(got.size(), 24U);
    const std::array<double, 7> ps = {0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95};
    for (int b = 1; b <= 24; ++b) {
        std::vector<double> used;
        int rejected = 0;
        double maxv = -1e30, minv = 1e30;
        int32_t dmax = 0, dmin = 0;
        for (int i = b; i <= 2400; i += 24) {
            const auto e = static_cast<std::size_t>(i - 1);
            if (f[e] != 0) { ++rejected; continue; }
            used.push_back(v[e]);
            // Subtracting 1 first keeps the 24:00 value on its own day: i = 24 gives d1, i = 25
            // gives d1 + 1.
            const int32_t day = d1 + (i - 1) / 24;
            // The strict comparison keeps the earlier day when an extreme occurs twice.
            if (v[e] > maxv) { maxv = v[e]; dmax = day; }
            if (v[e] < minv) { minv = v[e]; dmin = day; }
        }
        const BinLine& g = got[static_cast<std::size_t>(b - 1)];
        EXPECT_EQ(g.bin, b);
        EXPECT_EQ(g.use, static_cast<int>(used.size()));
        EXPECT_EQ(g.rej, rejected);
        // A bin over the limit has all fifteen statistics missing, the count column included, yet
        // its used and rejected totals are still reported, as checked just above.
        if (rejected > 5) {
            EXPECT_EQ(g.qflag, 1) << b;
            EXPECT_TRUE(std::all_of(g.stat.begin(), g.stat.end(), [](float x) { return x == RMISS; }));
            continue;
        }
        const double n = static_cast<double>(used.size());
        double sum = 0;
        for (const double x : used) sum += x;
        const double mean = sum / n;
        double ss = 0;
        for (const double x : used) ss += (x - mean) * (x - mean);
        std::vector<double> sorted = used;
        std::sort(sorted.begin(), sorted.end());
        // The order must match the table's columns, since the comparison below goes by index. The
        // deviation divides by n - 1.
        std::vector<double> want = {n, sum, mean, maxv, minv, std::sqrt(ss / (n - 1))};
        for (const double p : ps) {
            // The rank is p * n rounded to the nearest whole and counted from 1: n = 96 and p =
            // 0.25 give int(24.5) = 24. With few values it can come out as 0, so 1 is the lower
            // limit.
            const auto k = std::max<std::size_t>(1, static_cast<std::size_t>(p * n + 0.5));
            want.push_back(sorted[k - 1]);
        }
        want.push_back(dmax);
        want.push_back(dmin);
        EXPECT_EQ(g.qflag, 0) << b;
        for (std::size_t k = 0; k < 15; ++k) {
            // The file holds three decimals and the values come back as floats, so an exact match
            // cannot be asked for.
            EXPECT_NEAR(g.stat[k], want[k], 2e-3) << "bin " << b << " column " << k + 1;
        }
        EXPECT_EQ(g.dmax.view().substr(1), date_text(dmax));
        EXPECT_EQ(g.dmin.view().substr(1), date_text(dmin));
    }
    // Makes sure the rejected branch of the loop was really taken for the bin prepared for it.
    EXPECT_EQ(got[6].qflag, 1);  // bin 7
}

// 366 daily values go into 365 bins. Value 60, that of 29 February, must be skipped and each later
// value must move down by one bin, not spill into a 366th.
TEST_F(Cyclic, DailyLeapYearLeavesOutTheTwentyNinthOfFebruary) {
    const int32_t d1 = YMDDAY(2000, 1, 1);
    window(d1, YMDDAY(2000, 12, 31), 1440);
    std::vector<float> v;
    for (int i = 1; i <= 366; ++i) v.push_back(static_cast<float>(i));
    daily(v);
    ASSERT_EQ(run(), 0);
    const auto got = bins();
    ASSERT_EQ(got.size(), 365U);
    // The kBin constants count columns from 1, the array from 0. Index 58 is bin 59: 31 days of
    // January plus 28.
    EXPECT_EQ(got[58].stat[kBinAver - 1], 59.0F);  // 28 February
    EXPECT_EQ(got[59].stat[kBinAver - 1], 61.0F);  // 1 March
    EXPECT_EQ(got[59].dmax.view(), " 01MAR2000");
    EXPECT_EQ(got[364].stat[kBinAver - 1], 366.0F);
    for (const BinLine& b : got) EXPECT_NE(b.stat[kBinAver - 1], 60.0F);
    const auto lines = lines_of("cyc.sum");
    // Read from the year 3000, which is not a leap year, so 365 daily values fill it and index 59
    // is 1 March there too.
    EXPECT_EQ(stored("/A/B/FLOW-P50//1DAY/OBS[01JAN2000-31DEC2000]/", "2400", 365)[59], 61.0F);
}

TEST_F(Cyclic, StartsThatCannotBeBinned) {
    // A refused start: window_start is the window's first day, first the store time of the first
    // value, and tail the last two listing lines expected.
    struct Case {
        std::string name;
        int32_t window_start;
        std::string_view epart;
        float first;
        std::vector<std::string> tail;
    };
    const int32_t jan1 = YMDDAY(2001, 1, 1);
    // The store time decides the date named in the message. With base 1 January, 2.0 is 24:00 on
    // the 2nd, and 59.0 is 24:00 on 28 February, one month end after the expected 31 January.
    const std::vector<Case> cases = {
        {"daily window on 2 January", jan1 + 1, "1DAY", 1.0F,
         {free_line(" ERROR ***** Starting date invalid: ", "02JAN2001"), free_line(" MUST begin on first of year")}},
        {"daily series a day late", jan1, "1DAY", 2.0F,
         {free_line(" ERROR ***** Starting date invalid: ", "02JAN2001"), free_line(" MUST begin at the time window start")}},
        {"hourly series from 05:00", jan1, "1HOUR", 5.0F / 24.0F,
         {free_line(" ERROR ***** Starting date invalid: ", "01JAN2001"), free_line(" MUST begin at the time window start")}},
        {"monthly series a month late", jan1, "1MON", 59.0F,
         {free_line(" ERROR ***** Starting date invalid: ", "28FEB2001"), free_line(" MUST begin at the time window start")}},
    };
    for (const Case& c : cases) {
        // Every case defines H anew, so the variables of the one before are cleared first.
        CLRALL();
        window(c.window_start, c.window_start + 400);
        const float step = c.epart == "1HOUR" ? 1.0F / 24.0F : 1.0F;
        analysed(c.epart, std::vector<float>(48, 1.0F), {}, c.first, step);
        EXPECT_EQ(run(), kCycleBadStart) << c.name;
        const auto lines = output();
        ASSERT_GE(lines.size(), 2U) << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.tail) << c.name;
        // The start is judged before output begins: neither the table nor the database file may
        // appear.
        EXPECT_FALSE(std::filesystem::exists("cyc.sts")) << c.name;
        EXPECT_FALSE(std::filesystem::exists("out.krd")) << c.name;
    }
}

TEST_F(Cyclic, TreatmentWords) {
    const int32_t d1 = YMDDAY(2001, 1, 1);
    window(d1, d1 + 29);
    // 30 days: bins 1, 2 and 3 get 2, 3 and 4 rejected values.
    std::vector<int32_t> f(720, 0);
    // Index 24 * k is bin 1 on day k + 1; the next two loops shift it to bins 2 and 3. Each bin
    // uses another flag, so flags 1, 2 and 3 all have to count as rejected.
    for (int k = 0; k < 2; ++k) f[static_cast<std::size_t>(24 * k)] = 1;
    for (int k = 0; k < 3; ++k) f[static_cast<std::size_t>(1 + 24 * k)] = 3;
    for (int k = 0; k < 4; ++k) f[static_cast<std::size_t>(2 + 24 * k)] = 2;
    hourly(std::vector<float>(720, 4.0F), f);
    struct Case {
        std::string_view treat;
        std::vector<int32_t> qflags;  // bins 1 .. 4
    };
    // A number is the count still tolerated: "#2" keeps bin 1 with its 2 and flags bin 2 with its
    // 3. "ALL" and "#-1" flag a bin from its first rejected value, but bin 4, which has none,
    // stays valid.
    for (const Case& c : std::vector<Case>{{"#2", {0, 1, 1, 0}},
                                           {"10%", {0, 0, 1, 0}},  // 30 x 10 / 100 = 3
                                           {"ALL", {1, 1, 1, 0}},
                                           {"#-1", {1, 1, 1, 0}}}) {
        ASSERT_EQ(run(c.treat), 0) << c.treat;
        const auto got = bins();
        ASSERT_EQ(got.size(), 24U);
        std::vector<int32_t> q;
        for (int b = 0; b < 4; ++b) q.push_back(got[static_cast<std::size_t>(b)].qflag);
        EXPECT_EQ(q, c.qflags) << c.treat;
        EXPECT_EQ(got[1].qflag == 1 ? got[1].stat[0] : 0.0F, got[1].qflag == 1 ? RMISS : 0.0F);
    }
    // Takes the listing of the four runs away, so the last line read below belongs to "#A".
    output();
    EXPECT_EQ(run("#A"), -1);
    EXPECT_EQ(output().back(), free_line(" Error *** In-valid TREAT parameter "));
}

TEST_F(Cyclic, WorkAreaOverflowEndsTheTable) {
    const int32_t d1 = YMDDAY(2001, 1, 1);
    window(d1, d1 + 20);
    // 250 values are ten full days and ten hours. The area has room for 10 values per bin, and the
    // eleventh does not fit.
    hourly(std::vector<float>(250, 1.0F));  // ncyc 10, bins 1 .. 10 get 11
    EXPECT_EQ(run(), -1);
    const auto sts = lines_of("cyc.sts");
    ASSERT_GE(sts.size(), 2U);
    // The table stays on disk with the two error lines at its end, in place of the usual closing
    // line.
    EXPECT_EQ(sts[sts.size() - 2], " Error - WORK array dimension Exceeded");
    EXPECT_EQ(sts.back(), " Dimension=      10");
    EXPECT_FALSE(std::filesystem::exists("out.krd"));

    CLRALL();
    // 254 values also put 11 in the fullest bins, but 254 / 24 = 10.6 yields 11 cycles where 250 /
    // 24 = 10.4 yields 10, so now they fit.
    hourly(std::vector<float>(254, 1.0F));  // ncyc 11
    EXPECT_EQ(run(), 0);
}

TEST_F(Cyclic, OneValueAndEmptyBins) {
    const int32_t d1 = YMDDAY(2001, 1, 1);
    window(d1, d1);
    std::vector<int32_t> f(24, 0);
    f[1] = 3;  // bin 2 without a used value
    hourly({7.5F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F, 8.0F, 9.0F, 10.0F, 11.0F,
            12.0F, 13.0F, 14.0F, 15.0F, 16.0F, 17.0F, 18.0F, 19.0F, 20.0F, 21.0F, 22.0F, 23.0F}, f);
    // "#1" tolerates the single rejected value of bin 2. The bin is flagged all the same, since no
    // used value is left to form statistics from.
    ASSERT_EQ(run("#1"), 0);
    const auto got = bins();
    ASSERT_EQ(got.size(), 24U);
    // With one value the divisor n - 1 is 0; the deviation must come out as 0 and every percentile
    // as the value itself.
    EXPECT_EQ(got[0].stat[kBinSd - 1], 0.0F);
    for (int k = kBinP05; k <= kBinP95; ++k) EXPECT_EQ(got[0].stat[static_cast<std::size_t>(k - 1)], 7.5F);
    EXPECT_EQ(got[1].qflag, 1);
    EXPECT_EQ(got[1].dmax.view(), "          ");
    EXPECT_EQ(got[1].dmin.view(), "          ");
    const auto sum = lines_of("cyc.sum");
    // Missing statistics print as -901.000 and the dates stay blank, so the columns keep their
    // places.
    EXPECT_EQ(sum[5], "   2      -901.000               -901.000                -901.000      -901.000");
}

TEST_F(Cyclic, RefusalsAndFileNames) {
    const int32_t d1 = YMDDAY(2001, 1, 1);
    window(d1, d1);
    // A 15-minute interval has no bins here: the call fails without a word in the listing.
    analysed("15MIN", std::vector<float>(24, 1.0F), {}, 1.0F / 96.0F, 1.0F / 96.0F);
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(output(), IsEmpty());

    CLRALL();
    hourly(std::vector<float>(24, 1.0F));
    EXPECT_EQ(call("TSCYCL", {"H", "#0", "CYC"}, "R"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - WRONG NUMBER OF PARAMETERS ENTERED")));
    // A call refused for its parameter count leaves no result variable behind.
    EXPECT_EQ(slot_of("R"), 0);

    // File names are made in lower case from the words given.
    ASSERT_EQ(run("#0", "MyTab", "RESULT"), 0);
    EXPECT_TRUE(std::filesystem::exists("mytab.sts"));
    EXPECT_TRUE(std::filesystem::exists("mytab.sum"));
    EXPECT_TRUE(std::filesystem::exists("result.krd"));
    // A name that already ends in .KRD gets no second suffix. The earlier runs of this test wrote
    // no out.krd, so the file can only come from this call.
    ASSERT_EQ(run("#0", "CYC", "OUT.KRD"), 0);
    EXPECT_TRUE(std::filesystem::exists("out.krd"));
}

}  // namespace
