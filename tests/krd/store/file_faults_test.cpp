// The store on a failing disk: reads, writes and flushes to disk that fail
// (full disk, I/O error, short transfer, a crash), once or from some call
// on. A failure is always reported and counted against the command; nothing
// the store reported complete is lost; no data set is left unreadable or
// unwritable; no data set is named as written before its words are in the
// file; the root's counts agree with the file; no new file is left half
// made under its temporary name.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_counts.h"
#include "krd/kinds/its_month.h"
#include "krd/store/layout.h"
#include "krd/store/update.h"
#include "recio_fixture.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/faultseam.h"
#include "temp_dir.h"

namespace {

using dirtest::Table;
using reciotest::Parts;

constexpr std::string_view kPath = "/FAULT/LOC/FLOW//1HOUR/OBS/";
constexpr int kChildUnit = 44;

// Temporary files a creation leaves beside "name.krd".
int leftovers(const std::filesystem::path& dir, std::string_view name) {
    const std::string prefix = std::string(name) + ".krd.";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) ++n;
    return n;
}

class FileFaults : public reciotest::RecioTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        take_failure_note();
        RecioTest::TearDown();
    }

    // Starts body in a child process that runs as the program does: errors
    // stop it (exit status 1 after the report), its console goes nowhere and
    // the library's messages go to the file `messages` (level 4). Returns
    // the child's id.
    pid_t start_child(const std::string& messages, const std::function<int()>& body) {
        return start_as_program(messages, kChildUnit, 4, body);
    }
    static bool has_error_line(const std::string& text) {
        return text.find("ERROR") != std::string::npos || text.find("Error") != std::string::npos;
    }
};

// In multi-user access every update ends with a flush of the file to disk,
// after its journal's. A flush that fails is a failed write, also when its
// retry after the pause succeeds (the system tells of a failed write-back
// only once): the store fails with the write-failure report, the command
// counts as failed (the file read-only in this process, as after any failed
// write), and the journal stays live, so that the update is written again
// should the file have lost it: the next open applies it again, removes it
// and reads the update.
TEST_F(FileFaults, AFailedFlushIsAFailedWrite) {
    for (const bool once : {true, false}) {
        const std::string name = once ? "flush_once" : "flush_always";
        take_failure_note();
        ZSET("MULT", "", 0);
        Table& t = open(name);
        ASSERT_EQ(ifl(t, IFL_KMULT), kAccessShared);
        Parts p = reciotest::parts(0, 0, 0, 40, 100);
        ASSERT_EQ(put(t, kPath, p), 0);
        // The flushes of an update; the file's is the last.
        set_file_fault(FileCall::kSync, 0, FileFault::kNone);
        ASSERT_EQ(put(t, kPath, p), 0);
        const int64_t flushes = file_calls_counted(FileCall::kSync);
        ASSERT_GE(flushes, 2);
        messages();
        EXPECT_FALSE(take_failure_note());

        set_file_fault(FileCall::kSync, flushes, FileFault::kIoError, !once);
        Parts q = reciotest::parts(0, 0, 0, 40, 200);
        EXPECT_NE(put(t, kPath, q), 0) << once;
        EXPECT_EQ(file_faults_met(), once ? 1 : 2) << once;
        set_file_fault(FileCall::kSync, 0, FileFault::kNone);
        const std::vector<std::string> lines = messages();
        EXPECT_TRUE(any_line_has(lines, "ERROR DURING WRITE")) << once;
        EXPECT_TRUE(any_line_has(lines, "Unable to flush KRD file to disk")) << once;
        EXPECT_TRUE(take_failure_note()) << once;
        EXPECT_EQ(file_text(file_name(name + ".krd-journal")).substr(0, 12), "KRDJNL02LIVE") << once;
        close(t);

        Table& u = open(name);
        EXPECT_TRUE(any_line_has(messages(), "completed from its journal")) << once;
        bool found = false;
        EXPECT_EQ(get(u, kPath, found).data, reciotest::run(40, 200)) << once;
        EXPECT_FALSE(std::filesystem::exists(file_name(name + ".krd-journal"))) << once;
        close(u);
    }
}

