/*
 * Checks four start-up services against the shared common blocks: home-directory references in
 * file names, the select list, the banner and the help file search. The home tests set STFLAG and
 * pass XHOME a fixed-width name with its length, which comes back updated. The list tests write a
 * file, name it in SELLST and let SELRD fill the entries and their lengths. The banner and help
 * tests change process-wide state (clock, environment, working directory) and put it back before
 * they end.
 */
#include "fixture.h"

#include <unistd.h>

#include "interpreter/mainprog.h"
#include "support/clock.h"
#include "support/dates.h"

namespace {

class HomeDirectoryTest : public InterpreterTest {
protected:
    void home(std::string_view dir) {
        // The value -1 switches replacement on; a test that skips home() runs with it off.
        STFLAG.VHMON = -1;
        STFLAG.VHMDIR = dir;
        STFLAG.VHMLEN = static_cast<int32_t>(dir.size());
    }
};

TEST_F(HomeDirectoryTest, ReferencesAreReplacedInPlace) {
    struct Case {
        const char* name;
        const char* result;
    };
    // The fourth case shows the limit: three references are replaced and the fourth stays as text.
    // The third shows that a slash before a reference is kept, giving a double slash.
    const Case cases[] = {
        {"$VARN_HOME/x.krd", "/data/x.krd"},
        {"$PELD_HOME/x.krd", "/data/x.krd"},
        {"a/$VARN_HOME/$PELD_HOME/z", "a//data//data/z"},
        {"$VARN_HOME$VARN_HOME$VARN_HOME$VARN_HOME", "/data/data/data$VARN_HOME"},
        {"plain/name.krd", "plain/name.krd"},
        {"$VARN_HOM", "$VARN_HOM"},  // shorter than any reference
    };
    home("/data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedText<64> name(c.name);
        int length = NBLAST(c.name);
        XHOME(name.span(), length);
        EXPECT_EQ(name.trimmed(), c.result);
        EXPECT_EQ(length, NBLAST(c.result));
    }
}

TEST_F(HomeDirectoryTest, NothingChangesWhileTheHomeIsOff) {
    FixedText<64> name("$VARN_HOME/x.krd");
    int length = 16;
    XHOME(name.span(), length);
    EXPECT_EQ(name.trimmed(), "$VARN_HOME/x.krd");
    EXPECT_EQ(length, 16);
}

// The caller sees the whole length and can refuse the name: a cut name would
// reach another file.
TEST_F(HomeDirectoryTest, AResultLongerThanTheNameGivesItsWholeLength) {
    home("/a/very/long/home/directory/path");
    FixedText<20> name("$VARN_HOME/file.krd");
    int length = 19;
    XHOME(name.span(), length);
    EXPECT_EQ(name.view(), "/a/very/long/home/di");
    // The 10-character reference gives way to 32 characters: 19 - 10 + 32 = 41, though the name
    // holds just the first 20.
    EXPECT_EQ(length, 41);
}

class SelectListTest : public InterpreterTest {
protected:
    std::vector<std::string> read_list(const std::string& text, int& status) {
        write_file("select.lst", text);
        SELLST.SELNAM = path("select.lst");
        SELRD(status);
        std::vector<std::string> entries;
        for (int32_t i = 0; i < SELLST.NSEL; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Entries sit in fixed-width text, so the stored length, not the width, marks where
            // each one ends.
            entries.emplace_back(SELLST.SELENT[k].view().substr(0, static_cast<std::size_t>(SELLST.SELLEN[k])));
        }
        return entries;
    }
};

TEST_F(SelectListTest, PathnameLinesGiveTheirBAndCParts) {
    // SELRD must overwrite -9, so a status it never set cannot pass as success.
    int status = -9;
    const auto entries = read_list(
        "/A/FIRST/LINE/D/E/F/\n"
        "/A/B1/C1/D/E/F/\n"
        "/A/B1/C1/X/E/F/\n"
        "/A/B2/C2/D/E/F/\r\n"
        "no slashes here\n"
        "/A/B/\n"
        "/A/B1/C1/D/E/F/\n"
        "   /A/B3/C3/\n",
        status);
    EXPECT_EQ(status, 0);
    // The first line yields no entry, nor do lines with too few slashes. A repeat is dropped when
    // it follows its equal directly, so /B1/C1/ returns after /B2/C2/.
    EXPECT_EQ(entries, (std::vector<std::string>{"/B1/C1/", "/B2/C2/", "/B1/C1/", "/B3/C3/"}));
    EXPECT_EQ(SELLST.NSEL0, 4);
}

TEST_F(SelectListTest, EntryFormTakesWholeLinesAndSkipsBlankOnes) {
    int status = -9;
    // The heading on the first line selects the entry form, in which trailing blanks are cut and
    // adjacent repeats merge.
    const auto entries = read_list("*** USING ONLY B & C ***\n/B/C/\n/B/C/\n\n/D/E/   \n/B/C/\n", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"/B/C/", "/D/E/", "/B/C/"}));
}

TEST_F(SelectListTest, EmptyAndMissingFiles) {
    int status = -9;
    EXPECT_TRUE(read_list("", status).empty());
    EXPECT_EQ(status, 0);

    SELLST.SELNAM = path("missing.lst");
    SELRD(status);
    EXPECT_EQ(status, -1);
    const auto lines = output_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  Error - Unable to open file ");
    EXPECT_EQ(lines[1], " " + path("missing.lst"));
    EXPECT_EQ(lines[2], "  Aborting execution ");
}

TEST_F(InterpreterTest, BannerShowsVersionClockAndModelLimits) {
    FixedText<6> version;
    FixedText<13> date;
    // Mode 1 fills the two texts and prints nothing; the lines compared below all come from mode
    // 2.
    BANNER(1, version.span(), date.span());
    EXPECT_EQ(version.view(), "2.1.3 ");
    EXPECT_EQ(date.view(), "24Dec2008    ");

    // The time is seconds since midnight: 32707 is 09:05:07, shown as 09:05.
    clock_set_now(YMDDAY(2012, 1, 2), 9 * 3600 + 5 * 60 + 7);
    BANNER(2, version.span(), date.span());
    clock_use_system();
    const std::vector<std::string> want{
        "",
        "    SERCALC -  Version 2.1.3 ,  24Dec2008    ",
        "    Executed on: 02JAN12 09:05",
        "",
        "  MODEL DIMENSION SETTINGS ",
        " NTS=20   NTSV=  36000   NPF= 5  NPFC=30   NPFV=10000   NSCA=15",
    };
    EXPECT_EQ(output_lines(), want);
}

TEST_F(InterpreterTest, HelpFileSearch) {
    std::filesystem::create_directories(path("sup"));
    write_file("sup/sercalc.hlp", "help\n");
    FixedText<256> name;

    // A folder given with or without its closing slash must lead to the same name.
    for (const std::string& zansup : {path("sup"), path("sup") + "/"}) {
        ::setenv("ZANSUP", zansup.c_str(), 1);
        EXPECT_TRUE(find_help_file(name.span()));
        EXPECT_EQ(name.trimmed(), path("sup/sercalc.hlp"));
    }
    ::unsetenv("ZANSUP");

    // With ZANSUP unset the search falls to the working directory, and a failed search still
    // leaves the last name tried.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_FALSE(find_help_file(name.span()));
    EXPECT_EQ(name.trimmed(), "sercalc.hlp");
    write_file("sercalc.hlp", "help\n");
    EXPECT_TRUE(find_help_file(name.span()));
    EXPECT_EQ(name.trimmed(), "sercalc.hlp");
    std::filesystem::current_path(cwd);
}

}  // namespace
