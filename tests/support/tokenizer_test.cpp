/*
 * Checks how LINTOK, WORDLS and KVLIST split a line of text, and how TOKINI and TOKCLS fill the
 * character table that steers LINTOK. The splitters return their results in parallel arrays plus a
 * count, so small helpers gather these into vectors of structs that a test can compare whole, and
 * the stream operators make a mismatch readable. Positions in the results are 1-based and refer to
 * the text passed in. Each test that needs a table builds its own, because TOKINI, TOKCLS and even
 * LINTOK may change it.
 */
#include "support/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One field of a line: its 1-based start, its length, and the class and code of whatever ended it.
// For a character from the table the pair comes from the entry 100 * cls + code, so "=" with entry
// 102 gives class 1, code 2. Class 4 marks a field ended by the end of the run, class 5 one whose
// quote was never closed.
struct Field {
    int first, length, cls, code;
    bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << "{" << f.first << "," << f.length << "," << f.cls << "," << f.code << "}";
}

// Runs LINTOK over positions p..p+n-1 and collects the fields.
std::vector<Field> tokenize(std::string_view line, TOKTAB& table, int count_in = 0, int p = 1,
                            int n = -1, std::size_t capacity = 500) {
    // Only a negative n means the line's full length; an explicit 0 must stay 0, since an empty
    // run is a case of its own.
    if (n < 0) n = static_cast<int>(line.size());
    std::vector<int> first(capacity), length(capacity), cls(capacity), code(capacity);
    // The count works both ways: going in, a negative value limits the fields (-20 allows 20)
    // while 0 or more sets no limit; coming back, it is the number of fields found.
    int count = count_in;
    LINTOK(line, p, n, count, first, length, cls, code, table);
    std::vector<Field> out;
    for (int i = 0; i < count; ++i) out.push_back({first[i], length[i], cls[i], code[i]});
    return out;
}

TOKTAB default_table() {
    TOKTAB t{};
    // Class 0 resets all classes at once, so the text and positions passed with it are mere
    // placeholders.
    TOKINI(0, "", 0, 0, t);
    return t;
}

struct LineCase {
    const char* line;
    std::vector<Field> fields;
};

// GoogleTest finds this by its name and uses it to show the parameter; the quotes keep empty and
// blank lines visible.
void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class LintokDefaults : public ::testing::TestWithParam<LineCase> {};

TEST_P(LintokDefaults, FieldTable) {
    TOKTAB t = default_table();
    EXPECT_EQ(tokenize(GetParam().line, t), GetParam().fields) << "line: " << GetParam().line;
}

// In "GET X = Y", GET ends at a blank (2,1), X at the "=" because the blanks around a delimiter
// are absorbed (1,2), and Y at the end of the line (4,1). A delimiter with nothing before it gives
// a field of length 0 placed at the delimiter, as at position 3 of "A,,B", but one that closes the
// line, as in "A=", adds no field after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, LintokDefaults,
    ::testing::Values(
        LineCase{"GET X = Y", {{1, 3, 2, 1}, {5, 1, 1, 2}, {9, 1, 4, 1}}},
        // quote ends X; the quoted Y is followed directly by Z; blanks around
        // "," are absorbed and "=" after it makes an empty field
        LineCase{"X 'Y'Z , = W",
                 {{1, 1, 3, 2}, {4, 1, 3, 2}, {6, 1, 1, 1}, {10, 0, 1, 2}, {12, 1, 4, 1}}},
        LineCase{"PUT  Q1='A B',C", {{1, 3, 2, 1}, {6, 2, 1, 2}, {10, 3, 1, 1}, {15, 1, 4, 1}}},
        LineCase{"COMPUTE A=B/2,'OK",
                 {{1, 7, 2, 1}, {9, 1, 1, 2}, {11, 1, 1, 3}, {13, 1, 1, 1}, {16, 2, 5, 1}}},
        LineCase{"A,,B", {{1, 1, 1, 1}, {3, 0, 1, 1}, {4, 1, 4, 1}}},
        LineCase{",A", {{1, 0, 1, 1}, {2, 1, 4, 1}}},
        LineCase{"(x)", {{1, 0, 1, 5}, {2, 1, 1, 6}}},
        LineCase{"A = , B", {{1, 1, 1, 2}, {5, 0, 1, 1}, {7, 1, 4, 1}}},
        LineCase{"A=", {{1, 1, 1, 2}}},
        // quoted fields: followed by blanks then a word, by blanks to the end,
        // by nothing, never closed; the other quote character belongs inside
        LineCase{"'A B' C", {{2, 3, 2, 1}, {7, 1, 4, 1}}},
        LineCase{"'A, B'   ", {{2, 4, 2, 1}}},
        LineCase{"'A'", {{2, 1, 3, 2}}},
        LineCase{"'A, B=C", {{2, 6, 5, 1}}},
        LineCase{"A \"B'C\" D", {{1, 1, 3, 1}, {4, 3, 2, 1}, {9, 1, 4, 1}}},
        LineCase{"''X", {{2, 0, 3, 2}, {3, 1, 4, 1}}},
        LineCase{"X'", {{1, 1, 3, 2}, {3, 0, 5, 1}}},
        // codes 127..255 have no entry and are ordinary
        LineCase{"\xE9T=\x7F", {{1, 2, 1, 2}, {4, 1, 4, 1}}},
        LineCase{"", {}},
        LineCase{"    ", {}}));

