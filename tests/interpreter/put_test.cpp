// "PUT" of each data kind, checked by reading the records back with "GET".
#include "interpreter/put.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"
#include "interpreter/compute.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/readversion.h"
#include "krd/store/zopen.h"
#include "support/packed.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs PUT commands against a KRD file and compares what GET brings back, or the lines printed,
// with what the test placed in the variable store. A typical test sets a time window, builds a
// variable in a slot of VARLST, writes it under a pathname and reads it into a second variable.
// The interpreter's state is global, so commands build on each other: once a PUT has named
// test.krd, later commands give just a pathname. Where printed lines are compared, a bare output()
// beforehand discards those of earlier steps.
constexpr std::string_view kFile = "test.krd";
const int32_t kJan1 = YMDDAY(2000, 1, 1);

class PutTest : public GetPutTest {};

TEST_F(PutTest, RegularSeriesRoundTripsThroughAFile) {
    window("01JAN2000 0100 01JAN2000 0500");
    // The series starts at minute 60 of the day and steps by 60 minutes, so its five values fall
    // on 0100 to 0500 and fill the window exactly.
    series("Y", kJan1, 60, 60, {10, 20, -901, 40, 50});
    ASSERT_EQ(run("PUT Y = test.krd:/BASIN/LOC/FLOW//1HOUR/CALC/", PUT), 0);
    EXPECT_EQ(VARLST.VPATH(slot_of("Y")).trimmed(), "/BASIN/LOC/FLOW//1HOUR/CALC/");
    ASSERT_EQ(run("GET Z = /BASIN/LOC/FLOW//1HOUR/CALC/", GET), 0);
    const int32_t z = slot_of("Z");
    EXPECT_EQ(VARLST.VKIND(z), kKindRegular);
    EXPECT_THAT(values(z), ElementsAre(10, 20, -901, 40, 50));
    // The missing value -901 comes back with flag 3, the other values with 0.
    EXPECT_THAT(flags(z), ElementsAre(0, 0, 3, 0, 0));
    EXPECT_THAT(times(z), ElementsAreArray(times(slot_of("Y"))));
    // GET leaves the variable it filled as the default one.
    EXPECT_EQ(VARLST.IDEFV, z);
}

TEST_F(PutTest, WritePlansFollowTheOptions) {
    window("01JAN2000 0100 01JAN2000 0300");
    series("OLD", kJan1, 60, 60, {1, -901, 3});
    ASSERT_EQ(run("PUT OLD = test.krd:/A/B/C//1HOUR/F/", PUT), 0);
    series("NEW", kJan1, 60, 60, {7, 8, -901});
    // Plan 1 fills only missing values, M keeps stored values where the new
    // ones are missing, R replaces everything.
    struct Case {
        std::string_view command;
        std::vector<float> expected;
    };
    // The order of the cases matters, since each one writes over the record the one before it
    // left. From the stored 1, -901, 3 the plain PUT takes just the 8. PUT.M then turns 1, 8, 3
    // into 7, 8, 3, because the third new value is missing. PUT.R stores that missing value too.
    for (const Case& c : {Case{"PUT NEW = /A/B/C//1HOUR/F/", {1, 8, 3}},
                          Case{"PUT.M NEW = /A/B/C//1HOUR/F/", {7, 8, 3}},
                          Case{"PUT.R NEW = /A/B/C//1HOUR/F/", {7, 8, -901}}}) {
        ASSERT_EQ(run(c.command, PUT), 0) << c.command;
        ASSERT_EQ(run("GET X = /A/B/C//1HOUR/F/", GET), 0);
        EXPECT_THAT(values(slot_of("X")), ElementsAreArray(c.expected)) << c.command;
    }
    output();
    // An unknown option does not fail the command: it returns 0 and prints the warning and nothing
    // else.
    ASSERT_EQ(run("PUT.Z NEW = /A/B/C//1HOUR/F/", PUT), 0);
    EXPECT_THAT(output(), ElementsAre(" *** WARNING :  OPTION NOT RECOGNIZED"));
}

