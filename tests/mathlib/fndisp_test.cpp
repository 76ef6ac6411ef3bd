// Dispatch by name, the parameter check and the result set-up.
#include "mathlib/fndisp.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The 77 names in the order the dispatcher compares them.
constexpr std::array<std::string_view, 77> kNames{
    "ACC",    "ACC2",   "ABS",    "CMA",     "COS",     "ACOS",   "CONIC",  "COUNT",
    "CORR",   "DDT",    "DECPAR", "DIFF",    "EDPD",    "MTHPD",  "DTSHIFT", "DIFF1",
    "ESTLIN", "ESTLIN2", "ESTPPT", "FIXCUMP", "FIXNCDC", "FMA",   "FMAW",   "GENTSR",
    "GENTSIR", "INT",   "LOG10",  "LOG",     "MATE",    "MAX",    "MEAN",   "MIN",
    "LAST",   "MRG",    "AMREG",  "MREG",    "MRGP",    "COMBP",  "MUSK",   "NINT",
    "OLY",    "PERCON", "POLY",   "POLY2",   "PULS",    "QAC",    "RND",    "RTABLE",
    "RTABLR", "RTABL2", "SCRN1",  "BQUAL",   "SCREEN",  "SCRN2",  "SELECT", "SDEV",
    "SHIFT",  "SIN",    "ASIN",   "SKEW",    "SPKENP",  "SQRT",   "SS",     "SSB",
    "SSW",    "TAN",    "ATAN",   "TS1",     "TS2",     "TS3",    "TS4",    "TSHIFT",
    "TTSR",   "TTSI",   "TSCYCL", "TSNAP",   "1/X"};

FixedText<10> name10(std::string_view s) { return FixedText<10>(s); }

TEST(FnTableEntry, EveryNameReachesItsOwnEntry) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        EXPECT_EQ(fn_table_entry(name10(kNames[i])), static_cast<int>(i) + 1) << kNames[i];
    }
}

TEST(FnTableEntry, TailNamesAndNonNames) {
    struct Case {
        std::string_view name;
        int entry;
    };
    const Case cases[] = {
        {"CMA1", 78},   {"CMA1X", 78}, {"CMA12", 78},   {"CMA1234", 78}, {"AVA", 79},
        {"AVAX", 0},    {"TS5", 0},    {"TS6", 0},      {"CMA12345", 0}, {"", 0},
        {"FMA ", 22},   {"SSX", 0},    {"LOG1", 0},     {"S", 0},        {"ABCDEFGH", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fn_table_entry(name10(c.name)), c.entry) << c.name;
}

class Dispatch : public MathCall {};

TEST_F(Dispatch, SingleArgumentNamesReachTheirOperation) {
    struct Case {
        std::string_view name;
        float expected;
    };
    const float x = 0.5F;
    const Case cases[] = {
        {"SQRT", std::sqrt(x)}, {"LOG10", std::log10(x)}, {"LOG", std::log(x)},
        {"ABS", x},             {"INT", 0.0F},            {"NINT", 1.0F},
        {"SIN", std::sin(x)},   {"COS", std::cos(x)},     {"TAN", std::tan(x)},
        {"1/X", 2.0F},          {"ATAN", std::atan(x)},   {"ACOS", std::acos(x)},
        {"ASIN", std::asin(x)},
    };
    for (const Case& c : cases) {
        CLRALL();
        EXPECT_EQ(call(c.name, {"0.5"}), 0) << c.name;
        EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), c.expected) << c.name;
    }
}

// The fixture binds a call as "COMPUTE" does: a signed exponent is a number,
// a leading "-" negates a scalar, a word longer than any name is a text
// even where a name matches its first 8 characters, and the rows past the
// call's parameters are reset.
TEST_F(Dispatch, CallsAreBoundAsComputeBindsThem) {
    struct Case {
        std::string_view word;
        int status;
        float value;  // of ABS(word), when status is 0
    };
    const Case cases[] = {
        {"-S", 0, 4.0F},          {"S", 0, 4.0F},       {"1E-3", 0, 0.001F},
        {"-2.5D+1", 0, 25.0F},    {"ABCDEFGHIJ", -1, 0}, {"ABCDEFGH", 0, 2.0F},
    };
    for (const Case& c : cases) {
        CLRALL();
        scalar("S", -4.0F);
        scalar("ABCDEFGH", -2.0F);
        EXPECT_EQ(call("ABS", {c.word}), c.status) << c.word;
        if (c.status == 0) {
            EXPECT_FLOAT_EQ(VARLST.SVAL(slot_of("OUT")), c.value) << c.word;
        }
        output();
    }

    series("Q", {1, 2});
    prepare("MRG", {"Q", "-Q", "LEVEL1"});
    prepare("ABS", {"-Q"});
    EXPECT_EQ(FNPARM.NPARM, 1);
    EXPECT_EQ(FNPARM.PARNAM(1), "Q");
    EXPECT_EQ(FNPARM.ISIGN(1), -1);
    for (int i = 2; i <= kMaxParams; ++i) {
        EXPECT_EQ(FNPARM.PARNAM(i), "") << i;
        EXPECT_EQ(FNPARM.ITYPE(i), 0) << i;
        EXPECT_EQ(FNPARM.ISIGN(i), 1) << i;
    }
}

