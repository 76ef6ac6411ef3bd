#include "krd/store/update.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/process.h"
#include "support/units.h"

KrdUpdateBlock KRDUPW;

namespace {

constexpr float kFlushRetryPause = 5.0f;
constexpr int kQuickTries = 3;  // attempts of a read before it asks for the file
constexpr float kFirstPause = 0.001f;
constexpr float kLongestPause = 0.05f;

// Byte of root word 56 in record 1.
constexpr std::size_t kCountByte = (ROOT_UPDATES - 1) * 4;

using Run = KrdJournalRun;

// ---- words as the file holds them ---------------------------------------------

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

// Word 56 as the file holds it (its raw bytes); false when it cannot be read.
bool count_on_file(int32_t handle, uint32_t& raw) {
    int32_t value = 0, status = 0;
    krd_read_file_word(handle, ROOT_UPDATES, 0, value, status);
    raw = static_cast<uint32_t>(value);
    return status == 0;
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

// ---- the journal's images served over the file -------------------------------

KrdServedJournal* served_of(int32_t handle) {
    for (KrdServedJournal& s : KRDUPW.served)
        if (s.handle == handle) return &s;
    return nullptr;
}

// Serves the records of the journal in `bytes` over the file's: its root
// record holds the update's final count.
void serve(int32_t handle, const std::vector<std::byte>& bytes, const KrdJournalHead& h, const std::vector<Run>& runs,
           int32_t swap) {
    std::vector<int32_t> records;
    std::vector<std::byte> images;
    for (const Run& run : runs) {
        for (int32_t k = 0; k < run.n; ++k) {
            records.push_back(run.first + k);
            const std::byte* at = bytes.data() + run.at + static_cast<std::size_t>(k) * KRECB;
            images.insert(images.end(), at, at + KRECC);
        }
    }
    krd_overlay_set(handle, records, images);
    KrdServedJournal* s = served_of(handle);
    if (s == nullptr) s = &KRDUPW.served.emplace_back();
    s->handle = handle;
    s->old = unstored(h.old, swap);
    s->mark = unstored(h.mark, swap);
    s->count = unstored(h.count, swap);
}

void stop_serving(int32_t handle) {
    if (served_of(handle) == nullptr) return;
    krd_overlay_drop(handle);
    std::erase_if(KRDUPW.served, [handle](const KrdServedJournal& s) { return s.handle == handle; });
}

// After the file changed under this process: what it read of it goes.
void forget_file(std::span<int32_t> IFLTAB) {
    krd_forget_file_buffers(IFLTAB);
    krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
    ifl(IFLTAB, IFL_NPATH) = 0;
}

// With the file's update count as the file holds it: while this process is
// served a journal's images and the file still holds that journal's mark,
// the count becomes the one the images hold; once the file holds anything
// else (another process applied the journal, or wrote since), the images
// are no longer served and the file's buffered and kept records are
// forgotten.
void served_count(std::span<int32_t> IFLTAB, int32_t& count) {
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    const KrdServedJournal* s = served_of(handle);
    if (s == nullptr) return;
    if (count == s->mark || count == s->old) {
        count = s->count;
        return;
    }
    stop_serving(handle);
    forget_file(IFLTAB);
}

// ---- journals left by updates that did not end ------------------------------

// True when the journal applies to the file: word 56 holds the count
// before the update or its mark (a completed or undone update holds its
// final count).
bool applies_to(int32_t handle, const KrdJournalHead& h) {
    uint32_t raw = 0;
    return count_on_file(handle, raw) && (raw == h.old || raw == h.mark);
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
Found settle(std::span<int32_t> IFLTAB, const KrdJournalFile& j, bool& served) {
    const StopSignalHold applying;
    served = false;
    const int32_t handle = j.handle;
    KrdJournalHead h;
    std::vector<Run>& runs = KRDUPW.runs;
    std::vector<std::byte>& bytes = KRDUPW.bytes;
    const bool applies = krd_journal_read(j, h, bytes, runs) && applies_to(handle, h);
    if (applies) {
        int32_t failed = 0;
        bool at_count = false;
        const int32_t status = write_runs(handle, bytes, runs, h.root, h.mark, h.count, false, failed, at_count);
        if (status == 0) {
            krd_flush_file(IFLTAB);
        } else {
            // The journal stays for the next process; this one reads its
            // images and writes the file no more.
            serve(handle, bytes, h, runs, ifl(IFLTAB, IFL_SWAP));
            ifl(IFLTAB, IFL_RDONLY) = 1;
            served = true;
            return Found::kApplies;
        }
    }
    krd_journal_remove(j);
    return applies ? Found::kApplies : Found::kDropped;
}

// Takes the update lock without waiting unless it is held: false when
// another process holds it. `taken`: this call took it.
bool lock_for_journal(std::span<int32_t> IFLTAB, bool holding, bool& taken) {
    taken = false;
    if (holding || ifl(IFLTAB, IFL_KLOCK) == kLockHeld) return true;
    if (krd_lock_words(IFLTAB, kLockTry, kLockUpdate) != 0) return false;
    taken = true;
    return true;
}

void unlock_for_journal(std::span<int32_t> IFLTAB, bool taken) {
    if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
}

// ---- counts and what this process has read --------------------------------------

// The file's update count as the file holds it now (as the journal's
// images hold it while they are served over an unfinished update); false
// when it cannot be read.
bool read_update_count(std::span<int32_t> IFLTAB, int32_t& count) {
    int32_t status = 0;
    krd_read_file_word(ifl(IFLTAB, IFL_HANDLE), ROOT_UPDATES, ifl(IFLTAB, IFL_SWAP), count, status);
    if (status != 0) return false;
    served_count(IFLTAB, count);
    return true;
}

// Forgets the file's buffered and kept records and the last lookup's
// findings, and takes the count as the one seen.
void forget_records(std::span<int32_t> IFLTAB, int32_t count) {
    krd_forget_file_buffers(IFLTAB);
    ifl(IFLTAB, IFL_NPATH) = 0;
    ifl(IFLTAB, IFL_SEEN) = count;
}

// Forgets what was read of the file, the root copy too, which is read again
// (while it cannot be, the count seen stays as it was).
void forget_what_was_read(std::span<int32_t> IFLTAB, int32_t count) {
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    forget_records(IFLTAB, count);
    if (ZRDPRM(IFLTAB, false) != 0) ifl(IFLTAB, IFL_SEEN) = seen;
}

// True, with the trace, when the count is not the one this process has
// seen: another process has changed the file.
bool changed_elsewhere(std::span<int32_t> IFLTAB, int32_t count) {
    if (count == ifl(IFLTAB, IFL_SEEN)) return false;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File changed by another process");
    return true;
}

// With a count this process has not seen, what was read of the file is
// forgotten.
void take_other_updates(std::span<int32_t> IFLTAB, int32_t count) {
    if (changed_elsewhere(IFLTAB, count)) forget_what_was_read(IFLTAB, count);
}

// The file holds the mark of an update whose process died: its journal,
// when it applies, gives the new version (written into the file, or served
// over it). True when the file's records may have changed for this process
// (the caller reads the count again). holding: this process holds the
// update lock already.
bool finish_dead_update(std::span<int32_t> IFLTAB, bool holding = false) {
    const KrdRecovery r = krd_recover(IFLTAB, holding);
    return r == KrdRecovery::kApplied || r == KrdRecovery::kServed;
}

// ---- writing a batch: the transitions of an update's end ----------------------

// The report of a failed write of the update's records, and error 40 of the
// served file.
int32_t dump_failed(std::span<int32_t> IFLTAB, int32_t record, int32_t status) {
    krd_blank(3);
    krd_msg("(A)", " ********* KRD ********* ERROR ON WRITE REQUEST");
    krd_msg("(A,2I8,A,2I8)", " ROUTINE ZBDUMP, UNIT, RECORD =", ifl(IFLTAB, IFL_UNIT), record, "  STATUS =", status, 0);
    krd_msg("(A,6I8)", "  Current Records: ", KRDBUF.record);
    ZERLOG(IFLTAB, kErrWrite, "ZBDUMP", " ");
    return kErrWrite;
}

// The end of one update of a file (or of the part of it a dump writes): its
// batch written through the transitions update.h lists, each a member
// function, in order.
class Commit {
public:
    Commit(std::span<int32_t> IFLTAB, KrdBatch& b, bool quiet)
        : IFLTAB(IFLTAB),
          b_(b),
          quiet_(quiet),
          served_(!IFLTAB.empty() && ifl(IFLTAB, IFL_HANDLE) == b.handle && ifl(IFLTAB, IFL_MEMORY) == b.memory),
          journal_(b.memory == 0 && b.sound ? krd_journal_of(b.handle) : nullptr) {}

    // Writes the batch: 0, or the error of its failure (reported unless
    // quiet). `count`: root word 56 as the file holds it afterwards.
    int32_t run(int32_t& count);

private:
    void lay_out();
    int32_t write_new_space();
    int32_t write_root_alone();
    bool mark();
    bool take_before_images();
    bool write_journal();
    bool write_in_place();
    void end();
    void not_written(int32_t record, int32_t status);
    bool undo();
    void leave_to_journal();

    int32_t write_records(std::span<const KrdRecordOut> order);
    int32_t failure();

    std::span<int32_t> IFLTAB;
    KrdBatch& b_;
    const bool quiet_;
    const bool served_;
    const KrdJournalFile* journal_;
    KrdUpdateStep step_ = KrdUpdateStep::kBegun;
    const KrdPendingRecord* root_ = nullptr;  // the root record's waiting copy
    bool with_root_ = false;                  // the journal's last run is the root record
    int32_t on_disk_ = 0;                     // word 56 as the file holds it at the start
    int32_t mark_ = 0;
    int32_t count_ = 0;
    bool marked_ = false;                     // the mark reached the file
    KrdJournalHead head_;
    int32_t failed_record_ = 0;
    int32_t failed_status_ = 0;
    int32_t final_count_ = 0;                 // word 56 as the file holds it at the end
};

// Writes the records in order, each run of consecutive records in one call;
// a record without words is a record of zeros left to the file's hole.
// Raises the served file's MXREC. 0, or the failed write's error (reported
// unless quiet).
int32_t Commit::write_records(std::span<const KrdRecordOut> order) {
    std::vector<const std::array<int32_t, KRECL>*>& run = KRDUPW.run;
    for (std::size_t k = 0; k < order.size();) {
        if (order[k].words == nullptr) {
            krd_keep_zeros(b_.handle, order[k].record);
            ++k;
            continue;
        }
        std::size_t n = 1;
        while (k + n < order.size() && n < static_cast<std::size_t>(kKrdRunLargest) && order[k + n].words != nullptr &&
               order[k + n].record == order[k].record + static_cast<int32_t>(n))
            ++n;
        const int32_t first = order[k].record;
        int32_t status = -1;
        if (b_.memory != 0) {
            for (std::size_t j = 0; j < n; ++j) {
                ZMMWR(b_.handle, first + static_cast<int32_t>(j), *order[k + j].words, KRECL, status);
                if (status != 0) break;
            }
        } else {
            run.clear();
            for (std::size_t j = 0; j < n; ++j) run.push_back(order[k + j].words);
            krd_write_run(b_.handle, first, run, b_.swap, status);
        }
        if (status != 0) return quiet_ ? kErrWrite : dump_failed(IFLTAB, first, status);
        if (served_) {
            int32_t& mxrec = ifl(IFLTAB, IFL_MXREC);
            mxrec = std::max(mxrec, first + static_cast<int32_t>(n) - 1);
        }
        k += n;
    }
    return 0;
}

// Lay out: the space the update added past the file's end (new space), the
// records already in the file (in place, through the journal), the root
// record last; the mark the records in place are written under and the
// count the update ends with; the journal's bytes.
void Commit::lay_out() {
    std::vector<KrdRecordOut>& fresh = KRDUPW.fresh;
    std::vector<KrdRecordOut>& in_place = KRDUPW.in_place;
    fresh.clear();
    in_place.clear();
    root_ = krd_batch_record(b_, 1);
    const bool journaled = journal_ != nullptr;
    for (const auto& [record, place] : b_.index) {
        const KrdRecordOut out{record, &b_.recs[static_cast<std::size_t>(place)].words};
        if (journaled && krd_record_start(record) < b_.first_new) in_place.push_back(out);
        else if (record != 1) fresh.push_back(out);
    }

    // New records of zeros past the file's end on disk need no write when a
    // later one extends the file over them: the file reads them as zeros.
    // The file's size is needed at the first such record only: the size the
    // update's checks asked for still holds (nothing of the batch is written
    // yet), else the system is asked.
    if (b_.memory == 0 && fresh.size() > 1) {
        std::optional<int64_t> bytes;
        const int32_t last = fresh.back().record;
        for (KrdRecordOut& o : fresh) {
            if (o.record >= last || !std::all_of(o.words->begin(), o.words->end(), [](int32_t w) { return w == 0; }))
                continue;
            if (!bytes) {
                bytes = b_.disk_bytes;
                if (*bytes < 0) HSIZE(b_.handle, *bytes);
            }
            if (*bytes >= 0 && int64_t{o.record - 1} * KRECB >= *bytes) o.words = nullptr;
        }
    }

    // A shared update is marked (its first write chooses the mark; one that
    // marked nothing, in exclusive access, is written under the count the
    // file holds); inside a running update the mark stays in the file.
    on_disk_ = b_.root[ROOT_UPDATES - 1];
    if (b_.marks && !b_.marked) {
        const int32_t base = (on_disk_ & kKrdUpdateMark) != 0 ? krd_count_after(on_disk_) : on_disk_;
        b_.mark = base | kKrdUpdateMark;
        b_.marked = true;
    }
    mark_ = b_.marked ? b_.mark : on_disk_;
    count_ = root_ == nullptr ? mark_ : !b_.marks ? root_->words[ROOT_UPDATES - 1]
             : b_.open          ? mark_
                                : krd_count_after(mark_);
    if (root_ != nullptr) {
        // The root's waiting copy holds the count the file ends with (the
        // mark, while the update goes on), and so does the served root copy.
        krd_batch_record(b_, 1)->words[ROOT_UPDATES - 1] = count_;
        if (served_) root(IFLTAB, ROOT_UPDATES) = count_;
    }
    final_count_ = on_disk_;
    step_ = KrdUpdateStep::kLaidOut;
    if (!journaled || in_place.empty()) return;

    // The journal: consecutive records in place; in shared access also the
    // space the update added (written already), so that a journal on disk
    // holds the whole update; the root record alone and last.
    with_root_ = in_place.front().record == 1;
    std::vector<std::byte>& bytes = KRDUPW.bytes;
    std::vector<KrdRecordOut>& out = KRDUPW.out;
    out.clear();
    out.insert(out.end(), in_place.begin() + (with_root_ ? 1 : 0), in_place.end());
    const std::size_t live = out.size();
    if (b_.durable)
        for (const KrdRecordOut& o : fresh)
            if (o.words != nullptr) out.push_back(o);
    if (with_root_) out.push_back(in_place.front());
    std::vector<Run>& runs = KRDUPW.runs;
    runs.clear();
    for (std::size_t k = 0; k < out.size();) {
        std::size_t n = 1;
        const bool is_live = k < live;
        while (k + n < out.size() && n < static_cast<std::size_t>(kKrdRunLargest) && (k + n < live) == is_live &&
               out[k + n].record == out[k].record + static_cast<int32_t>(n) && out[k + n].record != 1)
            ++n;
        runs.push_back({out[k].record, static_cast<int32_t>(n), 0, is_live || out[k].record == 1});
        k += n;
    }
    bytes.resize(krd_journal_place(runs));
    std::array<const std::array<int32_t, KRECL>*, 64> chunk{};
    std::size_t next = 0;
    for (const Run& run : runs) {
        for (int32_t done = 0; done < run.n;) {
            const int32_t m = std::min<int32_t>(run.n - done, static_cast<int32_t>(chunk.size()));
            for (int32_t k = 0; k < m; ++k) chunk[static_cast<std::size_t>(k)] = out[next++].words;
            krd_record_bytes(b_.handle, run.first + done, std::span(chunk).first(static_cast<std::size_t>(m)), b_.swap,
                             std::span(bytes).subspan(run.at + static_cast<std::size_t>(done) * KRECB,
                                                      static_cast<std::size_t>(m) * KRECB));
            done += m;
        }
    }
    head_ = {stored(on_disk_, b_.swap), stored(mark_, b_.swap), stored(count_, b_.swap), with_root_};
    krd_journal_seal(bytes, runs, head_);
}

// Write new space: the records past the file's old end, which nothing
// points to yet.
int32_t Commit::write_new_space() {
    if (const int32_t status = write_records(KRDUPW.fresh); status != 0) return status;
    step_ = KrdUpdateStep::kNewSpaceWritten;
    return 0;
}

// A file without a journal (being made, or in memory) takes its root last:
// a file being made is named only when whole.
int32_t Commit::write_root_alone() {
    if (root_ == nullptr) return 0;
    const KrdRecordOut last{1, &root_->words};
    if (const int32_t status = write_records(std::span(&last, 1)); status != 0) return status;
    step_ = KrdUpdateStep::kEnded;
    return 0;
}

// Mark: word 56 alone takes the mark (nothing when the file holds it).
bool Commit::mark() {
    if (on_disk_ != mark_) {
        int32_t status = 0;
        krd_write_word(b_.handle, ROOT_UPDATES, mark_, b_.swap, status);
        if (status != 0) {
            not_written(1, status);
            return false;
        }
        marked_ = true;
    }
    final_count_ = mark_;
    step_ = KrdUpdateStep::kMarked;
    return true;
}

// Take before-images: the records in place as the file holds them, for
// undoing a failure in place.
bool Commit::take_before_images() {
    std::vector<std::byte>& before = KRDUPW.before;
    before.resize(KRDUPW.bytes.size());
    for (const Run& run : KRDUPW.runs) {
        if (!run.live) continue;
        const std::span<std::byte> into = std::span(before).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB);
        // Records this process has read or written are kept as the file
        // holds them; the others come from the file.
        bool kept = true;
        for (int32_t k = 0; k < run.n && kept; ++k)
            kept = krd_kept_copy(b_.handle, run.first + k, into.subspan(static_cast<std::size_t>(k) * KRECB, KRECB));
        if (kept) continue;
        const int64_t offset = (int64_t{run.first} - 1) * KRECB;
        int32_t got = 0;
        HPREAD(b_.handle, offset, into, static_cast<int32_t>(into.size()), got);
        got = std::max(got, 0);
        if (got < static_cast<int32_t>(into.size())) {
            // Records past the file's end read as zeros; short of it (or
            // with its size unknown), the read failed.
            int64_t size = -1;
            HSIZE(b_.handle, size);
            if (size < 0 || offset + got < std::min<int64_t>(size, offset + static_cast<int64_t>(into.size()))) {
                not_written(run.first, -1);
                return false;
            }
            std::fill(into.begin() + got, into.end(), std::byte{0});
        }
    }
    return true;
}

// Write journal: in one write, on disk when the write returns in shared
// access (there a journal the write creates has its name made durable too:
// a power cut must not lose the journal of records rewritten in place).
bool Commit::write_journal() {
    const std::vector<std::byte>& bytes = KRDUPW.bytes;
    int32_t written = 0;
    if (!krd_journal_write(*journal_, bytes, b_.durable, written)) {
        krd_write_failed(b_.handle, static_cast<int32_t>(bytes.size()), std::max(written, 0));
        not_written(KRDUPW.runs.front().first, -1);
        return false;
    }
    step_ = KrdUpdateStep::kJournalWritten;
    return true;
}

// Write in place, write root, count: the records in place, the root record
// with the mark, word 56 alone with the final count.
bool Commit::write_in_place() {
    int32_t failed = 0;
    bool at_count = false;
    const int32_t status =
        write_runs(b_.handle, KRDUPW.bytes, KRDUPW.runs, with_root_, head_.mark, head_.count, true, failed, at_count);
    if (status == 0) {
        step_ = KrdUpdateStep::kCounted;
        final_count_ = count_;
        return true;
    }
    step_ = at_count ? KrdUpdateStep::kRootWritten : KrdUpdateStep::kInPlaceWritten;
    failed_record_ = failed;
    failed_status_ = status;
    return false;
}

// End: the journal goes once the file holds the update. In shared access it
// stays, for the flush at the update's end and for the next update (its
// write to a file that exists costs the disk less); the close removes it.
void Commit::end() {
    if (!b_.durable) krd_journal_remove(*journal_);
    step_ = KrdUpdateStep::kEnded;
}

// A failure before anything in place changed: a mark the file took gives
// way to its successor.
void Commit::not_written(int32_t record, int32_t status) {
    failed_record_ = record;
    failed_status_ = status;
    krd_journal_remove(*journal_);
    final_count_ = on_disk_;
    if (marked_) {
        int32_t st = 0;
        krd_write_word(b_.handle, ROOT_UPDATES, krd_count_after(mark_), b_.swap, st);
        final_count_ = st == 0 ? krd_count_after(mark_) : mark_;
    }
    step_ = KrdUpdateStep::kNotWritten;
}

// Undo: the records as they were, the root with the mark, then the mark's
// successor (the count the update would have ended with). The update is
// whole in the file but for its final count when that write failed: the
// mark goes back first, so that the journal still applies should the
// undoing fail; when even that fails, the update stays as written. False
// when the undoing failed (the journal and the mark stay in force).
bool Commit::undo() {
    if (step_ == KrdUpdateStep::kRootWritten) {
        int32_t st = 0;
        krd_write_word(b_.handle, ROOT_UPDATES, mark_, b_.swap, st);
        if (st != 0) {
            krd_journal_remove(*journal_);
            step_ = KrdUpdateStep::kCounted;
            final_count_ = count_;
            return true;
        }
    }
    int32_t undo_failed = 0;
    bool at_count = false;
    if (write_runs(b_.handle, KRDUPW.before, KRDUPW.runs, with_root_, head_.mark,
                   stored(krd_count_after(mark_), b_.swap), true, undo_failed, at_count) == 0 ||
        at_count) {
        krd_journal_remove(*journal_);
        step_ = KrdUpdateStep::kUndone;
        final_count_ = krd_count_after(mark_);
        return true;
    }
    return false;
}

// Leave to the journal: this process reads the new version from it.
void Commit::leave_to_journal() {
    step_ = KrdUpdateStep::kLeftToJournal;
    final_count_ = count_;
    serve(b_.handle, KRDUPW.bytes, head_, KRDUPW.runs, b_.swap);
}

// The failure's report and error (quiet: the error alone).
int32_t Commit::failure() { return quiet_ ? kErrWrite : dump_failed(IFLTAB, failed_record_, failed_status_); }

int32_t Commit::run(int32_t& count) {
    lay_out();
    count = final_count_;
    if (const int32_t status = write_new_space(); status != 0) return status;
    if (journal_ == nullptr) return write_root_alone();
    if (KRDUPW.in_place.empty()) return 0;
    const bool whole = mark() && take_before_images() && write_journal() && write_in_place();
    if (whole) end();
    else if (step_ != KrdUpdateStep::kNotWritten && !undo()) leave_to_journal();
    count = final_count_;
    if (whole) return 0;
    // The served file's root copy is the file's again: as it was when the
    // update was not written or undone (else it is the update's).
    if (served_ && (step_ == KrdUpdateStep::kNotWritten || step_ == KrdUpdateStep::kUndone)) {
        const std::span<int32_t> r = ifl_words(IFLTAB, IFL_ROOT, NPERM);
        std::copy(b_.root.begin(), b_.root.end(), r.begin());
        root(IFLTAB, ROOT_UPDATES) = final_count_;
        ifl(IFLTAB, IFL_NEVERW) = root(IFLTAB, ROOT_FSIZE);
    }
    if (served_) ifl(IFLTAB, IFL_SEEN) = final_count_;
    return failure();
}

// Writes the batches of every file, those of updates still running too
// when with_running (the update then goes on from what was written), and
// drops those of updates that failed. A batch whose write fails is dropped
// with the buffers holding its records.
int32_t write_batches(std::span<int32_t> IFLTAB, bool quiet, bool with_running) {
    int32_t status = 0;
    // By place: a batch added meanwhile (a deque keeps the others put) waits.
    for (std::size_t k = 0; k < KRDBUF.batches.size() && status == 0; ++k) {
        KrdBatch& b = KRDBUF.batches[k];
        if (!b.in_use || b.writing || (b.open && !with_running)) continue;
        if (!b.recs.empty()) {
            // A running update goes on from what was written: its mark stays.
            std::array<int32_t, NPERM> next_root = b.root;
            int32_t next_first_new = b.first_new;
            if (const KrdPendingRecord* r = krd_batch_record(b, 1); r != nullptr) {
                std::copy_n(r->words.begin(), NPERM, next_root.begin());
                next_first_new = r->words[ROOT_FSIZE - 1];
            }
            if (b.failed) {
                krd_drop_file_buffers(b.handle, b.memory);
            } else {
                b.writing = true;
                int32_t count = 0;
                status = Commit(IFLTAB, b, quiet).run(count);
                next_root[ROOT_UPDATES - 1] = count;
                b.writing = false;
                if (status != 0) {
                    krd_drop_file_buffers(b.handle, b.memory);
                    b.failed = true;
                }
            }
            b.root = next_root;
            b.first_new = next_first_new;
            krd_batch_emptied(b);
        }
        if (!b.open) krd_batch_retire(b);
    }
    return status;
}

// ---- the begin and the end ---------------------------------------------------------

void trace(std::span<int32_t> IFLTAB, bool enter, bool LOCK, bool FLUSH) {
    krd_msg("(4X,A,A,A,I5)", "----KRD--- DEBUG:  ", enter ? "Enter" : "Exit", " ZMULTU;  Unit:",
            ifl(IFLTAB, IFL_UNIT));
    if (enter)
        krd_msg("(11X,A,I3,A,I3,A,A1,A,A1)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK),
                "  LOCK: ", krd_tf(LOCK), "  FLUSH:", krd_tf(FLUSH));
    else
        krd_msg("(11X,A,I3,A,I3,A,A1)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK),
                "  LOCK: ", krd_tf(LOCK));
}

// Before an update's changes are written: raises the file's update count
// (root word 56) in the root copy and the root record. The root record is
// the last record the update writes, so a process which sees the new count
// finds every changed word on disk. False when nothing was stored.
bool raise_count(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_CHANGED) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return false;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    count = krd_count_after(count);
    ZPTREC(IFLTAB, std::span<int32_t>(&count, 1), 1, ROOT_UPDATES, false);
    return true;
}

// Writes the update's changes, the raised count last. This process's own
// buffers stay current: its count of what it has seen follows.
void dump_buffers(std::span<int32_t> IFLTAB, bool releasing_exclusive = false) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_free(releasing_exclusive ? "---KRD:  ZMULTU: Dump Buffs" : "---KRD:  ZMULTU:  Dump Buffs");
    const bool counted = raise_count(IFLTAB);
    ZBDUMP(IFLTAB, 1);
    if (!counted) return;
    ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
    ifl(IFLTAB, IFL_CHANGED) = 0;
}

