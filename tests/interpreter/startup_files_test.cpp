// The files a run names on its command line, run through the whole program
// in a child process: every file keyword takes its name whole up to the
// system's limit and refuses a longer one; two files of the run that are one
// file the run writes, or a file it writes that is a KRD file, end the run
// before anything is written.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_child.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class StartupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok());
        fs::create_directory(work());
    }

    std::string work() const { return root_.file("work"); }
    std::string at(const std::string& name) const { return work() + "/" + name; }

    void make(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << text;
    }

    // Runs the program in a child process whose working directory is work(),
    // with the command-line words and the job on standard input (or, when
    // input is given, that file).
    ProgramRun run(const std::vector<std::string>& words, const std::string& job, std::string in = "") const {
        if (in.empty()) {
            in = root_.file("job");
            std::ofstream(in, std::ios::binary) << job;
        }
        return run_program_child(work(), words, in, root_.file("out"), root_.file("err"));
    }

    // Every file under work() with its contents.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(work())) {
            if (e.is_regular_file()) all[fs::relative(e.path(), work()).string()] = file_text(e.path().string());
        }
        return all;
    }

    TempDir root_{"startup"};
};

// A relative name of exactly length characters under folder, in parts of at
// most 200 characters (a part of a path holds at most 255).
std::string name_of_length(const std::string& folder, std::size_t length) {
    std::string name = folder;
    while (name.size() < length) {
        name += '/';
        const std::size_t part = std::min<std::size_t>(200, length - name.size());
        name += std::string(std::max<std::size_t>(part, 1), 'n');
    }
    name.resize(length);
    if (name.back() == '/') name.back() = 'n';
    return name;
}

constexpr auto kFileKeywords = std::to_array<const char*>({"INPUT", "SCNFILE", "OUTPUT", "TABFILE", "SCRATCH1",
                                                           "FUNFILE", "MACFILE", "MENFILE", "LOGFILE", "PUFSCN",
                                                           "HELPFILE", "SELECT", "CPATLOG", "VARN_HOME"});

// One character past the system's limit, every file keyword ends the run
// before anything is read or written; at the limit the name is taken (what
// then fails is the file, not its name).
TEST_F(StartupFilesTest, EveryFileKeywordRefusesANameLongerThanTheSystemTakes) {
    const std::string longest = name_of_length("d", kAttachValueLen);
    const std::string too_long = name_of_length("d", kAttachValueLen + 1);
    for (const char* keyword : kFileKeywords) {
        SCOPED_TRACE(keyword);
        ProgramRun r = run({std::string(keyword) + "=" + too_long}, "FINISH\n");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, " " + std::string(keyword) + " file name is longer than 4096 characters\n");
        EXPECT_THAT(r.out, Not(HasSubstr("SERCALC -  Version")));
        EXPECT_TRUE(files().empty());

        r = run({std::string(keyword) + "=" + longest}, "FINISH\n");
        EXPECT_THAT(r.err, Not(HasSubstr("longer than")));
    }
}

