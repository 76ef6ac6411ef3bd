/*
 * Drives record writing, finding, deleting and listing through a DirectoryTest table, then checks
 * the stored words against the layout. A write adds an entry to a bin picked by the pathname's
 * hash code, puts an INFO block and the data at the end of the file, and adjusts the root
 * counters. Stored words are read by file name with disk_word, after a close has followed the last
 * write. INF_ positions count from 1, so their sums subtract 1, while entry fields such as BIN_TAG
 * are added as they are. Values in KRDWRK belong to the latest call and are read right after it.
 */
#include "krd/store/recwrite.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "directory_fixture.h"
#include "krd/store/layout.h"
#include "support/packed.h"

namespace {

using dirtest::DirectoryTest;
using dirtest::Table;
using dirtest::text_word;

// Four characters share a word, so the fourth word holds just the closing slash. The addresses
// expected below rest on this length and hash code.
constexpr std::string_view kPath = "/A/B/C/D/E/F/";  // 13 characters, 4 words, hash code 3 of 8

// A class-1 file: hash table 70-77, lock record 2, first bin 255, file size 763.
constexpr int32_t kBin = 255;
// The first block has four bins of 127 words, so the first record starts at 255 + 4 * 127 = 763.
constexpr int32_t kInfo = 763;

std::string tag_of(std::span<const int32_t> two_words) {
    FixedText<8> tag;
    WRDTXT(two_words, tag.span(), 2);
    return std::string(tag.trimmed());
}

// As the first record of a new file, its addresses can be worked out by hand. The two root checks
// stop the test on failure because the later sums build on them; write returns false because the
// pathname is new.
TEST_F(DirectoryTest, NewRecordWordsAreWhereTheLayoutPutsThem) {
    Table& t = open("exact");
    ASSERT_EQ(root(t, ROOT_FSIZE), kInfo);
    ASSERT_EQ(root(t, ROOT_BIN1), kBin);
    EXPECT_FALSE(write(t, kPath, 10));
    close(t);

    const auto w = [&](int32_t address) { return disk_word("exact", address); };
    // Hash table word of code 3 and the untouched ones around it.
    EXPECT_EQ(w(kKrdHashBase + 3), kBin);
    EXPECT_EQ(w(kKrdHashBase + 2), 0);
    EXPECT_EQ(w(kKrdHashBase + 4), 0);

    // Bin entry from word 1 of the first bin.
    const int32_t expected_entry[] = {1, 13, text_word("/A/B"), text_word("/C/D"), text_word("/E/F"),
                                      text_word("/"), kInfo, 0, 10, 10, 0};
    // With a pathname of four words the entry fills words 1 to 15: these eleven, then two tag
    // words, the hash code and the pseudo word. The end mark therefore lands in word 16.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(w(kBin + k), expected_entry[k]) << "bin word " << k + 1;
    EXPECT_EQ(w(kBin + 4 + BIN_TAG), text_word("T1"));
    EXPECT_EQ(tag_of(std::array<int32_t, 2>{w(kBin + 4 + BIN_TAG), w(kBin + 4 + BIN_TAG + 1)}), "T1");
    EXPECT_EQ(w(kBin + 4 + BIN_HASH), 3);
    EXPECT_EQ(w(kBin + 4 + BIN_PSEUDO), 0);
    EXPECT_EQ(w(kBin + 15), 0);  // end mark

    // INFO block at the old end of the file, the data right after it.
    const auto info = [&](int k) { return w(kInfo + k - 1); };
    EXPECT_EQ(info(INF_FLAG), KINFLG);
    EXPECT_EQ(info(INF_STATUS), 1);
    EXPECT_EQ(info(INF_NPATH), 13);
    EXPECT_EQ(info(INF_PATH), text_word("/A/B"));
    EXPECT_EQ(info(INF_PATH + 3), text_word("/"));
    // 763 + 4 + 28: the pathname words and the KINFFX fixed words come first. As the record has no
    // headers, the header addresses coincide with the data address.
    const int32_t parts = kInfo + 4 + KINFFX;  // 795
    EXPECT_EQ(info(4 + 4), 0);
    EXPECT_EQ(info(4 + 5), 0);
    EXPECT_EQ(info(4 + INF_DATADR), parts);
    EXPECT_EQ(info(4 + INF_NDATA), 10);
    EXPECT_EQ(info(4 + INF_NLDATA), 10);
    EXPECT_EQ(info(4 + INF_VERSION), 1);
    EXPECT_EQ(info(4 + INF_IHADR), parts);
    EXPECT_EQ(info(4 + INF_NIHEAD), 0);
    EXPECT_EQ(info(4 + INF_CHADR), parts);
    EXPECT_EQ(info(4 + INF_UHADR), parts);
    EXPECT_EQ(info(4 + INF_NUHEAD), 0);
    EXPECT_EQ(info(4 + INF_SPARE), 0);
    EXPECT_EQ(tag_of(std::array<int32_t, 2>{info(4 + INF_TAG), info(4 + INF_TAG + 1)}), "T1");
    EXPECT_EQ(w(parts), 1);
    EXPECT_EQ(w(parts + 9), 10);

    // Root counters.
    EXPECT_EQ(w(ROOT_NREC), 1);
    EXPECT_EQ(w(ROOT_TAGCNT), 1);
    // 795 + 10 = 805. The file size is also the address where the next new INFO block goes, as 763
    // was for this one.
    EXPECT_EQ(w(ROOT_FSIZE), parts + 10);
    EXPECT_EQ(w(ROOT_BINLEFT), 3);
    EXPECT_EQ(w(ROOT_NEXTBIN), kBin + KBINSZ);
    EXPECT_EQ(w(ROOT_BINUSED), 1);
    EXPECT_EQ(w(ROOT_HASHUSED), 1);
    EXPECT_EQ(w(ROOT_DEAD), 0);
}

TEST_F(DirectoryTest, OverwriteStaysInPlaceUntilTheRecordOutgrowsItsSpace) {
    Table& t = open("over");
    write(t, kPath, 10);
    const int32_t end = root(t, ROOT_FSIZE);
    const int32_t npw = 4;
    struct Step {
        int32_t ndata;
        int32_t info_address;
        int32_t dead;
        int32_t spare;
        int32_t version;
        int32_t file_size;
    };
    // The first write reserved 10 words. Writing 8 leaves 2 spare, which also count as dead;
    // writing 10 takes them back. Writing 20 does not fit, so the old block is dead as a whole, 10
    // + 28 + 4 = 42 words, and the new one runs from 805 to a file size of 857. The version keeps
    // counting across the move, so the order of the steps matters.
    const Step steps[] = {
        {8, kInfo, 2, 2, 2, end},                                  // smaller: in place, 2 spare
        {10, kInfo, 0, 0, 3, end},                                 // same space again
        {20, end, 10 + KINFFX + npw, 0, 4, end + npw + KINFFX + 20},  // larger: moves to the end
    };
    for (const Step& s : steps) {
        // True means that the pathname was already there. With the last argument at 100, data word
        // k holds 100 + k, which tells new data from that of the first write.
        EXPECT_TRUE(write(t, kPath, s.ndata, 0, 100));
        close(t);
        const auto w = [&](int32_t address) { return disk_word("over", address); };
        EXPECT_EQ(w(kBin + npw + BIN_INFADR), s.info_address) << s.ndata;
        EXPECT_EQ(w(kBin + npw + BIN_NDATA), s.ndata);
        EXPECT_EQ(w(ROOT_DEAD), s.dead) << s.ndata;
        EXPECT_EQ(w(ROOT_FSIZE), s.file_size) << s.ndata;
        EXPECT_EQ(w(ROOT_NREC), 1);
        EXPECT_EQ(w(s.info_address + npw + INF_SPARE - 1), s.spare) << s.ndata;
        EXPECT_EQ(w(s.info_address + npw + INF_VERSION - 1), s.version) << s.ndata;
        EXPECT_EQ(w(s.info_address + npw + INF_NDATA - 1), s.ndata);
        const int32_t data = w(s.info_address + npw + INF_DATADR - 1);
        EXPECT_EQ(w(data), 101);
        EXPECT_EQ(w(data + s.ndata - 1), 100 + s.ndata);
        reopen(t, "over");
    }
    // The block left behind is obsolete; its logical count stayed as first written.
    EXPECT_EQ(disk_word("over", kInfo + INF_STATUS - 1), -1);
    EXPECT_EQ(disk_word("over", kInfo + npw + INF_NLDATA - 1), 10);
    int32_t ndata = 0;
    EXPECT_TRUE(find(t, kPath, &ndata));
    EXPECT_EQ(ndata, 20);
}

TEST_F(DirectoryTest, VersionStopsAt999) {
    Table& t = open("version");
    // Five writes counting on from 997 would reach at least 1001 without the limit. krd_info_word
    // takes no table: it shows the INFO block of the latest write.
    ZSET("RVER", "", 997);
    write(t, kPath, 1);
    for (int k = 0; k < 4; ++k) write(t, kPath, 1);
    EXPECT_EQ(krd_info_word(4 + INF_VERSION), 999);
}

// A tag given by ZSET serves one write, is cut to eight characters and leaves the counter alone,
// so the record after MYTAG123 gets T3.
TEST_F(DirectoryTest, TagsComeFromTheCounterUnlessOneIsSet) {
    Table& t = open("tags", 3);
    write(t, "/P/ONE/C/D/E/F/", 1);
    write(t, "/P/TWO/C/D/E/F/", 1);
    ZSET("TAG ", "MYTAG12345", 0);
    write(t, "/P/THREE/C/D/E/F/", 1);
    write(t, "/P/FOUR/C/D/E/F/", 1);
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"/P/ONE/C/D/E/F/", "T1"}, {"/P/TWO/C/D/E/F/", "T2"}, {"/P/THREE/C/D/E/F/", "MYTAG123"}, {"/P/FOUR/C/D/E/F/", "T3"}};
    for (const auto& [path, tag] : expected) {
        ASSERT_TRUE(find(t, path));
        const int32_t npw = krd_words(static_cast<int32_t>(path.size()));
        // The entry's position in the bin counts from 1, so 1 is taken off to make an index. It is
        // valid here because find has just located this pathname.
        EXPECT_EQ(tag_of(std::span<const int32_t>(KRDWRK.bin).subspan(
                      static_cast<std::size_t>(KRDWRK.position + npw + BIN_TAG - 1), 2)),
                  tag)
            << path;
    }
    EXPECT_EQ(root(t, ROOT_TAGCNT), 3);

    std::array<char, 12> tag{};
    // The next number is 10000000, eight digits where seven fit behind the T, so asterisks fill
    // the field. The other four characters are blanked.
    root(t, ROOT_TAGCNT) = 9999999;
    ZTAGMK(t, kPath, 13, tag);
    EXPECT_EQ(std::string_view(tag.data(), 12), "T*******    ");
}

