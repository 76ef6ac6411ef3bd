/*
 * Checks the lookup of compression settings for a pathname: which entry of a chained record
 * applies, and what it hands back. A test describes entries, record_of packs them into words,
 * file_with writes those words to a small file and points the table at them, and lookup runs
 * ZGETCI against that table. The order matters, since lookup uses whatever table file_with left in
 * the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "krd/kinds/compress.h"
#include "krd/store/krd_fixture.h"
#include "support/packed.h"

using ::testing::HasSubstr;

namespace {

// One entry of a compression-information record.
struct Entry {
    int method = 2;
    int base_flag = 0;   // 1: the base of word 2 is given
    int size_flag = 0;   // 2: two-byte codes
    // Stored with 50 added, so that a negative precision fits a byte: -2 goes in as 48.
    int precision = 0;
    float base = 0.0f;
    std::vector<std::pair<int, std::string>> patterns{};  // part number, pattern
    int words = 0;       // at least this many words
    int next = 0;        // position of the next entry; 0: the one that follows
};

// The record's words, entries one after another from position 1, the last
// pointing past the record's end. Bytes go in with the current byte order.
std::vector<int32_t> record_of(const std::vector<Entry>& entries) {
    std::vector<int32_t> rec;
    for (const Entry& e : entries) {
        // Positions count from 1, so word P holds the next position, word P + 1 the bits of the
        // base, and the packed bytes begin in word P + 2.
        const int P = static_cast<int>(rec.size()) + 1;
        std::vector<int> bytes{e.method, e.base_flag, e.size_flag, e.precision + 50,
                               static_cast<int>(e.patterns.size())};
        for (const auto& [part, text] : e.patterns) {
            bytes.push_back(part);
            bytes.push_back(static_cast<int>(text.size()));
            for (const char c : text) bytes.push_back(static_cast<unsigned char>(c));
        }
        // Two fixed words plus the bytes rounded up to whole words. One pattern @FLOW gives 5 + 2
        // + 5 = 12 bytes, so 2 + 3 = 5 words, and the next entry begins at position 6.
        const int words = std::max(e.words, 2 + static_cast<int>((bytes.size() + 3) / 4));
        rec.resize(rec.size() + static_cast<std::size_t>(words), 0);
        rec[static_cast<std::size_t>(P - 1)] = e.next != 0 ? e.next : P + words;
        rec[static_cast<std::size_t>(P)] = std::bit_cast<int32_t>(e.base);
        for (std::size_t b = 0; b < bytes.size(); ++b)
            PCKPUT(rec, (P + 1) * 4 + static_cast<int>(b) + 1, bytes[b]);
    }
    return rec;
}

constexpr int32_t kAddress = 128;  // the record starts at record 2 of the file

// The -5 presets are values no entry here supplies, so an output that still holds -5 was not set.
struct Result {
    int32_t method = -5;
    float base = -5.0f;
    bool base_given = false;
    bool two_byte = false;
    int32_t precision = -5;
};

class Getci : public krdtest::KrdFixture {
protected:
    // The byte order switch is global; it is put back so that a test stopping while it is -1 does
    // not affect the next one.
    void TearDown() override {
        BKDATW.IBSWAP = 0;
        KrdFixture::TearDown();
    }

    // A file holding the record (words stored reversed for the other byte
    // order) and an open table for it.
    void file_with(const std::vector<int32_t>& rec, bool swapped = false) {
        std::vector<std::array<int32_t, KRECL>> records(4);
        for (std::size_t i = 0; i < rec.size(); ++i) {
            const std::size_t w = static_cast<std::size_t>(kAddress - 1) + i;
            const int32_t v = swapped ? static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(rec[i]))) : rec[i];
            records[w / KRECL][w % KRECL] = v;
        }
        const int fd = make_file("c.krd", records);
        t_ = table(fd, 4 * KRECL + 1);
        ifl(t_, IFL_SWAP) = swapped ? 1 : 0;
        // Words 81 and 82 tell the lookup where the record is and how many words it has; a length
        // of 0 stands for a file without one.
        ifl(t_, 81) = kAddress;
        ifl(t_, 82) = static_cast<int32_t>(rec.size());
    }

    Result lookup(const std::string& a, const std::string& c, const std::string& f = "F",
                  int32_t precision = -5) {
        Result r;
        r.precision = precision;
        // The parts passed as constants are not what these tests vary. The precision goes in as
        // well as out, because -99 there asks for a literal search.
        ZGETCI(t_, a, "B", c, "01JAN2000", "1DAY", f, r.method, r.base, r.base_given, r.two_byte, r.precision);
        return r;
    }

    std::array<int32_t, IFL_CALLER_SIZE> t_{};
};

TEST_F(Getci, PartPatterns) {
    struct Case {
        std::string pattern, part;
        bool match;
    };
    // An @ in front finds the text anywhere in the part, an @ at the end compares the beginning.
    // With one at both ends the leading @ is an ordinary character, so @FLOW@ matches @FLOWS but
    // not FLOWS. An empty pattern matches a blank part and not X.
    const Case cases[] = {
        {"@FLOW", "DAILY FLOW RATE", true}, {"@FLOW", "FLOW", true},       {"@FLOW", "FLO", false},
        {"FLOW@", "FLOWS", true},           {"FLOW@", "FLOW", true},       {"FLOW@", "LOW FLOW", false},
        {"FLOWING@", "FLOW", false},        {"FLOW", "FLOW", true},        {"FLOW", "FLOWS", false},
        {"FLOW", "flow", false},            {"@", "ANYTHING", true},       {"", "", true},
        {"", "X", false},                   {"@FLOW@", "@FLOWS", true},    {"@FLOW@", "FLOWS", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern + " / " + k.part);
        file_with(record_of({{.method = 2, .base_flag = 1, .size_flag = 2, .precision = -2, .base = 3.5f,
                              .patterns = {{3, k.pattern}}}}));
        const Result r = lookup("A", k.part + std::string(64 - k.part.size(), ' '));
        if (k.match) {
            EXPECT_EQ(r.method, 2);
            EXPECT_EQ(r.precision, -2);
            EXPECT_TRUE(r.two_byte);
            EXPECT_TRUE(r.base_given);
            EXPECT_EQ(r.base, 3.5f);
        } else {
            // Without an applying entry the method becomes 0 and the precision keeps what the
            // caller passed.
            EXPECT_EQ(r.method, 0);
            EXPECT_EQ(r.precision, -5);
            EXPECT_FALSE(r.base_given);
        }
    }
}

TEST_F(Getci, FirstApplyingEntryOfTheChain) {
    file_with(record_of({
        {.method = 0},                                               // passed over
        {.method = 4, .patterns = {{1, "OTHER"}}},                   // part A differs
        {.method = 1, .patterns = {{3, "NOPE"}, {3, "FLOW"}}},       // the later pattern counts
        {.method = 3, .precision = 1},
    }));
    Result r = lookup("A", "FLOW");
    EXPECT_EQ(r.method, 1);
    EXPECT_EQ(r.precision, -5);  // only methods 2 and 3 set the delta settings
    r = lookup("A", "STAGE");
    EXPECT_EQ(r.method, 3);
    EXPECT_EQ(r.precision, 1);
    EXPECT_FALSE(r.two_byte);
    EXPECT_FALSE(r.base_given);
    EXPECT_EQ(r.base, -5.0f);
}

TEST_F(Getci, LiteralModeGivesThePosition) {
    const std::vector<int32_t> rec = record_of({{.method = 2, .patterns = {{3, "@FLOW"}}}, {.method = 5}});
    file_with(rec);
    EXPECT_EQ(lookup("A", "@FLOW", "F", -99).precision, 1);
    // Taken literally, @FLOW does not match DAILY FLOW, so the second entry applies; its position
    // is the next word of the first entry, here 6.
    const Result r = lookup("A", "DAILY FLOW", "F", -99);
    EXPECT_EQ(r.method, 5);
    EXPECT_EQ(r.precision, rec[0]);
}

TEST_F(Getci, EntriesBeyondTheCache) {
    // The entries begin at positions 1, 71 and 91, so the walk has to go deep into the 120-word
    // record to reach the one that matches.
    file_with(record_of({{.method = 2, .patterns = {{1, "NO"}}, .words = 70},
                         {.method = 2, .patterns = {{1, "NO"}}, .words = 20},
                         {.method = 4, .patterns = {{6, "F"}}, .words = 30}}));
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(lookup("A", "C").method, 4);
        EXPECT_EQ(ifl(t_, IFL_COMPR), 0);  // emptied after it moved
    }
}

TEST_F(Getci, DamagedRecordsEndWithoutAnswer) {
    // A chain pointing back to itself ends the walk.
    file_with(record_of({{.method = 0, .next = 1}, {.method = 2}}));
    EXPECT_EQ(lookup("A", "C").method, 0);
    // A pattern running past its entry makes the entry not apply.
    std::vector<int32_t> rec = record_of({{.method = 2, .patterns = {{3, "C"}}}, {.method = 4}});
    // The entry's bytes begin at number 9: five fixed ones, the part number at 14 and the text
    // length at 15. A length of 64 runs far past this 4-word entry.
    PCKPUT(rec, 2 * 4 + 7, 64);
    file_with(rec);
    EXPECT_EQ(lookup("A", "C").method, 4);
    // A part number outside 1 to 6 likewise.
    rec = record_of({{.method = 2, .patterns = {{7, "C"}}}, {.method = 4}});
    file_with(rec);
    EXPECT_EQ(lookup("A", "C").method, 4);
}

TEST_F(Getci, FileWithoutRecord) {
    file_with({});
    // A stale cache mark; the lookup must clear it even though there is no record to load.
    ifl(t_, IFL_COMPR) = 99;
    KRDSET.MLEVEL = 10;
    EXPECT_EQ(lookup("A", "C").method, 0);
    EXPECT_EQ(ifl(t_, IFL_COMPR), 0);
    EXPECT_THAT(messages(), HasSubstr("    ----KRD--- Entering ZGETCI\n"
                                      "    ----KRD--- Exiting ZGETCI;  JCOMP:   0,   Position:   0\n"));
}

TEST_F(Getci, FileOfTheOtherByteOrder) {
    // The bytes are packed under the other order, and the switch returns to 0 before file_with
    // reverses whole words and the lookup runs.
    BKDATW.IBSWAP = -1;
    const std::vector<int32_t> rec = record_of({{.method = 2, .base_flag = 1, .precision = 3, .base = 2.25f,
                                                 .patterns = {{3, "FLOW@"}}}});
    BKDATW.IBSWAP = 0;
    file_with(rec, true);
    const Result r = lookup("A", "FLOWS");
    EXPECT_EQ(r.method, 2);
    EXPECT_EQ(r.precision, 3);
    EXPECT_EQ(r.base, 2.25f);
    EXPECT_EQ(BKDATW.IBSWAP, 0);
}

}  // namespace
