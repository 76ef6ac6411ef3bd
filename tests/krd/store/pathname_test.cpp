/*
 * Checks the routines that take a seven-slash pathname apart and put it together: validating it,
 * finding the columns of its six parts, splitting it into fixed-width texts, building it from
 * parts, and setting parts from text such as "A=BASIN,C=FLOW". Where many inputs share one check,
 * a table of cases feeds a parameterised test, and small helpers wrap the calls with many output
 * arguments. Outputs are usually preset to a value no case expects (status 99, text "OLD", fill
 * 'x'), so a routine that leaves one untouched is noticed. Columns and positions count from 1, and
 * a negative status means the pathname was refused.
 */
#include "krd/store/pathname.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "krd/store/message_capture.h"
#include "support/fixtext.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------- ZPVALD

struct ValidCase {
    std::string path;
    // Zero is valid and a negative value names the check that failed. A positive value is the
    // count or place of something replaced without an error: the null case expects 6 and no
    // messages.
    int status;
    // Compared whole and in order, so both the wording and the number of lines are fixed. An empty
    // list also demands silence.
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ValidCase; otherwise a failure prints the parameter as raw bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ZpvaldTable : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ZpvaldTable, StatusAndReport) {
    const ValidCase& c = GetParam();
    KrdMessageCapture messages(4);
    // Copied because ZPVALD writes into its text (nulls become blanks) and the parameter is const.
    std::string path = c.path;
    int status = 99;
    ZPVALD(path, static_cast<int32_t>(path.size()), status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(messages.lines(), c.messages);
}

// The case below takes the first 393 characters: a slash, 390 letters and two slashes. That is one
// over the limit of 392 while still beginning and ending with a slash, so the length check is the
// one that answers.
const std::string kLong = "/" + std::string(390, 'A') + "/" + "//////";  // 397 characters

// Several inputs break more than one rule and so fix which status wins. "//////" has six slashes
// and six characters and gives -4, not -3; the 393-character text has three slashes and gives -5,
// not -3. The empty text gives -4 and has no third line, since there is nothing to echo. In
// "/A/B/C/D/E/F\x7f/" twelve characters come before the bad one, hence position 13. The over-long
// text is echoed only up to 392 characters.
INSTANTIATE_TEST_SUITE_P(
    Paths, ZpvaldTable,
    ::testing::Values(
        ValidCase{"/A/B/C/D/E/F/", 0, {}},
        ValidCase{"/A/B/C/D/E/F",
                  -2,
                  {" Invalid Pathname Given;  Status:  -2", " Pathname does not end with a slash:",
                   " /A/B/C/D/E/F"}},
        ValidCase{"A/B/C/D/E/F/",
                  -1,
                  {" Invalid Pathname Given;  Status:  -1", " Pathname does not begin with a slash:",
                   " A/B/C/D/E/F/"}},
        ValidCase{"//////",
                  -4,
                  {" Invalid Pathname Given;  Status:  -4",
                   " The pathname contains less than 7 characters;  Length:    6", " //////"}},
        ValidCase{"",
                  -4,
                  {" Invalid Pathname Given;  Status:  -4",
                   " The pathname contains less than 7 characters;  Length:    0"}},
        ValidCase{"/A/B/C/D/E/F/G/",
                  -3,
                  {" Invalid Pathname Given;  Status:  -3", " The pathname does not contain 7 slashes:",
                   " /A/B/C/D/E/F/G/"}},
        ValidCase{"/A\tB/C/D/E/F/",
                  -6,
                  {" Invalid Pathname Given;  Status:  -6", " The pathname contains an invalid character:",
                   " Decimal Value:   9,  position:  3", " /A\tB/C/D/E/F/"}},
        ValidCase{"/A/B/C/D/E/F\x7f/",
                  -6,
                  {" Invalid Pathname Given;  Status:  -6", " The pathname contains an invalid character:",
                   " Decimal Value: 127,  position: 13", " /A/B/C/D/E/F\x7f/"}},
        ValidCase{std::string("/A") + '\0' + "/B/C/D/E/F/", 6, {}},
        ValidCase{kLong.substr(0, 393),
                  -5,
                  {" Invalid Pathname Given;  Status:  -5",
                   " The pathname contains more than 392 characters;  Length:    393",
                   " " + kLong.substr(0, 392)}}));

TEST(Zpvald, NullBecomesBlankAndCountsTowardsOtherChecks) {
    KrdMessageCapture messages(4);
    // The null is appended as a single char because a string literal converted to std::string
    // would end at it.
    std::string path = std::string("/A") + '\0' + "/B/C/D/E/F/";
    int status = 0;
    ZPVALD(path, static_cast<int32_t>(path.size()), status);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(path, "/A /B/C/D/E/F/");

    // A null does not hide a wrong slash count, nor an invalid character after it.
    std::string eight = std::string("/A") + '\0' + "/B/C/D/E/F/G/";
    // Eight slashes: the null was replaced, but -3 takes the place of the status 6 that the null
    // alone would give.
    ZPVALD(eight, static_cast<int32_t>(eight.size()), status);
    EXPECT_EQ(status, -3);
    // The null stands where a slash would be, so this text has just six slashes as well as a tab.
    // Expecting -6 shows that an invalid character outranks the slash count.
    std::string tab_after = std::string("/A") + '\0' + "B/C\t/D/E/F/";
    ZPVALD(tab_after, static_cast<int32_t>(tab_after.size()), status);
    EXPECT_EQ(status, -6);
}

// The same refusal that writes three lines at level 4 writes none at level 2, while the status is
// still returned.
TEST(Zpvald, QuietBelowLevelThreeAndChecksOnlyNpathCharacters) {
    KrdMessageCapture messages(2);
    std::string path = "/A/B/C/D/E/F";
    int status = 0;
    ZPVALD(path, static_cast<int32_t>(path.size()), status);
    EXPECT_EQ(status, -2);
    EXPECT_THAT(messages.lines(), IsEmpty());

    std::string longer = "/A/B/C/D/E/F/GHI";
    // Character 13 is the seventh slash, so the trailing "GHI" is outside the checked range and
    // the text counts as valid.
    ZPVALD(longer, 13, status);
    EXPECT_EQ(status, 0);
    // npath past the text's end reads blanks there: no slash at npath.
    std::string shorter = "/A/B/C/D/E/F/";
    ZPVALD(shorter, 20, status);
    EXPECT_EQ(status, -2);
}

// ---------------------------------------------------------------- ZPPOSN

struct Positions {
    // One-based, inclusive columns. An empty part has first and last both on the slash that closes
    // it, so last - first + 1 would give 1; only length tells an empty part from a one-character
    // part.
    std::array<int32_t, 6> first{}, last{}, length{};
    int status = 99;
};

// Starts from fresh zeros on every call, so a part that was not found shows length 0 and not a
// value from an earlier pathname.
Positions posn(std::string_view path) {
    Positions p;
    ZPPOSN(path, p.first, p.last, p.length, p.status);
    return p;
}

TEST(Zpposn, PartColumns) {
    const Positions p = posn("/A//CCC/D/E/F/   ");
    EXPECT_EQ(p.status, 0);
    // The second part is empty: the slashes at columns 3 and 4 enclose nothing, which gives first
    // 4, last 4, length 0. "CCC" then fills columns 5 to 7.
    EXPECT_THAT(p.first, ElementsAre(2, 4, 5, 9, 11, 13));
    EXPECT_THAT(p.last, ElementsAre(2, 4, 7, 9, 11, 13));
    EXPECT_THAT(p.length, ElementsAre(1, 0, 3, 1, 1, 1));

    // Text before the first slash and after the seventh is ignored.
    const Positions lead = posn("XY/A/B/C/D/E/F/GH");
    EXPECT_EQ(lead.status, 0);
    EXPECT_THAT(lead.first, ElementsAre(4, 6, 8, 10, 12, 14));
}

TEST(Zpposn, FewerThanSevenSlashesKeepsPartsFound) {
    const Positions p = posn("/AA/B/C/D/E/F");
    EXPECT_EQ(p.status, -1);
    // Six slashes close five parts. The final "F" has no slash after it, so its length stays 0
    // even though the text is there.
    EXPECT_THAT(p.length, ElementsAre(2, 1, 1, 1, 1, 0));
    EXPECT_EQ(posn("no slash").status, -1);
    EXPECT_EQ(posn("").status, -1);
    EXPECT_EQ(posn("//////").status, -1);
    // Seven slashes with nothing between them are six empty parts, which is a success; one slash
    // fewer is not.
    EXPECT_EQ(posn("///////").status, 0);
}

// ---------------------------------------------------------------- ZPSPLT

struct Split {
    // Eight characters wide on purpose, so that a longer part has to be cut.
    std::array<FixedText<8>, 6> part;
    std::array<int32_t, 6> len{};
    int status = 99;
};

// ZPSPLT takes each text followed by its length, six pairs in part order, then the pathname and
// the number of its characters to look at.
Split split(std::string_view path, int32_t npath) {
    Split s;
    ZPSPLT(s.part[0].span(), s.len[0], s.part[1].span(), s.len[1], s.part[2].span(), s.len[2],
           s.part[3].span(), s.len[3], s.part[4].span(), s.len[4], s.part[5].span(), s.len[5], path,
           npath, s.status);
    return s;
}

TEST(Zpsplt, PartsAreCutToTheirTextsLengthsStayTrue) {
    const Split s = split("/BASIN/LOCATIONX2/FLOW//1DAY/OBS/", 33);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.part[0], "BASIN");
    EXPECT_EQ(s.part[1], "LOCATION");  // 10 characters into 8
    EXPECT_EQ(s.part[3], "");
    EXPECT_EQ(s.part[5], "OBS");
    // The second length is 10 although its text holds 8, so a caller can detect the cut by
    // comparing the length with the width of its own text.
    EXPECT_THAT(s.len, ElementsAre(5, 10, 4, 0, 4, 3));
}