// Writes failing from each write of a store on: a record is named as
// written ("ZWRITE") only when it reads back afterwards, and a failed store
// says so. The records are small: their words reach the file only when the
// update ends.
TEST_F(FileFaults, ARecordIsNamedAsWrittenOnlyOnceItIsInTheFile) {
    KRDSET.MLEVEL = 3;
    int points = 0;
    for (int n = 1;; ++n) {
        const std::string name = "named" + std::to_string(n);
        Table& t = open(name, 1);
        Parts old_version = reciotest::parts(0, 0, 0, 20, 0);
        ASSERT_EQ(put(t, kPath, old_version), 0);
        messages();
        set_file_fault(FileCall::kWrite, n, FileFault::kNoSpace, true);
        Parts longer = reciotest::parts(0, 0, 0, 40, 9000);  // moves to the end of the file
        Parts added = reciotest::parts(0, 0, 0, 30, 7000);
        const int32_t moved_status = put(t, kPath, longer);
        const int32_t added_status = put(t, "/FAULT/NEW/FLOW//1HOUR/OBS/", added);
        close(t);  // the disk is still full
        const bool met = file_faults_met() > 0;
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        const std::vector<std::string> lines = messages();
        if (!met) break;
        ++points;
        EXPECT_TRUE(moved_status != 0 || added_status != 0) << n;
        EXPECT_TRUE(any_line_has(lines, "ERROR DURING WRITE")) << n;

        reopen(t, name);
        bool found = false;
        const std::vector<int32_t> moved = get(t, kPath, found).data;
        const std::vector<int32_t> made = get(t, "/FAULT/NEW/FLOW//1HOUR/OBS/", found).data;
        const auto named = [&](std::string_view part) {
            return std::any_of(lines.begin(), lines.end(), [part](const std::string& line) {
                return line.find("ZWRITE Unit") != std::string::npos && line.find(part) != std::string::npos;
            });
        };
        EXPECT_TRUE(!named("/FAULT/LOC/") || moved == reciotest::run(40, 9000)) << n;
        EXPECT_TRUE(!named("/FAULT/NEW/") || made == reciotest::run(30, 7000)) << n;
        EXPECT_TRUE(moved_status != 0 || moved == reciotest::run(40, 9000)) << n;
        close(t);
    }
    EXPECT_GT(points, 3);
}

// A creation that fails at any of its writes, in a process that errors stop
// as they stop the program, leaves no temporary file behind; the name
// either holds a sound file or none.
TEST_F(FileFaults, AFailedCreationLeavesNoTemporaryFile) {
    int points = 0;
    for (int n = 1;; ++n) {
        const std::string name = "made" + std::to_string(n);
        const std::string log = file_name(name + ".log");
        const pid_t pid = start_child(log, [&] {
            set_file_fault(FileCall::kWrite, n, FileFault::kNoSpace, true);
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file_name(name), status);
            return status == 0 && file_faults_met() == 0 ? 0 : 2;
        });
        const int code = exit_status(pid);
        if (code == 0) break;
        ++points;
        EXPECT_EQ(code, 1) << n;  // the fatal stop, after the report
        EXPECT_TRUE(has_error_line(file_text(log))) << n;
        EXPECT_EQ(leftovers(dir_, name), 0) << n;
        Table& t = open(name, 1);
        Parts p = reciotest::parts(0, 0, 0, 20, n);
        EXPECT_EQ(put(t, kPath, p), 0) << n;
        close(t);
    }
    EXPECT_GT(points, 2);
}

// One row of faults: a kind of call, what it meets, once or from then on,
// and whether the store must report it whenever it is met (else it may
// also be absorbed, the run then giving exactly what a sound disk gives).
// A crash reports nothing: the process ends there.
struct FaultRow {
    FileCall call;
    FileFault fault;
    bool from_then_on;
    bool always_reported;
};

