/*
 * Lists the pathnames in a file's directory through ZPLIST, which gives one entry a call. The
 * caller starts with address 0 and hands the same variable back each time; together with the
 * IFL_LIST word kept for the file it marks where the walk stands. The walk goes on while the
 * status is kListEntry and stops at kListEnd or at an error status. The tests cover empty and
 * small files, selection by instruction, a stable file, pseudo intervals and damaged bins.
 */
#include "krd/store/plist.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "directory_fixture.h"

namespace {

using dirtest::DirectoryTest;
using dirtest::Table;

constexpr int32_t kBin = 255;                        // first bin of a class-1 file
// The damage cases find the link to the next block in this bin, at kLastBin + BIN_NEXTBLK - 1; the
// -1 is there because BIN_NEXTBLK counts words from 1.
constexpr int32_t kLastBin = kBin + 3 * KBINSZ;      // last of its 4 bins

TEST_F(DirectoryTest, ListingANewFileEndsAtOnce) {
    Table& t = open("new");
    int32_t address = 0;
    // Preset to junk, as are npath and status, to prove that reaching the end blanks the path and
    // zeroes its length.
    FixedText<40> path("junk");
    int32_t npath = 9;
    int32_t status = -9;
    ZPLIST(t, "", address, path.span(), npath, status);
    EXPECT_EQ(status, kListEnd);
    EXPECT_EQ(address, root(t, ROOT_FSIZE));
    EXPECT_EQ(npath, 0);
    EXPECT_EQ(path.trimmed(), "");
    EXPECT_EQ(ifl(t, IFL_LIST), 0);
}

TEST_F(DirectoryTest, ListingOneRecordThenTheEnd) {
    Table& t = open("one");
    write(t, "/A/B/C/D/E/F/", 2);
    int32_t address = 0;
    FixedText<40> path;
    int32_t npath = 0;
    int32_t status = 0;
    ZPLIST(t, " ", address, path.span(), npath, status);
    EXPECT_EQ(status, kListEntry);
    EXPECT_EQ(npath, 13);
    EXPECT_EQ(path.trimmed(), "/A/B/C/D/E/F/");
    EXPECT_EQ(address, KRDWRK.bin_address);
    // The walk has moved past one entry: its KBINFX fixed words and 4 words of pathname, which
    // matches 13 characters rounded up to four-byte words.
    EXPECT_EQ(ifl(t, IFL_LIST), 1 + KBINFX + 4);
    ZPLIST(t, " ", address, path.span(), npath, status);
    EXPECT_EQ(status, kListEnd);
    // Back to zero, the same value a file shows when its listing ends at once.
    EXPECT_EQ(ifl(t, IFL_LIST), 0);
}

TEST_F(DirectoryTest, ListingInstructionsChooseTheEntries) {
    Table& t = open("choose", 3);
    const std::string paths[] = {"/BASIN/LOC1/FLOW/D/E/OBS/", "/BASIN/LOC2/STAGE/D/E/OBS/", "/OTHER/LOC3/FLOW/D/E/SIM/",
                                 "/OTHER/LOC4/PRECIP/D/E/OBS/"};
    for (const std::string& p : paths) write(t, p, 1);
    remove(t, paths[3]);
    using Set = std::set<std::string>;
    struct Case {
        std::string_view instruction;
        Set expected;
    };
    // "LW" and "PR=SERCAL" choose nothing and list everything. "S=" matches anywhere in the
    // pathname and ignores case. Several part conditions must all hold: "C=FLOW, F=OBS" drops the
    // third path, whose last part is SIM. The removed fourth path shows up only under "DELETE".
    const Case cases[] = {
        {"", {paths[0], paths[1], paths[2]}},
        {"LW", {paths[0], paths[1], paths[2]}},
        {"PR=SERCAL", {paths[0], paths[1], paths[2]}},
        {"S=/FLOW/", {paths[0], paths[2]}},
        {"s=loc2", {paths[1]}},
        {"A=BASIN", {paths[0], paths[1]}},
        {"C=FLOW, F=OBS", {paths[0]}},
        {"DELETE", {paths[3]}},
        {"RENAMED", {}},
    };
    for (const Case& c : cases) {
        int32_t last = 0;
        const std::vector<std::string> got = list(t, c.instruction, &last);
        EXPECT_EQ(Set(got.begin(), got.end()), c.expected) << c.instruction;
        // The set comparison ignores order but would also hide an entry listed twice; the count
        // catches that.
        EXPECT_EQ(got.size(), c.expected.size()) << c.instruction;
        EXPECT_EQ(last, kListEnd) << c.instruction;
    }
}

TEST_F(DirectoryTest, ListingWalksTheDirectBinsOfAStableFile) {
    Table& t = open("stable", 1, true);
    std::set<std::string> paths;
    for (int k = 0; k < 40; ++k) paths.insert("/S/LOC" + std::to_string(k) + "/FLOW/D/E/F/");
    for (const std::string& p : paths) write(t, p, 1);
    // Makes sure the 40 writes pushed ROOT_OVERFL above zero, so that the listing is not tried on
    // a file too lightly filled to matter.
    ASSERT_GT(root(t, ROOT_OVERFL), 0);
    const std::vector<std::string> got = list(t, "");
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), paths);
    EXPECT_EQ(got.size(), paths.size());
}

