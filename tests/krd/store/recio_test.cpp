/*
 * Writes records with ZWRITX through the fixture's put, reads them back whole with ZREADX or in
 * pieces with ZRDBUF, and checks data, counts, status codes and log lines. Settings in KRDSET and
 * the last lookup in KRDWRK are shared by the calls, so a test sets them just before the call they
 * are meant for and reads them just after. Error states are made by setting words of the open
 * table, or by changing the file while it is closed and opening it again. Outputs often start at a
 * wrong value, so that a call which leaves them alone fails the test.
 */
#include "krd/store/recio.h"

#include <gtest/gtest.h>

#include <string>

#include "krd/store/layout.h"
#include "recio_fixture.h"

namespace reciotest {
namespace {

constexpr std::string_view kPath = "/BASIN/LOC/FLOW//IR-MONTH/OBS/";
// Differs from kPath in one part only, so a lookup of one must not be satisfied by the other.
constexpr std::string_view kOther = "/BASIN/LOC/STAGE//IR-MONTH/OBS/";

// The number right-aligned in w columns.
std::string padded(int32_t n, int w) {
    std::string s = std::to_string(n);
    // A number wider than w comes back uncut. Without the max the negative width would turn into a
    // huge count: 5 in 4 columns is three blanks and the digit, 12345 in 4 columns is just its
    // digits.
    return std::string(static_cast<std::size_t>(std::max(0, w - static_cast<int>(s.size()))), ' ') + s;
}

// The first n words; v must hold at least n.
std::vector<int32_t> head(const std::vector<int32_t>& v, std::size_t n) { return {v.begin(), v.begin() + n}; }

// ---------------------------------------------------------------------------
// Writing and reading whole records.

TEST_F(RecioTest, WholeRecordReadsBackEveryPart) {
    Table& t = open("whole");
    Parts p = parts(11, 4, 3, 40);
    // Starts true, so the check below shows that the write itself reported no earlier record.
    bool found = true;
    ASSERT_EQ(put(t, kPath, p, 205, 0, &found), 0);
    EXPECT_FALSE(found);

    bool read_found = false;
    const Parts back = get(t, kPath, read_found);
    EXPECT_TRUE(read_found);
    EXPECT_EQ(back.ihead, p.ihead);
    EXPECT_EQ(back.chead, p.chead);
    EXPECT_EQ(back.uhead, p.uhead);
    EXPECT_EQ(back.data, p.data);

    // The record survives the close.
    close(t);
    reopen(t, "whole");
    EXPECT_EQ(get(t, kPath, read_found).data, p.data);
}

TEST_F(RecioTest, SmallRoomsFillOnlyTheRoomAndReturnStoredLengths) {
    Table& t = open("rooms");
    Parts p = parts(11, 4, 3, 40);
    ASSERT_EQ(put(t, kPath, p), 0);

    // Each array is longer than the room stated for it. The -7 in the word just behind a room
    // (index 5, 2, 0 and 10) shows that nothing was stored past it, while the counts still tell
    // the full lengths 11, 4, 3 and 40.
    std::vector<int32_t> ih(20, -7), ch(20, -7), uh(20, -7), dt(20, -7);
    int32_t ni = 0, nc = 0, nu = 0, nd = 0;
    bool found = false;
    ZREADX(t, kPath, ih, 5, ni, ch, 2, nc, uh, 0, nu, dt, 10, nd, 0, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(ni, 11);
    EXPECT_EQ(nc, 4);
    EXPECT_EQ(nu, 3);
    EXPECT_EQ(nd, 40);
    EXPECT_EQ(head(ih, 5), head(p.ihead, 5));
    EXPECT_EQ(ih[5], -7);
    EXPECT_EQ(ch[2], -7);
    EXPECT_EQ(uh[0], -7);
    EXPECT_EQ(head(dt, 10), head(p.data, 10));
    EXPECT_EQ(dt[10], -7);
}

TEST_F(RecioTest, MissingRecordGivesZeroCountsAndNotFound) {
    Table& t = open("missing");
    Parts p = parts(2, 0, 0, 5);
    ASSERT_EQ(put(t, kPath, p), 0);
    bool found = true;
    const Parts back = get(t, kOther, found);
    EXPECT_FALSE(found);
    // The helper cuts each part to the count ZREADX returned, so four empty parts mean four counts
    // of zero.
    EXPECT_TRUE(back.ihead.empty() && back.chead.empty() && back.uhead.empty() && back.data.empty());
    EXPECT_TRUE(any_line_has(messages(), "ZREAD:  Cannot Find Record Specified;"));
}

TEST_F(RecioTest, TrappedErrorOnTheFileLeavesNoStaleCounts) {
    Table& t = open("trapped");
    Parts p = parts(2, 0, 1, 5);
    ASSERT_EQ(put(t, kPath, p), 0);
    ifl(t, IFL_STATUS) = kErrRead;  // an error trapped earlier on this file
    std::vector<int32_t> a(10), b(10), c(10), d(10);
    int32_t ni = 9, nc = 9, nu = 9, nd = 9;
    bool found = true;
    ZREADX(t, kPath, a, 10, ni, b, 10, nc, c, 10, nu, d, 10, nd, 0, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(ni + nc + nu + nd, 0);
}

// ---------------------------------------------------------------------------
// Write plans.

struct PlanCase {
    // One write under a plan: whether a record is there beforehand, the status expected, whether
    // the new parts get stored, and a message to look for (empty: none is looked for).
    int32_t plan;
    bool existing;
    int32_t status;
    bool written;
    std::string_view message;
};

class PlanTest : public RecioTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTest, WritesOnlyWhereThePlanAllows) {
    const PlanCase c = GetParam();
    Table& t = open("plans");
    // The old data are 1 to 8 and the fresh ones 501 to 512, so the read below tells which of the
    // two is stored by length as well as by value.
    Parts old = parts(3, 0, 0, 8, 0);
    if (c.existing) {
        ASSERT_EQ(put(t, kPath, old), 0);
    }
    // Taken after the first put, so an overwrite must leave the count as it is and only a new
    // record may raise it by one.
    const int32_t nrec = root(t, ROOT_NREC);

    Parts fresh = parts(3, 0, 0, 12, 500);
    // Starts as the opposite of what is expected, so a write that never sets it fails, refused or
    // not.
    bool found = !c.existing;
    EXPECT_EQ(put(t, kPath, fresh, 0, c.plan, &found), c.status);
    EXPECT_EQ(found, c.existing);

    bool read_found = false;
    const Parts back = get(t, kPath, read_found);
    EXPECT_EQ(read_found, c.existing || c.written);
    if (c.written || c.existing) {
        EXPECT_EQ(back.data, c.written ? fresh.data : old.data);
    }
    EXPECT_EQ(root(t, ROOT_NREC), nrec + (!c.existing && c.written ? 1 : 0));
    if (!c.message.empty()) {
        EXPECT_TRUE(any_line_has(messages(), c.message));
    }
}

// Plan 1 writes only a new record and plan 2 only over an existing one. The numbers 7 and -3 stand
// for plans outside 0 to 2, which must write as plan 0 does.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    ::testing::Values(PlanCase{0, false, 0, true, ""}, PlanCase{0, true, 0, true, ""},
                      PlanCase{1, false, 0, true, ""},
                      PlanCase{1, true, kWriteExists, false, "ZWRITE;  Record Already Exists"},
                      PlanCase{2, false, kWriteNoRecord, false, "ZWRITE;  Record Does Not Exist"},
                      PlanCase{2, true, 0, true, ""}, PlanCase{7, true, 0, true, ""},
                      PlanCase{-3, false, 0, true, ""}));

TEST_F(RecioTest, ProtectRefusesOneOverwriteOnly) {
    Table& t = open("prot");
    Parts old = parts(0, 0, 0, 6, 0);
    ASSERT_EQ(put(t, kPath, old), 0);
    // The setting lasts for one write. The refused put uses it up, so the same put made again
    // further down goes through.
    ZSET("PROT", "ON", 0);
    Parts fresh = parts(0, 0, 0, 6, 100);
    EXPECT_EQ(put(t, kPath, fresh), kWriteExists);
    EXPECT_FALSE(KRDSET.write_protect);
    bool found = false;
    EXPECT_EQ(get(t, kPath, found).data, old.data);

    EXPECT_EQ(put(t, kPath, fresh), 0);
    EXPECT_EQ(get(t, kPath, found).data, fresh.data);
}

TEST_F(RecioTest, ProtectDoesNotStopANewRecord) {
    Table& t = open("protnew");
    ZSET("PROT", "ON", 0);
    Parts p = parts(0, 0, 0, 4);
    EXPECT_EQ(put(t, kPath, p), 0);
    // A write that protection had no reason to refuse uses the setting up too; the next overwrite
    // is not stopped by it.
    EXPECT_FALSE(KRDSET.write_protect);
}

// ---------------------------------------------------------------------------
// User header kept by a negative NUHEAD.

TEST_F(RecioTest, NegativeUserHeaderCountKeepsTheStoredHeader) {
    Table& t = open("keepuh");
    Parts old = parts(2, 0, 3, 10, 0);
    ASSERT_EQ(put(t, kPath, old), 0);

    Parts fresh = parts(2, 0, 5, 10, 700);
    // The size is the room in the caller's array, the sign asks to keep the stored header. With 3
    // words stored (3001 to 3003) and room for 5, the first three of the caller's 3701 to 3705 are
    // overwritten with the stored ones, and the record still has 3 words, not 5.
    const int32_t keep = -5;
    ASSERT_EQ(put(t, kPath, fresh, 0, 0, nullptr, &keep), 0);
    // The caller's array returns holding the stored header, which stays.
    EXPECT_EQ(head(fresh.uhead, 3), old.uhead);
    bool found = false;
    const Parts back = get(t, kPath, found);
    EXPECT_EQ(back.uhead, old.uhead);
    EXPECT_EQ(back.data, fresh.data);

    // Fewer words than stored: the first |NUHEAD| stored words.
    Parts third = parts(0, 0, 2, 10, 900);
    const int32_t two = -2;
    ASSERT_EQ(put(t, kPath, third, 0, 0, nullptr, &two), 0);
    // The record's header is now 3001 and 3002; the third word is no longer part of it, so keeping
    // with a small count shortens the header.
    EXPECT_EQ(get(t, kPath, found).uhead, head(old.uhead, 2));
}

TEST_F(RecioTest, NegativeUserHeaderCountWritesTheCallersHeaderWhenNoneIsStored) {
    Table& t = open("newuh");
    Parts p = parts(0, 0, 5, 4, 0);
    const int32_t n = -5;
    ASSERT_EQ(put(t, kPath, p, 0, 0, nullptr, &n), 0);
    bool found = false;
    EXPECT_EQ(get(t, kPath, found).uhead, p.uhead);

    // Here the record exists but has no user header, which must be treated like a missing record:
    // the caller's two words are written.
    Parts no_header = parts(0, 0, 0, 4, 0);
    ASSERT_EQ(put(t, kOther, no_header), 0);
    Parts again = parts(0, 0, 2, 4, 40);
    const int32_t m = -2;
    ASSERT_EQ(put(t, kOther, again, 0, 0, nullptr, &m), 0);
    EXPECT_EQ(get(t, kOther, found).uhead, again.uhead);
}

// ---------------------------------------------------------------------------
// Refused writes.

struct RefusalCase {
    // The name becomes the end of the test's name, so it has to be unique among the cases and made
    // of letters, digits and underscores only.
    std::string name;
    std::string path;
    int32_t ndata;
    bool long_off;
    int32_t status;
    std::string_view message;
};

class RefusalTest : public RecioTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NothingIsWrittenAndOneShotSettingsAreCleared) {
    const RefusalCase c = GetParam();
    Table& t = open("refuse");
    const int32_t size = root(t, ROOT_FSIZE);
    if (c.long_off) ZSET("LONG", "OFF", 0);
    ZSET("PROT", "ON", 0);
    ZSET("PSEU", "", 60);
    // At least one word, because a count of 0 would leave nothing to pass and -4 would become an
    // enormous size; ZWRITX still gets the count of the case itself.
    std::vector<int32_t> data(std::max(c.ndata, 1), 5), none(1);
    int32_t status = 0;
    bool found = true;
    ZWRITX(t, c.path, static_cast<int32_t>(c.path.size()), none, 0, none, 0, none, 0, data, c.ndata, 0, 0, status,
           found);
    // LONG is put back on by hand, whereas PROT and PSEU must have been cleared by the refused
    // write, which the checks below look at.
    ZSET("LONG", "ON", 0);
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(found);
    EXPECT_EQ(root(t, ROOT_FSIZE), size);
    EXPECT_EQ(root(t, ROOT_NREC), 0);
    EXPECT_FALSE(KRDSET.write_protect);
    EXPECT_EQ(KRDSET.pseudo, 0);
    EXPECT_TRUE(any_line_has(messages(), c.message));
}

