/*
 * Checks how words like KEYWORD=value on a command line turn into file names, statuses and opened
 * units. Attachment state lasts for a whole process and a call may end the program, so most tests
 * hand a body to run, which forks a child with its own arguments, console input and working
 * directory. The body packs its findings into one string; the child stores that in a file, and the
 * parent compares it with the exit code and the captured console text. An empty result therefore
 * usually means that the body was cut short. The tests of ATTSNM and ATTOPS need no fresh state
 * and call them directly in the test process.
 */
#include "support/attach.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/units.h"
#include "temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as an empty string, which is how a child that ended before
// storing its result shows up.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed, and so written out and closed, at the end of the statement.
// The child relies on this because std::_Exit runs no destructors.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// What a forked run of the attachment left behind: its exit code, its console
// output, and the summary its body returned (empty when it never returned).
struct RunResult {
    // Stays -1 for a child that was killed by a signal, so a crash cannot pass for an exit with
    // status 0 or 1.
    int code = -1;
    std::string out;
    std::string result;
};

// Gives each test a new directory that is removed afterwards. Children also work in it, so
// relative names such as tabfile.out land there and not in the directory the tests were started
// from.
class AttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("attach");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }

    // Runs body in a child process whose command line is args (after the
    // program's name), whose console input is input and whose console output
    // is kept, so that every run starts from a fresh attachment state and may
    // end the program.
    RunResult run(const std::vector<std::string>& args, const std::string& input,
            const std::function<std::string()>& body) {
        // These three names are reused by each run within a test, so a second run replaces the
        // input and output of the first.
        const std::string in = path(".in"), out = path(".out"), res = path(".res");
        spit(in, input);
        // Without this, a child that ends early would leave the previous run's result in place,
        // and the test would read it as its own.
        std::remove(res.c_str());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fin = ::open(in.c_str(), O_RDONLY);
            // Standard output and standard error share this one open file and its offset, so
            // messages from both are kept in the order they are written. O_TRUNC drops the text of
            // the previous run.
            const int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(fout, 2);
            // Status 99 keeps a failed setup apart from the 0 and 1 that the tests expect of the
            // program itself.
            if (::chdir(dir_.c_str()) != 0) std::_Exit(99);
            std::vector<const char*> argv{"sercalc"};
            // The pointers borrow the text of args, which outlives the body, so they stay valid
            // for as long as the child needs them.
            for (const auto& a : args) argv.push_back(a.c_str());
            set_program_arguments(static_cast<int>(argv.size()), argv.data());
            // If the body ends the program, nothing below runs and no result file is made.
            const std::string r = body();
            // std::_Exit flushes no buffers, so pending unit output must be written out here or
            // the parent would miss it.
            unit_flush_all();
            spit(res, r);
            std::_Exit(0);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        RunResult r;
        // The exit code has a meaning only after a normal exit, hence the test before it is taken
        // from the wait status.
        r.code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        r.out = slurp(out);
        r.result = slurp(res);
        return r;
    }

    std::string dir_;
};

// Runs calls in order and joins their results with ";".
std::string in_order(std::initializer_list<std::function<std::string()>> calls) {
    std::string s;
    // The separator goes in only once s holds something, so three results a, b and c give "a;b;c".
    for (const auto& call : calls) s += (s.empty() ? "" : ";") + call();
    return s;
}

// name and status of one ATTACH call, as "name|status".
std::string attach(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
                   std::size_t length = 40) {
    // The filler shows whether ATTACH sets the whole name: any place it left alone would appear as
    // "#" in the result.
    std::string name(length, '#');
    // 99 stands for a status that was not set. In these tests -1 goes with a name the user gave, 0
    // with a default, -2 or -10 with the first call after an empty or a help command line, and 1
    // with a failed open.
    int status = 99;
    ATTACH(unit, keyword, dflt, options, name, status);
    // For a name of blanks only, find_last_not_of returns npos and adding 1 wraps to 0, so the
    // name part becomes empty, as in "|-10".
    return name.substr(0, name.find_last_not_of(' ') + 1) + "|" + std::to_string(status);
}

