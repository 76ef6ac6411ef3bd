#include "krd/store/update.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "krd/store/recount.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/process.h"
#include "support/sidefile.h"
#include "support/units.h"

KrdUpdateBlock KRDUPW;

namespace {

constexpr float kFlushRetryPause = 5.0f;
constexpr int kQuickTries = 3;  // attempts of a read before it asks for the file
constexpr float kFirstPause = 0.001f;
constexpr float kLongestPause = 0.05f;

// Byte of root word 56 in a record image; of root word 6; of the update id.
constexpr std::size_t kCountByte = (ROOT_UPDATES - 1) * 4;
constexpr std::size_t kSizeByte = (ROOT_FSIZE - 1) * 4;
constexpr std::size_t kIdByte = (ROOT_UPDATE_ID - 1) * 4;

using Run = KrdJournalRun;
using Record = std::array<std::byte, KRECB>;

// ---- words of record images, as the file holds them ----------------------------

int32_t word_of(std::span<const std::byte> image, std::size_t at, int32_t swap) {
    int32_t value = 0;
    std::memcpy(&value, image.data() + at, 4);
    if (swap != 0) ZBYTRV(value, value);
    return value;
}
void set_word(std::span<std::byte> image, std::size_t at, int32_t value, int32_t swap) {
    if (swap != 0) ZBYTRV(value, value);
    std::memcpy(image.data() + at, &value, 4);
}

// Writes records already in the file's byte form from record `first` on, in
// calls of at most kKrdRunLargest records: 0, or the status of the first
// that failed (`failed`: its first record).
int32_t write_image_run(int32_t handle, int32_t first, std::span<const std::byte> bytes, int32_t& failed) {
    const std::size_t most = static_cast<std::size_t>(kKrdRunLargest) * KRECB;
    int32_t status = 0;
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const int32_t record = first + static_cast<int32_t>(at / KRECB);
        krd_write_bytes(handle, record, bytes.subspan(at, std::min(most, bytes.size() - at)), status);
        if (status != 0) {
            failed = record;
            return status;
        }
    }
    return 0;
}

// Writes the root image with `mark` in word 56, then word 56 alone with
// `count`: an update's (or an undoing's) last two writes.
int32_t write_root_and_count(int32_t handle, std::span<const std::byte> root_image, int32_t mark, int32_t count,
                             int32_t swap) {
    Record record{};
    std::copy(root_image.begin(), root_image.begin() + KRECC, record.begin());
    set_word(record, kCountByte, mark, swap);
    int32_t status = 0;
    krd_write_bytes(handle, 1, record, status);
    if (status == 0) krd_write_word(handle, ROOT_UPDATES, count, swap, status);
    return status;
}

// ---- flushing ------------------------------------------------------------------

// Flushes the file to disk, once more after a pause when that fails. A
// failure is a failed write, even when the second flush succeeds (the
// system tells of a failed write-back only once): reported, and false.
bool flushed(int32_t handle, int32_t unit) {
    int32_t status = 0;
    ZFLSHD(handle, status);
    if (status == 0) {
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_free("---KRD:  File Buffers Flushed");
        return true;
    }
    krd_flush_failed(handle, unit, status);
    note_failure();
    NAPSEC(kFlushRetryPause);
    int32_t again = 0;
    ZFLSHD(handle, again);
    return false;
}
bool flushed(std::span<int32_t> IFLTAB) { return flushed(ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_UNIT)); }

// A flush that ends an update: a failure is error 40, as a failed write is.
void flush_or_fail(std::span<int32_t> IFLTAB) {
    if (!flushed(IFLTAB)) ZERLOG(IFLTAB, kErrWrite, "ZMULTU", "Write Error");
}

// A failed write the run goes on after (the file read from its journal, or
// an update whole in the file whose journal could not be marked ended),
// reported in the listing already: the run has failed (its exit status says
// so), and standard error names the file and the system's reason.
void failed_write_goes_on(std::string_view name) {
    note_failure();
    write_standard_error(" Unable to write to file: " + std::string(name) + ": " +
                         std::string(KRDSET.first_error_text.trimmed()));
}

// ---- the journal's images served over the file -------------------------------

KrdServedJournal* served_of(int32_t handle) {
    for (KrdServedJournal& s : KRDUPW.served)
        if (s.handle == handle) return &s;
    return nullptr;
}

