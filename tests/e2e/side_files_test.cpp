// The files a batch run writes as it goes (MREG's report, the catalog and
// its lock file, TSCYCL's table and summary) never write over the run's own
// files: named as the listing, the tabulation file or the log, each is
// refused when the run comes to write it (the command fails, exit status 2)
// and the listing, table or log holds what it holds in a run without the
// clash. And a file a command names later (TABFILE) is refused when it is
// one of those the run has made.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A job that writes every side file, each step ending at "$C" so that a
// refused one leaves the others; a table and the log take lines too.
constexpr const char* kJob =
    "!LOG\n"
    "TIME 01JAN2000 0100 01JAN2000 1100\n"
    "COMPUTE Y = GENTSR(1HOUR, 0M, 1, N)\n"
    "COMPUTE X = ACC(Y)\n"
    "COMPUTE Y = X * 2\n"
    "COMPUTE B = MREG(Y, X)\n"
    "$C\n"
    "PUT Y = bench.krd:/A/B/FLOW//1HOUR/F/\n"
    "CATALOG bench.krd\n"
    "$C\n"
    "TIME 01JAN2001 0100 01JAN2001 2400\n"
    "COMPUTE H = GENTSR(1HOUR, 0M, 1, N)\n"
    "PUT H = cyc.krd:/A/B/C//1HOUR/F/\n"
    "GET H = cyc.krd:/A/B/C//1HOUR/F/\n"
    "COMPUTE T = TSCYCL(H, #0, QCYC, cyc)\n"
    "$C\n"
    "TABULATE.F H\n"
    "FINISH\n";

class SideFiles : public e2e::RunDir {
protected:
    // Runs the program on the job in a fresh directory (in which prepare
    // may make files first), its standard output and error kept there: its
    // exit status; run_ then holds the files it left.
    int run(const std::vector<std::string>& args, const std::string& job = kJob,
            const std::function<void(const fs::path&)>& prepare = {}) {
        run_ = dir_ / std::to_string(++runs_);
        fs::create_directory(run_);
        e2e::write_file(run_ / "job.txt", job);
        if (prepare) prepare(run_);
        return e2e::wait_program(e2e::start_program_logged(run_, args));
    }
    std::string text(const std::string& name) const { return file_text((run_ / name).string()); }

    fs::path run_;
    int runs_ = 0;
};