// Blank lines inside the text are kept as empty entries, but a newline at the very end adds no
// further entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The program's keywords in the order they are attached, with their defaults
// and the shortest abbreviation each one allows.
struct ProgramKeyword {
    const char* keyword;
    const char* dflt;
    const char* abbrev;
};
// The order matters, because a keyword's shortest abbreviation depends on those attached before
// it. SCNFILE comes first and takes "S", so SCRATCH1 needs "SCR" ("SC" still fits SCNFILE) and
// SELECT needs "SE".
const ProgramKeyword kProgram[] = {
    {"INPUT", "STDIN", "I"},         {"SCNFILE", "genscn", "S"},
    {"OUTPUT", "STDOUT", "O"},       {"TABFILE", "tabfile.out", "T"},
    {"SCRATCH1", "SCRATCH1", "SCR"}, {"FUNFILE", "mathfun", "F"},
    {"MACFILE", "mathmac", "M"},     {"MENFILE", "SCRATCH2", "ME"},
    {"LOGFILE", "SCRATCH3", "L"},    {"PUFSCN", "mathpuf", "P"},
    {"HELPFILE", "sercalc.hlp", "H"}, {"SELECT", "NONE or PALL", "SE"},
    {"WPUTS", "OFF", "W"},           {"CPATLOG", "NONE", "C"},
    {"VARN_HOME", "NONE", "V"},      {"FORCEQUALITY", "OFF", "FO"},
    {"TIMEWINDOW", "OFF", "TI"},     {"PROTECT", "OFF", "PR"},
};

// Each ATTACH call in help mode adds a row to the table and ATTFIN closes it, so the whole keyword
// list has to be attached before the layout can be checked.
TEST_F(AttachTest, HelpTableListsEveryKeywordWithItsShortestAbbreviation) {
    for (const char* first : {"?", "??", "-h", "--help"}) {
        SCOPED_TRACE(first);
        const RunResult r = run({first}, "", [] {
            std::string statuses;
            for (const auto& k : kProgram) {
                // The name length of 64 is what the table shows in its MAX column.
                statuses += attach(20, k.keyword, k.dflt, "NOP", 64) + ";";
            }
            ATTFIN();
            return statuses;  // never reached: the table ends the run
        });
        // Exit code 0 together with an empty result shows that ATTFIN ended the run normally and
        // did not return to the body.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.result, "");
        std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        const bool banner = std::string(first) == "??";
        if (banner) {
            // The banner text's own leading blank after the line's.
            EXPECT_EQ(out[0], "  ATTACH  VER 2.7 (Jan 1992)   ");
            // With the banner line gone, the row numbers below hold for all four ways of asking
            // for help.
            out.erase(out.begin());
        }
        // The four lines besides the keyword rows are the heading, a blank line and two footnotes,
        // so 18 keywords give 22 lines.
        ASSERT_EQ(out.size(), std::size(kProgram) + 4);
        EXPECT_EQ(out[0], "    UNIT      KEYWORD          *ABREV    **MAX   DEFAULT");
        // The default is shown after its mapping: STDIN appears as CON.
        EXPECT_EQ(out[1], "     NOP      INPUT            I          64     CON");
        for (std::size_t i = 0; i < std::size(kProgram); ++i) {
            const std::string& row = out[i + 1];
            // The column checks cut the row at positions 14 and 31, and substr throws when the
            // start lies beyond the end of the string, so a short row must stop the test first.
            ASSERT_GE(row.size(), 50u);
            EXPECT_EQ(row.substr(14, row.find(' ', 14) - 14), kProgram[i].keyword);
            EXPECT_EQ(row.substr(31, row.find(' ', 31) - 31), kProgram[i].abbrev) << row;
        }
        // Row 5 is the fifth keyword, SCRATCH1, as row 0 is the heading. Its default is listed in
        // the mapped form.
        EXPECT_THAT(out[5], HasSubstr("SCRATCH.001"));
        EXPECT_EQ(out[std::size(kProgram) + 1], "");
        EXPECT_EQ(out[std::size(kProgram) + 2], "    * ABREV - SHORTEST ABBREVIATION ALLOWED FOR KEYWORD");
        EXPECT_EQ(out[std::size(kProgram) + 3], "    ** MAX - MAXIMUM # OF CHARACTERS FOR FILENAME (OR STRING)");
    }
}

