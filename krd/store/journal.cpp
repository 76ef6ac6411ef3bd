#include "krd/store/journal.h"

#include <algorithm>
#include <cstring>

#include "krd/store/buffers.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/multiuser.h"
#include "krd/store/physio.h"
#include "support/filehandle.h"
#include "support/platform.h"
#include "support/units.h"

KrdJournalBlock KRDJNL;

namespace {

constexpr std::string_view kSuffix = "-journal";
constexpr std::array<char, 8> kMagic{'K', 'R', 'D', 'J', 'N', 'L', '0', '1'};

// The journal's header, in this machine's byte order; the checksum covers
// every byte after its own field up to the length.
struct Header {
    std::array<char, 8> magic{};
    uint64_t length = 0;  // bytes: the header and the runs
    uint64_t sum = 0;
    uint32_t old = 0;     // word 56 before the update, as the file holds it
    uint32_t mark = 0;    // word 56 while the update is written
    uint32_t count = 0;   // word 56 once it is whole
    int32_t runs = 0;
    int32_t root = 0;     // 1: the last run is the root record alone
    int32_t spare = 0;
};
constexpr std::size_t kHeaderBytes = sizeof(Header);
constexpr std::size_t kSumFrom = offsetof(Header, old);
// Each run: its first record and its number of records, then their bytes.
constexpr std::size_t kRunHead = 2 * sizeof(int32_t);
// Byte of root word 56 in record 1.
constexpr std::size_t kCountByte = (ROOT_UPDATES - 1) * 4;

// A word's bytes as the file holds them, read as this machine reads them,
// and back.
uint32_t stored(int32_t value, int32_t swap) {
    if (swap != 0) ZBYTRV(value, value);
    return static_cast<uint32_t>(value);
}
int32_t unstored(uint32_t raw, int32_t swap) {
    auto value = static_cast<int32_t>(raw);
    if (swap != 0) ZBYTRV(value, value);
    return value;
}

uint64_t checksum(std::span<const std::byte> bytes) {
    uint64_t h = 0x6A09E667F3BCC908ull ^ bytes.size();
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8) {
        uint64_t w = 0;
        std::memcpy(&w, bytes.data() + k, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; k < bytes.size(); ++k) {
        h = (h ^ static_cast<uint64_t>(bytes[k])) * 0x100000001B3ull;
    }
    return h ^ (h >> 32);
}

KrdJournalFile* journal_of(int32_t handle) {
    for (KrdJournalFile& j : KRDJNL.files)
        if (j.handle == handle) return &j;
    return nullptr;
}

using Run = KrdJournalRun;

// The runs of the journal in KRDJNL.bytes; false when they do not fit its
// length.
bool runs_of(const Header& h, std::vector<Run>& runs) {
    runs.clear();
    std::size_t at = kHeaderBytes;
    for (int32_t r = 0; r < h.runs; ++r) {
        if (at + kRunHead > h.length) return false;
        Run run;
        std::memcpy(&run.first, KRDJNL.bytes.data() + at, 4);
        std::memcpy(&run.n, KRDJNL.bytes.data() + at + 4, 4);
        run.at = at + kRunHead;
        if (run.first < 1 || run.n < 1 || run.n > kKrdRunLargest ||
            run.at + static_cast<std::size_t>(run.n) * KRECB > h.length)
            return false;
        runs.push_back(run);
        at = run.at + static_cast<std::size_t>(run.n) * KRECB;
    }
    if (at != h.length) return false;
    return h.root == 0 || (!runs.empty() && runs.back().first == 1 && runs.back().n == 1);
}

std::span<const std::byte> run_bytes(const std::vector<std::byte>& bytes, const Run& run) {
    return std::span<const std::byte>(bytes).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB);
}

