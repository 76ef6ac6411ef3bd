#include "krd/store/buffers.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "support/abort.h"
#include "support/filehandle.h"
#include "support/packed.h"
#include "support/units.h"

KrdBufferBlock KRDBUF;

namespace {

enum class Routine { Get, Put };

constexpr std::string_view routine_name(Routine r) { return r == Routine::Get ? "ZGTREC" : "ZPTREC"; }

constexpr int32_t kReadSlack = 2000;  // words a read may reach past the file size
constexpr int32_t kMaxRefusals = 40;  // refused writes before each is an error

// The file being served, as the buffers tag their records.
struct FileRef {
    int32_t handle;
    int32_t memory;
    int32_t swap;
};

FileRef file_of(std::span<int32_t> IFLTAB) {
    return {ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_MEMORY), ifl(IFLTAB, IFL_SWAP)};
}

std::size_t idx(int i) { return static_cast<std::size_t>(i); }

bool belongs(int i, const FileRef& f) {
    return KRDBUF.handle[idx(i)] == f.handle && KRDBUF.memory[idx(i)] == f.memory;
}

int find_held(int32_t record, const FileRef& f) {
    for (int i = 0; i < kKrdBuffers; ++i)
        if (KRDBUF.record[idx(i)] == record && belongs(i, f)) return i;
    return -1;
}

// Records read ahead for a disk file go wherever its buffers are dropped or
// read again.
void forget_kept(const FileRef& f) {
    if (f.memory == 0) krd_forget_kept_records(f.handle);
}

void empty_buffer(int i) {
    KRDBUF.record[idx(i)] = -1;
    KRDBUF.save[idx(i)] = false;
}

// Empties the buffers holding records of file f and drops its kept records:
// with everything, also those holding unwritten changes or locked (the
// handle is about to close); otherwise only clean, unlocked ones.
void empty_file_buffers(const FileRef& f, bool everything) {
    forget_kept(f);
    for (int i = 0; i < kKrdBuffers; ++i) {
        if (!belongs(i, f)) continue;
        if (!everything && (KRDBUF.write[idx(i)] != 0 || KRDBUF.lock[idx(i)])) continue;
        empty_buffer(i);
        KRDBUF.write[idx(i)] = 0;
        KRDBUF.lock[idx(i)] = false;
    }
}

// ---- changed records waiting below the buffers ------------------------------

KrdBatch* find_batch(int32_t handle, int32_t memory) {
    for (KrdBatch& b : KRDBUF.batches)
        if (b.in_use && b.handle == handle && b.memory == memory) return &b;
    return nullptr;
}

// A batch not in use, its vectors emptied with their memory kept.
KrdBatch& unused_batch() {
    for (KrdBatch& b : KRDBUF.batches)
        if (!b.in_use && !b.writing) return b;
    return KRDBUF.batches.emplace_back();
}

// The batch's records are written (or dropped): it holds none.
void records_gone(KrdBatch& b) {
    b.sized = false;
    b.disk_bytes = -1;
    b.disk_mode = -1;
    b.recs.clear();
    b.index.clear();
}

void retire(KrdBatch& b) {
    b.in_use = false;
    records_gone(b);
}

// The file's batch; a new one begins with the root copy as the file holds
// it (nothing of the batch is written yet).
KrdBatch& batch_for(std::span<int32_t> IFLTAB, const FileRef& f) {
    if (KrdBatch* b = find_batch(f.handle, f.memory); b != nullptr) return *b;
    KrdBatch& b = unused_batch();
    b.in_use = true;
    b.handle = f.handle;
    b.memory = f.memory;
    b.swap = f.swap;
    b.sound = ifl(IFLTAB, IFL_SOUND) == 1;
    b.durable = ifl(IFLTAB, IFL_KMULT) == kAccessShared;
    b.first_new = root(IFLTAB, ROOT_FSIZE);
    const std::span<int32_t> r = ifl_words(IFLTAB, IFL_ROOT, NPERM);
    std::copy(r.begin(), r.end(), b.root.begin());
    return b;
}

// The waiting copy of a record of the batch, if any.
KrdPendingRecord* find_pending(KrdBatch& b, int32_t record) {
    const auto it = std::lower_bound(b.index.begin(), b.index.end(), record,
                                     [](const std::pair<int32_t, int32_t>& e, int32_t r) { return e.first < r; });
    if (it == b.index.end() || it->first != record) return nullptr;
    return &b.recs[static_cast<std::size_t>(it->second)];
}
KrdPendingRecord* find_pending(int32_t handle, int32_t memory, int32_t record) {
    KrdBatch* b = find_batch(handle, memory);
    return b != nullptr ? find_pending(*b, record) : nullptr;
}

