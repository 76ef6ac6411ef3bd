// A mixed job of updates (mixed_job.h) under a fault at its write calls.
// At each write a crash, a write torn after some bytes and a crash, a full
// disk, an I/O error from then on, a short write. Afterwards every pathname
// reads its old version or its new one, whole; one whose store reported
// failure after a fault met once reads its old one; the root's counts
// agree with the directory, walked both through the hash table and bin by
// bin as CATALOG lists it; every pathname takes a further store. The same
// again with a second process reading every pathname throughout, which must
// never read a version that is neither.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "krd/kinds/mixed_job.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/file_counts.h"
#include "support/faultseam.h"
#include "temp_dir.h"

namespace {

using dirtest::Table;
using namespace mixedjob;

constexpr int kMessages = 44;

// A step's letter written to the descriptor.
std::function<void(char)> tell_to(int fd) {
    return [fd](char c) { [[maybe_unused]] const ssize_t w = ::write(fd, &c, 1); };
}

class UpdateFaults : public dirtest::DirectoryTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        DirectoryTest::TearDown();
    }

    std::string run_file(const std::string& name) const { return file_name(name + ".krd"); }
    void copy_template(const std::string& name) const {
        std::filesystem::copy_file(run_file("template"), run_file(name), std::filesystem::copy_options::overwrite_existing);
    }

    // A process that runs body as the program runs (errors stop it), the
    // library's messages going to the file `log`.
    pid_t start(const std::string& log, const std::function<int()>& body) {
        return start_as_program(log, kMessages, 2, body);
    }

    // Every pathname of the file as one version (old or new) whole; with
    // `told`, the steps the job completed must read new, and with `undone`
    // the step that failed old. The steps the job never began hold the
    // template's versions (runs with later faults read them). Returns what
    // is wrong, one line each.
    static std::string check_versions(Table& t, const std::string& told, bool undone, bool all = true) {
        std::string wrong;
        const std::size_t failed_step = told.size();  // the job's steps run in order
        const std::string v = versions(t, [&](char step) {
            return all || step == 'n' || kSteps.find(step) <= failed_step || kSteps.find(step) < kSteps.find('n');
        });
        const std::vector<std::string> names = item_names();
        const std::string steps = item_steps();
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] == ' ') continue;
            const char step = steps[i];
            if (v[i] != 'o' && v[i] != 'n') wrong += names[i] + ": neither version\n";
            if (told.find(step) != std::string::npos && v[i] != 'n')
                wrong += names[i] + (step == 'n' ? ": reported stored, missing\n" : ": reported stored, reads the old version\n");
            if (undone && step != 'n' && kSteps.find(step) == failed_step && v[i] != 'o')
                wrong += names[i] + ": its store failed, reads the new version\n";
        }
        return wrong;
    }

    // Afterwards: the counts agree, CATALOG's walk lists what the lookup
    // finds, and every pathname takes a further store.
    // (The open completes an update a crash left to its journal.)
    static std::string check_file(const std::string& file) {
        std::string wrong;
        Table t{};
        int32_t status = -99;
        ZOPEN(t, file, status);
        if (status != 0) return wrong + "the file does not open\n";
        ZCLOSE(t);
        krdcounts::Counts counts = krdcounts::file_counts(file);
        if (!counts.agree()) wrong += "counts: " + counts.text() + "\n";
        ZOPEN(t, file, status);
        if (status != 0) return wrong + "the file does not open again\n";
        int32_t address = 0, npath = 0, st = 0;
        FixedText<400> path;
        int32_t listed = 0;
        for (; listed < 10000; ++listed) {
            ZPLIST(t, "", address, path.span(), npath, st);
            if (st != 0) break;
        }
        if (listed != counts.root_records) wrong += "listed " + std::to_string(listed) + "\n";
        for (std::size_t r = 0; r < kRecords.size(); ++r)
            if (put_record(t, kRecords[r].path, words(50, 900000)) != 0 || get_record(t, kRecords[r].path) != words(50, 900000))
                wrong += std::string("a further store of ") + kRecords[r].path + "\n";
        if (put_record(t, new_path(0), words(50, 900000)) != 0) wrong += "a further store of a new pathname\n";
        const std::vector<float> few(30, 7.0f);
        for (const Regular& r : {kRtsNew, kRtsOld})
            if (put_series(t, r, few) != 0) wrong += "a further store of " + std::string(r.path) + "\n";
        if (put_irregular(t, irregular(4, 100)) != 0) wrong += "a further store of the irregular series\n";
        ZCLOSE(t);
        counts = krdcounts::file_counts(file);
        if (!counts.agree()) wrong += "counts after: " + counts.text() + "\n";
        return wrong;
    }
};