TEST_F(PutTest, AllMissingSeriesNeedsOptionA) {
    window("01JAN2000 0100 01JAN2000 0300");
    series("M", kJan1, 60, 60, {-901, -901, -901});
    output();
    // The refusal to store missing values is a message, not a failure, so the status is still 0.
    // The failing GET below is what proves that no record was made.
    ASSERT_EQ(run("PUT M = test.krd:/A/B/MISS//1HOUR/F/", PUT), 0);
    EXPECT_TRUE(has_line(output(), " ALL DATA PROVIDED WERE MISSING.  USE \"PU.A\" TO FORCE WRITE."));
    EXPECT_EQ(run("GET X = /A/B/MISS//1HOUR/F/", GET), -1);
    output();
    ASSERT_EQ(run("PUT.A M = /A/B/MISS//1HOUR/F/", PUT), 0);
    EXPECT_FALSE(has_line(output(), " ALL DATA PROVIDED WERE MISSING.  USE \"PU.A\" TO FORCE WRITE."));
    ASSERT_EQ(run("GET X = /A/B/MISS//1HOUR/F/", GET), 0);
    // Flag 3 on each value shows that the forced record really holds missing values.
    EXPECT_THAT(flags(slot_of("X")), ElementsAre(3, 3, 3));
}

// The hourly pathname decides the spacing of the record: from 0100 to 0400 it has (240 - 60) / 60
// + 1 = 4 places. The two values go into the first two places, so 6 is read back at 0200 and not
// at 0400, and the rest is filled with -901.
TEST_F(PutTest, SpanLongerThanTheValuesIsPaddedWithMissingValues) {
    window("01JAN2000 0100 01JAN2000 0400");
    // Two values, at 0100 and 0400: the span holds four.
    const int32_t y = series("Y", kJan1, 60, 180, {5, 6});
    output();
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/GAP//1HOUR/F/", PUT), 0);
    EXPECT_THAT(output(), ElementsAre("  WARNING - NUMBER OF DATA WRITTEN IS NOT EQUAL TO ORIGINAL DATA",
                                      ::testing::StartsWith("  NDATAI,NDATA(ILAB)")));
    // The padding belongs to the record; the variable keeps its own count.
    EXPECT_EQ(VARLST.NDATA(y), 2);
    ASSERT_EQ(run("GET X = /A/B/GAP//1HOUR/F/", GET), 0);
    EXPECT_THAT(values(slot_of("X")), ElementsAre(5, 6, -901, -901));
}

TEST_F(PutTest, SeriesThatCannotBeWrittenFail) {
    window("01JAN2000 0100 01JAN2000 0400");
    series("EMPTY", kJan1, 60, 60, {});
    // Written by the minute, the two values span 100 * 1440 + 1 = 144001 places, which is over the
    // limit on values.
    series("LONG", kJan1, 60, 100 * 1440, {1, 2});  // 100 days of minutes
    struct Case {
        std::string_view command;
        std::string_view message;
    };
    for (const Case& c : {Case{"PUT EMPTY = test.krd:/A/B/C//1HOUR/F/", " ERROR -- VARIABLE HOLDS NO VALUES TO WRITE"},
                          Case{"PUT LONG = test.krd:/A/B/C//1MIN/F/",
                               "  -----KRD---ZPTDTS;  ERROR:  Number of Values Exceeds Dimension Limit"},
                          Case{"PUT NOSUCH = test.krd:/A/B/C//1HOUR/F/", " ERROR -- REFERENCED LABEL DOES NOT EXIST"}}) {
        output();
        EXPECT_EQ(run(c.command, PUT), -1) << c.command;
        const auto lines = output();
        EXPECT_TRUE(has_line(lines, c.message)) << c.command;
        // Whatever the cause, the general PUT error closes the listing, after the specific
        // message.
        EXPECT_EQ(lines.back(), " ERROR -- UNABLE TO PUT (WRITE) KRD DATA");
    }
}