// Words up to the end of the file's highest record that this process holds
// changed and has not written yet (in a buffer, or waiting in the batch of an
// update): 0 without one.
int64_t unwritten_end(const FileRef& f) {
    int64_t record = 0;
    if (const KrdBatch* b = find_batch(f.handle, f.memory); b != nullptr && !b->index.empty())
        record = b->index.back().first;
    for (int i = 0; i < kKrdBuffers; ++i)
        if (belongs(i, f) && KRDBUF.write[idx(i)] != 0) record = std::max<int64_t>(record, KRDBUF.record[idx(i)]);
    return record * KRECL;
}

bool any_pending(const FileRef& f) {
    const KrdBatch* b = find_batch(f.handle, f.memory);
    return b != nullptr && !b->recs.empty();
}

// Buffer i's change goes to the waiting records; the buffer keeps a clean copy.
void to_pending(int i) {
    const auto k = idx(i);
    KrdBatch* b = find_batch(KRDBUF.handle[k], KRDBUF.memory[k]);
    if (b == nullptr) {
        // A change without a batch (none is made so) counts as new space.
        b = &unused_batch();
        b->in_use = true;
        b->handle = KRDBUF.handle[k];
        b->memory = KRDBUF.memory[k];
        b->swap = KRDBUF.swap[k];
        b->sound = false;
        b->first_new = 0;
    }
    const int32_t record = KRDBUF.record[k];
    const auto it = std::lower_bound(b->index.begin(), b->index.end(), record,
                                     [](const std::pair<int32_t, int32_t>& e, int32_t r) { return e.first < r; });
    if (it != b->index.end() && it->first == record) {
        b->recs[static_cast<std::size_t>(it->second)].words = KRDBUF.words[k];
    } else {
        b->index.insert(it, {record, static_cast<int32_t>(b->recs.size())});
        KrdPendingRecord& p = b->recs.emplace_back();
        p.record = record;
        p.words = KRDBUF.words[k];
    }
    KRDBUF.write[k] = 0;
}

// Drops a file's batch and waiting records.
void drop_batch(int32_t handle, int32_t memory) {
    KrdBatch* b = find_batch(handle, memory);
    if (b != nullptr) retire(*b);
}

// A word of a table that may be too short to hold it (reports only).
int32_t word_or_zero(std::span<int32_t> IFLTAB, int word) {
    return static_cast<std::size_t>(word) <= IFLTAB.size() ? IFLTAB[idx(word - 1)] : 0;
}

[[noreturn]] void short_array(Routine r, int64_t n, std::size_t size) {
    krd_free("KRD: ", routine_name(r), " asked for ", n, " words of an array of ", static_cast<int64_t>(size));
    krd_release_messages();
    ABORT();
}

// ---- messages --------------------------------------------------------------

void buffer_table_lines(bool all) {
    std::array<std::string_view, kKrdBuffers> save{};
    std::array<std::string_view, kKrdBuffers> lock{};
    for (int i = 0; i < kKrdBuffers; ++i) {
        save[idx(i)] = krd_tf(KRDBUF.save[idx(i)]);
        lock[idx(i)] = krd_tf(KRDBUF.lock[idx(i)]);
    }
    krd_msg("(15X,A,6I7)", "Current Record:", KRDBUF.record);
    krd_msg("(A,10X,6I7)", "Unit:", KRDBUF.handle);
    if (all) krd_msg("(A,3X,6A7)", "Save Record:", save);
    krd_msg("(A,3X,6I7)", "Write Flags:", KRDBUF.write);
    if (all) {
        krd_msg("(A,4X,6A7)", "Lock Flags:", lock);
        krd_msg("(A,2X,6I7)", "Max File Rec:", KRDBUF.highest);
    }
}

void entry_trace(Routine r, std::span<int32_t> IFLTAB, int32_t n, int32_t address, bool keep) {
    int32_t rec = 0;
    int32_t word = 0;
    ZAD2RC(address, rec, word);
    const bool get = r == Routine::Get;
    krd_msg("(11X,A,A,A,I5)", "----KRD---Debug:  Enter ", routine_name(r), ";  Unit:", word_or_zero(IFLTAB, IFL_HANDLE));
    krd_msg(get ? "(15X,A,I10,A,I7,A,I4,A,I6)" : "(15X,A,I9,A,I7,A,I4,A,I6)",
            get ? "Read Address:" : "Write Address:", address, ",  Rec:", rec, ", Word:", word, ", Size:", n);
    krd_msg("(15X,A,I2,A,I3,A,I8,A,A2)", "Lock:", word_or_zero(IFLTAB, IFL_KLOCK), ",  JBUFF:", KRDBUF.JBUFF,
            ",  MXREC:", word_or_zero(IFLTAB, IFL_MXREC), ",  Save Buff:", krd_tf(keep));
    buffer_table_lines(true);
}