TEST_F(DirectoryTest, TagSchemeTakesCharactersFromTheParts) {
    Table& t = open("scheme");
    // "X", part B character 2, the character after the first "-" of part C.
    const int32_t scheme[] = {'X', 0, 2, 2, -3, 1};
    // The words work in pairs: 'X', 0 gives the letter itself, 2, 2 takes A from BASIN, and -3, 1
    // takes O from FLOW-OBS. A scheme in the root replaces the form of T and number.
    for (int k = 0; k < 6; ++k) root(t, ROOT_TAGSCH + k) = scheme[k];
    std::array<char, 12> tag{};
    ZTAGMK(t, "/A/BASIN/FLOW-OBS/D/E/F/", 24, tag);
    EXPECT_EQ(std::string_view(tag.data(), 12), "XAO         ");
}

// An entry for a long pathname carries status 11 instead of 1. long_part has just 45 characters in
// all, so its part B decides: 33 is long, 32 is not.
TEST_F(DirectoryTest, LongPathnamesGetTheLongStatus) {
    Table& t = open("long", 3);
    const std::string long_total = "/A/B/C/D/E/" + std::string(70, 'F') + "/";      // 82 characters
    const std::string long_part = "/A/" + std::string(33, 'B') + "/C/D/E/F/";       // part B of 33
    const std::string short_one = "/A/" + std::string(32, 'B') + "/C/D/E/F/";
    const std::pair<std::string, int32_t> cases[] = {{long_total, 11}, {long_part, 11}, {short_one, 1}};
    for (const auto& [path, status] : cases) {
        write(t, path, 2);
        ASSERT_TRUE(find(t, path));
        EXPECT_EQ(krd_bin_word(KRDWRK.position), status) << path;
    }
    // Longest part lengths, byte k for part k.
    int b = 0;
    // The lengths are maxima over the file, so the part B of 32 written last does not lower the
    // 33.
    PCKGET(ifl_words(t, ifl_root_word(ROOT_PARTLEN), 2), 2, b);
    EXPECT_EQ(b, 33);
    PCKGET(ifl_words(t, ifl_root_word(ROOT_PARTLEN), 2), 6, b);
    EXPECT_EQ(b, 70);
}