// The path of case too_long has 1 + 392 + 11 = 404 characters and is refused without touching
// LONG; the one of long_off has 87 and is refused with LONG off. Counts are printed in 8 columns,
// hence the different number of blanks before 0 and -4.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(RefusalCase{"short", "/A/", 3, false, kWriteBadPath, "ERROR;  Invalid Pathname"},
                      RefusalCase{"blank_first", " /A/B/C/D/E/F/", 3, false, kWriteBadPath, "Invalid Pathname"},
                      RefusalCase{"too_long", "/" + std::string(392, 'A') + "/B/C/D/E/F/", 3, false, kWriteBadPath,
                                  "Invalid Pathname"},
                      RefusalCase{"long_off", "/" + std::string(75, 'A') + "/B/C/D/E/F/", 3, true, kWriteBadPath,
                                  "Invalid Pathname"},
                      RefusalCase{"no_data", "/A/B/C/D/E/F/", 0, false, kWriteBadCount,
                                  "ERROR;  Invalid Number of Data:       0"},
                      RefusalCase{"negative_data", "/A/B/C/D/E/F/", -4, false, kWriteBadCount,
                                  "Invalid Number of Data:      -4"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecioTest, ReadOnlyFileRefusesTheWrite) {
    Table& t = open("ro");
    int32_t status = 0;
    // Multi-user access 1 is what makes the table read-only; no change of the file's own
    // permissions is involved.
    ZSETFI(t, "MULT", "", 1, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ifl(t, IFL_RDONLY), 1);
    Parts p = parts(0, 0, 0, 3);
    EXPECT_EQ(put(t, kPath, p), kWriteReadOnly);
    EXPECT_TRUE(any_line_has(messages(), "ZWRITE:  ERROR;  File has Read Access Only"));
}

