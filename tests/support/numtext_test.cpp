/*
 * Checks the conversions between numbers and fixed-width text fields, a field being given by its
 * 1-based start position p and its width w. The writers fill the field in place and put stars
 * there when the value cannot be shown. The readers return the value, and those with a status
 * argument set it to 0 or to -1, where -1 comes with a returned value of -1. Cases sit in tables
 * run by a loop that prints the inputs, so a failing row can be told from the others.
 */
#include "support/numtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(NumText, ItotxtWritesRightJustifiedOrStars) {
    struct Case { int32_t value; int p; int w; std::string result; };
    // The field for p=3, w=5 is positions 3 to 7, so 12 gets three blanks before it. INT32_MIN
    // takes 11 characters with its sign: width 11 holds it and width 10 gives stars. A width of
    // zero or less writes nothing.
    const Case cases[] = {
        {-12, 1, 3, "-12#########"},
        {123, 1, 2, "**##########"},
        {5, 1, 0, "############"},
        {5, 1, -3, "############"},
        {12, 3, 5, "##   12#####"},
        {0, 1, 1, "0###########"},
        {INT32_MIN, 1, 11, "-2147483648#"},
        {INT32_MIN, 1, 10, "**********##"},
        {INT32_MAX, 2, 11, "# 2147483647"},
    };
    for (const auto& c : cases) {
        std::string text(12, '#');
        ITOTXT(c.value, text, c.p, c.w);
        EXPECT_EQ(text, c.result) << c.value << " p=" << c.p << " w=" << c.w;
    }

    // The value would fit, yet a width of 120 gives stars; the ten marks left show that the fill
    // stops at the field's end.
    std::string wide(130, '#');
    ITOTXT(7, wide, 1, 120);
    EXPECT_EQ(wide, std::string(120, '*') + std::string(10, '#'));
}

TEST(NumText, WritersNeverWriteOutsideTheText) {
    // The text is the first 10 positions of a larger buffer; a field running
    // past its end (or starting before it) gets "*" only on its in-text part.
    struct Case { int p; int w; std::string result; };
    // With p=8, w=5 the field is positions 8 to 12, of which 8 to 10 lie in the text: three stars.
    // With p=0, w=3 only positions 1 and 2 do.
    const Case cases[] = {
        {8, 5, "#######***@@@@@"},
        {0, 3, "**########@@@@@"},
        {11, 3, "##########@@@@@"},
    };
    for (const auto& c : cases) {
        std::string buf = "##########@@@@@";
        const std::span<char> text = std::span<char>(buf).first(10);
        ITOTXT(1, text, c.p, c.w);
        EXPECT_EQ(buf, c.result) << "ITOTXT p=" << c.p << " w=" << c.w;
        // The same length as before, so the string keeps its storage and text still views it; a
        // longer literal could move the buffer and leave the span dangling.
        buf = "##########@@@@@";
        RTOTXT(1.0F, text, c.p, c.w, 1);
        EXPECT_EQ(buf, c.result) << "RTOTXT p=" << c.p << " w=" << c.w;
    }
}

TEST(NumText, TxttoiReadsIntegerFields) {
    struct Case { std::string text; int p; int w; int32_t value; int status; };
    // The last two rows share one 60-character text: width 50 is read and width 51 refused,
    // although both fields lie inside the text.
    const Case cases[] = {
        {" 12", 1, 3, 12, 0},
        {"AB123CD", 3, 3, 123, 0},
        {"   ", 1, 3, 0, 0},            // all blank reads 0
        {" -1 2", 1, 5, -12, 0},        // blanks inside are ignored
        {"- 12", 1, 4, -12, 0},
        {"+7", 1, 2, 7, 0},
        {"2147483647", 1, 10, INT32_MAX, 0},
        {"-2147483648", 1, 11, INT32_MIN, 0},
        {"1A2", 1, 3, -1, -1},
        {"x", 1, 1, -1, -1},
        {"-", 1, 1, -1, -1},            // a lone sign is no number
        {"1-2", 1, 3, -1, -1},
        {"--1", 1, 3, -1, -1},
        {"1.0", 1, 3, -1, -1},
        {"2147483648", 1, 10, -1, -1},  // beyond 32 bits
        {"-2147483649", 1, 11, -1, -1},
        {"99999999999999999999999", 1, 23, -1, -1},
        {"123", 2, 3, -1, -1},          // field runs past the text
        {"123", 0, 2, -1, -1},
        {"123", 1, 0, -1, -1},
        {"1" + std::string(59, ' '), 1, 51, -1, -1},
        {"1" + std::string(59, ' '), 1, 50, 1, 0},
    };
    for (const auto& c : cases) {
        // Neither valid status, so a call that leaves status unset fails the check.
        int status = -9;
        EXPECT_EQ(TXTTOI(c.text, c.p, c.w, status), c.value) << '"' << c.text << "\" " << c.p << ',' << c.w;
        EXPECT_EQ(status, c.status) << '"' << c.text << "\" " << c.p << ',' << c.w;
    }
}