// Serves the records of the journal over the file's: its runs and the root
// after the update (with the final count). `seen`: word 56 as the file
// holds it now.
void serve(int32_t handle, const KrdJournal& jn, int32_t seen) {
    std::vector<int32_t> records;
    std::vector<std::byte> images;
    if (!jn.root_after().empty()) {
        records.push_back(1);
        images.insert(images.end(), jn.root_after().begin(), jn.root_after().begin() + KRECC);
    }
    for (const Run& run : jn.runs) {
        if (run.held) continue;
        const std::span<const std::byte> bytes = jn.run_bytes(run);
        for (int32_t k = 0; k < run.n; ++k) {
            records.push_back(run.first + k);
            const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(k) * KRECB;
            images.insert(images.end(), at, at + KRECC);
        }
    }
    krd_overlay_set(handle, records, images);
    KrdServedJournal* s = served_of(handle);
    if (s == nullptr) s = &KRDUPW.served.emplace_back();
    s->handle = handle;
    s->old = jn.head.old_count;
    s->mark = jn.head.mark;
    s->count = jn.head.count;
    s->seen = seen;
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
// served a journal's images and the file still holds a count that journal
// applies to, the count becomes the one the images hold; once the file
// holds anything else (another process applied the journal and wrote
// since), the images are no longer served and the file's buffered and kept
// records are forgotten.
void served_count(std::span<int32_t> IFLTAB, int32_t& count) {
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    const KrdServedJournal* s = served_of(handle);
    if (s == nullptr) return;
    if (count == s->mark || count == s->old || count == s->count || count == s->seen) {
        count = s->count;
        return;
    }
    stop_serving(handle);
    forget_file(IFLTAB);
}

// ---- a journal found beside the file ------------------------------------------

enum class Binding { kApplies, kEnded, kForeign, kDamaged };

// The file's size on disk in records; -1 when the system cannot tell.
int64_t records_on_disk(int32_t handle) {
    int64_t bytes = -1;
    HSIZE(handle, bytes);
    return bytes < 0 ? -1 : (bytes + KRECB - 1) / KRECB;
}

// True when the file holds the records of the journal's runs that it is to
// hold (the space the update added, written before the journal) as the
// journal's checksum of them says. A run past the file's end is not held:
// nothing is read for it.
bool holds_new_space(int32_t handle, const KrdJournal& jn) {
    std::size_t total = 0;
    const int64_t records = records_on_disk(handle);
    for (const Run& run : jn.runs) {
        if (!run.held) continue;
        if (records < 0 || int64_t{run.first} + run.n - 1 > records) return false;
        total += static_cast<std::size_t>(run.n) * KRECB;
    }
    if (total == 0) return jn.head.space_sum == 0;
    KrdJournalSum sum(total);
    Record image{};
    for (const Run& run : jn.runs) {
        if (!run.held) continue;
        for (int32_t k = 0; k < run.n; ++k) {
            if (krd_read_file_bytes(handle, run.first + k, image) != 0) image.fill(std::byte{0});
            sum.add(image);
        }
    }
    return sum.value() == jn.head.space_sum;
}

// The root words of a record image as the file holds it.
std::array<int32_t, NPERM> root_words(std::span<const std::byte> image, int32_t swap) {
    std::array<int32_t, NPERM> words{};
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = word_of(image, 4 * k, swap);
    return words;
}

// The root after the update, checked as strictly as a root read from the
// file, and every run against it: a root the open and a reread accept
// (directory kind and sizes, the size class, bins, tag index and compression
// record inside the file, the file no larger than the file and the journal
// hold with one update's slack), counts that are never negative, the words
// no update changes as `fixed` (the root before the update, or the file's)
// holds them, word 56 the final count, and every run inside the file it
// gives. False with the reason.
bool after_image_sound(int32_t handle, const KrdJournal& jn, std::span<const std::byte> fixed, int32_t swap,
                       std::string& why) {
    why = "is damaged: its root after the update is not a sound root";
    const std::span<const std::byte> after = jn.root_after();
    if (after.empty()) return true;  // an earlier build's journal without the root: its runs only
    const std::array<int32_t, NPERM> a = root_words(after, swap);
    const std::array<int32_t, NPERM> f = root_words(fixed, swap);
    const auto w = [&a](int n) { return a[static_cast<std::size_t>(n - 1)]; };
    for (const int n : {ROOT_ID, ROOT_SIZECL, ROOT_VERS, ROOT_CDATE, ROOT_CDATE + 1, ROOT_MAXHASH, ROOT_KTABLE,
                        ROOT_BINBLK, ROOT_BINSIZE, ROOT_BIN1})
        if (w(n) != f[static_cast<std::size_t>(n - 1)]) return false;
    std::array<int32_t, IFL_CLEAR_LAST> table{};
    std::copy(a.begin(), a.end(), table.begin() + IFL_ROOT - 1);
    if (krd_root_sizes_fault(table) != 0) return false;
    int64_t end = records_on_disk(handle);
    for (const Run& run : jn.runs) end = std::max<int64_t>(end, int64_t{run.first} + run.n - 1);
    if (!krd_root_fits(a, end < 0 ? -1 : end * KRECL)) return false;
    for (const int n : {ROOT_NREC, ROOT_TAGCNT, ROOT_DEAD, ROOT_BINLEFT, ROOT_BINUSED, ROOT_HASHUSED, ROOT_OVERFL})
        if (w(n) < 0) return false;
    if (w(ROOT_DEAD) > w(ROOT_FSIZE) || w(ROOT_BINLEFT) > w(ROOT_BINBLK)) return false;
    if ((w(ROOT_UPDATES) & kKrdUpdateMark) != 0 || w(ROOT_UPDATES) != jn.head.count) return false;
    const int64_t last = (int64_t{w(ROOT_FSIZE)} - 1) / KRECL + 1;
    for (const Run& run : jn.runs)
        if (int64_t{run.first} + run.n - 1 > last) return false;
    return true;
}

// Word 56 of the root image `root`, byte by byte, from the two counts as
// the file holds them (a write of word 56 torn).
bool count_from(std::span<const std::byte> root, int32_t a, int32_t b, int32_t swap) {
    std::array<std::byte, 4> x{}, y{};
    set_word(x, 0, a, swap);
    set_word(y, 0, b, swap);
    for (std::size_t k = 0; k < 4; ++k)
        if (root[kCountByte + k] != x[k] && root[kCountByte + k] != y[k]) return false;
    return true;
}

// Whether the journal belongs to the file as it stands: `root` its root
// record as the file holds it (update.h gives the rule). A write of word
// 56 or of the root torn leaves each byte one version or the other.
Binding binding(const KrdJournalFile& j, const KrdJournal& jn, std::span<const std::byte> root, int32_t swap,
                std::string& why) {
    if (!jn.head.live) return Binding::kEnded;
    const int32_t handle = j.handle;
    const KrdJournalHead& h = jn.head;
    const auto foreign = [&why] {
        why = "belongs to another file, or to another state of this file";
        return Binding::kForeign;
    };
    if (h.version == 1) {
        // An earlier build's journal: it applies, as that build had it, while
        // word 56 holds the count before the update or its mark; its root
        // after the update holds the file's words 58-59 (that build left
        // them as they were), so that a file taken as it stands, which has
        // new ones, is no longer its.
        const int32_t on_file = word_of(root, kCountByte, swap);
        if (on_file != h.old_count && on_file != h.mark) return foreign();
        const std::span<const std::byte> after = jn.root_after();
        if (!after.empty() && !std::equal(after.begin() + kIdByte, after.begin() + kIdByte + 8, root.begin() + kIdByte))
            return foreign();
        if (!after_image_sound(handle, jn, root, swap, why)) return Binding::kDamaged;
        return Binding::kApplies;
    }
    const std::span<const std::byte> before = jn.root_before();
    const std::span<const std::byte> after = jn.root_after();
    if (word_of(after, kSizeByte, swap) != h.file_size || word_of(after, kCountByte, swap) != h.count ||
        (h.version >= 3 && (word_of(after, kIdByte, swap) != static_cast<int32_t>(h.id & 0xFFFFFFFFu) ||
                            word_of(after, kIdByte + 4, swap) != static_cast<int32_t>(h.id >> 32)))) {
        why = "is damaged: its root does not fit its header";
        return Binding::kDamaged;
    }
    // The root while the update is marked: the root before it with the mark,
    // and in this format the update's id, in words 56-59.
    Record marked{};
    std::copy(before.begin(), before.begin() + KRECC, marked.begin());
    if (h.version >= 3) std::copy(after.begin() + kIdByte, after.begin() + kIdByte + 8, marked.begin() + kIdByte);
    bool is_after = true, either = true;
    for (std::size_t k = 0; k < KRECC; ++k) {
        if (k >= kCountByte && k < kCountByte + 4) continue;
        is_after = is_after && root[k] == after[k];
        either = either && (root[k] == marked[k] || root[k] == after[k] || root[k] == before[k]);
    }
    // The root as it was before the update (its mark and id not written,
    // or lost with the records in place by a power cut in shared access)
    // binds as before: the journal's images give the new version whole.
    const bool bound =
        (either && count_from(root, h.old_count, h.mark, swap)) || (is_after && count_from(root, h.mark, h.count, swap));
    if (!bound) return foreign();
    if (!holds_new_space(handle, jn)) {
        why = "does not belong to the file as it stands: the space its update added is not in the file";
        return Binding::kForeign;
    }
    if (!after_image_sound(handle, jn, before, swap, why)) return Binding::kDamaged;
    return Binding::kApplies;
}

// What a process found of a journal beside the file, and did with it.
enum class Settled {
    kNothing,  // no journal, or nothing to do with it
    kEnded,    // an ended journal: the next update reuses it, the close removes it
    kApplied,  // the journal applied: written into the file and removed
    kServed,   // its images served over the file (read-only, or its write failed)
    kBusy,     // another process holds the update lock: nothing done
    kRefused,  // the file carries a mark the journal cannot complete: nothing may be read or written
    kAsItStands,  // the file carries a mark whose journal is missing or not its update's: read as it stands
    kForeign,  // a live journal that does not apply, beside a file without a mark
    kDamaged,  // a damaged journal or one of an earlier format, beside a file without a mark
    kBarred,   // one that cannot be read or is no regular file of one link: no update may replace it
};

void completed_notice(std::span<int32_t> IFLTAB, const KrdJournalFile& j, bool served) {
    if (KRDSET.MLEVEL < kLvWarning) return;
    krd_msg("(A,I5)",
            served ? " -----KRD---An update left unfinished is read from its journal; Unit:"
                   : " -----KRD---An update left unfinished was completed from its journal; Unit:",
            ifl(IFLTAB, IFL_UNIT));
    krd_msg("(A,A)", " Journal: ", j.named());
}

// The journal's images written into the file, which is then flushed and the
// journal removed. A write that fails leaves the journal for the next
// process, and this one reads its images and writes the file no more; a
// flush that fails leaves it live, to be applied again. Either is a failed
// write the run goes on after. A stop signal waits until the file holds the
// update whole.
Settled apply(std::span<int32_t> IFLTAB, const KrdJournalFile& j, const KrdJournal& jn) {
    const StopSignalHold applying;
    const int32_t handle = j.handle;
    int32_t status = 0;
    int32_t failed = 0;
    for (const Run& run : jn.runs)
        if (status == 0 && !run.held) status = write_image_run(handle, run.first, jn.run_bytes(run), failed);
    if (status == 0 && !jn.root_after().empty())
        status = write_root_and_count(handle, jn.root_after(), jn.head.mark, jn.head.count, ifl(IFLTAB, IFL_SWAP));
    else if (status == 0)
        krd_write_word(handle, ROOT_UPDATES, jn.head.count, ifl(IFLTAB, IFL_SWAP), status);
    forget_file(IFLTAB);
    std::string_view file = j.named();
    if (file.ends_with(kKrdJournalSuffix)) file.remove_suffix(kKrdJournalSuffix.size());
    if (status != 0) {
        serve(handle, jn, jn.head.mark);
        ifl(IFLTAB, IFL_RDONLY) = 1;
        completed_notice(IFLTAB, j, true);
        failed_write_goes_on(file);
        return Settled::kServed;
    }
    if (flushed(IFLTAB)) {
        std::string why;
        krd_journal_remove(j, why);  // one left applies again, the same update
    } else {
        failed_write_goes_on(file);
    }
    completed_notice(IFLTAB, j, false);
    return Settled::kApplied;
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

// The root record as the file holds it: with `kept`, the copy this process
// keeps of it (read again under the update lock, or written since), else
// straight from the file. 0, or -1.
int32_t file_root(int32_t handle, bool kept, std::span<std::byte> root) {
    if (kept && krd_kept_copy(handle, 1, root)) return 0;
    return krd_read_file_bytes(handle, 1, root);
}

// Looks at the file's journal and settles it as update.h says, under the
// update lock (taken without waiting unless `holding`; a process that
// cannot write the file only makes sure that nobody holds it). `why`: what
// the journal is when it cannot be used. `root_kept`: the root this process
// keeps is the file's (just read again under the lock).
Settled settle(std::span<int32_t> IFLTAB, bool holding, std::string& why, bool root_kept = false) {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return Settled::kNothing;
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr) return Settled::kNothing;
    const bool writable = ifl(IFLTAB, IFL_RDONLY) == 0;
    bool taken = false;
    if (writable && !lock_for_journal(IFLTAB, holding, taken)) return Settled::kBusy;
    if (!writable && !holding && krd_lock_held_elsewhere(IFLTAB, kLockUpdate)) return Settled::kBusy;

    const int32_t swap = ifl(IFLTAB, IFL_SWAP);
    Record root{};
    Settled how = Settled::kNothing;
    if (file_root(j->handle, root_kept, root) == 0) {
        const bool marked = (word_of(root, kCountByte, swap) & kKrdUpdateMark) != 0;
        KrdJournal& jn = KRDUPW.found;
        const auto refused = [&](Settled otherwise) { return marked ? Settled::kRefused : otherwise; };
        switch (krd_journal_look(*j, jn, why)) {
        case KrdJournalFound::kNone:
            why = "is missing";
            how = marked ? Settled::kAsItStands : Settled::kNothing;
            break;
        case KrdJournalFound::kEmpty:
            // Made and never written (an earlier build marked the file
            // first): it holds no update; the next update removes it.
            how = marked ? Settled::kAsItStands : Settled::kDamaged;
            break;
        case KrdJournalFound::kJournal:
            if (jn.head.version == 1 && swap != 0) {
                // The first format keeps word 56's values as the file holds them.
                ZBYTRV(jn.head.old_count, jn.head.old_count);
                ZBYTRV(jn.head.mark, jn.head.mark);
                ZBYTRV(jn.head.count, jn.head.count);
            }
            switch (binding(*j, jn, root, swap, why)) {
            case Binding::kApplies: how = writable ? apply(IFLTAB, *j, jn) : Settled::kServed; break;
            case Binding::kEnded:
                why = "has ended: the update it held is in the file";
                how = refused(Settled::kEnded);
                break;
            case Binding::kForeign: how = marked ? Settled::kAsItStands : Settled::kForeign; break;
            case Binding::kDamaged: how = refused(Settled::kDamaged); break;
            }
            if (how == Settled::kServed && !writable) {
                const KrdServedJournal* s = served_of(j->handle);
                if (s != nullptr && s->mark == jn.head.mark && s->count == jn.head.count) {
                    how = Settled::kNothing;  // served already
                } else {
                    serve(j->handle, jn, word_of(root, kCountByte, swap));
                    forget_file(IFLTAB);
                    completed_notice(IFLTAB, *j, true);
                }
            }
            break;
        case KrdJournalFound::kEarlier:
        case KrdJournalFound::kDamaged: how = refused(Settled::kDamaged); break;
        default: how = refused(Settled::kBarred); break;
        }
    }
    if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
    return how;
}

// The way out of a refusal: the command that takes the file as it stands.
void way_out(const KrdJournalFile& j) {
    const std::string& journal = j.named();
    const std::string file = journal.substr(0, journal.size() - std::min(journal.size(), kKrdJournalSuffix.size()));
    krd_msg("(A,A)", " or until the command ASIS takes it as it stands: ASIS ", file);
}

// The file carries the mark of an update left unfinished that its journal
// cannot complete: what it reads and writes is refused, with the journal
// named (once while the refusal lasts).
void refusal(std::span<int32_t> IFLTAB, const std::string& why) {
    ifl(IFLTAB, IFL_STATUS) = kErrJournal;
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    if (std::find(KRDUPW.refused.begin(), KRDUPW.refused.end(), handle) != KRDUPW.refused.end()) return;
    KRDUPW.refused.push_back(handle);
    const KrdJournalFile* j = krd_journal_of(handle);
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    krd_blank();
    krd_msg("(A,I5)", " -----KRD*** An update of the file was left unfinished, and its journal cannot complete it; Unit:",
            ifl(IFLTAB, IFL_UNIT));
    krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
    krd_msg("(A)", " Nothing of the file is read or written, and nothing removed, until that journal is back beside it,");
    way_out(*j);
    krd_blank();
}

// The file carries the mark of an update whose journal is missing or is
// another update's: it is read as it stands, with a warning (once for each
// open of the file), and the run ends with status 2; updates wait for the
// journal or for the file to be taken as it stands.
void as_it_stands(std::span<int32_t> IFLTAB, const std::string& why) {
    note_failure();
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    if (std::find(KRDUPW.as_it_stands.begin(), KRDUPW.as_it_stands.end(), handle) != KRDUPW.as_it_stands.end()) return;
    KRDUPW.as_it_stands.push_back(handle);
    const KrdJournalFile* j = krd_journal_of(handle);
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    krd_blank();
    krd_msg("(A,I5)", " -----KRD*** WARNING: An update of the file was left unfinished, and its journal cannot complete it; Unit:",
            ifl(IFLTAB, IFL_UNIT));
    krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
    krd_msg("(A)", " The file is read as it stands: the data sets of that update may hold words of two versions.");
    krd_msg("(A)", " The file is not updated until that journal is back beside it,");
    way_out(*j);
    krd_blank();
}

// The warning is over: the journal came back, or the file was taken as it stands.
void as_it_stands_over(int32_t handle) { std::erase(KRDUPW.as_it_stands, handle); }

// The refusal is over (the journal came back and applied, or the mark is gone).
void refusal_over(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) ifl(IFLTAB, IFL_STATUS) = 0;
    std::erase(KRDUPW.refused, ifl(IFLTAB, IFL_HANDLE));
}