TEST(Lintok, ScansOnlyTheGivenRun) {
    TOKTAB t = default_table();
    const std::string line = "XX GET X=Y";
    // Positions 4 to 8 hold "GET X". The starts still count from the beginning of the line, and X
    // ends with class 4 because the "=" at position 9 lies outside the run.
    EXPECT_EQ(tokenize(line, t, 0, 4, 5), (std::vector<Field>{{4, 3, 2, 1}, {8, 1, 4, 1}}));
    EXPECT_EQ(tokenize(line, t, 0, 1, 2), (std::vector<Field>{{1, 2, 4, 1}}));
    // a run reaching past the line stops at the line's end
    EXPECT_EQ(tokenize(line, t, 0, 8, 100), (std::vector<Field>{{8, 1, 1, 2}, {10, 1, 4, 1}}));
    EXPECT_TRUE(tokenize(line, t, 0, 20, 5).empty());
    EXPECT_TRUE(tokenize(line, t, 0, 1, 0).empty());
}

TEST(Lintok, FieldLimit) {
    TOKTAB t = default_table();
    std::string line;
    for (int i = 0; i < 25; ++i) line += "W ";
    EXPECT_EQ(tokenize(line, t, -20).size(), 20u);
    EXPECT_EQ(tokenize(line, t, 0).size(), 25u);
    EXPECT_EQ(tokenize(line, t, 7).size(), 25u);  // a positive count is no limit

    // the caller's capacity bounds the fields written, whatever the count says
    std::vector<int> a(12, -99), b(12, -99), c(12, -99), d(12, -99);
    int count = 0;
    // The arrays have 12 elements but the spans expose 10, so the last two act as guards that must
    // keep their -99.
    LINTOK(line, 1, static_cast<int>(line.size()), count, std::span(a).first(10),
           std::span(b).first(10), std::span(c).first(10), std::span(d).first(10), t);
    EXPECT_EQ(count, 10);
    for (auto* v : {&a, &b, &c, &d}) {
        // Index 9 is the last element inside the span and must be filled; index 10 is the first
        // beyond it.
        EXPECT_NE((*v)[9], -99);
        EXPECT_EQ((*v)[10], -99);
    }
}

TEST(Lintok, UninitialisedTableGetsDefaults) {
    TOKTAB t{};
    // This call must come before the comparison of t, since LINTOK itself fills a table whose
    // first element lacks the ready mark.
    const auto fields = tokenize("GET X = 'Y'", t);
    EXPECT_EQ(t, default_table());
    EXPECT_EQ(fields, (std::vector<Field>{{1, 3, 2, 1}, {5, 1, 1, 2}, {10, 1, 3, 2}}));
}

