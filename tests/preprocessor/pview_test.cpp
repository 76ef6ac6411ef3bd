#include "preprocessor/pview.h"

#include <string>

#include <gtest/gtest.h>

#include "preprocessor/fixture.h"
#include "preprocessor/pinter.h"

namespace {

class ViewerTest : public PreprocessorTest {
protected:
    void SetUp() override {
        PreprocessorTest::SetUp();
        RAWST.FFULL = false;  // no screen sequences in the output
        ::setenv("LINES", "24", 1);
        // File names are words of the command line, where "/" separates:
        // the files are named relative to the test's directory.
        saved_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(saved_dir_);
        PreprocessorTest::TearDown();
    }
    std::filesystem::path saved_dir_;
    std::string run(const std::string& line) {
        const std::size_t before = output().size();
        PRDCOM.LINE = line;
        PRDCOM.SAVLIN = line;
        PCMD();
        return output().substr(before);
    }
    std::string numbered(int from, int to) const {
        std::string text;
        for (int i = from; i <= to; ++i) text += "row " + std::to_string(i) + "\n";
        return text;
    }
};

TEST_F(ViewerTest, HeaderFieldsAndTheirLimits) {
    // Line numbers past five digits fill their field with asterisks.
    write_file("big.txt", numbered(1, 100002));
    const std::string name = "big.txt";
    const std::string out = run("!DISPLAY " + name + " 99999-100002");
    const std::string head = " *** FILE " + FixedText<80>(name).str() + "     LINES 99999-*****     COLUMNS 1-80    ***";
    EXPECT_EQ(out.substr(0, out.find(" row")), "\n" + head + "\n\n");
    EXPECT_NE(out.find(" row 100002 \n <END OF FILE>\n"), std::string::npos);

    // A backward search starts a page before the last top line and steps
    // back line by line.
    write_file("sixty.txt", numbered(1, 60));
    run("!DISPLAY sixty.txt 50");
    EXPECT_EQ(PVIEWST.top, 50);
    run("!-FIND 'row 2'");
    EXPECT_EQ(PVIEWST.found_line, 29);
    EXPECT_EQ(PVIEWST.top, 27);
    run("!FIND 'row 3'");  // forward from the line after the found one
    EXPECT_EQ(PVIEWST.found_line, 30);

    // A search backward from line 1 meets the top of the file.
    write_file("small.txt", numbered(1, 3));
    EXPECT_EQ(run("!-FIND small.txt nothing"), " < TOP OF FILE >\n");
    EXPECT_EQ(PVIEWST.found_line, 0);
    EXPECT_EQ(PVIEWST.top, 1);
}

TEST_F(ViewerTest, NothingWithoutTheKeyFileUnit) {
    write_file("small.txt", numbered(1, 3));
    PRDCOM.IUFUN = -1;
    EXPECT_EQ(run("!DISPLAY small.txt"), "");
}

TEST_F(ViewerTest, EditWithoutAMacroUnitDoesNotStart) {
    PRDCOM.IUMAC = -1;
    EXPECT_EQ(run("!EDIT M"), "\n *** Error:  PREAD Macro File Not Connected ***\n\n");
}

}  // namespace