// A journal beside a file without a mark that this update may not replace
// (it cannot be read, or is no regular file of one link), or cannot remove:
// the update is refused, nothing written.
void barred(std::span<int32_t> IFLTAB, const std::string& why) {
    ifl(IFLTAB, IFL_STATUS) = kErrJournal;
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    krd_blank();
    krd_msg("(A,I5)", " -----KRD*** The file cannot be updated: the journal beside it stands in the way; Unit:",
            ifl(IFLTAB, IFL_UNIT));
    krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
    krd_msg("(A)", " Nothing has been written.");
    krd_blank();
}

// A journal that does not belong to the file as it stands, or is damaged:
// said, and left (at the open) or removed to make room for this update's own.
bool left_or_removed(std::span<int32_t> IFLTAB, Settled how, const std::string& why, bool remove) {
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr) return true;
    std::string failed;
    const bool gone = remove && krd_journal_remove(*j, failed);
    if (KRDSET.MLEVEL >= kLvError) {
        krd_msg("(A,A)", " -----KRD--- A journal beside the file ",
                how == Settled::kForeign ? "does not belong to it as it stands" : "cannot be applied");
        krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
        krd_msg("(A)", !remove ? " It is left as it is; the file is used as it stands, and its next update removes the journal."
                       : gone  ? " This update removes it."
                               : " It cannot be removed either.");
    }
    if (remove && !gone) barred(IFLTAB, failed);
    return !remove || gone;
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