// The fifth pathname part tells the kind: IR-MONTH means irregular, 1DAY regular, and a text such
// as RATING paired data. Only the kind is compared here, so an hourly series against 1DAY would
// not be a case for this test. A scalar fits none of these pathnames.
TEST_F(PutTest, KindOfThePathnameMustMatchTheVariable) {
    window("01JAN2000 0100 01JAN2000 0400");
    series("REG", kJan1, 60, 60, {1, 2});
    series("IRR", kJan1, 60, 60, {1, 2}, kKindIrregular);
    define("TAB", kKindPaired);
    define("SC", kKindScalar);
    struct Case {
        std::string_view command;
        std::string_view shows;
        std::string_view internal;
    };
    for (const Case& c : {
             Case{"PUT REG = test.krd:/A/B/C//IR-MONTH/F/", " PATHNAME SHOWS IRREGULAR INTERVAL",
                  " INTERNAL TYPE IS REGULAR INTERVAL"},
             Case{"PUT IRR = /A/B/C//1DAY/F/", " PATHNAME SHOWS REGULAR INTERVAL", " INTERNAL TYPE IS IRREGULAR INTERVAL"},
             Case{"PUT REG = /A/B/C//RATING/F/", " PATHNAME SHOWS PAIRED DATA ", " INTERNAL TYPE IS REGULAR INTERVAL"},
             Case{"PUT TAB = /A/B/C//1DAY/F/", " PATHNAME SHOWS REGULAR INTERVAL", " INTERNAL TYPE IS PAIRED DATA"},
             Case{"PUT SC = /A/B/C//1DAY/F/", " PATHNAME SHOWS REGULAR INTERVAL", " INTERNAL TYPE IS SCALAR"},
         }) {
        // Drops the lines of the case before, as the comparison below demands exactly these five
        // lines.
        output();
        EXPECT_EQ(run(c.command, PUT), -1) << c.command;
        EXPECT_THAT(output(), ElementsAre(" ERROR -- KRD DATA TYPE INDICATED BY GIVEN PATHNAME IS",
                                          "          INCONSISTENT WITH INTERNAL DATA TYPE", c.shows, c.internal,
                                          " ERROR -- UNABLE TO PUT (WRITE) KRD DATA"))
            << c.command;
    }
}

TEST_F(PutTest, OptionIWritesARegularSeriesAsIrregularOnlyForThisCommand) {
    window("01JAN2000 0100 01JAN2000 0300");
    const int32_t y = series("Y", kJan1, 60, 60, {1, 2, 3});
    ASSERT_EQ(run("PUT.I Y = test.krd:/A/B/C//IR-MONTH/F/", PUT), 0);
    // PUT.I treats the variable as irregular while it writes, then must restore its kind;
    // otherwise later commands would handle Y as an irregular series.
    EXPECT_EQ(VARLST.VKIND(y), kKindRegular);
    ASSERT_EQ(run("GET X = /A/B/C//IR-MONTH/F/", GET), 0);
    const int32_t x = slot_of("X");
    EXPECT_EQ(VARLST.VKIND(x), kKindIrregular);
    EXPECT_THAT(values(x), ElementsAre(1, 2, 3));
    EXPECT_THAT(times(x), ElementsAreArray(times(y)));
    // A failed PUT gives the kind back too.
    EXPECT_EQ(run("PUT.I Y = /A/B/C//1HOUR/F/", PUT), -1);
    EXPECT_EQ(VARLST.VKIND(y), kKindRegular);
}

TEST_F(PutTest, PartAssignmentChangesOnlyThatPartOfTheVariablesPathname) {
    window("01JAN2000 0100 01JAN2000 0300");
    const int32_t y = series("Y", kJan1, 60, 60, {1, 2, 3});
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/FLOW//1HOUR/F/", PUT), 0);
    // Only the C part is given; the other parts come from the pathname the variable got from the
    // PUT before. The data is written again under the new name.
    ASSERT_EQ(run("PUT Y = C=NEWPARAM", PUT), 0);
    EXPECT_EQ(VARLST.VPATH(y).trimmed(), "/A/B/NEWPARAM//1HOUR/F/");
    VARLST.VALUE(1, y) = 9;
    // Without a pathname PUT uses the variable's own. The R option is needed because a plain PUT
    // fills just missing values and would leave the stored 1 in place.
    ASSERT_EQ(run("PUT.R Y", PUT), 0);
    ASSERT_EQ(run("GET X = /A/B/NEWPARAM//1HOUR/F/", GET), 0);
    EXPECT_THAT(values(slot_of("X")), ElementsAre(9, 2, 3));
}