TEST(Zpsplt, BlankOrCutPathnameFails) {
    const Split blank = split("        ", 8);
    EXPECT_EQ(blank.status, -1);
    EXPECT_THAT(blank.len, ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(blank.part[0], "");

    // npath shorter than the text: the last slash is not seen.
    const Split cut = split("/A/B/C/D/E/F/", 12);
    EXPECT_EQ(cut.status, -1);
    EXPECT_EQ(cut.part[4], "E");
    // "F" is character 12 and within npath, but no slash closes it, so it is not delivered.
    EXPECT_EQ(cut.part[5], "");
}

// ---------------------------------------------------------------- ZPFORM / ZPFRMN

struct FormCase {
    std::array<std::string, 6> parts;
    // Size of the output text, which limits how much of the parts can be kept.
    std::size_t out_size;
    std::string expect;  // the text up to npath
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.expect; }

class ZpformTable : public ::testing::TestWithParam<FormCase> {};

TEST_P(ZpformTable, BuildsSevenSlashes) {
    const FormCase& c = GetParam();
    // Filled with 'x' so that the check for blanks after npath fails if the routine leaves the
    // tail unwritten.
    std::string out(c.out_size, 'x');
    int32_t npath = -1;
    const auto& p = c.parts;
    ZPFORM(p[0], p[1], p[2], p[3], p[4], p[5], out, npath);
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(npath)), c.expect);
    EXPECT_EQ(out.find_first_not_of(' ', static_cast<std::size_t>(npath)), std::string::npos)
        << "output after npath must be blank";
    // Fewer than seven characters cannot hold seven slashes; the five-character case expects
    // slashes alone.
    if (c.out_size >= 7) {
        EXPECT_EQ(std::count(out.begin(), out.end(), '/'), 7);
    }
}

