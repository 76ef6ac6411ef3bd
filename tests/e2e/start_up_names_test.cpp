// The names of a run's files as start-up takes them: a symbolic link that
// reaches no file yet is one file with the file it will make, so two
// keywords naming both are refused before anything is written; and every
// name given on the command line is the file opened, whole: trailing blanks
// and commas inside quotes kept, and no file opened that the user did not
// name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class StartUpNames : public e2e::RunDir {
protected:
    // Runs the program in a fresh directory (in which prepare may make files
    // first) on job.txt, standard output and error kept there: its exit
    // status; run_ then holds what it left.
    int run(const std::vector<std::string>& args, const std::function<void(const fs::path&)>& prepare = {},
            const std::string& job = e2e::kWritingJob, double timeout_s = 60.0) {
        run_ = dir_ / std::to_string(++runs_);
        fs::create_directory(run_);
        e2e::write_file(run_ / "job.txt", job);
        if (prepare) prepare(run_);
        return e2e::wait_program(e2e::start_program_logged(run_, args), timeout_s);
    }
    std::string text(const std::string& name) const { return file_text((run_ / name).string()); }
    bool there(const std::string& name) const { return fs::exists(fs::symlink_status(run_ / name)); }

    fs::path run_;
    int runs_ = 0;
};

// Two keywords, the first named by a link that reaches no file yet, the
// second by the file the link will make; the refusal names the later one in
// the order start-up checks them.
struct KeywordPair {
    std::string linked;
    std::string target;
    std::string later;    // the keyword refused
    std::string earlier;  // the keyword it is refused against
};
const std::vector<KeywordPair> kPairs = {
    {"OUTPUT", "LOGFILE", "LOGFILE", "OUTPUT"},
    {"OUTPUT", "TABFILE", "TABFILE", "OUTPUT"},
    {"TABFILE", "OUTPUT", "TABFILE", "OUTPUT"},
    {"LOGFILE", "CPATLOG", "CPATLOG", "LOGFILE"},
    {"CPATLOG", "TABFILE", "CPATLOG", "TABFILE"},
};

// A way of reaching dang.txt, not made yet, through links: the name given
// for it and the links made in the run directory.
struct LinkForm {
    std::string what;
    std::string name;
    std::function<void(const fs::path&)> make;
};
const std::vector<LinkForm> kForms = {
    {"a relative link", "dlink", [](const fs::path& d) { fs::create_symlink("dang.txt", d / "dlink"); }},
    {"an absolute link", "dlink", [](const fs::path& d) { fs::create_symlink(d / "dang.txt", d / "dlink"); }},
    {"a chain of links", "dlink",
     [](const fs::path& d) {
         fs::create_symlink("dlink2", d / "dlink");
         fs::create_symlink("dang.txt", d / "dlink2");
     }},
    {"a link in a folder, relative to it", "sub/dlink",
     [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("../dang.txt", d / "sub/dlink");
     }},
};

TEST_F(StartUpNames, ADanglingLinkAndTheFileItWillMakeAreOneFile) {
    for (const KeywordPair& pair : kPairs) {
        for (const LinkForm& form : kForms) {
            SCOPED_TRACE(pair.linked + " through " + form.what + ", " + pair.target + " by the file's name");
            std::vector<std::string> args{pair.linked + "=" + form.name, pair.target + "=dang.txt"};
            if (pair.linked != "OUTPUT" && pair.target != "OUTPUT") args.push_back("OUTPUT=listing.txt");
            EXPECT_EQ(run(args, form.make), 1);
            const std::string refused = pair.later == pair.linked ? form.name : "dang.txt";
            EXPECT_EQ(text("stderr.txt"), " " + pair.later + " file is the " + pair.earlier + " file: " + refused + "\n");
            // Nothing was written.
            for (const std::string name : {"dang.txt", "listing.txt", "tabfile.out", "t.krd"})
                EXPECT_FALSE(there(name)) << name;
        }
    }
}

// A link resolves from its own folder: sub/dlink -> dang.txt makes
// sub/dang.txt, another file than dang.txt, and the run writes both.
TEST_F(StartUpNames, ADanglingLinkReachesThePlaceRelativeToItsFolder) {
    for (const KeywordPair& pair : kPairs) {
        SCOPED_TRACE(pair.linked + " and " + pair.target);
        std::vector<std::string> args{pair.linked + "=sub/dlink", pair.target + "=dang.txt"};
        if (pair.linked != "OUTPUT" && pair.target != "OUTPUT") args.push_back("OUTPUT=listing.txt");
        EXPECT_EQ(run(args,
                      [](const fs::path& d) {
                          fs::create_directory(d / "sub");
                          fs::create_symlink("dang.txt", d / "sub/dlink");
                      }),
                  0);
        EXPECT_EQ(text("stderr.txt"), "");
        EXPECT_FALSE(text("dang.txt").empty());
        EXPECT_FALSE(text("sub/dang.txt").empty());
    }
}