TEST_F(PutTest, SetPutDateMovesOnlyTheNextPut) {
    window("01JAN2000 0100 01JAN2000 0600");
    series("Y", kJan1, 60, 60, {1, 2});
    // The put date shifts the start of the write to 0400, so the two hourly values land on 0400
    // and 0500, the fourth and fifth places of the window.
    ASSERT_EQ(run("SETPD 01JAN2000 0400", SETPD), 0);
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/C//1HOUR/F/", PUT), 0);
    // The PUT has used up the put date, and zero means none is set.
    EXPECT_EQ(PUTDAT.LSETPD, 0);
    ASSERT_EQ(run("GET X = /A/B/C//1HOUR/F/", GET), 0);
    EXPECT_THAT(values(slot_of("X")), ElementsAre(-901, -901, -901, 1, 2, -901));
    // With the date used up, Y goes to its own times, 0100 and 0200. The values written earlier at
    // 0400 and 0500 stay, so the record now holds both pairs.
    ASSERT_EQ(run("PUT Y", PUT), 0);
    ASSERT_EQ(run("GET X", GET), 0);
    EXPECT_THAT(values(slot_of("X")), ElementsAre(1, 2, -901, 1, 2, -901));
}

TEST_F(PutTest, QualityWordsAreWrittenWhenPresentOrForced) {
    window("01JAN2000 0100 01JAN2000 0200");
    const int32_t y = series("Y", kJan1, 60, 60, {1, 2});
    struct Case {
        int32_t present;
        int32_t force;
        int32_t expected_present;
        std::vector<int32_t> expected;
    };
    // Both switches use -1 for on and 0 for off. Words that are present are stored as they are;
    // absent but forced ones are stored as zeros; absent and unforced ones are not stored.
    for (const Case& c : {Case{-1, 0, -1, {5, 7}}, Case{0, -1, -1, {0, 0}}, Case{0, 0, 0, {}}}) {
        VARLST.QPRES(y) = c.present;
        // The words are set in every case, so the last two also show that leftovers 5 and 7 are
        // ignored when QPRES is 0.
        VARLST.VQUAL(1, y) = 5;
        VARLST.VQUAL(2, y) = 7;
        STFLAG.FORCEQ = c.force;
        // Gives each case its own record, Q10, Q01 and Q00, so quality words stored by one case
        // cannot show up in the next.
        const std::string path = "/A/B/Q" + std::to_string(-c.present) + std::to_string(-c.force) + "//1HOUR/F/";
        ASSERT_EQ(run("PUT Y = test.krd:" + path, PUT), 0);
        ASSERT_EQ(run("GET X = " + path, GET), 0);
        const int32_t x = slot_of("X");
        EXPECT_EQ(VARLST.QPRES(x), c.expected_present) << path;
        if (!c.expected.empty()) {
            EXPECT_THAT(std::vector<int32_t>({VARLST.VQUAL(1, x), VARLST.VQUAL(2, x)}), ElementsAreArray(c.expected));
        }
    }
}

// A result computed under the name of a series with quality words keeps none
// of them: "PUT" then stores no quality words.
TEST_F(PutTest, ComputedResultStoresNoQualityWordsOfTheOldVariable) {
    window("01JAN2000 0100 01JAN2000 0200");
    const int32_t y = series("Y", kJan1, 60, 60, {1, 2});
    series("S", kJan1, 60, 60, {4, 9});
    // Y owns quality words before the computation, while S has none. COMPUTE must clear both the
    // switch and the words, or PUT would store 5 and 7 beside the new values 2 and 3.
    VARLST.QPRES(y) = -1;
    VARLST.VQUAL(1, y) = 5;
    VARLST.VQUAL(2, y) = 7;
    ASSERT_EQ(run("COMPUTE Y = SQRT(S)", COMPUTE), 0);
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/C//1HOUR/F/", PUT), 0);
    ASSERT_EQ(run("GET X = /A/B/C//1HOUR/F/", GET), 0);
    const int32_t x = slot_of("X");
    EXPECT_THAT(values(x), ElementsAre(2, 3));
    EXPECT_EQ(VARLST.QPRES(x), 0);
    EXPECT_THAT(std::vector<int32_t>({VARLST.VQUAL(1, x), VARLST.VQUAL(2, x)}), ElementsAre(0, 0));
}