// The refusal each side file gets in the listing, as "<name> is the <KEYWORD> file".
struct Side {
    std::string name;
    std::string refusal;  // the listing's line, beginning
};
const std::vector<Side> kSides = {
    {"mreg.rep", "  ERROR - FILE NOT WRITTEN: mreg.rep is the "},
    {"bench.krc", " bench.krc is the "},
    {"bench.krk", " bench.krk is the "},
    {"qcyc.sts", "  ERROR - FILE NOT WRITTEN: qcyc.sts is the "},
    {"qcyc.sum", "  ERROR - FILE NOT WRITTEN: qcyc.sum is the "},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

bool has_line_starting(const std::string& text, const std::string& start) {
    for (const std::string& l : lines_of(text))
        if (l.starts_with(start)) return true;
    return false;
}

TEST_F(SideFiles, ASideFileThatIsTheListingTableOrLogIsRefusedAndTheirFilesStayWhole) {
    // What the table and the log hold in a run without a clash.
    ASSERT_EQ(run({"OUTPUT=listing.txt", "TABFILE=table.txt", "LOGFILE=log.txt"}), 0);
    const std::string clean_table = text("table.txt");
    const std::string clean_log = text("log.txt");
    ASSERT_THAT(clean_table, HasSubstr(" Variables ----"));
    ASSERT_THAT(clean_log, HasSubstr("TABULATE.F H"));
    for (const std::string name : {"mreg.rep", "bench.krc", "bench.krk", "qcyc.sts", "qcyc.sum"})
        EXPECT_TRUE(fs::exists(run_ / name)) << name;

    for (const Side& side : kSides) {
        for (const std::string keyword : {"OUTPUT", "TABFILE", "LOGFILE"}) {
            SCOPED_TRACE(keyword + "=" + side.name);
            std::vector<std::string> args{keyword + "=" + side.name};
            if (keyword != "OUTPUT") args.push_back("OUTPUT=listing.txt");
            EXPECT_EQ(run(args), 2);
            const std::string listing = text(keyword == "OUTPUT" ? side.name : "listing.txt");
            EXPECT_THAT(listing, StartsWith("\n    SERCALC -  Version"));
            EXPECT_EQ(listing.find('\0'), std::string::npos);
            EXPECT_TRUE(has_line_starting(listing, side.refusal + keyword + " file")) << listing;
            EXPECT_THAT(listing, HasSubstr("ZCLOSE Unit:   72,   File: cyc.krd"));  // the run went on
            // A catalog made for a lock file that could not be had goes again.
            if (side.name == "bench.krk") {
                EXPECT_FALSE(fs::exists(run_ / "bench.krc"));
            }
            if (keyword == "TABFILE") {
                EXPECT_EQ(text(side.name), clean_table);
            } else if (keyword == "LOGFILE") {
                EXPECT_EQ(text(side.name), clean_log);
            }
            EXPECT_EQ(text("stdout.txt"), "");
        }
    }
}

// The other way round: a TABFILE command naming a file the run has made
// (the open catalog, the catalog's lock file) is refused, and so is a name a
// KRD file's journal takes; the file stays as it was.
TEST_F(SideFiles, ATableNamedAsAFileTheRunHasMadeIsRefused) {
    const std::string job =
        "TIME 01JAN2000 0100 01JAN2000 1100\n"
        "COMPUTE Y = GENTSR(1HOUR, 0M, 1, N)\n"
        "PUT Y = bench.krd:/A/B/FLOW//1HOUR/F/\n"
        "CATALOG bench.krd\n"
        "TABFILE bench.krc\n"
        "$C\n"
        "TABFILE ./bench.krk\n"
        "$C\n"
        "TABFILE bench.krd-journal\n"
        "$C\n"
        "TABULATE.F Y\n"
        "FINISH\n";
    EXPECT_EQ(run({"OUTPUT=listing.txt"}, job), 2);
    const std::string listing = text("listing.txt");
    EXPECT_THAT(listing, HasSubstr("  ERROR - TABULATION FILE IS A FILE THE RUN HAS OPEN: bench.krc\n"));
    EXPECT_THAT(listing, HasSubstr("  ERROR - TABULATION FILE IS THE CATALOG LOCK FILE: ./bench.krk\n"));
    EXPECT_THAT(listing, HasSubstr("  ERROR - TABULATION FILE IS A KRD FILE'S JOURNAL: bench.krd-journal\n"));
    EXPECT_THAT(text("bench.krc"), HasSubstr("ZANKRD Complete Catalog"));
    EXPECT_EQ(fs::file_size(run_ / "bench.krk"), 4U);
    EXPECT_FALSE(fs::exists(run_ / "bench.krd-journal"));
    EXPECT_THAT(text("tabfile.out"), HasSubstr(" Variables ----"));
}

// A side file that is no regular file of one link is never written through:
// a link to another file, a hard link of one. Each is reported by its name
// and the file it reaches stays as it was.
TEST_F(SideFiles, ASideFileThatIsALinkIsNotWrittenThrough) {
    const std::string job =
        "TIME 01JAN2000 0100 01JAN2000 1100\n"
        "COMPUTE Y = GENTSR(1HOUR, 0M, 1, N)\n"
        "COMPUTE X = ACC(Y)\n"
        "COMPUTE Y = X * 2\n"
        "COMPUTE B = MREG(Y, X)\n"
        "PUT Y = bench.krd:/A/B/FLOW//1HOUR/F/\n"
        "CATALOG bench.krd\n"
        "$C\n"
        "FINISH\n";
    const fs::path keep = dir_ / "keep.txt";
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        std::ofstream(keep) << "kept\n";
        EXPECT_EQ(run({"OUTPUT=listing.txt"}, job,
                      [&](const fs::path& dir) {
                          for (const char* name : {"mreg.rep", "bench.krc"}) {
                              if (hard) {
                                  fs::create_hard_link(keep, dir / name);
                              } else {
                                  fs::create_symlink(keep, dir / name);
                              }
                          }
                      }),
                  2);
        const std::string listing = text("listing.txt");
        EXPECT_THAT(listing, HasSubstr("WARNING - UNABLE TO OPEN mreg.rep, NO REPORT WRITTEN"));
        EXPECT_THAT(listing, HasSubstr(hard ? " bench.krc has more than one name" : " bench.krc is a symbolic link"));
        EXPECT_EQ(file_text(keep.string()), "kept\n");
        fs::remove(keep);
    }
}

}  // namespace
