// Stop signals and the store's updates: a SIGTERM that arrives while an
// update is written (or a new file is made) takes effect when it ends, so
// the data set holds the new version whole and the listing written before
// the signal is out; the hold an update takes is given back exactly once
// whichever way the update ends.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "recio_fixture.h"
#include "support/faultseam.h"
#include "support/filehandle.h"
#include "support/units.h"

namespace {

using dirtest::Table;
using reciotest::Parts;

constexpr std::string_view kPath = "/STOP/LOC/FLOW//1HOUR/OBS/";
constexpr int kListing = 45;

class StopSignals : public reciotest::RecioTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        RecioTest::TearDown();
    }

    // Runs body in a child that writes two lines of listing to a file unit,
    // runs body with a SIGTERM raised before its nth write call (n 0: none),
    // then writes a third line and ends. The child's wait status.
    int run_child(const std::string& listing, int n, const std::function<void()>& body) {
        unit_flush_all();
        const pid_t pid = ::fork();
        if (pid == 0) {
            unit_write_out_on_signals();
            if (unit_open(kListing, listing, UnitStatus::Unknown) != 0) ::_exit(90);
            unit_write(kListing, "before the update");
            unit_write(kListing, "still before it");
            set_file_fault(FileCall::kWrite, n, n > 0 ? FileFault::kStop : FileFault::kNone);
            body();
            unit_write(kListing, "after the update");
            unit_close(kListing);
            ::_exit(0);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        return st;
    }
    // Write calls the body makes on a sound disk.
    static int64_t write_calls(const std::function<void()>& body) {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        body();
        return file_calls_counted(FileCall::kWrite);
    }
};

// At every write call of an overwrite in place, of a record added and of a
// record moved to the end of the file, a SIGTERM: the child ends by the
// signal once the update has ended, the listing holds the lines written
// before it, and the data set reads its new version whole.
TEST_F(StopSignals, ASignalDuringAnUpdateTakesEffectWhenItEnds) {
    struct Row {
        const char* update;
        int32_t before;  // data words stored before (0: none)
        int32_t after;   // data words the update stores
    };
    constexpr auto kRows = std::to_array<Row>({{"overwrite in place", 300, 300}, {"added", 0, 300}, {"moved", 300, 700}});
    for (const Row& row : kRows) {
        const std::string name = std::string("stop_") + row.update;
        {
            Table& t = open(name, 1);
            Parts other = reciotest::parts(0, 0, 0, 40, 7);
            ASSERT_EQ(put(t, "/STOP/OTHER/FLOW//1HOUR/OBS/", other), 0);
            Parts old_version = reciotest::parts(0, 0, 0, row.before, 1000);
            if (row.before > 0) {
                ASSERT_EQ(put(t, kPath, old_version), 0);
            }
            close(t);
        }
        const std::filesystem::path kept = dir_ / (name + ".kept");
        std::filesystem::copy_file(file_name(name + ".krd"), kept);
        const auto update = [&] {
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file_name(name), status);
            Parts p = reciotest::parts(0, 0, 0, row.after, 5000);
            put(t, kPath, p);
            ZCLOSE(t);
        };
        const int64_t calls = write_calls(update);
        ASSERT_GT(calls, 0) << row.update;
        for (int n = 1; n <= calls; ++n) {
            std::filesystem::copy_file(kept, file_name(name + ".krd"), std::filesystem::copy_options::overwrite_existing);
            const std::string listing = file_name(name + ".lst");
            const int st = run_child(listing, n, update);
            const std::string where = std::string(row.update) + " call " + std::to_string(n);
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << where << " status " << st;
            EXPECT_EQ(file_text(listing), "before the update\nstill before it\n") << where;
            Table& t = open(name, 0);
            bool found = false;
            EXPECT_EQ(get(t, kPath, found).data, reciotest::run(row.after, 5000)) << where;
            EXPECT_EQ(get(t, "/STOP/OTHER/FLOW//1HOUR/OBS/", found).data, reciotest::run(40, 7)) << where;
            close(t);
        }
    }
}

// A SIGTERM at any write of the making of a new file takes effect once the
// file is whole and under its name.
TEST_F(StopSignals, ASignalDuringACreationTakesEffectWhenTheFileIsMade) {
    const auto make = [&](const std::string& name) {
        return [this, name] {
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file_name(name), status);
        };
    };
    const int64_t calls = write_calls(make("counted"));
    ASSERT_GT(calls, 0);
    for (int n = 1; n <= calls; ++n) {
        const std::string name = "made" + std::to_string(n);
        const int st = run_child(file_name(name + ".lst"), n, make(name));
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << n << " status " << st;
        Table& t = open(name, 0);
        EXPECT_EQ(ifl(t, IFL_STATUS), 0) << n;
        Parts p = reciotest::parts(0, 0, 0, 20, n);
        EXPECT_EQ(put(t, kPath, p), 0) << n;
        close(t);
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            EXPECT_FALSE(e.path().filename().string().starts_with(name + ".krd.")) << n << ": " << e.path();
    }
}