// The first call reports -10 and the second 0, both with a blank name, so a caller sees the
// request for help once. The units must stay closed although the options lack NOP.
TEST_F(AttachTest, HelpModeReportsItsStatusOnceAndOpensNothing) {
    const RunResult r = run({"?"}, "", [] {
        return in_order({[] { return attach(20, "INPUT", "in.dat", ""); },
                         [] { return attach(21, "OUTPUT", "out.dat", ""); },
                         [] { return std::string(unit_is_open(20) || unit_is_open(21) ? "opened" : "closed"); }});
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.result, "|-10;|0;closed");
    // The MAX column shows 40 here, the length that attach gives a name unless told otherwise.
    EXPECT_THAT(r.out, HasSubstr("\n      20      INPUT            I          40     in.dat\n"));
}

TEST_F(AttachTest, CrackerSplitsTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        // -2 means no arguments, -10 and -11 the two forms of help, 0 words without any
        // substitution, and 99 at least one substitution.
        int status;
        std::vector<std::pair<std::string, std::string>> subs;
    };
    // Keywords come back in upper case while values keep theirs, and "=" may stand as a word of
    // its own: "input = My.Dat o=x" gives INPUT=My.Dat and O=x. A quote in the middle of a value
    // does not protect a comma, so "OUTPUT=o'x,y.txt" ends at "o'x".
    const std::vector<Case> cases = {
        {{}, -2, {}},
        {{"?"}, -10, {}},
        {{"?x"}, -10, {}},
        {{"-h"}, -10, {}},
        {{"--help", "x"}, -10, {}},
        {{"??"}, -11, {}},
        {{"plain", "words"}, 0, {}},
        {{"INPUT=a,OUTPUT=b"}, 99, {{"INPUT", "a"}, {"OUTPUT", "b"}}},
        {{"input", "=", "My.Dat", "o=x"}, 99, {{"INPUT", "My.Dat"}, {"O", "x"}}},
        // a quoted value is the text between its quotes
        {{"INPUT='a", "b'", "S=1"}, 99, {{"INPUT", "a b"}, {"S", "1"}}},
        // and may hold "=" without starting a substitution
        {{"TIMEWINDOW='T=1 T'", "P=ON"}, 99, {{"TIMEWINDOW", "T=1 T"}, {"P", "ON"}}},
        {{"OUTPUT=\"a=b c.txt\""}, 99, {{"OUTPUT", "a=b c.txt"}}},
        // an unclosed quote takes the value to the end of the line
        {{"INPUT=\"a", "b"}, 99, {{"INPUT", "a b"}}},
        // an argument with a blank (as the shell hands over OUTPUT="my file")
        // is one value; one already quoted keeps its own quotes, and one
        // holding a double quote is held together by apostrophes
        {{"OUTPUT=my file"}, 99, {{"OUTPUT", "my file"}}},
        {{"OUTPUT='my file'"}, 99, {{"OUTPUT", "my file"}}},
        {{"OUTPUT=say \"hi\".txt"}, 99, {{"OUTPUT", "say \"hi\".txt"}}},
        // a word is split at its first "=" only
        {{"A=B=C"}, 99, {{"A", "B=C"}}},
        {{"OUTPUT=a=b.txt", "INPUT=x"}, 99, {{"OUTPUT", "a=b.txt"}, {"INPUT", "x"}}},
        // a KEYWORD=value word after a bare "=" is a substitution of its own
        {{"A=", "B=C"}, 99, {{"A", ""}, {"B", "C"}}},
        // a comma is a blank outside quotes only
        {{"OUTPUT=my out,1.txt", "INPUT=a,TABFILE=b"}, 99, {{"OUTPUT", "my out,1.txt"}, {"INPUT", "a"}, {"TABFILE", "b"}}},
        {{"OUTPUT=\"a,b.txt\",INPUT='c,d'"}, 99, {{"OUTPUT", "a,b.txt"}, {"INPUT", "c,d"}}},
        {{"OUTPUT=o'x,y.txt"}, 99, {{"OUTPUT", "o'x"}}},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args, "", [] {
            std::array<FixedText<80>, 40> keys;
            std::array<AttachValue, 40> values;
            int count = -1, status = 0;
            // The limit passed here must match the size of both arrays, which receive one entry
            // for each substitution.
            ATTCRK(keys, values, 40, count, status);
            std::string s = std::to_string(status);
            for (int i = 0; i < count; ++i) {
                s += ";" + std::string(keys[i].trimmed()) + "=" + std::string(values[i].trimmed());
            }
            return s;
        });
        std::string expected = std::to_string(c.status);
        // The expected text has the same form as the child's, so one comparison covers the status,
        // the number of pairs and their order.
        for (const auto& [k, v] : c.subs) expected += ";" + k + "=" + v;
        EXPECT_EQ(r.result, expected) << ::testing::PrintToString(c.args);
    }
}