void exit_trace(Routine r, std::span<int32_t> IFLTAB) {
    const int32_t fsize = root(IFLTAB, ROOT_FSIZE);
    int32_t rec = 0;
    int32_t word = 0;
    ZAD2RC(fsize, rec, word);
    krd_msg("(11X,A,A)", "-----KRD---Debug:  Exit ", routine_name(r));
    krd_msg("(15X,A,I9,A,I7,A,I5,A)", "File Size:", fsize, " Words (", rec, " Records,", word, " Words)");
    buffer_table_lines(false);
}

bool keys_ok(std::span<int32_t> IFLTAB) {
    return word_or_zero(IFLTAB, IFL_KEY1) == NKEY && word_or_zero(IFLTAB, IFL_KEY2) == NKEY &&
           word_or_zero(IFLTAB, IFL_KEY3) == NKEY;
}

int32_t corrupt_key(Routine r, std::span<int32_t> IFLTAB) {
    const bool get = r == Routine::Get;
    krd_blank(3);
    krd_msg("(A)", " ******** KRD: ERROR; IFLTAB HAS BECOME CORRUPT");
    krd_msg("(A)", get ? "  This is due to a program error (array Overwritten)"
                       : "  This is due to a program error (array overwritten)");
    krd_msg(get ? "(A,I8,A,I8,A,3I8)" : "(A,I5,A,I8,A,3I8)", " UNIT =", word_or_zero(IFLTAB, IFL_UNIT), "  NKEY =",
            NKEY, get ? "  KEYS 1, 3, 5 =" : "  KEYS 1, 2, 3 =", word_or_zero(IFLTAB, IFL_KEY1),
            word_or_zero(IFLTAB, IFL_KEY2), word_or_zero(IFLTAB, IFL_KEY3));
    krd_msg("(A)", " Note: All keys must equal NKEY and IFLTAB must be  dimensioned to 400");
    krd_blank(2);
    ZERLOG(IFLTAB, kErrKey, routine_name(r), "Corrupt Key");
    return kErrKey;
}

int32_t bad_address(Routine r, std::span<int32_t> IFLTAB, int32_t address, int32_t n) {
    int32_t rec = 0;
    int32_t word = 0;
    ZAD2RC(address, rec, word);
    krd_blank(3);
    krd_msg("(A)", " ********** KRD ******** ERROR DURING READ");
    krd_msg("(A,A,A,I14,A,I14)", " ", routine_name(r), ", Invalid address:", address, ",  File Size:",
            root(IFLTAB, ROOT_FSIZE));
    krd_blank();
    krd_msg("(A,I8,A,I8,A,I8,A,I8)", " UNIT =", ifl(IFLTAB, IFL_UNIT), " RECORD =", rec, "  WORD =", word,
            "  SIZE:", n);
    if (r == Routine::Get) krd_msg("(A,I12)", " ADDRESS: ", address);
    ZERLOG(IFLTAB, kErrBadAddress, routine_name(r), "Bad Address");
    return kErrBadAddress;
}

int32_t write_failed(Routine r, std::span<int32_t> IFLTAB, int32_t record, int32_t status) {
    krd_blank(3);
    krd_msg("(A)", " ********* KRD ********* ERROR ON WRITE REQUEST");
    const int32_t unit = ifl(IFLTAB, IFL_UNIT);
    switch (r) {
    case Routine::Get:
        krd_msg("(A,I8,A,I8)", " ROUTINE ZGTREC, RECORD =", record, "  STATUS =", status);
        krd_msg("(A,7I9)", "  Record Buffer: ", 0, KRDBUF.record);
        break;
    case Routine::Put:
        krd_msg("(A,2I10,A,I8)", " ROUTINE ZPTREC, Unit and Record:", unit, record, "  Status:", status);
        krd_msg("(A,7I9)", "  Record Buffer: ", 0, KRDBUF.record);
        break;
    }
    ZERLOG(IFLTAB, kErrWrite, routine_name(r), "Write Error");
    return kErrWrite;
}

int32_t read_failed(Routine r, std::span<int32_t> IFLTAB, int32_t address, int32_t record, int32_t status,
                    int32_t n) {
    int32_t rec1 = 0;
    int32_t word1 = 0;
    ZAD2RC(address, rec1, word1);
    krd_blank(3);
    krd_msg("(A)", " ********* KRD ******** ERROR DURING READ");
    krd_msg("(A,A,A,I9,A,I8,A,2I8)", " ", routine_name(r), ", ADDRESS:", address, "  RECORD:", record, "  STATUS:",
            status, 0);
    krd_msg("(A,I8,A,I8,A,I8,A,I8)", " UNIT =", ifl(IFLTAB, IFL_UNIT), " RECORD =", rec1, "  WORD =", word1,
            "  SIZE:", n);
    krd_msg("(A,I12)", " ADDRESS: ", address);
    ZERLOG(IFLTAB, kErrRead, routine_name(r), "Error on Read");
    return kErrRead;
}

