/*
 * Stores records whose doubles have their two words in the right or the exchanged order, runs
 * ZCKPDD over the file and compares its count and status with what the data call for. A test
 * builds its file through `store`, may age it with `make_old`, then calls `check`. The words read
 * back, the messages and the version word on disk show what the call changed or left alone. The
 * judgement cases rest on the size of the values, so they store doubles in this machine's own
 * order.
 */
#include "krd/store/ckpdd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "recio_fixture.h"

namespace reciotest {
namespace {

constexpr std::string_view kCurve = "/BASIN/LOC/STAGE-FLOW///RATING/";

// The words of the doubles as this machine stores them.
std::vector<int32_t> words_of(const std::vector<double>& values) {
    // A double takes two 32-bit words, so 6 values give 12 words.
    std::vector<int32_t> w(values.size() * 2);
    std::memcpy(w.data(), values.data(), values.size() * sizeof(double));
    return w;
}
// Swaps the two words of each double in its own copy, so applying it twice gives the first order
// back. An odd last word would stay in place.
std::vector<int32_t> exchanged(std::vector<int32_t> w) {
    for (std::size_t k = 0; k + 1 < w.size(); k += 2) std::swap(w[k], w[k + 1]);
    return w;
}

// The lower words of these doubles are all zero. Exchanged, 1.5 reads as a subnormal near 5e-315,
// far outside the sizes the check accepts, while 0.0 is the same in both orders.
const std::vector<double> kValues{1.5, 2.25, 10.0, 120.5, 0.0, 3000.0};

class CkpddTest : public RecioTest {
protected:
    // A record of type 205 with the words given as its data.
    static void store(Table& t, std::string_view path, const std::vector<int32_t>& words, int32_t type = 205) {
        Parts p{run(11, 0), {}, {}, words};
        // A failed ASSERT_EQ leaves only this function; the calling test goes on.
        ASSERT_EQ(put(t, path, p, type), 0);
    }
    std::vector<int32_t> data(Table& t, std::string_view path) {
        bool found = false;
        return get(t, path, found).data;
    }
    // Makes the file one of an older version: version text "6-NA".
    static void make_old(Table& t) {
        // The root word is changed and written between the start and the end of one update.
        ZMULTU(t, true, true);
        root(t, ROOT_VERS) = dirtest::text_word("6-NA");
        krd_write_root(t, false);
        ZMULTU(t, false, true);
        // The open table holds the version as a number, apart from the root's text, so both are
        // set. In ASCII the letters give 100 * 78 + 65 = 7865.
        ifl(t, IFL_VERSION) = 100 * 'N' + 'A';
    }
    static std::pair<int32_t, int32_t> check(Table& t, int32_t instruction) {
        // No test expects a count of -1, so a count left unset would show.
        int32_t count = -1, status = -1;
        ZCKPDD(t, instruction, count, status);
        return {count, status};
    }
};

TEST_F(CkpddTest, WrongOrderIsCountedAndRepaired) {
    Table& t = open("repair");
    const std::vector<int32_t> right = words_of(kValues);
    store(t, kCurve, exchanged(right));
    // A record in the right order beside the wrong one: the count must stay at 1 and the repair
    // must leave these words alone.
    store(t, "/BASIN/LOC/OTHER///RATING/", right);

    EXPECT_EQ(check(t, kPddCount), std::make_pair(1, int32_t{kPddWrongFound}));
    EXPECT_EQ(data(t, kCurve), exchanged(right));  // counting changes nothing

    KRDSET.MLEVEL = 3;
    EXPECT_EQ(check(t, kPddRepair), std::make_pair(1, int32_t{kPddWrongFound}));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD--- ZCKPDD;  Updated Endian for Record: " + std::string(kCurve)));
    EXPECT_EQ(data(t, kCurve), right);
    EXPECT_EQ(data(t, "/BASIN/LOC/OTHER///RATING/"), right);
    // The first repair reports what it found, not what remains, so it takes a second run to see
    // that the file is now in order.
    EXPECT_EQ(check(t, kPddRepair), std::make_pair(0, int32_t{kPddNothing}));
    // The settings a write would take are not left behind.
    EXPECT_EQ(KRDSET.data_type, 0);
    EXPECT_EQ(KRDWSET.logical_ndata, -1);
}

TEST_F(CkpddTest, InstructionsOnACurrentFile) {
    Table& t = open("current");
    store(t, kCurve, exchanged(words_of(kValues)));
    // The record is wrong, yet asking and both instructions for old files report nothing here,
    // because the file's version is current.
    EXPECT_EQ(check(t, kPddAsk), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_EQ(check(t, kPddCountOld), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_EQ(check(t, kPddRepairOld), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_EQ(data(t, kCurve), exchanged(words_of(kValues)));
    EXPECT_EQ(check(t, -1), std::make_pair(1, int32_t{kPddWrongFound}));  // any other value repairs
    EXPECT_EQ(data(t, kCurve), words_of(kValues));
}

TEST_F(CkpddTest, OldFileIsMarkedAsConverted) {
    Table& t = open("old");
    store(t, kCurve, words_of(kValues));
    make_old(t);
    EXPECT_EQ(check(t, kPddAsk), std::make_pair(0, int32_t{kPddOldFile}));
    EXPECT_EQ(disk_word("old", ROOT_VERS), dirtest::text_word("6-NA"));

    // Counting does write to an old file: with no wrong record found it stores the new version
    // text and reports kPddMarked.
    EXPECT_EQ(check(t, kPddCount), std::make_pair(0, int32_t{kPddMarked}));
    EXPECT_EQ(disk_word("old", ROOT_VERS), dirtest::text_word("6-OA"));
}

TEST_F(CkpddTest, OldFileRepairedAndMarked) {
    Table& t = open("oldrepair");
    store(t, kCurve, exchanged(words_of(kValues)));
    make_old(t);
    // A wrong record decides the status, so kPddMarked is not returned although the version word
    // is changed as well.
    EXPECT_EQ(check(t, kPddRepairOld), std::make_pair(1, int32_t{kPddWrongFound}));
    EXPECT_EQ(data(t, kCurve), words_of(kValues));
    EXPECT_EQ(disk_word("oldrepair", ROOT_VERS), dirtest::text_word("6-OA"));
}

TEST_F(CkpddTest, ReadOnlyFileRefusesARepair) {
    Table& t = open("readonly");
    store(t, kCurve, exchanged(words_of(kValues)));
    int32_t status = 0;
    ZSETFI(t, "MULT", "", 1, status);
    // The pair is the same as for a file with nothing to repair; only the message tells a refusal
    // apart. The file is current, so the message also shows that access is tested even where this
    // instruction would find no work.
    EXPECT_EQ(check(t, kPddRepairOld), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD---ZCKPDD:  ERROR;  File has Read Access Only"));
    EXPECT_EQ(data(t, kCurve), exchanged(words_of(kValues)));
    // Counting reads only.
    EXPECT_EQ(check(t, kPddCount), std::make_pair(1, int32_t{kPddWrongFound}));
}

struct Judgement {
    // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    std::string name;
    std::vector<double> values;
    bool wrong;
};

// CkpddTest already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in Test a second time.
class JudgementTest : public CkpddTest, public ::testing::WithParamInterface<Judgement> {};

// The cases fit a mean of the absolute log10 held against 20: 1e20 and -1e-20 give (20 + 20) / 2 =
// 20 and pass, two values of 1e21 give 21 and are wrong, and 1e30 with two ones gives 30 / 3 = 10
// and passes. A value of 1e-25 counts as 25, so very small is as wrong as very large.
TEST_P(JudgementTest, MeanMagnitudeAboveTwentyIsWrong) {
    const Judgement j = GetParam();
    Table& t = open("judge");
    store(t, kCurve, words_of(j.values));
    EXPECT_EQ(check(t, kPddCount).first, j.wrong ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Judgements, JudgementTest,
                         ::testing::Values(Judgement{"all_zero", {0.0, 0.0, 0.0}, false},
                                           Judgement{"exactly_twenty", {1e20, -1e-20}, false},
                                           Judgement{"above_twenty", {1e21, 1e21}, true},
                                           Judgement{"tiny", {1e-25}, true},
                                           Judgement{"data", {1.5, 2.5, 300.0}, false},
                                           Judgement{"mixed_mean_below", {1e30, 1.0, 1.0}, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CkpddTest, OnlyPairedDataDoublesAreJudged) {
    Table& t = open("types");
    // The same words under type 205 count as wrong; under 200 even a repair passes them by.
    store(t, kCurve, exchanged(words_of(kValues)), 200);
    EXPECT_EQ(check(t, kPddRepair), std::make_pair(0, int32_t{kPddNothing}));
}

TEST_F(CkpddTest, DecoyFlagInTheDataIsSkippedSafely) {
    Table& t = open("decoy");
    store(t, kCurve, words_of(kValues));
    // The last record's data hold a word equal to the INFO flag, followed by
    // what looks like an in-use paired-data block whose data would run far
    // past the end of the file.
    const int32_t size = root(t, ROOT_FSIZE);
    std::vector<int32_t> decoy(40, 0);
    decoy[5] = KINFLG;
    decoy[6] = kStatInUse;
    decoy[7] = 4;
    decoy[8] = dirtest::text_word("/A/B");
    // INF_ positions count from 1 after the pathname: the block starts at index 5, "/A/B" fills
    // one word, and the -1 turns the position into an index.
    decoy[5 + 1 + INF_DATADR - 1] = 300;
    decoy[5 + 1 + INF_NDATA - 1] = 5000;
    decoy[5 + 1 + INF_DTYPE - 1] = 205;
    decoy[38] = KINFLG;  // a second one too close to the end for a whole block
    decoy[39] = kStatInUse;
    store(t, "/BASIN/LOC/NOTES///TEXT/", decoy, 300);
    const int32_t end = root(t, ROOT_FSIZE);
    // The decoy must claim words beyond the end of the file, or the range error would have no
    // cause.
    ASSERT_GT(300 + 5000, end);
    ASSERT_GT(end, size);
    const auto bytes = std::filesystem::file_size(file_name("decoy") + ".krd");

    EXPECT_EQ(check(t, kPddRepair), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD*** ZCKPDD;  Error: Number of data values out of Range"));
    // A repair that followed the decoy would write past the end, so both the size in the root and
    // the bytes on disk must stay as they were.
    EXPECT_EQ(root(t, ROOT_FSIZE), end);
    EXPECT_EQ(std::filesystem::file_size(file_name("decoy") + ".krd"), bytes);
    EXPECT_EQ(data(t, kCurve), words_of(kValues));
    EXPECT_EQ(data(t, "/BASIN/LOC/NOTES///TEXT/"), decoy);
}

TEST_F(CkpddTest, ImpossibleDataAddressIsReported) {
    Table& t = open("address");
    std::vector<int32_t> decoy(40, 0);
    decoy[0] = KINFLG;
    decoy[1] = kStatInUse;
    decoy[2] = 4;
    decoy[3] = dirtest::text_word("/A/B");
    // This block starts at index 0, so the one pathname word and the -1 cancel out and the
    // position is itself the index. Word 50 lies near the front of the file, ahead of the records.
    decoy[INF_DATADR] = 50;
    decoy[INF_NDATA] = 2;
    decoy[INF_DTYPE] = 205;
    store(t, "/BASIN/LOC/NOTES///TEXT/", decoy, 300);
    EXPECT_EQ(check(t, kPddRepair), std::make_pair(0, int32_t{kPddNothing}));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD*** ZCKPDD;  Error: Data address out of Range"));
}

TEST_F(CkpddTest, FileWithExchangedDoublesIsRepairedInItsOwnOrder) {
    Table& t = open("dpswap");
    // Stored as this machine writes them; a file whose doubles are kept
    // exchanged reads them in the wrong order.
    store(t, kCurve, words_of(kValues));
    // Set only after the store, so that the words went down in the machine's order.
    ifl(t, IFL_DPSWAP) = 1;
    EXPECT_EQ(check(t, kPddRepair), std::make_pair(1, int32_t{kPddWrongFound}));
    // Cleared before reading, so the words come back as they lie in the file.
    ifl(t, IFL_DPSWAP) = 0;
    EXPECT_EQ(data(t, kCurve), exchanged(words_of(kValues)));
}

}  // namespace
}  // namespace reciotest
