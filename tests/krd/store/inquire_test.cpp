/*
 * Checks what ZINQIR answers about an open file and what ZOPEN and ZCLOSE report about it. Each
 * test starts from a new file opened under a fixed clock, so dates and times compare as literal
 * text. Figures have two sources: the table t_ in memory, which a test can change directly, and
 * the root on disk, which patch_root changes without touching the table. Which of the two a test
 * alters shows which source an answer must follow.
 */
#include "krd/store/inquire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "krd/store/layout.h"
#include "krd/store/zopen.h"
#include "krd_fixture.h"
#include "support/clock.h"
#include "support/dates.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Table = std::array<int32_t, IFL_CALLER_SIZE>;

class Inquire : public krdtest::KrdFixture {
protected:
    void SetUp() override {
        KrdFixture::SetUp();
        clock_set_now(YMDDAY(2012, 9, 2), 9 * 3600 + 5 * 60 + 7);
        // Level 1 lets the open and close reports through but not the message about an unknown
        // keyword, which is expected only at level 4.
        KRDSET.MLEVEL = 1;
        name_ = (dir_ / "inq.krd").string();
        ZSET("UNIT", "", 150);
        int32_t status = -99;
        ZOPEN(t_, name_, status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        ZCLOSE(t_);
        clock_use_system();
        KrdFixture::TearDown();
    }

    // Sets a root word in the file itself (record 1 of the file on disk).
    void patch_root(int word, int32_t value) {
        const int fd = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Words count from 1 and take 4 bytes, so word 3 starts at byte 8.
        ASSERT_EQ(::pwrite(fd, &value, 4, (word - 1) * 4), 4);
        ::close(fd);
    }

    struct Reply {
        int32_t number;
        std::string text;
    };
    // Both outputs start with marks, '#' and -77, so that an output ZINQIR leaves alone can be
    // told from one it sets to blanks or zero. The length of the text decides where an answer is
    // cut or padded.
    Reply ask(std::string_view keyword, std::size_t length = 10) {
        std::string text(length, '#');
        int32_t number = -77;
        ZINQIR(t_, keyword, text, number);
        return {number, text};
    }

    Table t_{};
    std::string name_;
};

TEST_F(Inquire, AnswersAboutANewFile) {
    struct Case {
        std::string_view keyword;
        int32_t number;   // -77: left as it was
        std::string_view text;  // "##########": left as it was
    };
    // Unknown keywords answer -1 and blank the text, while known ones that answer only a number
    // leave it as it was. NAM shows that three letters of NAME are not enough.
    const std::array<Case, 24> cases{{
        {"UNIT", 150, "##########"},
        {"MLEVEL", 1, "##########"},
        {"MUNIT", krdtest::kMsgUnit, "##########"},
        {"LWDATE", -77, "02SEP12   "},
        {"LWTIME", -77, "09:05:07  "},
        {"FDATE", -77, "02SEP12   "},
        {"FVERS", 6, "6-VE      "},
        {"VERS", 6, "6-VE      "},
        {"TABLE", 1, "DYNAMIC   "},
        {"HSIZE", 6, "##########"},
        {"NREC", 0, "##########"},
        {"SIZE", 25, "##########"},
        {"DEAD", 0, "##########"},
        {"TYPE", 0, "UND       "},
        {"READ", 0, "OFF       "},
        {"MULT", 3, "          "},
        {"STATUS", 0, "##########"},
        {"KSTA", 35, "##########"},
        {"SWAP", 0, "OFF       "},
        {"REMOTE", 0, "OFF       "},
        {"POINT", 0, "##########"},
        {"COLL", 0, "OFF       "},
        {"abcd", -1, "          "},
        {"NAM", -1, "          "},
    }};
    for (const Case& c : cases) {
        const Reply r = ask(c.keyword);
        EXPECT_EQ(r.number, c.number) << c.keyword;
        EXPECT_EQ(r.text, c.text) << c.keyword;
    }
    EXPECT_EQ(ask("NAME", 80).text, name_ + std::string(80 - name_.size(), ' ').substr(0, 80 - name_.size()));
    EXPECT_EQ(ask("NAME", 3).text, name_.substr(0, 3));

    // Unknown keywords are reported from level 4.
    EXPECT_THAT(messages(), Not(HasSubstr("Unrecognized")));
    KRDSET.MLEVEL = 4;
    ask("abcdef");
    EXPECT_THAT(messages(), HasSubstr("\n ----ZINQIR - Unrecognized Inquire: abcdef\n"));
}

TEST_F(Inquire, ErrorsCanBeReadAndCleared) {
    std::string text = "bad thing happened";
    // Here text and number are inputs: CLEA stores them as the error state, and ERRO gives them
    // back.
    int32_t number = 41;
    ZINQIR(t_, "CLEA", text, number);
    EXPECT_EQ(t_[IFL_STATUS - 1], 41);
    Reply r = ask("ERRO", 20);
    EXPECT_EQ(r.number, 41);
    EXPECT_EQ(r.text, "bad thing happened  ");

    text = " ";
    number = 0;
    ZINQIR(t_, "CLEAR", text, number);
    EXPECT_EQ(ask("STAT").number, 0);
    r = ask("ERROR", 4);
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.text, "    ");
}

