/*
 * Changes preprocessor settings through PSET and the attach calls, then reads them back through
 * PINQR, PSTATS or the PRDCOM fields and compares the messages written to the output unit. PRDCOM
 * and the numbered units are global state, so within a test each call builds on what the calls
 * before it left. The later tests go on to the files behind the settings: the macro file searched
 * for BOOTSTRAP, the log that must keep its old lines, and the units opened by attaching and
 * closed by PRDEND.
 */
#include "preprocessor/prdcom.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"
#include "support/attach.h"

namespace {

class SettingsTest : public PreprocessorTest {
protected:
    // PINQR's answer as "text/value".
    std::string inquire(std::string_view keyword) {
        // Both results start with recognisable values, so whatever PINQR leaves alone shows up in
        // the answer as "junk" or -99.
        FixedText<10> text("junk");
        int32_t value = -99;
        PINQR(keyword, text.span(), value);
        return std::string(text.trimmed()) + "/" + std::to_string(value);
    }
};

TEST_F(SettingsTest, FlagsRoundTrip) {
    struct Case {
        std::string_view set, text, ask, answer;
    };
    // The rows run in order on one PRDCOM, so a row can depend on the one before. The first
    // switches echo on, and only then does the second show that "on" switches it off. ON comes
    // with the value 2, OFF with 3.
    const std::array<Case, 8> cases{{
        {"ECHO", "ON", "ECHO", "ON/2"},
        {"ECHO", "on", "ECHO", "OFF/3"},  // compared with upper-case "ON"
        {"BECH", "ON", "ECHO", "ON/2"},   // BECH on turns echo on
        {"BECH", "ON", "BECH", "ON/2"},
        {"BECH", "OFF", "ECHO", "OFF/3"},  // ... and off
        {"ECHOING", "ONWARD", "ECHO", "ON/2"},  // four and two characters count
        {"", "", "TERM", "OFF/3"},     // TERM answers like FUNC
        {"", "", "RUNNING", "OFF/3"},  // the macro flag under its other name
    }};
    for (const Case& c : cases) {
        // Rows with an empty keyword only ask, and so see the state as it stands.
        if (!c.set.empty()) PSET(c.set, c.text, 0);
        EXPECT_EQ(inquire(c.ask), c.answer) << c.set << " " << c.text << " " << c.ask;
    }
    // The fields are set directly here, which ties TERM to FFUNC and MACR to FMACRO without going
    // through PSET.
    PRDCOM.FFUNC = true;
    PRDCOM.FMACRO = true;
    EXPECT_EQ(inquire("TERM"), "ON/2");
    EXPECT_EQ(inquire("MACR"), "ON/2");
    EXPECT_EQ(output(), "");
}

TEST_F(SettingsTest, PromptUnitsAndCommandCharacter) {
    PSET("PROM", "I>", 2);
    EXPECT_EQ(inquire("PROM"), "I>/2");
    EXPECT_TRUE(PRDCOM.FPRSET);
    // The length decides, not the text: with 0 the prompt becomes empty and FPRSET goes off,
    // although "SHOW>" was passed.
    PSET("PROM", "SHOW>", 0);
    EXPECT_EQ(inquire("PROM"), "/0");
    EXPECT_FALSE(PRDCOM.FPRSET);
    // Too long a prompt is refused, yet counts as set.
    PSET("PROM", "HELP>", 2);
    PSET("PROM", "X", 61);
    // "HELP>" with length 2 stored just "HE", and the refused call with length 61 left that in
    // place.
    EXPECT_EQ(inquire("PROM"), "HE/2");
    EXPECT_TRUE(PRDCOM.FPRSET);

    PSET("LOGN", "", 44);
    // LOGN answers with a number alone, so the text keeps its starting value.
    EXPECT_EQ(inquire("LOGN"), "junk/44");
    PSET("OUTPUT", "", 17);
    EXPECT_EQ(PRDCOM.IUOUT, 17);
    PRDCOM.IUOUT = kOut;
    PSET("CCOM", "#", 0);
    // Only the first character of the text is replaced: "junk" becomes "#unk", and the value stays
    // -99.
    EXPECT_EQ(inquire("CCOM"), "#unk/-99");

    std::array<bool, 6> flags{};
    char cmd = ' ';
    char fun = ' ';
    PRDCOM.FECHO = true;
    PRDCOM.FLOG = true;
    PSTATS(flags, cmd, fun);
    // Echo and log were switched on above; the third and sixth flags are the two that come back
    // true.
    EXPECT_EQ(flags, (std::array<bool, 6>{false, false, true, false, false, true}));
    EXPECT_EQ(cmd, '#');
    EXPECT_EQ(fun, '^');

    // The number is right-aligned in ten columns, hence eight blanks before "61".
    EXPECT_EQ(output(), " PSET - Illegal parameter PROM  X        61\n");
}

TEST_F(SettingsTest, UnknownKeywordsAreReportedAndChangeNothing) {
    const PreprocessorState before = PRDCOM;
    PSET("XXXX", "ab", 5);
    // Two characters are too few to name a setting, although "ECHOING" is accepted for ECHO.
    PSET("EC", "ON", 0);
    FixedText<4> text("keep");
    int32_t value = 7;
    PINQR("ZZZZ", text.span(), value);
    PINQR("LO", text.span(), value);
    EXPECT_EQ(text.view(), "keep");
    EXPECT_EQ(value, 7);
    EXPECT_EQ(PRDCOM.FECHO, before.FECHO);
    // PSET reports keyword, text and value, PINQR the keyword alone. Both messages begin with PSET
    // and differ in upper and lower case.
    EXPECT_EQ(output(),
              " PSET - Illegal parameter XXXX  ab         5\n"
              " PSET - Illegal parameter EC  ON         0\n"
              " PSET - ILLEGAL PARAMETER ZZZZ\n"
              " PSET - ILLEGAL PARAMETER LO\n");
}

TEST_F(SettingsTest, InputUnitDecidesConsoleMode) {
    input("x\n");
    PSET("INPU", "", kInput);
    EXPECT_EQ(PRDCOM.IUIN, kInput);
    EXPECT_FALSE(PRDCOM.FCONS);
    // Trailing blanks do not matter, but the rest must match as a whole: "CONFIG" is no console
    // although it begins with "CON".
    for (std::string_view name : {"CONIN$", "CON", "CON  ", "stdin"}) EXPECT_TRUE(is_console_name(name)) << name;
    for (std::string_view name : {"CONFIG", "/dev/pts/1", "input.txt", ""}) EXPECT_FALSE(is_console_name(name)) << name;
}

TEST_F(SettingsTest, BootstrapInquiry) {
    struct Case {
        std::string file, answer;
    };
    // BOOTSTRAP is found on the first line or after a CC line, but not behind the MACRO line of
    // the fourth row. The inquiry also accepts "BOOTSTRAPX", which PREAD does not take as a
    // bootstrap when it reads the file.
    const std::array<Case, 6> cases{{
        {"CC !\nBOOTSTRAP\nGET A\n", "ON/2"},
        {"BOOTSTRAP\nGET A\n", "ON/2"},
        {"BOOTSTRAPX\n", "ON/2"},
        {"CC #\nCC !\nMACRO X\nBOOTSTRAP\n", "OFF/3"},
        {"", "OFF/3"},
        {"-", "OFF/3"},  // no file at all
    }};
    for (const Case& c : cases) {
        // Without closing the unit and clearing FMACOP, a row could still be answered from the
        // file of the row before.
        unit_close(kMacros);
        PRDCOM.FMACOP = false;
        std::filesystem::remove(path("macros"));
        if (c.file != "-") write_file("macros", c.file);
        EXPECT_EQ(inquire("BOOT"), c.answer) << c.file;
    }
    PRDCOM.IUMAC = -1;
    PRDCOM.FMACOP = false;
    EXPECT_EQ(inquire("BOOT"), "OFF/3");
}

TEST_F(SettingsTest, LogFileIsAppendedTo) {
    write_file("log", "old 1\nold 2\n");
    PSET("LOGF", "ON", 0);
    EXPECT_EQ(inquire("LOGF"), "ON/2");
    input("GET A\n");
    EXPECT_EQ(*next(), "GET A ");
    // The file is read by name next, so lines still held by the unit have to be written out first.
    unit_flush(kLog);
    EXPECT_EQ(read_file("log"), "old 1\nold 2\n GET A \n");
    PSET("LOGF", "OFF", 0);
    EXPECT_EQ(inquire("LOGF"), "OFF/3");
    // With no log unit, asking for the log leaves it off.
    PRDCOM.IULOG = -1;
    PSET("LOGF", "ON", 0);
    EXPECT_EQ(inquire("LOGF"), "OFF/3");
}

// Without LOGFILE= the log has no name: it is a scratch file, made once in
// the temporary folder with no name left there, and logging turned on again
// keeps its lines.
TEST_F(SettingsTest, TheDefaultLogIsOneScratchFileForTheRun) {
    FixedText<132> name;
    int status = 0;
    PTTACH(kLog, "LOGFILE", "SCRATCH3", " ", name.span(), status);
    EXPECT_EQ(PRDCOM.NMLOG.trimmed(), "");
    input("GET A\nGET B\n");
    PSET("LOGF", "ON", 0);
    EXPECT_EQ(*next(), "GET A ");
    // Switching off and on between two lines would lose "GET A" if the second ON started a new
    // file.
    PSET("LOGF", "OFF", 0);
    PSET("LOGF", "ON", 0);
    EXPECT_EQ(*next(), "GET B ");
    // The log has no name to open it by, so its lines are read back through the unit itself.
    ASSERT_EQ(unit_rewind(kLog), 0);
    std::string rec;
    std::vector<std::string> logged;
    while (unit_read_line(kLog, rec) == 0) logged.push_back(rec);
    EXPECT_EQ(logged, (std::vector<std::string>{" GET A ", " GET B "}));
    EXPECT_EQ(unit_name(kLog), "");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path(""))) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in", "out"}));
}