// Writes the runs of `bytes` into the file as the journal lays them out (with
// live_only, those a commit writes in place): the records, then the root
// record with `mark` in word 56, then word 56 alone with `count` (when it
// differs). 0, or the status of the first write that failed, with its record
// (at_count: the write of word 56 alone).
int32_t write_runs(int32_t handle, const std::vector<std::byte>& bytes, const std::vector<Run>& runs, bool root,
                   uint32_t mark, uint32_t count, bool live_only, int32_t& failed, bool& at_count) {
    int32_t status = 0;
    at_count = false;
    const std::size_t plain = root ? runs.size() - 1 : runs.size();
    for (std::size_t k = 0; k < plain; ++k) {
        if (live_only && !runs[k].live) continue;
        krd_write_bytes(handle, runs[k].first, run_bytes(bytes, runs[k]), status);
        if (status != 0) {
            failed = runs[k].first;
            return status;
        }
    }
    failed = 1;
    if (root) {
        std::array<std::byte, KRECB> record{};
        std::memcpy(record.data(), bytes.data() + runs.back().at, KRECB);
        std::memcpy(record.data() + kCountByte, &mark, 4);
        krd_write_bytes(handle, 1, record, status);
        if (status != 0) return status;
    }
    // The count's bytes go as they stand (no reversal): they are the file's.
    if (count != mark || !root) {
        at_count = true;
        krd_write_word(handle, ROOT_UPDATES, static_cast<int32_t>(count), 0, status);
    }
    return status;
}

// The journal of the file as its name holds it, read into KRDJNL.bytes;
// false when there is none or it is not whole.
bool read_journal(const std::string& name, Header& h, std::vector<Run>& runs) {
    int32_t fd = -1, error = 0;
    HOPEN(name, kOpenRead, fd, error);
    if (error != 0) return false;
    int64_t size = -1;
    HSIZE(fd, size);
    bool whole = false;
    if (size >= static_cast<int64_t>(kHeaderBytes)) {
        std::array<std::byte, kHeaderBytes> head{};
        int32_t got = 0;
        HPREAD(fd, 0, head, static_cast<int32_t>(kHeaderBytes), got);
        std::memcpy(&h, head.data(), kHeaderBytes);
        if (got == static_cast<int32_t>(kHeaderBytes) && h.magic == kMagic && h.length >= kHeaderBytes &&
            h.length <= static_cast<uint64_t>(size) && h.length < (uint64_t{1} << 31)) {
            KRDJNL.bytes.resize(h.length);
            HPREAD(fd, 0, KRDJNL.bytes, static_cast<int32_t>(h.length), got);
            whole = got == static_cast<int32_t>(h.length) &&
                    checksum(std::span<const std::byte>(KRDJNL.bytes).subspan(kSumFrom)) == h.sum &&
                    runs_of(h, runs);
        }
    }
    int32_t closed = 0;
    HCLOSE(fd, closed);
    return whole;
}

// Word 56 as the file holds it (its raw bytes); false when it cannot be read.
bool count_on_file(int32_t handle, uint32_t& raw) {
    int32_t value = 0, status = 0;
    krd_read_file_word(handle, ROOT_UPDATES, 0, value, status);
    raw = static_cast<uint32_t>(value);
    return status == 0;
}

// True when the journal applies to the file: word 56 holds the count
// before the update or its mark (a completed or undone update holds its
// final count).
bool applies_to(int32_t handle, const Header& h) {
    uint32_t raw = 0;
    return count_on_file(handle, raw) && (raw == h.old || raw == h.mark);
}

// Serves the records of the journal in KRDJNL.bytes over the file's: its
// root record holds the update's final count.
void serve(KrdJournalFile& j, const Header& h, const std::vector<Run>& runs, int32_t swap) {
    std::vector<int32_t> records;
    std::vector<std::byte> images;
    for (const Run& run : runs) {
        for (int32_t k = 0; k < run.n; ++k) {
            records.push_back(run.first + k);
            const std::byte* at = KRDJNL.bytes.data() + run.at + static_cast<std::size_t>(k) * KRECB;
            images.insert(images.end(), at, at + KRECC);
        }
    }
    krd_overlay_set(j.handle, records, images);
    j.served = true;
    j.served_old = unstored(h.old, swap);
    j.served_mark = unstored(h.mark, swap);
    j.served_count = unstored(h.count, swap);
}

// After the file changed under this process: what it read of it goes.
void forget_file(std::span<int32_t> IFLTAB) {
    krd_forget_file_buffers(IFLTAB);
    krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
    ifl(IFLTAB, IFL_NPATH) = 0;
}

void completed_notice(std::span<int32_t> IFLTAB, const KrdJournalFile& j, bool served) {
    if (KRDSET.MLEVEL < kLvWarning) return;
    krd_msg("(A,I5)",
            served ? " -----KRD---An update left unfinished is read from its journal; Unit:"
                   : " -----KRD---An update left unfinished was completed from its journal; Unit:",
            ifl(IFLTAB, IFL_UNIT));
    krd_msg("(A,A)", " Journal: ", j.name);
}

