// An update cut off after its journal is whole is completed by whoever
// meets the file next: the next open, another process's next update, a
// read that finds the update's mark, a process that can only read the file
// (which reads the journal's records over the file's); one cut off before
// leaves the old version, and a journal cut off in its own write waits,
// said, for the file's next update, which removes it. A write in place
// that fails is undone. In shared access the journal holds the whole update,
// so that records lost by a power cut come back. No journal stays beside a
// file between updates. Files an update of a build without the journal was
// cut off in have their directory mended and counted as the listing walks
// it.
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "support/failnote.h"

namespace {

using journaltest::Journal;
using journaltest::path_of;
using journaltest::Parts;
using journaltest::Table;

// The update cut off at each of its write calls, and what meets the file
// next: every pathname reads its old version or its new one whole; once the
// journal was whole (the crash came after its write), the new one.
TEST_F(Journal, AnUpdateCutOffIsCompletedByWhoeverMeetsTheFileNext) {
    enum class Next { kOpen, kUpdate, kRead, kReadOnly };
    struct Case {
        const char* what;
        Next next;
    };
    const auto cases = std::to_array<Case>({{"the next open", Next::kOpen},
                                            {"another process's next update", Next::kUpdate},
                                            {"another process's next read", Next::kRead},
                                            {"a process opened for reading only", Next::kReadOnly}});
    int committed = 0;
    for (const Case& c : cases) {
        bool ended = false;
        for (int n = 1; !ended; ++n) {
            const std::string name = "next" + std::to_string(&c - cases.data()) + "_" + std::to_string(n);
            four_records(name);
            // Another process, open before the crash, reading (for the cases
            // that meet the file through it; a process that can write
            // completes the update when it closes the file).
            const bool before = c.next == Next::kUpdate || c.next == Next::kRead;
            Table& b = before ? open(name, 0) : *tables_.emplace_back(std::make_unique<Table>());
            if (before) {
                ASSERT_EQ(data_of(b, path_of(1)), reciotest::run(300, 100));
            }
            const int code = cut_off(name, n);
            ASSERT_TRUE(code == 0 || code == kCrashStatus) << n << " " << code;
            ended = code == 0;
            const bool journal_whole = journal_sound(name);
            const bool marked = (disk_word(name, ROOT_UPDATES) & kKrdUpdateMark) != 0;
            EXPECT_TRUE(journal_whole || !marked) << n << ": a mark without a whole journal";
            if (journal_whole && c.next == Next::kOpen) ++committed;
            const std::string where = std::string(c.what) + ", crash at write " + std::to_string(n);
            switch (c.next) {
            case Next::kOpen: {
                reopen(b, name);
                whole(b, journal_whole, where);
                EXPECT_FALSE(journal_sound(name)) << where;
                break;
            }
            case Next::kUpdate: {
                Parts p = reciotest::parts(0, 0, 0, 30, 80000);
                EXPECT_EQ(put(b, path_of(5), p), 0) << where;
                EXPECT_FALSE(has_journal(name)) << where;
                EXPECT_EQ(data_of(b, path_of(5)), reciotest::run(30, 80000)) << where;
                whole(b, journal_whole, where, 1);
                break;
            }
            case Next::kRead: {
                // A read completes an update whose mark it finds; before the
                // mark nothing in place has changed, and the file reads old.
                whole(b, journal_whole && marked, where);
                EXPECT_FALSE(journal_sound(name) && marked) << where;
                break;
            }
            case Next::kReadOnly: {
                const std::vector<char> held = [&] {
                    std::ifstream in(krd(name), std::ios::binary);
                    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }();
                ZSET("READ", "ON", 0);
                Table& r = open(name, 0);
                ASSERT_EQ(ifl(r, IFL_RDONLY), 1) << where;
                whole(r, journal_whole, where);
                // The file is as the crash left it; the journal stays for a
                // process that can write.
                std::ifstream in(krd(name), std::ios::binary);
                EXPECT_TRUE(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                            held)
                    << where;
                EXPECT_TRUE(has_journal(name) || !journal_whole) << where;
                // A process that can write completes the update; the reader
                // goes on reading, also what is written after.
                Table& w = open(name, 0);
                whole(w, journal_whole, where);
                EXPECT_FALSE(journal_sound(name)) << where;
                Parts p = reciotest::parts(0, 0, 0, 300, 90000);
                EXPECT_EQ(put(w, path_of(0), p), 0) << where;
                EXPECT_FALSE(has_journal(name)) << where;
                close(w);
                EXPECT_EQ(data_of(r, path_of(0)), reciotest::run(300, 90000)) << where;
                close(r);
                reopen(b, name);
                break;
            }
            }
            close(b);
            const krdcounts::Counts counts = krdcounts::file_counts(krd(name));
            EXPECT_TRUE(counts.agree()) << where << ": " << counts.text();
            next_update_removes_journal(name, where);
        }
    }
    EXPECT_GT(committed, 2);
}

// A journal cut off in its own write leaves the old version (nothing in
// place was written before it was whole): the file reads old, the open says
// that the journal cannot be applied and leaves it, and the next update
// removes it.
TEST_F(Journal, AJournalCutOffInItsWriteIsLeftForTheNextUpdate) {
    // The write call of the journal: the first after which a crash leaves it.
    int journal_call = 0;
    for (int n = 1; journal_call == 0 && n < 40; ++n) {
        four_records("find");
        ASSERT_EQ(cut_off("find", n), kCrashStatus);
        if (journal_size("find") > 0) journal_call = n - 1;
        std::filesystem::remove(krd("find"));
        std::filesystem::remove(journal("find"));
    }
    ASSERT_GT(journal_call, 0);
    for (const int64_t cut : {0, 1, 40, 600, 2000}) {
        const std::string name = "torn" + std::to_string(cut);
        four_records(name);
        ASSERT_EQ(cut_off(name, journal_call, FileFault::kTorn, cut), kCrashStatus) << cut;
        EXPECT_EQ(disk_word(name, ROOT_UPDATES) & kKrdUpdateMark, 0) << cut;
        messages();
        Table& t = open(name, 0);
        EXPECT_TRUE(any_line_has(messages(), "cannot be applied")) << cut;
        whole(t, false, "cut after " + std::to_string(cut));
        EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(300, 100)) << cut;
        EXPECT_TRUE(has_journal(name)) << cut;
        close(t);
        next_update_removes_journal(name, "cut after " + std::to_string(cut));
    }
}