// Begin: the file's batch opens, so that its changes wait for its end, and
// stop signals wait for it too. Records of the file's updates before it
// that still wait (exclusive access writes nothing at an update's end) are
// written first, each whole: an update's records never mix with another's.
void begin(std::span<int32_t> IFLTAB) {
    if (krd_update_running(IFLTAB)) return;
    krd_buffers_to_pending();
    if (krd_batch_waiting(IFLTAB)) write_batches(IFLTAB, false, false);
    // In shared access the update marks the file before its records in place.
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    krd_batch_open(IFLTAB, kmult == kAccessShared, kmult == kAccessShared || kmult == kAccessSingle);
    stop_signals_hold();
}

// Reads the root section again once the update lock is this process's: a
// mark found then was left by an update whose process died, and its journal
// is applied before anything is read.
void read_root_again(std::span<int32_t> IFLTAB) {
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
    const int32_t status = ZRDPRM(IFLTAB, false);
    if (ifl(IFLTAB, IFL_SOUND) == 1 &&
        (status == kKrdRootUnfinished || (root(IFLTAB, ROOT_UPDATES) & kKrdUpdateMark) != 0) &&
        finish_dead_update(IFLTAB, true))
        ZRDPRM(IFLTAB, false);
}

// Ends an update. Returns false after an early return (no exit trace).
bool end_update(std::span<int32_t> IFLTAB, bool FLUSH) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (ifl(IFLTAB, IFL_KEEPLK) == 1 || kmult == kAccessExclusive) return true;  // kept until the close

    if (FLUSH) dump_buffers(IFLTAB);
    krd_end_waiting(IFLTAB);
    if (ifl(IFLTAB, IFL_KLOCK) == kLockHeld && ifl(IFLTAB, IFL_KMULT) == kAccessShared) {
        if (FLUSH) krd_flush_file(IFLTAB);
        return krd_release_update_lock(IFLTAB);
    }
    if (ifl(IFLTAB, IFL_KMULT) == kAccessReleasing) {
        if (FLUSH) {
            dump_buffers(IFLTAB, true);
            krd_flush_file(IFLTAB);
        }
        krd_release_exclusive(IFLTAB);
    }
    // Single-user access without a waiter: the update lock stays held.
    return true;
}

}  // namespace