TEST_F(DirectoryTest, PseudoIntervalListingShowsTheTildeName) {
    Table& t = open("pseudo");
    ZSET("PSEU", "", 60);
    write(t, "/A/B/C/01JAN2000/IR-MONTH/F/", 1);
    // The record is stored under IR-MONTH either way; this setting only changes what the listing
    // shows. Switched on, the interval of 60 given at the write appears as ~1HOUR.
    KRDSET.pseudo = 0;
    EXPECT_EQ(list(t, ""), std::vector<std::string>{"/A/B/C/01JAN2000/IR-MONTH/F/"});
    ZSET("PSEU", "ON", 0);
    EXPECT_EQ(list(t, ""), std::vector<std::string>{"/A/B/C/01JAN2000/~1HOUR/F/"});
    // KRDSET is shared by the whole program, so the setting is put back for the tests that follow.
    ZSET("PSEU", "OFF", 0);
}

// Damaged bins of a class-1 file holding one record: the walk ends with
// its error status, never loops.
TEST_F(DirectoryTest, DamagedBinsEndTheListingWithAnError) {
    struct Damage {
        std::string_view what;
        // A word address in the file, counted from 1, that is overwritten with value.
        int32_t address;
        int32_t value;
        int32_t status;
    };
    const Damage cases[] = {
        {"status word above 1000", kBin, 5000, kListBadEntry},
        {"negative length word", kBin + 1, -7, kListBadEntry},
        {"huge length word", kBin + 1, 1 << 30, kListBadEntry},
        {"next block is the same block", kLastBin + BIN_NEXTBLK - 1, kBin, kListAddressHigh},
        {"next block is the last bin itself", kLastBin + BIN_NEXTBLK - 1, kLastBin, kListAddressHigh},
        {"next block beyond the file", kLastBin + BIN_NEXTBLK - 1, 5000000, kListAddressHigh},
        {"next block negative", kLastBin + BIN_NEXTBLK - 1, -3, kListAddressLow},
    };
    int k = 0;
    for (const Damage& d : cases) {
        const std::string name = "damaged" + std::to_string(k++);
        Table& t = open(name);
        write(t, "/A/B/C/D/E/F/", 1);
        // The word is changed in the closed file and the file opened again, so the walk meets the
        // damage as stored on disk.
        close(t);
        poke_word(name, d.address, d.value);
        reopen(t, name);
        // The result is dropped on purpose: taking the messages gathered so far leaves only those
        // of the listing for the check below.
        messages();
        int32_t last = 0;
        const std::vector<std::string> got = list(t, "", &last);
        EXPECT_EQ(last, d.status) << d.what;
        // One entry is allowed because a bad link lies after the single good record, which may be
        // listed before the walk reaches the damage.
        EXPECT_LE(got.size(), 1u) << d.what;
        EXPECT_TRUE(any_line_has(messages(), " -----KRD---Error:  File error detected in ZPLIST")) << d.what;
    }
}

}  // namespace