TEST_F(Dispatch, SummaryNamesStoreTheirStatistic) {
    struct Case {
        std::string_view name;
        std::string_view word;  // second parameter, none when empty
        float expected;
    };
    const Case cases[] = {
        {"MAX", "", 7.0F},  {"MIN", "", 1.0F},       {"MEAN", "", 4.0F},
        {"LAST", "", 4.0F}, {"COUNT", "V", 3.0F},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", {1.0F, 7.0F, 4.0F});
        if (c.word.empty()) prepare(c.name, {"Q"});
        else prepare(c.name, {"Q", c.word});
        int status = 99;
        FNDISP(status);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), c.expected) << c.name;
    }
}

TEST_F(Dispatch, GeneratorNamesBuildTheirKind) {
    EXPECT_EQ(call("GENTSR", {"1HOUR", "0M", "5", "N"}, "R"), 0);
    EXPECT_EQ(VARLST.VKIND(slot_of("R")), kKindRegular);
    EXPECT_EQ(call("GENTSIR", {"1HOUR", "B", "5", "N"}, "I"), 0);
    EXPECT_EQ(VARLST.VKIND(slot_of("I")), kKindIrregular);
}

TEST_F(Dispatch, NamesWithoutFunctionAnswerNotValid) {
    struct Case {
        std::string_view name;
        std::string line;
    };
    const Case cases[] = {
        {"TS5", "  ERROR - FUNCTION  TS5     NOT VALID"},
        {"NOFUNC", "  ERROR - FUNCTION  NOFUNC  NOT VALID"},
        {"AVAX", "  ERROR - FUNCTION  AVAX    NOT VALID"},
        {"CMAX", "  ERROR - FUNCTION  CMAX    NOT VALID"},
        {"XYZ", "  ERROR - FUNCTION  XYZ     NOT VALID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.name, {"1"}), -1) << c.name;
        EXPECT_THAT(output(), ElementsAre(c.line)) << c.name;
    }
}

TEST_F(Dispatch, BlankOrLongNameGivesItsLength) {
    EXPECT_EQ(call("ABCDEFGH", {"1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - INVALID FUNCTION SPECFIED", 8)));
    EXPECT_EQ(call("", {"1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - INVALID FUNCTION SPECFIED", 0)));
}

class ParameterCheck : public MathCall {
protected:
    static int check(std::span<const int32_t> etype, std::span<const int32_t> same,
                     std::span<const int32_t> eq) {
        int status = 99;
        const auto nsame = static_cast<int32_t>(same.empty() ? 0 : same.size() - 1);
        const auto neq = static_cast<int32_t>(eq.empty() ? 0 : eq.size() - 1);
        FNPCHK(static_cast<int32_t>(etype.size()), etype, nsame, same, neq, eq, status);
        return status;
    }
};

TEST_F(ParameterCheck, CountAndKinds) {
    series("R", {1.0F});
    series("I", {1.0F}, {}, kKindIrregular);
    define("P", kKindPaired);
    scalar("S", 2.0F);
    output();
    prepare("X", {"R", "I", "P", "S", "WORD", "3"});
    const std::array<int32_t, 6> all_right{12, 12, 3, 4, 5, 4};
    EXPECT_EQ(check(all_right, {}, {}), 0);
    const std::array<int32_t, 6> any{5, 5, 5, 5, 5, 5};
    EXPECT_EQ(check(any, {}, {}), 0);
    EXPECT_THAT(output(), ElementsAre());

    // The first parameter of a wrong kind is the one named.
    const std::array<int32_t, 6> wrong{12, 1, 12, 4, 4, 4};
    EXPECT_EQ(check(wrong, {}, {}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER I          IS INVALID TYPE"));

    const std::array<int32_t, 5> too_few{12, 12, 3, 4, 5};
    EXPECT_EQ(check(too_few, {}, {}), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - WRONG NUMBER OF PARAMETERS ENTERED"));
}

TEST_F(ParameterCheck, SameStartWithinTolerance) {
    struct Case {
        float second_start;
        int status;
    };
    const Case cases[] = {{0.0006F, 0}, {6.94e-4F, 0}, {0.0007F, -1}, {-0.0007F, -1}};
    for (const Case& c : cases) {
        CLRALL();
        series("A", {1.0F, 2.0F}, {}, kKindIrregular, {0.0F, 1.0F});
        series("B", {1.0F}, {}, kKindIrregular, {c.second_start});
        prepare("X", {"A", "B"});
        output();
        const std::array<int32_t, 2> types{12, 12};
        const std::array<int32_t, 2> chain{1, 2};
        EXPECT_EQ(check(types, chain, {}), c.status) << c.second_start;
        if (c.status != 0) {
            EXPECT_THAT(output(),
                        ElementsAre("  ERROR - TIME SERIES PARAMETERS DO NOT START AT SAME TIME",
                                    "  PARAMETERS A           B         "));
        }
    }
}

TEST_F(ParameterCheck, EqualCountsAndTimes) {
    series("A", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.0F});
    series("B", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.0F});
    series("C", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.0F, 1.0F, 2.001F});
    series("D", {1.0F, 2.0F}, {}, kKindIrregular, {0.0F, 1.0F});
    const std::array<int32_t, 3> types{12, 12, 12};
    const std::array<int32_t, 3> chain{1, 2, 3};

    prepare("X", {"A", "B", "B"});
    EXPECT_EQ(check(types, {}, chain), 0);

    prepare("X", {"A", "B", "C"});
    output();
    EXPECT_EQ(check(types, {}, chain), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - PARAMTER DATA DOES NOT OCCUR AT THE SAME TIMES",
                                      "  PARAMETERS B           C         "));

    prepare("X", {"D", "A", "B"});
    EXPECT_EQ(check(types, {}, chain), -1);
    EXPECT_THAT(output(), ElementsAre("  ERROR - NUMBER OF TIME SERIES VALUES DO NOT AGREE",
                                      "  PARAMETERS D           A         "));
}

