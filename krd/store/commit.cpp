#include "krd/store/commit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "krd/store/recovery.h"
#include "support/filehandle.h"
#include "support/process.h"

KrdCommitBlock KRDCMT;

namespace {

using Run = KrdJournalRun;
using Record = std::array<std::byte, KRECB>;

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

// The end of one update of a file: its batch written through the
// transitions commit.h lists, each a member function, in order.
class Commit {
public:
    Commit(std::span<int32_t> IFLTAB, KrdBatch& b, bool quiet)
        : IFLTAB(IFLTAB),
          b_(b),
          quiet_(quiet),
          served_(!IFLTAB.empty() && ifl(IFLTAB, IFL_HANDLE) == b.handle && ifl(IFLTAB, IFL_MEMORY) == b.memory),
          journal_(b.memory == 0 && b.sound ? krd_journal_of(b.handle) : nullptr) {}

    // Writes the batch: 0, or the error of its failure (reported unless
    // quiet).
    int32_t run();
    // The commit flushed the file to disk (shared access), or tried to.
    bool flushed() const { return flushed_; }

private:
    void lay_out();
    bool open_journal();
    void journal_failed(const std::string& why);
    int32_t write_new_space();
    int32_t write_root_alone();
    bool take_before_images();
    bool write_journal();
    bool write_count(int32_t value, KrdUpdateStep reached);
    bool mark();
    bool write_in_place();
    bool write_root();
    bool barrier();
    bool count();
    bool flush();
    void end();
    void not_written(int32_t record, int32_t status);
    bool undo();
    void leave_to_journal();

    int32_t write_records(std::span<const KrdRecordOut> order);
    bool flush_file();
    bool failed_at(int32_t record, int32_t status);
    int32_t failure();