// An entry takes 20 or 21 words here, so a bin holds at most six. The eight hash codes have room
// for 48 entries in their first bins, which makes overflow certain with 150.
TEST_F(DirectoryTest, ManyPathnamesOverflowBinsAndAddBlocks) {
    Table& t = open("many", 1);
    std::vector<std::string> paths;
    for (int k = 0; k < 150; ++k) paths.push_back("/BASIN/LOC" + std::to_string(k) + "/FLOW/01JAN2000/1DAY/OBS/");
    for (const std::string& p : paths) EXPECT_FALSE(write(t, p, 3));
    EXPECT_EQ(root(t, ROOT_NREC), 150);
    EXPECT_GT(root(t, ROOT_OVERFL), 0);
    // A bin in use is either the first one of its hash code or an overflow bin, so the two counts
    // must add up.
    EXPECT_EQ(root(t, ROOT_BINUSED), root(t, ROOT_HASHUSED) + root(t, ROOT_OVERFL));
    close(t);
    reopen(t, "many");
    for (const std::string& p : paths) EXPECT_TRUE(find(t, p)) << p;

    // Every block of bins starts on a record boundary and the blocks chain
    // through word 127 of their last bin.
    int32_t block = root(t, ROOT_BIN1);
    int blocks = 0;
    // The bound on blocks ends the loop if the chain runs in a circle.
    while (block != 0 && blocks < 1000) {
        EXPECT_EQ((block - 1) % KRECL, 0) << block;
        ++blocks;
        block = disk_word("many", block + 3 * KBINSZ + BIN_NEXTBLK - 1);
    }
    // A block has four bins, so the division rounds up: 5 used bins need 2 blocks.
    EXPECT_EQ(blocks, (root(t, ROOT_BINUSED) + 3) / 4);

    // The listing sees each record once.
    const std::vector<std::string> listed = list(t, "");
    // The size catches a record listed twice, which the comparison of sets would hide.
    EXPECT_EQ(listed.size(), paths.size());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(paths.begin(), paths.end()));
}