// A write in place that fails once is undone: the store reports the
// failure, the file holds the old version whole and tells readers that it
// changed, and no journal stays.
TEST_F(Journal, AFailedWriteInPlaceIsUndone) {
    Table& t = open("undo", 1);
    Parts first = reciotest::parts(0, 0, 0, 300, 100);
    ASSERT_EQ(put(t, path_of(1), first), 0);
    set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
    Parts second = reciotest::parts(0, 0, 0, 300, 500);
    ASSERT_EQ(put(t, path_of(1), second), 0);
    const int64_t calls = file_calls_counted(FileCall::kWrite);
    close(t);
    int undone = 0;
    for (const FileFault fault : {FileFault::kIoError, FileFault::kNoSpace, FileFault::kShort}) {
        for (int n = 1; n <= calls; ++n) {
            const std::string where = std::to_string(static_cast<int>(fault)) + " at write " + std::to_string(n);
            reopen(t, "undo");
            const int32_t count = root(t, ROOT_UPDATES);
            set_file_fault(FileCall::kWrite, n, fault);
            Parts third = reciotest::parts(0, 0, 0, 300, 900);
            const int32_t status = put(t, path_of(1), third);
            set_file_fault(FileCall::kWrite, 0, FileFault::kNone);
            EXPECT_NE(status, 0) << where;
            close(t);
            EXPECT_FALSE(has_journal("undo")) << where;
            reopen(t, "undo");
            EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(300, 500)) << where;
            if (disk_word("undo", ROOT_UPDATES) != count) ++undone;
            // The next store goes through.
            Parts again = reciotest::parts(0, 0, 0, 300, 500);
            EXPECT_EQ(put(t, path_of(1), again), 0) << where;
            close(t);
            const krdcounts::Counts counts = krdcounts::file_counts(krd("undo"));
            EXPECT_TRUE(counts.agree()) << where << ": " << counts.text();
        }
    }
    EXPECT_GT(undone, 0);
    messages();
}