TEST_F(RecioTest, ALockRefusedDuringTheWriteIsReportedNotSuccess) {
    Table& holder = open("locked");
    Parts p = parts(0, 0, 0, 3);
    ASSERT_EQ(put(holder, kPath, p), 0);  // keeps the update lock as a single user
    // The same name opened again gives a second table on the same file, so the two compete for its
    // lock as two users would.
    Table& other = open("locked");
    ifl(other, IFL_KMULT) = 4;  // exclusive: the lock is tried once
    Parts fresh = parts(0, 0, 0, 3, 50);
    const int32_t status = put(other, kOther, fresh);
    EXPECT_NE(status, 0);
    EXPECT_EQ(status, kErrLock);
    EXPECT_FALSE(find(holder, kOther));
}

TEST_F(RecioTest, ErrorTrappedEarlierOnTheFileIsTheStatus) {
    Table& t = open("earlier");
    ifl(t, IFL_STATUS) = kErrRead;
    Parts p = parts(0, 0, 0, 3);
    EXPECT_EQ(put(t, kPath, p), kErrRead);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD---ZWRITE:  ERROR;  Unable to store data,  status:   30"));
    // The error is cleared first, so that the lookup is a real search and its failure means that
    // no record was stored.
    ifl(t, IFL_STATUS) = 0;
    EXPECT_FALSE(find(t, kPath));
}