// ---- physical transfers of one buffer --------------------------------------

// True when the file ends before the end of record r, so that a read of it
// comes back short by nature rather than by a fault. In-memory files take
// every short read as such.
bool ends_before(const FileRef& f, int32_t record) {
    if (f.memory != 0) return true;
    int64_t bytes = -1;
    HSIZE(f.handle, bytes);
    return bytes >= 0 && bytes < (int64_t{record} - 1) * KRECB + KRECC;
}

// Reads record r of the file into buffer i (all zeros first, so a short read
// leaves no stale words) and tags the buffer with it: a changed record not
// yet written comes from the waiting records.
int32_t read_buffer(int i, int32_t record, const FileRef& f) {
    auto& words = KRDBUF.words[idx(i)];
    int32_t status = 0;
    if (const KrdPendingRecord* p = find_pending(f.handle, f.memory, record); p != nullptr) {
        words = p->words;
    } else if (f.memory != 0) {
        words.fill(0);
        ZMMRD(f.handle, record, words, KRECL, status);
    } else {
        krd_read_record(f.handle, record, words, KRECL, f.swap, status);  // zeros past a short end
    }
    KRDBUF.record[idx(i)] = record;
    KRDBUF.handle[idx(i)] = f.handle;
    KRDBUF.memory[idx(i)] = f.memory;
    KRDBUF.swap[idx(i)] = f.swap;
    KRDBUF.write[idx(i)] = 0;
    return status;
}

// Chooses the buffer to take record r of a read: the first without its save
// flag; when all are kept, they are emptied first (their changes wait below
// them for the update's owner to write).
int choose_for_get(std::span<int32_t> IFLTAB) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kKrdBuffers; ++i)
            if (!KRDBUF.save[idx(i)]) return i;
        if (pass == 0) krd_empty_buffers(IFLTAB, 1);
    }
    return 0;  // every buffer locked: cannot happen in this program
}

// Chooses the buffer to take record r of a write: the first without its
// save flag, else the first holding a record above the file's MXREC, else 6.
int choose_for_put(std::span<int32_t> IFLTAB) {
    for (int i = 0; i < kKrdBuffers; ++i)
        if (!KRDBUF.save[idx(i)]) return i;
    const int32_t mxrec = ifl(IFLTAB, IFL_MXREC);
    for (int i = 0; i < kKrdBuffers; ++i)
        if (KRDBUF.record[idx(i)] > mxrec) return i;
    return kKrdBuffers - 1;
}

// The chosen buffer hands a change it holds to the waiting records.
int32_t make_room(Routine r, std::span<int32_t> IFLTAB, int i) {
    if (KRDBUF.write[idx(i)] == 0) return 0;
    if (KRDBUF.record[idx(i)] < 1) return write_failed(r, IFLTAB, KRDBUF.record[idx(i)], 0);
    to_pending(i);
    return 0;
}

// Buffer for record r of a write: held, or chosen and emptied of changes.
int32_t buffer_for_put(std::span<int32_t> IFLTAB, int32_t record, const FileRef& f, int& i, bool& held) {
    i = find_held(record, f);
    held = i >= 0;
    if (held) return 0;
    i = choose_for_put(IFLTAB);
    return make_room(Routine::Put, IFLTAB, i);
}

// Fills buffer i for words w1..w2 of record r about to be written: a whole
// record needs nothing; a record of the never-written part written from its
// first word is zeroed after the span (with the end marker when the file
// ends there); anything else is read first. A record the file wholly holds
// that cannot be read is a read error: its other words would be lost.
int32_t prepare_for_put(std::span<int32_t> IFLTAB, int i, int32_t record, int32_t w1, int32_t w2, bool latend,
                        const FileRef& f) {
    if (w1 == 1 && w2 == KRECL) return 0;
    auto& words = KRDBUF.words[idx(i)];
    if (latend && w1 == 1) {
        int32_t from = w2 + 1;
        const int64_t next_address = int64_t{KRECL} * (record - 1) + w2 + 1;
        if (root(IFLTAB, ROOT_FSIZE) <= next_address) {
            words[idx(w2)] = KENDMK;
            ++from;
        }
        if (KRDSET.MLEVEL >= kLvBufferTrace)
            krd_msg("(4X,A,I7,A,I4,A,I4)", "---ZPTREC;  Zeroing Rec:", record, ", From:", from, ", To:", KRECL);
        std::fill(words.begin() + (from - 1), words.end(), 0);
        return 0;
    }
    // A short read at the end of the file is accepted as it comes.
    if (read_buffer(i, record, f) == 0 || ends_before(f, record)) return 0;
    empty_buffer(i);
    return read_failed(Routine::Put, IFLTAB, krd_record_start(record) + w1 - 1, record, -1, w2 - w1 + 1);
}

