#include "krd/store/recount.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/inquire.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "support/failnote.h"
#include "support/fixtext.h"
#include "support/packed.h"

KrdRecountState KRDRCT;

namespace {

// Data types of irregular-interval blocks, whose internal header's second
// word counts the values the block holds.
constexpr int32_t kIrregularSingle = 110;
constexpr int32_t kIrregularDouble = 115;
// Data types of regular-interval blocks, whose logical count is the number
// of values of the block's period from the block's first store on.
constexpr int32_t kRegularSingle = 100;
constexpr int32_t kRegularDouble = 105;

int32_t short_status(int32_t status) { return status >= kStatLong ? status - kStatLong : status; }

// An entry in use found by the walk of the bins.
struct Entry {
    int64_t bin;
    int32_t p;
    int32_t npath;
    int32_t hash;
    int32_t info;
};

// The walk over the file's directory and records' space; `ok` goes false at
// the first word that does not fit the layout (or a read that failed). It
// follows only words it has checked, as a read does, and keeps what it
// mends to itself (its reads see it) until the whole walk has succeeded.
class Walk {
public:
    explicit Walk(std::span<int32_t> ifltab)
        : IFLTAB(ifltab),
          fsize_(root(ifltab, ROOT_FSIZE)),
          bin1_(root(ifltab, ROOT_BIN1)),
          per_block_(root(ifltab, ROOT_BINBLK)),
          block_(int64_t{root(ifltab, ROOT_BINBLK)} * KBINSZ),
          hashes_(root(ifltab, ROOT_MAXHASH)),
          dynamic_(root(ifltab, ROOT_KTABLE) == KTABLE_DYNAMIC) {
        ok = fsize_ > bin1_ && bin1_ >= 1 && krd_root_sizes_fault(ifltab) == 0;
    }

    // Blocks of bins the records' space holds that the chain of blocks does
    // not reach (a block added by an update cut off before it linked it) are
    // linked at the chain's end, in the order of the file.
    void link_blocks();
    // Entries in use as the pathname listing finds them: along the chain of
    // blocks, every bin of each block. With a hash table; without one
    // (direct bins), the entries the lookup reaches.
    int32_t count_records();
    // A bin holding entries whose hash-table word is 0 (an update cut off
    // before it wrote the word) becomes the word's first bin.
    void mend_hash_words();
    // Each entry's counts become its INFO block's, and an irregular block's
    // logical count the number of values its header holds. An entry whose
    // INFO block is not its own, or does not place its parts in order after
    // it, ends the walk.
    void mend_counts();
    // Dead words of the records' space after the first block of bins. The
    // spare words of a record in use whose space ends short of where the
    // next space begins (an overwrite in place cut off between its data
    // length and its spare words) are made whole; the space of a record in
    // use is never given away. Every entry in use must lead to the start of
    // a record's space whose words check.
    int64_t count_dead();
    // Writes what the walk mended.
    void write_mended();

    bool ok = true;

private:
    bool read(std::span<int32_t> words, int64_t address) {
        if (!ok || address < 1 || address + static_cast<int64_t>(words.size()) > fsize_) return ok = false;
        ok = ZGTREC(IFLTAB, words, static_cast<int32_t>(words.size()), static_cast<int32_t>(address), false) == 0;
        if (!ok) return false;
        for (auto it = mended_.lower_bound(address);
             it != mended_.end() && it->first < address + static_cast<int64_t>(words.size()); ++it)
            words[static_cast<std::size_t>(it->first - address)] = it->second;
        return true;
    }
    bool write(std::span<const int32_t> words, int64_t address) {
        if (!ok) return false;
        for (std::size_t k = 0; k < words.size(); ++k) mended_[address + static_cast<int64_t>(k)] = words[k];
        return true;
    }
    // The chain of blocks from the first bin; false when it leaves the file.
    bool chain();
    // The entries in use of one bin from word 1 (while the status words are
    // above 0, as the listing takes them); `next` its continuation.
    void scan_bin(int64_t bin, const std::array<int32_t, KBINSZ>& words, int64_t& next);
    // Bins a lookup reaches from hash code h (its hash-table word, then the
    // continuations).
    void lookup_chain(int64_t first, std::vector<int64_t>& bins);
    // True when an INFO block whose own words place it there begins at a.
    bool info_at(int64_t a);
    // True when an entry in use points to an INFO block at a.
    bool used_at(int64_t a) const {
        return a <= std::numeric_limits<int32_t>::max() && std::binary_search(used_.begin(), used_.end(), static_cast<int32_t>(a));
    }
    // True when a block of bins of the chain begins at a.
    bool block_at(int64_t a) const { return std::binary_search(blocks_.begin(), blocks_.end(), a); }
    // True when zeros or an end mark lead from a to a block of bins at the
    // next record.
    bool padding_at(int64_t a) {
        const int64_t next = (a - 1 + KRECL - 1) / KRECL * KRECL + 1;
        std::array<int32_t, 1> w{};
        for (int64_t p = a; p < next; ++p)
            if (!read(w, p) || (w[0] != 0 && w[0] != KENDMK)) return false;
        return block_at(next);
    }