// Each keyword's file is reached by its whole name, at lengths around the
// old limits (80, 132 and 256 characters) and, where the listing names the
// file, at the system's limit. A name cut to an old limit would reach another file
// (or none): the checks fail then.
TEST_F(StartupFilesTest, FileNamesReachTheirFilesWhole) {
    enum class Probe {
        Named,    // the file cannot be made (its folder is missing): a message names it whole
        Written,  // the run makes the file at the name
        Read,     // the file is made at the name before the run, which reads it
    };
    struct Case {
        const char* keyword;
        Probe probe;
        const char* job;
        const char* shows;  // a text the listing must hold ("" none)
    };
    const Case cases[] = {
        {"SCNFILE", Probe::Named, "!SCREEN MAIN\nFINISH\n", " PREAD Error - Screen file not valid: "},
        {"TABFILE", Probe::Named, "COMPUTE A = 1\nTABULATE.F A\nFINISH\n", " Unable to open Tabulate file: "},
        {"FUNFILE", Probe::Named, "!TEACH a 5\nFINISH\n", "NOT ABLE TO ACCESS FILE "},
        {"LOGFILE", Probe::Named, "!LOG\nFINISH\n", " PREAD Log File Not Opened: "},
        {"SELECT", Probe::Named, "FINISH\n", " Error - Unable to open file"},
        {"CPATLOG", Probe::Named, "FINISH\n", " Unable to open file: "},
        // The home directory with a KRD file's name no longer fits the file
        // table: refused, never cut.
        {"VARN_HOME", Probe::Named, "OPEN $VARN_HOME/x.krd\nFINISH\n", " FILE NAME LONGER THAN 83 CHARACTERS"},
        {"OUTPUT", Probe::Written, "FINISH\n", ""},
        {"MACFILE", Probe::Written, "!LEARN X\nCOMPUTE A = 1\n!-LEARN\nFINISH\n", ""},
        {"INPUT", Probe::Read, "COMPUTE A = 7\nSHOW A\nFINISH\n", " A       =   7.000000"},
        {"HELPFILE", Probe::Read, "HELP TIME\nFINISH\n", " TIME - set the time window"},
    };
    const std::string help_file = file_text(
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "interpreter" / "sercalc.hlp").string());
    ASSERT_FALSE(help_file.empty());
    for (const Case& c : cases) {
        for (const std::size_t length : {80, 81, 132, 133, 256, 257, kAttachValueLen}) {
            // A file longer than the system takes cannot be made.
            if (c.probe != Probe::Named && length == kAttachValueLen) continue;
            SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(length));
            fs::remove_all(work());
            fs::create_directory(work());
            const std::string name = name_of_length(c.probe == Probe::Named ? "missing" : "folder", length);
            if (c.probe == Probe::Written) fs::create_directories(fs::path(at(name)).parent_path());
            std::string job = c.job;
            if (c.probe == Probe::Read) {
                make(name, std::string(c.keyword) == "INPUT" ? job : help_file);
                if (std::string(c.keyword) == "INPUT") job.clear();
            }
            const ProgramRun r = run({std::string(c.keyword) + "=" + name}, job);
            EXPECT_THAT(r.out, HasSubstr(c.shows));
            if (c.probe == Probe::Named) {
                if (std::string(c.keyword) != "VARN_HOME") {
                    EXPECT_THAT(r.out, HasSubstr(name));
                }
            } else {
                EXPECT_THAT(r.out, Not(HasSubstr("ERROR ")));
            }
            if (c.probe == Probe::Written) {
                EXPECT_TRUE(fs::is_regular_file(at(name)));
            }
            // Nothing was written under a cut name: every file is one of the
            // names given.
            for (const auto& [file, text] : files()) {
                EXPECT_TRUE(file == name || file.ends_with(".krd")) << file;
            }
        }
    }
}

