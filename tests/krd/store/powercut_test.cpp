// The images a power cut may leave, built from a small record of changes:
// what a flush made durable is in every image, the rest in some and not in
// others, in the order made; writes torn at sector bounds; names made and
// removed durable only once their folder was flushed.
#include "powercut.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using powercut::Bytes;
using powercut::Image;
using powercut::Keep;
using powercut::Replay;

constexpr uint64_t kFile = 7;
constexpr uint64_t kJournal = 8;
const std::string kName = "/d/f.krd";
const std::string kJournalName = "/d/f.krd-journal";

Bytes filled(std::size_t n, int value) { return Bytes(n, static_cast<std::byte>(value)); }

FileEvent write(uint64_t file, int64_t offset, std::size_t n, int value, bool durable = false) {
    FileEvent e;
    e.file = file;
    e.offset = offset;
    e.bytes = filled(n, value);
    e.durable = durable;
    return e;
}
FileEvent flush(uint64_t file) {
    FileEvent e;
    e.kind = FileEventKind::kSync;
    e.file = file;
    return e;
}
FileEvent named(FileEventKind kind, const std::string& name, uint64_t file) {
    FileEvent e;
    e.kind = kind;
    e.name = name;
    e.file = file;
    return e;
}

// The file's bytes in the image, one value per sector (-1: past its end),
// and whether the journal is there.
std::vector<int> sectors(const Image& image) {
    std::vector<int> out;
    const Bytes& b = image.at(kName);
    for (std::size_t at = 0; at < 4 * 512; at += 512) out.push_back(at < b.size() ? static_cast<int>(b[at]) : -1);
    return out;
}

Replay two_sectors(std::vector<FileEvent> log) {
    return Replay({{kName, kFile, filled(1024, 1)}}, std::move(log));
}

// Writes before their file's flush are in every image; a flush of another
// file, or none, leaves a write in some images and not in others, and a
// durable write is in all.
TEST(PowerCutImages, AFlushMakesTheWritesBeforeItDurable) {
    const Replay r = two_sectors({write(kFile, 0, 512, 2), write(kJournal, 0, 10, 9, true), flush(kJournal),
                                  write(kFile, 512, 512, 3), flush(kFile), write(kFile, 0, 512, 4)});
    struct Case {
        std::size_t cut;
        std::size_t pending;
        std::set<std::vector<int>> images;
    };
    const auto cases = std::to_array<Case>({
        {0, 0, {{1, 1, -1, -1}}},
        {3, 1, {{1, 1, -1, -1}, {2, 1, -1, -1}}},
        {4, 2, {{1, 1, -1, -1}, {2, 1, -1, -1}, {1, 3, -1, -1}, {2, 3, -1, -1}}},
        {5, 0, {{2, 3, -1, -1}}},
        {6, 1, {{2, 3, -1, -1}, {4, 3, -1, -1}}},
    });
    for (const Case& c : cases) {
        std::set<std::vector<int>> got;
        for (const Keep& keep : r.choices(c.cut, 8, 20, 1)) {
            const Image image = r.image(c.cut, keep);
            got.insert(sectors(image));
            EXPECT_EQ(image.count(kJournalName), 0u) << c.cut;  // never named
        }
        EXPECT_EQ(got, c.images) << c.cut;
        EXPECT_EQ(r.pending(c.cut).size(), c.pending) << c.cut;
    }
}

// A write kept in part keeps whole sectors; a later write over the same
// sector wins when both are kept; a write past the end lengthens the file
// with zeros between.
TEST(PowerCutImages, WritesTearAtSectorBoundsInOrder) {
    const Replay r = two_sectors({write(kFile, 256, 1024, 5), write(kFile, 600, 4, 6), write(kFile, 1536, 512, 8)});
    // The first write covers sectors 0 (from byte 256), 1 and 2.
    const Image torn = r.image(3, {{1, 0, 1}, {1}, {0}});
    const Bytes& b = torn.at(kName);
    ASSERT_EQ(b.size(), 1280u);
    EXPECT_EQ(b[255], std::byte{1});
    EXPECT_EQ(b[256], std::byte{5});
    EXPECT_EQ(b[599], std::byte{1});
    EXPECT_EQ(b[600], std::byte{6});
    EXPECT_EQ(b[604], std::byte{1});
    EXPECT_EQ(b[1024], std::byte{5});
    const Image gap = r.image(3, {{0, 0, 0}, {0}, {1}});
    ASSERT_EQ(gap.at(kName).size(), 2048u);
    EXPECT_EQ(sectors(gap), (std::vector<int>{1, 1, 0, 8}));
    // Some choices drawn tear the first write.
    int torn_seen = 0;
    for (const Keep& keep : r.choices(3, 0, 40, 2))
        torn_seen += keep[0] != std::vector<char>(3, 0) && keep[0] != std::vector<char>(3, 1);
    EXPECT_GT(torn_seen, 0);
}

// A journal made, written durably and removed: its name is on disk once
// the folder was flushed after it was made; before, the image may lack it;
// its removal, not flushed, may or may not be on disk.
TEST(PowerCutImages, NamesAreDurableOnceTheirFolderIsFlushed) {
    FileEvent folder;
    folder.kind = FileEventKind::kSyncFolder;
    folder.name = "/d";
    const Replay r = two_sectors({named(FileEventKind::kCreate, kJournalName, kJournal),
                                  write(kJournal, 0, 100, 9, true), folder,
                                  named(FileEventKind::kRemove, kJournalName, kJournal)});
    const auto journal_states = [&](std::size_t cut) {
        std::set<std::size_t> sizes;  // 0: no journal
        for (const Keep& keep : r.choices(cut, 8, 0, 3)) {
            const Image image = r.image(cut, keep);
            sizes.insert(image.count(kJournalName) != 0 ? image.at(kJournalName).size() + 1 : 0);
        }
        return sizes;
    };
    EXPECT_EQ(journal_states(2), (std::set<std::size_t>{0, 101}));
    EXPECT_EQ(journal_states(3), (std::set<std::size_t>{101}));
    EXPECT_EQ(journal_states(4), (std::set<std::size_t>{0, 101}));
}

// Many changes pending: all, none, each lost alone and each run of the
// first ones, and the samples drawn; no choice twice, and the same ones on
// every run.
TEST(PowerCutImages, ManyPendingChangesAreSampledTheSameEachTime) {
    std::vector<FileEvent> log;
    for (int k = 0; k < 12; ++k) log.push_back(write(kFile, 512 * (k % 2), 512, 10 + k));
    const Replay r = two_sectors(log);
    const std::vector<Keep> a = r.choices(12, 6, 30, 4);
    EXPECT_EQ(a, r.choices(12, 6, 30, 4));
    EXPECT_EQ(std::set<Keep>(a.begin(), a.end()).size(), a.size());
    EXPECT_GE(a.size(), 24u);  // a run of all but the last is the last lost alone
    EXPECT_LE(a.size(), 1u + 12 + 12 + 30);
    EXPECT_EQ(sectors(r.image(12, a.front())), (std::vector<int>{20, 21, -1, -1}));
    EXPECT_EQ(r.choices(3, 6, 0, 4).size(), 8u);
}

}  // namespace