void ZMULTU(std::span<int32_t> IFLTAB, bool LOCK, bool FLUSH) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, true, LOCK, FLUSH);
    // Inside a whole store, a writer's own end leaves the update running.
    if (!LOCK && KRDUPW.whole_handle == ifl(IFLTAB, IFL_HANDLE) && krd_update_running(IFLTAB)) {
        if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
        return;
    }

    if (ifl(IFLTAB, IFL_KMULT) < kAccessShared) {
        // No system locks: only the lock state and the buffers. Nothing
        // orders this process's reads after other processes' updates, so
        // the records read ahead go at every change.
        krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        int32_t& klock = ifl(IFLTAB, IFL_KLOCK);
        if (!LOCK) {
            const bool ended = krd_batch_close(IFLTAB);
            if (FLUSH) dump_buffers(IFLTAB);
            klock = kLockFree;
            if (ended) stop_signals_release();
        } else {
            if (klock != kLockHeld) {
                klock = kLockHeld;
                if (FLUSH) {
                    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
                    std::array<int32_t, NPERM> before{};
                    const std::span<int32_t> copy = ifl_words(IFLTAB, IFL_ROOT, NPERM);
                    std::copy(copy.begin(), copy.end(), before.begin());
                    if (ZGTREC(IFLTAB, copy, NPERM, 1, false) == 0) krd_root_reread(IFLTAB, before);
                }
            }
            begin(IFLTAB);
        }
    } else if (LOCK) {
        const bool held = ifl(IFLTAB, IFL_KLOCK) == kLockHeld;
        // The exclusive locks the open takes for the whole open begin no update.
        const bool opening_exclusive = ifl(IFLTAB, IFL_KMULT) == kAccessExclusive && !held;
        if (!held) {
            if (!krd_take_update_lock(IFLTAB)) return;
            if (FLUSH) read_root_again(IFLTAB);
        }
        // Taken with the root read again, the lock keeps what was read while
        // the update count shows no other process's update (ZRDPRM); taken
        // without, nothing tells, and the records read ahead go.
        if (!held && !FLUSH) krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        if (!opening_exclusive) begin(IFLTAB);
    } else {
        // The update's end: its changes are written, flushed and the lock
        // released before a stop signal that came meanwhile takes effect.
        const bool ended = krd_batch_close(IFLTAB);
        const bool traced = end_update(IFLTAB, FLUSH);
        if (ended) stop_signals_release();
        if (!traced) return;
    }
    if (KRDSET.MLEVEL >= kLvOpenTrace) trace(IFLTAB, false, LOCK, FLUSH);
}