    std::span<int32_t> IFLTAB;
    KrdBatch& b_;
    const bool quiet_;
    const bool served_;
    const KrdJournalFile* journal_;
    KrdJournalWriter writer_;
    KrdUpdateStep step_ = KrdUpdateStep::kBegun;
    const KrdPendingRecord* root_ = nullptr;  // the root record's waiting copy
    int32_t on_disk_ = 0;                     // word 56 as the file holds it at the start
    uint64_t id_ = 0;                         // the update's id (root words 58-59 and the journal)
    int32_t mark_ = 0;
    int32_t count_ = 0;
    int32_t final_count_ = 0;                 // word 56 as the file holds it at the end
    int32_t failed_record_ = 0;
    int32_t failed_status_ = 0;
    bool reported_ = false;                   // the failure's report is written
    bool flushed_ = false;                    // a flush of the file was made
};

// Writes the records in order, each run of consecutive records in one call;
// a record without words is a record of zeros left to the file's hole.
// Raises the served file's MXREC. 0, or the failed write's error (reported
// unless quiet).
int32_t Commit::write_records(std::span<const KrdRecordOut> order) {
    std::vector<const std::array<int32_t, KRECL>*>& run = KRDCMT.run;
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
// record apart; the mark and the final count; the journal's runs.
void Commit::lay_out() {
    std::vector<KrdRecordOut>& fresh = KRDCMT.fresh;
    std::vector<KrdRecordOut>& in_place = KRDCMT.in_place;
    fresh.clear();
    in_place.clear();
    root_ = krd_batch_record(b_, 1);
    const bool journaled = journal_ != nullptr;
    // The file's permission bits as they are now, which the journal takes
    // (the file may have been narrowed since it was opened): as the
    // update's checks saw them with the file's size, else from one look at
    // the file that gives its size too.
    int64_t looked = -1;
    if (journaled) {
        int32_t bits = b_.disk_mode;
        if (bits < 0) HSIZEMODE(b_.handle, looked, bits);
        krd_journal_follow_mode(b_.handle, bits);
    }
    for (const auto& [record, place] : b_.index) {
        if (record == 1) continue;
        const KrdRecordOut out{record, &b_.recs[static_cast<std::size_t>(place)].words};
        if (journaled && krd_record_start(record) < b_.first_new) in_place.push_back(out);
        else fresh.push_back(out);
    }

    // New records of zeros past the file's end on disk need no write when a
    // later one extends the file over them: the file reads them as zeros.
    // The file's size is needed at the first such record only: the size the
    // update's checks asked for still holds (nothing of the batch is written
    // yet), else the size looked at above, else the system is asked.
    if (b_.memory == 0 && fresh.size() > 1) {
        std::optional<int64_t> bytes;
        const int32_t last = fresh.back().record;
        for (KrdRecordOut& o : fresh) {
            if (o.record >= last || !std::all_of(o.words->begin(), o.words->end(), [](int32_t w) { return w == 0; }))
                continue;
            if (!bytes) {
                bytes = b_.disk_bytes >= 0 ? b_.disk_bytes : looked;
                if (*bytes < 0) HSIZE(b_.handle, *bytes);
            }
            if (*bytes >= 0 && int64_t{o.record - 1} * KRECB >= *bytes) o.words = nullptr;
        }
    }

    // The mark: a count the file has never held, with the top bit; the final
    // count past it. The root's waiting copy and the served root copy hold
    // the final count.
    on_disk_ = b_.root[ROOT_UPDATES - 1];
    final_count_ = on_disk_;
    const int32_t base = (on_disk_ & kKrdUpdateMark) != 0 ? krd_count_after(on_disk_) : on_disk_;
    mark_ = base | kKrdUpdateMark;
    count_ = krd_count_after(mark_);
    step_ = KrdUpdateStep::kLaidOut;
    if (!journaled) return;
    // The update's id goes into the root, so that the root after it is
    // this update's alone, and the root before it its state's alone.
    // Never 0, and never the id the file holds: the mark and the id written
    // together bind the file to this update alone.
    const uint64_t held = static_cast<uint32_t>(b_.root[ROOT_UPDATE_ID - 1]) |
                          uint64_t{static_cast<uint32_t>(b_.root[ROOT_UPDATE_ID])} << 32;
    do id_ = random_bits();
    while (id_ == 0 || id_ == held);
    const auto id_low = static_cast<int32_t>(id_ & 0xFFFFFFFFu);
    const auto id_high = static_cast<int32_t>(id_ >> 32);
    if (root_ != nullptr) {
        std::array<int32_t, KRECL>& words = krd_batch_record(b_, 1)->words;
        words[ROOT_UPDATES - 1] = count_;
        words[ROOT_UPDATE_ID - 1] = id_low;
        words[ROOT_UPDATE_ID] = id_high;
    }
    if (served_) {
        root(IFLTAB, ROOT_UPDATES) = count_;
        root(IFLTAB, ROOT_UPDATE_ID) = id_low;
        root(IFLTAB, ROOT_UPDATE_ID + 1) = id_high;
    }

    // The journal's runs: the records in place, then the new space (written
    // already): in shared access with its images, so that a journal on disk
    // holds the whole update, else as runs the file holds, with their
    // checksum, so that the journal applies only where they are.
    std::vector<KrdRecordOut>& out = KRDCMT.out;
    out = in_place;
    const std::size_t placed = out.size();
    for (const KrdRecordOut& o : fresh)
        if (o.words != nullptr || !b_.durable) out.push_back(o);
    std::vector<Run>& runs = KRDCMT.runs;
    runs.clear();
    for (std::size_t k = 0; k < out.size();) {
        std::size_t n = 1;
        while (k + n < out.size() && (k + n < placed) == (k < placed) &&
               out[k + n].record == out[k].record + static_cast<int32_t>(n))
            ++n;
        runs.push_back({out[k].record, static_cast<int32_t>(n), 0, k < placed, k >= placed && !b_.durable});
        k += n;
    }
    KRDCMT.bytes.resize(krd_journal_place(runs));
}

// Write new space: the records past the file's old end, which nothing
// points to yet.
int32_t Commit::write_new_space() {
    if (const int32_t status = write_records(KRDCMT.fresh); status != 0) return status;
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

// Take before-images: the records in place and the root record as the file
// holds them, for undoing a failure and for the journal's root before.
bool Commit::take_before_images() {
    std::vector<std::byte>& before = KRDCMT.before;
    before.resize(KRDCMT.bytes.size());
    const std::span<std::byte> root = std::span(before).subspan(kKrdJournalRoots, KRECB);
    if (!krd_kept_copy(b_.handle, 1, root) && krd_read_file_bytes(b_.handle, 1, root) != 0) return failed_at(1, -1);
    for (const Run& run : KRDCMT.runs) {
        if (!run.in_place) continue;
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
            if (size < 0 || offset + got < std::min<int64_t>(size, offset + static_cast<int64_t>(into.size())))
                return failed_at(run.first, -1);
            std::fill(into.begin() + got, into.end(), std::byte{0});
        }
    }
    return true;
}

// Write journal: the header, the root before (as the file holds it) and
// after (with the final count), the runs; whole before the mark, and in
// shared access on disk, with a new journal's name.
bool Commit::write_journal() {
    std::vector<std::byte>& bytes = KRDCMT.bytes;
    const std::span<const std::byte> before_root =
        std::span<const std::byte>(KRDCMT.before).subspan(kKrdJournalRoots, KRECB);
    std::copy(before_root.begin(), before_root.end(), bytes.begin() + kKrdJournalRoots);
    const std::span<std::byte> after_root = std::span(bytes).subspan(kKrdJournalRoots + KRECB, KRECB);
    if (root_ != nullptr) {
        const std::array<const std::array<int32_t, KRECL>*, 1> one{&root_->words};
        krd_record_bytes(b_.handle, 1, one, b_.swap, after_root);
    } else {
        std::copy(before_root.begin(), before_root.end(), after_root.begin());
        krd_set_image_word(after_root, ROOT_UPDATES, count_, b_.swap);
        krd_set_image_word(after_root, ROOT_UPDATE_ID, static_cast<int32_t>(id_ & 0xFFFFFFFFu), b_.swap);
        krd_set_image_word(after_root, ROOT_UPDATE_ID + 1, static_cast<int32_t>(id_ >> 32), b_.swap);
    }
    std::array<const std::array<int32_t, KRECL>*, 64> chunk{};
    std::size_t next = 0;
    std::size_t held = 0;
    for (const Run& run : KRDCMT.runs)
        if (run.held) held += static_cast<std::size_t>(run.n) * KRECB;
    KrdJournalSum space(held);
    for (const Run& run : KRDCMT.runs) {
        if (run.held) {
            // The new space as the file holds it (a record left to the
            // file's hole reads as zeros), a chunk at a time.
            std::vector<std::byte>& images = KRDCMT.images;
            images.resize(chunk.size() * KRECB);
            for (int32_t done = 0; done < run.n;) {
                const int32_t m = std::min<int32_t>(run.n - done, static_cast<int32_t>(chunk.size()));
                const std::span<std::byte> into = std::span(images).first(static_cast<std::size_t>(m) * KRECB);
                // A little-endian machine's records, unreversed, are their images.
                const bool as_held = std::endian::native == std::endian::little && b_.swap == 0;
                for (int32_t k = 0; k < m; ++k) {
                    const std::array<int32_t, KRECL>* words = KRDCMT.out[next++].words;
                    const std::span<std::byte> one = into.subspan(static_cast<std::size_t>(k) * KRECB, KRECB);
                    if (words != nullptr && as_held) space.add_record(*words);
                    else if (words == nullptr) std::fill(one.begin(), one.end(), std::byte{0});
                    else krd_record_bytes(b_.handle, run.first + done + k, std::span(&words, 1), b_.swap, one);
                    if (words == nullptr || !as_held) space.add(one);
                }
                done += m;
            }
            continue;
        }
        for (int32_t done = 0; done < run.n;) {
            const int32_t m = std::min<int32_t>(run.n - done, static_cast<int32_t>(chunk.size()));
            for (int32_t k = 0; k < m; ++k) chunk[static_cast<std::size_t>(k)] = KRDCMT.out[next++].words;
            krd_record_bytes(b_.handle, run.first + done, std::span(chunk).first(static_cast<std::size_t>(m)), b_.swap,
                             std::span(bytes).subspan(run.at + static_cast<std::size_t>(done) * KRECB,
                                                      static_cast<std::size_t>(m) * KRECB));
            done += m;
        }
    }
    KrdJournalHead head;
    head.id = id_;
    head.old_count = on_disk_;
    head.mark = mark_;
    head.count = count_;
    head.file_size = krd_image_word(after_root, ROOT_FSIZE, b_.swap);
    head.new_space = b_.durable;
    head.space_sum = held > 0 ? space.value() : 0;
    head.file_key = journal_->key;
    krd_journal_seal(bytes, KRDCMT.runs, head);

    int32_t written = -1;
    std::string why;
    if (!writer_.write(*journal_, bytes, b_.durable, written, why)) {
        // A write that moved part of it is a failed write besides.
        if (written >= 0) krd_write_failed(b_.handle, static_cast<int32_t>(bytes.size()), written);
        journal_failed(why);
        writer_.remove(*journal_);
        return failed_at(1, -1);
    }
    step_ = KrdUpdateStep::kJournalWritten;
    return true;
}

// A journal that cannot be made or written is named with the reason.
void Commit::journal_failed(const std::string& why) {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A,I5)", " -----KRD*** The update cannot be written: its journal fails; Unit:", ifl(IFLTAB, IFL_UNIT));
    krd_journal_line(*journal_, why);
    krd_blank();
}

// Open journal: the journal made, or the ended one beside the file taken
// for reuse, before anything of the update reaches the file: an update
// refused for its journal writes nothing.
bool Commit::open_journal() {
    std::string why;
    if (!writer_.open(*journal_, b_.durable, why)) {
        journal_failed(why);
        return failed_at(1, -1);
    }
    step_ = KrdUpdateStep::kJournalOpened;
    return true;
}

// Word 56 alone takes `value`; the update is then at `reached`.
bool Commit::write_count(int32_t value, KrdUpdateStep reached) {
    int32_t status = 0;
    krd_write_word(b_.handle, ROOT_UPDATES, value, b_.swap, status);
    if (status != 0) return failed_at(1, status);
    step_ = reached;
    return true;
}

// Mark: words 56 to 59 take the mark and the update's id, in one write
// (word 57 as the file holds it), before any record in place changes: the
// file is then this update's alone, and no other update's journal binds to
// it. From here a failure is undone.
bool Commit::mark() {
    std::array<std::byte, 16> words{};
    const std::span<const std::byte> before = std::span<const std::byte>(KRDCMT.before).subspan(kKrdJournalRoots, KRECB);
    const auto from = before.begin() + (ROOT_UPDATES - 1) * 4;
    std::copy(from, from + static_cast<std::ptrdiff_t>(words.size()), words.begin());
    krd_set_image_word(words, 1, mark_, b_.swap);
    krd_set_image_word(words, ROOT_UPDATE_ID - ROOT_UPDATES + 1, static_cast<int32_t>(id_ & 0xFFFFFFFFu), b_.swap);
    krd_set_image_word(words, ROOT_UPDATE_ID - ROOT_UPDATES + 2, static_cast<int32_t>(id_ >> 32), b_.swap);
    int32_t status = 0;
    krd_write_words_bytes(b_.handle, ROOT_UPDATES, words, status);
    if (status != 0) return failed_at(1, status);
    step_ = KrdUpdateStep::kMarked;
    return true;
}

// Write in place: the records already in the file, in runs.
bool Commit::write_in_place() {
    for (const Run& run : KRDCMT.runs) {
        if (!run.in_place) continue;
        int32_t failed = 0;
        const int32_t status =
            krd_write_image_run(b_.handle, run.first, std::span<const std::byte>(KRDCMT.bytes).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB), failed);
        if (status != 0) return failed_at(failed, status);
    }
    step_ = KrdUpdateStep::kInPlaceWritten;
    return true;
}