void mark_written(std::span<int32_t> IFLTAB, int i, int32_t record, const FileRef& f, bool keep) {
    KRDBUF.write[idx(i)] = 1;
    KRDBUF.record[idx(i)] = record;
    KRDBUF.handle[idx(i)] = f.handle;
    KRDBUF.memory[idx(i)] = f.memory;
    KRDBUF.swap[idx(i)] = f.swap;
    KRDBUF.highest[idx(i)] = ifl(IFLTAB, IFL_MXREC);
    if (keep) KRDBUF.save[idx(i)] = true;
}

// After the root copy was read again from the file: another process's
// update since this process last saw the file is taken as the rule says
// (krd_changed_elsewhere). So an update, which begins by reading the root
// again under the update lock, keeps what this process read before while
// no other process has written.
void root_count_read(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || ifl(IFLTAB, IFL_SOUND) != 1) return;
    krd_changed_elsewhere(IFLTAB, root(IFLTAB, ROOT_UPDATES));
}

}  // namespace

void krd_buffer_table(bool all) { buffer_table_lines(all); }

void krd_buffers_to_pending() {
    for (int i = 0; i < kKrdBuffers; ++i)
        if (KRDBUF.write[idx(i)] != 0 && !KRDBUF.lock[idx(i)] && KRDBUF.record[idx(i)] >= 1) to_pending(i);
}

KrdBatch* krd_batch_of(int32_t handle, int32_t memory) { return find_batch(handle, memory); }

bool krd_batch_waiting(std::span<int32_t> IFLTAB) { return any_pending(file_of(IFLTAB)); }

void krd_batch_begin(std::span<int32_t> IFLTAB, bool durable) {
    KrdBatch& b = batch_for(IFLTAB, file_of(IFLTAB));
    // Without records waiting, the root copy is the root as the file holds it.
    if (b.recs.empty()) {
        const std::span<int32_t> r = ifl_words(IFLTAB, IFL_ROOT, NPERM);
        std::copy(r.begin(), r.end(), b.root.begin());
    }
    b.sized = true;
    b.disk_bytes = -1;  // another process may have written since
    b.disk_mode = -1;
    b.sound = ifl(IFLTAB, IFL_SOUND) == 1;
    b.durable = durable;
}

KrdPendingRecord* krd_batch_record(KrdBatch& b, int32_t record) { return find_pending(b, record); }

void krd_batch_emptied(KrdBatch& b) { records_gone(b); }

void krd_batch_retire(KrdBatch& b) { retire(b); }

void krd_drop_file_buffers(int32_t handle, int32_t memory) { empty_file_buffers({handle, memory, 0}, true); }

void krd_buffers_reset() {
    KRDBUF.record.fill(-1);
    KRDBUF.write.fill(0);
    KRDBUF.save.fill(false);
    KRDBUF.lock.fill(false);
    KRDBUF.highest.fill(0);
    KRDBUF.JBUFF = 0;
    for (KrdBatch& b : KRDBUF.batches) retire(b);
    krd_kept_records_reset();
}

int32_t ZGTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address, bool keep) {
    if (KRDSET.MLEVEL >= kLvBufferTrace) entry_trace(Routine::Get, IFLTAB, n, address, keep);
    if (!keys_ok(IFLTAB)) return corrupt_key(Routine::Get, IFLTAB);

    // An address past the known end may have been made by another process:
    // it is bad only when the root read again still ends before it. While
    // this process holds the update lock (and in an update of its own,
    // whose root copy may be ahead of the file's) no other process can have
    // made it.
    const auto beyond = [&] { return address > int64_t{root(IFLTAB, ROOT_FSIZE)} + kReadSlack; };
    if (address > 1 && beyond() && ifl(IFLTAB, IFL_SOUND) == 1 && ifl(IFLTAB, IFL_MEMORY) == 0 &&
        ifl(IFLTAB, IFL_KLOCK) != kLockHeld)
        ZRDPRM(IFLTAB, false);
    const int32_t fsize = root(IFLTAB, ROOT_FSIZE);
    if (address < 1 || beyond()) return bad_address(Routine::Get, IFLTAB, address, n);
    if (n <= 0) {
        if (KRDSET.MLEVEL >= kLvBufferTrace) exit_trace(Routine::Get, IFLTAB);
        return 0;
    }
    if (static_cast<std::size_t>(n) > array.size()) short_array(Routine::Get, n, array.size());

    const FileRef f = file_of(IFLTAB);
    int32_t record = krd_record_of(address);
    int32_t word = address - krd_record_start(record) + 1;
    int32_t copied = 0;
    while (copied < n) {
        int i = find_held(record, f);
        if (i < 0) {
            i = choose_for_get(IFLTAB);
            if (const int32_t status = make_room(Routine::Get, IFLTAB, i); status != 0) return status;
            const int32_t status = read_buffer(i, record, f);
            if (status < 0) {
                // The root of a file not yet accepted by the open reads as
                // zeros (the open then refuses the file). Otherwise only the
                // file's last record, when the file does not wholly hold it,
                // may come back short: a failed read never gives zeros.
                if (record == 1 && fsize == 0) {
                    KRDBUF.words[idx(i)].fill(0);
                } else if (record != ifl(IFLTAB, IFL_MXREC) || !ends_before(f, record)) {
                    empty_buffer(i);
                    return read_failed(Routine::Get, IFLTAB, address, record, status, n);
                }
            }
        }
        const int32_t m = std::min(n - copied, KRECL + 1 - word);
        const auto& words = KRDBUF.words[idx(i)];
        std::copy_n(words.begin() + (word - 1), m, array.begin() + copied);
        if (keep) KRDBUF.save[idx(i)] = true;
        KRDBUF.JBUFF = i + 1;
        copied += m;
        ++record;
        word = 1;
    }
    if (KRDSET.MLEVEL >= kLvBufferTrace) exit_trace(Routine::Get, IFLTAB);
    return 0;
}