TEST_F(RecioTest, TableNotOpenIsAnError) {
    Table t{};
    Parts p = parts(0, 0, 0, 3);
    EXPECT_EQ(put(t, kPath, p), kErrNotOpen);
}

TEST_F(RecioTest, PseudoIntervalGoesIntoTheEntryAndIsReset) {
    Table& t = open("pseu");
    ZSET("PSEU", "", 60);
    Parts p = parts(0, 0, 0, 3);
    ASSERT_EQ(put(t, kPath, p), 0);
    EXPECT_EQ(KRDSET.pseudo, 0);
    ASSERT_TRUE(find(t, kPath));
    // find leaves the entry's place in KRDWRK. The pathname takes NPW words there and the entry's
    // other fields follow it, so the offset is counted from behind the name. Another lookup before
    // this line would move the position.
    EXPECT_EQ(krd_bin_word(KRDWRK.position + KRDWRK.NPW + BIN_PSEUDO), 60);
}

TEST_F(RecioTest, WriteLogLines) {
    Table& t = open("log");
    KRDSET.MLEVEL = 3;
    Parts p = parts(0, 0, 0, 3);
    ASSERT_EQ(put(t, kPath, p), 0);
    ASSERT_EQ(put(t, kPath, p), 0);
    // With this setting the log line takes the short form checked last, without unit and version.
    ZSET("80CO", "ON", 0);
    ASSERT_EQ(put(t, kPath, p), 0);
    const auto lines = messages();
    const std::string unit = padded(ifl(t, IFL_UNIT), 4);
    EXPECT_TRUE(any_line_has(lines, " -----KRD---ZWRITE Unit" + unit + "; Vers.    1:  " + std::string(kPath)));
    EXPECT_TRUE(any_line_has(lines, " -----KRD---ZWRITE Unit" + unit + "; Vers.    2:  " + std::string(kPath)));
    EXPECT_TRUE(any_line_has(lines, std::string(" --ZWRITE: ") + std::string(kPath)));
}