// Write root: the root record after the update, the mark still in word 56.
bool Commit::write_root() {
    Record record{};
    const std::span<const std::byte> after = std::span<const std::byte>(KRDCMT.bytes).subspan(kKrdJournalRoots + KRECB, KRECB);
    std::copy(after.begin(), after.begin() + KRECC, record.begin());
    krd_set_image_word(record, ROOT_UPDATES, mark_, b_.swap);
    int32_t status = 0;
    krd_write_bytes(b_.handle, 1, record, status);
    if (status != 0) return failed_at(1, status);
    step_ = KrdUpdateStep::kRootWritten;
    return true;
}

// Count: word 56 alone with the final count: the update is whole.
bool Commit::count() {
    if (!write_count(count_, KrdUpdateStep::kCounted)) return false;
    final_count_ = count_;
    return true;
}

// The file flushed to disk: a flush that fails is a failed write, reported.
bool Commit::flush_file() {
    flushed_ = true;
    if (krd_flush_file(b_.handle, served_ ? ifl(IFLTAB, IFL_UNIT) : 0)) return true;
    reported_ = true;
    failed_record_ = 1;
    failed_status_ = -1;
    return false;
}

// Barrier (shared access): the records in place and the root on disk before
// the final count, which a power cut may otherwise keep without them. A
// barrier that fails leaves the journal live.
bool Commit::barrier() {
    if (!b_.durable) return true;
    if (!flush_file()) return false;
    step_ = KrdUpdateStep::kBarrier;
    return true;
}