int32_t ZPTREC(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t n, int32_t address, bool keep) {
    if (KRDSET.MLEVEL >= kLvBufferTrace) entry_trace(Routine::Put, IFLTAB, n, address, keep);
    if (!keys_ok(IFLTAB)) return corrupt_key(Routine::Put, IFLTAB);

    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        // Nothing is written and the file is not stamped.
        krd_msg("(2X,A,I5,A)", "-----KRD---ZPTREC;  Unit", ifl(IFLTAB, IFL_UNIT),
                ":  File has been Placed in a Read Access Only Mode");
        ++KRDBUF.refusals;
        if (KRDBUF.refusals >= kMaxRefusals) {
            krd_msg("(A)", " *** Excess Write with Read Only Errors ***");
            ZERLOG(IFLTAB, kErrReadOnly, "ZPTREC", "Excess Read Only Errors");
            return kErrReadOnly;
        }
        return kKrdRefused;
    }

    // Words to store, and the fill value in fill mode.
    int64_t count = n;
    const bool fill = n < 0;
    int32_t fill_value = 0;
    if (fill) {
        if (array.empty()) short_array(Routine::Put, 1, 0);
        if (n == -1) {
            count = array[0] < 0 ? -int64_t{array[0]} : int64_t{array[0]};
            array[0] = 0;
        } else {
            count = -int64_t{n};
            fill_value = array[0];
        }
    } else if (static_cast<std::size_t>(n) > array.size()) {
        short_array(Routine::Put, n, array.size());
    }
    if (address < 1 || address + count - 1 > std::numeric_limits<int32_t>::max())
        return bad_address(Routine::Put, IFLTAB, address, n);

    const FileRef f = file_of(IFLTAB);
    batch_for(IFLTAB, f);
    int32_t record = 0;
    int32_t word = 0;
    ZAD2RC(address, record, word);
    int64_t stored = 0;
    int32_t w2 = 0;
    int last = 0;
    do {
        const int32_t w1 = word;
        const auto m = static_cast<int32_t>(std::min<int64_t>(count - stored, KRECL + 1 - w1));
        w2 = w1 + m - 1;
        const bool latend = int64_t{KRECL} * (record - 1) + w2 >= ifl(IFLTAB, IFL_NEVERW);
        int i = 0;
        bool held = false;
        if (const int32_t status = buffer_for_put(IFLTAB, record, f, i, held); status != 0) return status;
        if (KRDSET.MLEVEL >= kLvRecordTrace)
            krd_msg("(4X,A,I7,A,I3,A,A2)", "----ZPTREC, Record:", record, "  JBUFF:", i + 1, "  LATEND:",
                    krd_tf(latend));
        if (!held) {
            if (const int32_t status = prepare_for_put(IFLTAB, i, record, w1, w2, latend, f); status != 0)
                return status;
        }
        auto& words = KRDBUF.words[idx(i)];
        mark_written(IFLTAB, i, record, f, keep);
        if (fill) std::fill_n(words.begin() + (w1 - 1), m, fill_value);
        else std::copy_n(array.begin() + stored, m, words.begin() + (w1 - 1));
        KRDBUF.JBUFF = i + 1;
        last = i;
        stored += m;
        ++record;
        word = 1;
    } while (stored < count);

    // Writing into the never-written part moves its start; a span ending on
    // a record's last word also brings the next record into a buffer,
    // zeroed, so the file never ends inside a record on disk.
    const int64_t end = address + count;
    int32_t& neverw = ifl(IFLTAB, IFL_NEVERW);
    if (end >= neverw) {
        neverw = static_cast<int32_t>(end);
        if (w2 == KRECL && record > 0) {
            int i = 0;
            bool held = false;
            if (const int32_t status = buffer_for_put(IFLTAB, record, f, i, held); status != 0) return status;
            if (!held) prepare_for_put(IFLTAB, i, record, 1, 0, true, f);
            mark_written(IFLTAB, i, record, f, keep);
        }
    }
    KRDBUF.JBUFF = last + 1;
    ifl(IFLTAB, IFL_CHANGED) = 1;

    if (ifl(IFLTAB, IFL_WRITTEN) == 0) {
        TXTPCK(KRDSET.run_date.view(), 1, KDATEC, ifl_words(IFLTAB, ifl_root_word(ROOT_LWDATE), KDATEW), 1);
        TXTPCK(KRDSET.run_time.view(), 1, KTIMEC, ifl_words(IFLTAB, ifl_root_word(ROOT_LWTIME), KTIMEW), 1);
        ifl(IFLTAB, IFL_WRITTEN) = 1;
    }
    if (KRDSET.MLEVEL >= kLvBufferTrace) exit_trace(Routine::Put, IFLTAB);
    return 0;
}