TEST_F(AttachTest, CommandLineLimits) {
    std::vector<std::string> many;
    // K0 to K40 make 41 substitutions, one more than the table holds.
    for (int i = 0; i < 41; ++i) many.push_back("K" + std::to_string(i) + "=v");
    RunResult r = run(many, "", [] { return attach(20, "K0", "x", "NOP"); });
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("TO MANY FILE SUBSTITUTIONS ON COMMAND LINE"));

    // Dropping K40 leaves exactly 40, which must still be accepted.
    many.pop_back();
    r = run(many, "", [] { return attach(20, "K0", "x", "NOP"); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.result, "v|-1");

    // A line one character longer than the cracker takes stops the run, one
    // longer than the joiner keeps as well: nothing is cut silently.
    for (const int length : {kAttachLineMax + 1, kAttachJoinMax + 100}) {
        // "K0=" takes three characters, so the value is that much shorter and the line comes to
        // exactly the length under test.
        r = run({"K0=" + std::string(static_cast<std::size_t>(length - 3), 'x')}, "",
                [] { return attach(20, "K0", "x", "NOP"); });
        EXPECT_EQ(r.code, 1) << length;
        EXPECT_THAT(r.out, HasSubstr("Dimension error in ATTCRK!")) << length;
    }
    // A line of exactly kAttachLineMax characters is the longest one accepted, which fixes the
    // limit from the other side.
    r = run({"K0=" + std::string(static_cast<std::size_t>(kAttachLineMax - 3), 'x')}, "",
            [] { return attach(20, "K0", "x", "NOP"); });
    EXPECT_EQ(r.code, 0);
}

// A file name is taken whole, as long as the system takes one, however long
// the argument or the line, with every keyword of the table given one; a
// setting text (a name shorter than a file name's room) takes the value's
// beginning.
TEST_F(AttachTest, LongValuesReachTheirNamesWhole) {
    const std::string longest(kAttachValueLen, 'a');
    const std::string in = "/" + std::string(150, 'd') + "/job.txt";
    std::vector<std::string> words{"INPUT=" + longest, "OUTPUT=" + in, "WPUTS=" + longest};
    // Starting at 3 counts the three words already in the list, so the table is filled to its last
    // entry. ATTFIN is not called, so the K entries that nobody asks for do not end the run.
    for (int k = 3; k < kAttachMaxEntries; ++k) words.push_back("K" + std::to_string(k) + "=" + longest);
    const RunResult r = run(words, "", [] {
        // Only the size is returned for the longest name, which keeps the compared text short.
        return in_order({[] { return std::to_string(attach(20, "INPUT", "STDIN", "NOP", kAttachValueLen).size()); },
                         [] { return attach(21, "OUTPUT", "STDOUT", "NOP", kAttachValueLen); },
                         [] { return attach(22, "WPUTS", "OFF", "NOP", 3); }});
    });
    EXPECT_EQ(r.code, 0) << r.out;
    // name and "|-1"
    EXPECT_EQ(r.result, std::to_string(longest.size() + 3) + ";" + in + "|-1;aaa|-1");
}

// A value's blanks at its end belong to it: a caller that keeps the name's
// whole length gets them (whole_name); a value of blanks only names nothing.
// One that keeps only the blank-padded name has the run ended at a file name
// ending in a blank.
TEST_F(AttachTest, ValuesKeepTheirBlanksAtTheEnd) {
    const auto whole = [](std::string_view keyword, std::string_view dflt) {
        std::string name(kAttachValueLen, '#');
        int status = 99;
        // A length of -1 would show that ATTACH had not stored one.
        int32_t length = -1;
        ATTACH(20, keyword, dflt, "NOP", name, status, &length);
        // The name is cut at the reported length and not at its last nonblank. "OUTPUT=a b  "
        // therefore gives "a b  " with length 5, where trimming would give "a b".
        return std::string(whole_name(name, length).text) + "|" + std::to_string(length) + "|" +
               std::to_string(status);
    };
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // OUTPUT;TABFILE
    };
    const std::vector<Case> cases = {
        {{"OUTPUT=tb.txt "}, "tb.txt |7|-1;tab.out|7|0"},
        {{"OUTPUT=a b  ", "TABFILE='t '"}, "a b  |5|-1;t |2|-1"},
        {{"OUTPUT= ", "TABFILE=\"  \""}, "|0|-1;|0|-1"},
        {{}, "CON|3|-2;tab.out|7|0"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args, "", [&] {
            return in_order({[&] { return whole("OUTPUT", "STDOUT"); }, [&] { return whole("TABFILE", "tab.out"); }});
        });
        EXPECT_EQ(r.result, c.expected) << ::testing::PrintToString(c.args);
    }

    // This call passes no place for the length, so the final blank could not be told from padding,
    // and ATTACH refuses the name.
    const RunResult r = run({"LOGFILE=log.txt "}, "", [] { return attach(20, "LOGFILE", "x", "NOP", kAttachValueLen); });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, " LOGFILE file name ends in a blank, which it cannot keep: \"log.txt \"\n");
}

