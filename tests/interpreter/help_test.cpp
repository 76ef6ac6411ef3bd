// The help file: the shipped file's index and topics, the index reader and
// topic search on fixture files, and HELP's paging at a real terminal.
#include "interpreter/help.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interpreter/progfiles.h"
#include "luout_capture.h"
#include "mathlib/fndisp.h"
#include "not_a_file.h"
#include "support/filehandle.h"
#include "support/iounit.h"
#include "temp_dir.h"
#include "terminal.h"

namespace {

using ::testing::ElementsAre;

// The help file the build writes next to the program.
std::string built_help_file() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "interpreter" / "sercalc.hlp").string();
}

// The 28 command words, the preprocessor's command words a user can type
// and the 79 math functions.
const std::vector<std::string> kCommandWords{
    "COMPUTE", "TEACH", "CMISSING", "DECIMAL", "GET", "PUT", "OPEN", "*****", "ALARM", "CATALOG", "DPATH", "CLEAR", "DIAG",
    "HELP", "LVAL", "SCREEN", "SD", "SHOW", "SP", "STATUS", "TABULATE", "TABFILE", "TIME", "SETPD", "SMISSING", "FINISH",
    "DBUG", "ASIS"};
const std::vector<std::string> kPreprocessorWords{
    "RUN", "LEARN", "ECHO", "KEYBOARD", "FUNCTION", "JCL", "VEDO", "LOG", "TEACH", "?", "CHAIN", "STATUS",
    "PAGE", "WAIT", "PAUSE", "/", "*", "MACRO", "EDIT", "SCREEN", "KBLINE", "PRINT", "DISPLAY", "LIST",
    "FIND", "IJOB", "INPUT", "TIME", "SET", "GET", "IF", "ELSEIF", "ELSEDO", "ENDIF"};
const std::vector<std::string> kFunctions{
    "ACC", "ACC2", "ABS", "CMA", "COS", "ACOS", "CONIC", "COUNT", "CORR", "DDT", "DECPAR", "DIFF", "EDPD", "MTHPD",
    "DTSHIFT", "DIFF1", "ESTLIN", "ESTLIN2", "ESTPPT", "FIXCUMP", "FIXNCDC", "FMA", "FMAW", "GENTSR", "GENTSIR",
    "INT", "LOG10", "LOG", "MATE", "MAX", "MEAN", "MIN", "LAST", "MRG", "AMREG", "MREG", "MRGP", "COMBP", "MUSK",
    "NINT", "OLY", "PERCON", "POLY", "POLY2", "PULS", "QAC", "RND", "RTABLE", "RTABLR", "RTABL2", "SCRN1", "BQUAL",
    "SCREEN", "SCRN2", "SELECT", "SDEV", "SHIFT", "SIN", "ASIN", "SKEW", "SPKENP", "SQRT", "SS", "SSB", "SSW",
    "TAN", "ATAN", "TS1", "TS2", "TS3", "TS4", "TSHIFT", "TTSR", "TTSI", "TSCYCL", "TSNAP", "1/X", "CMA1", "AVA"};

// Topics of the forms a command takes with an option or a sign, and of the
// macro file's lines.
const std::vector<std::string> kFormTopics{"PUT.R", "!=RUN", "!-LEARN", "!-LOG", "!PAUSE.X", "MACRO", "ENDMACRO"};

// An index line of a help file: the tag in columns 2-9, the offset in 10-19.
std::string index_line(std::string_view tag, std::size_t offset) {
    const std::string n = std::to_string(offset);
    return " " + std::string(tag) + std::string(8 - tag.size(), ' ') + std::string(10 - n.size(), ' ') + n + "\n";
}

class HelpFileTest : public LuoutCapture {
protected:
    void SetUp() override {
        LuoutCapture::SetUp();
        dir_ = make_temp_dir("help");
        ASSERT_FALSE(dir_.empty());
        HLPTAB = HelpTable{};
        saved_batch_ = IOUNIT.IBATCH;
        IOUNIT.IBATCH = 1;
    }
    void TearDown() override {
        close();
        IOUNIT.IBATCH = saved_batch_;
        std::filesystem::remove_all(dir_);
        LuoutCapture::TearDown();
    }
    void close() {
        if (handle_ >= 0) {
            int32_t status = 0;
            HCLOSE(handle_, status);
        }
        handle_ = -1;
    }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int load(const std::string& path, int size = kHelpTableSize) {
        close();
        int status = 99;
        HLPIDX(handle_, path, HLPTAB.HLPPOS, HLPTAB.HLPTAG, size, status);
        size_ = size;
        return status;
    }
    int32_t count() const { return HLPTAB.HLPPOS[static_cast<std::size_t>(size_ - 1)]; }
    // The topic's lines as HELP writes them (batch: no paging).
    std::vector<std::string> topic(std::string_view name) {
        int shown = 0;
        HelpQuit quit = HelpQuit::None;
        HELP(kConsoleIn, LUOUT, name, shown, 1000, quit, handle_, HLPTAB.HLPPOS, HLPTAB.HLPTAG, size_);
        return output();
    }