TEST_F(DirectoryTest, NewEntryGoesToANewBinOnlyWhenItDoesNotFit) {
    Table& t = open("fit", 1);
    // Pathnames of code 3 of 8 with 10 words each: 21 words per entry, so
    // entries begin at 1, 22, 43, 64, 85; the sixth would begin at 106 with
    // 106 + 10 + 13 = 129 > 127 and goes to a new bin.
    std::vector<std::string> same_code;
    // Tries numbered pathnames until six share hash code 3 and so one chain of bins. Bringing them
    // to 40 characters gives the 10 words that the positions above assume.
    for (int k = 0; same_code.size() < 6; ++k) {
        std::string p = "/AAAAAAAA/BBBBBBBB/C/D/E/F" + std::to_string(100000 + k) + "/";
        p.resize(40, 'Z');
        p.back() = '/';
        int32_t hash = 0;
        ZHASH(p, 40, 8, hash);
        if (hash == 3) same_code.push_back(p);
    }
    for (int k = 0; k < 5; ++k) write(t, same_code[static_cast<std::size_t>(k)], 1);
    EXPECT_EQ(root(t, ROOT_OVERFL), 0);
    EXPECT_EQ(KRDWRK.position, 85);
    write(t, same_code[5], 1);
    EXPECT_EQ(root(t, ROOT_OVERFL), 1);
    EXPECT_EQ(KRDWRK.position, 1);
    EXPECT_EQ(KRDWRK.bin_address, kBin + KBINSZ);
    close(t);
    // Word 106, where the sixth entry would have begun, holds -1 and not the end mark 0. It tells
    // a search to go on in the bin whose address is in BIN_CONT.
    EXPECT_EQ(disk_word("fit", kBin + 105), -1);
    EXPECT_EQ(disk_word("fit", kBin + BIN_CONT - 1), kBin + KBINSZ);
    reopen(t, "fit");
    for (const std::string& p : same_code) EXPECT_TRUE(find(t, p)) << p;
}

