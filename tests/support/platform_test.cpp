// The file-system seam: the temporary directory, existence and identity of
// files, and replacing a file whole.
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