// A read met a mark with the update lock free: the update's process died.
// Its journal, when it applies, gives the new version (written into the
// file, or served over it); when it cannot, the read is refused.
KrdRecovery dead_update(std::span<int32_t> IFLTAB, bool holding) {
    std::string why;
    switch (settle(IFLTAB, holding, why)) {
    case Settled::kApplied: refusal_over(IFLTAB); return KrdRecovery::kApplied;
    case Settled::kServed: refusal_over(IFLTAB); return KrdRecovery::kServed;
    case Settled::kBusy: return KrdRecovery::kBusy;
    case Settled::kRefused: refusal(IFLTAB, why); return KrdRecovery::kRefused;
    case Settled::kAsItStands:
        refusal_over(IFLTAB);
        as_it_stands(IFLTAB, why);
        return KrdRecovery::kAsItStands;
    default:
        refusal_over(IFLTAB);
        as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
        return KrdRecovery::kNone;
    }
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

// The end of one update of a file: its batch written through the
// transitions update.h lists, each a member function, in order.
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
    bool count();
    bool flush();
    void end();
    void not_written(int32_t record, int32_t status);
    bool undo();
    void leave_to_journal();

    int32_t write_records(std::span<const KrdRecordOut> order);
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
// record apart; the mark and the final count; the journal's runs.
void Commit::lay_out() {
    std::vector<KrdRecordOut>& fresh = KRDUPW.fresh;
    std::vector<KrdRecordOut>& in_place = KRDUPW.in_place;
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
    std::vector<KrdRecordOut>& out = KRDUPW.out;
    out = in_place;
    const std::size_t placed = out.size();
    for (const KrdRecordOut& o : fresh)
        if (o.words != nullptr || !b_.durable) out.push_back(o);
    std::vector<Run>& runs = KRDUPW.runs;
    runs.clear();
    for (std::size_t k = 0; k < out.size();) {
        std::size_t n = 1;
        while (k + n < out.size() && (k + n < placed) == (k < placed) &&
               out[k + n].record == out[k].record + static_cast<int32_t>(n))
            ++n;
        runs.push_back({out[k].record, static_cast<int32_t>(n), 0, k < placed, k >= placed && !b_.durable});
        k += n;
    }
    KRDUPW.bytes.resize(krd_journal_place(runs));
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

// Take before-images: the records in place and the root record as the file
// holds them, for undoing a failure and for the journal's root before.
bool Commit::take_before_images() {
    std::vector<std::byte>& before = KRDUPW.before;
    before.resize(KRDUPW.bytes.size());
    const std::span<std::byte> root = std::span(before).subspan(kKrdJournalRoots, KRECB);
    if (file_root(b_.handle, true, root) != 0) return failed_at(1, -1);
    for (const Run& run : KRDUPW.runs) {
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
    std::vector<std::byte>& bytes = KRDUPW.bytes;
    const std::span<const std::byte> before_root =
        std::span<const std::byte>(KRDUPW.before).subspan(kKrdJournalRoots, KRECB);
    std::copy(before_root.begin(), before_root.end(), bytes.begin() + kKrdJournalRoots);
    const std::span<std::byte> after_root = std::span(bytes).subspan(kKrdJournalRoots + KRECB, KRECB);
    if (root_ != nullptr) {
        const std::array<const std::array<int32_t, KRECL>*, 1> one{&root_->words};
        krd_record_bytes(b_.handle, 1, one, b_.swap, after_root);
    } else {
        std::copy(before_root.begin(), before_root.end(), after_root.begin());
        set_word(after_root, kCountByte, count_, b_.swap);
        set_word(after_root, kIdByte, static_cast<int32_t>(id_ & 0xFFFFFFFFu), b_.swap);
        set_word(after_root, kIdByte + 4, static_cast<int32_t>(id_ >> 32), b_.swap);
    }
    std::array<const std::array<int32_t, KRECL>*, 64> chunk{};
    std::size_t next = 0;
    std::size_t held = 0;
    for (const Run& run : KRDUPW.runs)
        if (run.held) held += static_cast<std::size_t>(run.n) * KRECB;
    KrdJournalSum space(held);
    for (const Run& run : KRDUPW.runs) {
        if (run.held) {
            // The new space as the file holds it (a record left to the
            // file's hole reads as zeros), a chunk at a time.
            std::vector<std::byte>& images = KRDUPW.images;
            images.resize(chunk.size() * KRECB);
            for (int32_t done = 0; done < run.n;) {
                const int32_t m = std::min<int32_t>(run.n - done, static_cast<int32_t>(chunk.size()));
                const std::span<std::byte> into = std::span(images).first(static_cast<std::size_t>(m) * KRECB);
                // A little-endian machine's records, unreversed, are their images.
                const bool as_held = std::endian::native == std::endian::little && b_.swap == 0;
                for (int32_t k = 0; k < m; ++k) {
                    const std::array<int32_t, KRECL>* words = KRDUPW.out[next++].words;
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
            for (int32_t k = 0; k < m; ++k) chunk[static_cast<std::size_t>(k)] = KRDUPW.out[next++].words;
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
    head.file_size = word_of(after_root, kSizeByte, b_.swap);
    head.new_space = b_.durable;
    head.space_sum = held > 0 ? space.value() : 0;
    head.file_key = journal_->key;
    krd_journal_seal(bytes, KRDUPW.runs, head);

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
    krd_msg("(A,A,A,A)", " Journal: ", journal_->named(), " ", why);
    krd_blank();
}

// Open journal: the journal made, or the ended one beside the file taken
// for reuse, before anything of the update reaches the file: an update
// refused for its journal writes nothing.
bool Commit::open_journal() {
    std::string why;
    if (!writer_.open(*journal_, true, why)) {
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
    const std::span<const std::byte> before = std::span<const std::byte>(KRDUPW.before).subspan(kKrdJournalRoots, KRECB);
    std::copy(before.begin() + kCountByte, before.begin() + kCountByte + words.size(), words.begin());
    set_word(words, 0, mark_, b_.swap);
    set_word(words, kIdByte - kCountByte, static_cast<int32_t>(id_ & 0xFFFFFFFFu), b_.swap);
    set_word(words, kIdByte - kCountByte + 4, static_cast<int32_t>(id_ >> 32), b_.swap);
    int32_t status = 0;
    krd_write_words_bytes(b_.handle, ROOT_UPDATES, words, status);
    if (status != 0) return failed_at(1, status);
    step_ = KrdUpdateStep::kMarked;
    return true;
}

// Write in place: the records already in the file, in runs.
bool Commit::write_in_place() {
    for (const Run& run : KRDUPW.runs) {
        if (!run.in_place) continue;
        int32_t failed = 0;
        const int32_t status =
            write_image_run(b_.handle, run.first, std::span<const std::byte>(KRDUPW.bytes).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB), failed);
        if (status != 0) return failed_at(failed, status);
    }
    step_ = KrdUpdateStep::kInPlaceWritten;
    return true;
}

// Write root: the root record after the update, the mark still in word 56.
bool Commit::write_root() {
    Record record{};
    const std::span<const std::byte> after = std::span<const std::byte>(KRDUPW.bytes).subspan(kKrdJournalRoots + KRECB, KRECB);
    std::copy(after.begin(), after.begin() + KRECC, record.begin());
    set_word(record, kCountByte, mark_, b_.swap);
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

// Flush (shared access): the file on disk before the journal is ended. A
// flush that fails is a failed write: the journal stays live, so that it
// applies again should the file lose the writes.
bool Commit::flush() {
    if (!b_.durable) return true;
    KRDUPW.flushed = true;
    if (!flushed(b_.handle, served_ ? ifl(IFLTAB, IFL_UNIT) : 0)) {
        reported_ = true;
        failed_record_ = 1;
        failed_status_ = -1;
        return false;
    }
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
        failed_write_goes_on(journal_->named());
        const bool removed = writer_.remove(*journal_);
        if (KRDSET.MLEVEL >= kLvError)
            krd_msg("(A,A,A)", " Journal: ", journal_->named(),
                    removed ? " cannot be marked ended; the update is in the file, and the journal is removed"
                            : " cannot be marked ended; the update is in the file, and the journal completes only it again");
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
    for (const Run& run : KRDUPW.runs)
        if (run.in_place && status == 0)
            status = write_image_run(b_.handle, run.first,
                                     std::span<const std::byte>(KRDUPW.before).subspan(run.at, static_cast<std::size_t>(run.n) * KRECB),
                                     failed);
    if (status == 0)
        status = write_root_and_count(
            b_.handle, std::span<const std::byte>(KRDUPW.before).subspan(kKrdJournalRoots, KRECB), mark_, undone, b_.swap);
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
    KrdJournal& jn = KRDUPW.found;
    std::string why;
    if (krd_journal_parse(KRDUPW.bytes, jn, why) == KrdJournalFound::kJournal) serve(b_.handle, jn, mark_);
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

int32_t Commit::run(int32_t& count) {
    lay_out();
    count = final_count_;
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
        // Shared access: the records in place and the root are on disk
        // before the final count, which a power cut may otherwise keep
        // without them. A barrier that fails leaves the journal live.
        const bool barrier = whole && flush();
        whole = whole && this->count();
        if (whole && flush() && barrier) end();
        else if (!whole && !undo()) leave_to_journal();
    }
    count = final_count_;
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

// Writes the batches of every file whose update has ended (an update still
// running waits for its end), and drops those of updates that failed. A
// batch whose write fails is dropped with the buffers holding its records.
int32_t write_batches(std::span<int32_t> IFLTAB, bool quiet) {
    int32_t status = 0;
    // By place: a batch added meanwhile (a deque keeps the others put) waits.
    for (std::size_t k = 0; k < KRDBUF.batches.size() && status == 0; ++k) {
        KrdBatch& b = KRDBUF.batches[k];
        if (!b.in_use || b.writing || b.open) continue;
        if (!b.recs.empty()) {
            if (b.failed) {
                krd_drop_file_buffers(b.handle, b.memory);
            } else {
                b.writing = true;
                int32_t count = 0;
                status = Commit(IFLTAB, b, quiet).run(count);
                b.writing = false;
                if (status != 0) krd_drop_file_buffers(b.handle, b.memory);
            }
            krd_batch_emptied(b);
        }
        krd_batch_retire(b);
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
// (root word 56) in the root copy and the root record, so that the update
// has a root record to end with. False when nothing was stored.
bool raise_count(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_CHANGED) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return false;
    int32_t& count = root(IFLTAB, ROOT_UPDATES);
    count = krd_count_after(count);
    ZPTREC(IFLTAB, std::span<int32_t>(&count, 1), 1, ROOT_UPDATES, false);
    return true;
}

// Writes the update's changes, the raised count last. This process's own
// buffers stay current: its count of what it has seen follows. True when
// the write flushed the file to disk (shared access).
bool dump_buffers(std::span<int32_t> IFLTAB, bool releasing_exclusive = false) {
    if (KRDSET.MLEVEL >= kLvOpenTrace)
        krd_free(releasing_exclusive ? "---KRD:  ZMULTU: Dump Buffs" : "---KRD:  ZMULTU:  Dump Buffs");
    const bool counted = raise_count(IFLTAB);
    KRDUPW.flushed = false;
    ZBDUMP(IFLTAB, 1);
    if (counted) {
        ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
        ifl(IFLTAB, IFL_CHANGED) = 0;
    }
    return KRDUPW.flushed;
}

// Begin: the file's batch opens, so that its changes wait for its end, and
// stop signals wait for it too. Records of the file's updates before it
// that still wait (exclusive access writes nothing at an update's end) are
// written first, each whole: an update's records never mix with another's.
// `refused`: the journal beside the file bars the update (its batch will
// not be written). `root_current`: the root copy is the file's (read again
// under the update lock, or the lock kept since). A file an update of a
// build before the journal was cut off in is counted afresh by the first
// update that begins with its root: the recount's writes go with that
// update, or not at all.
void begin(std::span<int32_t> IFLTAB, bool refused, bool root_current) {
    if (krd_update_running(IFLTAB)) return;
    krd_buffers_to_pending();
    if (krd_batch_waiting(IFLTAB)) write_batches(IFLTAB, false);
    krd_batch_open(IFLTAB, ifl(IFLTAB, IFL_KMULT) == kAccessShared, true);
    if (refused) krd_update_failed(IFLTAB);
    stop_signals_hold();
    if (!refused && root_current && root(IFLTAB, ROOT_CUTOFF) != 0 && ifl(IFLTAB, IFL_RDONLY) == 0 &&
        ifl(IFLTAB, IFL_SOUND) == 1)
        krd_recount(IFLTAB);
}

// Once the update lock is this process's: the root section read again, and
// a journal beside the file settled (update.h). False when the journal
// bars the update (`updating`: an update begins; else a read looks again).
bool read_root_and_journal(std::span<int32_t> IFLTAB, bool updating) {
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
    ZRDPRM(IFLTAB, false);
    if (ifl(IFLTAB, IFL_SOUND) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return true;
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) ifl(IFLTAB, IFL_STATUS) = 0;
    std::string why;
    const Settled how = settle(IFLTAB, true, why, true);
    if (how == Settled::kRefused) {
        refusal(IFLTAB, why);
        return false;
    }
    refusal_over(IFLTAB);
    if (how == Settled::kAsItStands) {
        // Read as it stands, never updated over words of two versions.
        as_it_stands(IFLTAB, why);
        ifl(IFLTAB, IFL_STATUS) = kErrJournal;
        const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
        if (KRDSET.MLEVEL >= kLvError && j != nullptr) {
            krd_blank();
            krd_msg("(A,I5)", " -----KRD*** The file is not updated: an update left unfinished has no journal to complete it; Unit:",
                    ifl(IFLTAB, IFL_UNIT));
            krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
            krd_msg("(A)", " Nothing has been written. The file is not updated until that journal is back beside it,");
            way_out(*j);
            krd_blank();
        }
        return false;
    }
    as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
    switch (how) {
    case Settled::kServed:
        // The journal's write failed (the file is read from it now): an
        // update cannot be written either, and says so.
        if (updating) {
            ZERLOG(IFLTAB, kErrWrite, "ZMULTU", "Write Error");
            return false;
        }
        ZRDPRM(IFLTAB, false);
        return true;
    case Settled::kApplied: ZRDPRM(IFLTAB, false); return true;
    case Settled::kBarred: barred(IFLTAB, why); return false;
    case Settled::kForeign:
    case Settled::kDamaged: return left_or_removed(IFLTAB, how, why, true);
    default: return true;
    }
}

// Ends an update. Returns false after an early return (no exit trace).
bool end_update(std::span<int32_t> IFLTAB, bool FLUSH) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    if (ifl(IFLTAB, IFL_KEEPLK) == 1 || kmult == kAccessExclusive) return true;  // kept until the close

    const bool on_disk = FLUSH && dump_buffers(IFLTAB);
    krd_end_waiting(IFLTAB);
    if (ifl(IFLTAB, IFL_KLOCK) == kLockHeld && ifl(IFLTAB, IFL_KMULT) == kAccessShared) {
        // Shared access from now on (a waiter seen): the update is flushed
        // before the lock goes.
        if (FLUSH && !on_disk) flush_or_fail(IFLTAB);
        return krd_release_update_lock(IFLTAB);
    }
    if (ifl(IFLTAB, IFL_KMULT) == kAccessReleasing) {
        if (FLUSH) {
            dump_buffers(IFLTAB, true);
            flush_or_fail(IFLTAB);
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
        const bool held = klock == kLockHeld;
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
            begin(IFLTAB, false, held || FLUSH);
        }
    } else if (LOCK) {
        const bool held = ifl(IFLTAB, IFL_KLOCK) == kLockHeld;
        // The exclusive locks the open takes for the whole open begin no update.
        const bool opening_exclusive = ifl(IFLTAB, IFL_KMULT) == kAccessExclusive && !held;
        bool refused = false;
        if (!held) {
            if (!krd_take_update_lock(IFLTAB)) return;
            if (FLUSH) refused = !read_root_and_journal(IFLTAB, true);
        } else if (ifl(IFLTAB, IFL_STATUS) == kErrJournal && !krd_update_running(IFLTAB)) {
            // An update the journal barred before: settled again.
            refused = !read_root_and_journal(IFLTAB, true);
        }
        // Taken with the root read again, the lock keeps what was read while
        // the update count shows no other process's update (ZRDPRM); taken
        // without, nothing tells, and the records read ahead go.
        if (!held && !FLUSH) krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
        if (!opening_exclusive) begin(IFLTAB, refused, held || FLUSH);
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
    if (const int32_t status = write_batches(IFLTAB, false); status != 0) return status;
    krd_empty_buffers(IFLTAB, JMIN);
    if (trace) krd_msg("(4X,A)", "-----KRD---ZBDUMP:  Exit");
    return 0;
}

void krd_write_out_at_stop() {
    if (KRDUPW.stopping) return;  // a write failing here must not come back
    KRDUPW.stopping = true;
    krd_buffers_to_pending();
    write_batches({}, true);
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

bool krd_flush_file(std::span<int32_t> IFLTAB) { return flushed(IFLTAB); }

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
    // in changing the file; one the journal refused looks again.
    if (kmult >= kAccessExclusive || (kmult >= kAccessShared && ifl(IFLTAB, IFL_KLOCK) == kLockHeld)) {
        if (ifl(IFLTAB, IFL_STATUS) == kErrJournal && !krd_update_running(IFLTAB)) read_root_and_journal(IFLTAB, false);
        return;
    }
    int32_t count = 0;
    if (!read_update_count(IFLTAB, count)) return;  // the next read reports
    // A mark whose update lock nobody holds: the update's process died.
    if ((count & kKrdUpdateMark) != 0 && !krd_lock_held_elsewhere(IFLTAB, kLockUpdate)) {
        const KrdRecovery r = dead_update(IFLTAB, false);
        if (r == KrdRecovery::kRefused) return;
        if ((r == KrdRecovery::kApplied || r == KrdRecovery::kServed) && !read_update_count(IFLTAB, count)) return;
    } else {
        refusal_over(IFLTAB);
    }
    take_other_updates(IFLTAB, count);
}

KrdRecovery krd_recover(std::span<int32_t> IFLTAB) {
    std::string why;
    const Settled how = settle(IFLTAB, false, why);
    switch (how) {
    case Settled::kApplied: return KrdRecovery::kApplied;
    case Settled::kServed: return KrdRecovery::kServed;
    case Settled::kBusy: return KrdRecovery::kBusy;
    case Settled::kRefused:
        refusal(IFLTAB, why);
        return KrdRecovery::kRefused;
    case Settled::kAsItStands: as_it_stands(IFLTAB, why); return KrdRecovery::kAsItStands;
    case Settled::kForeign:
    case Settled::kDamaged: left_or_removed(IFLTAB, how, why, false); return KrdRecovery::kNone;
    case Settled::kBarred: {
        const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
        if (KRDSET.MLEVEL >= kLvError && j != nullptr) {
            krd_msg("(A)", " -----KRD--- The journal beside the file stands in the way of its updates");
            krd_msg("(A,A,A,A)", " Journal: ", j->named(), " ", why);
            krd_msg("(A)", " The file is read as it stands; it is updated once that journal is taken away.");
        }
        return KrdRecovery::kNone;
    }
    default: return KrdRecovery::kNone;
    }
}

int32_t krd_take_as_it_stands(std::span<int32_t> IFLTAB) {
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || j == nullptr || krd_update_running(IFLTAB)) return 0;
    const auto say = [&](std::string_view line) {
        if (KRDSET.MLEVEL >= kLvError) krd_msg("(A,A,A,I5)", " -----KRD--- ", line, "; Unit:", ifl(IFLTAB, IFL_UNIT));
    };
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        say("The file cannot be taken as it stands: this run may only read it");
        return 1;
    }
    bool taken = false;
    if (!lock_for_journal(IFLTAB, false, taken)) {
        say("The file cannot be taken as it stands now: another process is updating it");
        return 1;
    }
    const StopSignalHold holding;
    std::string why;
    const Settled how = settle(IFLTAB, true, why);
    int32_t status = 0;
    if (how == Settled::kApplied) {
        refusal_over(IFLTAB);
        as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
    } else if (how == Settled::kAsItStands || how == Settled::kRefused) {
        // Word 56 a count past the mark, words 58-59 a new id, in one write:
        // the file is whole as it stands, and no journal written before
        // binds to it.
        const int32_t swap = ifl(IFLTAB, IFL_SWAP);
        Record root_image{};
        status = file_root(j->handle, false, root_image);
        if (status == 0) {
            const int32_t count = krd_count_after(word_of(root_image, kCountByte, swap));
            const uint64_t held = static_cast<uint32_t>(word_of(root_image, kIdByte, swap)) |
                                  uint64_t{static_cast<uint32_t>(word_of(root_image, kIdByte + 4, swap))} << 32;
            uint64_t id = 0;
            do id = random_bits();
            while (id == 0 || id == held);
            std::array<std::byte, 16> words{};
            std::copy(root_image.begin() + kCountByte, root_image.begin() + kCountByte + words.size(), words.begin());
            set_word(words, 0, count, swap);
            set_word(words, kIdByte - kCountByte, static_cast<int32_t>(id & 0xFFFFFFFFu), swap);
            set_word(words, kIdByte - kCountByte + 4, static_cast<int32_t>(id >> 32), swap);
            krd_write_words_bytes(j->handle, ROOT_UPDATES, words, status);
            if (status == 0 && !flushed(IFLTAB)) status = -1;
        }
        forget_file(IFLTAB);
        if (status == 0) {
            refusal_over(IFLTAB);
            as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
            ZRDPRM(IFLTAB, false);
            ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
            if (KRDSET.MLEVEL >= kLvError) {
                say("The file is taken as it stands: the update left unfinished is given up");
                krd_msg("(A)", " No journal written before applies to it from now on.");
            }
            // A journal left beside it goes with the update given up.
            const Settled left = settle(IFLTAB, true, why);
            if (left == Settled::kForeign || left == Settled::kDamaged) left_or_removed(IFLTAB, left, why, true);
            else if (left == Settled::kBarred) barred(IFLTAB, why);
        } else {
            say("The file cannot be taken as it stands: the write failed");
            status = 1;
        }
    } else {
        say("The file carries no update left unfinished: it is used as it stands");
    }
    if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
    return status;
}

void krd_update_close(std::span<int32_t> IFLTAB) {
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    const KrdJournalFile* j = krd_journal_of(handle);
    if (j != nullptr && ifl(IFLTAB, IFL_RDONLY) == 0) {
        // A journal left beside the file goes with a clean close: an ended
        // one, or one applied now.
        bool taken = false;
        if (lock_for_journal(IFLTAB, false, taken)) {
            std::string why;
            if (settle(IFLTAB, true, why) == Settled::kEnded) krd_journal_remove(*j, why);
            if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
        }
    }
    krd_update_detach(handle);
}

void krd_update_detach(int32_t handle) {
    stop_serving(handle);
    std::erase(KRDUPW.refused, handle);
    as_it_stands_over(handle);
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
        // The lock is this process's: a journal that refused the file is
        // settled again.
        if (ifl(IFLTAB, IFL_STATUS) == kErrJournal && !krd_update_running(IFLTAB)) read_root_and_journal(IFLTAB, false);
        return;
    }
    kind_ = Kind::kChecked;
    KRDUPD.read_handle = ifl(IFLTAB, IFL_HANDLE);
    // A read the journal refused before looks at the file afresh.
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) {
        ifl(IFLTAB, IFL_STATUS) = 0;
        fresh_ = true;
    }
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
    if (tries_ == 0 && !fresh_ && (seen & kKrdUpdateMark) == 0) {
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
        // ended: nothing is being written, and its journal gives the new
        // version, or the read is refused.
        const bool marked = (count & kKrdUpdateMark) != 0;
        const bool in_progress = marked && !locked_ && krd_lock_held_elsewhere(IFLTAB, kLockUpdate);
        if (marked && !in_progress) {
            const KrdRecovery r = dead_update(IFLTAB, locked_);
            if (r == KrdRecovery::kApplied || r == KrdRecovery::kServed) continue;
            if (r == KrdRecovery::kRefused) {
                // The read runs on the status word, which refuses it, and stands.
                start_ = count;
                checked_ = true;
                status_ = kErrJournal;
                return;
            }
            if (r == KrdRecovery::kBusy) {
                ++tries_;
                wait_turn(true);
                continue;
            }
        } else if (!marked) {
            refusal_over(IFLTAB);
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