// ---------------------------------------------------------------------------
// Reading in pieces.

// Reads the record in pieces of the given rooms until the end flag; the
// pieces joined, and the number of calls.
struct Pieces {
    std::vector<int32_t> uhead, data;
    int calls = 0;
};
Pieces read_pieces(Table& t, std::string_view path, int32_t uroom, int32_t droom) {
    Pieces out;
    std::vector<int32_t> u(static_cast<std::size_t>(uroom)), d(static_cast<std::size_t>(droom));
    bool end = false;
    // The limit of 100 calls stops the loop if the end flag never comes; the call counts checked
    // by the tests then show the failure.
    while (!end && out.calls < 100) {
        int32_t nu = 0, nd = 0;
        bool found = false;
        ZRDBUF(t, path, u, uroom, nu, d, droom, nd, end, 0, found);
        EXPECT_TRUE(found);
        // Only the words returned by this call are taken, since the rest of the array still holds
        // those of an earlier piece.
        out.uhead.insert(out.uhead.end(), u.begin(), u.begin() + nu);
        out.data.insert(out.data.end(), d.begin(), d.begin() + nd);
        ++out.calls;
    }
    return out;
}

TEST_F(RecioTest, PiecesJoinedEqualOneWholeRead) {
    Table& t = open("pieces");
    Parts p = parts(5, 0, 30, 250);
    ASSERT_EQ(put(t, kPath, p), 0);
    bool found = false;
    const Parts whole = get(t, kPath, found);
    // The calls needed are those of the part that takes longer. For 30 header and 250 data words,
    // rooms 12 and 100 need 3 and 3, so 3; rooms 7 and 127 need 5 and 2, so 5, the last three
    // giving no data; rooms 40 and 300 need 1.
    for (const auto& [uroom, droom, calls] : {std::tuple{12, 100, 3}, std::tuple{7, 127, 5}, std::tuple{40, 300, 1}}) {
        const Pieces got = read_pieces(t, kPath, uroom, droom);
        EXPECT_EQ(got.uhead, whole.uhead) << uroom;
        EXPECT_EQ(got.data, whole.data) << droom;
        EXPECT_EQ(got.calls, calls) << uroom << " " << droom;
    }
}

