// Dispatch by name through the table of functions.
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

// The names of the table in the order the dispatcher compares them.
constexpr auto kNames = std::to_array<std::string_view>({
    "ACC",    "ACC2",   "ABS",    "CMA",     "COS",     "ACOS",   "CONIC",  "COUNT",
    "CORR",   "DDT",    "DECPAR", "DIFF",    "EDPD",    "MTHPD",  "DTSHIFT", "DIFF1",
    "ESTLIN", "ESTLIN2", "ESTPPT", "FIXCUMP", "FIXNCDC", "FMA",   "FMAW",   "GENTSR",
    "GENTSIR", "INT",   "LOG10",  "LOG",     "MATE",    "MAX",    "MEAN",   "MIN",
    "LAST",   "MRG",    "AMREG",  "MREG",    "MRGP",    "COMBP",  "MUSK",   "NINT",
    "OLY",    "PERCON", "POLY",   "POLY2",   "PULS",    "QAC",    "RND",    "RTABLE",
    "RTABLR", "RTABL2", "SCRN1",  "BQUAL",   "SCREEN",  "SCRN2",  "SELECT", "SDEV",
    "SHIFT",  "SIN",    "ASIN",   "SKEW",    "SPKENP",  "SQRT",   "SS",     "SSB",
    "SSW",    "TAN",    "ATAN",   "TS1",     "TS2",     "TS3",    "TS4",    "TSHIFT",
    "TTSR",   "TTSI",   "TSCYCL", "TSNAP",   "1/X"});

// Lets the tables below hold names at their natural length; fn_table_entry compares them as fixed
// texts of 10 characters.
FixedText<10> name10(std::string_view s) { return FixedText<10>(s); }

// An entry number is the name's position in kNames plus one, so "ACC" is 1 and "1/X" is 77. A
// function added to the dispatcher's table must go into kNames at the same place, or the names
// after it fail here. The size is asserted first, since a shorter or longer table would make the
// positions meaningless.
TEST(FnTableEntry, EveryNameReachesItsOwnEntry) {
    ASSERT_EQ(static_cast<int>(kNames.size()), fn_table_size());
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        EXPECT_EQ(fn_table_entry(name10(kNames[i])), static_cast<int>(i) + 1) << kNames[i];
    }
}

TEST(FnTableEntry, TailNamesAndNonNames) {
    struct Case {
        std::string_view name;
        int entry;
    };
    // The two names FNDSP2 reaches follow the table's entries.
    const int cma1 = fn_table_size() + 1;
    // Counted from the table's size, so both numbers move along when the table grows: with 77
    // entries CMA1 is 78 and AVA is 79.
    const int ava = fn_table_size() + 2;
    // CMA1 is matched by its beginning, but only in names of up to seven characters: CMA1234
    // reaches it and CMA12345 gives 0. AVA must match whole, as AVAX gives 0. The table's names
    // are not matched by their beginning either (SSX, LOG1), while a trailing blank does not
    // count, so "FMA " is still entry 22.
    const Case cases[] = {
        {"CMA1", cma1}, {"CMA1X", cma1}, {"CMA12", cma1}, {"CMA1234", cma1}, {"AVA", ava},
        {"AVAX", 0},    {"TS5", 0},      {"TS6", 0},      {"CMA12345", 0},   {"", 0},
        {"FMA ", 22},   {"SSX", 0},      {"LOG1", 0},     {"S", 0},          {"ABCDEFGH", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fn_table_entry(name10(c.name)), c.entry) << c.name;
}

class Dispatch : public MathCall {};

// The results are compared exactly, so an operation has to give the same float as the
// single-precision std function. INT and NINT part at 0.5: one truncates to 0, the other rounds up
// to 1.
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
        // Without this, OUT from the row before would still be defined and could stand in for a
        // result that was never stored.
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
    // ABCDEFGHIJ has ten characters, so it is bound as a text and ABS refuses it, though its first
    // eight spell the scalar defined below. The D exponent reads like an E: -2.5D+1 is -25, and
    // its ABS 25.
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
        // Reading the captured lines also empties them, so the refusal of one row does not carry
        // over into the next.
        output();
    }

    series("Q", {1, 2});
    // Bound but never run: it fills rows 2 and 3 so that the next binding has something to reset.
    // The sign is split from the name, so "-Q" becomes PARNAM "Q" with ISIGN -1, and an unused row
    // goes back to sign 1, not 0.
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
    // Over 1, 7, 4 the mean is 12 / 3 = 4 and the count 3. COUNT is the one name here that is
    // given a second parameter.
    const Case cases[] = {
        {"MAX", "", 7.0F},  {"MIN", "", 1.0F},       {"MEAN", "", 4.0F},
        {"LAST", "", 4.0F}, {"COUNT", "V", 3.0F},
    };
    for (const Case& c : cases) {
        CLRALL();
        series("Q", {1.0F, 7.0F, 4.0F});
        // An empty word passed along would still be bound as a second parameter, so the call is
        // made with one.
        if (c.word.empty()) prepare(c.name, {"Q"});
        else prepare(c.name, {"Q", c.word});
        int status = 99;
        FNDISP(status);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(VARLST.SVAL(slot_of("OUT")), c.expected) << c.name;
    }
}

// The results need two names, because a regular series cannot be re-defined as an irregular one.
// The second parameter is an offset for GENTSR and a mode for GENTSIR.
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
    // The message pads the name to eight columns. CMAX shows that beginning with a table name,
    // here CMA, is not enough.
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

// Eight characters are already too many, so the name is refused for its length before it can be
// reported as not valid; the line ends in that length, 8 or 0.
TEST_F(Dispatch, BlankOrLongNameGivesItsLength) {
    EXPECT_EQ(call("ABCDEFGH", {"1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - INVALID FUNCTION SPECFIED", 8)));
    EXPECT_EQ(call("", {"1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - INVALID FUNCTION SPECFIED", 0)));
}

}  // namespace
