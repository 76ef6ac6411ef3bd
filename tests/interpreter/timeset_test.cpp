/*
 * Checks the commands that set the time window, the put date and the missing values: which texts
 * they accept, what they leave in the shared state and what they write. A test hands a line to
 * run, which splits it into CMDLIN and calls the handler directly; the test then reads TWINDO,
 * PUTDAT, MISSLS, the variable store and the captured output. All of that is global, so reset
 * restores it before each test, and again between cases that need a fresh start.
 */
#include "interpreter/timeset.h"
#include "state/twindo.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_helpers.h"
#include "interpreter/cmdline.h"
#include "luout_capture.h"
#include "state/store_helpers.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/tokenizer.h"
#include "support/units.h"

namespace {

int32_t day_of(int32_t y, int32_t m, int32_t d) { return YMDDAY(y, m, d); }

class TimeSettingsTest : public LuoutCapture, protected StoreHelpers {
protected:
    void SetUp() override {
        LuoutCapture::SetUp();
        reset();
    }

    // The run's state as at the start of the command loop.
    static void reset() {
        CLRALL();
        TWINDO = TimeWindow{};
        PUTDAT = PutDate{};
        MISSLS = MissingValues{};
        output();
    }

    // Places a command line in CMDLIN as the command loop does: split at
    // blanks (a comma also separates), upper-cased, the command word's options
    // noted. Then runs the handler; returns its status.
    static int run(const std::string& line, void (*handler)(int&)) {
        CommandLine& c = CMDLIN;
        c.CLINE = line;
        TOKINI(0, "", 1, 0, c.DELTAB);
        TOKINI(1, ",", 1, 1, c.DELTAB);
        split_command_line();
        note_command_options();
        // No test expects 99, so a handler that leaves its status unset is noticed.
        int status = 99;
        handler(status);
        return status;
    }

    // The text is the start followed by the end, each as four digits of time and nine characters
    // of date: 0100 on 01JAN2000 to 2400 on 05JAN2000 gives 010001JAN2000240005JAN2000.
    static void expect_window(int32_t start_day, int32_t start_minutes, int32_t end_day,
                              int32_t end_minutes, std::string_view text) {
        EXPECT_EQ(TWINDO.TWSDAY, start_day);
        EXPECT_EQ(TWINDO.TWSMIN, start_minutes);
        EXPECT_EQ(TWINDO.TWEDAY, end_day);
        EXPECT_EQ(TWINDO.TWEMIN, end_minutes);
        EXPECT_EQ(TWINDO.TWTEXT.view(), text);
    }

    // A named time series in its slot, with one value.
    static int32_t series(std::string_view name) {
        const int32_t slot = define(name, kKindRegular);
        VARLST.VKIND(slot) = kKindRegular;
        VARLST.NDATA(slot) = 1;
        VARLST.VALUE(1, slot) = 5.0F;
        return slot;
    }
};

const std::vector<std::string> kClearedLines = {
    " WARNING - TIME SERIES VARIABLES WERE CLEARED",
    " BECAUSE START DAY OF TIME WINDOW HAS CHANGED.",
    " NOTE:  CLEAR CAN BE SUPPRESSED VIA .N OPTION.",
};

TEST_F(TimeSettingsTest, FirstWindowSetsBaseDayWithoutClearing) {
    const int32_t s = series("FLOW");
    EXPECT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
    // Flags hold -1 for set and 0 for not set. A window is now in force, and TWFRST below has gone
    // to 0, so the next change of start day counts as a rebase.
    EXPECT_EQ(TWINDO.TWDEF, -1);
    expect_window(day_of(2000, 1, 1), 60, day_of(2000, 1, 5), 1440, "010001JAN2000240005JAN2000");
    EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(day_of(2000, 1, 1)));
    EXPECT_EQ(TWINDO.TWFRST, 0);
    EXPECT_EQ(VARLST.VNAME(s), "FLOW");
    EXPECT_TRUE(output().empty());
}