TEST_F(SettingsTest, AppendingAfterAVeryLongFileLosesNothing) {
    std::string text;
    for (int i = 1; i <= 30005; ++i) text += std::to_string(i) + "\n";
    write_file("log", text);
    ASSERT_EQ(unit_open(kLog, path("log"), UnitStatus::Old), 0);
    // PEOFPS has to pass all 30005 lines; if it stopped early, the new line would not land at the
    // end and the comparison of the whole text would fail.
    PEOFPS(kLog);
    ASSERT_EQ(unit_write(kLog, "appended"), 0);
    unit_close(kLog);
    EXPECT_EQ(read_file("log"), text + "appended\n");
}

TEST_F(SettingsTest, AttachRecordsUnitsAndNames) {
    // Starting from an empty state ensures that the units and names checked below were recorded by
    // the attach calls.
    PRDCOM = PreprocessorState{};
    unit_close(kScratch);
    FixedText<132> name;
    int status = 0;
    PTTACH(30, "SCRATCH1", "SCRATCH1", " ", name.span(), status);
    PTTACH(31, "FUNFILE", path("myKeys"), " ", name.span(), status);
    PTTAC1(0, "PUFSCN", "mathpuf", "NOP", name.span(), status);
    EXPECT_TRUE(PRDCOM.FATTCH);
    EXPECT_EQ(PRDCOM.IUSCR, 30);
    EXPECT_EQ(PRDCOM.NMSCR.trimmed(), "SCRATCH.001");
    EXPECT_EQ(PRDCOM.IUFUN, 31);
    EXPECT_EQ(PRDCOM.NMFUN.trimmed(), path("myKeys"));  // case kept
    EXPECT_EQ(name.trimmed(), "mathpuf");
    // The hand-over unit is open, in memory; the others wait for their use.
    EXPECT_TRUE(unit_is_open(30));
    EXPECT_FALSE(std::filesystem::exists("SCRATCH.001"));
    EXPECT_FALSE(unit_is_open(31));
    EXPECT_FALSE(std::filesystem::exists(path("myKeys")));

    PRDCOM.IUMAC = kMacros;
    ASSERT_EQ(unit_open(kMacros, path("m"), UnitStatus::Unknown), 0);
    // PRDEND closes the units it finds in PRDCOM, and the named macro file stays on disk.
    PRDEND();
    EXPECT_FALSE(unit_is_open(30));
    EXPECT_FALSE(unit_is_open(kMacros));
    EXPECT_TRUE(std::filesystem::exists(path("m")));
    // The attach records live outside PRDCOM, so they are emptied separately for the tests that
    // follow.
    ATTCOM.nrecord = 0;
}

}  // namespace
