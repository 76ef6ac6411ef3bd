/*
 * Tests the pair of routines that write and read label and item text in a record's user header.
 * The text, "LABEL:item; " after a four-digit count of the characters that follow, is packed four
 * characters to a 32-bit word. ZSTFH appends pairs and brings the count and the number of words in
 * use up to date; ZFHGET finds items by label or walks the pairs by position. The reading tests
 * mostly build their headers with ZSTFH, so they also check that the two agree, while malformed
 * headers are packed by hand.
 */
#include "krd/store/userheader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "krd/store/message_capture.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {

using Header = std::array<int32_t, 40>;

// The first n characters of the header's words.
std::string chars(const Header& h, int n) {
    std::string text(static_cast<std::size_t>(n), ' ');
    PCKTXT(h, 1, n, text, 1);
    return text;
}

// A header holding the given characters (count field included).
Header packed(std::string_view text) {
    // The header has 40 words, so text may run to 160 characters; words past the text stay zero.
    Header h{};
    TXTPCK(text, 1, static_cast<int>(text.size()), h, 1);
    return h;
}

int store(Header& h, int32_t& nheadu, std::vector<std::string_view> labels,
          std::vector<std::string_view> items, int32_t khead = 40) {
    // Starts at a value no test expects, so a status left unset shows up as a failure.
    int status = 99;
    ZSTFH(labels, items, static_cast<int32_t>(labels.size()), h, khead, nheadu, status);
    return status;
}

// ---------------------------------------------------------------- ZSTFH

TEST(Zstfh, AddsItemsAndUpdatesTheLength) {
    Header h{};
    int32_t nheadu = 0;
    EXPECT_EQ(store(h, nheadu, {"OFFSET"}, {" 1.5 "}), 0);
    // "OFFSET:1.5; " is 12 characters with the item's outer blanks dropped. With the count field
    // that makes 16 characters, hence 4 words.
    EXPECT_EQ(chars(h, 16), "0012OFFSET:1.5; ");
    EXPECT_EQ(nheadu, 4);

    EXPECT_EQ(store(h, nheadu, {" SHIFT"}, {"2"}), 0);
    EXPECT_EQ(chars(h, 25), "0021OFFSET:1.5; SHIFT:2; ");
    // 12 + 9 characters give a count of 21; the 25 characters in all round up to 7 words.
    EXPECT_EQ(nheadu, 7);

    EXPECT_EQ(store(h, nheadu, {"DATUM", "TRANSFORM"}, {"100.0", "LOG"}), 0);
    EXPECT_EQ(chars(h, 53), "0049OFFSET:1.5; SHIFT:2; DATUM:100.0; TRANSFORM:LOG; ");
    EXPECT_EQ(nheadu, 14);
}

