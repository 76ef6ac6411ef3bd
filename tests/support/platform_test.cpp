// The file-system seam: the temporary directory, existence and identity of
// files, and replacing a file whole.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stop_child.h"
#include "support/abort.h"
#include "support/faultseam.h"
#include "temp_dir.h"

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

int entries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Sets an environment variable for one scope and restores it.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(TempDirectory, TmpThenTmpdirThenSlashTmp) {
    {
        EnvVar a("TMP", "/var/x/");
        EnvVar b("TMPDIR", "/var/y");
        EXPECT_EQ(temp_directory(), "/var/x");
    }
    {
        EnvVar a("TMP", "");
        EnvVar b("TMPDIR", "/var/y");
        EXPECT_EQ(temp_directory(), "/var/y");
    }
    {
        EnvVar a("TMP", nullptr);
        EnvVar b("TMPDIR", nullptr);
        EXPECT_EQ(temp_directory(), "/tmp");
    }
    EnvVar a("TMP", "/");
    EXPECT_EQ(temp_directory(), "/");
}

TEST(FileExists, FilesOnlyWithTrailingBlanksIgnored) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write(dir.file("a.krd"), "x");
    EXPECT_TRUE(file_exists(dir.file("a.krd")));
    EXPECT_TRUE(file_exists(dir.file("a.krd") + "   "));
    EXPECT_FALSE(file_exists(dir.file("b.krd")));
    EXPECT_FALSE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(""));
    EXPECT_FALSE(file_exists(std::string(dir.file("a.krd")) + std::string(1, '\0') + "x"));
}

TEST(FileIdentity, TwoNamesOfOneFileAreOneFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write(dir.file("a.krd"), "x");
    write(dir.file("b.krd"), "y");
    ASSERT_EQ(::symlink(dir.file("a.krd").c_str(), dir.file("link.krd").c_str()), 0);
    const FileIdentity a = file_identity(dir.file("a.krd"));
    EXPECT_TRUE(a.known);
    EXPECT_TRUE(same_file(a, file_identity(dir.path() + "/./a.krd  ")));
    EXPECT_TRUE(same_file(a, file_identity(dir.file("link.krd"))));
    EXPECT_FALSE(same_file(a, file_identity(dir.file("b.krd"))));
    EXPECT_FALSE(file_identity(dir.file("none.krd")).known);
    EXPECT_FALSE(same_file(FileIdentity{}, FileIdentity{}));
}

// Only a regular file is looked into: a device or a pipe named here is
// never read (a read could wait, or take input meant for another reader).
TEST(FileBeginsWith, LooksOnlyIntoRegularFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write(dir.file("gauge.krd"), "ZKRD and the rest");
    write(dir.file("short"), "ZK");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        bool begins;
        bool regular;
    } cases[] = {
        {dir.file("gauge.krd"), true, true},  {dir.file("gauge.krd  "), true, true},
        {dir.file("short"), false, true},     {dir.path(), false, false},
        {dir.file("fifo"), false, false},     {"/dev/zero", false, false},
        {dir.file("missing"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_begins_with(c.name, "ZKRD"), c.begins) << c.name;
        EXPECT_EQ(file_identity(c.name).regular, c.regular) << c.name;
    }
    EXPECT_FALSE(file_begins_with(dir.file("gauge.krd"), "ZKRX"));
    const int fd = ::open(dir.file("gauge.krd").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(same_file(descriptor_identity(fd), file_identity(dir.file("gauge.krd"))));
    ::close(fd);
    EXPECT_FALSE(descriptor_identity(-1).known);
}

// Where a file not made yet will be: a link that reaches no file leads
// where the file it names would be made (its chain followed, each link read
// from its own folder); a loop of links leads nowhere. A name taken whole
// keeps the blanks at its end.
TEST(FilePlace, ADanglingLinkLeadsWhereItsFileWillBe) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directory(dir.file("sub"));
    const auto link = [&](const char* target, const std::string& name) {
        ASSERT_EQ(::symlink(target, dir.file(name).c_str()), 0) << name;
    };
    link("new.txt", "rel");
    link((dir.path() + "/new.txt").c_str(), "abs");
    link("rel", "chain");
    link("../new.txt", "sub/up");
    link("new.txt", "sub/own");
    link("loop2", "loop1");
    link("loop1", "loop2");
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"rel", "new.txt", true},       {"abs", "new.txt", true},         {"chain", "new.txt", true},
        {"sub/up", "new.txt", true},    {"sub/own", "new.txt", false},    {"sub/own", "sub/new.txt", true},
        {"loop1", "loop1", false},      {"rel", "other.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_place(file_place(dir.file(c.a)), file_place(dir.file(c.b))), c.same) << c.a << " " << c.b;
    }
    EXPECT_TRUE(same_place(file_place(dir.file("new.txt  ")), file_place(dir.file("new.txt"))));
    EXPECT_FALSE(same_place(file_place(WholeName{dir.file("new.txt ")}), file_place(dir.file("new.txt"))));
    EXPECT_TRUE(same_place(file_place(WholeName{dir.file("new.txt ")}), file_place(WholeName{dir.file("new.txt ")})));
    write(dir.file("new.txt"), "x");
    EXPECT_TRUE(same_place(file_place(dir.file("chain")), file_place(dir.file("new.txt"))));
}