// Flush (shared access): the file on disk before the journal is ended. A
// flush that fails is a failed write: the journal stays live, so that it
// applies again should the file lose the writes.
bool Commit::flush() {
    if (!b_.durable) return true;
    if (!flush_file()) return false;
    step_ = KrdUpdateStep::kFlushed;
    return true;
}

// End: the journal marked ended (shared access: it stays for the next
// update) or removed. A mark that cannot be written is a failed write, which
// the run goes on after: the journal is removed instead, so that nothing
// asks for the update again. A journal that stays live (its removal failed
// too) only applies again, the same update.
void Commit::end() {
    int32_t written = 0;
    if (b_.durable && !writer_.mark_ended(written)) {
        krd_write_failed(b_.handle, 4, written);
        krd_failed_write_goes_on(journal_->named());
        const bool removed = writer_.remove(*journal_);
        if (KRDSET.MLEVEL >= kLvError)
            krd_journal_line(*journal_, removed ? "cannot be marked ended; the update is in the file, and the journal is removed"
                                                : "cannot be marked ended; the update is in the file, and the journal completes only it again");
    }
    if (!b_.durable) writer_.remove(*journal_);
    writer_.close();
    step_ = KrdUpdateStep::kEnded;
}

// Notes the failure of a transition.
bool Commit::failed_at(int32_t record, int32_t status) {
    failed_record_ = record;
    failed_status_ = status;
    return false;
}

