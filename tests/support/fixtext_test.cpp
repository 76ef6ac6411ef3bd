/*
 * Checks fixed-width text routines by running small tables of inputs against literal results.
 * Positions count from 1 and 0 stands for "nothing found", which lets an empty or all-blank text
 * go through the same calls as a filled one. Routines that change text do so in place and keep its
 * length, so the expected strings show untouched and blanked positions too. The tests share no
 * state and can run in any order.
 */
#include "support/fixtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The result is a position from 1, so it doubles as the length without trailing blanks: "   A"
// gives 4 because leading blanks still count.
TEST(FixText, NblastFindsLastNonBlank) {
    struct Case { std::string text; int last; };
    const Case cases[] = {
        {"", 0}, {"    ", 0}, {"AB  ", 2}, {"A", 1}, {"   A", 4},
        {"A\t  ", 2},  // only the space character is a blank
    };
    for (const auto& c : cases) EXPECT_EQ(NBLAST(c.text), c.last) << '"' << c.text << '"';
}

// The three searches have one signature, so a function pointer in the table selects the routine.
// Windows as long as the pattern move one position at a time, not one pattern length. BKNOT on
// "ABXAB" compares "AB" at 4, which matches, then "XA" at 3, which differs, and returns 3. FWNOT
// does this from the front: in "ABABX" the window at 2 is "BA", so it stops there. An empty
// pattern or one longer than the text gives 0.
TEST(FixText, PatternSearches) {
    using Search = int (*)(std::string_view, std::string_view);
    struct Case { const char* name; Search fn; std::string text; std::string pattern; int pos; };
    const Case cases[] = {
        {"BKNOT", BKNOT, "ABXAB", "AB", 3},
        {"BKNOT", BKNOT, "ABAB", "AB", 2},  // overlapping sub-field "BA"
        {"BKNOT", BKNOT, "ABAB", "ABAB", 0},
        {"BKNOT", BKNOT, "AB  ", " ", 2},
        {"BKNOT", BKNOT, "   ", " ", 0},
        {"BKNOT", BKNOT, "A", "AB", 0},
        {"BKNOT", BKNOT, "ABC", "", 0},
        {"BKFIND", BKFIND, "ABXAB", "AB", 4},
        {"BKFIND", BKFIND, "AAA", "AA", 2},
        {"BKFIND", BKFIND, "XYZ", "Q", 0},
        {"BKFIND", BKFIND, "A", "AB", 0},
        {"BKFIND", BKFIND, "ABC", "", 0},
        {"FWNOT", FWNOT, "  A", " ", 3},
        {"FWNOT", FWNOT, "ABABX", "AB", 2},
        {"FWNOT", FWNOT, "   ", " ", 0},
        {"FWNOT", FWNOT, "ABC", "", 0},
        {"FWNOT", FWNOT, "", "A", 0},
        {"FWNOT", FWNOT, "A", "AB", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.text, c.pattern), c.pos)
            << c.name << "(\"" << c.text << "\", \"" << c.pattern << "\")";
}

TEST(FixText, CaseChangesOnlyAsciiLetters) {
    // The characters '`', '{', '@' and '[' sit directly beside the letter ranges in ASCII, so a
    // bound that is off by one would change them. Byte 0xE9 must pass unchanged whatever the sign
    // of char.
    std::string text = "az`{AZ@[09\xe9 m";
    TOUPPR(text);
    EXPECT_EQ(text, "AZ`{AZ@[09\xe9 M");
    TOLOWR(text);
    EXPECT_EQ(text, "az`{az@[09\xe9 m");
}

// The arguments are a start and a length; the results are the first non-blank position, counted in
// the whole text, and the trimmed length. Start 4 with length 3 in "  AB C  " covers "B C", giving
// 4 and 3 with the inner blank kept. Start 0 with length 3 covers positions 0 to 2, of which 1 and
// 2 exist, so " AB" gives 2 and 1.
TEST(FixText, SubtrmGivesTrimmedExtent) {
    struct Case { std::string text; int f; int n; int first; int count; };
    const Case cases[] = {
        {"  AB C  ", 1, 8, 3, 4},
        {"  AB C  ", 4, 3, 4, 3},
        {"XX    YY", 3, 4, 0, 0},   // all-blank sub-field
        {"ABC", 1, 0, 0, 0},
        {"ABC", 2, -1, 0, 0},
        {"  AB", 3, 10, 3, 2},      // runs past the end: clipped
        {" AB", 0, 3, 2, 1},        // starts before the text: clipped
        {"AB", 5, 2, 0, 0},
    };
    for (const auto& c : cases) {
        // No valid result is -9, so a row expecting 0 also proves that both outputs were written.
        int first = -9;
        int count = -9;
        SUBTRM(c.text, c.f, c.n, first, count);
        EXPECT_EQ(first, c.first) << '"' << c.text << "\" " << c.f << ',' << c.n;
        EXPECT_EQ(count, c.count) << '"' << c.text << "\" " << c.f << ',' << c.n;
    }
}