int32_t ZBDUMP(std::span<int32_t> IFLTAB, int32_t JMIN) {
    const bool trace = KRDSET.MLEVEL >= kLvOpenTrace;
    if (trace) {
        krd_msg("(4X,A,I5,A,I4)", "-----KRD---ZBDUMP:  Dump Buffers for unit:", ifl(IFLTAB, IFL_UNIT), ",  Handle:",
                ifl(IFLTAB, IFL_HANDLE));
        krd_msg("(9X,A,I4,A,I6)", "Min Buffer:", JMIN, ",  Max Record:", ifl(IFLTAB, IFL_MXREC));
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_buffer_table(true);
    }
    if (JMIN < 0 || JMIN > kKrdBuffers) {
        krd_free("ZBDUMP:  Illegal Arguments", JMIN);
        JMIN = 1;
    }
    if (JMIN == 0) JMIN = 1;
    krd_buffers_to_pending();
    if (const int32_t status = write_batches(IFLTAB, false, true); status != 0) return status;
    krd_empty_buffers(IFLTAB, JMIN);
    if (trace) krd_msg("(4X,A)", "-----KRD---ZBDUMP:  Exit");
    return 0;
}

void krd_write_out_at_stop() {
    if (KRDUPW.stopping) return;  // a write failing here must not come back
    KRDUPW.stopping = true;
    krd_buffers_to_pending();
    write_batches({}, true, false);
    KRDUPW.stopping = false;
}

