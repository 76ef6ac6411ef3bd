#include "support/syscmd.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

TEST(SystemCommand, ExitStatusAndStandardInput) {
    EXPECT_EQ(run_system_command("true"), 0);
    EXPECT_EQ(run_system_command("exit 3"), 3);
    EXPECT_EQ(run_system_command("kill -9 $$"), -1);  // ended by a signal
    EXPECT_NE(run_system_command("/no/such/program"), 0);

    // A command never reads the program's own input when that is no
    // terminal: here a pipe holding a line the program has yet to read.
    const std::string dir = make_temp_dir("syscmd");
    ASSERT_FALSE(dir.empty());
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    ASSERT_EQ(write(fds[1], "left\n", 5), 5);
    close(fds[1]);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    const std::string out = dir + "/out.txt";
    const int32_t status = run_system_command("cat > '" + out + "'; echo \"a  b\" >> '" + out + "'");
    std::array<char, 8> rest{};
    const ssize_t n = read(STDIN_FILENO, rest.data(), rest.size());
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(rest.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "left\n");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a  b\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
