/*
 * Checks where ZDTYPE takes a record's data type from: the stored type when the record exists, a
 * guess from the pathname when it does not. A type of 0 in the bin entry gives way to the one in
 * the INFO block. Outputs are preset to values the test does not expect, so a result left unset
 * shows.
 */
#include "krd/store/dtype.h"

#include <gtest/gtest.h>

#include <string>

#include "recio_fixture.h"

namespace reciotest {
namespace {

struct Guess {
    std::string path;
    int32_t type;
    std::string code;
};

class DtypeGuessTest : public RecioTest, public ::testing::WithParamInterface<Guess> {};

TEST_P(DtypeGuessTest, MissingRecordIsGuessedFromThePathname) {
    const Guess g = GetParam();
    Table& t = open("guess");
    int32_t ndata = 9;
    bool found = true;
    // Wider than a code and filled with x, so characters left behind the code would fail the
    // comparison.
    FixedText<8> code("xxxxxxxx");
    int32_t type = -5;
    ZDTYPE(t, g.path, ndata, found, code.span(), type);
    EXPECT_FALSE(found);
    EXPECT_EQ(ndata, 0);
    EXPECT_EQ(type, g.type);
    EXPECT_EQ(code.view(), FixedText<8>(g.code).view());
}

// The fifth part of the pathname decides: an interval such as 1HOUR gives 100, one led by IR- or ~
// gives 110. A fourth part starting with TS- adds 1, giving 101 or 111. Lower case and trailing
// blanks make no difference.
INSTANTIATE_TEST_SUITE_P(
    Guesses, DtypeGuessTest,
    ::testing::Values(Guess{"/A/B/C//1HOUR/F/", 100, "RTS"}, Guess{"/A/B/C//IR-MONTH/F/", 110, "ITS"},
                      Guess{"/A/B/C/TS-JAN/1DAY/F/", 101, "RTP"}, Guess{"/A/B/C/TS-X/IR-YEAR/F/", 111, "ITP"},
                      Guess{"/A/B/C//1MIN/F/", 100, "RTS"}, Guess{"/A/B/C//ABC/F/", 0, "UND"},
                      Guess{"/A/B/C/TS-X/ABC/F/", 0, "UND"}, Guess{"/A/B/C/TS-X/WEEKS/F/", 1, "UND"},
                      Guess{"/A/B/C//~1HOUR/F/", 110, "ITS"}, Guess{"/a/b/c/ts-x/1day/f/", 101, "RTP"},
                      Guess{"/A/B/C/TS-X/1DAY", 0, "UND"}, Guess{"/A/B/C//1HOUR/F/   ", 100, "RTS"}));

TEST_F(RecioTest, StoredRecordsGiveTheirStoredType) {
    Table& t = open("stored");
    Parts p = parts(0, 0, 0, 12);
    // By pathname alone these three would be guessed as 110, 100 and 100, so a guess in place of
    // the stored type would show, even for the stored 0.
    ASSERT_EQ(put(t, "/A/B/PD//IR-MONTH/F/", p, 205), 0);
    ASSERT_EQ(put(t, "/A/B/ODD//1HOUR/F/", p, 999), 0);
    ASSERT_EQ(put(t, "/A/B/ZERO//1HOUR/F/", p, 0), 0);

    for (const auto& [path, type, code] : {std::tuple{"/A/B/PD//IR-MONTH/F/", 205, "PDD"},
                                           std::tuple{"/A/B/ODD//1HOUR/F/", 999, "UND"},
                                           std::tuple{"/A/B/ZERO//1HOUR/F/", 0, "UND"}}) {
        int32_t ndata = 0;
        bool found = false;
        FixedText<3> got;
        int32_t number = -1;
        ZDTYPE(t, path, ndata, found, got.span(), number);
        EXPECT_TRUE(found) << path;
        EXPECT_EQ(ndata, 12) << path;
        EXPECT_EQ(number, type) << path;
        EXPECT_EQ(got.view(), std::string_view(code)) << path;
    }
}

TEST_F(RecioTest, EntryOfTypeZeroTakesTheInfoBlocksType) {
    Table& t = open("infotype");
    Parts p = parts(0, 0, 0, 4);
    const std::string_view path = "/A/B/C//1HOUR/F/";
    ASSERT_EQ(put(t, path, p, 0), 0);
    int32_t nu = 0, nd = 0, status = 0;
    ZRDINF(t, path, nu, nd, status);
    const int32_t info = ifl(t, IFL_INFADR);
    // Closed before the word is changed on disk, so that the reopened table reads the new value.
    close(t);
    // The pathname has 16 characters and fills 4 words, so the type lies at info + 4 + INF_DTYPE -
    // 1. Only the INFO block changes; the bin entry keeps 0.
    poke_word("infotype", info + krd_words(static_cast<int32_t>(path.size())) + INF_DTYPE - 1, 105);
    reopen(t, "infotype");
    int32_t ndata = 0, type = 0;
    bool found = false;
    FixedText<3> code;
    ZDTYPE(t, path, ndata, found, code.span(), type);
    EXPECT_TRUE(found);
    EXPECT_EQ(type, 105);
    EXPECT_EQ(code.view(), "RTD");
}

TEST_F(RecioTest, DtypeOnATableNotOpen) {
    // An all-zero table that ZOPEN has not filled.
    Table t{};
    int32_t ndata = 3, type = 3;
    bool found = true;
    FixedText<3> code;
    ZDTYPE(t, "/A/B/C//1HOUR/F/", ndata, found, code.span(), type);
    EXPECT_FALSE(found);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(code.view(), "UND");
    EXPECT_TRUE(any_line_has(messages(), "KRD File Not Opened"));
}

}  // namespace
}  // namespace reciotest