// One fault and where it strikes.
struct Fault {
    FileFault fault;
    bool from_then_on;
    int64_t cut;  // torn writes: the bytes written
    const char* name;
};
constexpr auto kFaults = std::to_array<Fault>({
    {FileFault::kCrash, false, 0, "crash"},
    {FileFault::kTorn, false, 1, "torn after 1 byte"},
    {FileFault::kTorn, false, 222, "torn after 222 bytes"},
    {FileFault::kTorn, false, 511, "torn after 511 bytes"},
    {FileFault::kTorn, false, 3000, "torn after 3000 bytes"},
    {FileFault::kNoSpace, false, 0, "full disk"},
    {FileFault::kIoError, true, 0, "I/O errors from then on"},
    {FileFault::kShort, false, 0, "short write"},
});

// The faults a run meets (the job in multi-user access at every fourth
// call, else in single-user access). Without a reader: a crash at every write call
// (the fault that matters most); a torn write at every third call, its cut
// going round the offsets; a full disk, I/O errors and a short write each
// at every third call, going round the calls. With a reader beside: a
// crash at every third call, a torn write at every sixth.
struct FaultRun {
    std::size_t fault;
    int n;
};
std::vector<FaultRun> plan(int calls, bool readers) {
    std::vector<FaultRun> runs;
    for (int n = 1; n <= calls; ++n) {
        const int every = readers ? 6 : 3;
        if (!readers || n % 3 == 0) runs.push_back({0, n});
        if (n % every == 1) runs.push_back({1 + static_cast<std::size_t>((n / every) % 4), n});
        if (!readers) runs.push_back({5 + static_cast<std::size_t>(n % 3), n});
    }
    return runs;
}

// Runs the plan, eight runs at a time, each in a process that runs the job
// under its fault (beside a reader, when asked), then checks the file and
// writes what is wrong to the test (after "#" and the number of reads the
// reader made, a line of its own). Returns the reads made.
int64_t run_plan(const std::vector<FaultRun>& runs, bool readers,
                 const std::function<int(const FaultRun&, const std::string&, int)>& one) {
    int64_t reads = 0;
    struct Going {
        const FaultRun* run;
        pid_t pid;
        int from;
    };
    std::vector<Going> going;
    const auto finish = [&](const Going& g) {
        std::string text = descriptor_text(g.from);
        ::close(g.from);
        if (text.starts_with('#')) {
            const std::size_t end = text.find('\n');
            reads += std::stoll(text.substr(1, end - 1));
            text.erase(0, end + 1);
        }
        int st = 0;
        ::waitpid(g.pid, &st, 0);
        const std::string where = std::string(kFaults[g.run->fault].name) + " at write " + std::to_string(g.run->n) +
                                  (readers ? " (a reader beside)" : "");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << where << ": status " << st;
        EXPECT_EQ(text, "") << where;
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (going.size() == 8) {
            finish(going.front());
            going.erase(going.begin());
        }
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const std::string name = "run" + std::to_string(i);
        unit_flush_all();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::_exit(one(runs[i], name, fds[1]));
        }
        ::close(fds[1]);
        going.push_back({&runs[i], pid, fds[0]});
    }
    for (const Going& g : going) finish(g);
    return reads;
}

