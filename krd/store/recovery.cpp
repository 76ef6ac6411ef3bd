#include "krd/store/recovery.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/multiuser.h"
#include "krd/store/physio.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/process.h"
#include "support/sidefile.h"
#include "support/units.h"

KrdRecoveryBlock KRDRCV;

namespace {

using Run = KrdJournalRun;
using Record = std::array<std::byte, KRECB>;

// ---- the journal's images served over the file -------------------------------

KrdServedJournal* served_of(int32_t handle) {
    for (KrdServedJournal& s : KRDRCV.served)
        if (s.handle == handle) return &s;
    return nullptr;
}

void stop_serving(int32_t handle) {
    if (served_of(handle) == nullptr) return;
    krd_overlay_drop(handle);
    std::erase_if(KRDRCV.served, [handle](const KrdServedJournal& s) { return s.handle == handle; });
}

// After the file changed under this process: what it read of it goes.
void forget_file(std::span<int32_t> IFLTAB) {
    krd_forget_file_buffers(IFLTAB);
    krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
    ifl(IFLTAB, IFL_NPATH) = 0;
}

// ---- whether a journal belongs to the file as it stands -------------------------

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
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = krd_image_word(image, static_cast<int32_t>(k) + 1, swap);
    return words;
}

// The update id held by root words 58-59 of a record image.
uint64_t image_id(std::span<const std::byte> image, int32_t swap) {
    return static_cast<uint32_t>(krd_image_word(image, ROOT_UPDATE_ID, swap)) |
           uint64_t{static_cast<uint32_t>(krd_image_word(image, ROOT_UPDATE_ID + 1, swap))} << 32;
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
    constexpr std::size_t at = (ROOT_UPDATES - 1) * 4;
    std::array<std::byte, 4> x{}, y{};
    krd_set_image_word(x, 1, a, swap);
    krd_set_image_word(y, 1, b, swap);
    for (std::size_t k = 0; k < 4; ++k)
        if (root[at + k] != x[k] && root[at + k] != y[k]) return false;
    return true;
}

