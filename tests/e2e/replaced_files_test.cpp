// The reports a run replaces (MREG's mreg.rep, TSCYCL's table and summary)
// give way only to whole new ones: whatever fails while a new one is
// written (a write, the flush, the rename, a stop signal), last run's file
// stays as it was and nothing of the new one is left beside it, and a
// failure is said in the listing with the file and the reason (exit status
// 2). Where the folder takes no new file (a read-only folder, another
// user's file in a sticky folder) but the old file can be written, the
// report is written in place; where it cannot, the listing says why.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// MREG's report, then TSCYCL's table and summary; the listing and the KRD
// file go to the folder w, which the run can always write.
constexpr const char* kJob =
    "TIME 01JAN2000 0100 01JAN2000 1100\n"
    "COMPUTE Y = GENTSR(1HOUR, 0M, 1, N)\n"
    "COMPUTE X = ACC(Y)\n"
    "COMPUTE Y = X * 2\n"
    "COMPUTE B = MREG(Y, X)\n"
    "$C\n"
    "TIME 01JAN2001 0100 01JAN2001 2400\n"
    "COMPUTE H = GENTSR(1HOUR, 0M, 1, N)\n"
    "PUT H = w/cyc.krd:/A/B/C//1HOUR/F/\n"
    "GET H = w/cyc.krd:/A/B/C//1HOUR/F/\n"
    "COMPUTE T = TSCYCL(H, #0, QCYC, w/cyc)\n"
    "$C\n"
    "FINISH\n";

const std::vector<std::string> kReports = {"mreg.rep", "qcyc.sts", "qcyc.sum"};

std::string last_run(const std::string& report) { return "last run's " + report + "\n"; }

class ReplacedFiles : public e2e::RunDir {
protected:
    void SetUp() override {
        RunDir::SetUp();
        // Another user reaches the run folder.
        fs::permissions(dir_, fs::perms(0755));
    }

    // A fresh run folder holding the job, the folder w and last run's
    // reports (when old): the user owns w.
    fs::path prepare(bool old, uid_t user, gid_t group) {
        run_ = dir_ / ("run" + std::to_string(++runs_));
        fs::create_directory(run_);
        fs::create_directory(run_ / "w");
        e2e::write_file(run_ / "job.txt", kJob);
        EXPECT_EQ(::chown((run_ / "w").c_str(), user, group), 0);
        if (old) {
            for (const std::string& r : kReports) {
                e2e::write_file(run_ / r, last_run(r));
                fs::permissions(run_ / r, fs::perms(0666));
            }
        }
        return run_;
    }

    // Runs the job in run_ as the streams say (the user among them), with
    // the fault preloaded when one is named: its exit status.
    int run(e2e::Streams s, const std::string& fault = "") {
        const int out = ::open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        s.out = out;
        s.err = err;
        const char* const asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_before = asan != nullptr ? asan : "";
        if (!fault.empty()) {
            // The preload reaches the child only: this process has loaded its libraries.
            ::setenv("LD_PRELOAD", FILE_FAULTS, 1);
            ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            ::setenv("SERCALC_FILE_FAULT", fault.c_str(), 1);
        }
        std::vector<std::string> args = {"INPUT=job.txt", "OUTPUT=w/listing.txt"};
        args.insert(args.end(), more_args_.begin(), more_args_.end());
        const pid_t pid = e2e::start_program(run_, args, s);
        if (!fault.empty()) {
            ::unsetenv("LD_PRELOAD");
            ::unsetenv("SERCALC_FILE_FAULT");
            if (asan != nullptr) ::setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
            else ::unsetenv("ASAN_OPTIONS");
        }
        ::close(out);
        ::close(err);
        return e2e::wait_program(pid);
    }

    std::string text(const std::string& name) const { return file_text((run_ / name).string()); }