    std::span<int32_t> IFLTAB;
    int64_t fsize_;
    int64_t bin1_;
    int32_t per_block_;
    int64_t block_;
    int32_t hashes_;
    bool dynamic_;
    std::vector<Entry> entries_;   // entries in use, in the order of the walk
    std::vector<int32_t> used_;    // their INFO addresses, sorted
    std::vector<int64_t> chain_;   // blocks of bins along the chain, in its order
    std::vector<int64_t> blocks_;  // blocks of bins after the first, sorted
    std::vector<int64_t> laid_;    // blocks of bins the records' space holds
    std::map<int64_t, int32_t> mended_;  // words mended, by address, not yet written
};

bool Walk::info_at(int64_t a) {
    std::array<int32_t, INF_NPATH> head{};
    if (a < 1 || a + INF_NPATH > fsize_ || !read(head, a)) return false;
    if (head[INF_FLAG - 1] != KINFLG || head[INF_NPATH - 1] < 1 || head[INF_NPATH - 1] > KMXPTH) return false;
    const int32_t npw = krd_words(head[INF_NPATH - 1]);
    std::array<int32_t, 1> ihead{};
    return a + npw + KINFFX <= fsize_ && read(ihead, a + npw + INF_IHADR - 1) && ihead[0] == a + npw + KINFFX;
}

bool Walk::chain() {
    chain_.assign(1, bin1_);
    std::array<int32_t, KBINSZ> last{};
    for (int64_t block = bin1_; ok && static_cast<int64_t>(chain_.size()) <= fsize_ / block_ + 1;) {
        const int64_t last_bin = block + (dynamic_ ? block_ : int64_t{hashes_} * KBINSZ) - KBINSZ;
        if (!read(last, last_bin)) return false;
        const int64_t next = last[BIN_NEXTBLK - 1];
        if (next == 0) return true;
        if (next <= block || next + block_ > fsize_) return ok = false;
        chain_.push_back(next);
        block = next;
    }
    return ok = false;
}

void Walk::link_blocks() {
    if (!dynamic_ || !chain()) return;
    std::sort(laid_.begin(), laid_.end());
    for (const int64_t block : laid_) {
        if (std::find(chain_.begin(), chain_.end(), block) != chain_.end()) continue;
        // The last bin of the chain's last block names it as the next block.
        std::array<int32_t, KBINSZ> last{};
        const int64_t last_bin = chain_.back() + block_ - KBINSZ;
        if (block <= chain_.back() || !read(last, last_bin)) return;
        last[BIN_NEXTBLK - 1] = static_cast<int32_t>(block);
        if (!write(last, last_bin)) return;
        chain_.push_back(block);
    }
}

void Walk::scan_bin(int64_t bin, const std::array<int32_t, KBINSZ>& words, int64_t& next) {
    next = 0;
    for (int32_t p = 1; p <= KBINSZ - 2;) {
        const int32_t status = words[static_cast<std::size_t>(p - 1)];
        if (status == kStatContinue) next = words[BIN_CONT - 1];
        if (status == kStatContinue || status == kStatEnd) return;
        // A status of no legal value names no record, deleted or not.
        if (!krd_record_status(status)) {
            ok = false;
            return;
        }
        const int32_t npath = words[static_cast<std::size_t>(p + BIN_NPATH - 1)];
        if (!krd_entry_fits(p, npath)) {
            ok = false;
            return;
        }
        const int32_t npw = krd_words(npath);
        if (short_status(status) == kStatInUse)
            entries_.push_back({bin, p, npath, words[static_cast<std::size_t>(p + npw + BIN_HASH - 1)],
                                words[static_cast<std::size_t>(p + npw + BIN_INFADR - 1)]});
        p += KBINFX + npw;
    }
}

void Walk::lookup_chain(int64_t bin, std::vector<int64_t>& bins) {
    std::array<int32_t, KBINSZ> words{};
    for (int64_t guard = fsize_ / KBINSZ + 1; bin != 0 && ok; --guard) {
        if (guard == 0 || bin < bin1_ || !read(words, bin)) {
            ok = false;
            return;
        }
        bins.push_back(bin);
        const std::size_t found = entries_.size();
        int64_t next = 0;
        scan_bin(bin, words, next);
        entries_.resize(found);  // the walk's entries stay as the walk found them
        bin = next;
    }
}

int32_t Walk::count_records() {
    entries_.clear();
    if (dynamic_) {
        if (!chain()) return 0;
        std::array<int32_t, KBINSZ> words{};
        for (const int64_t block : chain_) {
            for (int32_t k = 0; k < per_block_ && ok; ++k) {
                const int64_t bin = block + int64_t{k} * KBINSZ;
                int64_t next = 0;
                if (read(words, bin)) scan_bin(bin, words, next);
            }
        }
    } else {
        // Direct bins: the lookup's entries, through each code's bins.
        std::array<int32_t, KBINSZ> words{};
        for (int32_t h = 0; h < hashes_ && ok; ++h) {
            for (int64_t bin = bin1_ + int64_t{h} * KBINSZ, guard = fsize_ / KBINSZ + 1; bin != 0 && ok; --guard) {
                if (guard == 0 || bin < bin1_ || !read(words, bin)) {
                    ok = false;
                    break;
                }
                int64_t next = 0;
                scan_bin(bin, words, next);
                bin = next;
            }
        }
    }
    used_.clear();
    for (const Entry& e : entries_) used_.push_back(e.info);
    std::sort(used_.begin(), used_.end());
    // Two entries in use never share one record's space.
    if (std::adjacent_find(used_.begin(), used_.end()) != used_.end()) ok = false;
    return static_cast<int32_t>(entries_.size());
}

void Walk::mend_hash_words() {
    if (!dynamic_ || !ok) return;
    std::vector<int32_t> table(static_cast<std::size_t>(hashes_));
    if (!read(table, kKrdHashBase + 1)) return;
    std::vector<int64_t> reached;
    for (const int32_t bin : table)
        if (bin != 0) lookup_chain(bin, reached);
    std::sort(reached.begin(), reached.end());
    for (const Entry& e : entries_) {
        if (!ok || e.hash < 1 || e.hash > hashes_ || std::binary_search(reached.begin(), reached.end(), e.bin)) continue;
        int32_t& word = table[static_cast<std::size_t>(e.hash - 1)];
        if (word != 0) continue;  // a chain of its own goes elsewhere: left as it is
        word = static_cast<int32_t>(e.bin);
        std::array<int32_t, 1> one{word};
        write(one, kKrdHashBase + e.hash);
        lookup_chain(e.bin, reached);
        std::sort(reached.begin(), reached.end());
    }
}

void Walk::mend_counts() {
    std::array<int32_t, kKrdInfoMost> info{};
    std::array<int32_t, KBINSZ> bin{};
    for (const Entry& e : entries_) {
        if (!ok) return;
        const int32_t npw = krd_words(e.npath);
        const int32_t count = npw + KINFFX;
        const std::span<int32_t> block = std::span(info).first(static_cast<std::size_t>(count));
        if (!read(bin, e.bin) || !read(block, e.info)) return;
        const auto word = [&](int w) -> int32_t& { return info[static_cast<std::size_t>(npw + w - 1)]; };
        const auto entry = [&](int w) -> int32_t& { return bin[static_cast<std::size_t>(e.p + npw + w - 1)]; };
        // The INFO block must be the entry's, its parts in order after it,
        // as a read finds them, before anything is taken from it.
        const auto stored = std::span<const int32_t>(bin).subspan(static_cast<std::size_t>(e.p + BIN_PATH - 1));
        FixedText<kBinPathMax> path;
        WRDTXT(stored, path.span(), npw);
        const int64_t end = krd_info_space_end(info, e.info, npw);
        if (info[INF_FLAG - 1] != KINFLG || info[INF_NPATH - 1] != e.npath ||
            !krd_stored_path_equals(std::span<const int32_t>(info).subspan(INF_PATH - 1), npw, path.view(), e.npath) ||
            end < 0 || end > fsize_) {
            ok = false;
            return;
        }
        const int32_t type = word(INF_DTYPE);
        if ((type == kIrregularSingle || type == kIrregularDouble) && word(INF_NIHEAD) >= 2) {
            std::array<int32_t, 1> values{};
            if (!read(values, int64_t{word(INF_IHADR)} + 1)) return;
            if (values[0] >= 0 && values[0] <= word(INF_NDATA) && values[0] != word(INF_NLDATA)) {
                word(INF_NLDATA) = values[0];
                if (!write(block, e.info)) return;
            }
        }
        // A logical count no write stores (a negative one) is taken from
        // nowhere; nor is a regular block's that differs from its entry's:
        // the count is the block's period's, and only a read of the block
        // tells which of the two is.
        const bool regular = type == kRegularSingle || type == kRegularDouble;
        if (word(INF_NLDATA) < 0 || (regular && word(INF_NLDATA) != entry(BIN_NLDATA))) {
            ok = false;
            return;
        }
        if (entry(BIN_NLDATA) == word(INF_NLDATA) && entry(BIN_NDATA) == word(INF_NDATA) &&
            entry(BIN_NUHEAD) == word(INF_NUHEAD))
            continue;
        entry(BIN_NLDATA) = word(INF_NLDATA);
        entry(BIN_NDATA) = word(INF_NDATA);
        entry(BIN_NUHEAD) = word(INF_NUHEAD);
        if (!write(bin, e.bin)) return;
    }
}

int64_t Walk::count_dead() {
    int64_t dead = 0;
    int64_t a = bin1_ + (dynamic_ ? block_ : int64_t{hashes_} * KBINSZ);
    std::array<int32_t, kKrdInfoMost> info{};
    blocks_.assign(chain_.size() > 1 ? chain_.begin() + 1 : chain_.end(), chain_.end());
    std::sort(blocks_.begin(), blocks_.end());
    laid_.clear();
    std::size_t met = 0;  // records in use met along the space
    int64_t repair = 0;   // INFO block of a record in use whose space may have to be made whole
    while (ok && a < fsize_) {
        if (repair != 0 && !block_at(a) && !used_at(a) && !info_at(a) && !padding_at(a)) {
            // An overwrite in place cut off between the data length and the
            // spare words: the space runs on to where the next one begins,
            // never over the space of a record in use.
            int64_t next = a;
            while (++next < fsize_ && !block_at(next) && !used_at(next) && !info_at(next)) {
            }
            if (!ok) break;
            std::array<int32_t, 1> spare{};
            const int64_t at = repair + krd_words(info[INF_NPATH - 1]) + INF_SPARE - 1;
            if (!read(spare, at)) break;
            spare[0] += static_cast<int32_t>(next - a);
            write(spare, at);
            dead += next - a;
            a = next;
            repair = 0;
            continue;
        }
        repair = 0;
        if (!read(std::span(info).first(1), a)) break;
        if (info[0] != KINFLG) {
            // Only a block of bins begins elsewhere than where a space ends:
            // at the next record, the words before it zero or an end mark.
            // The INFO block of a record in use is never passed over.
            const int64_t next = (a - 1 + KRECL - 1) / KRECL * KRECL + 1;
            for (int64_t w = a; w < next && ok; ++w) {
                read(std::span(info).first(1), w);
                ok = ok && (info[0] == 0 || info[0] == KENDMK) && !used_at(w);
            }
            laid_.push_back(next);
            a = next + block_;
            ok = ok && a <= fsize_ && !used_at(next);
            continue;
        }
        if (!read(std::span(info).first(INF_NPATH), a)) break;
        const int32_t npath = info[INF_NPATH - 1];
        if (npath < 1 || npath > KMXPTH) {
            ok = false;
            break;
        }
        const int32_t npw = krd_words(npath);
        const int32_t count = npw + KINFFX;
        if (!read(std::span(info).first(static_cast<std::size_t>(count)), a)) break;
        const auto word = [&](int w) { return int64_t{info[static_cast<std::size_t>(npw + w - 1)]}; };
        const int64_t nuhead = word(INF_NUHEAD);
        const int64_t ndata = word(INF_NDATA);
        const int64_t spare = word(INF_SPARE);
        const int64_t parts = word(INF_NIHEAD) + word(INF_NCHEAD) + nuhead + ndata;
        if (word(INF_NIHEAD) < 0 || word(INF_NCHEAD) < 0 || nuhead < 0 || ndata < 0 || spare < 0 ||
            a + count + parts + spare > fsize_) {
            ok = false;
            break;
        }
        const int32_t status = info[INF_STATUS - 1];
        // A status of no legal value names no record, deleted or not:
        // nothing tells whether its space is dead.
        if (!krd_record_status(status) && status != kStatContinue) {
            ok = false;
            break;
        }
        const bool used = used_at(a);
        // A record in use is followed only where its words place its parts
        // in order after its INFO block.
        if (used && krd_info_space_end(info, a, npw) != a + count + parts + spare) {
            ok = false;
            break;
        }
        if (used) ++met;
        if (short_status(status) == kStatInUse && used) {
            dead += spare;
            repair = a;
        }
        else if (short_status(status) == kStatInUse || status == kStatContinue) dead += count + parts + spare;
        else dead += count + nuhead + ndata + spare;  // deleted: as the deletion counted it
        a += count + parts + spare;
    }
    // Every entry in use leads to a record's space the walk met.
    if (met != used_.size()) ok = false;
    return dead;
}

void Walk::write_mended() {
    // Runs of consecutive words, each one transfer.
    std::vector<int32_t> run;
    for (auto it = mended_.begin(); ok && it != mended_.end();) {
        const int64_t first = it->first;
        run.clear();
        for (int64_t a = first; it != mended_.end() && it->first == a; ++it, ++a) run.push_back(it->second);
        ok = ZPTREC(IFLTAB, run, static_cast<int32_t>(run.size()), static_cast<int32_t>(first), false) == 0;
    }
    mended_.clear();
}

// The run is told that the file needs mending (once for each open of it),
// and the job's end says that something went wrong.
void needs_mending(std::span<int32_t> IFLTAB) {
    KRDRCT.failed_opens.push_back(ifl(IFLTAB, IFL_SEQ));
    note_failure();
    if (KRDSET.MLEVEL < kLvError) return;
    FixedText<IFL_FNAME_C> name;
    int32_t unused = 0;
    ZINQIR(IFLTAB, "NAME", name.span(), unused);
    krd_blank();
    krd_msg("(A,A)", " -----KRD***  Error:  KRD file needs mending: ", name.trimmed());
    krd_msg("(A)", " An earlier program left an update cut off in it, and its records and dead space");
    krd_msg("(A)", " cannot be counted again: a record's words do not check.");
    krd_msg("(A)", " Squeeze the file with MENDUT to recover file");
    krd_blank();
}

}  // namespace