void krd_whole_update(std::span<int32_t> IFLTAB, bool whole) {
    KRDUPW.whole_handle = whole ? ifl(IFLTAB, IFL_HANDLE) : -1;
    if (whole) KRDUPW.whole_log.clear();
}

bool krd_whole_update_line(std::span<int32_t> IFLTAB, std::string_view path, int32_t version) {
    if (KRDUPW.whole_handle != ifl(IFLTAB, IFL_HANDLE)) return false;
    KRDUPW.whole_log.emplace_back(path, version);
    return true;
}

KrdWholeUpdate::KrdWholeUpdate(std::span<int32_t> ifltab) : IFLTAB(ifltab) {
    ZMULTU(IFLTAB, true, true);
    stop_signals_hold();
    krd_whole_update(IFLTAB, true);
}

KrdWholeUpdate::~KrdWholeUpdate() {
    end();
    stop_signals_release();
}

bool KrdWholeUpdate::end(void (*write_line)(std::span<int32_t>, std::string_view, int32_t)) {
    if (ended_) return ifl(IFLTAB, IFL_STATUS) == 0;
    ended_ = true;
    krd_whole_update(IFLTAB, false);
    ZMULTU(IFLTAB, false, true);
    std::vector<std::pair<std::string, int32_t>> lines;
    lines.swap(KRDUPW.whole_log);
    // The lock, or writing the update out at its end, can fail too.
    const bool written = ifl(IFLTAB, IFL_STATUS) == 0;
    if (written && write_line != nullptr)
        for (const auto& [path, version] : lines) write_line(IFLTAB, path, version);
    return written;
}