// In shared access the journal holds the records the update added too: when
// a power cut loses them (the file cut back to its old end), the journal
// brings them back whole.
TEST_F(Journal, InSharedAccessTheJournalHoldsTheWholeUpdate) {
    for (int n = 1;; ++n) {
        const std::string name = "power" + std::to_string(n);
        four_records(name);
        const int64_t old_end = static_cast<int64_t>(std::filesystem::file_size(krd(name)));
        const int code = in_child([&] {
            ZSET("MULT", "", 0);
            Table c{};
            int32_t status = -99;
            ZOPEN(c, file_name(name), status);
            if (status != 0 || ifl(c, IFL_KMULT) != 2) return 1;
            set_file_fault(FileCall::kWrite, n, FileFault::kCrash);
            update(c);
            return 0;
        });
        ASSERT_TRUE(code == 0 || code == kCrashStatus) << n;
        if (code == 0) break;
        if (journal_size(name) <= 0) continue;
        // What the update wrote past the old end is lost.
        std::filesystem::resize_file(krd(name), static_cast<uintmax_t>(old_end));
        Table& t = open(name, 0);
        whole(t, true, "crash at write " + std::to_string(n));
        close(t);
        const krdcounts::Counts counts = krdcounts::file_counts(krd(name));
        EXPECT_TRUE(counts.agree()) << n << ": " << counts.text();
        return;
    }
    FAIL() << "no crash point left a whole journal";
}

// In shared access a journal the update creates has its name flushed to
// disk before any record in place changes, once: an update whose flush of
// the folder fails writes nothing in place and leaves the old version; the
// updates after it, the journal kept, flush no folder.
TEST_F(Journal, InSharedAccessANewJournalsNameIsOnDiskBeforeTheRecordsInPlace) {
    four_records("named");
    ZSET("MULT", "", 0);
    Table& t = open("named", 0);
    ASSERT_EQ(ifl(t, IFL_KMULT), 2);
    ASSERT_FALSE(has_journal("named"));
    set_file_fault(FileCall::kSync, 1, FileFault::kIoError);
    Parts refused = reciotest::parts(0, 0, 0, 300, 50000);
    EXPECT_NE(put(t, path_of(1), refused), 0);
    EXPECT_EQ(file_faults_met(), 1);
    set_file_fault(FileCall::kSync, 0, FileFault::kNone);
    close(t);
    ZSET("MULT", "", 0);
    reopen(t, "named");
    ASSERT_EQ(ifl(t, IFL_KMULT), 2);
    EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(300, 100));

    std::array<int64_t, 3> syncs{};
    for (std::size_t k = 0; k < syncs.size(); ++k) {
        set_file_fault(FileCall::kSync, 0, FileFault::kNone);
        Parts p = reciotest::parts(0, 0, 0, 300, 1000 * static_cast<int32_t>(k + 1));
        ASSERT_EQ(put(t, path_of(1), p), 0) << k;
        syncs[k] = file_calls_counted(FileCall::kSync);
    }
    EXPECT_EQ(syncs[0], syncs[1] + 1);
    EXPECT_EQ(syncs[1], syncs[2]);
    EXPECT_EQ(data_of(t, path_of(1)), reciotest::run(300, 3000));
    close(t);
    const krdcounts::Counts counts = krdcounts::file_counts(krd("named"));
    EXPECT_TRUE(counts.agree()) << counts.text();
    messages();
}

