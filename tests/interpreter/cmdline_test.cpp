// The reply at a page prompt and the pending line.
#include <string>

#include "fixture.h"

namespace {

// Checks how RDREPL sorts a reply into none, quit, command line or end of input, and that it
// leaves the reply pending in PSHBUF.
class ReplyTest : public InterpreterTest {
protected:
    static constexpr int kReplies = 41;
};

TEST_F(ReplyTest, RepliesAreClassifiedAgainstTheQuitWord) {
    struct Case {
        const char* reply;
        const char* word;
        int32_t result;
    };
    // The rows fit a comparison without regard to case or leading blanks, over the shorter of
    // reply and word: "q" and "QUITTER" match QUIT, "QX" does not.
    const Case cases[] = {
        {"", "QUIT", kPendNone},
        {"     ", "QUIT", kPendNone},
        {"q", "QUIT", kPendQuit},
        {"quit", "QUIT", kPendQuit},
        {"   Quit", "QUIT", kPendQuit},
        {"QUITTER", "QUIT", kPendQuit},
        {"QX", "QUIT", kPendLine},
        {"SHOW A", "QUIT", kPendLine},
        {"quit", "Q", kPendQuit},
        {"x", "Q", kPendLine},
    };
    std::string text;
    // One line per case, so the loop below must read in the same order.
    for (const Case& c : cases) text += std::string(c.reply) + "\n";
    write_file("replies", text);
    ASSERT_EQ(unit_open(kReplies, path("replies"), UnitStatus::Old), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        int32_t result = -9;
        RDREPL(kReplies, c.word, 2, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(PSHBUF.PBSTAT, c.result);
        // Trailing blanks are ignored, but the leading ones stay in the pending line.
        EXPECT_EQ(PSHBUF.PBLINE.trimmed(), std::string_view(c.reply).substr(0, NBLAST(c.reply)));
    }
    int32_t result = -9;
    // The replies are used up, so this read meets the end of the file.
    RDREPL(kReplies, "QUIT", 2, result);
    EXPECT_EQ(result, kPendEnd);
    unit_close(kReplies);
}

TEST_F(ReplyTest, ReplyThroughThePreprocessorRunsAsTheNextCommand) {
    input("DIAG 7\n");
    PSHBUF.PBUNIT = kInput;
    int32_t result = 0;
    RDREPL(0, "QUIT", 1, result);
    EXPECT_EQ(result, kPendLine);
    EXPECT_EQ(PSHBUF.PBUNIT, kScratchUnit);
    // The script is empty, so level 7 can only come from the pending reply.
    run_loop("");
    EXPECT_EQ(KRDSET.MLEVEL, 7);
}

TEST(PendingLine, PushPopAndStatus) {
    const std::string long_line(400, 'x');
    LNPUSH(long_line);
    // The pending line holds 391 characters; the rest is cut.
    EXPECT_EQ(PSHBUF.PBLINE.trimmed().size(), 391u);
    int32_t state = 0;
    LNSTAT(0, state);
    EXPECT_EQ(state, kPendLine);
    EXPECT_EQ(PSHBUF.PBSTAT, kPendLine);

    FixedText<133> line;
    LNPOP(line.span());
    // LNPOP fills the 133 columns it is given and drops the remainder.
    EXPECT_EQ(line.view(), long_line.substr(0, 133));
    EXPECT_EQ(PSHBUF.PBSTAT, kPendNone);

    LNPUSH("SHOW");
    // Argument 1 reports the state and then clears it, where 0 left it alone.
    LNSTAT(1, state);
    EXPECT_EQ(state, kPendLine);
    EXPECT_EQ(PSHBUF.PBSTAT, kPendNone);
}

}  // namespace