TEST_F(TimeSettingsTest, LaterWindowWithAnotherStartDayRebasesUnlessN) {
    struct Case {
        const char* second;
        bool cleared;
        int32_t base;  // the base day after the second window
    };
    // The first window starts on 01JAN2000. A start on 03JAN2000 moves the base day and clears the
    // series, unless .N holds the base. The third line changes the start's clock from 0100 to 0600
    // but not its day, so the base stays.
    const Case cases[] = {
        {"TIME 03JAN2000 0100 09JAN2000 2400", true, day_of(2000, 1, 3)},
        {"TI.N 03JAN2000 0100 09JAN2000 2400", false, day_of(2000, 1, 1)},
        {"TIME 01JAN2000 0600 20JAN2000 2400", false, day_of(2000, 1, 1)},  // same start day
    };
    for (const Case& c : cases) {
        // Also puts TWFRST back, so the next line counts as a first window again and sets the base
        // to 01JAN2000 without clearing.
        reset();
        ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
        const int32_t s = series("FLOW");
        int32_t kind = kKindScalar;
        int32_t scalar = 0;
        int status = 0;
        LOCVAR("K", kind, scalar, true, status);
        VARLST.SVAL(scalar) = 2.0F;

        EXPECT_EQ(run(c.second, TIME), 0) << c.second;
        EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(c.base)) << c.second;
        EXPECT_EQ(VARLST.VNAME(s), c.cleared ? "" : "FLOW") << c.second;
        EXPECT_EQ(VARLST.VALUE(1, s), c.cleared ? RMISS : 5.0F) << c.second;
        EXPECT_EQ(VARLST.SVAL(scalar), 2.0F) << c.second;  // only series are cleared
        EXPECT_EQ(output(), c.cleared ? kClearedLines : std::vector<std::string>{}) << c.second;
    }
}

TEST_F(TimeSettingsTest, RebaseWithNoSeriesWritesNoWarning) {
    ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
    // The base does move to 01FEB2000; the warning is written only when there was a series to
    // lose.
    EXPECT_EQ(run("TIME 01FEB2000 0100 05FEB2000 2400", TIME), 0);
    EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(day_of(2000, 2, 1)));
    EXPECT_TRUE(output().empty());
}

TEST_F(TimeSettingsTest, MidnightAsZeroBecomes2400OfDayBefore) {
    // A time of 0 minutes is not stored: 0000 on 02JAN2000 becomes 1440 minutes on 01JAN2000, the
    // same instant, and the end moves back to 04JAN2000 in the same way. The base day follows the
    // corrected start, not the date that was typed.
    EXPECT_EQ(run("TIME 02JAN2000 0000 05JAN2000 0000", TIME), 0);
    expect_window(day_of(2000, 1, 1), 1440, day_of(2000, 1, 4), 1440, "240001JAN2000240004JAN2000");
    EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(day_of(2000, 1, 1)));
    EXPECT_EQ(output(), (std::vector<std::string>{
                            " ** WARNING :  TIME OF 0000 NOT ALLOWED ",
                            "CHANGED STARTING TIME TO 2400, DATE TO PREVIOUS DAY",
                            " ** WARNING :  TIME OF 0000 NOT ALLOWED ",
                            "CHANGED ENDING TIME TO 2400, DATE TO PREVIOUS DAY",
                        }));
}

TEST_F(TimeSettingsTest, InvalidWindowKeepsTheOldOneAndClearsNothing) {
    // Before any window: nothing becomes defined.
    for (const char* line : {"TIME", "TIME 01JAN2000 +1X", "TIME 01JAN2000 1A30"}) {
        EXPECT_EQ(run(line, TIME), -1) << line;
        EXPECT_EQ(TWINDO.TWDEF, 0);
        // Still -1, so the first window that succeeds will set the base day without clearing.
        EXPECT_EQ(TWINDO.TWFRST, -1);
        EXPECT_EQ(output(), std::vector<std::string>{" ERROR IN SETTING TIME WINDOW"}) << line;
    }

    // With the base held back by .N, a failed window must not rebase and
    // clear the series.
    ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
    // Leaves the window starting on 03JAN2000 while the base stays on 01JAN2000. With the two
    // apart, a rebase after a failed command would show as a lost series.
    ASSERT_EQ(run("TIME.N 03JAN2000 0100 09JAN2000 1200", TIME), 0);
    const int32_t s = series("FLOW");
    const TimeWindow before = TWINDO;
    output();

    // The date can be read and the text after it cannot; no part of the command may take effect.
    EXPECT_EQ(run("TIME 03JAN2000 ABCDEFGHIJKLMNOPQ", TIME), -1);
    EXPECT_EQ(output(), std::vector<std::string>{" ERROR IN SETTING TIME WINDOW"});
    expect_window(before.TWSDAY, before.TWSMIN, before.TWEDAY, before.TWEMIN, before.TWTEXT.view());
    EXPECT_EQ(TWINDO.TWDEF, -1);
    EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(day_of(2000, 1, 1)));
    EXPECT_EQ(VARLST.VNAME(s), "FLOW");
    EXPECT_EQ(VARLST.VALUE(1, s), 5.0F);
}

