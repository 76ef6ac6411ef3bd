/*
 * Finds the pathnames of the records that carry given tags, writing them to a unit or into the
 * caller's texts. ZTAGPA prepares the search state, then runs up to three stages: the tag index
 * gives a hash code as a hint for each tag it lists, the hints lead straight to the bins of those
 * hash codes, and a scan of the bins looks for whatever is still open. The later stages share one
 * entry walker, which works on the bin last read into KRDWRK. A tag counts as open while its
 * length is 0, so the first record met with a tag is the one reported. Damage or a failed read
 * ends the whole search, and results recorded before that remain.
 */
#include "krd/kinds/tagsearch.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

constexpr int32_t kIndexEntries = 41;
// Highest word, counted from 1, at which an entry may begin; the walk of a bin ends past it even
// when no end status was met.
constexpr int32_t kLastEntryWord = 125;

// The search's work state: the hint (hash code from the tag index, 0 none)
// of each tag, the tag and pathname last unpacked, and a tag-index block.
struct TagWork {
    // A 0 after the index stage leaves the tag to the full scan.
    std::array<int32_t, kTagMaxTags> hint{};
    std::array<FixedText<KTAGC>, kTagMaxTags> given{};
    FixedText<KTAGC> tag;
    FixedText<400> path;
    std::array<int32_t, KRECL> block{};
};
// One work area shared by all calls, so a search must finish before another begins; ZTAGPA clears
// the hints and lengths it is going to use.
TagWork TAGWRK;

// What ends the walk of one bin's entries.
enum class BinEnd { End, Continue, Stop };

class TagSearch {
public:
    TagSearch(std::span<int32_t> ifltab, int32_t unit, int32_t ntags, std::span<const std::span<char>> paths,
              std::span<int32_t> lengths, int32_t& nfound)
        : IFLTAB(ifltab), unit_(unit), ntags_(ntags), paths_(paths), lengths_(lengths), nfound_(nfound) {}

    void search_index();
    void search_hints();
    void full_scan();
    bool stopped() const { return stop_; }
    bool all_found() const { return ntags_ > 0 && nfound_ == ntags_; }

private:
    // Taken from the root at each call; it bounds the addresses of bins and index blocks.
    int32_t fsize() { return root(IFLTAB, ROOT_FSIZE); }
    // Most blocks or bins a walk can meet in a file of this size.
    int32_t walk_limit() { return std::max(fsize(), 0) / KBINSZ + 2; }
    void damaged(int32_t address);
    bool kind_ok(int32_t& kind);
    bool read_bin(int32_t address);
    // Walks the entries of the bin read; on each entry in use, calls
    // found(p, npw) which returns true to end the walk.
    template <class F>
    BinEnd entries(F&& found);
    // Tag i of the search (0-based) equals the tag of the entry at p.
    bool tag_matches(int32_t i) const { return TAGWRK.tag == TAGWRK.given[static_cast<std::size_t>(i)]; }
    void unpack_tag(std::span<const int32_t> words) { PCKTXT(words, 1, KTAGC, TAGWRK.tag.span(), 1); }
    void record(int32_t i, int32_t p, int32_t npath);
    bool pending(int32_t i) const { return lengths_[static_cast<std::size_t>(i)] == 0; }

    std::span<int32_t> IFLTAB;
    int32_t unit_;
    int32_t ntags_;
    std::span<const std::span<char>> paths_;
    // Besides being a result, a length marks its tag as done: entries() only passes on path
    // lengths of at least 1, so a recorded tag can't look open again.
    std::span<int32_t> lengths_;
    int32_t& nfound_;
    // Set on damage, a bad table kind or a failed read, and not cleared again; it tells such an
    // end apart from BinEnd::Stop after a hit.
    bool stop_ = false;
};

void TagSearch::damaged(int32_t address) {
    stop_ = true;
    ZFLERR(IFLTAB, kErrDamaged, "ZTAGPA", " ", 0, " ", address);
}