// One character more than a file name holds ends the run, saying so on
// standard error: a cut name would reach another file.
TEST_F(AttachTest, FileNameLongerThanTheSystemTakesIsRefused) {
    const std::string too_long(kAttachValueLen + 1, 'a');
    // The three values are one character too long, far too long, and one too long between quotes,
    // which shows that the quotes do not hide the excess.
    for (const std::string& value : {too_long, too_long + std::string(5000, 'b'), "'" + too_long + "'"}) {
        const RunResult r = run({"INPUT=x", "TABFILE=" + value}, "", [] {
            return in_order({[] { return attach(20, "INPUT", "STDIN", "NOP", kAttachValueLen); },
                             [] { return attach(21, "TABFILE", "tabfile.out", "NOP", kAttachValueLen); }});
        });
        EXPECT_EQ(r.code, 1);
        // The INPUT call before it succeeds, yet nothing is returned, because the run ends inside
        // the second call.
        EXPECT_EQ(r.result, "");
        EXPECT_EQ(r.out, " TABFILE file name is longer than 4096 characters\n");
    }
}

// An argument with a blank is put in double quotes. The empty argument ends the joining, so the
// "d" after it is in neither line. ATTCL0 differs from ATTCLN by putting the program's name in
// front.
TEST_F(AttachTest, CommandLineJoinsArguments) {
    const RunResult r = run({"a", "b c", "", "d"}, "", [] {
        FixedText<40> line;
        int length = 0;
        ATTCLN(line.span(), length);
        FixedText<40> line0;
        int length0 = 0;
        ATTCL0(line0.span(), length0);
        // The first line is cut at the length ATTCLN returned, so a wrong length would show as
        // missing text or extra blanks.
        return std::string(line.view().substr(0, length)) + "|" + std::string(line0.trimmed());
    });
    EXPECT_EQ(r.result, "a \"b c\"|sercalc a \"b c\"");
}

TEST_F(AttachTest, KeywordsMatchByTheirShortestAbbreviation) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // INPUT;OUTPUT;OUTFILE
    };
    // OUTPUT is attached before OUTFILE and so takes "O" and "OUT", while OUTFILE needs at least
    // "OUTF".
    const std::vector<Case> cases = {
        {{"O=x", "OUTF=y"}, "i|0;x|-1;y|-1"},
        {{"OUTPUT=z"}, "i|0;z|-1;f|0"},
        {{"OUT=z", "OUTPUT=w"}, "i|0;w|-1;f|0"},  // the whole keyword beats an abbreviation; OUT is too short for OUTFILE
        {{"OUTFI=q", "I=p"}, "p|-1;o|0;q|-1"},
        {{"OUT=q"}, "i|0;q|-1;f|0"},  // OUT is too short for OUTFILE, so OUTPUT takes it
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args, "", [] {
            return in_order({[] { return attach(20, "INPUT", "i", "NOP"); },
                             [] { return attach(21, "OUTPUT", "o", "NOP"); },
                             [] { return attach(22, "OUTFILE", "f", "NOP"); }});
        });
        EXPECT_EQ(r.result, c.expected) << ::testing::PrintToString(c.args);
        EXPECT_THAT(r.out, Not(HasSubstr("WARNING TO PROGRAMMER")));
    }
}