// Without a hash table, code 3 leads straight to the third bin, 2 * KBINSZ words after the first.
// The bin counters rise when that bin receives its first entry.
TEST_F(DirectoryTest, StableTableCountsTheDirectBinOnFirstUse) {
    Table& t = open("stable", 1, true);
    write(t, kPath, 1);
    EXPECT_EQ(root(t, ROOT_BINUSED), 1);
    EXPECT_EQ(root(t, ROOT_HASHUSED), 1);
    EXPECT_EQ(KRDWRK.bin_address, root(t, ROOT_BIN1) + 2 * KBINSZ);
    close(t);
    EXPECT_EQ(disk_word("stable", kKrdHashBase + 3), 0);  // no hash table
}

TEST_F(DirectoryTest, DeletingAndWritingAgain) {
    Table& t = open("delete", 3);
    const std::string paths[] = {"/D/ONE/C/D/E/F/", "/D/TWO/C/D/E/F/", "/D/THREE/C/D/E/F/", "/D/FOUR/C/D/E/F/",
                                 "/D/FIVE/C/D/E/F/"};
    for (const std::string& p : paths) write(t, p, 4, 2);
    const int32_t dead = root(t, ROOT_DEAD);
    EXPECT_TRUE(remove(t, paths[1]));
    EXPECT_TRUE(remove(t, paths[3]));
    EXPECT_EQ(root(t, ROOT_NREC), 3);
    // Each deleted record adds 28 + 4 + 2 + 4 = 38 dead words, 76 for the two.
    EXPECT_EQ(root(t, ROOT_DEAD), dead + 2 * (KINFFX + 4 + 2 + 4));
    EXPECT_FALSE(find(t, paths[1]));
    EXPECT_TRUE(find(t, paths[0]));

    std::vector<std::string> deleted = list(t, "DELETE");
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), (std::set<std::string>{paths[1], paths[3]}));
    EXPECT_EQ(list(t, "").size(), 3u);

    // Written again: a new entry; the old one becomes "deleted and written again".
    EXPECT_FALSE(write(t, paths[1], 7));
    int32_t ndata = 0;
    EXPECT_TRUE(find(t, paths[1], &ndata));
    EXPECT_EQ(ndata, 7);
    EXPECT_EQ(list(t, "DELETE"), std::vector<std::string>{paths[3]});
    EXPECT_EQ(root(t, ROOT_NREC), 4);

    // Not there: nothing written, the message at level 2.
    messages();
    const int32_t size = root(t, ROOT_FSIZE);
    EXPECT_FALSE(remove(t, "/NOT/THERE/C/D/E/F/"));
    EXPECT_EQ(root(t, ROOT_FSIZE), size);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD---ZDELETE; Record Not Found, Unit:"));
}

TEST_F(DirectoryTest, OldEntryOfARewrittenPathnameIsMarked) {
    Table& t = open("rewritten");
    write(t, kPath, 2);
    // Counts back from the end of the file over 2 data words, 4 pathname words and the fixed
    // words. This finds the block only while it is the last one in the file.
    const int32_t info = root(t, ROOT_FSIZE) - 2 - 4 - KINFFX;
    EXPECT_TRUE(remove(t, kPath));
    close(t);
    EXPECT_EQ(disk_word("rewritten", kBin), 2);
    EXPECT_EQ(disk_word("rewritten", info + 1), 2);
    reopen(t, "rewritten");
    EXPECT_FALSE(find(t, kPath));  // a lookup alone changes nothing
    close(t);
    EXPECT_EQ(disk_word("rewritten", kBin), 2);
    reopen(t, "rewritten");
    write(t, kPath, 3);
    close(t);
    EXPECT_EQ(disk_word("rewritten", kBin), 4);
    EXPECT_EQ(disk_word("rewritten", info + 1), 4);
    EXPECT_EQ(disk_word("rewritten", kBin + 15), 1);  // the new entry
}