// What a child's run of the scenario told the parent, one letter a step.
struct Outcome {
    int code = -1;  // exit status: 0 ended, 1 stopped by an error, 3 the open refused the file, kCrashStatus
    std::string told;
    std::string log;
    bool said(char c) const { return told.find(c) != std::string::npos; }
    // The last version of the irregular series the run stored (0: none).
    int series_stored() const {
        int v = 0;
        for (const char c : told)
            if (c >= '1' && c <= '9') v = c - '0';
        return v;
    }
};

// An irregular series that grows until its record moves, is overwritten by a
// shorter one (in place), then with missing values only (in place, the same
// size), then grows again within its space: each version replaces the whole
// month, its values spread over it.
constexpr std::string_view kSeries = "/FAULT/LOC/STAGE//IR-MONTH/OBS/";
const int32_t kSeriesBase = YMDDAY(2000, 1, 1);
struct SeriesVersion {
    int32_t n;
    bool missing;
    bool in_place;  // written over the version before it where it lies
};
constexpr auto kSeriesVersions = std::to_array<SeriesVersion>({
    {48, false, false}, {189, false, true}, {565, false, false}, {48, false, true}, {48, true, true}, {565, false, true},
});

// Times and values of version v (1-based; v beyond the table: 100 values).
itsmonth::Month series_version(int v) {
    const SeriesVersion sv = v <= static_cast<int>(kSeriesVersions.size())
                                 ? kSeriesVersions[static_cast<std::size_t>(v - 1)]
                                 : SeriesVersion{100, false, true};
    itsmonth::Month s;
    for (int32_t k = 0; k < sv.n; ++k) {
        s.times.push_back(60 + k * (700 * 60 / sv.n));
        s.values.push_back(sv.missing ? -901.0f : static_cast<float>(v * 1000 + k));
    }
    return s;
}
// Stores version v over the whole month.
int32_t store_series(Table& t, int v) { return itsmonth::store(t, kSeries, kSeriesBase, series_version(v)); }
// The series as read: its status and values.
using SeriesRead = itsmonth::Month;
SeriesRead read_series(Table& t) { return itsmonth::read(t, kSeries, kSeriesBase); }
bool is_version(const SeriesRead& r, int v) {
    if (v == 0) return r.values.empty();
    const itsmonth::Month s = series_version(v);
    return r.status == 0 && r.times == s.times && r.values == s.values;
}