// Blanks around a part are dropped, and a slash or tab inside one becomes '?', so a part cannot
// add a slash. Room is held back for the slashes still to come: with 20 characters, "/AAAAAAAAAA/"
// uses 12 and five more slashes are due, leaving 3 for the B part. A part is also cut to 64
// characters however large the output is.
INSTANTIATE_TEST_SUITE_P(
    Parts, ZpformTable,
    ::testing::Values(
        FormCase{{" A ", "", "C/D", "", "", ""}, 40, "/A//C?D////"},
        FormCase{{"X\tY", "B", "C", "D", "E", "F"}, 40, "/X?Y/B/C/D/E/F/"},
        FormCase{{std::string(10, 'A'), std::string(10, 'B'), "", "", "", ""}, 20,
                 "/AAAAAAAAAA/BBB/////"},
        // The part that fills the output: the end is turned into slashes
        // until the text holds seven.
        FormCase{{std::string(18, 'A'), "", "", "", "", ""}, 20, "/" + std::string(13, 'A') + "//////"},
        FormCase{{std::string(12, 'A'), "", "", "", "", ""}, 20, "/" + std::string(12, 'A') + "//////"},
        FormCase{{std::string(13, 'A'), "", "", "", "", ""}, 20, "/" + std::string(13, 'A') + "//////"},
        FormCase{{"AB", "CD", "", "", "", ""}, 5, "/////"},
        FormCase{{"", "", "", "", "", ""}, 7, "///////"},
        FormCase{{std::string(70, 'Q'), "", "", "", "", ""}, 100, "/" + std::string(64, 'Q') + "//////"}));

// Six parts of 64 characters and seven slashes make 384 + 7 = 391, so the limit of 392 is never
// reached. The 65-character last part is cut and gives the same length.
TEST(Zpform, NeverLongerThan392) {
    const std::string part(64, 'P');
    std::string out(400, ' ');
    int32_t npath = 0;
    ZPFORM(part, part, part, part, part, part + "X", out, npath);
    EXPECT_EQ(npath, 391);  // six 64-character parts fit
    ZPFORM(part, part, part, part, part, part, out, npath);
    EXPECT_EQ(npath, 391);
    std::string exact(391, ' ');
    ZPFORM(part, part, part, part, part, part, exact, npath);
    EXPECT_EQ(npath, 391);
    EXPECT_EQ(exact.back(), '/');
}