TEST_F(RecioTest, ThirdPieceEndsAndAFourthCallStartsAgain) {
    Table& t = open("third");
    Parts p = parts(0, 0, 0, 250);
    ASSERT_EQ(put(t, kPath, p), 0);
    std::vector<int32_t> u(1), d(100);
    const std::vector<int32_t> expected{100, 100, 50, 100};
    for (std::size_t call = 0; call < expected.size(); ++call) {
        int32_t nu = -1, nd = 0;
        bool end = false, found = false;
        ZRDBUF(t, kPath, u, 1, nu, d, 100, nd, end, 0, found);
        EXPECT_EQ(nu, 0);
        EXPECT_EQ(nd, expected[call]) << call;
        EXPECT_EQ(end, call == 2) << call;
        // The pieces start at words 1, 101 and 201. The fourth call starts at 1 again, because the
        // end flag of the third finished the record.
        EXPECT_EQ(d[0], call == 3 ? 1 : static_cast<int32_t>(100 * (call % 3) + 1)) << call;
    }
}

TEST_F(RecioTest, ReadingAnotherRecordInBetweenRestartsThePieces) {
    Table& t = open("restart");
    Parts p = parts(0, 0, 0, 250);
    Parts q = parts(0, 0, 0, 20, 5000);
    ASSERT_EQ(put(t, kPath, p), 0);
    ASSERT_EQ(put(t, kOther, q), 0);
    std::vector<int32_t> u(1), d(100);
    int32_t nu = 0, nd = 0;
    bool end = false, found = false;
    ZRDBUF(t, kPath, u, 0, nu, d, 100, nd, end, 0, found);
    ASSERT_EQ(d[0], 1);
    bool other_found = false;
    EXPECT_EQ(get(t, kOther, other_found).data, q.data);
    ZRDBUF(t, kPath, u, 0, nu, d, 100, nd, end, 0, found);
    // Going on would have given 101 here; the read of the other record made ZRDBUF forget its
    // place.
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(nd, 100);
}

TEST_F(RecioTest, WholeReadThatDidNotFitGoesOnInPiecesFromTheStart) {
    Table& t = open("goon");
    Parts p = parts(2, 0, 4, 150);
    ASSERT_EQ(put(t, kPath, p), 0);
    bool found = false;
    const Parts first = get(t, kPath, found, 50);
    ASSERT_EQ(first.data.size(), 50u);
    const Pieces rest = read_pieces(t, kPath, 4, 150);
    // One call with room for everything ends only if it starts at word 1. Had it gone on behind
    // the 50 words read before, the joined data would lack them.
    EXPECT_EQ(rest.calls, 1);
    EXPECT_EQ(rest.uhead, p.uhead);
    EXPECT_EQ(rest.data, p.data);
}

TEST_F(RecioTest, LowerCasePathnameStillEndsItsPieces) {
    Table& t = open("lower");
    Parts p = parts(0, 0, 0, 90);
    ASSERT_EQ(put(t, kPath, p), 0);
    const Pieces got = read_pieces(t, "/basin/loc/flow//ir-month/obs/", 1, 40);
    // 90 words in rooms of 40 come as 40, 40 and 10. If the lower-case name were taken for another
    // record at each call, every piece would start at word 1 and the end would not be reached.
    EXPECT_EQ(got.calls, 3);
    EXPECT_EQ(got.data, p.data);
}