// Sets kind even when it returns false; a value that is neither table kind is logged and stops the
// search, since the bins could not be located.
bool TagSearch::kind_ok(int32_t& kind) {
    kind = root(IFLTAB, ROOT_KTABLE);
    if (kind == KTABLE_DYNAMIC || kind == KTABLE_STABLE) return true;
    stop_ = true;
    ZERLOG(IFLTAB, kErrKtable, "ZTAGPA", "Bad KTABLE value");
    return false;
}

// Reads one bin into the shared buffer, replacing the one before, so links of the old bin must be
// taken first. Addresses count from 1; one outside the file is reported as damage before any read.
bool TagSearch::read_bin(int32_t address) {
    if (address < 1 || address > fsize()) {
        damaged(address);
        return false;
    }
    if (ZGTREC(IFLTAB, KRDWRK.bin, KBINSZ, address, false) != 0) {
        stop_ = true;
        return false;
    }
    KRDWRK.bin_address = address;
    return true;
}

// Entries have varying size: KBINFX fixed words plus npw words of pathname. The length is checked
// before the status decides on use, because even a skipped entry must give the right step to the
// next one.
template <class F>
BinEnd TagSearch::entries(F&& found) {
    int32_t p = 1;
    while (p <= kLastEntryWord) {
        KRDWRK.position = p;
        const int32_t status = krd_bin_word(p);
        if (status == kStatEnd) return BinEnd::End;
        if (status == kStatContinue) return BinEnd::Continue;
        const int32_t npath = krd_bin_word(p + 1);
        const int32_t npw = npath >= 1 && npath <= KMXPTH ? krd_words(npath) : 0;
        // The entry's last word is p + KBINFX - 1 + npw and must lie within the bin; npw 0 stands
        // for a path length outside 1 to KMXPTH.
        if (npw == 0 || p + KBINFX - 1 + npw > KBINSZ) {
            damaged(KRDWRK.bin_address);
            return BinEnd::Stop;
        }
        if (status == kStatInUse || status == kStatInUse + kStatLong) {
            // The tag lies behind the pathname, so its place shifts by npw; p - 1 turns the
            // position counted from 1 into a span offset.
            unpack_tag(std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p - 1 + BIN_TAG + npw), KTAGW));
            if (found(p, npath)) return BinEnd::Stop;
        }
        p += KBINFX + npw;
    }
    return BinEnd::End;
}

// Must run while the entry's bin and tag are still in the work areas, as both the path and the
// printed tag come from there.
void TagSearch::record(int32_t i, int32_t p, int32_t npath) {
    const auto k = static_cast<std::size_t>(i);
    lengths_[k] = npath;
    TAGWRK.path = " ";
    PCKTXT(std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p - 1 + BIN_PATH)), 1, npath,
           TAGWRK.path.span(), 1);
    ++nfound_;
    const std::string_view path = TAGWRK.path.view().substr(0, static_cast<std::size_t>(npath));
    // With a unit the caller's texts stay untouched, though the lengths are still set. Lines are
    // numbered in the order of finding, not in the order of the tags.
    if (unit_ > 0) {
        write_fmt(unit_, "(I6,2X,A,4X,A)", nfound_, TAGWRK.tag.view(), path);
    } else if (k < paths_.size()) {
        const std::span<char> out = paths_[k];
        // The text is cut or blank-padded to the caller's size, while the length keeps the full
        // count, so it can exceed the text.
        for (std::size_t c = 0; c < out.size(); ++c) out[c] = c < path.size() ? path[c] : ' ';
    }
}