TEST(FileReplacement, CommitReplacesWholeAndKeepsTheMode) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("keys");
    write(target, "old contents that are longer\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        FileReplacement r(target);
        ASSERT_TRUE(r.ready());
        write(r.temp_name(), "new\n");
        EXPECT_EQ(file_text(target), "old contents that are longer\n");
        EXPECT_TRUE(r.commit());
    }
    EXPECT_EQ(file_text(target), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(FileReplacement, WithoutCommitTheTargetStaysAndNothingIsLeft) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("keys");
    write(target, "old\n");
    {
        FileReplacement r(target);
        ASSERT_TRUE(r.ready());
        write(r.temp_name(), "half");
    }
    EXPECT_EQ(file_text(target), "old\n");
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(FileReplacement, LinkIsFollowedAndNewTargetCreated) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write(dir.file("real"), "old\n");
    ASSERT_EQ(::symlink("real", dir.file("link").c_str()), 0);
    {
        FileReplacement r(dir.file("link"));
        write(r.temp_name(), "new\n");
        EXPECT_TRUE(r.commit());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(file_text(dir.file("real")), "new\n");
    {
        FileReplacement r(dir.file("fresh"));
        write(r.temp_name(), "first\n");
        EXPECT_TRUE(r.commit());
    }
    EXPECT_EQ(file_text(dir.file("fresh")), "first\n");
    FileReplacement nowhere(dir.file("no/such/dir/file"));
    EXPECT_FALSE(nowhere.ready());
    EXPECT_FALSE(nowhere.commit());
}

// Whatever fails at commit, the target stays as it was and the new file
// goes, and problem() names the target and the reason: a flush that fails,
// a rename that fails (a folder put in the target's place meanwhile).
TEST(FileReplacement, AFailedCommitLeavesTheTargetAndNoNewFile) {
    const struct {
        const char* what;
        std::function<void(const std::string& target)> before_commit;
        const char* reason;
    } cases[] = {
        {"flush fails", [](const std::string&) { set_file_fault(FileCall::kSync, 1, FileFault::kIoError); },
         "Input/output error"},
        {"rename fails",
         [](const std::string& target) {
             std::filesystem::remove(target);
             std::filesystem::create_directory(target);
             write(target + "/inside", "kept\n");
         },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string target = dir.file("qcyc.sts");
        write(target, "old\n");
        const std::string before = file_text(target);
        FileReplacement r;
        ASSERT_TRUE(r.open(target, false)) << r.problem();
        const int fd = r.new_handle();
        ASSERT_EQ(::write(fd, "new\n", 4), 4);
        ::close(fd);
        c.before_commit(target);
        EXPECT_FALSE(r.commit());
        set_file_fault(FileCall::kSync, 0, FileFault::kNone);
        EXPECT_EQ(r.problem(), target + ": " + c.reason);
        EXPECT_EQ(entries(dir.path()), 1);
        if (std::filesystem::is_regular_file(target)) {
            EXPECT_EQ(file_text(target), before);
        }
    }
}

// A folder that takes no new name (here: the new file's name would be too
// long for it) has the target written in place, when it is there; its
// bits stay. With no target there, nothing is written and the reason says
// why.
TEST(FileReplacement, WhereTheFolderTakesNoNewFileTheTargetIsWrittenInPlace) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file(std::string(250, 'k'));
    write(target, "old contents, longer than the new\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        FileReplacement r;
        ASSERT_TRUE(r.open(target, false)) << r.problem();
        EXPECT_TRUE(r.in_place());
        EXPECT_EQ(r.temp_name(), target);
        EXPECT_EQ(file_text(target), "");
        const int fd = r.new_handle();
        ASSERT_EQ(::write(fd, "new\n", 4), 4);
        ::close(fd);
        EXPECT_TRUE(r.commit()) << r.problem();
    }
    EXPECT_EQ(file_text(target), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(entries(dir.path()), 1);

    FileReplacement none;
    EXPECT_FALSE(none.open(dir.file(std::string(251, 'k')), false));
    EXPECT_THAT(none.problem(), ::testing::HasSubstr(std::string(251, 'k') + ": File name too long"));
    EXPECT_EQ(entries(dir.path()), 1);
}

// A new file never outlives the run: a stop signal while it is written or
// flushed, and the fatal stop, remove it; the target stays as it was.
TEST(FileReplacement, AStopLeavesNoNewFile) {
    const struct {
        const char* what;
        FileCall kind;
        int64_t nth;  // the call before which SIGTERM comes (0: none)
        std::function<void(FileReplacement&)> then;
        bool by_signal;
    } cases[] = {
        {"a stop while it is written", FileCall::kSync, 0, [](FileReplacement&) { ::raise(SIGTERM); }, true},
        {"a stop at its flush", FileCall::kSync, 1, [](FileReplacement& r) { r.commit(); }, true},
        {"the fatal stop", FileCall::kSync, 0, [](FileReplacement&) { ABORT(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir listing;
        ASSERT_TRUE(dir.ok() && listing.ok());
        const std::string target = dir.file("mreg.rep");
        write(target, "old\n");
        const int status = run_with_stop(listing.file("listing.txt"), c.kind, c.nth, [&] {
            FileReplacement r;
            if (!r.open(target, false)) ::_exit(91);
            const int fd = r.new_handle();
            if (::write(fd, "new\n", 4) != 4) ::_exit(92);
            ::close(fd);
            c.then(r);
        });
        if (c.by_signal) {
            EXPECT_TRUE(ended_by_stop(status)) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        EXPECT_EQ(file_text(target), "old\n");
        EXPECT_EQ(entries(dir.path()), 1);
    }
}

}  // namespace