TEST_F(RecioTest, MissingRecordInPiecesEndsAtOnce) {
    Table& t = open("nopiece");
    std::vector<int32_t> u(5), d(5);
    // The second turn expects no message although the first one caused it, so this relies on
    // messages() handing over only the lines added since it was last called.
    for (const int32_t plan : {0, kPlanQuiet}) {
        int32_t nu = 3, nd = 3;
        bool end = false, found = true;
        ZRDBUF(t, kOther, u, 5, nu, d, 5, nd, end, plan, found);
        EXPECT_FALSE(found);
        // The flag must be set for a missing record too, or a caller looping until the end would
        // not stop.
        EXPECT_TRUE(end);
        EXPECT_EQ(nu + nd, 0);
        // The quiet plan keeps the message below level 5.
        EXPECT_EQ(any_line_has(messages(), "Cannot Find Record Specified"), plan == 0);
    }
}

TEST_F(RecioTest, ReadLogLine) {
    Table& t = open("rlog");
    Parts p = parts(0, 0, 0, 3);
    ASSERT_EQ(put(t, kPath, p), 0);
    KRDSET.MLEVEL = 4;
    bool found = false;
    get(t, kPath, found);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD--- ZREAD Unit" + padded(ifl(t, IFL_UNIT), 5) + "; Vers.    1:  " +
                                             std::string(kPath)));
}

// ---------------------------------------------------------------------------
// Finding a record's INFO block.