TEST_F(PutTest, IrregularSeriesRoundTripsAndKeepsTheVariablesTimes) {
    window("31DEC1999 0100 03JAN2000 2400");
    const int32_t y = series("Y", kJan1, 0, 0, {1, 2, 3}, kKindIrregular);
    // Times off whole minutes: the store rounds them, the variable keeps them.
    VARLST.VTIME(1, y) = 0.25F;
    // Times count in days from the base date: 1.5003 days are 2160.43 minutes, which the store
    // rounds to 2160, or 1.5 days.
    VARLST.VTIME(2, y) = 1.5003F;
    VARLST.VTIME(3, y) = 2.75F;
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/C//IR-MONTH/F/", PUT), 0);
    // PUT must not write the rounded times back into the variable.
    EXPECT_FLOAT_EQ(VARLST.VTIME(2, y), 1.5003F);
    ASSERT_EQ(run("GET X = /A/B/C//IR-MONTH/F/", GET), 0);
    const int32_t x = slot_of("X");
    EXPECT_THAT(values(x), ElementsAre(1, 2, 3));
    EXPECT_NEAR(VARLST.VTIME(2, x), 1.5F, 1e-5);  // 0.43 minute rounds away
    EXPECT_EQ(VARLST.NVHEAD(x), NVHDW);
}

TEST_F(PutTest, PairedTableRoundTripsWithLabelsAndTransformItems) {
    window("01JAN2000 0100 01JAN2000 0300");
    const int32_t s = define("RATING", kKindPaired);
    // Arrays that exist just for paired data are indexed from the first slot after the NTS time
    // series slots, hence the subtraction.
    const int32_t k = s - NTS;
    VariableStore& v = VARLST;
    v.NDATA(s) = 3;
    v.NCURVE(k) = 7;
    v.IHORIZ(s) = 2;
    // One text holds two fields of eight characters, the first for X and the second for Y, so the
    // blanks are significant.
    v.UNITS(s) = "FEET    CFS";
    v.TYPES(s) = "UNT     LOG";
    for (int i = 1; i <= 3; ++i) v.PDX(i, k) = static_cast<float>(i);
    // Three points for each of seven curves make 21 Y values in one run, curve after curve;
    // PDY(21) is the last point of curve 7.
    for (int i = 1; i <= 21; ++i) v.PDY(i, k) = static_cast<float>(100 + i);
    for (int c = 1; c <= 7; ++c) v.LABELS(c, k) = "CURVE" + std::to_string(c);
    // A LINLIN table whose OFFSET is blank: the other items are still kept.
    v.NVHEAD(s) = NVHDW;
    // The offsets count from 0 while item() below counts from 1, so offset 22 is word 23, 26 is
    // word 27 and 34 is word 35.
    TXTWRD("     2.5", v.VHEAD.column(s).subspan(22, 2), 2);
    TXTWRD("   100.0", v.VHEAD.column(s).subspan(26, 2), 2);
    TXTWRD("LINLIN  ", v.VHEAD.column(s).subspan(34, 2), 2);
    ASSERT_EQ(run("PUT RATING = test.krd:/A/B/STAGE-FLOW///F/", PUT), 0);

    ASSERT_EQ(run("GET R2 = /A/B/STAGE-FLOW///F/", GET), 0);
    const int32_t r = slot_of("R2");
    const int32_t rk = r - NTS;
    EXPECT_EQ(v.NDATA(r), 3);
    EXPECT_EQ(v.NCURVE(rk), 7);
    EXPECT_EQ(v.IHORIZ(r), 2);
    EXPECT_EQ(v.UNITS(r).view(), "FEET    CFS     ");
    EXPECT_EQ(v.PDY(21, rk), 121.0F);
    EXPECT_EQ(v.LABELS(7, rk).view(), "CURVE7  ");
    EXPECT_EQ(v.NVHEAD(r), NVHDW);
    const auto head = v.VHEAD.column(r);
    // The second word is 30 + 4 * 7 = 58 for seven curves. Label c starts at word 27 + 4 * c, so
    // the seventh starts at 55 and still fits.
    EXPECT_THAT(std::vector<int32_t>(head.begin(), head.begin() + 6), ElementsAre(2, 30 + 4 * 7, 3, 1, 7, 2));
    FixedText<8> text;
    const auto item = [&](int word) {
        WRDTXT(head.subspan(static_cast<std::size_t>(word - 1), 2), text.span(), 2);
        return text.str();
    };
    EXPECT_EQ(item(19), "        ");
    EXPECT_EQ(item(23), "     2.5");
    EXPECT_EQ(item(27), "   100.0");
    EXPECT_EQ(item(31), "CURVE1  ");  // label 1
    // Label 2 would start at 27 + 4 * 2 = 35, the same word as the transform item.
    EXPECT_EQ(item(35).substr(0, 6), "LINLIN");  // the item wins over label 2
    EXPECT_EQ(item(27 + 4 * 7), "CURVE7  ");
}