    std::string dir_;
    int32_t handle_ = -1;
    int size_ = kHelpTableSize;
    int32_t saved_batch_ = 0;
};

TEST_F(HelpFileTest, ShippedFileHasATopicForEveryName) {
    const std::string path = built_help_file();
    ASSERT_EQ(load(path), 0) << path;
    std::vector<std::string> names = kCommandWords;
    names.emplace_back("PECMAI");
    names.emplace_back("$C");  // what recovery skips
    for (const std::string& f : kFunctions) {
        EXPECT_NE(fn_table_entry(FixedText<10>(f).view()), 0) << f;
        names.push_back(f);
    }
    for (const std::string& p : kPreprocessorWords) names.push_back(("!" + p).substr(0, kHelpTagLen));
    names.insert(names.end(), kFormTopics.begin(), kFormTopics.end());
    EXPECT_EQ(count(), static_cast<int32_t>(names.size()) - 1);  // SCREEN serves command and function

    for (const std::string& name : names) {
        // The name finds its own tag, not an earlier one it begins.
        int status = 0;
        HLPFND(handle_, HLPTAB.HLPPOS, HLPTAB.HLPTAG, size_, name, status);
        ASSERT_EQ(status, 0) << name;
        int k = 1;
        while (HLPTAB.HLPTAG[static_cast<std::size_t>(k - 1)].trimmed() != name && k < count()) ++k;
        ASSERT_EQ(HLPTAB.HLPTAG[static_cast<std::size_t>(k - 1)].trimmed(), name);
        int64_t position = 0;
        int32_t seek = 0;
        HSEEK8(handle_, 1, 0, position, seek);
        EXPECT_EQ(position, HLPTAB.HLPPOS[static_cast<std::size_t>(k - 1)]) << name;

        const std::vector<std::string> lines = topic(name);
        const auto has = [&](std::string_view start) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
        };
        EXPECT_TRUE(has(" Syntax: ")) << name;
        EXPECT_TRUE(has(" Example: ")) << name;
    }
    // An abbreviation that runs a command shows the command's topic.
    for (const auto& [word, tag] : std::vector<std::pair<std::string, std::string>>{
             {"C", "COMPUTE"}, {"TA", "TABULATE"}, {"S", "SCREEN"}, {"SE", "SETPD"}, {"D", "DECIMAL"}, {"A", "ALARM"}}) {
        EXPECT_EQ(topic(word).front(), topic(tag).front()) << word;
    }

    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
        for (const char c : line) EXPECT_TRUE(c >= 32 && c <= 126) << line;
    }
}

