// Files the run comes to write as it goes: checked against the run's own
// files and the files its units hold, by the file itself under any name;
// made beside a user's file new and exclusive, never through a link, with
// bits no wider than the file they serve; replaced whole only at commit.
#include "support/sidefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "not_a_file.h"
#include "support/units.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kUnit = 47;

class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        forget_run_files();
        saved_mask_ = ::umask(022);
    }
    void TearDown() override {
        unit_close(kUnit);
        forget_run_files();
        ::umask(saved_mask_);
    }
    std::string at(const std::string& leaf) const { return dir_.file(leaf); }
    void make(const std::string& leaf, const std::string& text, mode_t bits = 0644) const {
        std::ofstream(at(leaf), std::ios::binary) << text;
        fs::permissions(at(leaf), static_cast<fs::perms>(bits));
    }
    static mode_t bits_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    TempDir dir_{"sidefile"};
    mode_t saved_mask_ = 0;
};

TEST_F(SideFileTest, NamesAKrdFileCanGiveAJournal) {
    const struct {
        const char* name;
        bool journal;
    } cases[] = {
        {"t.krd-journal", true},       {"dir/basin.dss-journal", true}, {"t.krd-journal  ", true},
        {"my-journal", false},         {"t.krd-journal.txt", false},    {"-journal", false},
        {"a.b-journal", false},        {"t.krd", false},                {"x.krd-journals", false},
    };
    for (const auto& c : cases) EXPECT_EQ(names_krd_journal(c.name), c.journal) << c.name;
}