class ResultSetUp : public MathCall {};

TEST_F(ResultSetUp, NewResultTakesTheParametersFrame) {
    const int32_t q = series("Q", {1.0F, 2.0F, 3.0F}, {}, kKindIrregular, {0.5F, 0.75F, 2.0F});
    VARLST.VHEAD(1, q) = 11;
    VARLST.VHEAD(100, q) = 99;
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    ASSERT_EQ(status, 0);
    const int32_t r = slot_of("R");
    EXPECT_EQ(FNPARM.IOUT, r);
    EXPECT_EQ(FNPARM.IOUTK, kKindIrregular);
    EXPECT_EQ(VARLST.NDATA(r), 3);
    EXPECT_EQ(VARLST.NVHEAD(r), 5);
    EXPECT_EQ(VARLST.VKIND(r), kKindIrregular);
    EXPECT_EQ(VARLST.VHEAD(1, r), 11);
    EXPECT_EQ(VARLST.VHEAD(100, r), 99);
    EXPECT_EQ(VARLST.VTIME(3, r), 2.0F);
    // Values, flags, units and types are the caller's.
    EXPECT_EQ(VARLST.VALUE(1, r), RMISS);
    EXPECT_EQ(VARLST.VFLAG(1, r), 3);
    EXPECT_EQ(VARLST.UNITS(r).trimmed(), "");
}

TEST_F(ResultSetUp, ExistingResultKeepsValuesBeyondTheNewCount) {
    series("Q", {1.0F, 2.0F});
    const int32_t r = series("R", {7.0F, 8.0F, 9.0F});
    output();
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED"));
    EXPECT_EQ(VARLST.NDATA(r), 2);
    EXPECT_EQ(VARLST.VALUE(3, r), 9.0F);
}

TEST_F(ResultSetUp, ResultOfAnotherKindFails) {
    series("Q", {1.0F});
    const int32_t s = scalar("R", 4.0F);
    output();
    prepare("ABS", {"Q"}, "R");
    int status = 99;
    STHDPV(1, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(),
                ElementsAre(" ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW VARIABLE"));
    EXPECT_EQ(VARLST.SVAL(s), 4.0F);
}

TEST_F(ResultSetUp, SameInputAndOutputRefused) {
    int status = 0;
    OUTCHK(3, 4, LUOUT, status);
    EXPECT_EQ(status, 0);
    OUTCHK(3, 3, LUOUT, status);
    EXPECT_EQ(status, -1);
    EXPECT_THAT(output(), ElementsAre("  Error *** Input and output arrays may ",
                                      "            NOT be the same name  ! "));
}

}  // namespace