    // The names the run folder holds besides the job, w and the reports (a
    // new file left beside a report).
    std::set<std::string> strays() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(run_)) {
            const std::string n = e.path().filename().string();
            if (n != "job.txt" && n != "w" && n != "mreg.rep" && n != "qcyc.sts" && n != "qcyc.sum" && n != "list.txt" &&
                n != "REGISTER.FIL")
                names.insert(n);
        }
        return names;
    }

    fs::path run_;
    int runs_ = 0;
    std::vector<std::string> more_args_;  // command-line words besides the input and the listing
};

TEST_F(ReplacedFiles, WhateverFailsWhileAReportIsWrittenLastRunsStaysAndNothingIsLeft) {
    const struct {
        const char* call;
        int status;
        const char* reason;  // said in the listing with the report's name
    } faults[] = {
        {"write", 2, "No space left on device"},
        {"fsync", 2, "Input/output error"},
        {"rename", 2, "Input/output error"},
        {"stop", 128 + SIGTERM, nullptr},
    };
    for (const std::string& report : kReports) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(f.call) + " fails on " + report);
            prepare(true, ::getuid(), ::getgid());
            EXPECT_EQ(run({}, std::string(f.call) + ":" + report), f.status) << text("w/listing.txt");
            EXPECT_EQ(text(report), last_run(report));
            EXPECT_THAT(strays(), ::testing::IsEmpty());
            if (f.reason == nullptr) continue;
            const std::string listing = text("w/listing.txt");
            EXPECT_THAT(listing, HasSubstr(report + ": " + f.reason));
            EXPECT_THAT(listing, ::testing::Not(HasSubstr("UNABLE TO OPEN")));
            // The reports written before it are this run's.
            for (const std::string& other : kReports) {
                if (other == report) break;
                EXPECT_THAT(text(other), ::testing::Not(HasSubstr("last run's"))) << other;
            }
        }
    }
}