TEST_F(TimeSettingsTest, StartUpWindowHoldsAgainstTimeCommands) {
    ASSERT_EQ(run("TI 01JAN2000 0100 05JAN2000 2400", startup_time_window), 0);
    // With this flag set, TIME returns 0 and leaves the window and base day alone. Even GARBAGE
    // brings no error and no message.
    TWINDO.TWCMDL = -1;
    const TimeWindow before = TWINDO;
    for (const char* line : {"TIME 01MAR2001 0100 05MAR2001 2400", "TIME GARBAGE"}) {
        EXPECT_EQ(run(line, TIME), 0) << line;
        EXPECT_EQ(TWINDO.TWSDAY, before.TWSDAY);
        EXPECT_EQ(TWINDO.TWEDAY, before.TWEDAY);
        EXPECT_EQ(TWINDO.IBASDY, before.IBASDY);
    }
    EXPECT_TRUE(output().empty());
}

TEST_F(TimeSettingsTest, SetPutDateTakesTheStartOnly) {
    ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
    // The line may hold two times like a window, but just the start is kept: 0600 becomes 360
    // minutes and the end is dropped.
    EXPECT_EQ(run("SETPD 10FEB2000 0600 20FEB2000 2400", SETPD), 0);
    EXPECT_EQ(PUTDAT.LSETPD, -1);
    EXPECT_EQ(PUTDAT.SPDDAY, day_of(2000, 2, 10));
    EXPECT_EQ(PUTDAT.SPDMIN, 360);
    EXPECT_EQ(TWINDO.TWSDAY, day_of(2000, 1, 1));  // the window stays
    EXPECT_EQ(TWINDO.TWEDAY, day_of(2000, 1, 5));

    PUTDAT = PutDate{};
    EXPECT_EQ(run("SETPD 01JAN2000 1A30", SETPD), -1);
    EXPECT_EQ(PUTDAT.LSETPD, 0);
    EXPECT_EQ(PUTDAT.SPDDAY, 0);
    EXPECT_EQ(output(), std::vector<std::string>{" ERROR IN SETTING TIME WINDOW"});
}

// A TIME text replaces only what it names: the rest of the window in force
// stands.
TEST_F(TimeSettingsTest, PartialWindowTextsStartFromTheWindowInForce) {
    struct Case {
        const char* line;
        int32_t start_day, start_minutes, end_day, end_minutes;
    };
    // A lone 0200 sets the start's clock to 120 minutes and keeps its day. B2D puts the end two
    // days after the start, at 03JAN2000 0100. E moves the start onto the end. Two clock times
    // change both ends and keep both days, 1200 being 720 minutes.
    const Case cases[] = {
        {"TIME 0200", day_of(2000, 1, 1), 120, day_of(2000, 1, 5), 1440},
        {"TIME 02JAN2000 0100", day_of(2000, 1, 2), 60, day_of(2000, 1, 5), 1440},
        {"TIME B2D", day_of(2000, 1, 1), 60, day_of(2000, 1, 3), 60},
        {"TIME E", day_of(2000, 1, 5), 1440, day_of(2000, 1, 5), 1440},
        {"TIME.N 0200 1200", day_of(2000, 1, 1), 120, day_of(2000, 1, 5), 720},
    };
    for (const Case& c : cases) {
        reset();
        ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
        EXPECT_EQ(run(c.line, TIME), 0) << c.line;
        EXPECT_EQ(TWINDO.TWSDAY, c.start_day) << c.line;
        EXPECT_EQ(TWINDO.TWSMIN, c.start_minutes) << c.line;
        EXPECT_EQ(TWINDO.TWEDAY, c.end_day) << c.line;
        EXPECT_EQ(TWINDO.TWEMIN, c.end_minutes) << c.line;
        EXPECT_TRUE(output().empty()) << c.line;
    }
}