// A store, an overwrite in place and a retrieve of a record of three file
// records on an existing file, then the six versions of an irregular series,
// then the close, with every kind of fault at every call point of its kind.
// After each run the file opens, every update the run reported complete
// reads back, every data set reads the version last completed or the one
// being written (an overwrite in place cut off may hold words of both), a
// further store of each data set works, the root's record count and dead
// words agree with what the directory and the records' space hold, and a
// fault that was met was reported (the run stopped with a report, or went
// on with a report and a failure note) unless the run gave exactly what it
// gives on a sound disk.
TEST_F(FileFaults, EveryFaultAtEveryCallPoint) {
    constexpr auto kRows = std::to_array<FaultRow>({
        {FileCall::kWrite, FileFault::kCrash, false, false},
        {FileCall::kWrite, FileFault::kNoSpace, false, true},
        {FileCall::kWrite, FileFault::kIoError, true, true},
        {FileCall::kWrite, FileFault::kShort, false, true},
        {FileCall::kWrite, FileFault::kShort, true, true},
        {FileCall::kRead, FileFault::kIoError, false, false},
        {FileCall::kRead, FileFault::kNoSpace, true, false},
        {FileCall::kRead, FileFault::kShort, false, false},
        {FileCall::kRead, FileFault::kShort, true, false},
        {FileCall::kSync, FileFault::kIoError, false, true},  // the retry after the pause succeeds: still a failure
        {FileCall::kSync, FileFault::kNoSpace, true, true},
        {FileCall::kSync, FileFault::kShort, true, true},
        {FileCall::kTruncate, FileFault::kIoError, true, true},
    });
    constexpr std::array kCalls{FileCall::kRead, FileCall::kWrite, FileCall::kSync, FileCall::kTruncate};
    const std::vector<int32_t> first = reciotest::run(300, 1000);
    const std::vector<int32_t> second = reciotest::run(300, 5000);
    const int last_version = static_cast<int>(kSeriesVersions.size());

    // The scenario in a child on a file made sound beforehand; the child
    // says c (opened), s (stored), w (rewritten), R or r (the retrieve found
    // the second version, or something else), 1 to 6 (the series' version
    // stored), n (failure noted), m (the fault was met) and, on a sound run,
    // after a '|' the calls of each kind.
    const auto start = [&](const FaultRow* row, int n, const std::string& name, int& from_child, Outcome& out) {
        {
            Table& t = open(name, 1);
            close(t);
        }
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        out.log = file_name(name + ".log");
        const pid_t pid = start_child(out.log, [&] {
            ::close(fds[0]);
            const auto tell = [&](std::string_view what) {
                return ::write(fds[1], what.data(), what.size()) == static_cast<ssize_t>(what.size());
            };
            take_failure_note();
            if (row != nullptr) set_file_fault(row->call, n, row->fault, row->from_then_on);
            else set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file_name(name), status);
            if (status != 0) return 3;
            tell("c");
            Parts a = reciotest::parts(0, 0, 0, 300, 1000);
            if (put(t, kPath, a) == 0) tell("s");
            Parts b = reciotest::parts(0, 0, 0, 300, 5000);
            if (put(t, kPath, b) == 0) tell("w");
            bool found = false;
            const Parts got = get(t, kPath, found);
            if (found && ifl(t, IFL_STATUS) == 0) tell(got.data == reciotest::run(300, 5000) ? "R" : "r");
            for (int v = 1; v <= last_version; ++v)
                if (store_series(t, v) == 0) tell(std::string(1, static_cast<char>('0' + v)));
            ZCLOSE(t);
            // Noted since the child began (the run's note may hold failures
            // of tests run before this one in the same process).
            if (take_failure_note()) tell("n");
            if (file_faults_met() > 0) tell("m");
            if (row == nullptr) {
                std::string counts = "|";
                for (FileCall c : kCalls) counts += std::to_string(file_calls_counted(c)) + ",";
                tell(counts);
            }
            return 0;
        });
        ::close(fds[1]);
        from_child = fds[0];
        return pid;
    };
    const auto finish = [&](pid_t pid, int from_child, Outcome& out) {
        std::array<char, 64> buffer{};
        ssize_t k = 0;
        while ((k = ::read(from_child, buffer.data(), buffer.size())) > 0)
            out.told.append(buffer.data(), static_cast<std::size_t>(k));
        ::close(from_child);
        out.code = exit_status(pid);
    };

    // A sound run counts the call points of each kind.
    Outcome sound;
    int pipe_end = -1;
    const pid_t counting = start(nullptr, 0, "sound", pipe_end, sound);
    finish(counting, pipe_end, sound);
    ASSERT_EQ(sound.code, 0);
    ASSERT_EQ(sound.told.substr(0, 10), "cswR123456");
    std::array<int, kCalls.size()> calls{};
    {
        std::size_t at = sound.told.find('|') + 1;
        for (int& c : calls) {
            const std::size_t comma = sound.told.find(',', at);
            c = std::stoi(sound.told.substr(at, comma - at));
            at = comma + 1;
        }
    }
    EXPECT_EQ(calls[3], 0);  // the store never truncates a file
    EXPECT_GT(calls[0], 0);
    EXPECT_GT(calls[1], 0);
    EXPECT_GT(calls[2], 0);

    // Every row at every call point, a few children at a time.
    struct Run {
        std::size_t row;
        int n;
        std::string name;
        pid_t pid = -1;
        int from_child = -1;
        Outcome out;
    };
    std::vector<Run> runs;
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        const auto kind = static_cast<std::size_t>(std::find(kCalls.begin(), kCalls.end(), kRows[r].call) - kCalls.begin());
        for (int n = 1; n <= calls[kind]; ++n) runs.push_back({r, n, "f" + std::to_string(r) + "_" + std::to_string(n), -1, -1, {}});
    }
    constexpr std::size_t kAtOnce = 8;
    for (std::size_t next = 0, done = 0; done < runs.size();) {
        while (next < runs.size() && next - done < kAtOnce) {
            Run& run = runs[next++];
            run.pid = start(&kRows[run.row], run.n, run.name, run.from_child, run.out);
        }
        Run& run = runs[done++];
        finish(run.pid, run.from_child, run.out);
    }

    for (const Run& run : runs) {
        const FaultRow& row = kRows[run.row];
        const Outcome& o = run.out;
        const std::string where = "row " + std::to_string(run.row) + " call " + std::to_string(run.n);
        const bool crash = row.fault == FileFault::kCrash;
        ASSERT_TRUE(o.code == 0 || o.code == 1 || o.code == 3 || (crash && o.code == kCrashStatus))
            << where << " exit " << o.code;
        EXPECT_TRUE(o.code != 0 || o.said('m')) << where << ": the fault was not met";
        const std::string log = file_text(o.log);
        const bool reported = (o.code != 0 || o.said('n')) && has_error_line(log);
        const bool as_if_sound = o.code == 0 && o.said('s') && o.said('w') && o.said('R') &&
                                 o.series_stored() == last_version && !o.said('n');
        if (row.always_reported) {
            EXPECT_TRUE(reported) << where << "\n" << log;
        } else if (!crash) {
            EXPECT_TRUE(reported || as_if_sound) << where << "\n" << log;
        }
        EXPECT_FALSE(o.said('r')) << where << ": a read gave what was never written";

        // Afterwards: the file opens, and what was reported complete is there.
        Table& t = open(run.name, 0);
        EXPECT_EQ(ifl(t, IFL_STATUS), 0) << where;
        bool found = false;
        const std::vector<int32_t> got = get(t, kPath, found).data;
        if (o.said('w')) {
            EXPECT_EQ(got, second) << where;
        } else if (o.said('s')) {
            // An overwrite in place that failed may have left words of both.
            bool each = got.size() == first.size();
            for (std::size_t i = 0; each && i < got.size(); ++i) each = got[i] == first[i] || got[i] == second[i];
            EXPECT_TRUE(each) << where;
        }
        // The series: the version last stored, or the one being written; an
        // overwrite in place cut off may hold values of both (and the zeros
        // the new version clears its space with).
        const int v = o.series_stored();
        const SeriesRead series = read_series(t);
        if (v == last_version || !kSeriesVersions[static_cast<std::size_t>(v)].in_place) {
            EXPECT_TRUE(is_version(series, v) || (v < last_version && is_version(series, v + 1)))
                << where << ": version " << v << ", " << series.values.size() << " values read, status "
                << series.status;
        } else {
            EXPECT_EQ(series.status, 0) << where;
            const std::size_t n0 = series_version(v).values.size(), n1 = series_version(v + 1).values.size();
            EXPECT_TRUE(series.values.size() == n0 || series.values.size() == n1) << where << ": " << series.values.size();
            std::vector<float> either = series_version(v).values;
            const std::vector<float> next = series_version(v + 1).values;
            either.insert(either.end(), next.begin(), next.end());
            either.push_back(0.0f);
            for (const float x : series.values) {
                EXPECT_NE(std::find(either.begin(), either.end(), x), either.end()) << where << ": " << x;
            }
        }

        // Every data set takes a further store.
        Parts later = reciotest::parts(0, 0, 0, 30, 77);
        EXPECT_EQ(put(t, "/FAULT/LATER/FLOW//1HOUR/OBS/", later), 0) << where;
        Parts again = reciotest::parts(0, 0, 0, 200, 9000);
        EXPECT_EQ(put(t, kPath, again), 0) << where;
        EXPECT_EQ(get(t, kPath, found).data, reciotest::run(200, 9000)) << where;
        EXPECT_EQ(store_series(t, last_version + 1), 0) << where;
        EXPECT_TRUE(is_version(read_series(t), last_version + 1)) << where;
        close(t);
        const krdcounts::Counts counts = krdcounts::file_counts(file_name(run.name + ".krd"));
        EXPECT_TRUE(counts.agree()) << where << ": " << counts.text();
    }
    std::printf("call points: %d reads, %d writes, %d flushes; runs: %zu\n", calls[0], calls[1], calls[2],
                runs.size());
}

}  // namespace