// Each form the README teaches, as written there, shows the topic of the
// command it runs (a form cut to its first 8 characters, as HELP takes a
// topic, included).
TEST_F(HelpFileTest, EveryFormTheReadmeTeachesShowsItsTopic) {
    ASSERT_EQ(load(built_help_file()), 0);
    const struct {
        const char* form;
        const char* topic;  // the first word of the topic shown
    } cases[] = {
        {"GET", "GET"},           {"COMPUTE", "COMPUTE"},   {"PUT", "PUT"},
        {"PUT.R", "PUT.R"},       {"SHOW", "SHOW"},         {"TIME", "TIME"},
        {"FINISH", "FINISH"},     {"HELP", "HELP"},         {"TABULATE", "TABULATE"},
        {"TABULATE.F", "TABULATE"}, {"LOG", "LOG"},         {"$C", "$C"},
        {"MACRO", "MACRO"},       {"ENDMACRO", "ENDMACRO"}, {"!RUN", "!RUN"},
        {"!=RUN", "!=RUN"},       {"!LEARN", "!LEARN"},     {"!-LEARN", "!-LEARN"},
        {"!EDIT", "!EDIT"},       {"!?", "!?"},             {"!TEACH", "!TEACH"},
        {"!KBLINE", "!KBLINE"},   {"!PAUSE.X", "!PAUSE.X"}, {"!JCL", "!JCL"},
        {"!CHAIN", "!CHAIN"},     {"!DISPLAY", "!DISPLAY"}, {"!FIND", "!FIND"},
        {"!IF", "!IF"},           {"!ELSE", "!ELSEDO"},     {"!ENDIF", "!ENDIF"},
        {"!PRINT", "!PRINT"},     {"!ECHO", "!ECHO"},       {"!LOG", "!LOG"},
        {"!-LOG", "!-LOG"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = topic(c.form);
        ASSERT_FALSE(lines.empty()) << c.form;
        EXPECT_TRUE(lines.front().starts_with(" " + std::string(c.topic) + " - ")) << c.form << ": " << lines.front();
    }
}

TEST_F(HelpFileTest, TopicsEndAtTheNextTagOrTheMarkerAndBreaksShowBlank) {
    const std::string body = "#TAG A\nfirst\n#BRE\n\nlast of A\n#TAG B\nonly B\n#END\n#TAG C\nno line feed";
    const std::string head = "**       04  #END\n";
    const std::size_t index_size = 3 * 20 + 5;
    const std::size_t a = head.size() + index_size + 7;
    const std::size_t b = body.find("only B") + head.size() + index_size;
    const std::size_t c = body.find("no line") + head.size() + index_size;
    const std::string path =
        write("f.hlp", head + index_line("A", a) + index_line("BEE", b) + index_line("C", c) + "#END\n" + body);
    ASSERT_EQ(load(path), 0);
    EXPECT_EQ(count(), 3);
    EXPECT_THAT(topic("a"), ElementsAre(" first", "", " ", " last of A"));
    EXPECT_THAT(topic("BE"), ElementsAre(" only B"));
    EXPECT_THAT(topic("C"), ElementsAre(" no line feed"));
    EXPECT_THAT(topic("D"), ElementsAre(" ERROR           -1D"));
    EXPECT_THAT(topic(""), ElementsAre(" ERROR           -3"));
    // Loading again rewinds the open file.
    int status = 99;
    HLPIDX(handle_, path, HLPTAB.HLPPOS, HLPTAB.HLPTAG, kHelpTableSize, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count(), 3);
}

TEST_F(HelpFileTest, MissingOrMalformedFilesLeaveTheIndexEmpty) {
    struct Case {
        std::string text;
        int status;
    };
    const std::vector<Case> cases{
        {"", -2},
        {"*        04  #END\n", -2},
        {"**       xx  #END\n", -2},
        {"**       04  #END\n A              12\n B        bad\n#END\n", -1},
        {"**       04  #END\n A              12\n", -1},  // the file ends inside the index
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(write("bad.hlp", c.text)), c.status) << c.text;
        if (c.status == -1 && c.text.find("bad") != std::string::npos) {
            EXPECT_EQ(count(), 0) << c.text;
        }
    }
    EXPECT_EQ(load(dir_ + "/none.hlp"), -3);
    EXPECT_THAT(topic("A"), ElementsAre(" ERROR           -1A"));
    // A FIFO or a device is never opened: its opening or reading might not
    // end.
    for (const NotAFile kind : {NotAFile::Fifo, NotAFile::Device}) {
        ASSERT_TRUE(make_not_a_file(dir_ + "/odd.hlp", kind));
        const Deadline deadline(10);
        EXPECT_EQ(load(dir_ + "/odd.hlp"), 1) << not_a_file_name(kind);
        EXPECT_EQ(handle_, -1) << not_a_file_name(kind);
    }
}

TEST_F(HelpFileTest, AFullIndexIsCutAndTheFileIsScanned) {
    std::string index;
    std::string body;
    const std::string head = "**       04  #END\n";
    const std::size_t start = head.size() + 120 * 20 + 5;
    for (int i = 1; i <= 120; ++i) {
        const std::string tag = "T" + std::to_string(i) + "X";
        const std::string text = "#TAG " + tag + "\n";
        const std::size_t offset = start + body.size() + text.size();
        body += text + "topic " + std::to_string(i) + "\n";
        index += index_line(tag, offset);
    }
    ASSERT_EQ(load(write("big.hlp", head + index + "#END\n" + body), 99), 1);
    EXPECT_EQ(count(), 98);
    EXPECT_THAT(topic("T5X"), ElementsAre(" topic 5"));
    EXPECT_THAT(topic("T110X"), ElementsAre(" topic 110"));
    EXPECT_THAT(topic("T999X"), ElementsAre(" ERROR           -2T999X"));
}

// Index lines of many lengths, longer in all than one read takes in: the
// index loads whole and leaves the file after its marker line. A line of 80
// characters is read as 80 and its line feed as an empty line, an entry with
// a blank tag at offset 0, wherever the line falls (each of the 200 in turn).
TEST_F(HelpFileTest, AnIndexOfManyLinesLoadsWholeWhereverItsLinesFall) {
    const std::string head = "**       04  #END\n";
    for (int long_line = 0; long_line <= 200; ++long_line) {
        SCOPED_TRACE(long_line);
        std::string text = head;
        std::vector<std::pair<std::string, int32_t>> entries;
        for (int i = 1; i <= 200; ++i) {
            const std::string tag = "T" + std::to_string(i);
            std::string line = index_line(tag, static_cast<std::size_t>(1000 + i));
            line.insert(line.size() - 1, static_cast<std::size_t>((i * 7) % 60), ' ');
            entries.emplace_back(tag, 1000 + i);
            if (i == long_line) {
                line.insert(line.size() - 1, 81 - line.size(), ' ');
                entries.emplace_back("", 0);
            }
            text += line;
        }
        const std::size_t body = text.size() + 5;
        text += "#END\n#TAG T1\n";
        ASSERT_GT(body, 8192U);
        ASSERT_EQ(load(write("many.hlp", text)), 0);
        ASSERT_EQ(count(), static_cast<int32_t>(entries.size()));
        for (std::size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(HLPTAB.HLPTAG[k].trimmed(), entries[k].first) << k;
            EXPECT_EQ(HLPTAB.HLPPOS[k], entries[k].second) << k;
        }
        int64_t position = 0;
        int32_t seek = 0;
        HSEEK8(handle_, 1, 0, position, seek);
        EXPECT_EQ(position, static_cast<int64_t>(body));
    }
}

