// The journal's tests: a file of four records, the update the tests cut
// off in a child process (an overwrite in place, a move, an addition, as one
// update), and what a reader finds of it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "file_counts.h"
#include "krd/store/journal.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/update.h"
#include "recio_fixture.h"
#include "support/faultseam.h"
#include "support/filehandle.h"
#include "support/platform.h"
#include "krd/store/zopen.h"

namespace journaltest {

using dirtest::Table;
using reciotest::Parts;

inline std::string path_of(int k) { return "/JOURNAL/LOC" + std::to_string(k) + "/FLOW//1HOUR/OBS/"; }

class Journal : public reciotest::RecioTest {
protected:
    void TearDown() override {
        set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
        RecioTest::TearDown();
    }

    std::string krd(std::string_view name) const { return file_name(std::string(name) + ".krd"); }
    std::string journal(std::string_view name) const { return krd(name) + "-journal"; }
    bool has_journal(std::string_view name) const { return std::filesystem::exists(journal(name)); }
    int64_t journal_size(std::string_view name) const {
        return has_journal(name) ? static_cast<int64_t>(std::filesystem::file_size(journal(name))) : -1;
    }

    static std::vector<int32_t> data_of(Table& t, std::string_view path) {
        bool found = false;
        Parts p = get(t, path, found, 1000);
        return found ? p.data : std::vector<int32_t>{};
    }

    // A file of records path_of(0..3), 300 words from 100 x k, closed.
    void four_records(std::string_view name) {
        Table& t = open(name, 1);
        for (int k = 0; k < 4; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 300, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
        }
        close(t);
    }

    // The update the children make: record 1 overwritten in place, record 2
    // moved (longer), record 9 added, as one update.
    static void update(Table& t) {
        const KrdUpdate whole(t, {.whole = true});
        Parts in_place = reciotest::parts(0, 0, 0, 300, 50000);
        Parts moved = reciotest::parts(0, 0, 0, 600, 60000);
        Parts added = reciotest::parts(0, 0, 0, 100, 70000);
        put(t, path_of(1), in_place);
        put(t, path_of(2), moved);
        put(t, path_of(9), added);
    }

    // A journal whole and sound (its format's check passes).
    bool journal_sound(std::string_view name) const {
        if (!has_journal(name)) return false;
        std::ifstream in(journal(name), std::ios::binary);
        const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        KrdJournal j;
        std::string why;
        return krd_journal_parse(std::as_bytes(std::span(raw)), j, why) == KrdJournalFound::kJournal;
    }

    // A journal cut off in its own write waits for the file's next update,
    // which removes it (and says so).
    void next_update_removes_journal(std::string_view name, const std::string& where) {
        if (!has_journal(name)) return;
        EXPECT_FALSE(journal_sound(name)) << where;
        Table& t = open(name, 0);
        messages();
        Parts p = reciotest::parts(0, 0, 0, 10, 4000);
        EXPECT_EQ(put(t, path_of(7), p), 0) << where;
        EXPECT_TRUE(any_line_has(messages(), "This update removes it")) << where;
        close(t);
        EXPECT_FALSE(has_journal(name)) << where;
    }

    // The file holds the old version or the new one, whole (and `extra`
    // records stored since).
    void whole(Table& t, bool must_be_new, const std::string& where, std::size_t extra = 0) {
        const std::vector<int32_t> one = data_of(t, path_of(1));
        const std::vector<int32_t> two = data_of(t, path_of(2));
        const std::vector<int32_t> nine = data_of(t, path_of(9));
        const bool old = one == reciotest::run(300, 100) && two == reciotest::run(300, 200) && nine.empty();
        const bool fresh = one == reciotest::run(300, 50000) && two == reciotest::run(600, 60000) &&
                           nine == reciotest::run(100, 70000);
        EXPECT_TRUE(old || fresh) << where << ": " << one.size() << " " << two.size() << " " << nine.size();
        EXPECT_TRUE(fresh || !must_be_new) << where;
        EXPECT_EQ(data_of(t, path_of(0)), reciotest::run(300, 0)) << where;
        EXPECT_EQ(data_of(t, path_of(3)), reciotest::run(300, 300)) << where;
        EXPECT_EQ(list(t, "").size(), (fresh ? 5u : 4u) + extra) << where;
    }

    // Runs the update in a child that crashes at its nth write call (or is
    // cut there after `cut` bytes); its exit status.
    int cut_off(std::string_view name, int n, FileFault fault = FileFault::kCrash, int64_t cut = 0) {
        return in_child([&] {
            Table c{};
            int32_t status = -99;
            ZOPEN(c, file_name(name), status);
            if (status != 0) return 1;
            set_file_fault(FileCall::kWrite, n, fault, false, cut);
            update(c);
            ZCLOSE(c);
            return 0;
        });
    }
};

// The file's bytes, and bytes written whole as a file.
inline std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void put_bytes(const std::string& path, std::span<const char> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace fs = std::filesystem;

class Found : public Journal {
protected:
    // Runs the children's update on the file opened by `path`, crashing at
    // its nth write call; its exit status.
    int cut_off_via(const std::string& path, int n, bool shared = false) {
        return in_child([&] {
            if (shared) ZSET("MULT", "", 0);
            Table c{};
            int32_t status = -99;
            ZOPEN(c, path, status);
            if (status != 0) return 1;
            set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
            update(c);
            ZCLOSE(c);
            return 0;
        });
    }

    // The file `name` of four records (made unless `made`), its update cut
    // off (opened by `via`, the file's own name when empty) right after the
    // mark: the file carries the mark and the journal beside `via`'s real
    // path is whole. The file as it was before is kept as "name.before".
    void marked_crash(std::string_view name, const std::string& via = {}, bool made = false, bool shared = false) {
        if (!made) four_records(name);
        const std::string before = file_name(std::string(name) + ".before");
        fs::copy_file(krd(name), before, fs::copy_options::overwrite_existing);
        const std::string opener = via.empty() ? krd(name) : via;
        for (int n = 1; n < 40; ++n) {
            ASSERT_EQ(cut_off_via(opener, n, shared), kCrashStatus) << n;
            if ((disk_word(name, ROOT_UPDATES) & kKrdUpdateMark) != 0) return;
            fs::copy_file(before, krd(name), fs::copy_options::overwrite_existing);
            fs::remove(real_path(opener) + "-journal");
        }
        FAIL() << "no crash point left the file marked";
    }

    // ZOPEN's status for the name (a table of the fixture's).
    int32_t open_status(const std::string& path) {
        Table& t = *tables_.emplace_back(std::make_unique<Table>());
        int32_t status = -99;
        ZOPEN(t, path, status);
        return status;
    }
    // A table of the fixture's open on the file by that name, as given.
    Table& open_at(const std::string& path) {
        Table& t = *tables_.emplace_back(std::make_unique<Table>());
        int32_t status = -99;
        ZOPEN(t, path, status);
        EXPECT_EQ(status, 0) << path;
        return t;
    }

    // The children's update's records, old or new: true for new.
    bool reads_new(Table& t) { return data_of(t, path_of(1)) == reciotest::run(300, 50000); }
};

}  // namespace journaltest