// A failure before the mark: the records in place are as they were, and
// the journal written (if any) goes.
void Commit::not_written(int32_t record, int32_t status) {
    failed_record_ = record;
    failed_status_ = status;
    writer_.remove(*journal_);
    final_count_ = on_disk_;
    step_ = KrdUpdateStep::kNotWritten;
}

// Undo: the records in place as they were, the root as it was with the
// mark, then word 56 with a count past the final count (the journal then
// applies no more), and the journal goes. False when the undoing failed:
// the journal stays in force.
bool Commit::undo() {
    const int32_t undone = krd_count_after(count_);
    int32_t status = 0;
    int32_t failed = 0;
    for (const Run& run : KRDCMT.runs)
        if (run.in_place && status == 0)
            status = krd_write_image_run(b_.handle, run.first,
                                     std::span<const std::byte>(KRDCMT.before).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB),
                                     failed);
    if (status == 0)
        status = krd_write_root_and_count(
            b_.handle, std::span<const std::byte>(KRDCMT.before).subspan(kKrdJournalRoots, KRECB), mark_, undone, b_.swap);
    if (status != 0) return false;
    int32_t written = 0;
    if (b_.durable) writer_.mark_ended(written);
    else writer_.remove(*journal_);
    writer_.close();
    final_count_ = undone;
    step_ = KrdUpdateStep::kUndone;
    return true;
}

// Leave to the journal: it stays live for the next process, and this one
// reads the new version from it.
void Commit::leave_to_journal() {
    writer_.close();
    KrdJournal& jn = KRDCMT.left;
    std::string why;
    if (krd_journal_parse(KRDCMT.bytes, jn, why) == KrdJournalFound::kJournal) krd_serve_journal(b_.handle, jn, mark_);
    final_count_ = count_;
    step_ = KrdUpdateStep::kLeftToJournal;
}

// The failure's report and error (quiet: the error alone).
int32_t Commit::failure() {
    if (quiet_) return kErrWrite;
    if (reported_) {
        ZERLOG(IFLTAB, kErrWrite, "ZBDUMP", " ");
        return kErrWrite;
    }
    return dump_failed(IFLTAB, failed_record_, failed_status_);
}

int32_t Commit::run() {
    lay_out();
    if (journal_ == nullptr) {
        if (const int32_t status = write_new_space(); status != 0) return status;
        return write_root_alone();
    }
    // The new space's failed write is reported already.
    int32_t status = 0;
    if (!open_journal() || (status = write_new_space()) != 0 || !take_before_images() || !write_journal()) {
        not_written(failed_record_, failed_status_);
    } else {
        bool whole = mark() && write_in_place() && write_root();
        const bool on_disk = whole && barrier();
        whole = whole && count();
        if (whole && flush() && on_disk) end();
        else if (!whole && !undo()) leave_to_journal();
    }
    if (step_ == KrdUpdateStep::kEnded) return 0;
    // The served file's root copy is the file's again: as it was when the
    // update was not written or undone (else it is the update's).
    if (served_ && (step_ == KrdUpdateStep::kNotWritten || step_ == KrdUpdateStep::kUndone)) {
        const std::span<int32_t> r = ifl_words(IFLTAB, IFL_ROOT, NPERM);
        std::copy(b_.root.begin(), b_.root.end(), r.begin());
        root(IFLTAB, ROOT_UPDATES) = final_count_;
        ifl(IFLTAB, IFL_NEVERW) = root(IFLTAB, ROOT_FSIZE);
    }
    if (served_) ifl(IFLTAB, IFL_SEEN) = final_count_;
    return status != 0 ? status : failure();
}

}  // namespace

int32_t krd_commit(std::span<int32_t> IFLTAB, KrdBatch& b, bool quiet, bool& flushed) {
    Commit commit(IFLTAB, b, quiet);
    const int32_t status = commit.run();
    flushed = commit.flushed();
    return status;
}