// The run's files by any name; one that is only read collides only while it
// is there; a unit's file; a KRD file. A keyword's own entry and the unit
// that is to take the file are passed over.
TEST_F(SideFileTest, AClashIsFoundByTheFileUnderAnyName) {
    make("listing.txt", "listing\n");
    fs::create_symlink(at("listing.txt"), at("link"));
    fs::create_directory(at("sub"));
    set_run_file("OUTPUT", at("listing.txt"), true);
    set_run_file("TABFILE", at("table.out"), true);  // not made yet
    set_run_file("SCNFILE", at("screen"), false);    // only read, not there
    make("gauge.krd", std::string(kKrdFileMark) + std::string(500, '\0'));
    make("open.txt", "held\n");
    ASSERT_EQ(unit_open(kUnit, at("open.txt"), UnitStatus::Old), 0);

    const struct {
        std::string name;
        std::string own;
        int own_unit;
        std::string clash;
    } cases[] = {
        {at("listing.txt"), "", -1, "the OUTPUT file"},
        {at("link"), "", -1, "the OUTPUT file"},
        {at("sub/../listing.txt"), "", -1, "the OUTPUT file"},
        {at("sub/../table.out"), "", -1, "the TABFILE file"},
        {at("table.out"), "TABFILE", -1, ""},
        {at("screen"), "", -1, ""},
        {at("open.txt"), "", -1, "a file the run has open"},
        {at("open.txt"), "", kUnit, ""},
        {at("gauge.krd"), "", -1, "a KRD file"},
        {at("free.txt"), "", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(run_file_clash(c.name, c.own, c.own_unit), c.clash) << c.name;

    set_run_file("TABFILE", at("other.out"), true);  // a TABFILE command
    EXPECT_EQ(run_file_clash(at("table.out")), "");
    set_run_file("OUTPUT", "", false);  // dropped
    EXPECT_EQ(run_file_clash(at("listing.txt")), "");
}

// Made new: bits no wider than the served file's and the umask; one there is
// taken as it is (kept in place) or refused (only new); a made file that is
// not kept goes again.
TEST_F(SideFileTest, MakeOrOpenMakesANewFileOrTakesOneThere) {
    make("data.krd", "records", 0640);
    {
        SideFile f;
        ASSERT_TRUE(f.open(at("data.krc"), at("data.krd"), SideFileWay::kMakeOrOpen)) << f.problem();
        EXPECT_TRUE(f.made());
        ASSERT_EQ(::write(f.handle(), "catalog\n", 8), 8);
        ::close(f.handle());
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(bits_of(at("data.krc")), 0640u);
    EXPECT_EQ(file_text(at("data.krc")), "catalog\n");
    {
        SideFile f;
        ASSERT_TRUE(f.open(at("data.krc"), at("data.krd"), SideFileWay::kMakeOrOpen));
        EXPECT_FALSE(f.made());
        ::close(f.handle());
    }  // not made here: stays without a commit
    EXPECT_EQ(file_text(at("data.krc")), "catalog\n");
    {
        SideFile f;
        EXPECT_FALSE(f.open(at("data.krc"), "", SideFileWay::kMakeNew));
        EXPECT_FALSE(f.refused());
        EXPECT_THAT(f.problem(), HasSubstr("File exists"));
    }
    {
        SideFile f;
        ASSERT_TRUE(f.open(at("new.krk"), "", SideFileWay::kMakeOrOpen));
        EXPECT_EQ(bits_of(at("new.krk")), 0644u);  // no file served: the umask alone
        ::close(f.handle());
    }  // neither kept nor committed: removed
    EXPECT_FALSE(fs::exists(at("new.krk")));
}

// A replacement is a new file beside the old one, which stays as it was until
// commit puts the new one in its place (with the old one's bits); discarded,
// nothing changes.
TEST_F(SideFileTest, ReplaceLeavesTheOldFileUntilCommit) {
    make("mreg.rep", "old report\n", 0600);
    for (const bool keep : {false, true}) {
        SideFile f;
        ASSERT_TRUE(f.open(at("mreg.rep"), "", SideFileWay::kReplace)) << f.problem();
        EXPECT_NE(f.written_name(), at("mreg.rep"));
        ASSERT_EQ(::write(f.handle(), "new report\n", 11), 11);
        ::close(f.handle());
        EXPECT_EQ(file_text(at("mreg.rep")), "old report\n");
        if (keep) {
            EXPECT_TRUE(f.commit());
        } else {
            f.discard();
        }
        EXPECT_EQ(file_text(at("mreg.rep")), keep ? "new report\n" : "old report\n");
    }
    EXPECT_EQ(bits_of(at("mreg.rep")), 0600u);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) files += e.path().filename() == "mreg.rep" ? 0 : 1;
    EXPECT_EQ(files, 0u) << "a replacement left behind";
}

// Never through a link, never a file of two names, never a device, a FIFO
// or a folder, and never waiting on one: each refused by its name, the file
// it reaches untouched.
TEST_F(SideFileTest, WhatIsNoRegularFileOfOneLinkIsRefused) {
    make("keep.txt", "kept\n");
    fs::create_symlink(at("keep.txt"), at("soft"));
    fs::create_hard_link(at("keep.txt"), at("hard"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    for (const SideFileWay way : {SideFileWay::kMakeOrOpen, SideFileWay::kReplace}) {
        for (const std::string name : {"soft", "hard", "dangling"}) {
            SideFile f;
            EXPECT_FALSE(f.open(at(name), "", way)) << name;
            EXPECT_TRUE(f.refused()) << name;
            EXPECT_FALSE(f.clashed()) << name;
            EXPECT_THAT(f.problem(), HasSubstr(at(name) + " ")) << name;
        }
        for (const NotAFile kind : kNotAFile) {
            SCOPED_TRACE(not_a_file_name(kind));
            ASSERT_TRUE(make_not_a_file(at("odd"), kind));
            const Deadline deadline(10);
            SideFile f;
            EXPECT_FALSE(f.open(at("odd"), "", way));
            EXPECT_TRUE(f.refused());
        }
    }
    EXPECT_EQ(file_text(at("keep.txt")), "kept\n");
    EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_F(SideFileTest, AFileOfTheRunIsRefusedAsSuch) {
    make("listing.txt", "listing\n");
    set_run_file("OUTPUT", at("listing.txt"), true);
    for (const SideFileWay way : {SideFileWay::kMakeOrOpen, SideFileWay::kReplace}) {
        SideFile f;
        EXPECT_FALSE(f.open(at("listing.txt"), "", way));
        EXPECT_TRUE(f.clashed());
        EXPECT_EQ(f.problem(), at("listing.txt") + " is the OUTPUT file");
        EXPECT_EQ(f.message(), " ERROR - FILE NOT WRITTEN: " + at("listing.txt") + " is the OUTPUT file");
    }
    EXPECT_EQ(file_text(at("listing.txt")), "listing\n");
}

}  // namespace
