/*
 * Exercises tag searches by ZTAGPA over small KRD files, with results taken either into arrays or
 * as lines on a unit. Fixture helpers write tagged records, run both forms of search and build
 * tag-index blocks by hand. The tests check matching, result order and the limit on tags. The last
 * one damages the index and bin chains and expects an error code; its bin words are changed on
 * disk between a close and a reopen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "krd/kinds/tagsearch.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/layout.h"
#include "support/packed.h"
#include "support/units.h"
#include "unit_lines.h"

using ::testing::ElementsAre;

namespace {

using dirtest::Table;

constexpr int kOutUnit = 61;

// The result of a search into arrays.
struct Found {
    // Counts matched requests, not distinct records: a tag asked for twice counts twice.
    int32_t count = 0;
    // One length per requested tag, in request order; 0 marks a tag that was not found.
    std::vector<int32_t> lengths;
    std::vector<std::string> paths;
};

class TagSearchTest : public dirtest::DirectoryTest {
protected:
    // A record of the pathname with the tag.
    static void tagged(Table& t, std::string_view path, std::string_view tag) {
        // The tag goes in as a setting before the write, because write takes only the pathname and
        // a size.
        ZSET("TAG", tag, 0);
        write(t, path, 3);
    }
    static Found search(Table& t, const std::vector<std::string_view>& tags) {
        Found f;
        // The presets -1 and '#' differ from what a search stores, so a slot it left alone can be
        // told apart. A tag not found gets length 0 and keeps its '#' text.
        f.lengths.assign(tags.size(), -1);
        f.paths.assign(tags.size(), std::string(30, '#'));
        std::vector<std::span<char>> spans;
        // The spans point into the strings of f.paths, so those must not be resized until ZTAGPA
        // has returned.
        for (auto& p : f.paths) spans.emplace_back(p.data(), p.size());
        ZTAGPA(t, 0, tags, static_cast<int32_t>(tags.size()), spans, f.lengths, f.count);
        // Cuts the blank padding. For an all-blank path, npos + 1 wraps to 0 and the whole text is
        // erased.
        for (auto& p : f.paths) p.erase(p.find_last_not_of(' ') + 1);
        return f;
    }
    // The lines a search writes on a unit.
    static std::vector<std::string> search_to_unit(Table& t, const std::vector<std::string_view>& tags) {
        unit_open_memory(kOutUnit);
        // Two earlier lines are put on the unit so that callers can see the search replace them
        // rather than append.
        unit_write(kOutUnit, "old line 1");
        unit_write(kOutUnit, "old line 2");
        std::vector<int32_t> lengths(tags.size());
        int32_t count = 0;
        ZTAGPA(t, kOutUnit, tags, static_cast<int32_t>(tags.size()), {}, lengths, count);
        std::vector<std::string> lines = read_unit_lines(kOutUnit);
        unit_close(kOutUnit);
        return lines;
    }
    // Adds a tag-index block of (tag, hash code) entries at the end of the
    // file, its next-block word `next` (0: none; -1: the block itself).
    static int32_t add_index(Table& t, const std::vector<std::pair<std::string_view, int32_t>>& entries,
                             int32_t next = 0) {
        ZMULTU(t, true, true);
        // The new block starts at the present file size, which then grows by KRECL. The root is
        // written before the closing ZMULTU call.
        const int32_t address = root(t, ROOT_FSIZE);
        std::array<int32_t, KRECL> block{};
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // Entry e keeps its packed tag in words 2 + 3e and 3 + 3e and its hash code in word 4
            // + 3e; for e = 1 these are 5, 6 and 7. The last word of the block is kept for the
            // next-block address, so entries must end before it.
            TXTPCK(FixedText<8>(entries[e].first).view(), 1, 8, std::span<int32_t>(block).subspan(2 + 3 * e, 2), 1);
            block[4 + 3 * e] = entries[e].second;
        }
        block[KRECL - 1] = next < 0 ? address : next;
        ZPTREC(t, block, KRECL, address, false);
        root(t, ROOT_FSIZE) = address + KRECL;
        root(t, ROOT_TAGIDX) = address;
        krd_write_root(t, false);
        ZMULTU(t, false, true);
        return address;
    }
    // The code depends on the table's own ROOT_MAXHASH, so it must be computed from the file whose
    // index will hold it.
    static int32_t hash_of(Table& t, std::string_view path) {
        int32_t h = 0;
        ZHASH(path, static_cast<int32_t>(path.size()), root(t, ROOT_MAXHASH), h);
        return h;
    }
};

TEST_F(TagSearchTest, FindsRecordsByTag) {
    Table& t = open("tags");
    tagged(t, "/A/B/ONE///F/", "TAGA");
    tagged(t, "/A/B/TWO///F/", "TAGB");
    tagged(t, "/A/B/THREE///F/", "tagc");
    // Tags match by case and on their first eight characters: TAGC misses the record tagged tagc,
    // while "tagc    extra" finds it. The count of 4 is TAGB twice, TAGA and that last one.
    const Found f = search(t, {"TAGB", "TAGB", "NOPE", "TAGA", "TAGC", "tagc    extra"});
    EXPECT_EQ(f.count, 4);
    EXPECT_THAT(f.lengths, ElementsAre(13, 13, 0, 13, 0, 15));
    EXPECT_EQ(f.paths[0], "/A/B/TWO///F/");
    EXPECT_EQ(f.paths[1], "/A/B/TWO///F/");
    EXPECT_EQ(f.paths[2], std::string(30, '#'));
    EXPECT_EQ(f.paths[3], "/A/B/ONE///F/");
    EXPECT_EQ(f.paths[5], "/A/B/THREE///F/");
    EXPECT_EQ(search(t, {}).count, 0);
}

TEST_F(TagSearchTest, DeletedEntryIsPassedOver) {
    Table& t = open("deleted");
    tagged(t, "/A/B/OLD///F/", "DUP");
    ASSERT_TRUE(remove(t, "/A/B/OLD///F/"));
    EXPECT_EQ(search(t, {"DUP"}).count, 0);
    tagged(t, "/A/B/NEW///F/", "DUP");
    const Found f = search(t, {"DUP"});
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.paths[0], "/A/B/NEW///F/");
}

TEST_F(TagSearchTest, FindsWrittenOnAUnit) {
    Table& t = open("unit");
    tagged(t, "/A/B/ONE///F/", "T1");
    tagged(t, "/A/B/TWO///F/", "T2");
    tagged(t, "/A/B/SIX///F/", "T3");
    const std::vector<std::string> lines = search_to_unit(t, {"T1", "T2", "T3"});
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> numbers;
    for (const std::string& l : lines) numbers.push_back(l.substr(0, 6));
    EXPECT_THAT(numbers, ElementsAre("     1", "     2", "     3"));
    EXPECT_THAT(lines, ::testing::Contains("     2  T2          /A/B/TWO///F/"));
    // A search that finds nothing leaves one blank line.
    EXPECT_THAT(search_to_unit(t, {"NONE"}), ElementsAre(" "));
}

TEST_F(TagSearchTest, TooManyTags) {
    Table& t = open("many");
    // One more than the limit of 50, so the whole search is refused with a count of 0.
    const std::vector<std::string_view> tags(51, "X");
    const Found f = search(t, tags);
    EXPECT_EQ(f.count, 0);
    const auto lines = messages();
    EXPECT_TRUE(any_line_has(lines, " -----KRD***  ZGETPA;  Error:  Too Many Tags Provided ***"));
    EXPECT_TRUE(any_line_has(lines, " Number Given:   51,   Maximum:   50"));
}

// A tag named by the tag index is found through its hash code's bins before
// the full scan runs, so it comes first.
TEST_F(TagSearchTest, TagIndexIsConsultedFirst) {
    for (const bool stable : {false, true}) {
        SCOPED_TRACE(stable);
        Table& t = open(stable ? "stable" : "dynamic", 1, stable);
        tagged(t, "/A/B/FIRST///F/", "FIRST");
        tagged(t, "/A/B/SECOND///F/", "SECOND");
        const std::vector<std::string> plain = search_to_unit(t, {"FIRST", "SECOND"});
        ASSERT_EQ(plain.size(), 2u);
        // The one the full scan meets second.
        const bool second_is_later = plain[1].find("SECOND") != std::string::npos;
        // Indexing the tag that came second makes the order change visible; indexing the first
        // would prove nothing.
        const std::string_view later = second_is_later ? "SECOND" : "FIRST";
        const std::string_view later_path = second_is_later ? "/A/B/SECOND///F/" : "/A/B/FIRST///F/";
        // The unrelated OTHER entry comes first, so the lookup has to go past an entry that does
        // not match.
        add_index(t, {{"OTHER", 1}, {later, hash_of(t, later_path)}});
        const std::vector<std::string> indexed = search_to_unit(t, {"FIRST", "SECOND"});
        ASSERT_EQ(indexed.size(), 2u);
        EXPECT_NE(indexed[0].find(later), std::string::npos);
        const Found f = search(t, {"FIRST", "SECOND"});
        // Array results follow the order of the request, whichever record was met first.
        EXPECT_EQ(f.paths, (std::vector<std::string>{"/A/B/FIRST///F/", "/A/B/SECOND///F/"}));
    }
}

// Damaged chains end the search as a damaged file instead of looping.
TEST_F(TagSearchTest, DamagedChainsEndWithAnError) {
    Table& t = open("damaged");
    tagged(t, "/A/B/ONE///F/", "T1");
    // A tag index that leads back to itself.
    add_index(t, {{"ELSE", 1}}, -1);
    // T1 is not in the index block, so the search follows its next-block word, which leads back to
    // the same block.
    EXPECT_EQ(search(t, {"T1"}).count, 0);
    EXPECT_TRUE(any_line_has(messages(), " -----KRD***  Error:  KRD Data Base File is Damaged ***"));
    EXPECT_EQ(KRDSET.first_error, kErrDamaged);

    // Bin blocks that lead back to the first one.
    KRDSET.first_error = 0;
    Table& u = open("loop");
    tagged(u, "/A/B/ONE///F/", "T1");
    // Address of the last bin in the first block: with 4 bins it would lie 3 * KBINSZ past the
    // first. The last word of that bin links to the next bin block.
    const int32_t last_bin = root(u, ROOT_BIN1) + (root(u, ROOT_BINBLK) - 1) * KBINSZ;
    const int32_t bin1 = root(u, ROOT_BIN1);
    close(u);
    poke_word("loop", last_bin + KBINSZ - 1, bin1);
    reopen(u, "loop");
    // A tag that no record has forces the search through the whole chain, and so into the loop.
    EXPECT_EQ(search(u, {"NOT THERE"}).count, 0);
    EXPECT_EQ(KRDSET.first_error, kErrDamaged);

    // An entry whose pathname length no bin can hold.
    KRDSET.first_error = 0;
    close(u);
    poke_word("loop", last_bin + KBINSZ - 1, 0);
    reopen(u, "loop");
    // With the link back to 0 the search works again, so the failure below can come only from the
    // changed length.
    ASSERT_EQ(search(u, {"T1"}).count, 1);
    close(u);
    for (int32_t b = 0; b < KRDSIZ[0].bins_per_block; ++b) {
        const int32_t address = bin1 + b * KBINSZ;
        // Only bins whose first word marks an entry in use are changed; the word after it holds
        // the pathname length.
        if (disk_word("loop", address) == kStatInUse) poke_word("loop", address + 1, 999);
    }
    reopen(u, "loop");
    EXPECT_EQ(search(u, {"T1"}).count, 0);
    EXPECT_EQ(KRDSET.first_error, kErrDamaged);
}

}  // namespace