// One refused call of ZSTFH. khead is the room in words given to that call only; the header it
// works on is first filled with the full 40.
struct StoreFailure {
    const char* what;
    std::vector<std::string_view> labels, items;
    int32_t khead;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoreFailure; failures then show the case's name instead of raw bytes.
void PrintTo(const StoreFailure& c, std::ostream* os) { *os << c.what; }

class ZstfhFailure : public ::testing::TestWithParam<StoreFailure> {};

// Every failure leaves the header reading as before: same length, same words in use.
TEST_P(ZstfhFailure, HeaderReadsAsBefore) {
    const StoreFailure& c = GetParam();
    Header h{};
    int32_t nheadu = 0;
    ASSERT_EQ(store(h, nheadu, {"OFFSET"}, {"1.5"}), 0);
    int status = 99;
    ZSTFH(c.labels, c.items, static_cast<int32_t>(c.labels.size()), h, c.khead, nheadu, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(chars(h, 4), "0012");
    EXPECT_EQ(nheadu, 4);
}

// In the blank rows the bad pair comes second, so a good first pair must not be left counted in
// the header. In "no room", adding "SHIFT:2; " would make 25 characters, 7 words against the 6
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZstfhFailure,
    ::testing::Values(StoreFailure{"blank label", {"A", "  "}, {"1", "2"}, 40, 1},
                      StoreFailure{"blank item", {"A", "B"}, {"1", " "}, 40, 2},
                      StoreFailure{"no room", {"SHIFT"}, {"2"}, 6, 3},
                      StoreFailure{"no items", {}, {}, 40, 5}));

TEST(Zstfh, RoomAndCountChecks) {
    Header h{};
    int32_t nheadu = 0;
    // OFFSET:1.5 needs 4 words.
    EXPECT_EQ(store(h, nheadu, {"OFFSET"}, {"1.5"}, 3), 3);
    EXPECT_EQ(nheadu, 0);

    Header bad = packed("AB12OFFSET:1.5; ");
    nheadu = 4;
    EXPECT_EQ(store(bad, nheadu, {"SHIFT"}, {"2"}), 4);
    EXPECT_EQ(chars(bad, 4), "AB12");

    // A length that 4 digits cannot hold is refused, whatever the room.
    std::vector<int32_t> big(3000, 0);
    // 4 + 9990 characters take 2499 words. Adding "OFFSET:2; " would bring the count to 10000,
    // five digits, though 3000 words have room for it; status 3 therefore comes from the count's
    // limit.
    std::string near_full = "9990" + std::string(9990, 'x');
    TXTPCK(near_full, 1, static_cast<int>(near_full.size()), big, 1);
    nheadu = 2499;
    int status = 99;
    const std::array<std::string_view, 1> label{"OFFSET"}, item{"2"};  // 9990 + 10
    ZSTFH(label, item, 1, big, 3000, nheadu, status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(nheadu, 2499);
    std::string count(4, ' ');
    PCKTXT(big, 1, 4, count, 1);
    EXPECT_EQ(count, "9990");
}

TEST(Zstfh, TraceAtLevelNine) {
    // The trace shows the item as the caller passed it, blanks included, while the header line
    // shows it trimmed.
    KrdMessageCapture messages(9);
    Header h{};
    int32_t nheadu = 0;
    ASSERT_EQ(store(h, nheadu, {"OFFSET"}, {" 1.5 "}), 0);
    EXPECT_EQ(messages.lines(),
              (std::vector<std::string>{
                  "    -----KRD---- Enter ZSTFH;  KHEADU:    40,  NHEADU:     0,  NITEM:     1",
                  " Number   1,  Label: OFFSET,  Item:  1.5 ",
                  "    ----Exit ZSTFH, STATUS:    0,  NHEAD:     4,  Header:",
                  " 0012OFFSET:1.5; ",
              }));
}

// ---------------------------------------------------------------- ZFHGET

struct Lookup {
    int status;
    std::vector<std::string> items;
};

// Looks up all the labels in one call and returns the items without trailing blanks. Items start
// as question marks, so one that is not found comes back empty only if ZFHGET blanks it.
Lookup lookup(const Header& h, int32_t nheadu, std::vector<std::string> labels, std::size_t item_size = 20) {
    std::vector<std::string> label_store = labels;
    std::vector<std::string> item_store(labels.size(), std::string(item_size, '?'));
    // The spans point into the strings of the two stores, so neither store may grow or be
    // reassigned before the call.
    std::vector<std::span<char>> lspan, ispan;
    for (auto& l : label_store) lspan.emplace_back(l);
    for (auto& i : item_store) ispan.emplace_back(i);
    int32_t position = 0;
    Lookup out;
    ZFHGET(lspan, ispan, static_cast<int32_t>(labels.size()), position, h, nheadu, out.status);
    for (auto& i : item_store) out.items.push_back(std::string(i.substr(0, i.find_last_not_of(' ') + 1)));
    return out;
}

class ZfhgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(store(h, nheadu, {"OFFSET", "SHIFT", "TRANSFORM"}, {"1.5", "2", "LOG:10"}), 0);
    }
    Header h{};
    int32_t nheadu = 0;
};

TEST_F(ZfhgetTest, LookupByLabel) {
    // Case matters and trailing blanks do not: "offset" finds nothing, "OFFSET  " finds 1.5. A
    // missing label leaves the status 0, and an item may itself contain a colon.
    const Lookup found = lookup(h, nheadu, {"SHIFT", "offset", "DATUM", "OFFSET  ", "TRANSFORM"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.items, (std::vector<std::string>{"2", "", "", "1.5", "LOG:10"}));

    const Lookup cut = lookup(h, nheadu, {"TRANSFORM"}, 3);
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.items[0], "LOG");
}