// Whether the journal belongs to the file as it stands: `root` its root
// record as the file holds it (recovery.h gives the rule). A write of word
// 56 or of the root torn leaves each byte one version or the other.
Binding binding(const KrdJournalFile& j, const KrdJournal& jn, std::span<const std::byte> root, int32_t swap,
                std::string& why) {
    if (!jn.head.live) return Binding::kEnded;
    constexpr std::size_t count_at = (ROOT_UPDATES - 1) * 4;
    constexpr std::size_t id_at = (ROOT_UPDATE_ID - 1) * 4;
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
        const int32_t on_file = krd_image_word(root, ROOT_UPDATES, swap);
        if (on_file != h.old_count && on_file != h.mark) return foreign();
        const std::span<const std::byte> after = jn.root_after();
        if (!after.empty() && !std::equal(after.begin() + id_at, after.begin() + id_at + 8, root.begin() + id_at))
            return foreign();
        if (!after_image_sound(handle, jn, root, swap, why)) return Binding::kDamaged;
        return Binding::kApplies;
    }
    const std::span<const std::byte> before = jn.root_before();
    const std::span<const std::byte> after = jn.root_after();
    if (krd_image_word(after, ROOT_FSIZE, swap) != h.file_size || krd_image_word(after, ROOT_UPDATES, swap) != h.count ||
        (h.version >= 3 && image_id(after, swap) != h.id)) {
        why = "is damaged: its root does not fit its header";
        return Binding::kDamaged;
    }
    // The root while the update is marked: the root before it with the mark,
    // and in this format the update's id, in words 56-59.
    Record marked{};
    std::copy(before.begin(), before.begin() + KRECC, marked.begin());
    if (h.version >= 3) std::copy(after.begin() + id_at, after.begin() + id_at + 8, marked.begin() + id_at);
    bool is_after = true, either = true;
    for (std::size_t k = 0; k < KRECC; ++k) {
        if (k >= count_at && k < count_at + 4) continue;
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

// ---- settling a journal found -----------------------------------------------------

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
    krd_journal_line(j);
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
        if (status == 0 && !run.held) status = krd_write_image_run(handle, run.first, jn.run_bytes(run), failed);
    if (status == 0 && !jn.root_after().empty())
        status = krd_write_root_and_count(handle, jn.root_after(), jn.head.mark, jn.head.count, ifl(IFLTAB, IFL_SWAP));
    else if (status == 0)
        krd_write_word(handle, ROOT_UPDATES, jn.head.count, ifl(IFLTAB, IFL_SWAP), status);
    forget_file(IFLTAB);
    std::string_view file = j.named();
    if (file.ends_with(kKrdJournalSuffix)) file.remove_suffix(kKrdJournalSuffix.size());
    if (status != 0) {
        krd_serve_journal(handle, jn, jn.head.mark);
        ifl(IFLTAB, IFL_RDONLY) = 1;
        completed_notice(IFLTAB, j, true);
        krd_failed_write_goes_on(file);
        return Settled::kServed;
    }
    if (krd_flush_file(handle, ifl(IFLTAB, IFL_UNIT))) {
        std::string why;
        krd_journal_remove(j, why);  // one left applies again, the same update
    } else {
        krd_failed_write_goes_on(file);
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

// Looks at the file's journal and settles it as recovery.h says, under the
// update lock (taken without waiting unless `holding`; a process that
// cannot write the file only makes sure that nobody holds it). `why`: what
// the journal is when it cannot be used. `root_kept`: the root this process
// keeps is the file's (just read again under the lock).
Settled settle(std::span<int32_t> IFLTAB, bool holding, std::string& why, bool root_kept = false,
               bool keep_ended = false) {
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
        const bool marked = (krd_image_word(root, ROOT_UPDATES, swap) & kKrdUpdateMark) != 0;
        KrdJournal& jn = KRDRCV.found;
        const auto refused = [&](Settled otherwise) { return marked ? Settled::kRefused : otherwise; };
        switch (krd_journal_look(*j, jn, why, keep_ended && writable)) {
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
                    krd_serve_journal(j->handle, jn, krd_image_word(root, ROOT_UPDATES, swap));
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

// ---- the notices ----------------------------------------------------------------------

// The way out of a refusal: the command that takes the file as it stands.
void way_out(const KrdJournalFile& j) {
    const std::string& journal = j.named();
    const std::string file = journal.substr(0, journal.size() - std::min(journal.size(), kKrdJournalSuffix.size()));
    krd_msg("(A,A)", " or until the command ASIS takes it as it stands: ASIS ", file);
}

// A notice that stands apart in the listing: a blank line, `head` with the
// unit, the journal named with what it is, the lines, the way out when
// asked for, a blank line.
void notice(std::span<int32_t> IFLTAB, const KrdJournalFile& j, std::string_view head, std::string_view why,
            std::initializer_list<std::string_view> lines, bool with_way_out) {
    krd_blank();
    krd_msg("(A,I5)", head, ifl(IFLTAB, IFL_UNIT));
    krd_journal_line(j, why);
    for (const std::string_view line : lines) krd_msg("(A)", line);
    if (with_way_out) way_out(j);
    krd_blank();
}

// True the first time the file is said to be in the list (it is added then):
// each notice is given once while its state lasts.
bool first_time(std::vector<int32_t>& said, int32_t handle) {
    if (std::find(said.begin(), said.end(), handle) != said.end()) return false;
    said.push_back(handle);
    return true;
}

// The file carries the mark of an update left unfinished that its journal
// cannot complete: what it reads and writes is refused, with the journal
// named (once while the refusal lasts).
void refusal(std::span<int32_t> IFLTAB, const std::string& why) {
    ifl(IFLTAB, IFL_STATUS) = kErrJournal;
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    if (!first_time(KRDRCV.refused, handle)) return;
    const KrdJournalFile* j = krd_journal_of(handle);
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    notice(IFLTAB, *j,
           " -----KRD*** An update of the file was left unfinished, and its journal cannot complete it; Unit:", why,
           {" Nothing of the file is read or written, and nothing removed, until that journal is back beside it,"},
           true);
}

// The file carries the mark of an update whose journal is missing or is
// another update's: it is read as it stands, with a warning (once for each
// open of the file), and the run ends with status 2; updates wait for the
// journal or for the file to be taken as it stands.
void as_it_stands(std::span<int32_t> IFLTAB, const std::string& why) {
    note_failure();
    const int32_t handle = ifl(IFLTAB, IFL_HANDLE);
    if (!first_time(KRDRCV.as_it_stands, handle)) return;
    const KrdJournalFile* j = krd_journal_of(handle);
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    notice(IFLTAB, *j,
           " -----KRD*** WARNING: An update of the file was left unfinished, and its journal cannot complete it; Unit:",
           why,
           {" The file is read as it stands: the data sets of that update may hold words of two versions.",
            " The file is not updated until that journal is back beside it,"},
           true);
}

// The warning is over: the journal came back, or the file was taken as it stands.
void as_it_stands_over(int32_t handle) { std::erase(KRDRCV.as_it_stands, handle); }

// A journal beside a file without a mark that this update may not replace
// (it cannot be read, or is no regular file of one link), or cannot remove:
// the update is refused, nothing written.
void barred(std::span<int32_t> IFLTAB, const std::string& why) {
    ifl(IFLTAB, IFL_STATUS) = kErrJournal;
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (KRDSET.MLEVEL < kLvError || j == nullptr) return;
    notice(IFLTAB, *j, " -----KRD*** The file cannot be updated: the journal beside it stands in the way; Unit:", why,
           {" Nothing has been written."}, false);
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
        krd_journal_line(*j, why);
        krd_msg("(A)", !remove ? " It is left as it is; the file is used as it stands, and its next update removes the journal."
                       : gone  ? " This update removes it."
                               : " It cannot be removed either.");
    }
    if (remove && !gone) barred(IFLTAB, failed);
    return !remove || gone;
}

}  // namespace

void krd_journal_line(const KrdJournalFile& j, std::string_view why) {
    if (why.empty()) krd_msg("(A,A)", " Journal: ", j.named());
    else krd_msg("(A,A,A,A)", " Journal: ", j.named(), " ", why);
}

void krd_failed_write_goes_on(std::string_view name) {
    note_failure();
    write_standard_error(" Unable to write to file: " + std::string(name) + ": " +
                         std::string(KRDSET.first_error_text.trimmed()));
}

int32_t krd_write_root_and_count(int32_t handle, std::span<const std::byte> root_image, int32_t mark, int32_t count,
                                 int32_t swap) {
    Record record{};
    std::copy(root_image.begin(), root_image.begin() + KRECC, record.begin());
    krd_set_image_word(record, ROOT_UPDATES, mark, swap);
    int32_t status = 0;
    krd_write_bytes(handle, 1, record, status);
    if (status == 0) krd_write_word(handle, ROOT_UPDATES, count, swap, status);
    return status;
}

void krd_serve_journal(int32_t handle, const KrdJournal& jn, int32_t seen) {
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
    if (s == nullptr) s = &KRDRCV.served.emplace_back();
    s->handle = handle;
    s->old = jn.head.old_count;
    s->mark = jn.head.mark;
    s->count = jn.head.count;
    s->seen = seen;
}

void krd_served_count(std::span<int32_t> IFLTAB, int32_t& count) {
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

void krd_refusal_over(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) ifl(IFLTAB, IFL_STATUS) = 0;
    std::erase(KRDRCV.refused, ifl(IFLTAB, IFL_HANDLE));
}

KrdRecovery krd_dead_update(std::span<int32_t> IFLTAB, bool holding) {
    std::string why;
    switch (settle(IFLTAB, holding, why)) {
    case Settled::kApplied: krd_refusal_over(IFLTAB); return KrdRecovery::kApplied;
    case Settled::kServed: krd_refusal_over(IFLTAB); return KrdRecovery::kServed;
    case Settled::kBusy: return KrdRecovery::kBusy;
    case Settled::kRefused: refusal(IFLTAB, why); return KrdRecovery::kRefused;
    case Settled::kAsItStands:
        krd_refusal_over(IFLTAB);
        as_it_stands(IFLTAB, why);
        return KrdRecovery::kAsItStands;
    default:
        krd_refusal_over(IFLTAB);
        as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
        return KrdRecovery::kNone;
    }
}

bool krd_settle_under_lock(std::span<int32_t> IFLTAB, bool updating) {
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_free("---KRD:  ZMULTU:  Read Perm");
    ZRDPRM(IFLTAB, false);
    if (ifl(IFLTAB, IFL_SOUND) != 1 || ifl(IFLTAB, IFL_RDONLY) == 1) return true;
    if (ifl(IFLTAB, IFL_STATUS) == kErrJournal) ifl(IFLTAB, IFL_STATUS) = 0;
    std::string why;
    const Settled how = settle(IFLTAB, true, why, true, updating);
    if (how == Settled::kRefused) {
        refusal(IFLTAB, why);
        return false;
    }
    krd_refusal_over(IFLTAB);
    if (how == Settled::kAsItStands) {
        // Read as it stands, never updated over words of two versions.
        as_it_stands(IFLTAB, why);
        ifl(IFLTAB, IFL_STATUS) = kErrJournal;
        const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
        if (KRDSET.MLEVEL >= kLvError && j != nullptr)
            notice(IFLTAB, *j,
                   " -----KRD*** The file is not updated: an update left unfinished has no journal to complete it; Unit:",
                   why, {" Nothing has been written. The file is not updated until that journal is back beside it,"},
                   true);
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
            krd_journal_line(*j, why);
            krd_msg("(A)", " The file is read as it stands; it is updated once that journal is taken away.");
        }
        return KrdRecovery::kNone;
    }
    default: return KrdRecovery::kNone;
    }
}