// Follows the chain of index blocks and collects hints only; no pathname is recorded here. It ends
// early once each tag has a hint.
void TagSearch::search_index() {
    int32_t address = root(IFLTAB, ROOT_TAGIDX);
    int32_t blocks = 0;
    const int32_t limit = walk_limit();
    while (address > 0) {
        // The block count ends a chain that loops back on itself: with a file of 10 * KBINSZ words
        // the limit is 12 blocks.
        if (address > fsize() || ++blocks > limit) {
            damaged(address);
            return;
        }
        if (ZGTREC(IFLTAB, TAGWRK.block, KRECL, address, false) != 0) {
            stop_ = true;
            return;
        }
        for (int32_t e = 0; e < kIndexEntries; ++e) {
            // An entry takes three words, the tag first and the hash code in the third: entry 0
            // starts at offset 2, entry 40 at 122 with its code at 124.
            const auto w = static_cast<std::size_t>(2 + 3 * e);
            unpack_tag(std::span<const int32_t>(TAGWRK.block).subspan(w, KTAGW));
            bool all = true;
            for (int32_t i = 0; i < ntags_; ++i) {
                auto& hint = TAGWRK.hint[static_cast<std::size_t>(i)];
                // The first nonzero code for a tag is kept. The inner loop goes on after a match
                // because the caller may have given the same tag twice.
                if (hint == 0 && tag_matches(i)) hint = TAGWRK.block[w + 2];
                all = all && hint != 0;
            }
            if (all) return;
        }
        address = TAGWRK.block[KRECL - 1];
    }
}

// Walks only the bin chain of each hinted hash code. A hint that leads to no matching entry is no
// error; the tag stays open for the full scan.
void TagSearch::search_hints() {
    if (std::none_of(TAGWRK.hint.begin(), TAGWRK.hint.begin() + ntags_, [](int32_t h) { return h != 0; })) return;
    int32_t kind = 0;
    if (!kind_ok(kind)) return;
    const int32_t limit = walk_limit();
    for (int32_t i = 0; i < ntags_ && !stop_; ++i) {
        const int32_t hint = TAGWRK.hint[static_cast<std::size_t>(i)];
        if (hint == 0 || !pending(i)) continue;
        // A hint outside the file's hash codes names no bin.
        if (hint < 1 || hint > root(IFLTAB, ROOT_MAXHASH)) continue;
        int32_t address = 0;
        if (kind == KTABLE_DYNAMIC) {
            std::array<int32_t, 1> word{};
            if (ZGTREC(IFLTAB, word, 1, kKrdHashBase + hint, false) != 0) {
                stop_ = true;
                return;
            }
            address = word[0];
            // No bin exists for this hash code, so the index entry leads nowhere.
            if (address == 0) continue;
        } else {
            // In a stable table the first bins lie in hash order, so the address is computed: hint
            // 3 gives the first bin's address plus 2 * ROOT_BINSIZE.
            address = root(IFLTAB, ROOT_BIN1) + (hint - 1) * root(IFLTAB, ROOT_BINSIZE);
        }
        for (int32_t bins = 0;; ++bins) {
            if (bins >= limit) {
                damaged(address);
                return;
            }
            if (!read_bin(address)) return;
            bool hit = false;
            const BinEnd end = entries([&](int32_t p, int32_t npath) {
                if (!tag_matches(i)) return false;
                record(i, p, npath);
                hit = true;
                return true;
            });
            // Only a continue status leads on to another bin; an end status means that the hash
            // code's entries are exhausted.
            if (stop_ || hit || end != BinEnd::Continue) break;
            address = krd_bin_word(BIN_CONT);
        }
        if (all_found()) return;
    }
}

void TagSearch::full_scan() {
    int32_t kind = 0;
    if (!kind_ok(kind)) return;
    // The blocks of bins are walked with the file's own sizes.
    if (const int fault = krd_root_sizes_fault(IFLTAB); fault != 0) {
        // The fault is the number of the bad root word, and the report carries that word's value
        // as its address.
        damaged(root(IFLTAB, fault));
        return;
    }
    const int32_t size = KBINSZ;
    int32_t block = root(IFLTAB, ROOT_BIN1);
    // The first block of a stable table holds one bin per hash code; blocks after it, and those of
    // a dynamic table, hold ROOT_BINBLK bins.
    int32_t nbins = kind == KTABLE_DYNAMIC ? root(IFLTAB, ROOT_BINBLK) : root(IFLTAB, ROOT_MAXHASH);
    int32_t read = 0;
    const int32_t limit = walk_limit();
    while (block != 0) {
        if (block < 0 || nbins < 1) {
            damaged(block);
            return;
        }
        for (int32_t b = 0; b < nbins; ++b) {
            // Counts bins over all blocks together, so a looping block chain or an oversized bin
            // count ends as damage.
            if (++read > limit) {
                damaged(block);
                return;
            }
            if (!read_bin(block + b * size)) return;
            entries([&](int32_t p, int32_t npath) {
                // One entry is tested against all open tags, so repeated tags are each recorded
                // from the same entry.
                for (int32_t i = 0; i < ntags_; ++i) {
                    if (pending(i) && tag_matches(i)) record(i, p, npath);
                    if (all_found()) return true;
                }
                return false;
            });
            if (stop_ || all_found()) return;
        }
        // The link is taken from the bin still in the buffer, which is the last bin of the block
        // just walked.
        block = krd_bin_word(BIN_NEXTBLK);
        nbins = root(IFLTAB, ROOT_BINBLK);
    }
}

}  // namespace