// A new file is flushed to disk before it is given its name; in shared
// access the folder holding the name is flushed too.
TEST_F(Journal, InSharedAccessANewFilesNameIsOnDisk) {
    for (const bool shared : {false, true}) {
        if (shared) ZSET("MULT", "", 0);
        set_file_fault(FileCall::kSync, 0, FileFault::kNone);
        Table& t = open(shared ? "made_shared" : "made", 1);
        EXPECT_EQ(file_calls_counted(FileCall::kSync), shared ? 2 : 1) << shared;
        close(t);
    }
}

// In single-user access a journal lives only while an update is written:
// none stays beside the file between updates. In multi-user access it stays
// while the file is open. None stays after a clean close.
TEST_F(Journal, NoJournalIsLeftBehind) {
    for (const char* access : {"", "MULT"}) {
        const std::string name = std::string("between") + access;
        const bool shared = *access != '\0';
        if (shared) ZSET(access, "", 0);
        Table& t = open(name, 1);
        for (int k = 0; k < 3; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 300, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0);
            EXPECT_EQ(has_journal(name), shared) << access << " " << k;
        }
        close(t);
        EXPECT_FALSE(has_journal(name)) << access;
    }
}

// A file an update of a build without the journal was cut off in (root
// word 57 set) has its directory mended by the next update and its words 2
// and 7 counted as the pathname listing walks the bins: a block of bins
// never linked, a bin whose hash-table word was never written, an entry
// whose counts differ from its INFO block's, a record count gone wrong.
TEST_F(Journal, AFileCutOffByAnOlderBuildIsMendedAndCounted) {
    struct Case {
        const char* damage;
        std::function<void(const std::string&, Table&)> make;
    };
    // Forty pathnames in a class-1 file (8 hash codes, 4 bins a block) fill
    // more than one block of bins.
    const auto cases = std::to_array<Case>({
        {"a block of bins not linked",
         [this](const std::string& name, Table& t) {
             const int32_t bin1 = root(t, ROOT_BIN1);
             const int32_t last_bin = bin1 + (root(t, ROOT_BINBLK) - 1) * KBINSZ;
             ASSERT_NE(disk_word(name, last_bin + BIN_NEXTBLK - 1), 0);
             poke_word(name, last_bin + BIN_NEXTBLK - 1, 0);
         }},
        {"a hash-table word not written",
         [this](const std::string& name, Table& t) {
             // A pathname in the first bin of its hash code's chain.
             int k = 0;
             while (k < 40 && (!find(t, path_of(k)) || disk_word(name, kKrdHashBase + KRDWRK.hash) != KRDWRK.bin_address))
                 ++k;
             ASSERT_LT(k, 40);
             poke_word(name, kKrdHashBase + KRDWRK.hash, 0);
         }},
        {"an entry's logical count",
         [this](const std::string& name, Table& t) {
             ASSERT_TRUE(find(t, path_of(4)));
             const int32_t at = KRDWRK.bin_address + KRDWRK.position - 1 + KRDWRK.NPW + BIN_NLDATA;
             poke_word(name, at, disk_word(name, at) + 17);
         }},
        {"the record count", [this](const std::string& name, Table&) { poke_word(name, ROOT_NREC, 3); }},
    });
    for (const Case& c : cases) {
        const std::string name = std::string("older") + std::to_string(&c - cases.data());
        Table& t = open(name, 1);
        for (int k = 0; k < 40; ++k) {
            Parts p = reciotest::parts(0, 0, 0, 10, 100 * k);
            ASSERT_EQ(put(t, path_of(k), p), 0) << c.damage;
        }
        ASSERT_GT(root(t, ROOT_BINUSED), root(t, ROOT_BINBLK)) << c.damage;
        c.make(name, t);
        close(t);
        poke_word(name, ROOT_CUTOFF, 1);
        ASSERT_FALSE(krdcounts::file_counts(krd(name)).agree()) << c.damage;

        reopen(t, name);
        Parts p = reciotest::parts(0, 0, 0, 10, 5000);
        ASSERT_EQ(put(t, path_of(40), p), 0) << c.damage;
        EXPECT_EQ(list(t, "").size(), 41u) << c.damage;
        for (int k = 0; k < 40; ++k) EXPECT_EQ(data_of(t, path_of(k)), reciotest::run(10, 100 * k)) << c.damage << k;
        close(t);
        const krdcounts::Counts counts = krdcounts::file_counts(krd(name));
        EXPECT_TRUE(counts.agree()) << c.damage << ": " << counts.text();
        EXPECT_EQ(counts.root_records, 41) << c.damage;
        EXPECT_EQ(disk_word(name, ROOT_CUTOFF), 0) << c.damage;
    }
}

