// Four processes overwrite and read the same 20 pathnames 50 times each;
// half of the records change length on every write (they move to the end of
// the file), half are overwritten in place. A fifth process only reads, with
// the file kept open throughout. No process may meet an error or a damage
// report, and every read gives one whole version of its record, though
// other processes write it meanwhile; afterwards the reader, still open, and
// a fresh open find in every record the last version one of the writers
// wrote.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>


#include "recio_fixture.h"

namespace {

using dirtest::Table;

constexpr int kProcesses = 4;
constexpr int kPaths = 20;
constexpr int kRounds = 50;

std::string path_of(int p) { return "/STRESS/LOC" + std::to_string(p) + "/FLOW//IR-MONTH/RUN/"; }

// Record p as process w writes it in round r: a moving record's length
// changes with every write.
std::vector<int32_t> record_of(int p, int w, int r) {
    const bool moving = p % 2 == 0;
    const int n = moving ? 8 + (r * 37 + w * 11 + p) % 260 : 64;
    std::vector<int32_t> d(static_cast<std::size_t>(n));
    d[0] = p;
    d[1] = w;
    d[2] = r;
    for (int k = 3; k < n; ++k) d[static_cast<std::size_t>(k)] = p * 1000003 + w * 10007 + r * 101 + k;
    return d;
}

// True when the data is one whole version of record p.
bool whole_version(int p, const std::vector<int32_t>& d) {
    if (d.size() < 3 || d[0] != p || d[1] < 0 || d[1] >= kProcesses || d[2] < 0 || d[2] >= kRounds) return false;
    return d == record_of(p, d[1], d[2]);
}

class SharingStress : public reciotest::RecioTest {
protected:
    void SetUp() override {
        RecioTest::SetUp();
        use_memory_directory();
    }

    // One process's work; its exit status counts what went wrong (0: none).
    int worker(int w, int report_fd) {
        Table t{};
        int32_t status = 0;
        ZOPEN(t, file_name("stress"), status);
        if (status != 0) return 1;
        int errors = 0;
        int mixed = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kPaths; ++i) {
                const int p = (i + w * 5) % kPaths;
                std::vector<int32_t> d = record_of(p, w, r);
                std::vector<int32_t> none(1);
                int32_t st = 0;
                bool found = false;
                const std::string path = path_of(p);
                ZWRITX(t, path, static_cast<int32_t>(path.size()), none, 0, none, 0, none, 0, d,
                       static_cast<int32_t>(d.size()), 0, 0, st, found);
                if (st != 0) ++errors;
                const int q = (p + 7) % kPaths;
                const reciotest::Parts got = get(t, path_of(q), found, 400);
                if (!found || ifl(t, IFL_STATUS) != 0) ++errors;
                else if (!whole_version(q, got.data)) ++mixed;  // read while another process wrote it
            }
        }
        ZCLOSE(t);
        const int32_t counts[2] = {errors, mixed};
        if (::write(report_fd, counts, sizeof counts) != sizeof counts) return 1;
        return errors == 0 ? 0 : 2;
    }

    // The reading process: reads every record over and over until the
    // writers are done (done_fd reaches its end), then once more, where
    // every record must be the writers' last version.
    int reader(int done_fd) {
        Table t{};
        int32_t status = 0;
        ZOPEN(t, file_name("stress"), status);
        if (status != 0) return 1;
        // Every record, then record 1 again and again, so that it stays in
        // the record buffers; the last pass reads record 1 first.
        const auto pass = [&](bool last) {
            int bad = 0;
            for (int i = last ? kPaths - 1 : 0; i < 2 * kPaths; ++i) {
                const int p = i < kPaths ? i : 1;
                bool found = false;
                const reciotest::Parts got = get(t, path_of(p), found, 400);
                if (!found || ifl(t, IFL_STATUS) != 0 || !whole_version(p, got.data)) ++bad;
                else if (last && got.data[2] != kRounds - 1) ++bad;
            }
            return bad;
        };
        int errors = 0;
        struct pollfd done {done_fd, POLLIN, 0};
        while (::poll(&done, 1, 0) == 0) errors += pass(false);
        errors += pass(true);
        ZCLOSE(t);
        return errors == 0 ? 0 : 2;
    }
};

TEST_F(SharingStress, FourProcessesOverwriteAndReadTheSamePathnames) {
    Table& t = open("stress", 3);
    for (int p = 0; p < kPaths; ++p) {
        reciotest::Parts seed{{}, {}, {}, record_of(p, 0, 0)};
        ASSERT_EQ(put(t, path_of(p), seed), 0);
    }
    close(t);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t reading = ::fork();
    if (reading == 0) {
        ::close(done[1]);
        ::close(report[0]);
        ::close(report[1]);
        ::_exit(reader(done[0]));
    }
    ::close(done[0]);
    std::vector<pid_t> pids;
    for (int w = 0; w < kProcesses; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            ::close(done[1]);
            ::_exit(worker(w, report[1]));
        }
        pids.push_back(pid);
    }
    ::close(report[1]);
    for (const pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    ::close(done[1]);
    int st = 0;
    ASSERT_EQ(::waitpid(reading, &st, 0), reading);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "reader " << st;
    int errors = 0;
    int mixed = 0;
    int32_t counts[2];
    while (::read(report[0], counts, sizeof counts) == sizeof counts) {
        errors += counts[0];
        mixed += counts[1];
    }
    ::close(report[0]);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(mixed, 0) << "reads during others' writes that met a mix of versions, of "
                        << kProcesses * kRounds * kPaths;

    reopen(t, "stress");
    for (int p = 0; p < kPaths; ++p) {
        bool found = false;
        const reciotest::Parts got = get(t, path_of(p), found, 400);
        ASSERT_TRUE(found) << p;
        EXPECT_TRUE(whole_version(p, got.data)) << p;
        EXPECT_EQ(got.data[2], kRounds - 1) << p;  // each process's last write of it is its last round
    }
    EXPECT_EQ(t[ifl_root_word(ROOT_NREC) - 1], kPaths);
    EXPECT_FALSE(any_line_has(messages(), "Damaged"));
}

}  // namespace
