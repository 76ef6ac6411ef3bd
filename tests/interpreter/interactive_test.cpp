// The program at a real terminal: a pseudo-terminal stands for the console.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "terminal.h"

namespace {

TEST(InteractiveRun, PromptsReadsTypedLinesAndDoesNotRecover) {
    const std::string pattern = make_temp_dir("tty");
    ASSERT_FALSE(pattern.empty());
    {
        Terminal t(pattern);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("MODEL DIMENSION SETTINGS")) << t.screen();
        ASSERT_TRUE(t.wait_for("I>")) << t.screen();
        t.type("BADWORD\r");
        ASSERT_TRUE(t.wait_for("INVALID COMMAND -- PLEASE RE-ENTER")) << t.screen();
        // At the console a failure ends only the command: the next prompt
        // comes, and no recovery skips the following lines.
        ASSERT_TRUE(t.wait_for("I>")) << t.screen();
        t.type("FINISH\r");
        EXPECT_EQ(t.exit_status(), 0);
        EXPECT_EQ(t.screen().find("TRYING TO RECOVER"), std::string::npos);
        EXPECT_NE(t.screen().find("BADWORD"), std::string::npos);  // typed keys are shown
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