// Folders that take no new file. Run by root, the program runs as nobody
// (root would write anywhere) and "another user" is root; run by anyone
// else, the program runs as the test and a case that needs another user's
// file is passed over.
TEST_F(ReplacedFiles, WhereTheFolderTakesNoNewFileTheOldOneIsWrittenInPlace) {
    const bool root = ::geteuid() == 0;
    const passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
    if (root && nobody == nullptr) GTEST_SKIP() << "no user nobody to run the program as";
    const uid_t user = root ? nobody->pw_uid : ::getuid();
    const gid_t group = root ? nobody->pw_gid : ::getgid();
    const struct {
        const char* what;
        mode_t folder;
        bool old;          // last run's reports there
        bool others;       // owned by another user (root)
        mode_t bits;       // their permission bits
        int status;
    } cases[] = {
        {"read-only folder, last run's reports writable", 0555, true, false, 0666, 0},
        {"read-only folder, no reports yet", 0555, false, false, 0666, 2},
        {"sticky folder, another user's reports writable", 01777, true, true, 0666, 0},
        {"sticky folder, another user's reports read-only", 01777, true, true, 0644, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root) {
            std::cout << "[ SKIPPED  ] " << c.what << ": only root can give a file to another user\n";
            continue;
        }
        prepare(c.old, user, group);
        if (c.old) {
            for (const std::string& r : kReports) {
                const fs::path p = run_ / r;
                ASSERT_EQ(::chown(p.c_str(), c.others ? 0 : user, c.others ? 0 : group), 0);
                fs::permissions(p, fs::perms(c.bits));
            }
        }
        fs::permissions(run_, fs::perms(c.folder));
        ASSERT_EQ(::chown(run_.c_str(), c.others ? 0 : user, c.others ? 0 : group), 0);
        EXPECT_EQ(run({-1, -1, -1, false, root ? user : 0, root ? group : 0}), c.status) << text("w/listing.txt");
        const std::string listing = text("w/listing.txt");
        EXPECT_THAT(strays(), ::testing::IsEmpty());
        for (const std::string& r : kReports) {
            SCOPED_TRACE(r);
            if (c.status == 0) {
                EXPECT_THAT(text(r), ::testing::Not(HasSubstr("last run's")));
                EXPECT_GT(text(r).size(), 200U);
                struct stat st {};
                ASSERT_EQ(::stat((run_ / r).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, c.bits);
                EXPECT_EQ(st.st_uid, c.others ? 0 : user);
            } else {
                if (!c.old && r == "qcyc.sum") continue;  // TSCYCL stops at its table
                // The listing names the file and the reason.
                EXPECT_THAT(listing, HasSubstr(r + ": Permission denied"));
                if (c.old) {
                    EXPECT_EQ(text(r), last_run(r));
                }
            }
        }
        fs::permissions(run_, fs::perms(0755));
    }
}

// The selective list that a run's PUTs add to (WPUTS=ON) is replaced at the
// end of the run the same way: whole, or not at all.
TEST_F(ReplacedFiles, TheSelectiveListTakesItsNewEntriesWholeOrNotAtAll) {
    const std::string list = "*** USING ONLY B & C ***\n/B/C/\n";
    const struct {
        const char* call;  // nothing fails when empty
        int status;
        const char* reason;
    } faults[] = {
        {"", 0, nullptr},
        {"write", 2, "No space left on device"},
        {"fsync", 2, "Input/output error"},
        {"rename", 2, "Input/output error"},
        {"stop", 128 + SIGTERM, nullptr},
    };
    more_args_ = {"SELECT=list.txt", "WPUTS=ON"};
    for (const auto& f : faults) {
        SCOPED_TRACE(std::string(f.call) + " fails on the list");
        prepare(false, ::getuid(), ::getgid());
        e2e::write_file(run_ / "job.txt",
                        "TIME 01JAN2000 0100 01JAN2000 0300\n"
                        "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
                        "PUT Q = w/t.krd:/A/NEW/C//1HOUR/F/\n"
                        "FINISH\n");
        e2e::write_file(run_ / "list.txt", list);
        fs::permissions(run_ / "list.txt", fs::perms(0640));
        const std::string fault = *f.call == '\0' ? "" : std::string(f.call) + ":list.txt";
        EXPECT_EQ(run({}, fault), f.status) << text("w/listing.txt");
        EXPECT_THAT(strays(), ::testing::IsEmpty());
        struct stat st {};
        ASSERT_EQ(::stat((run_ / "list.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640U);
        if (f.status == 0) {
            EXPECT_EQ(text("list.txt"), list + "/NEW/C/\n");
            continue;
        }
        EXPECT_EQ(text("list.txt"), list);
        if (f.reason != nullptr) {
            EXPECT_THAT(text("w/listing.txt"), HasSubstr(std::string("list.txt: ") + f.reason));
        }
    }
}

// The register file that keeps the values of !TEACH #name is rewritten the
// same way: a rewrite that fails keeps every value stored before.
TEST_F(ReplacedFiles, TheRegisterFileKeepsEveryValueWhenARewriteFails) {
    const struct {
        const char* call;
        int status;
    } faults[] = {
        {"write", 2},
        {"fsync", 2},
        {"rename", 2},
        {"stop", 128 + SIGTERM},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(std::string(f.call) + " fails on the register file");
        prepare(false, ::getuid(), ::getgid());
        e2e::write_file(run_ / "job.txt", "!TEACH #firs 'one'\n!TEACH #seco 'two'\nFINISH\n");
        ASSERT_EQ(run({}), 0) << text("w/listing.txt");
        const std::string before = text("REGISTER.FIL");
        ASSERT_THAT(before, HasSubstr("one"));
        e2e::write_file(run_ / "job.txt", "!TEACH #thir 'three'\nFINISH\n");
        EXPECT_EQ(run({}, std::string(f.call) + ":REGISTER.FIL"), f.status) << text("w/listing.txt");
        EXPECT_EQ(text("REGISTER.FIL"), before);
        EXPECT_THAT(strays(), ::testing::IsEmpty());
        e2e::write_file(run_ / "job.txt", "!TEACH #thir 'three'\nFINISH\n");
        ASSERT_EQ(run({}), 0) << text("w/listing.txt");
        EXPECT_THAT(text("REGISTER.FIL"), HasSubstr("three"));
        EXPECT_THAT(text("REGISTER.FIL"), HasSubstr("two"));
    }
}

}  // namespace