TEST(Tokini, DefaultEntries) {
    const TOKTAB t = default_table();
    EXPECT_EQ(t[0], kTokTabReady);
    // Element 0 holds the ready mark, so a character's entry sits one place after its code: "," is
    // 44 and uses t[45]. The cast keeps codes above 127 from becoming negative where char is
    // signed.
    auto entry = [&](char c) { return t[static_cast<unsigned char>(c) + 1u]; };
    const std::string delims = ",=/>()";
    for (std::size_t i = 0; i < delims.size(); ++i) EXPECT_EQ(entry(delims[i]), 101 + int(i));
    EXPECT_EQ(entry(' '), 201);
    EXPECT_EQ(entry('"'), 301);
    EXPECT_EQ(entry('\''), 302);
    EXPECT_EQ(entry('A'), 1);
    EXPECT_EQ(entry('\0'), 1);
}

TEST(Tokini, ReplacesOneClass) {
    TOKTAB t = default_table();
    TOKINI(1, ",=", 1, 2, t);
    EXPECT_EQ(t[',' + 1], 101);
    EXPECT_EQ(t['=' + 1], 102);
    // Redefining a class first drops its old members: those not named again fall back to 1, the
    // entry of an ordinary character.
    for (char c : std::string("/>()")) EXPECT_EQ(t[static_cast<std::size_t>(c) + 1], 1) << c;
    EXPECT_EQ(t[' ' + 1], 201);  // other classes untouched
    // With "/" now ordinary, "A/B" is a single field of length 3 ended by "=".
    EXPECT_EQ(tokenize("A/B=C,D", t),
              (std::vector<Field>{{1, 3, 1, 2}, {5, 1, 1, 1}, {7, 1, 4, 1}}));
}

TEST(Tokini, EmptyClassThenDefaultsAgain) {
    TOKTAB t = default_table();
    // A last position of 0, below the first, names no characters and so leaves the class empty.
    TOKINI(1, ",=", 1, 0, t);
    // Dividing by 100 strips the code and leaves the class. The loop starts at 1 to pass over the
    // ready mark.
    for (std::size_t w = 1; w < t.size(); ++w) EXPECT_NE(t[w] / 100, 1) << w;
    EXPECT_EQ(tokenize("A=B", t), (std::vector<Field>{{1, 3, 4, 1}}));

    TOKINI(0, "", 0, 0, t);
    EXPECT_EQ(t, default_table());

    // a negative last position gives one class back its defaults
    TOKINI(3, "", 1, 0, t);
    TOKINI(3, "", 1, -1, t);
    EXPECT_EQ(t, default_table());
}

TEST(Tokcls, PositionsGiveCodes) {
    TOKTAB t = default_table();
    TOKCLS(2, "x \t", 2, 3, t);  // the blank gets code 2, the tab code 3
    EXPECT_EQ(t[' ' + 1], 202);
    EXPECT_EQ(t['\t' + 1], 203);
    // "x" stands at position 1, before the first position used, and stays ordinary.
    EXPECT_EQ(t['x' + 1], 1);
    // a field ended by blanks takes the class and code of the last blank
    EXPECT_EQ(tokenize("A \tB", t), (std::vector<Field>{{1, 1, 2, 3}, {4, 1, 4, 1}}));

    // positions outside the text are ignored
    TOKCLS(1, ";", 0, 5, t);
    EXPECT_EQ(t[';' + 1], 101);
    for (char c : std::string(",=/>()")) EXPECT_EQ(t[static_cast<std::size_t>(c) + 1], 1) << c;
}