TEST_F(UpdateFaults, EveryUpdateOfAMixedJobIsWholeAtEveryFault) {
    ASSERT_TRUE(make_template(run_file("template")));
    // A sound run counts the job's write calls.
    copy_template("sound");
    int tell[2];
    ASSERT_EQ(::pipe(tell), 0);
    const pid_t sound = start(file_name("sound.log"), [&] {
        ::close(tell[0]);
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        const int code = job(run_file("sound"), tell_to(tell[1]));
        const int64_t calls = file_calls_counted(FileCall::kWrite);
        const std::string count = "|" + std::to_string(calls);
        if (::write(tell[1], count.data(), count.size()) != static_cast<ssize_t>(count.size())) return 9;
        return code;
    });
    ::close(tell[1]);
    const std::string told = descriptor_text(tell[0]);
    ::close(tell[0]);
    ASSERT_EQ(exit_status(sound), 0);
    ASSERT_EQ(told.substr(0, kSteps.size()), kSteps);
    const int calls = std::stoi(told.substr(told.find('|') + 1));
    {
        // The job fills the block of bins it began with and links another.
        const auto blocks = [](const std::string& file) {
            const krdcounts::FileWords w(file);
            int n = 0;
            for (int64_t start = w(ROOT_BIN1); start != 0 && n < 1000; ++n)
                start = w(start + int64_t{w(ROOT_BINBLK)} * KBINSZ - KBINSZ + BIN_NEXTBLK - 1);
            return n;
        };
        ASSERT_GT(blocks(run_file("sound")), blocks(run_file("template")));
        Table& t = open("sound", 0);
        ASSERT_EQ(check_versions(t, told, false), "");
        close(t);
    }

    const std::vector<FaultRun> runs = plan(calls, false);
    run_plan(runs, false, [&](const FaultRun& run, const std::string& name, int report) {
        copy_template(name);
        int steps[2];
        if (::pipe(steps) != 0) return 8;
        const Fault& f = kFaults[run.fault];
        const pid_t pid = start(file_name(name + ".log"), [&] {
            ::close(steps[0]);
            set_file_fault(FileCall::kWrite, run.n, f.fault, f.from_then_on, f.cut);
            return job(run_file(name), tell_to(steps[1]), run.n % 4 == 0);
        });
        ::close(steps[1]);
        const std::string done = descriptor_text(steps[0]);
        ::close(steps[0]);
        const int code = exit_status(pid);
        std::string wrong;
        if (code != 0 && code != 1 && code != kCrashStatus) wrong += "the job ended with " + std::to_string(code) + "\n";
        // A fault met once and reported stops the job in the step it
        // struck; that step's store was undone.
        const bool once = !f.from_then_on && f.fault != FileFault::kCrash && f.fault != FileFault::kTorn;
        Table t{};
        int32_t status = -99;
        ZOPEN(t, run_file(name), status);
        if (status != 0) {
            wrong += "the file does not open\n";
        } else {
            wrong += check_versions(t, done, once && code == 1, false);
            ZCLOSE(t);
            wrong += check_file(run_file(name));
        }
        if (!wrong.empty() && ::write(report, wrong.data(), wrong.size()) < 0) return 7;
        return 0;
    });
    std::printf("write calls of the job: %d; runs: %zu\n", calls, runs.size());
}