// Two files of one run that are one file, one of which the run writes, or a
// file the run writes that is a KRD file: the run ends at start-up, saying
// why, and no file is written or made. Files that are only read may be one
// file, and a device may take several outputs.
TEST_F(StartupFilesTest, FilesOfOneRunThatWouldOverwriteEachOtherAreRefused) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> made;  // files made before the run (a ".krd" one is a KRD file)
        std::string refusal;            // standard error, "" when the run goes on
        bool job_on_stdin_is_made = false;  // standard input reads the made file "job.txt"
    };
    const std::vector<Case> cases = {
        {{"OUTPUT=f.txt", "TABFILE=./f.txt"}, {"f.txt"}, " TABFILE file is the OUTPUT file: ./f.txt"},
        {{"OUTPUT=f.txt", "TABFILE=sub/../f.txt"}, {"sub/keep"}, " TABFILE file is the OUTPUT file: sub/../f.txt"},
        {{"OUTPUT=f.txt", "CPATLOG=f.txt"}, {}, " CPATLOG file is the OUTPUT file: f.txt"},
        {{"OUTPUT=f.txt", "LOGFILE=f.txt"}, {"f.txt"}, " LOGFILE file is the OUTPUT file: f.txt"},
        {{"TABFILE=f.txt", "CPATLOG=f.txt"}, {}, " CPATLOG file is the TABFILE file: f.txt"},
        {{"TABFILE=f.txt", "LOGFILE=f.txt"}, {}, " LOGFILE file is the TABFILE file: f.txt"},
        {{"LOGFILE=f.txt", "CPATLOG=f.txt"}, {"f.txt"}, " CPATLOG file is the LOGFILE file: f.txt"},
        {{"FUNFILE=f.txt", "MACFILE=f.txt"}, {"f.txt"}, " MACFILE file is the FUNFILE file: f.txt"},
        {{"OUTPUT=keys", "FUNFILE=keys"}, {"keys"}, " FUNFILE file is the OUTPUT file: keys"},
        {{"OUTPUT=link", "MACFILE=macros"}, {"macros", "link>macros"}, " MACFILE file is the OUTPUT file: macros"},
        {{"INPUT=job.txt", "TABFILE=job.txt"}, {"job.txt"}, " TABFILE file is the INPUT file: job.txt"},
        {{"CPATLOG=job.txt"}, {"job.txt"}, " CPATLOG file is the INPUT file: job.txt", true},
        {{"OUTPUT=list.txt", "SELECT=list.txt"}, {"list.txt"}, " SELECT file is the OUTPUT file: list.txt"},
        {{"TABFILE=list.txt", "SELECT=list.txt", "WPUTS=ON"}, {}, " SELECT file is the TABFILE file: list.txt"},
        {{"OUTPUT=sercalc.hlp", "HELPFILE=sercalc.hlp"}, {"sercalc.hlp"},
         " HELPFILE file is the OUTPUT file: sercalc.hlp"},
        {{"TABFILE=data.krd"}, {"data.krd"}, " TABFILE file is a KRD file: data.krd"},
        {{"CPATLOG=data.krd"}, {"data.krd"}, " CPATLOG file is a KRD file: data.krd"},
        {{"LOGFILE=data.krd"}, {"data.krd"}, " LOGFILE file is a KRD file: data.krd"},
        {{"MACFILE=data.krd"}, {"data.krd"}, " MACFILE file is a KRD file: data.krd"},
        // Named as a KRD file's journal, which the next update of that file
        // would open, write and remove.
        {{"OUTPUT=t.krd-journal"}, {}, " OUTPUT file is a KRD file's journal: t.krd-journal"},
        {{"TABFILE=dir/basin.dss-journal"}, {"dir/keep"}, " TABFILE file is a KRD file's journal: dir/basin.dss-journal"},
        {{"CPATLOG=t.krd-journal"}, {"t.krd-journal"}, " CPATLOG file is a KRD file's journal: t.krd-journal"},
        // Allowed.
        {{"OUTPUT=/dev/null", "TABFILE=/dev/null", "CPATLOG=/dev/null"}, {}, ""},
        {{"SCNFILE=h.txt", "HELPFILE=h.txt"}, {"h.txt"}, ""},
        {{"OUTPUT=a.txt", "TABFILE=b.txt"}, {}, ""},
        {{"OUTPUT=my-journal", "TABFILE=t.krd-journal.txt"}, {}, ""},  // no KRD file has these journals
        {{"INPUT=t.krd-journal"}, {"t.krd-journal"}, ""},             // only read
        // The list is not there: nothing to lose; the run ends as it does
        // for a list that cannot be read.
        {{"TABFILE=gone.txt", "SELECT=gone.txt"}, {}, " Unable to open SELECT file: gone.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        fs::remove_all(work());
        fs::create_directory(work());
        for (const std::string& m : c.made) {
            if (const std::size_t arrow = m.find('>'); arrow != std::string::npos) {
                fs::create_symlink(m.substr(arrow + 1), at(m.substr(0, arrow)));
            } else {
                make(m, m.ends_with(".krd") ? std::string("ZKRD") + std::string(508, '\0') : "made before the run\n");
            }
        }
        const auto before = files();
        const ProgramRun r = run(c.words, "FINISH\n", c.job_on_stdin_is_made ? at("job.txt") : "");
        if (c.refusal.empty()) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.refusal + "\n");
        EXPECT_THAT(r.out, Not(HasSubstr("SERCALC -  Version")));
        EXPECT_EQ(files(), before);
    }
}

}  // namespace
