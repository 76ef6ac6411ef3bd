// The split of a preprocessor command line into words.
#include "preprocessor/pcmdline.h"

#include <array>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PcmdSplitTest, OnlyAWordInQuotesIsQuoted) {
    struct Case {
        std::string_view line;
        std::vector<bool> quoted;  // per word
    };
    const std::array<Case, 9> cases{{
        {"!TEACH #abc 'x  y'", {false, false, true}},  // a plain word before a quoted one
        {"!TEACH #abc'x'", {false, false, true}},
        {"!A x\"y\"", {false, false, true}},
        {"!A \"b\" c", {false, true, false}},
        {"!A 'x'yz", {false, true, false}},  // after the closing quote
        {"!A ''yz", {false, true, false}},
        {"!A 'open", {false, true}},  // unclosed: to the end of the line
        {"!A \"x'", {false, true}},
        {"!A x' y'", {false, false, true}},
    }};
    for (const Case& c : cases) {
        CommandFields f;
        pcmd_split(c.line, 2, static_cast<int>(c.line.size()) - 1, f);
        std::vector<bool> got;
        for (int k = 1; k <= f.count; ++k) got.push_back(f.quoted(k));
        EXPECT_EQ(got, c.quoted) << c.line;
    }
}

}  // namespace