bool krd_read_direct(std::span<int32_t> IFLTAB, int32_t address) {
    if (KRDSET.MLEVEL >= kLvOpenTrace || !keys_ok(IFLTAB)) return false;
    const FileRef f = file_of(IFLTAB);
    if (f.memory != 0) return false;
    if (address < 1 || address > int64_t{root(IFLTAB, ROOT_FSIZE)} + kReadSlack) return false;
    for (int i = 0; i < kKrdBuffers; ++i)
        if (belongs(i, f) && KRDBUF.write[idx(i)] != 0) return false;
    return !any_pending(f);
}

KrdRecordWords krd_record_words(std::span<int32_t> IFLTAB, int32_t record, int32_t most) {
    const FileRef f = file_of(IFLTAB);
    if (const int i = find_held(record, f); i >= 0) return {std::as_bytes(std::span(KRDBUF.words[idx(i)])), 1, false};
    int32_t free = 1;  // records from `record` on that no buffer holds
    while (free < most && find_held(record + free, f) < 0) ++free;
    int32_t whole = 0;
    const std::span<const std::byte> bytes = krd_records_bytes(f.handle, record, free, whole);
    return {bytes, whole, f.swap != 0};
}

bool krd_changed_elsewhere(std::span<int32_t> IFLTAB, int32_t count) {
    if (count == ifl(IFLTAB, IFL_SEEN)) return false;
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  File changed by another process");
    krd_forget_file_buffers(IFLTAB);
    ifl(IFLTAB, IFL_NPATH) = 0;
    ifl(IFLTAB, IFL_SEEN) = count;
    return true;
}

void krd_empty_buffers(std::span<int32_t> /*IFLTAB*/, int32_t JMIN) {
    krd_buffers_to_pending();
    for (int i = std::clamp(JMIN, 1, kKrdBuffers) - 1; i < kKrdBuffers; ++i)
        if (!KRDBUF.lock[idx(i)]) empty_buffer(i);
}

int32_t ZRDPRM(std::span<int32_t> IFLTAB, bool keep) {
    if (KRDSET.MLEVEL >= kLvSettingsTrace)
        krd_msg("(11X,A,I5)", "----KRD---Debug:  Enter ZRDPRM;  Unit:", ifl(IFLTAB, IFL_HANDLE));
    const FileRef f = file_of(IFLTAB);
    std::array<int32_t, NPERM> before{};
    const std::span<int32_t> copy = ifl_words(IFLTAB, IFL_ROOT, NPERM);
    std::copy(copy.begin(), copy.end(), before.begin());
    const int i = find_held(1, f);
    const bool from_file = (i < 0 || KRDBUF.write[idx(i)] == 0) && find_pending(f.handle, f.memory, 1) == nullptr;
    if (from_file) {
        if (i >= 0) empty_buffer(i);
        // Only the root comes from the file again; the file's other kept
        // records go when its update count says that they may be old.
        if (f.memory == 0) krd_forget_kept_record(f.handle, 1);
    }
    if (const int32_t status = ZGTREC(IFLTAB, ifl_words(IFLTAB, IFL_ROOT, NPERM), NPERM, 1, keep); status != 0) {
        forget_kept(f);
        return status;
    }
    if (from_file) root_count_read(IFLTAB);
    return krd_root_reread(IFLTAB, before);
}

void krd_forget_file_buffers(std::span<int32_t> IFLTAB) { empty_file_buffers(file_of(IFLTAB), false); }

void krd_release_file_buffers(std::span<int32_t> IFLTAB) {
    const FileRef f = file_of(IFLTAB);
    empty_file_buffers(f, true);
    drop_batch(f.handle, f.memory);
}

