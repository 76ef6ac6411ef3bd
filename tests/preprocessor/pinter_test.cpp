#include "preprocessor/pinter.h"

#include <stdlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"
#include "support/failnote.h"
#include "support/register.h"

namespace {

const std::string kInvalid = " Invalid PREAD command\n";

class InteractiveTest : public PreprocessorTest {
protected:
    void SetUp() override {
        PreprocessorTest::SetUp();
        ::unsetenv("SERCALC_TEACH");
    }
    void TearDown() override {
        ::unsetenv("SERCALC_TEACH");
        PreprocessorTest::TearDown();
    }

    // Runs one line through the command processor as PREAD does (SAVLIN the
    // line before key expansion); what it wrote to the output unit.
    std::string run(std::string_view line) {
        const std::size_t before = output().size();
        PRDCOM.LINE = line;
        PRDCOM.SAVLIN = line;
        PCMD();
        return output().substr(before);
    }

    // The text of key c, nullopt when it is not defined.
    static std::optional<std::string> key(char c) {
        const FunctionKeys& t = FKTAB;
        for (int k = 1; k <= t.NFKEY; ++k) {
            if (t.FKCHR.at(static_cast<std::size_t>(k)) == c) {
                const auto i = static_cast<std::size_t>(k - 1);
                return std::string(t.FKTXT.at(i).view().substr(0, static_cast<std::size_t>(t.FKLEN.at(i))));
            }
        }
        return std::nullopt;
    }