TEST_F(HelpFileTest, LinesAreReadUpToTheirLineFeedOrEightyBytes) {
    const std::string path = write("lines.txt", std::string(80, 'x') + "\nshort\r\nlast");
    int32_t error = 0;
    HOPEN(path, kOpenRead, handle_, error);
    ASSERT_EQ(error, 0);
    std::array<char, kHelpLineLen> line{};
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < 5; ++i) {
        int length = 0;
        int status = 0;
        HLPLIN(handle_, line, length, status, kHelpLineLen);
        got.emplace_back(length, status);
    }
    // 80 bytes, the line feed read as an empty line, a carriage return kept,
    // a last line without line feed, then the end.
    EXPECT_THAT(got, ElementsAre(std::pair(80, 0), std::pair(0, 0), std::pair(6, 0), std::pair(4, 0), std::pair(0, -1)));
}

// A help file for the console runs: LONG has 30 lines, BRE breaks its page.
void write_console_help(const std::string& dir) {
    std::string body = "#TAG LONG\n";
    for (int i = 1; i <= 30; ++i) body += "long line " + std::to_string(i) + "\n";
    const std::size_t bre = body.size() + 9;
    body += "#TAG BRE\nbefore\n#BRE\nafter\n";
    const std::size_t shrt = body.size() + 11;
    body += "#TAG SHORT\nshort text\n";
    const std::string head = "**       04  #END\n";
    const std::size_t base = head.size() + 3 * 20 + 5;
    std::ofstream(dir + "/sercalc.hlp", std::ios::binary) << head << index_line("LONG", base + 10)
                                                          << index_line("BRE", base + bre)
                                                          << index_line("SHORT", base + shrt) << "#END\n" << body;
}

class HelpConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("helptty");
        ASSERT_FALSE(dir_.empty());
        write_console_help(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(HelpConsoleTest, PagesQuitAndCommandReplies) {
    Terminal t(dir_);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    // A page of 23 lines, then the reply prompt; a blank reply goes on.
    t.type("HELP LONG\r");
    ASSERT_TRUE(t.wait_for("long line 23")) << t.screen();
    ASSERT_TRUE(t.wait_for("HELP>")) << t.screen();
    t.type("\r");
    ASSERT_TRUE(t.wait_for("long line 30")) << t.screen();
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    // The quit word ends the topic; the next named topic still shows.
    t.type("HELP LONG SHORT\r");
    ASSERT_TRUE(t.wait_for("HELP>")) << t.screen();
    t.type("Q\r");
    ASSERT_TRUE(t.wait_for("short text")) << t.screen();
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    // A command reply ends the whole command and runs.
    t.type("HELP LONG SHORT\r");
    ASSERT_TRUE(t.wait_for("HELP>")) << t.screen();
    t.type("SHOW\r");
    ASSERT_TRUE(t.wait_for("NO VARIABLE NAMES SPECIFIED")) << t.screen();
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    // A break line ends its page.
    t.type("HELP BRE\r");
    ASSERT_TRUE(t.wait_for("before")) << t.screen();
    ASSERT_TRUE(t.wait_for("HELP>")) << t.screen();
    t.type("\r");
    ASSERT_TRUE(t.wait_for("after")) << t.screen();
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    // HELP ALL stops at the quit word.
    t.type("HELP ALL\r");
    ASSERT_TRUE(t.wait_for("HELP>")) << t.screen();
    t.type("Q\r");
    ASSERT_TRUE(t.wait_for("I>")) << t.screen();
    t.type("FINISH\r");
    EXPECT_EQ(t.exit_status(), 0);
    const std::string screen = t.screen();
    EXPECT_EQ(screen.find("long line 24", screen.find("HELP LONG SHORT")), std::string::npos);
    EXPECT_EQ(screen.find("short text", screen.rfind("SHOW")), std::string::npos);
    EXPECT_EQ(screen.find("before", screen.find("HELP ALL")), std::string::npos);
}

}  // namespace