int64_t krd_words_on_disk(std::span<int32_t> IFLTAB) {
    int64_t bytes = -1;
    KrdBatch* b = find_batch(ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_MEMORY));
    if (b != nullptr && b->sized && !b->writing && b->disk_bytes >= 0) {
        bytes = b->disk_bytes;
    } else {
        int32_t mode = -1;
        if (ifl(IFLTAB, IFL_MEMORY) != 0) bytes = krd_memory_size(ifl(IFLTAB, IFL_HANDLE));
        else HSIZEMODE(ifl(IFLTAB, IFL_HANDLE), bytes, mode);
        // The records a served journal holds count as the file's.
        if (bytes >= 0 && ifl(IFLTAB, IFL_MEMORY) == 0) bytes = std::max(bytes, krd_overlay_end(ifl(IFLTAB, IFL_HANDLE)));
        if (b != nullptr && b->sized && !b->writing) {
            b->disk_bytes = bytes;
            b->disk_mode = mode;
        }
    }
    if (bytes < 0) return -1;
    return (bytes + KRECB - 1) / KRECB * KRECL;
}

bool krd_root_fits_file(std::span<int32_t> IFLTAB) {
    // The records this process's own updates have not written yet (the new
    // blocks of a store of several) count as the file's.
    int64_t on_disk = krd_words_on_disk(IFLTAB);
    if (on_disk >= 0) on_disk = std::max(on_disk, unwritten_end(file_of(IFLTAB)));
    return krd_root_fits(ifl_words(IFLTAB, IFL_ROOT, NPERM), on_disk);
}

bool krd_root_fits(std::span<const int32_t> words, int64_t on_disk) {
    const auto r = [words](int n) { return words[static_cast<std::size_t>(n - 1)]; };
    const int64_t fsize = r(ROOT_FSIZE);
    const int64_t bin1 = r(ROOT_BIN1);
    const int64_t next = r(ROOT_NEXTBIN);
    const int32_t ktable = r(ROOT_KTABLE);
    const int32_t max_hash = r(ROOT_MAXHASH);
    if (ktable != KTABLE_DYNAMIC && ktable != KTABLE_STABLE) return false;
    if (max_hash < 1 || max_hash > kKrdMaxHash || r(ROOT_BINSIZE) != KBINSZ) return false;
    if (r(ROOT_BINBLK) < 1 || r(ROOT_BINBLK) > kKrdMaxHash) return false;
    // The bins begin after the root, the hash table and the lock record.
    if (bin1 != krd_record_start(krd_lock_record(ktable, max_hash) + 1)) return false;
    if (fsize < bin1 + KBINSZ || next < bin1 || next + KBINSZ > fsize) return false;
    // Only the records of one interrupted update may be missing from the end.
    if (on_disk >= 0 && fsize > on_disk + int64_t{kKrdBuffers} * KRECL) return false;
    const int64_t comp = r(ROOT_COMPADR);
    const int64_t comp_len = r(ROOT_COMPLEN);
    if (comp_len < 0 || (comp_len > 0 && (comp < bin1 || comp + comp_len > fsize))) return false;
    const int64_t tags = r(ROOT_TAGIDX);
    return tags == 0 || (tags >= bin1 && tags < fsize);
}

int32_t krd_root_reread(std::span<int32_t> IFLTAB, std::span<const int32_t> before) {
    if (ifl(IFLTAB, IFL_SOUND) != 1) return 0;
    if (!krd_root_fits_file(IFLTAB) && (root(IFLTAB, ROOT_UPDATES) & kKrdUpdateMark) != 0) {
        // A root torn by an update being written or left unfinished: the
        // update's owner completes it (or waits for it) and reads it again.
        const std::span<int32_t> copy = ifl_words(IFLTAB, IFL_ROOT, NPERM);
        std::copy_n(before.begin(), std::min(before.size(), copy.size()), copy.begin());
        return kKrdRootUnfinished;
    }
    if (!krd_root_fits_file(IFLTAB)) {
        // Nothing more is written to the file: its directory cannot be trusted.
        ifl(IFLTAB, IFL_RDONLY) = 1;
        ZFLERR(IFLTAB, kErrDamaged, "ZRDPRM", "(root section)", 14, " ", root(IFLTAB, ROOT_FSIZE));
        ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
        return kErrDamaged;
    }
    // Another process may have extended the file: what lies before its end
    // is on disk and must be read, never zeroed, before a partial write.
    const int32_t fsize = root(IFLTAB, ROOT_FSIZE);
    int32_t& neverw = ifl(IFLTAB, IFL_NEVERW);
    neverw = std::max(neverw, fsize);
    int32_t& mxrec = ifl(IFLTAB, IFL_MXREC);
    mxrec = std::max(mxrec, krd_record_of(fsize - 1));
    return 0;
}
