/*
 * Exercises the register's text and number-pair calls against a real file, checking both what the
 * calls hand back and the exact bytes left on disk. The fixture points TEMP at a fresh directory,
 * so the register's calls and the tests' own reads and writes meet at one path, file_. Most tests
 * set values, compare the whole file with the expected lines, then read the values back by key.
 * Others plant a damaged, foreign or non-regular file first, or let several processes write at
 * once. Environment variables are process-wide, so they are saved before each test and put back
 * after it.
 */
#include "support/register.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "not_a_file.h"
#include "support/fixtext.h"
#include "support/platform.h"
#include "support/sidefile.h"
#include "temp_dir.h"

namespace {

// A file that cannot be opened also yields "", so an empty result does not tell an empty file from
// a missing one.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("register");
        ASSERT_FALSE(dir_.empty());
        save("TEMP", temp_);
        save("TMP", tmp_);
        ::setenv("TEMP", dir_.c_str(), 1);
        ::unsetenv("TMP");
        file_ = dir_ + "/REGISTER.FIL";
    }
    void TearDown() override {
        restore("TEMP", temp_);
        restore("TMP", tmp_);
        std::filesystem::remove_all(dir_);
    }

    // Copies the value, because a later setenv may invalidate the pointer getenv returned. An
    // unset variable leaves keep empty, which restore turns back into unset rather than into an
    // empty string.
    static void save(const char* var, std::optional<std::string>& keep) {
        const char* v = std::getenv(var);
        if (v != nullptr) keep = v;
    }
    static void restore(const char* var, const std::optional<std::string>& keep) {
        if (keep) {
            ::setenv(var, keep->c_str(), 1);
        } else {
            ::unsetenv(var);
        }
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next register call.
    void write_file(const std::string& text) const { std::ofstream(file_) << text; }

    std::string dir_;
    std::string file_;
    std::optional<std::string> temp_, tmp_;
};

std::string get_text(std::string_view key, int& length, int& status) {
    // Starting from "#" means an expected "" shows that GSTR cleared the text, not that it left it
    // alone.
    FixedText<99> text("#");
    GSTR(key, text.span(), length, status);
    return std::string(text.trimmed());
}

TEST_F(RegisterTest, StoresTextsAndPairsInTheLineLayout) {
    int status = 1;
    SNUM("ab", 5, -7, status);
    EXPECT_EQ(status, 0);
    SSTR("lns", "24", 2, status);
    EXPECT_EQ(status, 0);
    // Keys are stored in upper case, padded to four. The pair's 30 characters are two
    // right-aligned fields of 15, each number with 13 digits; a text follows its two-digit length
    // unpadded.
    EXPECT_EQ(slurp(file_), " AB  :N30:  0000000000005 -0000000000007\n"
                            " LNS :S02:24\n");

    int32_t a = 0, b = 0;
    GNUM("AB", a, b, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, -7);
    int length = 0;
    EXPECT_EQ(get_text("LNS", length, status), "24");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(status, 0);
}