// A file cut off by an older build whose directory holds one word that does
// not check elsewhere: the recount follows no word it has not checked, as a
// read does. It writes nothing (words 2 and 7 and the mark stay, every
// record's words too), the run says the file needs mending, once for each
// open, and no record's space is counted dead or given to the record in
// front as spare words: a later write that lengthens that record moves it
// rather than writing over the other. A status word of no legal value, in
// the bin entry or the INFO block, names no deleted record; a logical count
// that no write stores (a negative one), or a regular block's count that
// differs from its entry's (a block's count is its period's, which a read
// checks), is never copied over the entry's.
TEST_F(Journal, ACutOffFileWithAWordThatDoesNotCheckIsLeftAsItStands) {
    // Record 20 is an irregular-series block (its header counts 10 values),
    // or a regular one of 10 values; record 19's space lies right in front
    // of it.
    const auto info_of = [this](Table& t, int k) {
        EXPECT_TRUE(find(t, path_of(k)));
        return ifl(t, IFL_INFADR);
    };
    const int32_t npw = krd_words(static_cast<int32_t>(path_of(20).size()));
    struct Case {
        std::string damage;
        std::function<void(const std::string&, Table&)> make;
        bool lookups = true;  // the other records are still found
        int32_t type = 110;   // record 20's data type (100: a regular block)
    };
    // Word 1 of record 20's bin entry.
    const auto entry_of = [&](Table& t) {
        EXPECT_TRUE(find(t, path_of(20)));
        return KRDWRK.bin_address + KRDWRK.position - 1;
    };
    const auto status_case = [&](bool entry, int32_t value) {
        const std::string what = entry ? "a bin entry's status " : "a record's INFO status ";
        return Case{what + std::to_string(value), [=, this](const std::string& name, Table& t) {
                        poke_word(name, entry ? entry_of(t) : info_of(t, 20) + INF_STATUS - 1, value);
                    }};
    };
    const auto count_case = [&](int32_t value) {
        return Case{"a regular block's logical count in its INFO block, " + std::to_string(value),
                    [=, this](const std::string& name, Table& t) {
                        ASSERT_EQ(disk_word(name, entry_of(t) + npw + BIN_NLDATA), 10);
                        poke_word(name, info_of(t, 20) + npw + INF_NLDATA - 1, value);
                    },
                    true, 100};
    };
    const auto cases = std::to_array<Case>({
        status_case(true, 257),
        status_case(true, 5),
        status_case(true, 21),
        status_case(true, 1 << 24),
        status_case(false, 257),
        status_case(false, 5),
        status_case(false, 21),
        status_case(false, 1 << 24),
        count_case(-1),
        count_case(0),
        {"a record's internal-header address",
         [&](const std::string& name, Table& t) { poke_word(name, info_of(t, 20) + npw + INF_IHADR - 1, 1); }},
        {"a record's INFO flag",
         [&](const std::string& name, Table& t) { poke_word(name, info_of(t, 20), KINFLG + 1); }},
        {"a record's data length",
         [&](const std::string& name, Table& t) { poke_word(name, info_of(t, 20) + npw + INF_NDATA - 1, 100000); }},
        {"a bin entry's INFO address",
         [&](const std::string& name, Table& t) {
             const int32_t other = info_of(t, 3);
             ASSERT_TRUE(find(t, path_of(20)));
             poke_word(name, KRDWRK.bin_address + KRDWRK.position - 1 + KRDWRK.NPW + BIN_INFADR, other);
         }},
        {"the bins per block", [&](const std::string& name, Table&) { poke_word(name, ROOT_BINBLK, 8); }, false},
    });
    for (const Case& c : cases) {
        const std::string name = std::string("mending") + std::to_string(&c - cases.data());
        Table& t = open(name, 1);
        for (int k = 0; k < 40; ++k) {
            Parts p = reciotest::parts(k == 20 ? 28 : 0, 0, 0, 10, 100 * k);
            if (k == 20) p.ihead[1] = 10;
            ASSERT_EQ(put(t, path_of(k), p, k == 20 ? c.type : 0), 0) << c.damage;
        }
        const int32_t damaged = info_of(t, 20);
        const int32_t in_front = info_of(t, 19);
        ASSERT_EQ(in_front + krd_words(static_cast<int32_t>(path_of(19).size())) + KINFFX + 10, damaged);
        c.make(name, t);
        close(t);
        poke_word(name, ROOT_CUTOFF, 1);
        const auto words_of = [&](int32_t first, int32_t count) {
            std::vector<int32_t> w;
            for (int32_t a = first; a < first + count; ++a) w.push_back(disk_word(name, a));
            return w;
        };
        const std::vector<int32_t> record_before = words_of(damaged, npw + KINFFX + 28 + 10);
        const int32_t spare_at = in_front + krd_words(static_cast<int32_t>(path_of(19).size())) + INF_SPARE - 1;
        const auto file_bytes = [&] {
            std::ifstream in(krd(name), std::ios::binary);
            return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        const std::vector<char> cut_off = file_bytes();
        messages();
        take_failure_note();

        // An update that writes nothing of its own: the recount writes nothing either.
        reopen(t, name);
        Parts again = reciotest::parts(0, 0, 0, 10, 100);
        EXPECT_NE(put(t, path_of(1), again, 0, kPlanNewOnly), 0) << c.damage;
        close(t);
        EXPECT_TRUE(file_bytes() == cut_off) << c.damage;
        const auto reports = [&] {
            const std::vector<std::string> lines = messages();
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("needs mending") != std::string::npos && l.find(krd(name)) != std::string::npos;
            });
        };
        EXPECT_EQ(reports(), 1) << c.damage;
        EXPECT_TRUE(take_failure_note()) << c.damage;

        reopen(t, name);
        Parts added = reciotest::parts(0, 0, 0, 10, 5000);
        put(t, path_of(40), added);
        // Record 19, lengthened: it cannot take record 20's space.
        Parts longer = reciotest::parts(0, 0, 0, 40, 7000);
        put(t, path_of(19), longer);
        close(t);
        EXPECT_EQ(reports(), 1) << c.damage << ": once for the open";
        EXPECT_EQ(disk_word(name, ROOT_CUTOFF), 1) << c.damage;
        EXPECT_EQ(words_of(damaged, npw + KINFFX + 28 + 10), record_before) << c.damage;
        EXPECT_EQ(disk_word(name, spare_at), 0) << c.damage << ": record 19's spare words";
        if (!c.lookups) continue;
        reopen(t, name);
        for (int k = 0; k < 19; ++k) EXPECT_EQ(data_of(t, path_of(k)), reciotest::run(10, 100 * k)) << c.damage << k;
        // Written (moved), or refused where what follows its space does not check.
        const std::vector<int32_t> front = data_of(t, path_of(19));
        EXPECT_TRUE(front == reciotest::run(40, 7000) || front == reciotest::run(10, 1900)) << c.damage;
        close(t);
    }
}

}  // namespace