    // The register value of name, nullopt when it holds none.
    static std::optional<std::string> reg(std::string_view name) {
        FixedText<99> text;
        int length = 0;
        int status = 0;
        GSTR(name, text.span(), length, status);
        if (status != 0) return std::nullopt;
        return std::string(text.view().substr(0, static_cast<std::size_t>(length)));
    }
    static void set_reg(std::string_view name, std::string_view value) {
        int status = 0;
        SSTR(name, value, static_cast<int>(value.size()), status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(InteractiveTest, TeachDefinesKeysAndRegisters) {
    struct Case {
        std::string line;
        std::string out;
        char key;                         // key looked at afterwards (' ' none)
        std::optional<std::string> text;  // its text then
    };
    const std::string refused = " CHARACTER MAY NOT BE A DEFINED FUNCTION KEY\n" + kInvalid;
    const std::array<Case, 12> cases{{
        {"!TEACH a DIR", "", 'a', "DIR"},
        {"!TEACH a 'DIR  '", "", 'a', "DIR  "},  // quotes keep trailing blanks
        {"!TEACH b \"two words\"  ", "", 'b', "two words"},
        {"!TEACH c 'DIR", " MISMATCHED QUOTE ERROR\n" + kInvalid, 'c', std::nullopt},
        {"!TEACH c DIR\"", " MISMATCHED QUOTE ERROR\n" + kInvalid, 'c', std::nullopt},
        {"!TEACH d '", "", 'd', ""},  // one quote alone: the empty value
        {"!TEACH e", "", 'e', ""},
        {"!TEACH ! x", " THE !" + refused, '!', std::nullopt},
        {"!TEACH - x", " THE -" + refused, '-', std::nullopt},
        {"!TEACH ^ x", " THE ^" + refused, '^', std::nullopt},
        {"!TEACH ab x", kInvalid, ' ', std::nullopt},
        {"!TEACH", kInvalid, ' ', std::nullopt},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.out) << c.line;
        if (c.key != ' ') {
            EXPECT_EQ(key(c.key), c.text) << c.line;
        }
    }
    // The keys defined reached the function-key file.
    EXPECT_EQ(read_file("keys").substr(0, 2), "^\n");
    EXPECT_NE(read_file("keys").find("a    5\nDIR  "), std::string::npos);

    // -TEACH deletes a defined key; an undefined one, or a third word, is
    // refused.
    EXPECT_EQ(run("!-TEACH a"), "");
    EXPECT_EQ(key('a'), std::nullopt);
    EXPECT_EQ(run("!-TEACH a"), kInvalid);
    EXPECT_EQ(run("!-TEACH b x"), kInvalid);
    EXPECT_EQ(key('b'), "two words");

    // Registers: "#" and a name of at least three characters.
    EXPECT_EQ(run("!TEACH #ab x"), kInvalid);
    EXPECT_EQ(run("!TEACH #abc some value"), "");
    EXPECT_EQ(reg("abc"), "some value");
    EXPECT_EQ(run("!-TEACH #abc x"), kInvalid);
    EXPECT_EQ(reg("abc"), "some value");
    EXPECT_EQ(run("!TEACH #abc"), "");  // the empty value removes it
    EXPECT_EQ(reg("abc"), std::nullopt);
    set_reg("abc", "v");
    EXPECT_EQ(run("!-TEACH #abc"), "");
    EXPECT_EQ(reg("abc"), std::nullopt);

    // A value over 80 characters.
    EXPECT_EQ(run("!TEACH f " + std::string(81, 'x')),
              " FUNCTION DEFINITION MUST NOT BE GREATER THAN 80 CHARACTERS;  Length:  81\n" + kInvalid);
    EXPECT_EQ(key('f'), std::nullopt);
    EXPECT_EQ(run("!TEACH f " + std::string(80, 'x')), "");
    EXPECT_EQ(key('f'), std::string(80, 'x'));
}

TEST_F(InteractiveTest, KeyOrRegisterThatCannotBeStoredFailsTheCommand) {
    // The key file and the register file lie in a folder that is not there.
    PRDCOM.NMFUN = path("gone/keys");
    ::setenv("TEMP", path("gone").c_str(), 1);
    const std::string keys = "**  WARNING:  NOT ABLE TO ACCESS FILE " + path("gone/keys") + "\n";
    const std::string regs = "**  WARNING:  NOT ABLE TO ACCESS FILE " + path("gone/REGISTER.FIL") + "\n";
    struct Case {
        std::vector<std::string> lines;  // run in turn: a command, its reply
        std::string out;
    };
    const std::array<Case, 8> cases{{
        {{"!TEACH a LVAL"}, keys},
        {{"!KBLINE a", "typed reply"}, keys},
        {{"!KBLINE.S a"}, keys},
        {{"!GET STATUS ECHO a"}, keys},
        {{"!TEACH #abc ALARM"}, regs},
        {{"!-TEACH #abc"}, regs},
        {{"!KBLINE #abc", "typed reply"}, regs},
        {{"!GET STATUS ECHO #abc"}, regs},
    }};
    PRDCOM.RAWLIN = "last raw line";
    for (const Case& c : cases) {
        take_failure_note();
        std::string out;
        for (const std::string& line : c.lines) out += run(line);
        EXPECT_EQ(out, c.out) << c.lines.front();
        EXPECT_TRUE(take_failure_note()) << c.lines.front();
        EXPECT_EQ(key('a'), std::nullopt) << c.lines.front();
        EXPECT_FALSE(std::filesystem::exists(path("gone")));
    }
    // Once the folder is there, the same commands store their values and
    // fail nothing.
    std::filesystem::create_directory(path("gone"));
    EXPECT_EQ(run("!TEACH a LVAL") + run("!TEACH #abc ALARM"), "");
    EXPECT_FALSE(take_failure_note());
    EXPECT_EQ(key('a'), "LVAL");
    EXPECT_EQ(reg("abc"), "ALARM");
}

TEST_F(InteractiveTest, QuotedValuesKeepTheirBlanks) {
    // A value in quotes, given to TEACH or typed after KBLINE, keeps its
    // inner, leading and trailing blanks, for a register as for a key.
    struct Case {
        std::string lines;  // the input lines
        std::string target;  // "#" and a register name, or a key character
        std::optional<std::string> want;
    };
    const std::array<Case, 15> cases{{
        {"!TEACH #ra1 'two  blanks'", "#ra1", "two  blanks"},
        {"!TEACH #ra2 \"trail  \"", "#ra2", "trail  "},
        {"!TEACH #ra3 '  lead'", "#ra3", "  lead"},
        {"!TEACH #ra4'glued'", "#ra4", "glued"},
        {"!TEACH #ra5 \"it's\"", "#ra5", "it's"},
        {"!TEACH #ra6 plain  words  ", "#ra6", "plain  words"},
        {"!TEACH #ra7 'open", "#ra7", std::nullopt},  // mismatched quote
        {"!TEACH a 'x  y  '", "a", "x  y  "},
        {"!TEACH b \"  q\"", "b", "  q"},
        {"!KBLINE #rb1\n'  lead and trail  '", "#rb1", "  lead and trail  "},
        {"!KBLINE #rb2\n\"a  b\"", "#rb2", "a  b"},
        {"!KBLINE #rb3\n  plain  ", "#rb3", "plain"},
        {"!KBLINE #rb4\n'it\"s'", "#rb4", "it\"s"},
        {"!KBLINE k\n'k  '", "k", "k  "},
        {"!KBLINE m\n\"m  m\"", "m", "m  m"},
    }};
    std::string text;
    for (const Case& c : cases) text += c.lines + "\n";
    input(text);
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_EQ(output(), " MISMATCHED QUOTE ERROR\n" + kInvalid);
    for (const Case& c : cases) {
        if (c.target.starts_with('#')) {
            EXPECT_EQ(reg(c.target.substr(1)), c.want) << c.lines;
        } else {
            EXPECT_EQ(key(c.target[0]), c.want) << c.lines;
        }
    }
}

TEST_F(InteractiveTest, TeachRefusesTheFiftyFirstKey) {
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
    ASSERT_EQ(chars.size(), 50u);
    for (const char c : chars) ASSERT_EQ(run("!TEACH " + std::string(1, c) + " v"), "");
    EXPECT_EQ(run("!TEACH y v"), kInvalid);
    EXPECT_EQ(key('y'), std::nullopt);
    EXPECT_EQ(run("!TEACH A w"), "");  // a defined key may still change
    EXPECT_EQ(key('A'), "w");
}

TEST_F(InteractiveTest, TeachSubstitutesRegistersVariablesAndKeys) {
    // An environment variable: set, unset, longer than 80 characters.
    ::setenv("SERCALC_TEACH", "from the environment", 1);
    EXPECT_EQ(run("!TEACH a $SERCALC_TEACH"), "");
    EXPECT_EQ(key('a'), "from the environment");
    ::unsetenv("SERCALC_TEACH");
    EXPECT_EQ(run("!TEACH a $SERCALC_TEACH"), "");
    EXPECT_EQ(key('a'), "");
    ::setenv("SERCALC_TEACH", std::string(90, 'p').c_str(), 1);
    EXPECT_EQ(run("!TEACH a $SERCALC_TEACH"), "");
    EXPECT_EQ(key('a'), "");

    // A register, and a chain through a register and a key.
    set_reg("one", "#two");
    set_reg("two", "^k");
    ASSERT_EQ(run("!TEACH k 'key text'"), "");
    EXPECT_EQ(run("!TEACH b #one"), "");
    EXPECT_EQ(key('b'), "key text");
    EXPECT_EQ(run("!TEACH #dst ^k"), "");
    EXPECT_EQ(reg("dst"), "key text");
    // A register with no value gives the empty value; a quoted word or an
    // undefined key is taken as it stands.
    EXPECT_EQ(run("!TEACH c #none"), "");
    EXPECT_EQ(key('c'), "");
    EXPECT_EQ(run("!TEACH c '#one'"), "");
    EXPECT_EQ(key('c'), "#one");
    EXPECT_EQ(run("!TEACH c ^z"), "");
    EXPECT_EQ(key('c'), "^z");

    // A register that names itself, and a key that calls itself, end.
    set_reg("slf", "#slf");
    EXPECT_EQ(run("!TEACH d #slf"), kInvalid);
    EXPECT_EQ(key('d'), std::nullopt);
    ASSERT_EQ(run("!TEACH s ^s"), "");
    EXPECT_EQ(run("!TEACH d ^s"), kInvalid);
    EXPECT_EQ(key('d'), std::nullopt);

    // A value copied in from column 150 stops at the line's end.
    set_reg("lng", std::string(40, 'a') + std::string(40, 'b'));
    EXPECT_EQ(run("!TEACH e" + std::string(141, ' ') + "#lng"), "");
    EXPECT_EQ(key('e'), std::string(40, 'a') + std::string(11, 'b'));
}

TEST_F(InteractiveTest, KblineAndPauseRepliesAreSettled) {
    // A line for a register, then a normal line.
    input("!KBLINE #abc\nhello  world\n!KBLINE\nGET X\n");
    EXPECT_EQ(next(), "GET X ");
    EXPECT_EQ(reg("abc"), "hello  world");
    EXPECT_FALSE(PRDCOM.FTCHP);

    // KBLINE.S (from a macro) stores the last line read without reading
    // another.
    PRDCOM.RAWLIN = "!TEACH #xyz old";
    EXPECT_EQ(run("!KBLINE.S q"), "");
    EXPECT_EQ(key('q'), "!TEACH #xyz old");
    EXPECT_EQ(reg("xyz"), std::nullopt);
    EXPECT_FALSE(PRDCOM.FKBLIN);

    // Wrong target length.
    EXPECT_EQ(run("!KBLINE ab"), kInvalid);
    EXPECT_FALSE(PRDCOM.FKBLIN);
    EXPECT_FALSE(PRDCOM.FTCHP);

    // KBLINE.S whose raw line is KBLINE.S again runs it once.
    PRDCOM.RAWLIN = "!KBLINE.S";
    EXPECT_EQ(run("!KBLINE.S"), kInvalid);
    // A raw line that is no command is dropped; one that is runs.
    PRDCOM.RAWLIN = "plain";
    EXPECT_EQ(run("!KBLINE.S"), "");
    EXPECT_TRUE(PRDCOM.FCMDSN);
    PRDCOM.RAWLIN = "!PRINT again";
    EXPECT_EQ(run("!KBLINE.S"), "  again\n");
}

TEST_F(InteractiveTest, PauseRepliesStopOrContinueTheMacro) {
    struct Case {
        std::string pause;
        std::string reply;
        std::vector<std::string> want;
    };
    const std::array<Case, 4> cases{{
        {"!PAUSE.X", "x", {"AFTER ", "LINE2 "}},   // stopped; RUN resumes it
        {"!PAUSE.X", "go on     X", {"LINE2 ", "AFTER "}},  // column 11 counts not
        {"!PAUSE.X", "go", {"LINE2 ", "AFTER "}},
        {"!PAUSE", "x", {"LINE2 ", "AFTER "}},  // without X nothing stops
    }};
    for (const Case& c : cases) {
        MACBUF = MacroBuffer{};
        MACBUF.MACPTR = kMacroLines - 2;
        MACBUF.line(kMacroLines - 1) = c.pause;
        MACBUF.line(kMacroLines) = "LINE2";
        PRDCOM.FMACRO = true;
        unit_close(kInput);
        input(c.reply + "\nAFTER\n!RUN\n");
        std::vector<std::string> got;
        for (int i = 0; i < 2; ++i) got.push_back(next().value_or("EOF"));
        EXPECT_EQ(got, c.want) << c.pause << " " << c.reply;
        EXPECT_FALSE(PRDCOM.FPAUSP);
    }
    // Reply options: H hides the prompt and the line ends, P shows the
    // prompt again.
    run("!PAUSE.H");
    EXPECT_FALSE(PRDCOM.FTYPE);
    EXPECT_FALSE(PRDCOM.FSHOWP);
    // The next call takes its line as the reply.
    EXPECT_EQ(run("!PRINT reply"), "");
    EXPECT_FALSE(PRDCOM.FPAUSP);
    run("!PAUSE.HP");
    EXPECT_FALSE(PRDCOM.FTYPE);
    EXPECT_TRUE(PRDCOM.FSHOWP);
}

TEST_F(InteractiveTest, SetAndGetStatus) {
    PreprocessorState& s = PRDCOM;
    EXPECT_EQ(run("!SET STATUS echo ON"), "");
    EXPECT_TRUE(s.FECHO);
    EXPECT_EQ(run("!SET STATUS ECHO on"), kInvalid);
    EXPECT_EQ(run("!set status ECHO OFF"), kInvalid);
    EXPECT_TRUE(s.FECHO);
    EXPECT_EQ(run("!SET STATUS BREAK OFF"), "");
    EXPECT_EQ(run("!SET STATUS NOSUCH ON"), kInvalid);
    EXPECT_EQ(run("!SET STATUS"), kInvalid);
    const std::array<std::pair<std::string, bool*>, 7> flags{{{"MACRO", &s.FMACRO},
                                                               {"MENU", &s.FMENU},
                                                               {"ECHO", &s.FECHO},
                                                               {"FUNCTION", &s.FFUNC},
                                                               {"LEARN", &s.FLEARN},
                                                               {"LOG", &s.FLOG},
                                                               {"AUTOSCREEN", &s.FAUTOS}}};
    for (const auto& [name, flag] : flags) {
        EXPECT_EQ(run("!SET STATUS " + name + " ON"), "") << name;
        EXPECT_TRUE(*flag) << name;
        EXPECT_EQ(run("!GET STATUS " + name + " e"), "") << name;
        EXPECT_EQ(key('e'), "ON") << name;
        EXPECT_EQ(run("!SET STATUS " + name + " OFF"), "") << name;
        EXPECT_FALSE(*flag) << name;
        EXPECT_EQ(run("!GET STATUS " + name + " #flg"), "") << name;
        EXPECT_EQ(reg("flg"), "OFF") << name;
    }
    // SET LEARN and LOG change the flag alone: no file appears.
    EXPECT_FALSE(std::filesystem::exists(path("log")));
    EXPECT_FALSE(std::filesystem::exists(path("macros")));
    EXPECT_EQ(run("!GET STATUS ECHO"), kInvalid);
    EXPECT_EQ(run("!GET STATUS BREAK e"), kInvalid);
    EXPECT_EQ(run("!GET STAT ECHO e"), kInvalid);
    EXPECT_FALSE(s.FTCHP);
}

TEST_F(InteractiveTest, SystemCommandTexts) {
    struct Case {
        std::string line;
        std::string text;  // "" when nothing runs
    };
    std::string many = "!CHAIN";
    std::string many_text;
    for (int i = 1; i <= 25; ++i) many_text += (i > 1 ? " w" : "w") + std::to_string(i);
    many += " " + many_text;
    const std::array<Case, 8> cases{{
        {"!JCL /bin/ls -l", "/bin/ls -l"},
        {"!JCL echo \"a b\"", "echo \"a b\""},
        {"!JCL   ls > out.txt   ", "ls > out.txt"},
        {many, many_text},
        {"!CHAIN", ""},
        {"!VEDO", ""},
        {"!VEDO /x y", "VEDO  /x y"},
        {"!J.X cat", "cat"},  // options leave the text alone
    }};
    for (const Case& c : cases) {
        system_texts().clear();
        const std::string out = run(c.line);
        if (c.text.empty()) {
            EXPECT_EQ(out, kInvalid) << c.line;
            EXPECT_TRUE(system_texts().empty()) << c.line;
        } else {
            EXPECT_EQ(out, "") << c.line;
            EXPECT_EQ(system_texts(), std::vector<std::string>{c.text}) << c.line;
        }
    }
    // JCL alone starts the user's shell.
    ::setenv("SHELL", "/bin/sh", 1);
    system_texts().clear();
    run("!JCL");
    EXPECT_EQ(system_texts(), std::vector<std::string>{"/bin/sh"});
}

}  // namespace