TEST_F(ZfhgetTest, PairsOneAfterTheOther) {
    FixedText<12> label, item;
    const std::array<std::span<char>, 1> labels{label.span()}, items{item.span()};
    std::vector<std::string> seen;
    int32_t position = 0;
    int status = 0;
    // An item count of 0 asks for the next pair, starting from position 0. The guard ends the loop
    // if position never turns -1; three pairs need three passes.
    for (int guard = 0; guard < 5 && position != -1; ++guard) {
        ZFHGET(labels, items, 0, position, h, nheadu, status);
        ASSERT_EQ(status, 0);
        seen.push_back(label.str() + "=" + std::string(item.trimmed()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"OFFSET      =1.5", "SHIFT       =2", "TRANSFORM   =LOG:10"}));
    EXPECT_EQ(position, -1);

    // The -1 that ends a walk is not a valid start: a caller must set position back to 0 to walk
    // again. A refused position is left as it was.
    for (int32_t bad : {-1, 999}) {
        position = bad;
        ZFHGET(labels, items, 0, position, h, nheadu, status);
        EXPECT_EQ(status, -2) << bad;
        EXPECT_EQ(position, bad);
    }
}

TEST(Zfhget, SinglePairEndsWithPositionMinusOne) {
    Header h{};
    int32_t nheadu = 0;
    ASSERT_EQ(store(h, nheadu, {"OFFSET"}, {" 1.5 "}), 0);
    FixedText<4> label, item;
    const std::array<std::span<char>, 1> labels{label.span()}, items{item.span()};
    int32_t position = 0;
    int status = 99;
    ZFHGET(labels, items, 0, position, h, nheadu, status);
    EXPECT_EQ(status, 2);  // OFFSET is cut to 4 characters
    EXPECT_EQ(label, "OFFS");
    EXPECT_EQ(item, "1.5");
    // The last pair and the -1 arrive in the same call, so a caller must use the pair before
    // testing position.
    EXPECT_EQ(position, -1);
}

TEST(Zfhget, BadHeaders) {
    struct Case {
        const char* what;
        Header h;
        int32_t nheadu;
        int status;
    };
    // The count of 12 needs 16 characters, 4 words, so 3 words are refused. A count of 66 needs 70
    // characters, which 18 words hold, so the last two rows pass that check and fail on the
    // 61-character label or item.
    const std::vector<Case> cases{
        {"no words", packed("0012OFFSET:1.5; "), 0, -1},
        {"count not a number", packed("00X2OFFSET:1.5; "), 4, -1},
        {"zero length", packed("0000"), 4, -2},
        {"fewer words than the length needs", packed("0012OFFSET:1.5; "), 3, -2},
        {"label of 61 characters", packed("0066" + std::string(61, 'L') + ":1; "), 18, 4},
        {"item of 61 characters", packed("0066L:" + std::string(61, 'I') + "; "), 18, 4},
    };
    for (const Case& c : cases) {
        std::string label = "OFFSET", item(8, '?');
        const std::array<std::span<char>, 1> labels{std::span<char>(label)}, items{std::span<char>(item)};
        int32_t position = 0;
        int status = 99;
        ZFHGET(labels, items, 1, position, c.h, c.nheadu, status);
        EXPECT_EQ(status, c.status) << c.what;
    }
}

TEST(Zfhget, ItemStoredLongerThanTheReaderTakesStopsEveryScan) {
    Header h{};
    int32_t nheadu = 0;
    const std::string long_item(61, 'V');
    ASSERT_EQ(store(h, nheadu, {"A", "B"}, {long_item, "2"}), 0);
    // B's own item is short, but the scan meets A's first and stops there, so one overlong item
    // also hides the pairs after it. ZSTFH stores such an item with status 0.
    EXPECT_EQ(lookup(h, nheadu, {"B"}).status, 4);
    EXPECT_EQ(lookup(h, nheadu, {"A"}).status, 4);
}

}  // namespace