// Names whose blanks and commas belong to them: each run writes (or reads)
// the file of the name given and leaves the file of the name without them
// as it was.
struct NameCase {
    std::string what;
    std::vector<std::string> args;
    std::string written;  // the file that takes the keyword's output ("": the listing shows the job)
    std::string kept;     // a file of a near name, which stays "keep\n"
    std::string look_for; // in the written file
};

TEST_F(StartUpNames, EveryNameIsTakenWhole) {
    const std::vector<NameCase> cases = {
        {"a trailing blank", {"OUTPUT=tb.txt "}, "tb.txt ", "tb.txt", "SERCALC -  Version"},
        {"two trailing blanks", {"OUTPUT=tb.txt  "}, "tb.txt  ", "tb.txt ", "SERCALC -  Version"},
        {"a comma inside the blanks' quotes", {"OUTPUT=my out,1.txt"}, "my out,1.txt", "my out 1.txt",
         "SERCALC -  Version"},
        {"quotes that reach the program", {"OUTPUT=\"q,1.txt\""}, "q,1.txt", "q 1.txt", "SERCALC -  Version"},
        {"a table", {"TABFILE=tab.txt ", "OUTPUT=listing.txt"}, "tab.txt ", "tab.txt", " Variables ----"},
        {"a pathname log", {"CPATLOG=path.log ", "OUTPUT=listing.txt"}, "path.log ", "path.log", "Put:"},
        {"an input with a trailing blank", {"INPUT=job2.txt ", "OUTPUT=listing.txt"}, "listing.txt", "job2.txt",
         "File: second.krd"},
        {"an input with a comma in quotes", {"INPUT=my job,1.txt", "OUTPUT=listing.txt"}, "listing.txt",
         "my job 1.txt", "File: second.krd"},
    };
    const std::string second = "TIME 01JAN2000 0100 01JAN2000 0500\n"
                               "COMPUTE Q = GENTSR(1HOUR, 0M, 5, N)\n"
                               "PUT Q = second.krd:/A/B/FLOW//1HOUR/F/\n"
                               "FINISH\n";
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = run(c.args, [&](const fs::path& d) {
            e2e::write_file(d / c.kept, "keep\n");
            e2e::write_file(d / "job2.txt ", second);
            e2e::write_file(d / "my job,1.txt", second);
        });
        EXPECT_EQ(status, 0) << text("stderr.txt");
        EXPECT_THAT(text(c.written), HasSubstr(c.look_for));
        EXPECT_EQ(text(c.kept), "keep\n");
    }
}

// The files whose names the run keeps only up to their last non-blank (the
// preprocessor's, the help file, the selective list) refuse a name ending in
// a blank at start-up: the name kept would be another file's. Nothing is
// written and the file of the name without the blank stays as it was.
TEST_F(StartUpNames, ANameEndingInABlankThatCannotBeKeptIsRefused) {
    for (const std::string keyword : {"LOGFILE", "FUNFILE", "MACFILE", "SCNFILE", "HELPFILE", "SELECT"}) {
        SCOPED_TRACE(keyword);
        EXPECT_EQ(run({keyword + "=side.txt ", "OUTPUT=listing.txt"},
                      [](const fs::path& d) { e2e::write_file(d / "side.txt", "keep\n"); }),
                  1);
        EXPECT_EQ(text("stderr.txt"), " " + keyword + " file name ends in a blank, which it cannot keep: \"side.txt \"\n");
        EXPECT_EQ(text("side.txt"), "keep\n");
        EXPECT_FALSE(there("listing.txt"));
        EXPECT_FALSE(there("side.txt "));
    }
}

// Outside quotes a comma separates words, as a blank does; a word that is
// no KEYWORD=value is refused before any file it might have named, or the
// name cut short at the comma, is opened: here a FIFO, whose opening would
// wait for ever.
TEST_F(StartUpNames, ACommaOutsideQuotesSeparatesWordsAndNoFileIsOpenedBeforeTheyAreAllKnown) {
    EXPECT_EQ(run({"INPUT=job.txt,OUTPUT=listing.txt"}), 0);
    EXPECT_THAT(text("listing.txt"), HasSubstr("File: t.krd"));

    for (const std::string keyword : {"INPUT", "OUTPUT", "TABFILE", "CPATLOG"}) {
        SCOPED_TRACE(keyword);
        const int status = run({keyword + "=job,1.txt"},
                               [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "job").c_str(), 0600), 0); },
                               e2e::kWritingJob, 20.0);
        EXPECT_EQ(status, 1);
        EXPECT_THAT(text("stderr.txt"), StartsWith(" UNRECOGNIZED KEYWORD - 1.txt\n"));
    }
}

}  // namespace
