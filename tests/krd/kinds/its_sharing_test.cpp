// Two real processes on one file: one rewrites irregular series, which grow
// and shrink from write to write (in place while they fit their block's
// space, moved when they outgrow it); the other reads them over and over.
// Every read holds exactly one version of a series: its count, times and
// values all come from one write.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "krd/kinds/itsread.h"
#include "krd/kinds/itsstore.h"
#include "krd/store/directory_fixture.h"
#include "support/dates.h"

namespace {

using dirtest::Table;

constexpr int kPaths = 3;
constexpr int kRounds = 150;
constexpr int32_t kHour = 60;
const int32_t kBase = YMDDAY(2000, 1, 1);

std::string path_of(int p) { return "/SHARE/LOC" + std::to_string(p) + "/FLOW//IR-MONTH/RUN/"; }

// Values in version v of series p: from 20 to 279, up and down, so that the
// block is rewritten in place and now and then outgrows its space.
int32_t count_of(int v, int p) { return 20 + (v * 97 + p * 31) % 260; }
float value_of(int v, int k) { return static_cast<float>(v * 1000 + k); }

class ItsSharing : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        use_memory_directory();
    }

    // Version v of series p, replacing the whole month: the last entry, a
    // value not stored, only ends the window at the end of the month.
    static int32_t write(Table& t, int v, int p) {
        std::vector<int32_t> times;
        std::vector<float> values;
        for (int k = 0; k < count_of(v, p); ++k) {
            times.push_back((k + 1) * kHour);
            values.push_back(value_of(v, k));
        }
        times.push_back(30 * 1440);
        values.push_back(-902.0f);
        int32_t status = -99;
        ZSITS(t, path_of(p), times, values, static_cast<int32_t>(times.size()), kBase, {}, false, "CFS", "INST-VAL",
              {}, 0, kItsReplace, status);
        return status;
    }

    // Reads series p; true when what came is one whole version of it (or,
    // before the first write, nothing at all).
    static bool one_version(Table& t, int p) {
        std::vector<int32_t> times(400), flags(400);
        std::vector<float> values(400);
        FixedText<8> units, type;
        std::array<int32_t, 4> uhead{};
        int32_t n = 0, ibdate = 0, nuhead = 0, status = 0;
        bool flags_found = false;
        ZRITS(t, path_of(p), kBase, 1, kBase + 29, 1440, times, values, 400, n, ibdate, flags, false, flags_found,
              units.span(), type.span(), uhead, 4, nuhead, 0, status);
        if (ifl(t, IFL_STATUS) != 0) return false;
        if (n == 0) return true;
        const int v = static_cast<int>(values[0]) / 1000;
        if (n != count_of(v, p)) return false;
        for (int k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(k);
            if (times[i] != (k + 1) * kHour || values[i] != value_of(v, k)) return false;
        }
        return true;
    }

    static int open_own(Table& t, const std::string& name) {
        t.fill(0);
        int32_t status = -99;
        ZOPEN(t, name, status);
        return status;
    }
};

// The reader opens the file as any process does, or for reading only (it
// cannot then take the update lock for itself, and keeps trying).
TEST_F(ItsSharing, EveryReadHoldsOneVersion) {
    for (const bool read_only : {false, true}) {
        const std::string name = read_only ? "only" : "series";
        {
            Table& t = open(name, 3);
            for (int p = 0; p < kPaths; ++p) ASSERT_EQ(write(t, 0, p), 0);
            close(t);
        }
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(done[0]);
            Table t{};
            int failures = open_own(t, file_name(name)) == 0 ? 0 : 1;
            for (int v = 1; v <= kRounds; ++v)
                for (int p = 0; p < kPaths; ++p)
                    if (write(t, v, p) != 0) ++failures;
            ZCLOSE(t);
            ::_exit(failures == 0 ? 0 : 1);  // closing the pipe tells the reader
        }
        ::close(done[1]);

        if (read_only) ZSET("READ", "ON", 0);
        Table& t = open(name);
        ASSERT_EQ(ifl(t, IFL_RDONLY), read_only ? 1 : 0);
        int reads = 0;
        int mixed = 0;
        struct pollfd writer_done {done[0], POLLIN, 0};
        while (::poll(&writer_done, 1, 0) == 0) {
            for (int p = 0; p < kPaths; ++p, ++reads)
                if (!one_version(t, p)) ++mixed;
        }
        ::close(done[0]);
        int st = 0;
        ASSERT_EQ(::waitpid(writer, &st, 0), writer);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

        EXPECT_EQ(mixed, 0) << name << ": of " << reads << " reads";
        EXPECT_GT(reads, kPaths) << name;
        for (int p = 0; p < kPaths; ++p) EXPECT_TRUE(one_version(t, p)) << name << " " << p;
        EXPECT_FALSE(any_line_has(messages(), "Damaged")) << name;
        std::printf("%s: reads made while the writer ran: %d, mixed: %d\n", name.c_str(), reads, mixed);
        close(t);
    }
}

}  // namespace