int32_t krd_count_after(int32_t count) {
    return static_cast<int32_t>((static_cast<uint32_t>(count & ~kKrdUpdateMark) + 1u) &
                                ~static_cast<uint32_t>(kKrdUpdateMark));
}

void krd_flush_file(std::span<int32_t> IFLTAB) {
    int32_t status = 0;
    ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    if (status == -1) {
        NAPSEC(kFlushRetryPause);
        ZFLSHD(ifl(IFLTAB, IFL_HANDLE), status);
    }
    if (status != 0) {
        note_failure();
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " ---KRD - Error:  Unable to flush KRD file to disk.");
            krd_msg("(A,I5,A,I5)", "  Unit:", ifl(IFLTAB, IFL_UNIT), "  Code:", status);
        }
    } else if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_free("---KRD:  File Buffers Flushed");
    }
}

void ZCKMUL(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return;
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_msg("(4X,A,I5)", "----KRD--- DEBUG:  Enter ZCKMUL;  Unit:", ifl(IFLTAB, IFL_UNIT));
        krd_msg("(11X,A,I3,A,I3)", "KMULT:", ifl(IFLTAB, IFL_KMULT), ",  KLOCK:", ifl(IFLTAB, IFL_KLOCK));
    }
    if (!krd_waiter_takes_over(IFLTAB)) return;
    // A read under way finishes first (KrdReadAttempt hands the lock over);
    // an update under way ends on its own.
    if (ifl(IFLTAB, IFL_KLOCK) == kLockHeld && !KRDUPD.inside_update && !KRDUPD.reading &&
        !krd_update_running(IFLTAB))
        ZMULTU(IFLTAB, false, true);
}

