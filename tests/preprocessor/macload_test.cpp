#include "preprocessor/macload.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"

namespace {

// A macro line after argument substitution: header "MACRO ...", the
// invoking command line "!RUN ...".
std::string substitute(std::string_view header, std::string_view body, std::string_view invoking) {
    CommandFields hfields;
    CommandFields ifields;
    pcmd_split(header, 1, static_cast<int>(header.size()), hfields);
    pcmd_split(invoking, 2, static_cast<int>(invoking.size()) - 1, ifields);
    FixedText<kPreadLineLen> line(body);
    PMARGS(line.span(), header, hfields, invoking, ifields);
    return std::string(line.trimmed());
}

TEST(PmargsTest, ArgumentsTakeTheFormalNamesPlaces) {
    struct Case {
        std::string_view header, body, invoking;
        std::string want;
    };
    const std::string q90(90, 'q');
    const std::string run90 = "!RUN M " + q90;
    const std::string want90 = "[" + std::string(80, 'q') + std::string(10, ' ') + "]";
    const std::string longbody(100, 'A');
    std::string want_cut;
    for (int i = 0; i < 66; ++i) want_cut += "xy";
    const std::array<Case, 14> cases{{
        {"MACRO COPY IN OUT", "GET IN", "!RUN COPY A B", "GET A"},
        {"MACRO COPY IN OUT", "PUT IN OUT", "!RUN COPY A", "PUT A"},  // a missing argument is empty
        {"MACRO COPY IN OUT", "PRINT IN", "!RUN COPY X B", "PRXT X"},  // also inside longer words
        // An argument is never taken for a formal name (a one-pass replace
        // would give "PUT C C").
        {"MACRO M A B", "PUT A B", "!RUN M B C", "PUT B C"},
        // An earlier formal name takes precedence inside a later one.
        {"MACRO M IN INPUT", "INPUT", "!RUN M 1 2", "1PUT"},
        {"MACRO M A B", "A-B", "!RUN M 'x y' \"z  w\"", "x y-z  w"},  // quoted arguments keep blanks
        {"MACRO M A", "[A]", run90, want90},  // its first 80 characters, then blanks
        // Cases whose literal two steps never end.
        {"MACRO M A,,B", "A B", "!RUN M 1 2 3", "1 3"},  // an empty formal matches nothing
        {"MACRO M ''", "xy", "!RUN M 1", "xy"},
        {"MACRO M A", "A A", "!RUN M \x1b" "a", "\x1b" "a \x1b" "a"},  // ESC and its own marker letter
        {"MACRO M a", "a banana", "!RUN M Z", "Z bZnZnZ"},  // lower-case formal
        {"MACRO M b a", "a b", "!RUN M 1 2", "2 1"},
        // Growth is cut at column 132.
        {"MACRO M A", longbody, "!RUN M xy", want_cut},
        {"MACRO M CASE", "case CASE", "!RUN M x", "case x"},  // case-sensitive
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(substitute(c.header, c.body, c.invoking), c.want) << c.header << " | " << c.body;
    }
}

class PmloadTest : public PreprocessorTest {
protected:
    // The macro file, opened on the macro unit.
    void macros(const std::string& text) {
        write_file("macros", text);
        ASSERT_EQ(unit_open(kMacros, path("macros"), UnitStatus::Old), 0);
    }
    // Loads the macro named by word 2 of the invoking command line.
    MacroLoad load(std::string_view invoking) {
        PRDCOM.LINE = invoking;
        pcmd_split(PRDCOM.LINE.view(), 2, kPreadLineLen - 1, PFLDTB);
        return PMLOAD(PFLDTB.word(PRDCOM.LINE.view(), 2));
    }
    // The pending lines, trimmed.
    static std::vector<std::string> pending() {
        std::vector<std::string> lines;
        for (int32_t k = MACBUF.MACPTR + 1; k <= kMacroLines; ++k) lines.emplace_back(MACBUF.line(k).trimmed());
        return lines;
    }
};

TEST_F(PmloadTest, FindsTheFirstMacroOfTheNameInAnyCase) {
    macros("note\nMACRO Copy IN\nGET IN\nENDMACRO\nMACRO COPY\nSECOND\nendmacro\nMACRO TAIL\nT1\nT2\n");
    EXPECT_EQ(load("!RUN copy A"), MacroLoad::Loaded);
    EXPECT_EQ(pending(), (std::vector<std::string>{"GET A"}));
    // No end line: the body runs to the end of the file.
    MACBUF = MacroBuffer{};
    EXPECT_EQ(load("!RUN TAIL"), MacroLoad::Loaded);
    EXPECT_EQ(pending(), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(output(), "");
}

TEST_F(PmloadTest, LongHeaderNamesAreNeverFound) {
    // The wanted name is cut to 8 characters; the header's is not.
    macros("MACRO LONGNAME9\nBODY\nENDMACRO\n");
    MACBUF.MACPTR = 599;
    MACBUF.line(600) = "WAITING";
    EXPECT_EQ(load("!RUN LONGNAME9"), MacroLoad::NotFound);
    EXPECT_EQ(output(), "  Macro <LONGNAME> does not exist\n");
    EXPECT_EQ(pending(), (std::vector<std::string>{"WAITING"}));
}

TEST_F(PmloadTest, NewMacroRunsBeforeThePendingLines) {
    macros("MACRO TWO A\nfirst A\nsecond A\nENDMACRO\n");
    MACBUF.MACPTR = 597;
    for (int k = 598; k <= 600; ++k) MACBUF.line(k) = "P" + std::to_string(k - 597);
    EXPECT_EQ(load("!RUN TWO x"), MacroLoad::Loaded);
    EXPECT_EQ(MACBUF.MACPTR, 595);
    EXPECT_EQ(pending(), (std::vector<std::string>{"first x", "second x", "P1", "P2", "P3"}));
}

TEST_F(PmloadTest, ArgumentBeyondColumn132IsRead) {
    macros("MACRO FAR A B\nuse A B\nENDMACRO\n");
    EXPECT_EQ(load("!RUN FAR near" + std::string(140, ' ') + "far"), MacroLoad::Loaded);
    EXPECT_EQ(pending(), (std::vector<std::string>{"use near far"}));
}

TEST_F(PmloadTest, SixHundredLinesFillTheBufferAndOneMoreOverflows) {
    std::string body;
    for (int i = 1; i <= 600; ++i) body += "L" + std::to_string(i) + "\n";
    macros("MACRO FULL\n" + body + "ENDMACRO\nMACRO OVER\n" + body + "L601\nENDMACRO\n");
    EXPECT_EQ(load("!RUN FULL"), MacroLoad::Loaded);
    EXPECT_EQ(MACBUF.MACPTR, 0);
    EXPECT_EQ(MACBUF.line(1).trimmed(), "L1");
    EXPECT_EQ(MACBUF.line(600).trimmed(), "L600");

    MACBUF = MacroBuffer{};
    PRDCOM.FMACRO = true;
    EXPECT_EQ(load("!RUN OVER"), MacroLoad::Overflow);
    EXPECT_EQ(output(), " Macro buffer overflow - max lines   600\n");
    EXPECT_EQ(MACBUF.MACPTR, kMacroLines);
    EXPECT_FALSE(PRDCOM.FMACRO);
}

TEST_F(PmloadTest, NoMacroFileGivesTheFramedError) {
    PRDCOM.FMACRO = true;
    EXPECT_EQ(load("!RUN X"), MacroLoad::NotConnected);
    EXPECT_EQ(output(), "\n *** Error:  PREAD Macro File Not Connected ***\n\n");
    EXPECT_FALSE(PRDCOM.FMACRO);
}

}  // namespace