// Dates that name no real day, clock times past 2400, windows that end before
// they start or that no listing can show: refused, the old window stands.
TEST_F(TimeSettingsTest, ImpossibleWindowsAreRefused) {
    const char* lines[] = {
        "TIME 30FEB2001 0100 01MAR2001 0100",
        "TIME 01FEB2024 0100 31FEB2024 2400",
        "TIME 01JAN2001 2500 02JAN2001 0100",
        "TIME 01JAN2001 0100 02JAN2001 0160",
        "TIME 01MAR2001 0100 28FEB2001 0100",
        "TIME 01MAR2001 0200 01MAR2001 0100",
        "TIME 31DEC9999 0100 +1D",
        "TIME 01JAN2000 0100 31DEC9999 0100 +1Y",
        "TIME 02JAN2000 0000 01JAN2000 2300",
    };
    for (const char* line : lines) {
        reset();
        ASSERT_EQ(run("TIME 01JAN2000 0100 05JAN2000 2400", TIME), 0);
        const int32_t s = series("FLOW");
        EXPECT_EQ(run(line, TIME), -1) << line;
        // Only the last message is compared, because a start of 0000 first brings the warning that
        // the time was changed.
        EXPECT_EQ(output().back(), " ERROR IN SETTING TIME WINDOW") << line;
        expect_window(day_of(2000, 1, 1), 60, day_of(2000, 1, 5), 1440, "010001JAN2000240005JAN2000");
        EXPECT_EQ(TWINDO.IBASDY, static_cast<float>(day_of(2000, 1, 1))) << line;
        EXPECT_EQ(VARLST.VNAME(s), "FLOW") << line;
    }
    // Without a window in force a text that names no date makes none.
    reset();
    // The same kind of text, 0200 1200, is accepted in the test above, where a window in force
    // supplies the days.
    EXPECT_EQ(run("TIME 0100 2400", TIME), -1);
    EXPECT_EQ(TWINDO.TWDEF, 0);
    EXPECT_EQ(output(), std::vector<std::string>{" ERROR IN SETTING TIME WINDOW"});

    // A start equal to the end is a window of one time.
    EXPECT_EQ(run("TIME 01MAR2001 0100 01MAR2001 0100", TIME), 0);
}

TEST_F(TimeSettingsTest, SetPutDateRefusesImpossibleDates) {
    // 29FEB2001 fails because 2001 is not a leap year, while 29FEB2000 is accepted below. The lone
    // 0100 names no day, and no window is in force here to supply one.
    for (const char* line : {"SETPD 31FEB2024", "SETPD 29FEB2001 0100", "SETPD 01MAR2001 2500", "SETPD 0100"}) {
        PUTDAT = PutDate{};
        EXPECT_EQ(run(line, SETPD), -1) << line;
        EXPECT_EQ(PUTDAT.LSETPD, 0) << line;
        EXPECT_EQ(output(), std::vector<std::string>{" ERROR IN SETTING TIME WINDOW"}) << line;
    }
    EXPECT_EQ(run("SETPD 29FEB2000 0100", SETPD), 0);
    EXPECT_EQ(PUTDAT.SPDDAY, day_of(2000, 2, 29));
}

TEST_F(TimeSettingsTest, SetMissingValues) {
    EXPECT_EQ(run("SMISSING -99 -98", SMISSING), 0);
    EXPECT_EQ(MISSLS.NMISS, 2);
    EXPECT_TRUE(ISMISS(-99.0F));
    EXPECT_TRUE(ISMISS(-98.0F));
    EXPECT_FALSE(ISMISS(-901.0F));
    EXPECT_FALSE(ISMISS(-902.0F));

    EXPECT_EQ(run("SM", SMISSING), 0);
    EXPECT_EQ(MISSLS.NMISS, 2);
    EXPECT_TRUE(ISMISS(-901.0F));
    EXPECT_TRUE(ISMISS(-902.0F));
    EXPECT_FALSE(ISMISS(-99.0F));

    // At most ten values are taken.
    EXPECT_EQ(run("SMISSING 1 2 3 4 5 6 7 8 9 10 11 12", SMISSING), 0);
    // The values 11 and 12 are dropped without a message, and the status is still 0.
    EXPECT_EQ(MISSLS.NMISS, 10);
    EXPECT_TRUE(ISMISS(10.0F));
    EXPECT_FALSE(ISMISS(11.0F));
    EXPECT_TRUE(output().empty());
}

TEST_F(TimeSettingsTest, SetMissingWithBadValueLeavesListWhole) {
    ASSERT_EQ(run("SMISSING -99 -98", SMISSING), 0);
    // The 1 before X is valid, yet the old list of two stays: nothing is stored unless the whole
    // line can be read. The test asks just for a negative status, not a particular one.
    EXPECT_LT(run("SMISSING 1 X 3", SMISSING), 0);
    EXPECT_EQ(output(), std::vector<std::string>{"  ERROR - INVALID VALUE SPECIFIED "});
    EXPECT_EQ(MISSLS.NMISS, 2);
    EXPECT_TRUE(ISMISS(-99.0F));
    EXPECT_TRUE(ISMISS(-98.0F));
    EXPECT_FALSE(ISMISS(1.0F));
}

}  // namespace