int32_t krd_take_as_it_stands(std::span<int32_t> IFLTAB) {
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (ifl(IFLTAB, IFL_MEMORY) == 1 || j == nullptr) return 0;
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
        krd_refusal_over(IFLTAB);
        as_it_stands_over(ifl(IFLTAB, IFL_HANDLE));
    } else if (how == Settled::kAsItStands || how == Settled::kRefused) {
        // Word 56 a count past the mark, words 58-59 a new id, in one write:
        // the file is whole as it stands, and no journal written before
        // binds to it.
        const int32_t swap = ifl(IFLTAB, IFL_SWAP);
        Record root_image{};
        status = file_root(j->handle, false, root_image);
        if (status == 0) {
            const int32_t count = krd_count_after(krd_image_word(root_image, ROOT_UPDATES, swap));
            const uint64_t held = image_id(root_image, swap);
            uint64_t id = 0;
            do id = random_bits();
            while (id == 0 || id == held);
            // Words 56 to 59 as the file holds them, word 57 as it was.
            std::array<std::byte, 16> words{};
            const auto from = root_image.begin() + (ROOT_UPDATES - 1) * 4;
            std::copy(from, from + static_cast<std::ptrdiff_t>(words.size()), words.begin());
            krd_set_image_word(words, 1, count, swap);
            krd_set_image_word(words, ROOT_UPDATE_ID - ROOT_UPDATES + 1, static_cast<int32_t>(id & 0xFFFFFFFFu), swap);
            krd_set_image_word(words, ROOT_UPDATE_ID - ROOT_UPDATES + 2, static_cast<int32_t>(id >> 32), swap);
            krd_write_words_bytes(j->handle, ROOT_UPDATES, words, status);
            if (status == 0 && !krd_flush_file(j->handle, ifl(IFLTAB, IFL_UNIT))) status = -1;
        }
        forget_file(IFLTAB);
        if (status == 0) {
            krd_refusal_over(IFLTAB);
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

void krd_settle_at_close(std::span<int32_t> IFLTAB) {
    const KrdJournalFile* j = krd_journal_of(ifl(IFLTAB, IFL_HANDLE));
    if (j == nullptr || ifl(IFLTAB, IFL_RDONLY) != 0) return;
    // A journal left beside the file goes with a clean close: an ended
    // one, or one applied now.
    bool taken = false;
    if (!lock_for_journal(IFLTAB, false, taken)) return;
    std::string why;
    if (settle(IFLTAB, true, why) == Settled::kEnded) krd_journal_remove(*j, why);
    if (taken) krd_lock_words(IFLTAB, kLockRelease, kLockUpdate);
}

void krd_recovery_forget(int32_t handle) {
    stop_serving(handle);
    std::erase(KRDRCV.refused, handle);
    as_it_stands_over(handle);
}
