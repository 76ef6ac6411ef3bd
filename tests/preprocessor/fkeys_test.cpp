#include "preprocessor/fkeys.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "not_a_file.h"
#include "preprocessor/fixture.h"
#include "support/failnote.h"
#include "support/platform.h"

namespace {

class FunctionKeyTest : public PreprocessorTest {
protected:
    void define(char c, const std::string& text) {
        const auto k = static_cast<std::size_t>(FKTAB.NFKEY);
        FKTAB.FKCHR.at(k + 1) = c;
        FKTAB.FKTXT.at(k) = text;
        FKTAB.FKLEN.at(k) = static_cast<int32_t>(text.size());
        ++FKTAB.NFKEY;
    }
    // The line after expansion as PREAD does it (up to 50 passes).
    std::string expand(const std::string& line) {
        FixedText<200> text1(line);
        FixedText<200> text2;
        int request = kExpandOnly;
        int32_t unit = kInput;
        PREAD(unit, text1.span(), text2.span(), request);
        return std::string(text2.trimmed());
    }
    std::string keys() const {
        std::string got;
        for (int k = 1; k <= FKTAB.NFKEY; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            got += FKTAB.FKCHR.at(i + 1);
            got += "=" + std::string(FKTAB.FKTXT.at(i).view().substr(0, static_cast<std::size_t>(FKTAB.FKLEN.at(i)))) + ";";
        }
        return got;
    }
    // Fifty distinct key characters, none of them special.
    static char key_char(int i) { return static_cast<char>(i < 26 ? 'A' + i : 'a' + (i - 26)); }
    static std::string text80(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
};

TEST_F(FunctionKeyTest, ExpansionRules) {
    define('a', "GET X");
    define('b', "^a");    // a key calling another: two passes
    define('s', "SHOW");
    struct Case {
        std::string line, expanded;
    };
    const std::array<Case, 9> cases{{
        {"^a", "GET X"},
        {"PUT ^a, ^s", "PUT GET X, SHOW"},
        {"^z", "z"},       // no such key: the character alone
        {"x ^", "x"},      // a function character at the end goes
        {"^^a", "^a"},     // a doubled function character is one literal
        {"^b", "GET X"},
        {"  ^s", "  SHOW"},  // leading blanks kept
        {"a b s", "a b s"},  // key characters alone stay outside function mode
        {"", ""},
    }};
    for (const Case& c : cases) EXPECT_EQ(expand(c.line), c.expanded) << c.line;

    PRDCOM.FFUNC = true;
    EXPECT_EQ(expand("a"), "GET X");
    EXPECT_EQ(expand("^a"), "GET X");
    EXPECT_EQ(expand("x"), "x");
}

TEST_F(FunctionKeyTest, ExpansionPassSetsItsFlags) {
    define('a', "GET X");
    PRDCOM.LINLEN = 200;
    PRDCOM.LINE = "^a";
    PFKEXP();
    EXPECT_FALSE(PRDCOM.FXDONE);
    EXPECT_EQ(PRDCOM.LINE.trimmed(), "GET X");
    PFKEXP();  // nothing left to replace
    EXPECT_TRUE(PRDCOM.FXDONE);

    // A line holding a function character past column 132 is cut there.
    PRDCOM.LINE = std::string(140, 'x') + "^a";
    PFKEXP();
    EXPECT_TRUE(PRDCOM.FXTRNC);
    EXPECT_EQ(PRDCOM.LINE.trimmed(), std::string(132, 'x'));

    // Nothing happens to an empty console line.
    PRDCOM.FXTRNC = false;
    PRDCOM.LINLEN = 0;
    PRDCOM.LINE = "^a";
    PFKEXP();
    EXPECT_EQ(PRDCOM.LINE.trimmed(), "^a");
}

TEST_F(FunctionKeyTest, LoadingTheKeyFile) {
    write_file("keys",
               "  ~\n"
               "a 5\nGET X AND MORE TEXT\n"   // length given: 5 characters
               "b\nSHOW ALL   \n"             // no length: up to the last non-blank
               "c  x\nLIST\n"                 // a length that is no integer
               "=\nskipped\n"
               "!\nskipped\n"
               "~\nskipped\n"
               "  \nskipped\n"
               "d\n" + std::string(81, 'y') + "\n"
               "e  80\n" + std::string(80, 'z') + "\r\n"
               "f\n");  // no text line: not counted
    int status = -5;
    PFKLOD(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PRDCOM.PSPCH.at(4), '~');
    EXPECT_EQ(keys(), "a=GET X;b=SHOW ALL;c=LIST;e=" + std::string(80, 'z') + ";");
    EXPECT_EQ(output(),
              " THE = CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n"
              " THE ! CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n"
              " THE ~ CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n"
              " THE BLANK CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n"
              " FUNCTION DEFINITION FOR d MUST NOT BE GREATER THAN 80 CHARACTERS\n");
}

TEST_F(FunctionKeyTest, LoadingStopsAfterFiftyKeys) {
    std::string file = "^\n";
    for (int i = 0; i < 51; ++i) file += std::string(1, key_char(i)) + "\nT\n";
    write_file("keys", file);
    int status = 0;
    PFKLOD(status);
    EXPECT_EQ(FKTAB.NFKEY, 50);
    EXPECT_EQ(output(), " NOT MORE THAN  50 FUNCTION KEYS MAY BE DEFINED\n");
}

TEST_F(FunctionKeyTest, MissingFileLoadsNothingAndBlankFirstLineStops) {
    define('a', "KEPT");
    take_failure_note();
    int status = 0;
    PFKLOD(status);
    EXPECT_EQ(keys(), "a=KEPT;");
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(take_failure_note());  // no key file is no fault

    write_file("keys", "   \na\nX\n");
    EXPECT_EXIT(PFKLOD(status), ::testing::ExitedWithCode(1), "");
}

TEST_F(FunctionKeyTest, DefiningKeysKeepsTheFileInStep) {
    // The first key creates the file.
    PFKDEF('a', "GET X", 5);
    EXPECT_EQ(read_file("keys"), "^\na    5\n" + text80("GET X") + "\n");
    // Further keys are appended.
    PFKDEF('b', "SHOW", 4);
    PFKDEF('c', "LIST", 4);
    EXPECT_EQ(read_file("keys"), "^\na    5\n" + text80("GET X") + "\nb    4\n" + text80("SHOW") + "\nc    4\n" +
                                     text80("LIST") + "\n");
    // Replacing and deleting rewrite the whole file.
    PFKDEF('a', "PUT Y", 3);
    PFKDEF('b', "", -1);
    const std::string two = "^\na    3\n" + text80("PUT") + "\nc    4\n" + text80("LIST") + "\n";
    EXPECT_EQ(keys(), "a=PUT;c=LIST;");
    EXPECT_EQ(read_file("keys"), two);
    // An empty definition stays a key.
    PFKDEF('c', "", 0);
    EXPECT_EQ(keys(), "a=PUT;c=;");
    // Deleting a key that does not exist changes nothing.
    PFKDEF('q', "", -1);
    EXPECT_EQ(keys(), "a=PUT;c=;");

    // What was written loads back the same, and no temporary file is left.
    const std::string before = keys();
    FKTAB = FunctionKeys{};
    int status = 0;
    PFKLOD(status);
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // keys and out
    EXPECT_EQ(output(), "");
}

TEST_F(FunctionKeyTest, RewriteKeepsTheFilesPermissions) {
    PFKDEF('a', "GET X", 5);
    ASSERT_EQ(::chmod(path("keys").c_str(), 0640), 0);
    PFKDEF('a', "GET Y", 5);
    struct stat st {};
    ASSERT_EQ(::stat(path("keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FunctionKeyTest, FiftyFirstKeyIsRefused) {
    for (int i = 0; i < 50; ++i) PFKDEF(key_char(i), "T", 1);
    const std::string file = read_file("keys");
    take_failure_note();
    PFKDEF('9', "TOO MANY", 8);
    EXPECT_EQ(FKTAB.NFKEY, 50);
    EXPECT_EQ(read_file("keys"), file);
    EXPECT_EQ(output(), " NOT MORE THAN  50 FUNCTION KEYS MAY BE DEFINED\n");
    EXPECT_TRUE(take_failure_note());
}

TEST_F(FunctionKeyTest, FailedRewriteLeavesKeysAndTableAlone) {
    PFKDEF('a', "GET X", 5);
    // The key file's name now names a directory: it cannot be replaced.
    PRDCOM.NMFUN = path("sub");
    std::filesystem::create_directory(path("sub"));
    take_failure_note();
    PFKDEF('a', "LOST", 4);
    EXPECT_EQ(keys(), "a=GET X;");
    EXPECT_EQ(output(), "**  WARNING:  NOT ABLE TO ACCESS FILE " + path("sub") + "\n");
    EXPECT_TRUE(take_failure_note());  // the command that asked fails
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // keys, out, sub
    // So does a key file in a folder that does not exist.
    PRDCOM.NMFUN = path("gone/keys");
    PFKDEF('b', "LOST", 4);
    EXPECT_EQ(keys(), "a=GET X;");
    EXPECT_TRUE(take_failure_note());
}

TEST_F(FunctionKeyTest, KeyFileThatIsNoFileIsNeitherReadNorWritten) {
    const std::string warning = "**  WARNING:  NOT ABLE TO ACCESS FILE " + path("keys") + "\n";
    for (const NotAFile kind : kNotAFile) {
        SCOPED_TRACE(not_a_file_name(kind));
        ASSERT_TRUE(make_not_a_file(path("keys"), kind));
        FKTAB = FunctionKeys{};
        define('a', "GET X");
        const std::size_t before = output().size();
        take_failure_note();
        const Deadline deadline(10);
        int status = 0;
        PFKLOD(status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(keys(), "a=GET X;");
        EXPECT_TRUE(take_failure_note());
        // A new key (appended to the file), a changed one (the file
        // rewritten): neither is made, the file stays what it was.
        PFKDEF('b', "SHOW", 4);
        EXPECT_TRUE(take_failure_note());
        PFKDEF('a', "PUT Y", 5);
        EXPECT_TRUE(take_failure_note());
        EXPECT_EQ(keys(), "a=GET X;");
        EXPECT_EQ(output().substr(before), warning + warning + warning);
        EXPECT_FALSE(file_identity(path("keys")).regular);
    }
}

TEST_F(FunctionKeyTest, NoKeyFileUnitDefinesNothing) {
    PRDCOM.IUFUN = -1;
    PFKDEF('a', "GET X", 5);
    EXPECT_EQ(FKTAB.NFKEY, 0);
    EXPECT_FALSE(std::filesystem::exists(path("keys")));
}

}  // namespace
