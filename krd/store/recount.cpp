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
    // Dead words of the records' space after the first block of bins.
    int64_t count_dead();

    bool ok = true;

private:
    bool read(std::span<int32_t> words, int64_t address) {
        if (!ok || address < 1 || address + static_cast<int64_t>(words.size()) > fsize_) return ok = false;
        ok = ZGTREC(IFLTAB, words, static_cast<int32_t>(words.size()), static_cast<int32_t>(address), false) == 0;
        return ok;
    }
    void scan_chain(int64_t bin, int32_t& records);

    std::span<int32_t> IFLTAB;
    int64_t fsize_;
    int64_t bin1_;
    int64_t block_;
    int32_t hashes_;
    bool dynamic_;
    std::vector<int32_t> used_;  // INFO addresses of the entries in use, sorted once counted
};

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
    while (ok && a < fsize_) {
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
        if (short_status(status) == kStatInUse && used) dead += spare;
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