TEST_F(PutTest, PairedTableWithoutTransformHasNoHeaderItems) {
    const int32_t s = define("T", kKindPaired);
    VARLST.NDATA(s) = 2;
    VARLST.NCURVE(s - NTS) = 1;
    ASSERT_EQ(run("PUT T = test.krd:/A/B/T///F/", PUT), 0);
    ASSERT_EQ(run("GET U = /A/B/T///F/", GET), 0);
    // No transform item was set, so the table reads back with a header length of 0.
    EXPECT_EQ(VARLST.NVHEAD(slot_of("U")), 0);
}

TEST_F(PutTest, WriteOfAnotherProcessIsSeenByAnOpenFile) {
    window("01JAN2000 0100 01JAN2000 0300");
    series("Y", kJan1, 60, 60, {1, 2, 3});
    ASSERT_EQ(run("PUT Y = test.krd:/A/B/MINE//1HOUR/F/", PUT), 0);
    // The parent already has test.krd open from its own PUT when the child starts, which is the
    // situation under test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<int32_t, IFL_CALLER_SIZE> ifltab{};
        int32_t status = 0;
        ZOPEN(ifltab, kFile, status);
        const std::array<float, 3> v{4, 5, 6};
        std::array<int32_t, 3> q{};
        if (status == 0) {
            ZSRTS(ifltab, "/A/B/THEIRS//1HOUR/F/", "01JAN2000", "0100", 3, v, q, false, "", "", {}, 0, 0, 0, 0.0F,
                  false, false, 0, status);
        }
        ZCLOSE(ifltab);
        // _exit skips the exit handlers and destructors inherited from the test program, so the
        // child cannot tear down the fixture or report results of its own. Its exit code carries
        // the write status to the parent.
        _exit(status == 0 ? 0 : 1);
    }
    // The program goes on looking records up meanwhile; a lookup is where an
    // open file notices a waiting process and lets it write.
    int wstatus = 0;
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child runs. At 10 milliseconds a round, the loop
    // gives up after about 10 seconds instead of hanging.
    for (int tries = 0; tries < 1000 && done == 0; ++tries) {
        ZCKMUL(DBFTAB.current());
        usleep(10000);
        done = waitpid(child, &wstatus, WNOHANG);
    }
    if (done == 0) {
        // The child is ended and reaped before the test fails, so it does not outlive the test.
        kill(child, SIGKILL);
        waitpid(child, &wstatus, 0);
        FAIL() << "the other process could not write";
    }
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    ASSERT_EQ(run("GET X = /A/B/THEIRS//1HOUR/F/", GET), 0);
    EXPECT_THAT(values(slot_of("X")), ElementsAre(4, 5, 6));
}

TEST_F(PutTest, SelectiveListGainsEachNewPairOnce) {
    window("01JAN2000 0100 01JAN2000 0200");
    STFLAG.WPUTON = -1;
    series("Y", kJan1, 60, 60, {1, 2});
    ASSERT_EQ(run("PUT Y = test.krd:/A/BASIN/FLOW//1HOUR/F/", PUT), 0);
    ASSERT_EQ(run("PUT Y = F=OTHER", PUT), 0);
    // The second PUT changes just the F part. Entries are made of the B and C parts, so the pair
    // is already listed and the count stays 1.
    ASSERT_EQ(SELLST.NSEL, 1);
    EXPECT_EQ(SELLST.SELENT[0].trimmed(), "/BASIN/FLOW/");
    // The length includes the three slashes: 1 + 5 + 1 + 4 + 1 = 12.
    EXPECT_EQ(SELLST.SELLEN[0], 12);
}

TEST(QzeroTest, ZeroesOnlyWhenForcedAndAbsent) {
    for (const auto& [force, present, expected] :
         std::vector<std::tuple<int32_t, int32_t, int32_t>>{{-1, 0, 0}, {-1, -1, 9}, {0, 0, 9}}) {
        std::array<int32_t, 3> q{9, 9, 9};
        QZERO(force, present, q, 2);
        EXPECT_EQ(q[0], expected);
        // The count passed is 2, so the third element lies beyond it and must keep its 9 even when
        // zeroing happens.
        EXPECT_EQ(q[2], 9);
    }
}

}  // namespace
