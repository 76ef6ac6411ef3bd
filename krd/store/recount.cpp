#include "krd/store/recount.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"

namespace {

int32_t short_status(int32_t status) { return status >= kStatLong ? status - kStatLong : status; }

// The walk over the file's directory and records' space; `ok` goes false at
// the first word that does not fit the layout (or a read that failed).
class Walk {
public:
    explicit Walk(std::span<int32_t> ifltab)
        : IFLTAB(ifltab),
          fsize_(root(ifltab, ROOT_FSIZE)),
          bin1_(root(ifltab, ROOT_BIN1)),
          block_(int64_t{root(ifltab, ROOT_BINBLK)} * KBINSZ),
          hashes_(root(ifltab, ROOT_MAXHASH)),
          dynamic_(root(ifltab, ROOT_KTABLE) == KTABLE_DYNAMIC) {
        ok = fsize_ > bin1_ && bin1_ >= 1 && block_ >= KBINSZ && hashes_ >= 1 && hashes_ <= kKrdMaxHash;
    }

    // Entries in use that the lookup reaches, through the hash table or the
    // direct bins.
    int32_t count_records();
    // Dead words of the records' space after the first block of bins. The
    // spare words of a record in use whose space ends short of where the
    // next space begins (an overwrite in place cut off between its data
    // length and its spare words) are made whole.
    int64_t count_dead();

    bool ok = true;

private:
    bool read(std::span<int32_t> words, int64_t address) {
        if (!ok || address < 1 || address + static_cast<int64_t>(words.size()) > fsize_) return ok = false;
        ok = ZGTREC(IFLTAB, words, static_cast<int32_t>(words.size()), static_cast<int32_t>(address), false) == 0;
        return ok;
    }
    void scan_chain(int64_t bin, int32_t& records);
    // True when an INFO block whose own words place it there begins at a.
    bool info_at(int64_t a);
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
    int64_t block_;
    int32_t hashes_;
    bool dynamic_;
    std::vector<int32_t> used_;  // INFO addresses of the entries in use, sorted once counted
    std::vector<int64_t> blocks_;  // addresses of the blocks of bins after the first, sorted
};

bool Walk::info_at(int64_t a) {
    std::array<int32_t, INF_NPATH> head{};
    if (a < 1 || a + INF_NPATH > fsize_ || !read(head, a)) return false;
    if (head[INF_FLAG - 1] != KINFLG || head[INF_NPATH - 1] < 1 || head[INF_NPATH - 1] > KMXPTH) return false;
    const int32_t npw = krd_words(head[INF_NPATH - 1]);
    std::array<int32_t, 1> ihead{};
    return a + npw + KINFFX <= fsize_ && read(ihead, a + npw + INF_IHADR - 1) && ihead[0] == a + npw + KINFFX;
}

void Walk::scan_chain(int64_t bin, int32_t& records) {
    std::array<int32_t, KBINSZ> words{};
    for (int64_t guard = fsize_ / KBINSZ + 1; bin != 0 && ok; --guard) {
        if (guard == 0 || bin < bin1_ || !read(words, bin)) {
            ok = false;
            return;
        }
        int64_t next = 0;
        for (int32_t p = 1; p <= KBINSZ - 2;) {
            const int32_t status = words[static_cast<std::size_t>(p - 1)];
            if (status == kStatEnd) break;
            if (status == kStatContinue) {
                next = words[BIN_CONT - 1];
                break;
            }
            const int32_t npath = words[static_cast<std::size_t>(p + BIN_NPATH - 1)];
            if (!krd_entry_fits(p, npath)) {
                ok = false;
                return;
            }
            const int32_t npw = krd_words(npath);
            if (short_status(status) == kStatInUse) {
                ++records;
                used_.push_back(words[static_cast<std::size_t>(p + npw + BIN_INFADR - 1)]);
            }
            p += KBINFX + npw;
        }
        bin = next;
    }
}

int32_t Walk::count_records() {
    int32_t records = 0;
    if (dynamic_) {
        std::vector<int32_t> table(static_cast<std::size_t>(hashes_));
        if (!read(table, kKrdHashBase + 1)) return 0;
        for (const int32_t bin : table)
            if (bin != 0) scan_chain(bin, records);
    } else {
        for (int32_t h = 0; h < hashes_ && ok; ++h) scan_chain(bin1_ + int64_t{h} * KBINSZ, records);
    }
    std::sort(used_.begin(), used_.end());
    return records;
}

int64_t Walk::count_dead() {
    int64_t dead = 0;
    int64_t a = bin1_ + (dynamic_ ? block_ : int64_t{hashes_} * KBINSZ);
    std::array<int32_t, kKrdInfoMost> info{};
    // The chain of blocks of bins, from the first block's last bin on.
    std::array<int32_t, KBINSZ> bin{};
    for (int64_t last = a - KBINSZ; ok && static_cast<int64_t>(blocks_.size()) <= fsize_ / block_;) {
        if (!read(bin, last)) break;
        const int64_t next = bin[BIN_NEXTBLK - 1];
        if (next == 0) break;
        blocks_.push_back(next);
        last = next + block_ - KBINSZ;
    }
    std::sort(blocks_.begin(), blocks_.end());
    int64_t repair = 0;  // INFO block of a record in use whose space may have to be made whole
    while (ok && a < fsize_) {
        if (repair != 0 && !block_at(a) && !info_at(a) && !padding_at(a)) {
            // An overwrite in place cut off between the data length and the
            // spare words: the space runs on to where the next one begins.
            int64_t next = a;
            while (++next < fsize_ && !block_at(next) && !info_at(next)) {
            }
            if (!ok) break;
            std::array<int32_t, 1> spare{};
            const int64_t at = repair + krd_words(info[INF_NPATH - 1]) + INF_SPARE - 1;
            if (!read(spare, at)) break;
            spare[0] += static_cast<int32_t>(next - a);
            ok = ZPTREC(IFLTAB, spare, 1, static_cast<int32_t>(at), false) == 0;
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
            const int64_t next = (a - 1 + KRECL - 1) / KRECL * KRECL + 1;
            for (int64_t w = a; w < next && ok; ++w) {
                read(std::span(info).first(1), w);
                ok = ok && (info[0] == 0 || info[0] == KENDMK);
            }
            a = next + block_;
            ok = ok && a <= fsize_;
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
        const bool used = std::binary_search(used_.begin(), used_.end(), static_cast<int32_t>(a));
        if (short_status(status) == kStatInUse && used) {
            dead += spare;
            repair = a;
        }
        else if (short_status(status) == kStatInUse || status == kStatContinue) dead += count + parts + spare;
        else dead += count + nuhead + ndata + spare;  // deleted: as the deletion counted it
        a += count + parts + spare;
    }
    return dead;
}

}  // namespace

void krd_recount(std::span<int32_t> IFLTAB) {
    Walk walk(IFLTAB);
    const int32_t records = walk.ok ? walk.count_records() : 0;
    const int64_t dead = walk.ok ? walk.count_dead() : 0;
    if (walk.ok) {
        root(IFLTAB, ROOT_NREC) = records;
        root(IFLTAB, ROOT_DEAD) = static_cast<int32_t>(std::min<int64_t>(dead, std::numeric_limits<int32_t>::max()));
    }
    root(IFLTAB, ROOT_CUTOFF) = 0;
    krd_write_root(IFLTAB, false);
}
