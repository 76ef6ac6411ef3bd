// The whole program, in a child process, on a disk whose writes fail from
// some write on (full, or failing): a run in which a write failed never
// ends with status 0 (1, a fatal stop, or 2 with a line on standard error),
// and a PUT whose data the file does not hold never says it wrote it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "krd/store/ifltab.h"
#include "krd/store/layout.h"
#include "support/faultseam.h"
#include "program_child.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWindow = "TIME 01JAN2000 0100 01JAN2000 0400\n";
constexpr std::string_view kSeries = ":/A/B/FLOW//1HOUR/F/";

class UpdateWriteFault : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.ok()); }

    std::string work() const { return root_.file("work"); }
    void fresh_work() const {
        fs::remove_all(work());
        fs::create_directory(work());
    }
    // The KRD file's name in a job: in shared access its full name with
    // two slashes in front.
    std::string krd_name(bool shared) const { return shared ? "//" + work() + "/t.krd" : std::string("t.krd"); }

    // Runs the program on the job in work(), its calls of the kind failing
    // from the nth on (n 0: none) with the fault (a crash ends the run there).
    ProgramRun run(const std::string& job, int64_t n = 0, FileFault fault = FileFault::kNone,
                   FileCall kind = FileCall::kWrite) const {
        const std::string in = root_.file("job");
        std::ofstream(in, std::ios::binary) << job;
        return run_program_child(work(), {}, in, root_.file("out"), root_.file("err"), [&] {
            if (n > 0) set_file_fault(kind, n, fault, fault != FileFault::kCrash);
        });
    }

    // The series' value as a run on a sound disk reads it (0 when it reads none).
    float stored_value(bool shared) const {
        const ProgramRun r = run(std::string(kWindow) + "GET R = " + krd_name(shared) + std::string(kSeries) +
                                 "\nSHOW R\nFINISH\n");
        if (r.out.find("01JAN2000 0400           2.00000") != std::string::npos) return 2.0f;
        if (r.out.find("01JAN2000 0400           1.00000") != std::string::npos) return 1.0f;
        return 0.0f;
    }

    // Root word 56 of the file as it lies on disk.
    int32_t update_count() const {
        std::ifstream in(work() + "/t.krd", std::ios::binary);
        in.seekg((ROOT_UPDATES - 1) * 4);
        int32_t word = 0;
        in.read(reinterpret_cast<char*>(&word), 4);
        return word;
    }

    TempDir root_{"updfault"};
};

bool says(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

// True when the listing has a ZWRITE line for the version of the series.
bool said_written(const std::string& listing, int version) {
    std::istringstream in(listing);
    const std::string vers = "Vers." + std::string(5 - std::to_string(version).size(), ' ') + std::to_string(version) + ":";
    for (std::string line; std::getline(in, line);)
        if (says(line, "ZWRITE") && says(line, vers) && says(line, "/A/B/FLOW/")) return true;
    return false;
}

// A job of two updates of one series (1, then 2) and a read, its writes
// failing from each write on in turn: every run that met a failed write
// ends with status 1 or 2 (then with a line on standard error), and a
// ZWRITE line is written only for an update the file then holds.
TEST_F(UpdateWriteFault, ARunWhoseWriteFailedNeverEndsWithStatusZero) {
    struct Case {
        const char* what;
        bool shared;
        FileFault fault;
    };
    const auto cases = std::to_array<Case>({
        {"single-user access, a full disk", false, FileFault::kNoSpace},
        {"single-user access, a failing disk", false, FileFault::kIoError},
        {"shared access, a full disk", true, FileFault::kNoSpace},
        {"shared access, a failing disk", true, FileFault::kIoError},
    });
    for (const Case& c : cases) {
        const std::string job = std::string(kWindow) + "COMPUTE Q = GENTSR(1HOUR, 0M, 1, N)\nPUT Q = " +
                                krd_name(c.shared) + std::string(kSeries) +
                                "\nCOMPUTE Q = Q + 1\nPUT.R Q = /A/B/FLOW//1HOUR/F/\n"
                                "GET R = /A/B/FLOW//1HOUR/F/\nSHOW R\nFINISH\n";
        bool clean = false;
        for (int n = 1; !clean; ++n) {
            ASSERT_LT(n, 500) << c.what << ": the job never ran clean";
            const std::string where = std::string(c.what) + ", writes failing from write " + std::to_string(n);
            fresh_work();
            const ProgramRun r = run(job, n, c.fault);
            clean = r.code == 0 && !says(r.out, "ERROR");
            if (clean) break;
            EXPECT_TRUE(r.code == 1 || r.code == 2) << where << ": status " << r.code << "\n" << r.out;
            EXPECT_TRUE(r.code != 2 || !r.err.empty()) << where << ": nothing on standard error\n" << r.out;
            // Said written: the file holds it.
            const float value = stored_value(c.shared);
            if (said_written(r.out, 2)) {
                EXPECT_EQ(value, 2.0f) << where << "\n" << r.out;
            } else if (said_written(r.out, 1)) {
                EXPECT_NE(value, 0.0f) << where << "\n" << r.out;
            }
        }
    }
}

// An update cut off after its mark, and a run that then reads the file on a
// full disk: it cannot complete the update, reads the new version from the
// journal, and ends with status 1 or 2 (then with a line on standard error).
TEST_F(UpdateWriteFault, AReadThatCannotCompleteACutOffUpdateEndsFailed) {
    for (const bool shared : {false, true}) {
        const char* const what = shared ? "shared access" : "single-user access";
        bool marked = false;
        for (int n = 1; n < 60 && !marked; ++n) {
            fresh_work();
            ASSERT_EQ(run(std::string(kWindow) + "COMPUTE Q = GENTSR(1HOUR, 0M, 1, N)\nPUT Q = " + krd_name(shared) +
                          std::string(kSeries) + "\nFINISH\n")
                          .code,
                      0)
                << what;
            run(std::string(kWindow) + "COMPUTE Q = GENTSR(1HOUR, 0M, 2, N)\nPUT.R Q = " + krd_name(shared) +
                    std::string(kSeries) + "\nFINISH\n",
                n, FileFault::kCrash);
            marked = (update_count() & kKrdUpdateMark) != 0;
        }
        ASSERT_TRUE(marked) << what;
        const ProgramRun r = run(std::string(kWindow) + "GET R = " + krd_name(shared) + std::string(kSeries) +
                                     "\nSHOW R\nFINISH\n",
                                 1, FileFault::kNoSpace);
        EXPECT_TRUE(says(r.out, "ERROR DURING WRITE")) << what << "\n" << r.out;
        EXPECT_TRUE(says(r.out, "01JAN2000 0400           2.00000")) << what << "\n" << r.out;
        EXPECT_TRUE(r.code == 1 || r.code == 2) << what << ": status " << r.code << "\n" << r.out;
        EXPECT_TRUE(r.code != 2 || !r.err.empty()) << what << ": nothing on standard error\n" << r.out;
    }
}

}  // namespace