// Every beginning of OUTPUT, and the whole word too, is also a beginning of OUTPUTS. With OUTPUTS
// attached first no abbreviation is left for OUTPUT, which brings the warning, though its row is
// still printed.
TEST_F(AttachTest, KeywordTakenUpByAnEarlierOneWarnsTheProgrammer) {
    const RunResult r = run({"?"}, "", [] {
        return in_order({[] { return attach(20, "OUTPUTS", "a", "NOP"); },
                         [] { return attach(21, "OUTPUT", "b", "NOP"); }});
    });
    EXPECT_THAT(r.out, HasSubstr(" ** WARNING TO PROGRAMMER **\n"));
    EXPECT_THAT(r.out, HasSubstr(" KEYWORDS APPEAR EARLIER.\n"));
    EXPECT_THAT(r.out, HasSubstr("\n     NOP      OUTPUT           O          40     b\n"));
}

// ATTFIN belongs after the last ATTACH call, since it reports each substitution that no call has
// claimed. BOGUS was not asked for and ends the run with status 1; with INPUT alone ATTFIN
// returns.
TEST_F(AttachTest, UnusedCommandLineKeywordEndsTheRun) {
    RunResult r = run({"INPUT=a", "BOGUS=b"}, "", [] {
        attach(20, "INPUT", "i", "NOP");
        ATTFIN();
        return std::string("returned");
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr(" UNRECOGNIZED KEYWORD - BOGUS\n"));
    EXPECT_EQ(r.result, "");

    r = run({"INPUT=a"}, "", [] {
        attach(20, "INPUT", "i", "NOP");
        ATTFIN();
        return std::string("returned");
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.result, "returned");
}

TEST_F(AttachTest, WordsThatAreNoSubstitutionEndTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> reported;  // empty: the run goes on
    };
    const std::vector<Case> cases = {
        {{"job.txt"}, {"job.txt"}},
        {{"INPUT=a", "job.txt", "more"}, {"job.txt", "more"}},
        {{"job.txt", "INPUT=a", "?"}, {"job.txt"}},
        {{"INPUT=a", "-h"}, {"-h"}},
        {{"my file"}, {"\"my file\""}},
        {{"INPUT", "=", "a", "OUTPUT='x y'"}, {}},
        {{"INPUT=a", "??"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult r = run(c.args, "", [] {
            attach(20, "INPUT", "i", "NOP");
            attach(21, "OUTPUT", "o", "NOP");
            ATTFIN();
            return std::string("returned");
        });
        std::string expected;
        for (const std::string& word : c.reported) expected += " UNRECOGNIZED KEYWORD - " + word + "\n";
        // The whole output is compared, so each stray word must be reported once, in order, with
        // nothing else written.
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.code, c.reported.empty() ? 0 : 1);
        EXPECT_EQ(r.result, c.reported.empty() ? "returned" : "");
    }
}

TEST_F(AttachTest, SpecialDefaultNames) {
    struct Case {
        const char* name;
        const char* mapped;
        int length;
    };
    // Digits after SCRATCH are padded with zeros to three places, so 1 gives .001 while 1234 stays
    // as it is. Lower case, other endings and a run of ten digits leave the name unchanged.
    const Case cases[] = {
        {"STDIN", "CON", 3},           {"STDOUT", "CON", 3},
        {"SCRATCH1", "SCRATCH.001", 11}, {"SCRATCH042", "SCRATCH.042", 11},
        {"SCRATCH1234", "SCRATCH.1234", 12}, {"SCRATCH", "SCRATCH", 7},
        {"SCRATCHX", "SCRATCHX", 8},   {"SCRATCH.5", "SCRATCH.5", 9},
        {"SCRATCH1234567890", "SCRATCH1234567890", 17}, {"stdin", "stdin", 5},
    };
    for (const auto& c : cases) {
        FixedText<20> out;
        // The length goes both ways: it enters as the length of the name and comes back as that of
        // the mapped one, as 8 for SCRATCH1 becomes 11.
        int length = static_cast<int>(std::string_view(c.name).size());
        ATTSNM(c.name, out.span(), length);
        EXPECT_EQ(out.trimmed(), c.mapped);
        EXPECT_EQ(length, c.length) << c.name;
    }
}

// The -2 for an empty command line appears on the first call only. The scratch unit is opened with
// a blank name and without the warning about a generated file.
TEST_F(AttachTest, DefaultsAndScratchFiles) {
    const RunResult r = run({}, "", [] {
        return in_order({[] { return attach(20, "INPUT", "STDIN", "NOP"); },
                         [] { return attach(21, "SCRATCH1", "SCRATCH1", "SCRATC"); },
                         [] { return std::string(unit_is_open(21) ? "open" : "closed"); },
                         [] { return attach(22, "OUTPUT", "STDOUT", ""); }});
    });
    EXPECT_EQ(r.result, "CON|-2;|0;open;CON|0");
    EXPECT_EQ(r.out, "");
}

TEST_F(AttachTest, OptionsParse) {
    struct Case {
        const char* text;
        AttachOptions expected;
        const char* report;
    };
    // Blanks around "=", "," and "/" do not matter, and a third part as in "A=D/64/X" is ignored.
    // A known option with a bad value is reported and its default kept, while an unknown one such
    // as ZZ=Q passes silently.
    const Case cases[] = {
        {"", {}, ""},
        {"  NOP ", {.nop = true}, ""},
        {"S=O", {.status = 'O'}, ""},
        {"S = N , A = D / 128, F=U,P=Y", {.status = 'N', .access = 'D', .recl = 128, .form = 'U', .prompt = 'Y'}, ""},
        {"A=D/64/X", {.access = 'D', .recl = 64}, ""},
        {"SCRATC ZZ=Q", {}, ""},
        {"A=Q F=X", {}, " UNRECOGNIZED ARGUMENT: [A=Q] IN CALL TO ATTACH.DEFAULT USED.)\n"
                        " UNRECOGNIZED ARGUMENT: [F=X] IN CALL TO ATTACH.DEFAULT USED.)\n"},
        {"P=M", {}, " UNRECOGNIZED ARGUMENT: [P=M] IN CALL TO ATTACH.DEFAULT USED.)\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        AttachOptions o;
        // The preset value checks that ATTOPS sets the status itself when the text has no S=, and
        // does not leave what the caller had there.
        o.status = '?';
        ATTOPS(c.text, o, kConsoleOut);
        // The unit may still hold its lines, and the capture sees only what has reached standard
        // output.
        unit_flush(kConsoleOut);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.report) << c.text;
        EXPECT_EQ(o.status, c.expected.status) << c.text;
        EXPECT_EQ(o.access, c.expected.access) << c.text;
        EXPECT_EQ(o.recl, c.expected.recl) << c.text;
        EXPECT_EQ(o.form, c.expected.form) << c.text;
        EXPECT_EQ(o.prompt, c.expected.prompt) << c.text;
        EXPECT_EQ(o.nop, c.expected.nop) << c.text;
    }
}

// Attaches keyword to unit 23 and writes one line to it.
std::string attach_and_write(std::string_view keyword, std::string_view line) {
    // The length of 80 leaves room for a full path in the temporary directory, which the default
    // of 40 might cut.
    std::string s = attach(23, keyword, "x", "", 80);
    unit_write(23, line);
    unit_close(23);
    return s;
}

TEST_F(AttachTest, NamedFileIsOpenedWithTheCaseTyped) {
    const std::string file = path("lower.txt");
    const RunResult r = run({"TABFILE=" + file}, "", [] { return attach_and_write("TABFILE", "hello"); });
    EXPECT_EQ(r.result, file + "|-1");
    EXPECT_EQ(slurp(file), "hello\n");
    // The warning belongs to a file that did not exist before.
    EXPECT_EQ(r.out, " : WARNING: FILE GENERATED -- " + file + "\n");
}

TEST_F(AttachTest, AppendKeepsTheFileAndDropsThePlus) {
    const std::string file = path("log.txt");
    spit(file, "old\n");
    // The leading "+" asks for appending. It is missing from the returned name and the old line
    // stays in front of the new one.
    const RunResult r = run({"LOGFILE=+" + file}, "", [] { return attach_and_write("LOGFILE", "new"); });
    EXPECT_EQ(r.result, file + "|-1");
    EXPECT_EQ(slurp(file), "old\nnew\n");

    // Appending cannot be combined with direct access, so the same name with A=D ends the run.
    const RunResult d = run({"LOGFILE=+" + file}, "", [&] { return attach(23, "LOGFILE", "x", "A=D", 80); });
    EXPECT_EQ(d.code, 1);
    EXPECT_THAT(d.out, HasSubstr(" ERROR ** CANNOT APPEND TO A DIRECT ACCESS FILE: " + file));
}

// A missing directory makes the open fail, but the run goes on: the caller gets the error number
// as a positive status, the same 1 that the message shows.
TEST_F(AttachTest, FailedOpenReportsTheErrorNumber) {
    const std::string file = path("no/such/dir/f");
    const RunResult r = run({"TABFILE=" + file}, "", [&] { return attach(23, "TABFILE", "t", "", 80); });
    EXPECT_EQ(r.result, file + "|1");
    EXPECT_EQ(r.out, " : ERROR: NUMBER     1 WHILE TRYING TO OPEN UNIT  23\n");
}

TEST_F(AttachTest, OldFileMissingAsksForAnotherName) {
    const std::string good = path("good.dat");
    spit(good, "x\n");
    // The first answer names another missing file, so the question has to be repeated until the
    // second answer names one that exists.
    const RunResult r = run({"INPUT=" + path("missing.dat")}, path("other.dat") + "\n" + good + "\n",
                      [] { return attach(23, "INPUT", "in", "S=O", 80); });
    EXPECT_EQ(r.result, good + "|-1");
    EXPECT_EQ(r.out, " OPEN STATUS IS OLD BUT FILE [" + path("missing.dat") + "] DOES NOT EXIST\n\n"
                     " ENTER ANOTHER FILE NAME: \n"
                     " OPEN STATUS IS OLD BUT FILE [" + path("other.dat") + "] DOES NOT EXIST\n\n"
                     " ENTER ANOTHER FILE NAME: \n");
}

TEST_F(AttachTest, NewFileThatExistsAsksBeforeOverwriting) {
    const std::string taken = path("taken.dat");
    const std::string fresh = path("fresh.dat");
    spit(taken, "keep\n");
    // "maybe" repeats the question, "N" asks for a new name, and the third line supplies it.
    const RunResult r = run({"OUTPUT=" + taken}, "maybe\nN\n" + fresh + "\n",
                      [] { return attach(23, "OUTPUT", "o", "S=N", 80); });
    EXPECT_EQ(r.result, fresh + "|-1");
    EXPECT_EQ(r.out, " [" + taken + "] ALREADY EXISTS...DO YOU WISH TO OVERWRITE IT? \n"
                     " UNRECOGNIZED RESPONSE\n"
                     " [" + taken + "] ALREADY EXISTS...DO YOU WISH TO OVERWRITE IT? \n"
                     " ENTER NEW FILE NAME: \n"
                     " : WARNING: FILE GENERATED -- " + fresh + "\n");
    // Declining must leave the existing file as it was.
    EXPECT_EQ(slurp(taken), "keep\n");

    const RunResult y = run({"OUTPUT=" + taken}, "YES\n", [] { return attach(23, "OUTPUT", "o", "S=N", 80); });
    EXPECT_EQ(y.result, taken + "|-1");
}

// Each case reaches a different prompt with empty console input: a missing old file, an existing
// new file, and a prompt asked for by P=Y. The run must end with status 1 and not repeat the
// question forever.
TEST_F(AttachTest, EndOfInputAtAPromptStopsTheRun) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"INPUT=" + path("missing.dat")}, "S=O"},
        {{"INPUT=" + path(".in")}, "S=N"},  // the input file itself exists
        {{}, "P=Y"},
    };
    for (const auto& [args, options] : cases) {
        const RunResult r = run(args, "", [&] { return attach(23, "INPUT", "in", options, 80); });
        EXPECT_EQ(r.code, 1) << options;
        EXPECT_EQ(r.result, "") << options;
        EXPECT_THAT(r.out, HasSubstr("END OF INPUT")) << options;
    }
}

TEST_F(AttachTest, PromptedNameIsCutAtTheDeclaredLength) {
    struct Case {
        std::string answer;
        std::string expected;
    };
    // An empty answer keeps the default, and so does one whose first word is the default, so both
    // keep the -2 of an empty command line. Another name gives -1 and is cut to the six characters
    // declared: "abcdefghij" becomes "abcdef".
    const Case cases[] = {
        {"\n", "dflt|-2"},
        {"dflt extra\n", "dflt|-2"},
        {"abcdefghij\n", "abcdef|-1"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({}, c.answer, [] { return attach(23, "NAME", "dflt", "P=Y,S=S", 6); });
        EXPECT_EQ(r.out, " ENTER THE FILENAME FOR NAME [dflt] \n");
        EXPECT_EQ(r.result, c.expected) << c.answer;
    }
}

}  // namespace