TEST(NumText, FldtoiReadsWholeText) {
    struct Case { std::string text; int32_t value; };
    // There is no status here, so -1 alone marks a bad text. Blanks read 0, but an empty text
    // gives -1.
    const Case cases[] = {{"  42", 42}, {"4 2", 42}, {"-7 ", -7}, {"   ", 0}, {"abc", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(FLDTOI(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumText, RtotxtWritesFixedPoint) {
    struct Case { float value; int w; int d; std::string result; };
    // The width counts sign and point: 9.996 with two decimals rounds to 10.00, which needs five
    // positions, so width 4 gives stars.
    const Case cases[] = {
        {3.14159F, 8, 2, "    3.14"},
        {3.14159F, 8, 8, "********"},   // no room for the point
        {0.5F, 5, 2, " 0.50"},
        {0.5F, 3, 2, ".50"},            // the leading 0 goes only when needed
        {-0.5F, 5, 2, "-0.50"},
        {-0.5F, 4, 2, "-.50"},
        {-0.001F, 6, 2, " -0.00"},
        {2.5F, 4, 0, "  2."},           // no decimals still writes the point
        {9.996F, 5, 2, "10.00"},        // rounding carries into a new digit
        {9.996F, 4, 2, "****"},
        {-123.456F, 8, 1, "  -123.5"},
        {1.0e30F, 10, 1, "**********"},
        {1.0F, 5, -1, "*****"},
        {1.0F, 5, 5, "*****"},
        {std::numeric_limits<float>::quiet_NaN(), 6, 2, "******"},
        {std::numeric_limits<float>::infinity(), 6, 2, "******"},
    };
    for (const auto& c : cases) {
        std::string text(static_cast<std::size_t>(c.w), '#');
        RTOTXT(c.value, text, 1, c.w, c.d);
        EXPECT_EQ(text, c.result) << c.value << " F" << c.w << '.' << c.d;
    }

    std::string text = "##########";
    RTOTXT(1.0F, text, 3, 0, 0);
    EXPECT_EQ(text, "##########");
    RTOTXT(1.0F, text, 3, 5, 1);
    EXPECT_EQ(text, "##  1.0###");

    std::string wide(105, '#');
    RTOTXT(1.0F, wide, 1, 100, 2);
    EXPECT_EQ(wide, std::string(100, '*') + "#####");
}

TEST(NumText, TxttorReadsRealFields) {
    struct Case { std::string text; float value; int status; };
    // Failure is decided by range too: 1E39 exceeds the largest float and is refused, while a
    // value too small for a float is accepted as 0.
    const Case cases[] = {
        {"-1.5", -1.5F, 0},
        {"1.0E5", 100000.0F, 0},
        {"12", 12.0F, 0},
        {"+7", 7.0F, 0},
        {" 1 2", 12.0F, 0},             // blanks inside are ignored
        {"5.", 5.0F, 0},
        {".5", 0.5F, 0},
        {"0.1", 0.1F, 0},
        {" -2.5E1 ", -25.0F, 0},
        {"1 E 2", 100.0F, 0},
        {"   ", 0.0F, 0},                // all blank
        {"", 0.0F, 0},                   // empty field
        {"0." + std::string(60, '0') + "1", 0.0F, 0},  // too small: reads as zero
        {"1.0E-5", -1.0F, -1},           // sign after the first non-blank
        {"1-2", -1.0F, -1},
        {"1.2.3", -1.0F, -1},
        {"E5", -1.0F, -1},
        {" E5", -1.0F, -1},
        {"1E", -1.0F, -1},
        {".", -1.0F, -1},
        {"+", -1.0F, -1},
        {"-", -1.0F, -1},
        {"-.", -1.0F, -1},
        {"1.5e3", -1.0F, -1},            // lower-case exponent letter
        {"1E2.5", -1.0F, -1},
        {"1E2E3", -1.0F, -1},
        {"1,5", -1.0F, -1},
        {"1E39", -1.0F, -1},             // beyond single precision
    };
    for (const auto& c : cases) {
        int status = -9;
        // The field is the whole text, so the empty text is a field of width 0.
        EXPECT_EQ(TXTTOR(c.text, 1, static_cast<int>(c.text.size()), status), c.value) << '"' << c.text << '"';
        EXPECT_EQ(status, c.status) << '"' << c.text << '"';
    }
}

TEST(NumText, TxttorFieldBounds) {
    struct Case { std::string text; int p; int w; float value; int status; };
    // Width 0 reads as 0 with status 0, where TXTTOI refuses it. Width 99 is the widest field
    // accepted here; 100 is refused even though the text has 101 characters.
    const Case cases[] = {
        {"AB3.5CD", 3, 3, 3.5F, 0},     // characters outside the field do not count
        {"12", 1, 0, 0.0F, 0},
        {"12", 0, 2, -1.0F, -1},
        {"12", 1, -1, -1.0F, -1},
        {"12", 2, 5, -1.0F, -1},        // runs past the text
        {std::string(100, ' ') + "1", 1, 100, -1.0F, -1},
        {std::string(98, ' ') + "1", 1, 99, 1.0F, 0},
    };
    for (const auto& c : cases) {
        int status = -9;
        EXPECT_EQ(TXTTOR(c.text, c.p, c.w, status), c.value) << c.p << ',' << c.w;
        EXPECT_EQ(status, c.status) << c.p << ',' << c.w;
    }
}

}  // namespace
