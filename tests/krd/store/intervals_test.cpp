/*
 * Pins down ZINTAB, which translates between interval names, minutes and values per block, and
 * ZIRBLK, which swaps the interval part of a path for the name of its irregular block or back.
 * ZINTAB's status argument carries the mode in and the result out, so it has to be set again
 * before each call; ZIRBLK takes its mode separately. Outputs start with marker values where a
 * refused call must be shown to have written nothing.
 */
#include "krd/store/intervals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtext.h"

namespace {

// ---------------------------------------------------------------- ZINTAB mode 1

struct NameCase {
    std::string name;
    // 0 for a regular interval, 1 for an irregular one (a leading ~ or an IR- block), -1 for a
    // name not found.
    int status;
    int32_t minutes;    // expected; unchanged (-99) on failure
    int32_t per_block;  // expected; unchanged (-99) on failure
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ZintabName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ZintabName, LooksUp) {
    const NameCase& c = GetParam();
    FixedText<12> name(c.name);
    int32_t minutes = -99, per_block = -99;
    int status = kIntNameToMinutes;
    ZINTAB(minutes, name.span(), per_block, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(minutes, c.minutes);
    EXPECT_EQ(per_block, c.per_block);
    EXPECT_EQ(name, c.name) << "the name is only read";
}

// Case does not matter, and 1HOU and 1HOURLY reach the same row, but a leading blank or the
// shortened IR-DA finds nothing. IR- names answer negative minutes, from -1 for a day to -5 for a
// century, with 0 per block. Other counts fit the longest block: 744 is 31 days of 24 hours, 2976
// is 31 days of 96 quarter hours.
INSTANTIATE_TEST_SUITE_P(
    Names, ZintabName,
    ::testing::Values(
        NameCase{"1hour", 0, 60, 744}, NameCase{"1HOU", 0, 60, 744}, NameCase{"1HOURLY", 0, 60, 744},
        NameCase{"1MONTH", 0, 43200, 120}, NameCase{"1MIN", 0, 1, 1440},
        NameCase{"SEMI-MONTH", 0, 21600, 240}, NameCase{"TRI-MONTH", 0, 14400, 360},
        NameCase{"1WEEK", 0, 10080, 522}, NameCase{"15MIN", 0, 15, 2976}, NameCase{"1YEAR", 0, 525600, 100},
        NameCase{"~1DAY", 1, 1440, 366}, NameCase{"~1HOUR", 1, 60, 744},
        NameCase{"IR-DAY", 1, -1, 0}, NameCase{"IR-DECADE", 1, -4, 0}, NameCase{"ir-month", 1, -2, 0},
        NameCase{"IR-CENTURY", 1, -5, 0}, NameCase{"IR-YEAR", 1, -3, 0},
        NameCase{"IR-DA", -1, -99, -99}, NameCase{"7MIN", -1, -99, -99}, NameCase{"~", -1, -99, -99},
        NameCase{"", -1, -99, -99}, NameCase{" 1HOUR", -1, -99, -99}));

// ---------------------------------------------------------------- ZINTAB mode 2 and others

TEST(Zintab, MinutesToName) {
    FixedText<10> name("KEEP");
    int32_t minutes = 60, per_block = 0;
    int status = kIntMinutesToName;
    ZINTAB(minutes, name.span(), per_block, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(name, "1HOUR");
    EXPECT_EQ(per_block, 744);

    // A name text shorter than the row's name is cut.
    FixedText<3> short_name;
    minutes = 21600;
    status = kIntMinutesToName;
    ZINTAB(minutes, short_name.span(), per_block, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(short_name, "SEM");

    // -1 and -5 are the minutes of IR-DAY and IR-CENTURY, yet minutes do not lead back to those
    // rows: they fail just as 7 and 0 do.
    for (int32_t m : {7, -1, -5, 0}) {
        FixedText<10> kept("KEEP");
        int32_t pb = -99;
        minutes = m;
        status = kIntMinutesToName;
        ZINTAB(minutes, kept.span(), pb, status);
        EXPECT_EQ(status, -1) << m;
        EXPECT_EQ(kept, "KEEP") << m;
        EXPECT_EQ(pb, -99) << m;
    }
}

TEST(Zintab, EnumeratesFromLastRowToFirst) {
    std::vector<std::string> names;
    std::vector<int> statuses;
    FixedText<10> name;
    int32_t minutes = 0, per_block = 0;
    int status = kIntEnumStart;
    ZINTAB(minutes, name.span(), per_block, status);
    names.push_back(name.str());
    statuses.push_back(status);
    EXPECT_EQ(minutes, -1);
    for (int i = 0; i < 28; ++i) {
        status = kIntEnumNext;
        ZINTAB(minutes, name.span(), per_block, status);
        names.push_back(std::string(name.trimmed()));
        statuses.push_back(status);
    }
    EXPECT_EQ(names[0], "IR-DAY    ");
    EXPECT_EQ(names[4], "IR-CENTURY");
    EXPECT_EQ(names[5], "1MIN");
    EXPECT_EQ(names[27], "1MON");
    EXPECT_EQ(names[28], "1YEAR");
    EXPECT_EQ(minutes, 525600);
    EXPECT_EQ(per_block, 100);
    // Status 4 says that more rows follow. The last of the 29 rows comes with 0 and is still
    // valid, so a caller must use it before stopping.
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.end() - 1), std::vector<int>(28, 4));
    EXPECT_EQ(statuses.back(), 0);

    // Past the end the outputs are cleared, unlike after a failed lookup, which leaves them as
    // they were.
    for (int extra = 0; extra < 2; ++extra) {
        status = kIntEnumNext;
        ZINTAB(minutes, name.span(), per_block, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(name, "");
        EXPECT_EQ(minutes, 0);
        EXPECT_EQ(per_block, 0);
    }

    // Mode 3 starts again.
    status = kIntEnumStart;
    ZINTAB(minutes, name.span(), per_block, status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(name, "IR-DAY");
}

TEST(Zintab, OtherModesChangeNothing) {
    // 1HOUR would be found in the name mode, so the untouched outputs are due to the mode alone.
    for (int mode : {0, 5, -1}) {
        FixedText<10> name("1HOUR");
        int32_t minutes = 7, per_block = 8;
        int status = mode;
        ZINTAB(minutes, name.span(), per_block, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(minutes, 7);
        EXPECT_EQ(per_block, 8);
        EXPECT_EQ(name, "1HOUR");
    }
}

// ---------------------------------------------------------------- ZIRBLK

struct BlockCase {
    std::string path;
    // 1 turns a ~ interval into its block name, 2 puts the ~ name for minutes_in into the path, 3
    // is accepted and changes nothing.
    int mode;
    int32_t minutes_in;
    int status;
    std::string new_path;  // "OLD" when unwritten
    int32_t minutes_out;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.path << " mode " << c.mode; }

class ZirblkTable : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ZirblkTable, Converts) {
    const BlockCase& c = GetParam();
    FixedText<64> out("OLD");
    int32_t minutes = c.minutes_in;
    int status = 99;
    ZIRBLK(c.path, out.span(), minutes, c.mode, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.new_path);
    EXPECT_EQ(minutes, c.minutes_out);
}

// In mode 1 a longer interval gets a longer block: ~12MIN goes to IR-DAY, ~15MIN already to
// IR-MONTH, ~1YEAR to IR-CENTURY. An interval without ~ or a path without its seventh slash is
// refused; ~IR-DAY gets 1 with nothing written. Mode 2 replaces the interval part even when it is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, ZirblkTable,
    ::testing::Values(
        BlockCase{"/A/B/C/01JAN2000/~15MIN/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-MONTH/F/", 15},
        BlockCase{"/A/B/C/01JAN2000/~12MIN/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-DAY/F/", 12},
        BlockCase{"/A/B/C/01JAN2000/~1HOUR/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-MONTH/F/", 60},
        BlockCase{"/A/B/C/01JAN2000/~1DAY/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-YEAR/F/", 1440},
        BlockCase{"/A/B/C/01JAN2000/~1WEEK/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-DECADE/F/", 10080},
        BlockCase{"/A/B/C/01JAN2000/~1MON/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-DECADE/F/", 43200},
        BlockCase{"/A/B/C/01JAN2000/~1YEAR/F/", 1, 0, 0, "/A/B/C/01JAN2000/IR-CENTURY/F/", 525600},
        // Text after the seventh slash is carried along.
        BlockCase{"/A/B/C//~1DAY//xyz  ", 1, 0, 0, "/A/B/C//IR-YEAR//xyz", 1440},
        BlockCase{"/A/B/C/01JAN2000/1HOUR/F/", 1, 5, -1, "OLD", 5},
        BlockCase{"/A/B/C/01JAN2000//F/", 1, 5, -1, "OLD", 5},
        BlockCase{"/A/B/C/01JAN2000/~IR-DAY/F/", 1, 5, 1, "OLD", 5},
        BlockCase{"/A/B/C/01JAN2000/~7MIN/F/", 1, 5, -1, "OLD", 5},
        BlockCase{"/A/B/C/01JAN2000/~1HOUR/F", 1, 5, -1, "OLD", 5},
        BlockCase{"/A/B/C/01JAN2000/IR-YEAR/F/", 2, 1440, 0, "/A/B/C/01JAN2000/~1DAY/F/", 1440},
        BlockCase{"/A/B/C/01JAN2000//F/", 2, 21600, 0, "/A/B/C/01JAN2000/~SEMI-MONTH/F/", 21600},
        BlockCase{"/A/B/C/01JAN2000/IR-YEAR/F/", 2, 7, -1, "OLD", 7},
        BlockCase{"/A/B/C/01JAN2000/IR-YEAR/F/", 3, 7, 0, "OLD", 7}));

TEST(Zirblk, ResultThatDoesNotFitIsRefused) {
    // "~1HOU" (5) becomes "IR-MONTH" (8): three more than a full output holds.
    const std::string path = "/A/B/C/D/~1HOU/" + std::string(64 - 15 - 1, 'F') + "/";
    ASSERT_EQ(path.size(), 64u);
    FixedText<64> out("OLD");
    int32_t minutes = 5;
    int status = 0;
    ZIRBLK(path, out.span(), minutes, 1, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "OLD");
    // The interval's 60 minutes are not handed out either when the new path is refused.
    EXPECT_EQ(minutes, 5);

    // And never above 392 characters, whatever the output's room.
    const std::string f(64, 'F');
    const std::string long_path = "/" + f + "/" + f + "/" + f + "/" + f + "/~1YEA/" + f + "/";
    ASSERT_EQ(long_path.size(), 332u);
    // 400 characters hold either result, so only the fixed limit can refuse: 332 + 5 = 337 passes,
    // 392 + 5 = 397 does not.
    std::string wide(400, ' ');
    ZIRBLK(long_path, wide, minutes, 1, status);
    EXPECT_EQ(status, 0);
    const std::string longest = "/" + f + "/" + f + "/" + f + "/" + f + "/~1YEA/" + f + f.substr(0, 60) + "/";
    ASSERT_EQ(longest.size(), 392u);
    ZIRBLK(longest, wide, minutes, 1, status);  // "~1YEA" (5) becomes "IR-CENTURY" (10)
    EXPECT_EQ(status, -1);
}

}  // namespace
