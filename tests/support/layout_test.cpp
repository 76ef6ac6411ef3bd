/*
 * Runs column layouts in both directions: values into lines through fmt_lines, fmt and write_fmt,
 * and lines back into variables through read_fmt. A layout is walked from left to right while data
 * items are taken in order, and a cursor tracks the column. Parameterized tables cover writing,
 * one per group of edit codes, and loops over local tables cover much of the reading. Bad layouts
 * stop the program in the plain calls, are reported by fmt_lines_checked, and bad input data gives
 * a status code. One test writes through a memory unit, which it opens and closes itself.
 */
#include "support/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fixtext.h"
#include "support/units.h"

namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// An empty string in expected is a line without characters, which differs from no line at all.
struct WriteCase {
    const char* layout;
    std::vector<LayoutItem> items;
    Lines expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WriteCase. It makes a failure show the layout instead of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.layout; }

class LayoutWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(LayoutWrite, ProducesLines) {
    const WriteCase& c = GetParam();
    // The whole vector is compared, so a surplus or missing line fails as well as a wrong one.
    EXPECT_EQ(fmt_lines(c.layout, c.items), c.expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A doubled quote inside a quoted text stands for one quote. A3 keeps the first three characters
// of a longer text, A5 pads a shorter one on the left, and A without a width writes the text as it
// is, trailing blanks included.
INSTANTIATE_TEST_SUITE_P(
    Texts, LayoutWrite,
    ::testing::Values(
        WriteCase{"(' IT''S ',A)", {"x"}, {" IT'S x"}},
        WriteCase{R"(("SAY ""HI""",A))", {"!"}, {R"(SAY "HI"!)"}},
        WriteCase{"(' NTS=',I2,3X,'NTSV=',I7)", {int64_t{3}, int64_t{1234}}, {" NTS= 3   NTSV=   1234"}},
        WriteCase{"(A3)", {"abcdef"}, {"abc"}},
        WriteCase{"(A5,'|')", {"ab"}, {"   ab|"}},
        WriteCase{"(A,'|')", {"ab  "}, {"ab  |"}},
        WriteCase{"(1x,a,i3)", {"v", int64_t{5}}, {" v  5"}},
        WriteCase{" ( 1X , A ) ", {"v"}, {" v"}}));

// T goes to a column counted from 1; TL and TR move relative to the cursor and text already there
// is overwritten. In the third row "abc" leaves the cursor at 4, TL2 puts 'Z' in column 2, TR2
// goes from 3 to 5, and the gap at 4 is filled with a blank once 'Q' is written. TL9 stops at
// column 1 rather than going before the line.
INSTANTIATE_TEST_SUITE_P(
    Positions, LayoutWrite,
    ::testing::Values(
        WriteCase{"(5X,A,T12,I5)", {"abc", int64_t{12}}, {"     abc      12"}},
        WriteCase{"(A,T2,A)", {"abcdef", "XY"}, {"aXYdef"}},
        WriteCase{"(A,TL2,A,TR2,A)", {"abc", "Z", "Q"}, {"aZc Q"}},
        WriteCase{"(A,TL9,A)", {"abc", "Z"}, {"Zbc"}},
        // Skipped columns write nothing by themselves.
        WriteCase{"(A,5X)", {"ab"}, {"ab"}},
        WriteCase{"(A,T20)", {"ab"}, {"ab"}},
        WriteCase{"(/,' text',/)", {}, {"", " text", ""}},
        WriteCase{"(/' X'/)", {}, {"", " X", ""}},
        WriteCase{"(' UNITS=',A,'  TYPE=',A,'  NO. VALUES=',I7,/)",
                  {"CFS", "INST-VAL", int64_t{24}},
                  {" UNITS=CFS  TYPE=INST-VAL  NO. VALUES=     24", ""}},
        WriteCase{"(1X,'Units     ----',A,/,1X,'Time   Date')", {"  CFS"},
                  {" Units     ----  CFS", " Time   Date"}}));

// A number that does not fit turns the whole field into asterisks, and the minus sign takes a
// column: -99 fits I3 and -100 does not. The digits after the point are a minimum count, so 42 in
// I6.4 is 0042, and with a minimum of 0 the value zero is left blank. The smallest 64-bit value
// has no positive counterpart in its type, so its sign cannot be removed by plain negation.
INSTANTIATE_TEST_SUITE_P(
    Integers, LayoutWrite,
    ::testing::Values(
        WriteCase{"(I3,'|',I3,'|',I3)", {int64_t{0}, int64_t{-99}, int64_t{7}}, {"  0|-99|  7"}},
        WriteCase{"(I3)", {int64_t{1234}}, {"***"}},
        WriteCase{"(I3)", {int64_t{-100}}, {"***"}},
        WriteCase{"(I6.4,I6.4)", {int64_t{42}, int64_t{-42}}, {"  0042 -0042"}},
        WriteCase{"(I3.0,'|',I3.1)", {int64_t{0}, int64_t{0}}, {"   |  0"}},
        WriteCase{"(I20)", {std::numeric_limits<int64_t>::min()}, {"-9223372036854775808"}},
        WriteCase{"(G5.1,G4.1)", {int64_t{42}, "ab"}, {"   42  ab"}}));

// The zero before the point is optional and goes first when space is short: 0.5 with three
// decimals is "0.500" in five columns, ".500" in four and asterisks in three. Infinity is spelled
// out when the width allows, shortened to "Inf" when it does not, and becomes asterisks below
// that.
INSTANTIATE_TEST_SUITE_P(
    Fixed, LayoutWrite,
    ::testing::Values(
        WriteCase{"(F5.2)", {123.456}, {"*****"}},
        WriteCase{"(F8.3)", {-1.5}, {"  -1.500"}},
        WriteCase{"(F5.3,'|',F4.3,'|',F3.3)", {0.5, 0.5, 0.5}, {"0.500|.500|***"}},
        WriteCase{"(F6.3)", {-0.5}, {"-0.500"}},
        WriteCase{"(F5.3)", {-0.5}, {"-.500"}},
        // Digits that round to zero print without a minus sign.
        WriteCase{"(F5.2,F5.2)", {-0.001, -0.0}, {" 0.00 0.00"}},
        WriteCase{"(F5.0,F3.0)", {3.0, 0.3}, {"   3. 0."}},
        // Rounding works on the exact binary value: 2.675 is 2.67499999...
        WriteCase{"(F6.2)", {2.675}, {"  2.67"}},
        WriteCase{"(F6.1)", {int64_t{3}}, {"   3.0"}},
        WriteCase{"(F8.2,F2.2,F9.2,F4.1,F3.1)", {kNaN, kInf, -kInf, -kInf, kInf},
                  {"     NaN**-Infinity-InfInf"}}));

// The mantissa lies in [0.1, 1), so rounding can push it out of range: 9.99996 is 0.999996E+01,
// rounds to 1.0000 at four digits, and must be rescaled to 0.1000E+02. A three-digit exponent
// takes the column of the 'E', so 1e-200 prints as 0.1000-199 in the same width.
INSTANTIATE_TEST_SUITE_P(
    Exponent, LayoutWrite,
    ::testing::Values(
        WriteCase{"(E12.4)", {1234.56}, {"  0.1235E+04"}},
        WriteCase{"(E12.4)", {0.0}, {"  0.0000E+00"}},
        WriteCase{"(E10.3,'|',E9.3,'|',E8.3)", {-0.000123, -0.000123, -0.000123},
                  {"-0.123E-03|-.123E-03|********"}},
        WriteCase{"(E12.4)", {9.99996}, {"  0.1000E+02"}},
        WriteCase{"(E12.4,E12.4)", {1e-200, -1e200}, {"  0.1000-199 -0.1000+201"}}));

// Gw.d: F form with d significant digits (4 blanks after) when the value
// rounds into [0.1, 10**d), else E form.
INSTANTIATE_TEST_SUITE_P(
    General, LayoutWrite,
    ::testing::Values(
        WriteCase{"(G14.6)", {0.0}, {"   0.00000    "}},
        WriteCase{"(G14.6)", {0.1}, {"  0.100000    "}},
        WriteCase{"(G14.6)", {0.09999999}, {"  0.100000    "}},
        WriteCase{"(G14.6)", {0.0999994}, {"  0.999994E-01"}},
        WriteCase{"(G14.6)", {12.5}, {"   12.5000    "}},
        WriteCase{"(G14.6)", {-3.25}, {"  -3.25000    "}},
        WriteCase{"(G14.6)", {999999.4}, {"   999999.    "}},
        WriteCase{"(G14.6)", {999999.95}, {"  0.100000E+07"}},
        WriteCase{"(G14.6)", {1000000.0}, {"  0.100000E+07"}},
        WriteCase{"(G14.6)", {123456789.0}, {"  0.123457E+09"}},
        WriteCase{"(G14.6)", {-0.01}, {" -0.100000E-01"}},
        WriteCase{"(G6.2)", {12345.0}, {"******"}},
        WriteCase{"(G7.3)", {12.5}, {"***    "}},
        WriteCase{"(G10.3)", {kNaN}, {"       NaN"}}));

// A count before a group repeats all of it, line breaks included. In the third row the groups
// offer 3 x 2 = 6 places for five texts; output ends at the sixth, and the column skipped before
// it leaves no trailing blank after "e".
INSTANTIATE_TEST_SUITE_P(
    Repeats, LayoutWrite,
    ::testing::Values(
        WriteCase{"(3I3)", {int64_t{1}, int64_t{2}, int64_t{3}}, {"  1  2  3"}},
        WriteCase{"(2(I2,1X),A)", {int64_t{1}, int64_t{2}, "x"}, {" 1  2 x"}},
        WriteCase{"(' S:',3(/,2X,2(1X,A)))", {"a", "b", "c", "d", "e"},
                  {" S:", "   a b", "   c d", "   e"}},
        WriteCase{"(2/,A)", {"x"}, {"", "", "x"}}));

// More items than the layout takes: a new line, from the last top-level group
// (with its count) or from the start.
INSTANTIATE_TEST_SUITE_P(
    Reversion, LayoutWrite,
    ::testing::Values(
        WriteCase{"(1X,3F5.1)", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0},
                  {"   1.0  2.0  3.0", "   4.0  5.0  6.0", "   7.0"}},
        WriteCase{"(' H',/,(1X,2I3))",
                  {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5}},
                  {" H", "   1  2", "   3  4", "   5"}},
        WriteCase{"('X',2(I2))", {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5}},
                  {"X 1 2", " 3 4", " 5"}},
        WriteCase{"(' L=',(I2),' R')", {int64_t{1}, int64_t{2}}, {" L= 1 R", " 2 R"}}));

// Fewer items: texts and moves up to the first data item without a value.
INSTANTIATE_TEST_SUITE_P(
    ItemsRunOut, LayoutWrite,
    ::testing::Values(
        WriteCase{"(' A=',I3,' B=',I3,' C')", {int64_t{1}}, {" A=  1 B="}},
        WriteCase{"(' X',5X,I3)", {}, {" X"}},
        WriteCase{"(' KRD FILES :')", {}, {" KRD FILES :"}},
        WriteCase{"()", {}, {""}}));

// Mixes the argument types a caller passes: int, float, literal, FixedText and char. The FixedText
// brings its full ten columns, so six of the blanks after "1200" are its own padding.
TEST(LayoutWriteTest, RealLineOfAListing) {
    EXPECT_THAT(fmt("(1X,I6,2X,F12.6,2X,A,1X,A,2X,G14.6,2X,A)", 3, 1.5f, "02JAN2012",
                    FixedText<10>("1200"), 12.5f, 'M'),
                ElementsAre("      3      1.500000  02JAN2012 1200           12.5000      M"));
}

// An array or vector supplies one item per element, so 0.5 and four values fill five of the six
// places. A std::string is a range too, but has to count as a single text, or A would receive
// separate characters.
TEST(LayoutWriteTest, ConvenienceTakesRangesElementByElement) {
    const std::array<float, 4> ys{1.5f, 2.0f, 2.5f, 3.0f};
    const std::vector<int32_t> counts{7, 8};
    EXPECT_THAT(fmt("(1X,6F6.2)", 0.5, ys), ElementsAre("   0.50  1.50  2.00  2.50  3.00"));
    EXPECT_THAT(fmt("(2I2,A)", counts, std::string("s")), ElementsAre(" 7 8s"));
}

TEST(LayoutWriteTest, SinglePrecisionUsesTheExactFloatValue) {
    // 0.1f is 0.100000001490116...; 0.3f is 0.300000011920928...
    EXPECT_THAT(fmt("(F12.9,F12.9)", 0.1f, 0.3f), ElementsAre(" 0.100000001 0.300000012"));
    // Seven significant digits end before the float's deviation from 0.1 shows, so the same value
    // looks exact here.
    EXPECT_THAT(fmt("(G15.7)", 0.1f), ElementsAre("  0.1000000    "));
}

TEST(LayoutWriteTest, WritesEachLineToAUnit) {
    constexpr int kUnit = 61;
    ASSERT_EQ(unit_open_memory(kUnit), 0);
    EXPECT_EQ(write_fmt(kUnit, "(' N=',I2,/,1X,A)", 5, "end"), 0);
    EXPECT_EQ(write_free(kUnit, "X=", 2), 0);
    // Writing leaves the unit after its last line; going back to the start is what lets the three
    // lines be read in order.
    ASSERT_EQ(unit_rewind(kUnit), 0);
    std::vector<std::string> got(3);
    for (std::string& line : got) ASSERT_EQ(unit_read_line(kUnit, line), 0);
    EXPECT_THAT(got, ElementsAre(" N= 5", " end", " X=           2"));
    unit_close(kUnit);
}

// Items for one free-form line, which has no layout: the type of an item alone fixes its width.
struct FreeCase {
    std::vector<LayoutItem> items;
    std::string expected;
};

void PrintTo(const FreeCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }

class FreeLine : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreeLine, JoinsItemsAfterOneBlank) {
    EXPECT_EQ(free_line_items(GetParam().items), GetParam().expected);
}

// The single blank starts the line and does not separate items, so "A" and "B" come out as " AB".
// An integer takes 12 columns and a real takes 15, in the form G15.7 gives: 2.5 is three blanks,
// "2.500000" and four blanks. Without items there is no leading blank either.
INSTANTIATE_TEST_SUITE_P(
    Items, FreeLine,
    ::testing::Values(
        FreeCase{{}, ""},
        FreeCase{{"TEXT"}, " TEXT"},
        FreeCase{{" LEAD"}, "  LEAD"},
        FreeCase{{"COUNT=", int64_t{12}}, " COUNT=          12"},
        FreeCase{{"A", "B", int64_t{-3}}, " AB          -3"},
        FreeCase{{"X=", 2.5}, " X=   2.500000    "},
        FreeCase{{-901.0}, "   -901.0000    "},
        FreeCase{{1.0e10, "|"}, "   0.1000000E+11|"},
        FreeCase{{0.0}, "    0.000000    "}));

// Between the two numbers lie 15 blanks: four that end the real's field and eleven that pad the
// integer to 12 columns.
TEST(FreeLineTest, ConvenienceMatchesItems) {
    EXPECT_EQ(free_line("INDEX ", 3.0f, 4), " INDEX    3.000000               4");
    EXPECT_EQ(free_line(), "");
}

// Reading.

TEST(LayoutReadTest, IntegersIgnoreBlanksAndReadBlankAsZero) {
    struct Case {
        const char* layout;
        const char* line;
        int32_t expected;
    };
    // Blanks are dropped wherever they stand, so " 1 2 " reads as 12. A line shorter than the
    // field acts as if padded with blanks: after 2X, the line "9999" has two characters left for
    // I3 and gives 99.
    for (const Case& c : {Case{"(I5)", "  12 ", 12}, Case{"(I5)", " 1 2 ", 12},
                          Case{"(BN,I5)", "-  3 ", -3}, Case{"(I5)", "     ", 0},
                          Case{"(I5)", "12", 12}, Case{"(I5)", "", 0}, Case{"(I3)", "+7", 7},
                          Case{"(2X,I3)", "9999", 99}, Case{"(G4.1)", "  42", 42}}) {
        // Starting from -1 shows that a blank field really stores 0 instead of leaving the
        // variable alone.
        int32_t v = -1;
        EXPECT_EQ(read_fmt(c.layout, c.line, v), 0) << c.layout << " " << c.line;
        EXPECT_EQ(v, c.expected) << c.layout << " '" << c.line << "'";
    }
}

TEST(LayoutReadTest, RealsWithAndWithoutPointOrExponent) {
    struct Case {
        const char* layout;
        const char* line;
        double expected;
    };
    // The decimals in the layout apply when the field has no point of its own: "12345" under F10.3
    // is 12.345, while "12.5" stays as written. An exponent may come as a bare sign and is applied
    // afterwards, so "15-1" under F10.2 is 0.15 times 10 to the -1, or 0.015.
    for (const Case& c :
         {Case{"(F10.3)", "    12.5  ", 12.5}, Case{"(F10.3)", "     12345", 12.345},
          Case{"(F10.2)", "1.5E2", 150.0}, Case{"(F10.2)", "1.5d2", 150.0},
          Case{"(F10.2)", "1.5+2", 150.0}, Case{"(F10.2)", "15-1", 0.015},
          Case{"(F6.0)", " -.25 ", -0.25}, Case{"(F6.2)", "", 0.0},
          Case{"(E12.4)", " 0.1235E+04", 1235.0}, Case{"(G14.6)", "  0.100000E+07", 1e6},
          Case{"(F8.2)", "1 2 . 5", 12.5}}) {
        double v = -1;
        EXPECT_EQ(read_fmt(c.layout, c.line, v), 0) << c.layout << " '" << c.line << "'";
        EXPECT_DOUBLE_EQ(v, c.expected) << c.layout << " '" << c.line << "'";
    }
}

// A float variable must receive the float nearest to the written number; rounding to double first
// and then to float can end on a neighbour. Underflow counts as success with zero, unlike
// overflow, which is refused as a bad field.
TEST(LayoutReadTest, SinglePrecisionIsRoundedOnce) {
    float f = 0;
    EXPECT_EQ(read_fmt("(F10.0)", "0.1", f), 0);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(read_fmt("(E12.4)", "1.0E-60", f), 0);  // too small: zero
    EXPECT_EQ(f, 0.0f);
}

TEST(LayoutReadTest, FieldThatIsNoNumberFails) {
    // The last entry is a well-formed number, but it exceeds the float range; the others break the
    // number syntax.
    for (const char* field : {"12x", "abc", "1.5E", "1.5.2", "--3", "+-3", ".", "1.0E+99"}) {
        float f = -1;
        EXPECT_EQ(read_fmt("(F8.2)", field, f), kLayoutBadField) << field;
    }
    // An integer field accepts no point, needs a digit after its sign, and must fit 32 bits:
    // 99999999999 is above 2147483647. The variable keeps its old value on failure.
    for (const char* field : {"1.5", "x", "- ", "99999999999"}) {
        int32_t i = -1;
        EXPECT_EQ(read_fmt("(I12)", field, i), kLayoutBadField) << field;
        EXPECT_EQ(i, -1) << field;
    }
}

// Values are stored field by field, so a failed read is not all or nothing: "  5" is already in a
// when " x1" is refused. Callers cannot take a failure to mean that nothing changed.
TEST(LayoutReadTest, ItemsBeforeAFailingFieldKeepTheirValues) {
    int32_t a = 0;
    int32_t b = -1;
    EXPECT_EQ(read_fmt("(2I3)", "  5 x1", a, b), kLayoutBadField);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, -1);
}

TEST(LayoutReadTest, TextsTakeTheirColumns) {
    FixedText<7> ref;
    FixedText<8> tag;
    FixedText<20> path;
    const std::string line = "     12 T12       /A/B/FLOW/01JAN2000/1DAY/OBS/";
    // A7 covers columns 1 to 7, 1X skips 8, A8 covers 9 to 16 and T19 jumps to the path. A without
    // a width reads as many columns as the variable holds, here 20, which cuts the path after its
    // date part.
    EXPECT_EQ(read_fmt("(A7,1X,A8,T19,A)", line, ref, tag, path), 0);
    EXPECT_EQ(ref.view(), "     12");
    EXPECT_EQ(tag.view(), "T12     ");
    EXPECT_EQ(path.view(), "/A/B/FLOW/01JAN2000/");
    // A column given in two places with a leading blank.
    EXPECT_EQ(read_fmt("(A7,T 9,A)", line, ref, tag), 0);
    EXPECT_EQ(tag.view(), "T12     ");

    FixedText<5> wide;
    FixedText<3> narrow;
    // A field wider than its variable keeps the right-hand end when reading, the opposite of
    // writing, where A3 keeps the first three characters.
    EXPECT_EQ(read_fmt("(A3,A5)", "abcdefgh", wide, narrow), 0);
    EXPECT_EQ(wide.view(), "abc  ");   // narrower field: blanks on the right
    EXPECT_EQ(narrow.view(), "fgh");   // wider field: its last characters
}

// The line is written and read with the same layout, so both directions have to agree on all
// columns: 6 + 15 + 15 + 45 + 20 = 101. The values are exact with three decimals, which is why the
// round trip can be compared for equality. The array takes three of the items in either direction.
TEST(LayoutReadTest, MixedLineWithArrays) {
    // A bin line: number, count, 15 skipped columns, values, two dates.
    std::string line = fmt("(I6,F15.3,15X,3F15.3,2A10)", 4, 120.0, 1.25, -2.5, 1e4,
                           " 01JAN2000", " 31DEC2000")[0];
    int32_t bin = 0;
    float count = 0;
    std::array<float, 3> values{};
    FixedText<10> d1;
    FixedText<10> d2;
    EXPECT_EQ(read_fmt("(I6,F15.3,15X,3F15.3,2A10)", line, bin, count, values, d1, d2), 0);
    EXPECT_EQ(bin, 4);
    EXPECT_EQ(count, 120.0f);
    EXPECT_THAT(values, ElementsAre(1.25f, -2.5f, 1e4f));
    EXPECT_EQ(d1.view(), " 01JAN2000");
    EXPECT_EQ(d2.view(), " 31DEC2000");
}

// read_fmt has just one line to work on. It runs out at a '/' with an item still waiting, and also
// when "(I3)" has to start over for a second item, since starting over means a new line. Items
// read before that point are kept.
TEST(LayoutReadTest, NeedingAFurtherLineFails) {
    int32_t a = 0;
    int32_t b = 0;
    EXPECT_EQ(read_fmt("(I3,/,I3)", "  1  2", a, b), kLayoutLineEnd);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(read_fmt("(I3)", "  1  2", a, b), kLayoutLineEnd);
    EXPECT_EQ(read_fmt("(I3,/)", "  7", a), 0);  // nothing left to read on the next line
    EXPECT_EQ(a, 7);
}

// Programming errors stop the program with a message naming the layout.

TEST(LayoutDeathTest, MalformedLayoutsStop) {
    // Each entry breaks one layout rule, such as a missing or zero width, a zero repeat count,
    // more digits than columns, or text after the closing parenthesis. EXPECT_DEATH runs the call
    // in a child process, so the loop goes on after each stop.
    for (const char* bad :
         {"I5", "(I5", "(I5,)", "(Q5)", "(F5)", "(I0)", "(0I5)", "('abc)", "(E8.0)", "(I5.6)",
          "(I5) x", "(T0)", "(3'x')", "(I5 I5)", "(BZ,I5)", "(1P,F5.1)"}) {
        EXPECT_DEATH(fmt(bad, 1), "Layout error: .* in layout") << bad;
    }
}

TEST(LayoutDeathTest, ItemOfTheWrongKindStops) {
    EXPECT_DEATH(fmt("(I5)", 1.5), "item 1 is a real, which I cannot take");
    EXPECT_DEATH(fmt("(I2,A)", 1, 2), "item 2 is an integer, which A cannot take");
    EXPECT_DEATH(fmt("(F5.1)", "x"), "item 1 is a text");
    // A layout without a data code can never use up an item, so starting over for it would go on
    // forever; it has to stop instead.
    EXPECT_DEATH(fmt("(' X')", 1), "no data item");
    float f = 0;
    EXPECT_DEATH(read_fmt("(I5)", "1", f), "is a real");
    // Quoted text is valid for writing only, so the same layout can be right for fmt and an error
    // for read_fmt.
    EXPECT_DEATH(read_fmt("(' X',I5)", "1", f), "quoted text");
}

// A layout from outside the program is checked instead of stopping it.
TEST(LayoutChecked, MalformedLayoutsAndMismatchedItemsAreRefused) {
    struct Case {
        std::string_view layout;
        LayoutItem item;
        bool ok;
        std::string_view line;
    };
    // The refused rows mix two causes: layouts that cannot be parsed, and well-formed ones that do
    // not suit the item, such as A8 or I5 for a real and 'X' with no place for data. Both give the
    // same false result.
    const Case cases[] = {
        {"(F11.3)", 12.34567, true, "     12.346"},
        {"(I5)", int64_t{12}, true, "   12"},
        {"(F5.1,'X')", 1.0, true, "  1.0X"},
        {"F5.1", 1.0, false, ""},
        {"(F5.1", 1.0, false, ""},
        {"(F5)", 1.0, false, ""},
        {"('abc", 1.0, false, ""},
        {"(A8)", 1.0, false, ""},
        {"(I5)", 1.0, false, ""},
        {"('X')", 1.0, false, ""},
        {"(Q5)", 1.0, false, ""},
        {"(0F5.1)", 1.0, false, ""},
        {"", 1.0, false, ""},
    };
    for (const Case& c : cases) {
        // The old line shows that the output is replaced, not appended to, on success and emptied
        // on refusal, so no stale text can pass for a result.
        std::vector<std::string> lines{"old"};
        EXPECT_EQ(fmt_lines_checked(c.layout, std::span(&c.item, 1), lines), c.ok) << c.layout;
        if (c.ok) {
            EXPECT_THAT(lines, ::testing::ElementsAre(std::string(c.line))) << c.layout;
        } else {
            EXPECT_TRUE(lines.empty()) << c.layout;
        }
    }
}

}  // namespace