TEST_F(RegisterTest, ExtremePairsComeBack) {
    for (const auto& [x, y] : {std::pair<int32_t, int32_t>{INT32_MIN, INT32_MAX}, {0, -1}}) {
        int status = 1;
        SNUM("pair", x, y, status);
        ASSERT_EQ(status, 0);
        int32_t a = 0, b = 0;
        GNUM("PAIR", a, b, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(a, x);
        EXPECT_EQ(b, y);
    }
}

TEST_F(RegisterTest, ReplaceMovesTheKeyToTheEndAndRemoveDropsIt) {
    int status = 1;
    SSTR("one", "first value", -1, status);
    SSTR("two", "2", 1, status);
    SSTR("one", "x", 1, status);
    EXPECT_EQ(slurp(file_), " TWO :S01:2\n ONE :S01:x\n");

    // Length 0 removes the key; the text given with it does not matter, as the removal of "two"
    // below shows.
    SSTR("one", "", 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(file_), " TWO :S01:2\n");  // no stale line survives the shorter file
    int length = 5;
    EXPECT_EQ(get_text("one", length, status), "");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(length, 0);

    SSTR("two", "whatever", 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(file_), "");
}

TEST_F(RegisterTest, LongTextKeeps99Characters) {
    const std::string text(120, 'q');
    int status = 1;
    // With -1 the length comes from the text itself: 120 characters go in, 99 are kept.
    SSTR("long", text, -1, status);
    EXPECT_EQ(status, 0);
    int length = 0;
    EXPECT_EQ(get_text("long", length, status), std::string(99, 'q'));
    EXPECT_EQ(length, 99);

    // The value is cut at the caller's text.
    FixedText<5> small;
    GSTR("long", small.span(), length, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(small.view(), "qqqqq");
    // The length reported is the stored one, not the five characters that fitted, so a caller can
    // tell that its text was cut.
    EXPECT_EQ(length, 99);
}

TEST_F(RegisterTest, FailuresLeaveTheFileAndSetTheFailureValues) {
    int status = 0;
    int length = 7;
    EXPECT_EQ(get_text("none", length, status), "");  // no file at all
    EXPECT_EQ(status, -1);
    EXPECT_EQ(length, 0);

    SSTR("txt", "abc", 3, status);
    const std::string before = slurp(file_);

    int32_t a = 1, b = 1;
    GNUM("txt", a, b, status);  // a text, not a pair
    EXPECT_EQ(status, -1);
    EXPECT_EQ(a, -9999);
    EXPECT_EQ(b, -9999);
    GNUM("none", a, b, status);
    EXPECT_EQ(status, -1);

    // A line break inside a value would split its line in the file, so the set is refused.
    SSTR("nl", "two\nlines", -1, status);
    EXPECT_EQ(status, -1);
    SSTR("cr", "a\r", 2, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(slurp(file_), before);

    // A register file that is another file of the run (the listing) is
    // never rewritten.
    set_run_file("OUTPUT", file_, true);
    SSTR("new", "x", 1, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(slurp(file_), before);
    // The fixture does not clear the run's file table, so the entry would outlast this test.
    forget_run_files();
}

TEST_F(RegisterTest, RegisterFileThatIsNoFileFailsEveryOperationAtOnce) {
    // Ties file_ to the path the register really uses; otherwise the failures below could come
    // from some other file.
    EXPECT_EQ(register_file_name(), file_);
    for (const NotAFile kind : kNotAFile) {
        SCOPED_TRACE(not_a_file_name(kind));
        ASSERT_TRUE(make_not_a_file(file_, kind));
        const Deadline deadline(10);
        int status = 0;
        int length = 0;
        EXPECT_EQ(get_text("lns", length, status), "");
        EXPECT_EQ(status, -1);
        int32_t a = 0, b = 0;
        GNUM("pair", a, b, status);
        EXPECT_EQ(status, -1);
        SSTR("lns", "24", 2, status);
        EXPECT_EQ(status, -1);
        SNUM("pair", 1, 2, status);
        EXPECT_EQ(status, -1);
        SSTR("lns", "", 0, status);
        EXPECT_EQ(status, -1);
        // No set may have put a regular file in place of the odd one.
        EXPECT_FALSE(file_identity(file_).regular);
    }
}

TEST_F(RegisterTest, UnreadableLengthFieldFailsGetsAndSets) {
    write_file(" BAD :SXY:zz\n GOOD:S01:g\n");
    int status = 0;
    int length = 0;
    // GOOD is well formed, yet the bad line before it fails the whole read; a set likewise refuses
    // rather than rewrite what it cannot parse.
    get_text("good", length, status);
    EXPECT_EQ(status, -1);
    SSTR("new", "n", 1, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(slurp(file_), " BAD :SXY:zz\n GOOD:S01:g\n");
}

TEST_F(RegisterTest, ForeignLinesAreRewrittenInTheLineLayout) {
    write_file(" OLD ;S 3;abc   \r\n\n");
    int status = 1;
    SSTR("new", "n", 1, status);
    EXPECT_EQ(status, 0);
    // The semicolons become colons, " 3" becomes "03", and the blanks and carriage return past the
    // third character go. The empty line stays as an entry with blank key and type and length 00.
    EXPECT_EQ(slurp(file_), " OLD :S03:abc\n     : 00:\n NEW :S01:n\n");
    int length = 0;
    EXPECT_EQ(get_text("old", length, status), "abc");
    EXPECT_EQ(length, 3);
}

TEST_F(RegisterTest, FileNameComesFromTempThenTmpThenTheCurrentDirectory) {
    const std::string sub = dir_ + "/sub";
    std::filesystem::create_directory(sub);
    int status = 1;

    ::setenv("TEMP", (dir_ + "/").c_str(), 1);
    SSTR("k", "1", 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(file_));

    ::setenv("TEMP", "   ", 1);  // blank counts as not set
    ::setenv("TMP", sub.c_str(), 1);
    SSTR("k", "2", 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(sub + "/REGISTER.FIL"), " K   :S01:2\n");

    ::unsetenv("TEMP");
    ::unsetenv("TMP");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(sub);
    int length = 0;
    // Only the file in sub holds "2", so this value proves the current directory was used.
    EXPECT_EQ(get_text("k", length, status), "2");
    std::filesystem::current_path(cwd);
}

TEST_F(RegisterTest, ConcurrentRunsKeepEachOthersValues) {
    constexpr int kRuns = 4;
    constexpr int kRounds = 25;
    std::vector<pid_t> pids;
    for (int p = 0; p < kRuns; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kRounds; ++i) {
                int status = 0;
                // Each set rewrites a file shared by all four processes, so an update made from a
                // stale copy would lose another run's key.
                SNUM("K" + std::to_string(p), p, i, status);
                bad += status != 0;
            }
            // Leaves without running the parent's exit handlers or the fixture's TearDown, which
            // would delete the directory under the other runs. At most 25 failures fit in an exit
            // status.
            std::_Exit(bad);
        }
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    }
    for (int p = 0; p < kRuns; ++p) {
        int32_t a = 0, b = 0;
        int status = 0;
        GNUM("K" + std::to_string(p), a, b, status);
        EXPECT_EQ(status, 0) << p;
        EXPECT_EQ(a, p);
        EXPECT_EQ(b, kRounds - 1);
    }
}

}  // namespace