void ZTAGPA(std::span<int32_t> IFLTAB, int32_t unit, std::span<const std::string_view> tags, int32_t NTAGS,
            std::span<const std::span<char>> paths, std::span<int32_t> lengths, int32_t& nfound) {
    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_msg("(5X,A,I5)", "-----KRD---Debug:  Enter ZTAGPA;  Unit:", ifl(IFLTAB, IFL_UNIT));
        krd_msg("(10X,A,I4,A,A,A)", "NTAGS:", NTAGS, "   First Tag: -", tags.empty() ? std::string_view(" ") : tags[0],
                "-");
    }
    nfound = 0;
    // Runs on each way out, so that the buffer's save flag is off and the trace shows the final
    // count.
    const auto finish = [&] {
        KRDBUF.save[0] = false;
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A,I4)", "-----KRD---Debug:  Exit  ZTAGPA;  Numb Found:", nfound);
    };
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZTAGPA", " ", 0, " ", 0);
        finish();
        return;
    }
    if (unit > 0) {
        unit_rewind(unit);
        // A trial write shows an unusable unit before the search starts; the second rewind lets
        // the first result replace the blank line.
        const int error = unit_write(unit, " ");
        unit_rewind(unit);
        if (error != 0) {
            if (KRDSET.MLEVEL >= kLvError) {
                krd_blank();
                krd_msg("(A,I5,A,I5)", " -----KRD--- ZTAGPA:  Error during Write, Unit:", unit, " Error:", error);
                krd_blank();
            }
            finish();
            return;
        }
    }
    // The work arrays hold kTagMaxTags entries, so a larger request is refused whole, with nfound
    // 0 and the lengths left as they were.
    if (NTAGS > kTagMaxTags) {
        krd_blank();
        krd_msg("(A)", " -----KRD***  ZGETPA;  Error:  Too Many Tags Provided ***");
        krd_msg("(A,I5,A,I5)", " Number Given:", NTAGS, ",   Maximum:", kTagMaxTags);
        krd_blank();
        finish();
        return;
    }
    // Tags beyond the caller's arrays cannot be searched.
    const int32_t ntags = static_cast<int32_t>(std::clamp<int64_t>(
        NTAGS, 0, static_cast<int64_t>(std::min(tags.size(), lengths.size()))));
    for (int32_t i = 0; i < ntags; ++i) {
        const auto k = static_cast<std::size_t>(i);
        lengths[k] = 0;
        TAGWRK.hint[k] = 0;
        // Only the first KTAGC characters of a tag take part in the comparison, the same width as
        // is unpacked from an entry.
        TAGWRK.given[k] = tags[k].substr(0, std::min<std::size_t>(KTAGC, tags[k].size()));
    }
    ZRDPRM(IFLTAB, false);
    // The swap setting is global and is switched to this file's for the search; there is no return
    // between here and its restoring below.
    const int32_t saved_swap = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);

    TagSearch search(IFLTAB, unit, ntags, paths, lengths, nfound);
    if (root(IFLTAB, ROOT_TAGIDX) > 0) {
        search.search_index();
        if (!search.stopped()) search.search_hints();
    }
    // Also reached when the file has no tag index, or when the index or its hints left tags open.
    if (!search.stopped() && !search.all_found()) search.full_scan();

    BKDATW.IBSWAP = saved_swap;
    finish();
}