TEST_F(RecioTest, RdinfStatuses) {
    Table& t = open("rdinf");
    Parts p = parts(0, 0, 2, 7);
    ASSERT_EQ(put(t, kPath, p), 0);
    int32_t nu = -1, nd = -1, status = 9;

    ZRDINF(t, kPath, nu, nd, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nu, 2);
    EXPECT_EQ(nd, 7);
    EXPECT_EQ(krd_info_word(INF_FLAG), KINFLG);
    // The address is saved now because the lookup of the other record and the close come before it
    // is used.
    const int32_t info = ifl(t, IFL_INFADR);
    const int32_t npw = krd_words(static_cast<int32_t>(kPath.size()));

    ZRDINF(t, kOther, nu, nd, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(nu + nd, 0);

    // A marked record in a file of version "6-VE": status 3; of "6-AE": 0.
    close(t);
    // Changed while the file is closed, so the reopened table reads the mark from disk and not
    // from words it already holds.
    poke_word("rdinf", info + npw + 3, 1);
    reopen(t, "rdinf");
    ZRDINF(t, kPath, nu, nd, status);
    EXPECT_EQ(status, 3);
    // Set in the open table only; the mark on disk stays, and the version alone turns status 3
    // into 0.
    root(t, ROOT_VERS) = dirtest::text_word("6-AE");
    ZRDINF(t, kPath, nu, nd, status);
    EXPECT_EQ(status, 0);
}

TEST_F(RecioTest, RdinfDamagedDirectory) {
    Table& t = open("damaged");
    Parts p = parts(0, 0, 0, 7);
    ASSERT_EQ(put(t, kPath, p), 0);
    int32_t nu = 0, nd = 0, status = 0;
    // Called on the sound file just to learn where the record's INFO block lies.
    ZRDINF(t, kPath, nu, nd, status);
    const int32_t info = ifl(t, IFL_INFADR);
    close(t);
    // The word at INF_NPATH becomes 12 while the pathname has 30 characters, so the block no
    // longer agrees with the record looked for. The directory still leads to it, which is why this
    // is reported as damage and not as a missing record.
    poke_word("damaged", info + INF_NPATH - 1, 12);
    reopen(t, "damaged");
    ZRDINF(t, kPath, nu, nd, status);
    EXPECT_EQ(status, -1);
    const auto lines = messages();
    EXPECT_TRUE(any_line_has(lines, "KRD Data Base File is Damaged"));
    EXPECT_TRUE(any_line_has(lines, "occurring in function ZRDINF"));

    // A whole read of it finds nothing.
    bool found = true;
    EXPECT_TRUE(get(t, kPath, found).data.empty());
    EXPECT_FALSE(found);
}

// ---------------------------------------------------------------------------
// File options.

TEST_F(RecioTest, PseudoOption) {
    Table& t = open("setfi");
    Parts p = parts(0, 0, 0, 3);
    ASSERT_EQ(put(t, kPath, p), 0);
    int32_t status = 9;
    ZSETFI(t, "PSEUDO", kPath, 15, status);
    EXPECT_EQ(status, 0);
    // Closing and opening again shows that the 15 reached the file and not just the entry in
    // memory.
    close(t);
    reopen(t, "setfi");
    ASSERT_TRUE(find(t, kPath));
    EXPECT_EQ(krd_bin_word(KRDWRK.position + KRDWRK.NPW + BIN_PSEUDO), 15);
    // Lower case and four letters are enough for the option's name.
    ZSETFI(t, "pseu", kPath, 15, status);
    EXPECT_EQ(status, 0);
    ZSETFI(t, "PSEU", kOther, 15, status);
    EXPECT_EQ(status, -1);
}

TEST_F(RecioTest, MultiUserOptions) {
    Table& t = open("mult");
    int32_t status = 9;
    ASSERT_EQ(ifl(t, IFL_KMULT), 3);
    ZSETFI(t, "MULT", "", 2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ifl(t, IFL_KMULT), 2);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD--- File set to multi-user access, unit:" + padded(ifl(t, IFL_UNIT), 6)));
    KRDSET.MLEVEL = 6;
    ZSETFI(t, "MULT", "", 2, status);  // no longer single user
    EXPECT_EQ(status, -1);
    // 3 is the state the table started in, but it cannot be asked for: once shared, a table does
    // not go back to single user this way.
    ZSETFI(t, "MULT", "", 3, status);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(any_line_has(messages(), " ----ZSETFI - Invalid multi-user access:    3"));
    ZSETFI(t, "MULT", "", 1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ifl(t, IFL_KMULT), 1);
    EXPECT_EQ(ifl(t, IFL_RDONLY), 1);
}

TEST_F(RecioTest, ForcedMultiUserFlag) {
    Table& t = open("fmul");
    int32_t status = 9;
    ZSETFI(t, "FMUL", "on", 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ifl(t, IFL_FMUL), 1);
    // Forcing the flag also takes the table out of single-user access, from 3 to 2.
    EXPECT_EQ(ifl(t, IFL_KMULT), 2);
    // A word that is neither ON nor OFF leaves the flag as it was.
    ZSETFI(t, "FMUL", "MAYBE", 0, status);
    EXPECT_EQ(ifl(t, IFL_FMUL), 1);
    ZSETFI(t, "FMUL", "OFF", 0, status);
    EXPECT_EQ(ifl(t, IFL_FMUL), 0);

    // Read access has to be set first: the flag cannot be turned on for a read-only table, and the
    // status is the one a refused write gives.
    ZSETFI(t, "MULT", "", 1, status);
    ZSETFI(t, "FMUL", "ON", 0, status);
    EXPECT_EQ(status, kWriteReadOnly);
}

TEST_F(RecioTest, UnknownOptionAndClosedTable) {
    Table& t = open("unknown");
    KRDSET.MLEVEL = 6;
    int32_t status = 0;
    ZSETFI(t, "XYZW", "", 0, status);
    EXPECT_EQ(status, -20);
    EXPECT_TRUE(any_line_has(messages(), " ----ZSETFI - Unrecognized Setting: XYZW"));
    Table closed{};
    ZSETFI(closed, "PSEU", kPath, 1, status);
    // The -20 of the call before is replaced by 0, so for a closed table only the message tells
    // that nothing was set.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(any_line_has(messages(), " ----ZSETFI - Invalid call: ZAN-KRD File not opened"));
}

}  // namespace
}  // namespace reciotest
