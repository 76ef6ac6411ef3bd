/*
 * Tests the library-wide settings and the error reports of the KRD store. ZSET calls are judged by
 * what they leave in KRDSET or KRDLAY and by what they print, while ZERLOG and ZFLERR are judged
 * by the words they set in an IFLTAB array with no file behind it and by their message text. The
 * fixture sends messages to its own unit at level 4 and puts KRDSET back after each test, so a
 * test may change settings freely but must keep that unit and level for as long as it relies on
 * messages().
 */
#include "krd/store/krdlib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "krd_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Settings : public krdtest::KrdFixture {};

TEST_F(Settings, FirstCallWritesOneBlankLineOnTheConsole) {
    KRDSET.first_call = true;
    KRDSET.MUNIT = 6;
    KRDSET.MLEVEL = 4;
    unit_flush(6);  // the fixture's own first call wrote to the console
    ::testing::internal::CaptureStdout();
    // Level 4 repeats the value set above, so first_call is what causes the output. MLVL has to be
    // an accepted keyword here, since an illegal-flag line would spoil both exact comparisons.
    ZSET("MLVL", " ", 4);
    unit_flush(6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " \n");
    EXPECT_FALSE(KRDSET.first_call);
    EXPECT_EQ(KRDSET.file_id, "ZKRD");
    // Later calls write nothing.
    ::testing::internal::CaptureStdout();
    ZSET("MLVL", " ", 4);
    unit_flush(6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Settings, UnwritableConsoleSendsMessagesToAPrivateScratchUnit) {
    GTEST_FLAG_SET(death_test_style, "fast");
    unit_flush(6);  // nothing pending on the console when the child closes it
    // The child reports through its exit code: 0 when MUNIT has moved to the fallback unit, that
    // unit is open and unit 7 is not, otherwise 2. Closing descriptor 1 affects the child alone,
    // so the parent keeps its console.
    EXPECT_EXIT(
        {
            ::close(1);
            KRDSET.first_call = true;
            KRDSET.MUNIT = 6;
            KRDSET.MLEVEL = 4;
            ZSET("MLVL", " ", 4);
            std::_Exit(KRDSET.MUNIT == kKrdFallbackUnit && unit_is_open(kKrdFallbackUnit) && !unit_is_open(7) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Refused values leave the setting and print the illegal-flag line with the
// keyword's first four characters, the whole text and the number.
struct Refused {
    const char* keyword;
    const char* text;
    int32_t number;
    // Matched as a substring with a newline added, so the end of the line is always pinned. The
    // first two rows also pin the prefix; the others start at "Flag:".
    const char* line;
};

class RefusedSetting : public Settings, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedSetting, ChangesNothingAndSaysSo) {
    const Refused& c = GetParam();
    // Taken before the call, because the rows aim at different settings and one test body compares
    // all three.
    const int32_t munit = KRDSET.MUNIT;
    const bool tol = KRDSET.tolerance_on;
    const bool unit_given = KRDSET.unit_given;
    ZSET(c.keyword, c.text, c.number);
    EXPECT_EQ(KRDSET.MUNIT, munit);
    EXPECT_EQ(KRDSET.tolerance_on, tol);
    EXPECT_EQ(KRDSET.unit_given, unit_given);
    EXPECT_THAT(messages(), HasSubstr(std::string(c.line) + "\n"));
}

// Tests are named by row index because gtest needs unique names and MUNIT occurs twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSetting,
    ::testing::Values(
        Refused{"MUNIT", "X", 200, "    -----KRD *** ZSET ERROR: Illegal Flag; Flag: MUNI  String: X  Integer:     200"},
        Refused{"MUNIT", "", 0, "    -----KRD *** ZSET ERROR: Illegal Flag; Flag: MUNI  String:   Integer:       0"},
        Refused{"MLFN", " ", -5, "Flag: MLFN  String:    Integer:      -5"},
        Refused{"TOL", "ON", 9, "Flag: TOL   String: ON  Integer:       9"},
        Refused{"UNIT", " ", 200, "Flag: UNIT  String:    Integer:     200"},
        Refused{"mlev", "abc", 3, "Flag: mlev  String: abc  Integer:       3"},
        Refused{"BOGUS", "value text", 1, "Flag: BOGU  String: value text  Integer:       1"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Settings, IllegalFlagIsQuietBelowLevelTwo) {
    KRDSET.MLEVEL = 1;
    ZSET("XXXX", "", 0);
    EXPECT_EQ(messages(), "");
}

TEST_F(Settings, AcceptedSettings) {
    ZSET("MUNIT", " ", 199);
    EXPECT_EQ(KRDSET.MUNIT, 199);
    // Put back at once so that messages from the calls below reach the unit that messages() reads.
    KRDSET.MUNIT = krdtest::kMsgUnit;

    ZSET("MLEVEL", " ", 0);
    EXPECT_EQ(KRDSET.MLEVEL, 0);
    // The closing check for an absent illegal-flag line means something only at a level that
    // prints it; at level 1 the line is already suppressed.
    KRDSET.MLEVEL = 4;

    ZSET("QPROTECT", "ON", 0);
    EXPECT_TRUE(KRDSET.quality_protect);
    // The text is case-sensitive here: lower-case "on" is not refused, it switches the protection
    // off.
    ZSET("QPROTECT", "on", 0);
    EXPECT_FALSE(KRDSET.quality_protect);

    ZSET("TOL", " ", 2);
    EXPECT_TRUE(KRDSET.tolerance_on);
    EXPECT_FLOAT_EQ(KRDSET.tolerance, 0.006f);
    // Characters after TOL and OFF do no harm, and the text wins over the number: 2 switched the
    // tolerance on just above.
    ZSET("TOLX", "OFFSET", 2);
    EXPECT_FALSE(KRDSET.tolerance_on);

    ZSET("SIZE", " ", -1);
    EXPECT_FALSE(KRDSET.size_given);
    ZSET("SIZE", " ", 0);
    EXPECT_TRUE(KRDSET.size_given);
    ZSET("HSIZ", " ", 9);  // ignored without a message
    EXPECT_TRUE(KRDSET.size_given);
    // size_given is still true from SIZE 0, so the false below shows that choosing a size class
    // cancels it.
    ZSET("HSIZE", " ", 3);
    EXPECT_EQ(KRDSET.size_class, 3);
    EXPECT_FALSE(KRDSET.size_given);

    ZSET("PROG", "SERCAL", 0);
    EXPECT_EQ(KRDSET.program, "SERCAL");
    ZSET("ABORT", "OFFX", 0);
    EXPECT_FALSE(KRDSET.abort_on_error);
    ZSET("ABOR", "ON", 0);
    EXPECT_TRUE(KRDSET.abort_on_error);
    KRDSET.abort_on_error = false;

    ZSET("UNIT", " ", 150);
    EXPECT_TRUE(KRDSET.unit_given);
    EXPECT_EQ(KRDSET.unit_next, 150);
    EXPECT_THAT(messages(), Not(HasSubstr("Illegal Flag")));
}

TEST_F(Settings, LongSwitchesThePathnameLimits) {
    struct Case {
        const char* text;
        int32_t path;
        int32_t part;
    };
    // Most rows flip the limits, so an ignored call would show the previous row's values. ONE
    // comes after TRUE and must give the short limits, which proves that ON is not matched as a
    // prefix. KRDLAY is not part of the KRDSET copy the fixture restores; the last row leaves it
    // at 80 and 32.
    for (const Case& c : {Case{"NO", 80, 32}, Case{"yes", 392, 64}, Case{"off", 80, 32}, Case{"ON", 392, 64},
                          Case{"TRUE", 392, 64}, Case{"ONE", 80, 32}}) {
        ZSET("LONG", c.text, 0);
        EXPECT_EQ(KRDLAY.max_path, c.path) << c.text;
        EXPECT_EQ(KRDLAY.max_part, c.part) << c.text;
    }
}

TEST_F(Settings, TrappedErrorsKeepTheFirstAndMakeTheFileReadOnly) {
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    KRDSET.last_path = "/A/B/C/D/E/F/";
    ZERLOG(t, 11, "ZREADX", "Damaged File");
    EXPECT_EQ(KRDSET.first_error, 11);
    EXPECT_EQ(KRDSET.first_error_text, "Error:  11; Damaged File, detected in ZREADX");
    EXPECT_EQ(t[IFL_RDONLY - 1], 0);  // a damaged file stays writable
    EXPECT_EQ(t[IFL_STATUS - 1], 0);

    // The second error shows the two levels of memory: KRDSET keeps 11 as the first error, while
    // the table's own status word takes 41.
    ZERLOG(t, 41, "ZNWRIT", "Later");
    EXPECT_EQ(KRDSET.first_error, 11);
    EXPECT_EQ(t[IFL_RDONLY - 1], 1);
    EXPECT_EQ(t[IFL_STATUS - 1], 41);
    // Compared as a whole, so the read-only notice must appear once, after error 41, and not after
    // error 11.
    EXPECT_EQ(messages(),
              " Error Code   11,  occurring in function ZREADX\n"
              " Last Pathname Accessed: /A/B/C/D/E/F/\n"
              " Error Code   41,  occurring in function ZNWRIT\n"
              " Last Pathname Accessed: /A/B/C/D/E/F/\n"
              "\n"
              " ----KRD:  File place in read access mode only.\n");
}

TEST_F(Settings, UnusableTableReports) {
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    // Both calls pass the same code, 5. The first word of the table decides the outcome: 0 means
    // not open, 5 means a wrong version.
    ZFLERR(t, 5, "ZCHECK", " ", 0, " ", 0);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrNotOpen);
    // Clears the status left by the first report, so that the second check sees only the second
    // call's result.
    t.fill(0);
    t[0] = 5;
    ZFLERR(t, 5, "ZCHECK", " ", 0, " ", 0);
    EXPECT_EQ(t[IFL_STATUS - 1], kErrVersion);
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr("\n -----KRD***  Error:  KRD File Not Opened, or Invalid IFLTAB Array ***\n"
                             " IFLTAB(1):      0,   Called from Subroutine ZCHECK\n\n"));
    EXPECT_THAT(m, HasSubstr(" -----KRD***  Error:  Incorrect KRD Version \n"
                             " Version:      5,   Called from Subroutine ZCHECK\n"));
    EXPECT_THAT(m, HasSubstr(" Error Code  300,  occurring in function ZCHECK"));
}

TEST_F(Settings, DamagedFileReportCutsThePathnames) {
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    // The supplied length 13 cuts the text after "/F/" and drops "xyz". The length read from the
    // file is 0, yet one character, "/", is still printed. Code 11 gives the damage report even
    // though the table's first word is 0.
    ZFLERR(t, 11, "ZREADX", "/A/B/C/D/E/F/xyz", 13, "/Q/", 0);
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr(" Record: /A/B/C/D/E/F/\n"));
    EXPECT_THAT(m, HasSubstr(" Pathname Length supplied:  13  Read from file:       0\n"));
    EXPECT_THAT(m, HasSubstr(" Pathname read: /\n"));
    EXPECT_THAT(m, HasSubstr(" Error Code   11,  occurring in function ZREADX"));
    EXPECT_EQ(t[IFL_RDONLY - 1], 0);
}

}  // namespace