// The irregular series of 565 values shrunk in place to 48, then stored
// again with 565 (PUT.R), with its writes failing: a store that reports its
// failure leaves the 48 values as they were; when every write fails from
// then on (nothing can be undone), the series reads one whole version once
// the file is opened again, and the file is written no more meanwhile.
TEST_F(UpdateFaults, AFailedIrregularStoreLeavesTheOldVersion) {
    {
        Table& t = open("irr", 1);
        ASSERT_EQ(put_irregular(t, irregular(1, 565)), 0);
        ASSERT_EQ(put_irregular(t, irregular(2, 48)), 0);
        close(t);
    }
    std::filesystem::copy_file(run_file("irr"), run_file("irr_kept"));
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    {
        Table& t = open("irr", 0);
        ASSERT_EQ(put_irregular(t, irregular(3, 565)), 0);
        close(t);
    }
    const int64_t calls = file_calls_counted(FileCall::kWrite);
    ASSERT_GT(calls, 3);
    const auto reads = [&](Table& t, const Irregular& s) {
        const Irregular got = get_irregular(t);
        return got.status == 0 && got.times == s.times && got.values == s.values;
    };
    struct Case {
        FileFault fault;
        bool from_then_on;
    };
    for (const Case c : std::to_array<Case>({{FileFault::kIoError, false},
                                             {FileFault::kNoSpace, false},
                                             {FileFault::kShort, false},
                                             {FileFault::kIoError, true}})) {
        for (int n = 1; n <= calls; ++n) {
            const std::string where = std::to_string(static_cast<int>(c.fault)) + (c.from_then_on ? " on" : "") +
                                      " at write " + std::to_string(n);
            std::filesystem::copy_file(run_file("irr_kept"), run_file("irr"), std::filesystem::copy_options::overwrite_existing);
            Table& t = open("irr", 0);
            set_file_fault(FileCall::kWrite, n, c.fault, c.from_then_on);
            const int32_t status = put_irregular(t, irregular(3, 565));
            const bool met = file_faults_met() > 0;
            set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
            ASSERT_TRUE(met) << where;
            EXPECT_NE(status, 0) << where;
            EXPECT_EQ(ifl(t, IFL_RDONLY), 1) << where;
            close(t);
            Table& again = open("irr", 0);
            EXPECT_TRUE(reads(again, irregular(2, 48)) || (c.from_then_on && reads(again, irregular(3, 565)))) << where;
            close(again);
            const krdcounts::Counts counts = krdcounts::file_counts(run_file("irr"));
            EXPECT_TRUE(counts.agree()) << where << ": " << counts.text();
        }
    }
    messages();
}

// A regular series' store that deletes a block left all missing (plan 3)
// is one update as the file sees it: the update count rises once, and a
// crash at any of its writes leaves the old series or the new one, never
// the deletion alone or the blocks around it alone.
TEST_F(UpdateFaults, AStoreThatDeletesABlockIsOneUpdate) {
    constexpr std::string_view kPath = "/MIX/LOC/FLOW//1DAY/DROP/";
    constexpr int32_t kDays = 366 + 365 + 365;  // the years 2000 to 2002: three blocks
    const auto version = [&](int v) {
        std::vector<float> d(static_cast<std::size_t>(kDays));
        for (int32_t k = 0; k < kDays; ++k) {
            const bool middle = k >= 366 && k < 366 + 365;
            d[static_cast<std::size_t>(k)] = v == 2 && middle ? -901.0f : static_cast<float>(v * 10000 + k);
        }
        return d;
    };
    const Regular daily{kPath, "01JAN2000", "2400", kDays};
    const auto store = [&](Table& t, int v) {
        int32_t status = -99;
        const std::vector<float> d = version(v);
        ZSRTS(t, kPath, daily.date, daily.time, kDays, d, {}, false, "CFS", "INST-VAL", {}, 0, kRtsDropMissing, 0, 0.0f,
              false, false, 0, status);
        return status;
    };
    {
        Table& t = open("drop", 1);
        ASSERT_EQ(store(t, 1), 0);
        close(t);
    }
    const std::vector<float> old = version(1);
    std::vector<float> fresh = version(2);
    std::replace(fresh.begin(), fresh.end(), -901.0f, -902.0f);  // the block deleted reads as no block
    const int32_t count = krdcounts::FileWords(run_file("drop"))(ROOT_UPDATES);
    std::filesystem::copy_file(run_file("drop"), run_file("drop_kept"));
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    {
        Table& t = open("drop", 0);
        ASSERT_EQ(store(t, 2), 0);
        EXPECT_EQ(get_series(t, daily), fresh);
        close(t);
    }
    EXPECT_EQ(krdcounts::FileWords(run_file("drop"))(ROOT_UPDATES), count + 1);
    const int64_t calls = file_calls_counted(FileCall::kWrite);
    ASSERT_GT(calls, 3);
    for (int n = 1; n <= calls; ++n) {
        std::filesystem::copy_file(run_file("drop_kept"), run_file("drop"), std::filesystem::copy_options::overwrite_existing);
        const int code = in_child([&] {
            Table t{};
            int32_t status = -99;
            ZOPEN(t, run_file("drop"), status);
            if (status != 0) return 3;
            set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
            store(t, 2);
            ZCLOSE(t);
            return 0;
        });
        ASSERT_TRUE(code == 0 || code == kCrashStatus) << n;
        Table& t = open("drop", 0);
        const std::vector<float> got = get_series(t, daily);
        EXPECT_TRUE(got == old || got == fresh) << "crash at write " << n;
        close(t);
        const krdcounts::Counts counts = krdcounts::file_counts(run_file("drop"));
        EXPECT_TRUE(counts.agree()) << n << ": " << counts.text();
    }
}