void krd_see_other_updates(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || KRDUPD.inside_update) return;
    // A checked read made the check when it began, and checks again at its end.
    if (KRDUPD.read_handle == ifl(IFLTAB, IFL_HANDLE)) return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    // An exclusive user, and a process holding the update lock, are alone
    // in changing the file.
    if (kmult >= kAccessExclusive || (kmult >= kAccessShared && ifl(IFLTAB, IFL_KLOCK) == kLockHeld)) return;
    int32_t count = 0;
    if (!read_update_count(IFLTAB, count)) return;  // the next read reports
    // A mark whose update lock nobody holds: the update's process died.
    if ((count & kKrdUpdateMark) != 0 && !krd_lock_held_elsewhere(IFLTAB, kLockUpdate) &&
        finish_dead_update(IFLTAB) && !read_update_count(IFLTAB, count))
        return;
    take_other_updates(IFLTAB, count);
}

KrdRecovery krd_recover(std::span<int32_t> IFLTAB, bool holding) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return KrdRecovery::kNone;
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr || !krd_journal_exists(*j)) return KrdRecovery::kNone;
    const int32_t handle = j->handle;
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        // Without write access: the images are served while the file holds
        // the mark and nobody is writing it.
        if (!holding && krd_lock_words(IFLTAB, kLockTest, kLockUpdate) != 0) return KrdRecovery::kBusy;
        KrdJournalHead h;
        std::vector<Run>& runs = KRDUPW.runs;
        std::vector<std::byte>& bytes = KRDUPW.bytes;
        if (!krd_journal_read(*j, h, bytes, runs) || !applies_to(handle, h)) return KrdRecovery::kNone;
        const KrdServedJournal* s = served_of(handle);
        if (s != nullptr && s->mark == unstored(h.mark, ifl(IFLTAB, IFL_SWAP))) return KrdRecovery::kNone;
        serve(handle, bytes, h, runs, ifl(IFLTAB, IFL_SWAP));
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

void krd_update_close(std::span<int32_t> IFLTAB) {
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    const KrdJournalFile* j = krd_journal_of(handle);
    if (j == nullptr) return;
    if (ifl(IFLTAB, IFL_RDONLY) == 0 && krd_journal_exists(*j)) {
        bool taken = false;
        if (lock_for_journal(IFLTAB, false, taken)) {
            bool served = false;
            settle(IFLTAB, *j, served);
            unlock_for_journal(IFLTAB, taken);
        }
    }
    krd_update_detach(handle);
}