// The second output is the last position, not a length: the text that gives 3 and 4 in SUBTRM
// gives 3 and 6 here.
TEST(FixText, NbspanGivesBothEnds) {
    int first = -1;
    int last = -1;
    NBSPAN("  AB C  ", first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 6);
    NBSPAN("    ", first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

// The sign of count sets the direction and its size the number of positions, start included. From
// 10 by -4 the scan meets '9', '8', '7', '6', so set "58" stops at position 9 with which = 2.
TEST(FixText, ScaninFindsFirstInScanOrder) {
    // Positions 1..13 hold '0'..'9', 'A', 'B', 'C'.
    const std::string digits = "0123456789ABC";
    struct Case {
        std::string text; int start; int count; std::string set; int set_start; int set_len;
        int pos; int which;
    };
    // The requested set length decides how which is counted. Length 1 gives the place in the whole
    // set text, so '-' in "XY-Z" gives 3. A longer request counts within the run: "AB" from 2 for
    // 5 is clipped to "B" yet gives 1, not 2.
    const Case cases[] = {
        {digits, 1, 0, "5", 1, 1, 0, 0},           // count 0 scans nothing
        {"AB-CD", 1, 5, "XY-Z", 3, 1, 3, 3},        // one-character set: which = its start
        {"AB-C/", 1, 5, "/-", 1, 2, 3, 2},          // place in the set
        {digits, 10, -4, "58", 1, 2, 9, 2},         // looks at 10, 9, 8, 7
        {digits, 10, -4, "5", 1, 1, 0, 0},          // 6 is outside the range
        {digits, 10, -4, "8", 1, 1, 9, 1},
        {digits, 7, 4, "98", 1, 2, 9, 2},           // scan order, not set order
        {digits, 1, 13, "XAXA", 2, 3, 11, 1},       // first place of a repeated character
        {digits, 1, 13, "5", 1, 0, 0, 0},           // empty set
        {digits, 12, 10, "C", 1, 1, 13, 1},         // range clipped at the end
        {digits, 3, -10, "0", 1, 1, 1, 1},          // range clipped at the start
        {digits, 20, 5, "C", 1, 1, 0, 0},           // range wholly outside
        {digits, 1, 13, "AB", 2, 5, 12, 1},         // set run clipped to the set text
    };
    for (const auto& c : cases) {
        int which = -9;
        EXPECT_EQ(SCANIN(c.text, c.start, c.count, c.set, c.set_start, c.set_len, which), c.pos)
            << c.text << " from " << c.start << " by " << c.count << " set " << c.set;
        EXPECT_EQ(which, c.which) << c.text << " from " << c.start << " set " << c.set;
    }
}

// Range and direction work as in SCANIN, but the scan stops at the first character missing from
// the set. Going back from the end over blanks finds the last non-blank: "AB   " gives 2. A range
// made up of set characters gives 0.
TEST(FixText, ScanexFindsFirstOutsideSet) {
    struct Case { std::string text; int start; int count; std::string set; int set_len; int pos; };
    const Case cases[] = {
        {"   AB", 1, 5, " ", 1, 4},
        {"AB   ", 5, -5, " ", 1, 2},
        {"--/-X", 1, 5, "/-", 2, 5},
        {"--/-X", 1, 4, "/-", 2, 0},
        {"AB", 1, 0, " ", 1, 0},
        {"  AB", 1, 9, " ", 1, 3},   // clipped range
    };
    for (const auto& c : cases)
        EXPECT_EQ(SCANEX(c.text, c.start, c.count, c.set, 1, c.set_len), c.pos)
            << c.text << " from " << c.start << " by " << c.count;
}

// REPCHR fills with the first character of its second argument and ignores the rest; an empty
// argument fills with blanks.
TEST(FixText, FillRoutines) {
    std::string text = "abc";
    REPCHR(text, "XYZ");
    EXPECT_EQ(text, "XXX");
    REPCHR(text, "");
    EXPECT_EQ(text, "   ");
    text = "abc";
    BLKFIL(text);
    EXPECT_EQ(text, "   ");
}

TEST(FixText, LjustMovesTrimmedFieldAndBlanksTheRest) {
    std::string text = "   AB";
    LJUST(text, 1, 5, 1);
    EXPECT_EQ(text, "AB   ");

    // The target field is as long as the source field, here positions 3 to 8. "XY" lands on 3 and
    // 4, 5 to 8 become blank, and "12" and "90" lie outside and stay.
    std::string target = "1234567890";
    LJUST("  XY  ", 1, 6, target, 3);
    EXPECT_EQ(target, "12XY    90");

    target = "1234567890";
    LJUST("      ", 1, 6, target, 3);
    EXPECT_EQ(target, "12      90");
}

TEST(FixText, LjustSameTextOverlappingFields) {
    // The field moves one place right over itself: a plain forward copy would
    // smear its first character.
    std::string text = "ABC   ";
    // Only the target field, positions 2 to 4, is written, so position 1 keeps its 'A' although
    // the content moved away from it.
    LJUST(text, 1, 3, 2);
    EXPECT_EQ(text, "AABC  ");
}

TEST(FixText, LjustKeepsLongContentAndStaysInsideTarget) {
    std::string source(250, ' ');
    // Index 229 is position 230, inside the field 201 to 250. Its 29 leading blanks are dropped
    // before the 50-position field is cut to the ten of the target, so 'Z' survives.
    source[229] = 'Z';
    std::string target(10, '#');
    LJUST(source, 201, 50, target, 1);
    EXPECT_EQ(target, "Z" + std::string(9, ' '));

    std::string buf = "1234567890";
    // The field's third position needs a blank at 6, beyond the span, so the '6' in the underlying
    // buffer must remain.
    LJUST(" AB", 1, 3, std::span<char>(buf).first(5), 4);  // field 4..6 of a 5-position text
    EXPECT_EQ(buf, "123AB67890");
}

// The number of trailing blanks is the distance moved: " A B    " has four, which join its one
// leading blank to make five.
TEST(FixText, RjustMovesContentToTheEnd) {
    struct Case { std::string text; std::string result; };
    const Case cases[] = {
        {"AB      ", "      AB"},
        {" A B    ", "     A B"},  // leading blanks move with the content
        {"      AB", "      AB"},
        {"    ", "    "},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        RJUST(text);
        EXPECT_EQ(text, c.result) << '"' << c.text << '"';
    }

    std::string long_text(200, ' ');
    long_text.replace(0, 150, std::string(150, 'x'));
    RJUST(long_text);
    EXPECT_EQ(long_text, std::string(50, ' ') + std::string(150, 'x'));
}

// Positions after the copied characters are not blanked, so a caller has to use count to know
// where the result ends. With a full target the copy stops and count is the number stored, 3 of
// the 4 non-blanks here.
TEST(FixText, NoblnkCopiesNonBlanksUntilTargetFull) {
    std::string target = "##########";
    int count = -1;
    NOBLNK("AB CD EFG", target, count);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(target, "ABCDEFG###");

    target = "###";
    NOBLNK("A B C D", target, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(target, "ABC");
}

// The values 1.0, 1.5 and 0.5 are exact in binary, so the difference equals the tolerance without
// rounding error. NaN must compare unequal, which a test written as "not greater than the
// tolerance" would get wrong.
TEST(FixText, EqtolIncludesTheBound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float a; float b; float tol; bool eq; };
    const Case cases[] = {
        {1.0F, 1.5F, 0.5F, true}, {1.0F, 1.6F, 0.5F, false}, {2.0F, 1.5F, 0.5F, true},
        {3.0F, 3.0F, 0.0F, true}, {nan, 1.0F, 1.0F, false},
    };
    for (const auto& c : cases) EXPECT_EQ(EQTOL(c.a, c.b, c.tol), c.eq) << c.a << ' ' << c.b;
}

}  // namespace