enum class Found { kNone, kApplies, kDropped };

// Applies or drops the journal under the update lock, and removes it. A
// stop signal waits until the file holds the update whole.
Found settle(std::span<int32_t> IFLTAB, KrdJournalFile& j, bool& served) {
    const StopSignalHold applying;
    served = false;
    const int32_t handle = j.handle;
    Header h;
    std::vector<Run> runs;
    const bool applies = read_journal(j.name, h, runs) && applies_to(handle, h);
    if (applies) {
        int32_t failed = 0;
        bool at_count = false;
        const int32_t status =
            write_runs(handle, KRDJNL.bytes, runs, h.root == 1, h.mark, h.count, false, failed, at_count);
        if (status == 0) {
            krd_flush_file(IFLTAB);
        } else {
            // The journal stays for the next process; this one reads its
            // images and writes the file no more.
            serve(j, h, runs, ifl(IFLTAB, IFL_SWAP));
            ifl(IFLTAB, IFL_RDONLY) = 1;
            served = true;
            return Found::kApplies;
        }
    }
    HUNLINK(j.name);
    return applies ? Found::kApplies : Found::kDropped;
}

// Takes the update lock without waiting unless it is held: false when
// another process holds it. `taken`: this call took it.
bool lock_for_journal(std::span<int32_t> IFLTAB, bool holding, bool& taken) {
    taken = false;
    if (holding || ifl(IFLTAB, IFL_KLOCK) == 2) return true;
    if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate) != 0) return false;
    taken = true;
    return true;
}

void unlock_for_journal(std::span<int32_t> IFLTAB, bool taken) {
    if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
}

}  // namespace

void krd_journal_attach(int32_t handle, std::string_view krd_name) {
    krd_journal_detach(handle);
    KrdJournalFile& j = KRDJNL.files.emplace_back();
    j.handle = handle;
    j.name = std::string(krd_name) + std::string(kSuffix);
}

void krd_journal_detach(int32_t handle) {
    KrdJournalFile* j = journal_of(handle);
    if (j == nullptr) return;
    if (j->served) krd_overlay_drop(handle);
    std::erase_if(KRDJNL.files, [handle](const KrdJournalFile& f) { return f.handle == handle; });
}

bool krd_journal_kept(int32_t handle) { return journal_of(handle) != nullptr; }