// Whichever way an update ends, the hold it took is given back once: a
// caller's own hold stands throughout, and one more stands only while an
// update runs.
TEST_F(StopSignals, AnUpdateHoldsStopSignalsOnceAndGivesTheHoldBack) {
    const StopSignalHold callers;
    Table& t = open("held", 1);
    ASSERT_EQ(ifl(t, IFL_KMULT), 3);
    struct Case {
        const char* ending;
        std::function<void()> steps;
    };
    const std::vector<Case> cases{
        {"a record written", [&] {
             Parts p = reciotest::parts(0, 0, 0, 30, 1);
             EXPECT_EQ(put(t, kPath, p), 0);
         }},
        {"a write refused before its update began (its end still called)", [&] {
             Parts p = reciotest::parts(0, 0, 0, 0, 1);
             EXPECT_NE(put(t, kPath, p), 0);
         }},
        {"locks nested in an update", [&] {
             ZMULTU(t, true, true);
             EXPECT_EQ(stop_signal_holds(), 2);
             ZMULTU(t, true, true);
             EXPECT_EQ(stop_signal_holds(), 2);
             ZMULTU(t, false, true);
             EXPECT_EQ(stop_signal_holds(), 1);
             ZMULTU(t, false, true);
         }},
        {"a deletion inside an update, which ends it", [&] {
             ZMULTU(t, true, true);
             EXPECT_TRUE(remove(t, kPath));
             EXPECT_EQ(stop_signal_holds(), 1);
             ZMULTU(t, false, true);
             Parts p = reciotest::parts(0, 0, 0, 30, 2);
             EXPECT_EQ(put(t, kPath, p), 0);
         }},
        {"its writes failing at its end", [&] {
             set_file_fault(FileCall::kWrite, 1, FileFault::kIoError, true);
             Parts p = reciotest::parts(0, 0, 0, 30, 3);
             EXPECT_NE(put(t, kPath, p), 0);
             set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
         }},
    };
    for (const Case& c : cases) {
        c.steps();
        EXPECT_EQ(stop_signal_holds(), 1) << c.ending;
    }
    close(t);
    EXPECT_EQ(stop_signal_holds(), 1);

    // Another process waits for the file: the next lookup hands the update
    // lock over (ZCKMUL) between updates, with no hold to give back.
    Table& u = open("handed", 1);
    Parts p = reciotest::parts(0, 0, 0, 30, 4);
    ASSERT_EQ(put(u, kPath, p), 0);
    ASSERT_EQ(ifl(u, IFL_KLOCK), 2);
    int32_t other = -1, error = 0;
    HOPEN(file_name("handed.krd"), kOpenReadWrite, other, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(HLOCKC(other, kLockTry, krd_lock_offset(ifl(u, IFL_LOCKOFS), kLockWaiting), kKrdLockWordBytes), 0);
    EXPECT_FALSE(find(u, "/STOP/ELSEWHERE/FLOW//1HOUR/OBS/"));
    EXPECT_EQ(ifl(u, IFL_KLOCK), 1);
    EXPECT_EQ(stop_signal_holds(), 1);
    int32_t closed = 0;
    HCLOSE(other, closed);
    close(u);
    EXPECT_EQ(stop_signal_holds(), 1);
}

// A fatal library error inside an update ends the run as the fatal stop
// does (exit status 1, the listing written out), a SIGTERM that came during
// the update notwithstanding; the update is not written.
TEST_F(StopSignals, AFatalErrorInsideAnUpdateIsAFatalStop) {
    {
        Table& t = open("fatal", 1);
        Parts p = reciotest::parts(0, 0, 0, 30, 1);
        ASSERT_EQ(put(t, kPath, p), 0);
        close(t);
    }
    const std::string listing = file_name("fatal.lst");
    const int st = run_child(listing, 0, [&] {
        Table t{};
        int32_t status = -99;
        ZOPEN(t, file_name("fatal"), status);
        KRDSET.abort_on_error = true;
        ZMULTU(t, true, true);
        std::array<int32_t, 1> word{5};
        ZPTREC(t, word, 1, root(t, ROOT_FSIZE) - 1, false);  // a change the update will not write
        ::raise(SIGTERM);
        std::array<int32_t, 1> none{};
        ZGTREC(t, none, 1, root(t, ROOT_FSIZE) + 5000, false);  // a bad address: error 70
    });
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    EXPECT_EQ(file_text(listing), "before the update\nstill before it\n");
    Table& t = open("fatal", 0);
    bool found = false;
    EXPECT_EQ(get(t, kPath, found).data, reciotest::run(30, 1));
    close(t);
}

// Exclusive access keeps an update's records past its end; a fatal library
// error that comes before they are written writes them before the run
// stops.
TEST_F(StopSignals, AFatalStopWritesTheUpdatesThatEnded) {
    {
        Table& t = open("exclusive", 1);
        close(t);
    }
    const std::string listing = file_name("exclusive.lst");
    const int st = run_child(listing, 0, [&] {
        ZSET("EXCL", "ON", 0);
        Table t{};
        int32_t status = -99;
        ZOPEN(t, file_name("exclusive"), status);
        if (status != 0 || ifl(t, IFL_KMULT) != 4) ::_exit(5);
        KRDSET.abort_on_error = true;
        Parts ended = reciotest::parts(0, 0, 0, 30, 10);
        put(t, kPath, ended);
        std::array<int32_t, 1> none{};
        ZGTREC(t, none, 1, root(t, ROOT_FSIZE) + 5000, false);  // a bad address: error 70
    });
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    Table& t = open("exclusive", 0);
    bool found = false;
    EXPECT_EQ(get(t, kPath, found).data, reciotest::run(30, 10));
    close(t);
}

}  // namespace