void krd_update_detach(int32_t handle) {
    stop_serving(handle);
    krd_journal_detach(handle);
}

KrdReadAttempt::KrdReadAttempt(std::span<int32_t> ifltab) : IFLTAB(ifltab) {
    if (KRDUPD.reading || KRDUPD.inside_update || ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK ||
        ifl(IFLTAB, IFL_MEMORY) == 1)
        return;
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (kmult >= kAccessExclusive) return;
    KRDUPD.reading = true;
    if (kmult >= kAccessShared && ifl(IFLTAB, IFL_KLOCK) == kLockHeld) {
        kind_ = Kind::kOwnLock;
        return;
    }
    kind_ = Kind::kChecked;
    KRDUPD.read_handle = ifl(IFLTAB, IFL_HANDLE);
    status_ = ifl(IFLTAB, IFL_STATUS);
    first_error_ = KRDSET.first_error;
}

KrdReadAttempt::~KrdReadAttempt() {
    if (kind_ == Kind::kChecked) krd_drop_messages();  // only when it never stood
    release();
}

void KrdReadAttempt::release() {
    if (locked_) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
    if (signalled_) krd_lock_words(IFLTAB, kLockRelease, kLockWaiting);
    locked_ = false;
    signalled_ = false;
    if (kind_ == Kind::kPlain) return;
    kind_ = Kind::kPlain;
    KRDUPD.reading = false;
    KRDUPD.read_handle = -1;
}

void KrdReadAttempt::begin() {
    checked_ = false;
    if (kind_ != Kind::kChecked) return;
    krd_hold_messages();
    // The first attempt trusts what this process has read since it last saw
    // the file change: the count at its end tells whether that held.
    const int32_t seen = ifl(IFLTAB, IFL_SEEN);
    if (tries_ == 0 && (seen & kKrdUpdateMark) == 0) {
        start_ = seen;
        checked_ = true;
        return;
    }
    // Later attempts wait while an update is being written, then start
    // afresh from the file.
    for (;;) {
        int32_t count = 0;
        if (!read_update_count(IFLTAB, count)) return;  // the read itself meets what is wrong
        // A mark with the update lock free is left by an update that never
        // ended: nothing is being written, and its journal, when it applies,
        // gives the new version.
        const bool marked = (count & kKrdUpdateMark) != 0;
        const bool in_progress = marked && !locked_ && krd_lock_held_elsewhere(IFLTAB, kLockUpdate);
        if (marked && !in_progress) {
            const KrdRecovery r = krd_recover(IFLTAB, locked_);
            if (r == KrdRecovery::kApplied || r == KrdRecovery::kServed) continue;
            if (r == KrdRecovery::kBusy) {
                ++tries_;
                wait_turn(true);
                continue;
            }
        }
        if (!in_progress) {
            // Records read while the count was marked may hold a mix.
            if (count == ifl(IFLTAB, IFL_SEEN)) forget_what_was_read(IFLTAB, count);
            else take_other_updates(IFLTAB, count);
            start_ = count;
            checked_ = true;
            return;
        }
        ++tries_;
        wait_turn(true);
    }
}

bool KrdReadAttempt::kept() {
    if (kind_ == Kind::kPlain) return true;
    if (kind_ == Kind::kOwnLock) {
        release();
        // A process that asked for the file during the read gets it now.
        if (!KRDUPD.inside_update && !krd_update_running(IFLTAB) && ifl(IFLTAB, IFL_KMULT) == kAccessShared &&
            ifl(IFLTAB, IFL_KLOCK) == kLockHeld)
            ZMULTU(IFLTAB, false, true);
        return true;
    }
    // Every update writes a count the file has never held before it changes
    // a record a reader may read, and counts never come back: the same count
    // at the end means that nothing changed under the read. The count is
    // checked also when the read holds the update lock: an update of this
    // process's own inside the read (the first collection pathname marking
    // the root) ends by releasing that lock, and another process may then
    // have written.
    int32_t count = start_;
    if (checked_ && read_update_count(IFLTAB, count) && count != start_) {
        krd_drop_messages();
        // Damage met while another process rewrote the file is not damage.
        if (ifl(IFLTAB, IFL_STATUS) == kErrDamaged && status_ == 0) {
            ifl(IFLTAB, IFL_STATUS) = 0;
            KRDSET.first_error = first_error_;
        }
        ++tries_;
        wait_turn((count & kKrdUpdateMark) != 0);
        return false;
    }
    krd_release_messages();
    release();
    return true;
}

void KrdReadAttempt::wait_turn(bool in_progress) {
    const bool lockable = ifl(IFLTAB, IFL_RDONLY) == 0 && ifl(IFLTAB, IFL_KMULT) >= kAccessShared;
    if (tries_ >= kQuickTries && !locked_) {
        if (lockable) {
            // The waiting signal makes a holder in single-user access let go
            // at the end of its next update; then the update lock.
            if (!signalled_ && krd_lock_words(IFLTAB, kLockTry, kLockWaiting) == 0) signalled_ = true;
            if (tries_ > kQuickTries) {
                locked_ = krd_wait_update_lock(IFLTAB);
                return;
            }
        } else {
            // Without write access: the update lock shared, when it is free
            // between two updates; no update can begin while it is held.
            locked_ = krd_share_update_lock(IFLTAB) == 0;
            if (locked_) return;
        }
    }
    if (in_progress || (!lockable && tries_ >= kQuickTries)) {
        const int shift = std::min(tries_ - 1, 6);
        NAPSEC(std::min(kFirstPause * static_cast<float>(1 << std::max(shift, 0)), kLongestPause));
    }
}