// An empty word has first and last both on its comma and length 0, so the length can't be worked
// out as last - first + 1.
struct Word {
    int first, last, length;
    bool operator==(const Word&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Word& w) {
    return os << "{" << w.first << "," << w.last << "," << w.length << "}";
}

std::vector<Word> words(std::string_view text, int m = 50, std::size_t capacity = 50) {
    std::vector<int> f(capacity), l(capacity), n(capacity);
    int count = -1;
    WORDLS(text, m, count, f, l, n);
    std::vector<Word> out;
    for (int i = 0; i < count; ++i) out.push_back({f[i], l[i], n[i]});
    return out;
}

TEST(Wordls, Words) {
    struct Case {
        const char* text;
        std::vector<Word> words;
    };
    // A comma right after a word merely ends it, but a comma after a blank or another comma yields
    // an empty word. Unlike LINTOK, WORDLS does not absorb the blank in "A ,B", hence the entry at
    // position 3. A comma that closes the text after a word adds nothing.
    const Case cases[] = {
        {"A, B", {{1, 1, 1}, {4, 4, 1}}},
        {"A ,B", {{1, 1, 1}, {3, 3, 0}, {4, 4, 1}}},
        {"A,,B", {{1, 1, 1}, {3, 3, 0}, {4, 4, 1}}},
        {",A", {{1, 1, 0}, {2, 2, 1}}},
        {"  ONE TWO   ", {{3, 5, 3}, {7, 9, 3}}},
        {"01JAN1990 2400,", {{1, 9, 9}, {11, 14, 4}}},
        {"", {}},
        {"     ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.text), c.words) << "text: " << c.text;
}

TEST(Wordls, Limits) {
    EXPECT_EQ(words("A B C", 2).size(), 2u);
    EXPECT_EQ(words("A B C", 0).size(), 0u);
    // Here the arrays hold one element, and that bound wins over the limit of 50.
    EXPECT_EQ(words("A B C", 50, 1), (std::vector<Word>{{1, 1, 1}}));
}

// The key is a blank when the name before "=" is not a single letter. Only the length tells an
// empty value reliably: "A=" gives first 3 and last 3, "A==2" gives first 3 and last 2.
struct Item {
    char key;
    int first, last, length;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{'" << i.key << "'," << i.first << "," << i.last << "," << i.length << "}";
}

std::vector<Item> items(std::string_view text, int m = 10, std::size_t capacity = 10) {
    // Filled with "?" so that a key never written can't pass for the blank that stands for a
    // longer name.
    std::vector<char> keys(capacity, '?');
    std::vector<int> f(capacity), l(capacity), n(capacity);
    int count = -1;
    KVLIST(text, m, count, keys, f, l, n);
    std::vector<Item> out;
    for (int i = 0; i < count; ++i) out.push_back({keys[i], f[i], l[i], n[i]});
    return out;
}

TEST(Kvlist, Items) {
    struct Case {
        const char* text;
        std::vector<Item> items;
    };
    // A value starts directly after its "=", leading blank included, so "A = 1" gives 4 to 5. It
    // runs up to the next key, not to the next blank: in "A=X Y B=2" the value of A is "X Y",
    // since B is the word before the second "=". Separators and trailing blanks are left out.
    const Case cases[] = {
        {"A=1,B=2", {{'A', 3, 3, 1}, {'B', 7, 7, 1}}},
        {"A=1 B=2", {{'A', 3, 3, 1}, {'B', 7, 7, 1}}},
        {"AB=1", {{' ', 4, 4, 1}}},
        {"A = 1", {{'A', 4, 5, 2}}},
        {"A=", {{'A', 3, 3, 0}}},
        {"A=1,B=", {{'A', 3, 3, 1}, {'B', 7, 7, 0}}},
        {"A=XY,B=2", {{'A', 3, 4, 2}, {'B', 8, 8, 1}}},
        {"A=X Y,B=2", {{'A', 3, 5, 3}, {'B', 9, 9, 1}}},
        {"A=X Y B=2", {{'A', 3, 5, 3}, {'B', 9, 9, 1}}},
        {"C=FLOW, F=OBS  ", {{'C', 3, 6, 4}, {'F', 11, 13, 3}}},
        // a value running into the next key ends before that key's letter,
        // and the key without a separator before it is not a single letter
        {"A=1B=2", {{'A', 3, 3, 1}, {' ', 6, 6, 1}}},
        {"A==2", {{'A', 3, 2, 0}, {' ', 4, 4, 1}}},
        {"=A", {}},
        {"ABC", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(items(c.text), c.items) << "text: " << c.text;
}

TEST(Kvlist, Limits) {
    EXPECT_EQ(items("A=1,B=2,C=3", 2).size(), 2u);
    EXPECT_EQ(items("A=1,B=2,C=3", 10, 1), (std::vector<Item>{{'A', 3, 3, 1}}));
}

}  // namespace
