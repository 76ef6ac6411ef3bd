// A batch run's input: the longest line it takes, the same from a file and
// from a pipe however the pipe hands it over; and a run that waits for its
// next line lets go of a KRD file another run asks for.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace e2e;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kLongestLine = std::size_t{1} << 20;
constexpr std::string_view kTooLong = " ERROR - INPUT LINE OF MORE THAN 1048576 CHARACTERS: END OF INPUT";

// Writes text to fd in pieces of the given size, with a short pause after
// each, so that the reader meets the line in pieces of that size; then
// closes fd.
void write_in_pieces(int fd, const std::string& text, std::size_t piece) {
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::size_t n = std::min(piece, text.size() - at);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, text.data() + at + done, n - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
}

class BatchInput : public RunDir {};

// A line of 1,048,576 characters is taken; one more character ends the
// input, with the message on the console and in the listing (a file here),
// and the run ends with status 2 without running the lines after it. From
// the job file and from a pipe that hands the line over in pieces of several
// sizes, each run twice: the result never varies.
TEST_F(BatchInput, TheLongestLineIsOneLimitFromAFileAndAPipe) {
    for (const std::size_t length : {kLongestLine, kLongestLine + 1}) {
        const std::string job = "TIME 01JAN2000 0100 01JAN2000 0500\nCOMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n*" +
                                std::string(length - 1, 'x') + "\nSHOW Q\nFINISH\n";
        write_file(dir_ / "job.txt", job);
        // 0: the job file itself; else a pipe, in pieces of that size.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{65536}, std::size_t{4096}, std::size_t{1000},
                                        std::size_t{65537}, std::size_t{0x10000 * 16 + 1}}) {
            for (int again = 0; again < (piece == 0 ? 1 : 2); ++again) {
                const std::string what = std::to_string(length) + " characters, " +
                                         (piece == 0 ? std::string("file") : "pipe of " + std::to_string(piece));
                fs::remove(dir_ / "out.lst");
                std::array<int, 2> in{-1, -1};
                if (piece != 0) {
                    ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
                }
                const int console =
                    ::open((dir_ / "console.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                const pid_t pid = start_program(dir_, {"OUTPUT=out.lst"}, {in[0], console, null});
                ASSERT_GT(pid, 0);
                ::close(console);
                ::close(null);
                std::thread writer;
                if (piece != 0) {
                    ::close(in[0]);
                    writer = std::thread(write_in_pieces, in[1], job, piece);
                }
                const int status = wait_program(pid);
                if (writer.joinable()) writer.join();
                const std::string listing = file_text(dir_ / "out.lst");
                if (length == kLongestLine) {
                    EXPECT_EQ(status, 0) << what;
                    EXPECT_THAT(listing, HasSubstr("VARIABLE=Q")) << what;
                    EXPECT_THAT(listing, Not(HasSubstr(std::string(kTooLong)))) << what;
                } else {
                    EXPECT_EQ(status, 2) << what;
                    EXPECT_THAT(listing, Not(HasSubstr("VARIABLE=Q"))) << what;
                    EXPECT_THAT(listing, HasSubstr(std::string(kTooLong) + "\n")) << what;
                    EXPECT_THAT(file_text(dir_ / "console.out"), HasSubstr(std::string(kTooLong))) << what;
                }
            }
        }
    }
}

// Run A stores into a file (in single-user access it keeps the file's update
// lock) and then waits for its next line on a pipe that stays quiet. Run B's
// PUT.R into the same file goes through within a few seconds, and A's later
// commands read what B stored.
TEST_F(BatchInput, AnIdleRunLetsGoOfAFileAnotherRunUpdates) {
    const std::string store = "TIME 01JAN2000 0100 01JAN2000 0500\n";
    std::array<int, 2> in{};
    ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
    const int a_out = ::open((dir_ / "a.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t a = start_program(dir_, {}, {in[0], a_out, null});
    ASSERT_GT(a, 0);
    ::close(in[0]);
    ::close(a_out);
    const std::string first = store + "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\nPUT Q = shared.krd:/A/B/FLOW//1HOUR/F/\n";
    ASSERT_EQ(::write(in[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // A writes its listing out before it waits for the next line.
    for (int k = 0; k < 3000 && file_text(dir_ / "a.out").find("ZWRITE") == std::string::npos; ++k) ::usleep(10000);
    ASSERT_THAT(file_text(dir_ / "a.out"), HasSubstr("ZWRITE"));

    write_file(dir_ / "job.txt", store + "COMPUTE Q = GENTSR(1HOUR, 0M, 7, N)\n"
                                         "PUT.R Q = shared.krd:/A/B/FLOW//1HOUR/F/\nFINISH\n");
    const int b_out = ::open((dir_ / "b.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto started = std::chrono::steady_clock::now();
    const pid_t b = start_program(dir_, {}, {-1, b_out, null});
    ASSERT_GT(b, 0);
    ::close(b_out);
    EXPECT_EQ(wait_program(b, 20.0), 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 5.0);

    const std::string rest = "GET R = shared.krd:/A/B/FLOW//1HOUR/F/\nSHOW R\nFINISH\n";
    ASSERT_EQ(::write(in[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(in[1]);
    ::close(null);
    EXPECT_EQ(wait_program(a), 0);
    const std::string listing = file_text(dir_ / "a.out");
    EXPECT_THAT(listing, HasSubstr("VARIABLE=R"));
    EXPECT_THAT(listing, HasSubstr("7.00000"));
    EXPECT_THAT(listing, Not(HasSubstr("ERROR")));
}

}  // namespace