// The same job beside a reader that has the file open from before the job
// (as any process does, or for reading only, by turns) and reads every
// pathname over and over while the job runs, once more after it ended: no
// read gives anything but a whole old or new version.
TEST_F(UpdateFaults, AReaderBesideTheJobNeverReadsAMixedVersion) {
    ASSERT_TRUE(make_template(run_file("template")));
    copy_template("sound");
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    const pid_t sound = start(file_name("sound.log"), [&] {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int code = job(run_file("sound"), tell_to(null));
        const int64_t calls = file_calls_counted(FileCall::kWrite);
        return code == 0 ? static_cast<int>(std::min<int64_t>(calls, 250)) : 255;
    });
    const int calls = exit_status(sound);
    ASSERT_GT(calls, 10);
    ASSERT_LT(calls, 250);

    const std::vector<FaultRun> runs = plan(calls, true);
    const int64_t reads = run_plan(runs, true, [&](const FaultRun& run, const std::string& name, int report) {
        copy_template(name);
        const bool read_only = run.n % 2 == 0;
        int ready[2], stop[2], said[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(said) != 0) return 8;
        const pid_t reader = start(file_name(name + ".read.log"), [&] {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(said[0]);
            if (read_only) ZSET("READ", "ON", 0);
            KRDSET.abort_on_error = false;
            Table t{};
            int32_t status = -99;
            ZOPEN(t, run_file(name), status);
            if (status != 0) return 2;
            std::string wrong = check_versions(t, "", false);
            const char go = 'g';
            if (::write(ready[1], &go, 1) != 1) return 3;
            int reads = 0;
            for (;;) {
                pollfd p{stop[0], POLLIN, 0};
                const bool last = ::poll(&p, 1, 0) > 0;
                wrong += check_versions(t, "", false);
                if (ifl(t, IFL_STATUS) != 0) wrong += "status " + std::to_string(ifl(t, IFL_STATUS)) + "\n";
                ++reads;
                if (last) break;
            }
            ZCLOSE(t);
            wrong = "#" + std::to_string(reads) + "\n" + wrong;
            if (::write(said[1], wrong.data(), wrong.size()) < 0) return 4;
            return 0;
        });
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(said[1]);
        char go = 0;
        if (::read(ready[0], &go, 1) != 1) return 6;
        const Fault& f = kFaults[run.fault];
        const pid_t writer = start(file_name(name + ".log"), [&] {
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            set_file_fault(FileCall::kWrite, run.n, f.fault, f.from_then_on, f.cut);
            return job(run_file(name), tell_to(null), run.n % 4 == 0);
        });
        const int code = exit_status(writer);
        const char halt = 's';
        if (::write(stop[1], &halt, 1) != 1) return 7;
        std::string wrong = descriptor_text(said[0]);
        const int read_code = exit_status(reader);
        if (code != 0 && code != 1 && code != kCrashStatus) wrong += "the job ended with " + std::to_string(code) + "\n";
        if (read_code != 0) wrong += "the reader ended with " + std::to_string(read_code) + "\n";
        const std::size_t line = wrong.find('\n');
        std::string count = wrong.substr(0, line + 1);  // the reader's "#reads"
        wrong.erase(0, line + 1);
        wrong += check_file(run_file(name));
        if (!wrong.empty()) wrong = std::string(read_only ? "read only: " : "") + wrong;
        count += wrong;
        if (::write(report, count.data(), count.size()) < 0) return 9;
        return 0;
    });
    EXPECT_GT(reads, static_cast<int64_t>(runs.size()));
    std::printf("write calls of the job: %d; runs: %zu; reads beside: %lld\n", calls, runs.size(),
                static_cast<long long>(reads));
}

}  // namespace