void krd_recount(std::span<int32_t> IFLTAB) {
    const std::vector<int32_t>& failed = KRDRCT.failed_opens;
    if (std::find(failed.begin(), failed.end(), ifl(IFLTAB, IFL_SEQ)) != failed.end()) return;
    // A damaged word a lookup met before stays in the status word until the
    // next lookup: only an error of the walk's own changes it.
    const int32_t status = ifl(IFLTAB, IFL_STATUS);
    Walk walk(IFLTAB);
    if (walk.ok) {
        // The blocks of bins first (the space's walk finds them), then the
        // entries in use and what points to them, then the dead words.
        walk.count_dead();
        walk.link_blocks();
    }
    int32_t records = walk.ok ? walk.count_records() : 0;
    if (walk.ok) {
        walk.mend_hash_words();
        walk.mend_counts();
        records = walk.ok ? walk.count_records() : 0;
    }
    const int64_t dead = walk.ok ? walk.count_dead() : 0;
    // A walk that could not follow every word changes nothing: the mark
    // stays for a later recount.
    if (!walk.ok) {
        if (ifl(IFLTAB, IFL_STATUS) == status) needs_mending(IFLTAB);
        return;
    }
    walk.write_mended();
    if (!walk.ok) return;
    root(IFLTAB, ROOT_NREC) = records;
    root(IFLTAB, ROOT_DEAD) = static_cast<int32_t>(std::min<int64_t>(dead, std::numeric_limits<int32_t>::max()));
    root(IFLTAB, ROOT_CUTOFF) = 0;
    krd_write_root(IFLTAB, false);
}
