/*
 * Puts keywords to krd_record_inquiry after records were written, read, missed or deleted, and
 * compares the number or text that comes back. The answers about a record follow the last write or
 * lookup on the table, so the order of calls within a test matters: a find that fails in between
 * turns a tag into blanks. Settings made with ZSET have to come before the put that stores them.
 */
#include "krd/store/recinq.h"

#include <gtest/gtest.h>

#include <string>

#include "krd/store/inquire.h"
#include "recio_fixture.h"

namespace reciotest {
namespace {

constexpr std::string_view kPath = "/BASIN/LOC/STAGE-FLOW///RATING/";

class RecinqTest : public RecioTest {
protected:
    struct Reply {
        bool known;
        int32_t number;
        std::string text;
    };
    static Reply ask(Table& t, std::string_view keyword, std::size_t width = 12) {
        // Text and number start at values no answer uses, so a test can tell an output left alone
        // (question marks, -77) from one filled with blanks or 0.
        std::string text(width, '?');
        int32_t number = -77;
        const bool known = krd_record_inquiry(t, keyword, text, number);
        return {known, number, text};
    }
};

TEST_F(RecinqTest, LastRecordAfterAWrite) {
    Table& t = open("inq");
    ZSET("PROG", "TESTPGM", 0);
    ZSET("PREC", "", 3);
    ZSET("QUAL", "", 1);
    ZSET("TAG", "MYTAG", 0);
    ZSET("RVER", "", 5);
    Parts p = parts(11, 0, 0, 8);
    ASSERT_EQ(put(t, kPath, p, 205), 0);
    bool found = false;
    get(t, kPath, found);
    ASSERT_TRUE(found);

    EXPECT_EQ(ask(t, "PREC").number, 3);
    EXPECT_EQ(ask(t, "RDAT").text, std::string(KRDSET.run_date.view().substr(0, 7)) + "     ");
    EXPECT_EQ(ask(t, "RTIM").text, std::string(KRDSET.run_time.view().substr(0, 8)) + "    ");
    // Six characters of the program name are kept: TESTPGM comes back as TESTPG, then six blanks
    // to fill the caller's 12.
    EXPECT_EQ(ask(t, "PROG").text, "TESTPG      ");
    EXPECT_EQ(ask(t, "RVER").number, 5);
    EXPECT_EQ(ask(t, "QUAL").number, 1);
    EXPECT_EQ(ask(t, "FLAG").number, 1);
    EXPECT_EQ(ask(t, "TAG").text, "MYTAG       ");
    EXPECT_EQ(ask(t, "TAGX", 4).text, "MYTA");  // any fourth character; cut to the caller's text

    // The file inquiry routine hands these keywords on.
    std::string via(8, ' ');
    int32_t version = 0;
    ZINQIR(t, "RVER", via, version);
    EXPECT_EQ(version, 5);

    // Keywords that name only a number leave the text, and the other way round.
    const Reply prec = ask(t, "PREC");
    EXPECT_EQ(prec.text, std::string(12, '?'));
    EXPECT_EQ(ask(t, "PROG").number, -77);

    // "TYPE" is answered from the same lookup.
    std::string code(3, ' ');
    int32_t type = 0;
    ZINQIR(t, "TYPE", code, type);
    EXPECT_EQ(type, 205);
    EXPECT_EQ(code, "PDD");

    // An overwrite raises the version.
    ASSERT_EQ(put(t, kPath, p, 205), 0);
    get(t, kPath, found);
    EXPECT_EQ(ask(t, "RVER").number, 6);
}

TEST_F(RecinqTest, TagOfACounterTagAndNoEntry) {
    Table& t = open("tags");
    Parts p = parts(0, 0, 0, 2);
    ASSERT_EQ(put(t, kPath, p), 0);
    EXPECT_EQ(ask(t, "TAG ").text, "T1          ");  // the entry just written
    // The failed lookup replaces the entry of the record just written, so the same keyword now
    // gives 12 blanks instead of T1.
    EXPECT_FALSE(find(t, "/NO/SUCH/RECORD////"));
    EXPECT_EQ(ask(t, "TAG ").text, std::string(12, ' '));
}

TEST_F(RecinqTest, PrecisionNeedsAnInfoBlock) {
    Table& t = open("prec");
    KRDWRK.info.fill(0);
    EXPECT_EQ(ask(t, "PREC").number, 0);
}

TEST_F(RecinqTest, DeletedRecordsAreCounted) {
    Table& t = open("dele");
    Parts p = parts(0, 0, 0, 2);
    for (const std::string_view path : {"/A/B/ONE////", "/A/B/TWO////", "/A/B/THREE////"}) ASSERT_EQ(put(t, path, p), 0);
    EXPECT_EQ(ask(t, "DELE").number, 0);
    ASSERT_TRUE(remove(t, "/A/B/ONE////"));
    ASSERT_TRUE(remove(t, "/A/B/THREE////"));
    EXPECT_EQ(ask(t, "DELETED").number, 2);
}

TEST_F(RecinqTest, CpddChecksTheFile) {
    Table& t = open("cpdd");
    ZMULTU(t, true, true);
    // The root goes to disk with 6-NA, then the open table alone is given version number 100 * 78
    // + 65 = 7865. The inquiry must rewrite the word on disk as 6-OA, and it returns no number
    // although the keyword is known.
    root(t, ROOT_VERS) = dirtest::text_word("6-NA");
    krd_write_root(t, false);
    ZMULTU(t, false, true);
    ifl(t, IFL_VERSION) = 100 * 'N' + 'A';
    const Reply r = ask(t, "CPDD");
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.number, -77);
    EXPECT_EQ(disk_word("cpdd", ROOT_VERS), dirtest::text_word("6-OA"));
}

TEST_F(RecinqTest, OtherKeywordsAreNotRecordInquiries) {
    Table& t = open("other");
    // TA and PRE are beginnings of real keywords: three letters are the least for TAG, and PRE is
    // one short of PREC.
    for (const std::string_view k : {"UNIT", "TA", "abcd", "PRE", ""}) {
        const Reply r = ask(t, k);
        EXPECT_FALSE(r.known) << k;
        EXPECT_EQ(r.number, -77) << k;
        EXPECT_EQ(r.text, std::string(12, '?')) << k;
    }
}

}  // namespace
}  // namespace reciotest