TEST_F(Inquire, ComputedFigures) {
    // Pointer utilisation from the table's root copy.
    t_[ifl_root_word(ROOT_NREC) - 1] = 1;
    // The answer is in hundredths, so 25 stands for a utilisation of 0.25.
    t_[ifl_root_word(ROOT_HASHUSED) - 1] = 1;
    EXPECT_EQ(ask("POIN").number, 25);
    t_[ifl_root_word(ROOT_NREC) - 1] = 0;
    EXPECT_EQ(ask("POIN").number, 1);  // raised to at least 0.01
    // The figure would not fit 32 bits and is held at the largest value instead of wrapping.
    t_[ifl_root_word(ROOT_NREC) - 1] = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ask("POIN").number, std::numeric_limits<int32_t>::max());
    // A zero bin size wins over both limits: the record count is still at its maximum, yet the
    // answer is 0.
    t_[ifl_root_word(ROOT_BINSIZE) - 1] = 0;
    EXPECT_EQ(ask("POIN").number, 0);

    // Size and dead space are read from the file afresh.
    struct Case {
        int32_t fsize, dead, size, dead_pct;
    };
    // Words are 4 bytes and a kilobyte is 1000, with the fraction dropped: 6351 * 4 / 1000 = 25.4
    // gives 25. Dead space is taken against the size less one, so 3175 of 6350 is 50 percent, and
    // a size of 1 leaves nothing to divide by.
    const std::array<Case, 4> cases{{
        {129, 0, 0, 0},                                          // 0.516 kilobytes
        {6351, 3175, 25, 50},
        {1, 5, 0, 0},                                            // no words in use: no division
        {2, std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max()},
    }};
    for (const Case& c : cases) {
        patch_root(ROOT_FSIZE, c.fsize);
        patch_root(ROOT_DEAD, c.dead);
        EXPECT_EQ(ask("SIZE").number, c.size) << c.fsize;
        EXPECT_EQ(ask("DEAD").number, c.dead_pct) << c.fsize;
    }
    // The table was never given 12, so this answer can only come from the file.
    patch_root(ROOT_NREC, 12);
    EXPECT_EQ(ask("NREC").number, 12);
    patch_root(ROOT_FSIZE, 6351);
}

TEST_F(Inquire, OpenAndCloseReports) {
    const std::string m = messages();
    EXPECT_THAT(m, HasSubstr("    -----KRD---ZOPEN:  New File Opened,  File: " + name_ + "\n"
                             "                       Unit:  150;  KRD Version: 6-VE\n"));

    // The close report reads the root from the file.
    patch_root(ROOT_FSIZE, 255);
    patch_root(ROOT_DEAD, 32);
    ZCLOSE(t_);
    EXPECT_THAT(messages(), HasSubstr("    -----KRD---ZCLOSE Unit:  150,   File: " + name_ + "\n"
                                      "               Pointer Utilization:  0.00\n"
                                      "               Number of Records:      0\n"
                                      "               File Size:      1.0  Kbytes\n"
                                      "               Percent Inactive:  12.5\n\n"));
    for (int w = 1; w <= IFL_CLEAR_LAST; ++w) ASSERT_EQ(t_[static_cast<std::size_t>(w - 1)], 0) << w;

    // Existing file; a file size that leaves no words gives no division.
    patch_root(ROOT_FSIZE, 6351);
    int32_t status = -99;
    ZSET("UNIT", "", 151);
    KRDSET.MLEVEL = 2;
    // HSIZ matters only when a file is created; setting it here brings out the line about ignored
    // parameters.
    ZSET("HSIZ", "", 3);
    ZOPEN(t_, name_, status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(messages(), HasSubstr("    -----KRD---ZOPEN:  Existing File Opened,  File: " + name_ + "\n"
                                      "                       Unit:  151;  KRD Versions - Software: 6-VE, File: 6-VE\n"
                                      "    -----KRD--- Parameters Set for Existing File Ignored\n"));
    // The test last set ROOT_DEAD to 32, so 0.0 percent comes from the size of 1, not from a lack
    // of dead space.
    patch_root(ROOT_FSIZE, 1);
    ZCLOSE(t_);
    EXPECT_THAT(messages(), HasSubstr("               File Size:      0.0  Kbytes\n"
                                      "               Percent Inactive:   0.0\n"));
}

}  // namespace