TEST(Zpfrmn, LengthsCutAndEmptyParts) {
    std::string out(80, ' ');
    int32_t npath = 0;
    // The given length, not the text's own, decides what is used: 5 takes "BASIN" from "BASINXYZ",
    // while 0 and -3 both make the part empty.
    ZPFRMN("BASINXYZ", 5, "LOC", 3, "FLOW", 4, "01JAN2000", 0, "1DAY", 4, "OBS", -3, out, npath);
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(npath)), "/BASIN/LOC/FLOW//1DAY//");

    const std::string long_a(100, 'A');
    std::string wide(200, ' ');
    ZPFRMN(long_a, 100, "B", 1, "C", 1, "D", 1, "E", 1, "F", 1, wide, npath);
    EXPECT_EQ(wide.substr(0, static_cast<std::size_t>(npath)), "/" + std::string(64, 'A') + "/B/C/D/E/F/");
}

// ---------------------------------------------------------------- ZPASGN

struct AssignCase {
    std::string text;
    // Read as well as written: -2 on entry bars that part from being assigned, and 0 leaves it
    // open.
    std::array<int32_t, 6> lengths_in;
    // Length of the assigned value before it is cut to the text, or -1 for a part not assigned. If
    // nothing at all was assigned, the first entry is -10.
    std::array<int32_t, 6> lengths_out;
    std::array<std::string, 6> parts;  // the texts after the call
};

void PrintTo(const AssignCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ZpasgnTable : public ::testing::TestWithParam<AssignCase> {};

TEST_P(ZpasgnTable, Assigns) {
    const AssignCase& c = GetParam();
    std::array<FixedText<10>, 6> part;
    // Tells a part that was left alone ("OLD") from one that was assigned an empty value ("").
    for (auto& p : part) p = "OLD";
    std::array<int32_t, 6> len = c.lengths_in;
    ZPASGN(c.text, part[0].span(), part[1].span(), part[2].span(), part[3].span(), part[4].span(),
           part[5].span(), len);
    EXPECT_EQ(len, c.lengths_out);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(part[k], c.parts[k]) << "part " << k + 1;
}

constexpr std::array<int32_t, 6> kFree{0, 0, 0, 0, 0, 0};

// A comma or a blank separates assignments, order is free, and the last value for a part wins.
// "LONGERVALUE" reports 11 but fills only 10 characters. Part letters must be upper case: "a=1"
// assigns nothing, just like "X=1". With C barred, "C=FLOW" alone counts as nothing assigned
// (-10), whereas adding "B=Q" brings the first entry back to -1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ZpasgnTable,
    ::testing::Values(
        AssignCase{"A=BASIN,C=FLOW", kFree, {5, -1, 4, -1, -1, -1}, {"BASIN", "OLD", "FLOW", "OLD", "OLD", "OLD"}},
        AssignCase{"A=X B=Y", kFree, {1, 1, -1, -1, -1, -1}, {"X", "Y", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"A=X,A=LONGERVALUE", kFree, {11, -1, -1, -1, -1, -1},
                   {"LONGERVALU", "OLD", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"F=,E=1DAY", kFree, {-1, -1, -1, -1, 4, 0}, {"OLD", "OLD", "OLD", "OLD", "1DAY", ""}},
        AssignCase{"X=1", kFree, {-10, -1, -1, -1, -1, -1}, {"OLD", "OLD", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"a=1", kFree, {-10, -1, -1, -1, -1, -1}, {"OLD", "OLD", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"", kFree, {-10, -1, -1, -1, -1, -1}, {"OLD", "OLD", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"C=FLOW", {0, 0, -2, 0, 0, 0}, {-10, -1, -1, -1, -1, -1},
                   {"OLD", "OLD", "OLD", "OLD", "OLD", "OLD"}},
        AssignCase{"C=FLOW,B=Q", {0, 0, -2, 0, 0, 0}, {-1, 1, -1, -1, -1, -1},
                   {"OLD", "Q", "OLD", "OLD", "OLD", "OLD"}}));

TEST(Zpasgn, ValueLongerThan64IsCut) {
    const std::string text = "B=" + std::string(70, 'V');
    // Wider than 64, so the cut must come from the limit on the value and not from the width of
    // the text.
    FixedText<80> b;
    FixedText<4> other;
    std::array<int32_t, 6> len{};
    // Five parts share one text, which works here because the input names only B; naming another
    // would make them overwrite each other.
    ZPASGN(text, other.span(), b.span(), other.span(), other.span(), other.span(), other.span(), len);
    EXPECT_EQ(len[1], 64);
    EXPECT_EQ(b, std::string(64, 'V'));
}

}  // namespace