KrdCommitResult krd_journal_commit(int32_t handle, int32_t swap, std::span<const KrdRecordOut> fresh,
                                   std::span<const KrdRecordOut> in_place, int32_t mark, int32_t count,
                                   int32_t on_disk, bool durable) {
    KrdCommitResult result;
    result.count = on_disk;
    KrdJournalFile* j = journal_of(handle);
    if (j == nullptr || in_place.empty()) return result;
    const bool root = in_place.front().record == 1;

    // The runs: consecutive records in place; in shared access also the
    // space the update added (written already), so that a journal on disk
    // holds the whole update; the root record alone and last.
    std::vector<std::byte>& bytes = KRDJNL.bytes;
    std::vector<KrdRecordOut>& out = KRDJNL.out;
    out.clear();
    out.insert(out.end(), in_place.begin() + (root ? 1 : 0), in_place.end());
    const std::size_t live = out.size();
    if (durable)
        for (const KrdRecordOut& o : fresh)
            if (o.words != nullptr) out.push_back(o);
    if (root) out.push_back(in_place.front());
    std::vector<Run>& runs = KRDJNL.runs;
    runs.clear();
    std::size_t total = kHeaderBytes;
    for (std::size_t k = 0; k < out.size();) {
        std::size_t n = 1;
        const bool is_live = k < live;
        while (k + n < out.size() && n < static_cast<std::size_t>(kKrdRunLargest) && (k + n < live) == is_live &&
               out[k + n].record == out[k].record + static_cast<int32_t>(n) && out[k + n].record != 1)
            ++n;
        runs.push_back({out[k].record, static_cast<int32_t>(n), total + kRunHead, is_live || out[k].record == 1});
        total += kRunHead + n * KRECB;
        k += n;
    }
    bytes.resize(total);
    std::array<const std::array<int32_t, KRECL>*, 64> chunk{};
    std::size_t next = 0;
    for (const Run& run : runs) {
        std::memcpy(bytes.data() + run.at - kRunHead, &run.first, 4);
        std::memcpy(bytes.data() + run.at - kRunHead + 4, &run.n, 4);
        for (int32_t done = 0; done < run.n;) {
            const int32_t m = std::min<int32_t>(run.n - done, static_cast<int32_t>(chunk.size()));
            for (int32_t k = 0; k < m; ++k) chunk[static_cast<std::size_t>(k)] = out[next++].words;
            krd_record_bytes(handle, run.first + done, std::span(chunk).first(static_cast<std::size_t>(m)), swap,
                             std::span(bytes).subspan(run.at + static_cast<std::size_t>(done) * KRECB,
                                                      static_cast<std::size_t>(m) * KRECB));
            done += m;
        }
    }
    Header h;
    h.magic = kMagic;
    h.length = total;
    h.old = stored(on_disk, swap);
    h.mark = stored(mark, swap);
    h.count = stored(count, swap);
    h.runs = static_cast<int32_t>(runs.size());
    h.root = root ? 1 : 0;
    std::memcpy(bytes.data(), &h, kHeaderBytes);
    h.sum = checksum(std::span<const std::byte>(bytes).subspan(kSumFrom));
    std::memcpy(bytes.data(), &h, kHeaderBytes);

    // A failure before anything in place changed: a mark the file took
    // gives way to its successor.
    bool marked = false;
    const auto not_written = [&](int32_t record, int32_t status) {
        result.outcome = KrdCommit::kNotWritten;
        result.record = record;
        result.status = status;
        HUNLINK(j->name);
        if (marked) {
            int32_t st = 0;
            krd_write_word(handle, ROOT_UPDATES, krd_count_after(mark), swap, st);
            result.count = st == 0 ? krd_count_after(mark) : mark;
        }
        return result;
    };

    // 2. The mark.
    int32_t status = 0;
    if (on_disk != mark) {
        marked = true;
        krd_write_word(handle, ROOT_UPDATES, mark, swap, status);
        if (status != 0) return not_written(1, status);
    }

    // The records as the file holds them, for undoing a failure in place.
    std::vector<std::byte>& before = KRDJNL.before;
    before.resize(total);
    for (const Run& run : runs) {
        if (!run.live) continue;
        const std::span<std::byte> into = std::span(before).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB);
        // Records this process has read or written are kept as the file
        // holds them; the others come from the file.
        bool kept = true;
        for (int32_t k = 0; k < run.n && kept; ++k)
            kept = krd_kept_copy(handle, run.first + k, into.subspan(static_cast<std::size_t>(k) * KRECB, KRECB));
        if (kept) continue;
        const int64_t offset = (int64_t{run.first} - 1) * KRECB;
        int32_t got = 0;
        HPREAD(handle, offset, into, static_cast<int32_t>(into.size()), got);
        got = std::max(got, 0);
        if (got < static_cast<int32_t>(into.size())) {
            // Records past the file's end read as zeros; short of it (or
            // with its size unknown), the read failed.
            int64_t size = -1;
            HSIZE(handle, size);
            if (size < 0 || offset + got < std::min<int64_t>(size, offset + static_cast<int64_t>(into.size())))
                return not_written(run.first, -1);
            std::fill(into.begin() + got, into.end(), std::byte{0});
        }
    }

    // 3. The journal, on disk when the write returns in shared access. There
    // a journal the write creates has its name made durable too (the
    // directory flushed): a power cut must not lose the journal of records
    // rewritten in place. It stays from one update to the next, so this is
    // once per open as a rule.
    int32_t fd = -1, error = 1;
    bool created = false;
    if (durable) HOPEN(j->name, kOpenReadWrite | kOpenDurable, fd, error);
    if (error != 0) {
        HOPEN(j->name, kOpenReadWrite | kOpenCreate | (durable ? kOpenDurable : 0), fd, error);
        created = durable;
    }
    if (error != 0) {
        krd_write_failed(handle, static_cast<int32_t>(total), 0);
        return not_written(runs.front().first, -1);
    }
    int32_t written = 0;
    HPWRITE(fd, 0, bytes, static_cast<int32_t>(total), written);
    int32_t closed = 0;
    HCLOSE(fd, closed);
    const bool whole = written == static_cast<int32_t>(total);
    if (!whole || (created && HSYNCDIR(j->name) != 0)) {
        krd_write_failed(handle, static_cast<int32_t>(total), written);
        return not_written(runs.front().first, -1);
    }

    // 4. In place; the journal goes once the file holds the update.
    int32_t failed = 0;
    bool at_count = false;
    status = write_runs(handle, bytes, runs, root, h.mark, h.count, true, failed, at_count);
    if (status == 0) {
        // In shared access the journal stays, for the flush at the update's
        // end and for the next update (its write to a file that exists
        // costs the disk less); the close removes it.
        if (!durable) HUNLINK(j->name);
        result.count = count;
        return result;
    }
    result.record = failed;
    result.status = status;
    // The update is whole in the file but for its final count, which the
    // write may have left half written: the mark goes back first, so that
    // the journal still applies should the undoing fail; when even that
    // fails, the update stays as written.
    if (at_count) {
        int32_t st = 0;
        krd_write_word(handle, ROOT_UPDATES, mark, swap, st);
        if (st != 0) {
            HUNLINK(j->name);
            result.outcome = KrdCommit::kWritten;
            result.count = count;
            return result;
        }
    }

    // Undone: the records as they were, the root with the mark, then the
    // mark's successor (the count the update would have ended with). A write
    // of the undoing that fails leaves the mark, and so the journal, in force.
    int32_t undo_failed = 0;
    if (write_runs(handle, before, runs, root, h.mark, stored(krd_count_after(mark), swap), true, undo_failed,
                   at_count) == 0 ||
        at_count) {
        HUNLINK(j->name);
        result.outcome = KrdCommit::kUndone;
        result.count = krd_count_after(mark);
        return result;
    }
    // Left to the journal: this process reads the new version from it.
    result.outcome = KrdCommit::kLeftToJournal;
    result.count = count;
    serve(*j, h, runs, swap);
    return result;
}