TEST_F(DirectoryTest, DeletingTheLastRecordWarnsThatTheFileIsEmpty) {
    Table& t = open("empty");
    write(t, kPath, 1);
    messages();
    EXPECT_TRUE(remove(t, kPath));
    EXPECT_EQ(root(t, ROOT_NREC), 0);
    EXPECT_TRUE(any_line_has(messages(), ":  WARNING:  KRD File Now Empty."));
}

// The bin entry says 13 characters but the INFO block 12, so the two no longer agree. Both calls
// have to give up before changing the file size, the record count or either status word.
TEST_F(DirectoryTest, DamagedInfoBlockStopsOverwriteAndDelete) {
    // The entry's INFO block is given another pathname length on disk.
    for (const bool deleting : {false, true}) {
        const std::string name = deleting ? "baddelete" : "badover";
        Table& t = open(name);
        write(t, kPath, 5);
        close(t);
        poke_word(name, kInfo + INF_NPATH - 1, 12);
        reopen(t, name);
        messages();
        const int32_t size = root(t, ROOT_FSIZE);
        // This setting is meant for the next write. The failed overwrite uses it up, the failed
        // delete leaves it, and the reset further down keeps it away from later writes.
        ZSET("TYPE", "", 105);
        if (deleting) {
            EXPECT_FALSE(remove(t, kPath));
        } else {
            write(t, kPath, 50);
        }
        EXPECT_EQ(KRDSET.data_type, deleting ? 105 : 0);  // the overwrite's one-shot settings are used up
        KRDSET.data_type = 0;
        const std::vector<std::string> lines = messages();
        EXPECT_TRUE(any_line_has(lines, "KRD Data Base File is Damaged"));
        EXPECT_EQ(any_line_has(lines, " KRD Debug Information:"), !deleting);
        EXPECT_EQ(root(t, ROOT_FSIZE), size);
        EXPECT_EQ(root(t, ROOT_NREC), 1);
        close(t);
        EXPECT_EQ(disk_word(name, kBin), 1) << name;
        EXPECT_EQ(disk_word(name, kInfo + INF_STATUS - 1), 1) << name;
    }
}

// Several processes add records to one file at once; each waits for the
// update lock in turn.
TEST_F(DirectoryTest, ProcessesAddingRecordsToOneFile) {
    constexpr int kProcesses = 4;
    constexpr int kEach = 200;
    Table& t = open("shared", 6);
    // Closed before the fork, so that no child works through the parent's open table; each opens
    // the file itself.
    close(t);
    const auto path_of = [](int process, int k) {
        return "/P" + std::to_string(process) + "/LOC" + std::to_string(k) + "/FLOW/01JAN2000/1DAY/RUN/";
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A failed check in a child does not reach the parent's test result, so it is passed
            // on as the exit code. _exit keeps the child from running the rest of the test and the
            // exit handlers.
            int failures = 0;
            ZSET("MULT", "", 0);
            Table& mine = open("shared", 0);
            for (int k = 0; k < kEach; ++k) {
                write(mine, path_of(p, k), 4, 0, k);
                if (ifl(mine, IFL_STATUS) != 0) ++failures;
            }
            ZCLOSE(mine);
            ::_exit(failures == 0 && !HasFailure() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    reopen(t, "shared");
    // 4 * 200 = 800 records. Two processes working from the same old counter or file size would
    // lose records, and this count or the finds would show it.
    EXPECT_EQ(root(t, ROOT_NREC), kProcesses * kEach);
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kEach; ++k) EXPECT_TRUE(find(t, path_of(p, k))) << path_of(p, k);
    EXPECT_EQ(list(t, "").size(), static_cast<std::size_t>(kProcesses * kEach));
}

}  // namespace