KrdRecovery krd_journal_recover(std::span<int32_t> IFLTAB, bool holding) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return KrdRecovery::kNone;
    KrdJournalFile* j = journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr || !file_exists(j->name)) return KrdRecovery::kNone;
    const int32_t handle = j->handle;
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        // Without write access: the images are served while the file holds
        // the mark and nobody is writing it.
        if (!holding && krd_lock_words(IFLTAB, kLockTest, kLockUpdate) != 0) return KrdRecovery::kBusy;
        Header h;
        std::vector<Run> runs;
        if (!read_journal(j->name, h, runs) || !applies_to(handle, h)) return KrdRecovery::kNone;
        if (j->served && j->served_mark == unstored(h.mark, ifl(IFLTAB, IFL_SWAP))) return KrdRecovery::kNone;
        serve(*j, h, runs, ifl(IFLTAB, IFL_SWAP));
        forget_file(IFLTAB);
        completed_notice(IFLTAB, *j, true);
        return KrdRecovery::kServed;
    }
    bool taken = false;
    if (!lock_for_journal(IFLTAB, holding, taken)) return KrdRecovery::kBusy;
    bool served = false;
    const Found found = settle(IFLTAB, *j, served);
    unlock_for_journal(IFLTAB, taken);
    if (found != Found::kApplies) return KrdRecovery::kNone;
    forget_file(IFLTAB);
    completed_notice(IFLTAB, *j, served);
    return served ? KrdRecovery::kServed : KrdRecovery::kApplied;
}

void krd_journal_served_count(std::span<int32_t> IFLTAB, int32_t& count) {
    KrdJournalFile* j = journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr || !j->served) return;
    if (count == j->served_mark || count == j->served_old) {
        count = j->served_count;
        return;
    }
    j->served = false;
    krd_overlay_drop(j->handle);
    forget_file(IFLTAB);
}

void krd_journal_close(std::span<int32_t> IFLTAB) {
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    KrdJournalFile* j = journal_of(handle);
    if (j == nullptr) return;
    if (ifl(IFLTAB, IFL_RDONLY) == 0 && file_exists(j->name)) {
        bool taken = false;
        if (lock_for_journal(IFLTAB, false, taken)) {
            bool served = false;
            settle(IFLTAB, *j, served);
            unlock_for_journal(IFLTAB, taken);
        }
    }
    krd_journal_detach(handle);
}
