#include "krd/store/recwrite.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "krd/store/buffers.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/physio.h"
#include "krd/store/update.h"
#include "krd/store/wdump.h"
#include "support/clock.h"
#include "support/fixtext.h"
#include "support/packed.h"

KrdWriteSettings KRDWSET;

namespace {

constexpr int32_t kLongPath = 80;  // longer pathnames get the long status
constexpr int32_t kLongPart = 32;  // as does a longer part
constexpr int32_t kMaxVersion = 999;
constexpr std::string_view kTagDelimiters = " -@&_+.:;";

// Words n.. of the work bin / INFO buffer as a span of count words.
std::span<int32_t> bin_words(int32_t w, int32_t count) {
    krd_bin_word(w + count - 1);  // bounds check of the last word
    return std::span<int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(w - 1), static_cast<std::size_t>(count));
}
std::span<int32_t> info_words(int32_t w, int32_t count) {
    krd_info_word(w + count - 1);
    return std::span<int32_t>(KRDWRK.info).subspan(static_cast<std::size_t>(w - 1), static_cast<std::size_t>(count));
}

std::span<int32_t> root_words(std::span<int32_t> IFLTAB, int first, int count) {
    return ifl_words(IFLTAB, ifl_root_word(first), count);
}

// The pathname a writer works with: the lookup's converted text when the
// lookup replaced a "~" E part of this pathname, else the given text.
std::string_view writer_path(std::string_view path, int32_t NPATH) {
    if (KRDWRK.converted && NPATH == KRDWRK.npath) return krd_lookup_path();
    return krd_head(path, NPATH);
}

void reset_write_settings() {
    KRDSET.data_type = 0;
    KRDWSET.logical_ndata = -1;
    KRDSET.tag = "";
    KRDSET.series_word = 0;
    KRDSET.quality = 0;
    KRDSET.rename_mode = 0;
}

int32_t logical_count(int32_t NDATA) { return KRDWSET.logical_ndata < 0 ? NDATA : KRDWSET.logical_ndata; }

void refresh_stamp() {
    if (KRDSET.stamp_each_write) NOWTXT(KRDSET.run_date.span(), KRDSET.run_time.span());
}

// Keeps the record buffer used last.
void keep_last_buffer() {
    if (KRDBUF.JBUFF >= 1 && KRDBUF.JBUFF <= kKrdBuffers) KRDBUF.save[static_cast<std::size_t>(KRDBUF.JBUFF - 1)] = true;
}

void step_trace(std::string_view text) {
    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(1X,A)", text);
}

void writer_entry_trace(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path, int32_t NIHEAD,
                        int32_t NCHEAD, int32_t NUHEAD, int32_t NDATA) {
    if (KRDSET.MLEVEL < kLvLookupTrace) return;
    krd_blank();
    krd_msg("(9X,A,A,A,I5)", "-----KRD---Debug: Enter ", routine, ",  Unit:", ifl(IFLTAB, IFL_UNIT));
    krd_blank();
    krd_msg("(11X,A,A)", "Pathname: ", path);
    krd_msg("(11X,A,I5,A,I5,A,I5,A,I5)", "NIHEAD:", NIHEAD, ", NCHEAD:", NCHEAD, ", NUHEAD:", NUHEAD, ", NDATA:", NDATA);
}

// The start of ZNWRIT and ZOWRIT: entry trace, and the never-written mark at
// the file size. False (settings reset, nothing written) after a lookup that
// met a damaged directory or for a pathname length outside 1..392.
bool begin_directory_write(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path, int32_t NPATH,
                           int32_t NIHEAD, int32_t NCHEAD, int32_t NUHEAD, int32_t NDATA) {
    writer_entry_trace(IFLTAB, routine, path, NIHEAD, NCHEAD, NUHEAD, NDATA);
    if (KRDWRK.damaged || NPATH < 1 || NPATH > KMXPTH) {
        reset_write_settings();
        return false;
    }
    krd_set_swap(IFLTAB);
    ifl(IFLTAB, IFL_NEVERW) = root(IFLTAB, ROOT_FSIZE);
    return true;
}

void writer_exit_trace(std::string_view routine) {
    if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(7X,A,A)", "-----KRD---Debug: EXIT ", routine);
}

// The words of the INFO block that every write stamps: program, date, time,
// data type, series word, quality-flag indicator and precision.
void stamp_info(int32_t npw) {
    TXTPCK(KRDSET.program.view(), 1, KPROGC, info_words(npw + INF_PROG, KPROGW), 1);
    TXTPCK(KRDSET.run_date.view(), 1, KDATEC, info_words(npw + INF_DATE, KDATEW), 1);
    TXTPCK(KRDSET.run_time.view(), 1, KTIMEC, info_words(npw + INF_TIME, KTIMEW), 1);
    krd_info_word(npw + INF_DTYPE) = KRDSET.data_type;
    krd_info_word(npw + INF_SERIES) = KRDSET.series_word;
    krd_info_word(npw + INF_QUAL) = KRDSET.quality;
    krd_info_word(npw + INF_PREC) = KRDSET.precision;
}

// The part addresses and lengths of a record whose internal header starts
// at ihead; returns the address after its data.
int32_t lay_out_parts(int32_t npw, int32_t ihead, int32_t NIHEAD, int32_t NCHEAD, int32_t NUHEAD, int32_t NDATA) {
    krd_info_word(npw + INF_IHADR) = ihead;
    krd_info_word(npw + INF_NIHEAD) = NIHEAD;
    krd_info_word(npw + INF_CHADR) = ihead + NIHEAD;
    krd_info_word(npw + INF_NCHEAD) = NCHEAD;
    krd_info_word(npw + INF_UHADR) = ihead + NIHEAD + NCHEAD;
    krd_info_word(npw + INF_NUHEAD) = NUHEAD;
    krd_info_word(npw + INF_DATADR) = ihead + NIHEAD + NCHEAD + NUHEAD;
    krd_info_word(npw + INF_NDATA) = NDATA;
    return krd_info_word(npw + INF_DATADR) + NDATA;
}

// Reads the INFO block of the entry found into KRDWRK.info and checks that
// it is the entry's: false (nothing read when the address lies outside the
// file) for a damaged directory; text_read and npath_read then describe
// what the block holds.
bool read_entry_info(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath, bool keep,
                     FixedText<kBinPathMax>& text_read, int32_t& npath_read) {
    const int32_t npw = krd_words(npath);
    const int32_t p = KRDWRK.position;
    npath_read = 0;
    std::fill(KRDWRK.info.begin(), KRDWRK.info.end(), 0);
    if (!krd_entry_fits(p, npath)) return false;
    const int32_t address = krd_bin_word(p + npw + BIN_INFADR);
    if (address < 1 || int64_t{address} + npw + KINFFX > root(IFLTAB, ROOT_FSIZE)) return false;
    if (ZGTREC(IFLTAB, KRDWRK.info, npw + KINFFX, address, keep) != 0) return false;
    npath_read = krd_info_word(INF_NPATH);
    WRDTXT(info_words(INF_PATH, npw), text_read.span(), npw);
    return npath_read == npath && krd_head(text_read.view(), npath) == krd_head(path, npath);
}

// The first word where records' space may begin: after the first block of
// bins (the direct bins, with KTABLE 2).
int64_t records_start(std::span<int32_t> IFLTAB) {
    const int32_t bins = root(IFLTAB, ROOT_KTABLE) == KTABLE_STABLE ? root(IFLTAB, ROOT_MAXHASH) : root(IFLTAB, ROOT_BINBLK);
    return int64_t{root(IFLTAB, ROOT_BIN1)} + int64_t{bins} * KBINSZ;
}

// Reads n words at the address; false when the read failed (its own error).
bool read_words(std::span<int32_t> IFLTAB, std::span<int32_t> words, int64_t n, int64_t address) {
    return ZGTREC(IFLTAB, words, static_cast<int32_t>(n), static_cast<int32_t>(address), false) == 0;
}

// True when the bin at `address` (its words in `bin`) may be rewritten: see
// krd_lookup_bin_sound.
bool bin_sound(std::span<int32_t> IFLTAB, int32_t address, std::span<const int32_t> bin, int32_t limit, int32_t hash) {
    if (!krd_bin_in_file(IFLTAB, address) || (address - 1) % KRECL != 0) return false;
    const int32_t left = root(IFLTAB, ROOT_BINLEFT);
    const int32_t next = root(IFLTAB, ROOT_NEXTBIN);
    if (left > 0 && address >= next && int64_t{address} < int64_t{next} + int64_t{left} * KBINSZ) return false;
    const auto word = [&](int32_t w) { return bin[static_cast<std::size_t>(w - 1)]; };
    for (int32_t p = 1; p < limit;) {
        if (!krd_record_status(word(p)) || !krd_entry_fits(p, word(p + BIN_NPATH))) return false;
        const int32_t npw = krd_words(word(p + BIN_NPATH));
        if (word(p + npw + BIN_HASH) != hash) return false;
        p += KBINFX + npw;
    }
    return true;
}

// True when the 127 words can be the first bin of a block of bins: its
// first word a status or the end of its entries, its continuation and
// block-link words 0 or the start of a record among the bins.
bool bin_shaped(std::span<int32_t> IFLTAB, std::span<const int32_t> bin) {
    const int32_t status = bin[0];
    const auto link = [&](int32_t w) {
        const int32_t a = bin[static_cast<std::size_t>(w - 1)];
        return a == 0 || ((a - 1) % KRECL == 0 && krd_bin_in_file(IFLTAB, a));
    };
    return (status == kStatEnd || status == kStatContinue || krd_record_status(status)) &&
           link(BIN_CONT) && link(BIN_NEXTBLK);
}

// True when a counter may rise by `by` and stay within 0 .. most.
bool may_rise(int32_t counter, int64_t by, int64_t most) { return counter >= 0 && int64_t{counter} + by <= most; }

// The first bin of the last block along the chain of blocks of bins (from
// the first bin, each block's last bin naming the next block in its word
// 127), and the number of its bins; -1 when the chain leaves the file or
// does not go forward, 0 after a read that failed (its own error). Blocks
// are only added at the chain's end: a search goes on from the last block
// the one before it found in the same open of the file, once the link into
// that block is read again (an update dropped since may have taken it away).
int64_t last_bin_block(std::span<int32_t> IFLTAB, int32_t& bins) {
    const int64_t size = root(IFLTAB, ROOT_FSIZE);
    const int32_t per_block = root(IFLTAB, ROOT_BINBLK);
    const int32_t first = root(IFLTAB, ROOT_BIN1);
    const int32_t first_bins = root(IFLTAB, ROOT_KTABLE) == KTABLE_STABLE ? root(IFLTAB, ROOT_MAXHASH) : per_block;
    const auto link_of = [&](int64_t block, int32_t nbins, int64_t& link) {
        std::array<int32_t, 1> word{};
        if (!read_words(IFLTAB, word, 1, block + int64_t{nbins} * KBINSZ - 1)) return false;
        link = word[0];
        return true;
    };
    auto& memo = KRDWRK.bin_blocks;
    int64_t before = 0;
    int64_t block = first;
    bins = first_bins;
    if (memo.handle == ifl(IFLTAB, IFL_HANDLE) && memo.seq == ifl(IFLTAB, IFL_SEQ) && memo.first == first &&
        memo.before >= first && memo.last > memo.before && int64_t{memo.last} + int64_t{per_block} * KBINSZ <= size) {
        int64_t link = 0;
        if (!link_of(memo.before, memo.before == first ? first_bins : per_block, link)) return 0;
        if (link == memo.last) {
            before = memo.before;
            block = memo.last;
            bins = per_block;
        }
    }
    memo.handle = -1;
    for (int64_t guard = size / (int64_t{per_block} * KBINSZ) + 1; guard >= 0; --guard) {
        int64_t next = 0;
        if (!link_of(block, bins, next)) return 0;
        if (next == 0) {
            if (before != 0) memo = {ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_SEQ), first, static_cast<int32_t>(before),
                                     static_cast<int32_t>(block)};
            return block;
        }
        const int64_t last = block + int64_t{bins - 1} * KBINSZ;
        if (next < last + KBINSZ || (next - 1) % KRECL != 0 || next + int64_t{per_block} * KBINSZ > size) return -1;
        before = block;
        block = next;
        bins = per_block;
    }
    return -1;
}

// True when the bin allocation words agree with the blocks of bins, so that
// the next bin handed out is one: the bins left (root word 18) are at most
// a block; the next bin (root word 21) lies in the last block along the
// chain of blocks, its last bin when no bins are left, else the first of
// the bins left, which are empty; the bins used (root word 38) are no more
// than lie up to it and can rise, and the overflow bins (root word 40) are
// no more than the bins used.
bool bin_allocation_sound(std::span<int32_t> IFLTAB) {
    const int32_t per_block = root(IFLTAB, ROOT_BINBLK);
    const int32_t left = root(IFLTAB, ROOT_BINLEFT);
    const int64_t next = root(IFLTAB, ROOT_NEXTBIN);
    const int64_t first = root(IFLTAB, ROOT_BIN1);
    const int32_t used = root(IFLTAB, ROOT_BINUSED);
    const int32_t overflow = root(IFLTAB, ROOT_OVERFL);
    if (per_block < 1 || per_block > kKrdMaxHash || left < 0 || left > per_block) return false;
    if (next < first || (next - 1) % KRECL != 0 || next + int64_t{std::max(left, 1)} * KBINSZ > root(IFLTAB, ROOT_FSIZE))
        return false;
    if (!may_rise(used, 0, (next - first) / KBINSZ + 1) || used == std::numeric_limits<int32_t>::max() || overflow < 0 ||
        overflow > used)
        return false;
    int32_t bins = 0;
    const int64_t last = last_bin_block(IFLTAB, bins);
    if (last == 0) return true;
    if (last < 0 || left > bins || next != last + int64_t{bins - std::max(left, 1)} * KBINSZ) return false;
    if (left == 0) return true;
    std::array<int32_t, KBINSZ> bin{};
    if (!read_words(IFLTAB, bin, KBINSZ, next)) return true;
    return std::all_of(bin.begin(), bin.end(), [](int32_t w) { return w == 0; });
}

// Where a new block of bins would end: it begins at the first record
// boundary at or after the file size.
int64_t new_block_end(std::span<int32_t> IFLTAB) {
    const int64_t size = root(IFLTAB, ROOT_FSIZE);
    return (size - 1 + KRECL - 1) / KRECL * KRECL + 1 + int64_t{root(IFLTAB, ROOT_BINBLK)} * KBINSZ;
}

// True when the INFO block at `address` is the one a lookup of its own
// pathname reaches: the space of a record in use, not space that an update
// cut off left behind. The lookup made for it leaves no trace.
bool info_in_use(std::span<int32_t> IFLTAB, int32_t address) {
    std::array<int32_t, kKrdInfoMost> head{};
    if (!read_words(IFLTAB, head, INF_PATH - 1, address)) return true;
    const int32_t npath = head[INF_NPATH - 1];
    if (npath < 1 || npath > KMXPTH) return false;
    const int32_t npw = krd_words(npath);
    if (!read_words(IFLTAB, head, INF_PATH - 1 + npw, address)) return true;
    FixedText<400> text;
    WRDTXT(std::span<const int32_t>(head).subspan(INF_PATH - 1, static_cast<std::size_t>(npw)), text.span(), npw);

    const KrdWork work = KRDWRK;
    const auto cache = ifl_words(IFLTAB, IFL_INFADR, IFL_RDBUF - IFL_INFADR);
    const std::vector<int32_t> cached(cache.begin(), cache.end());
    const FixedText<400> last_path = KRDSET.last_path;
    const int32_t status = ifl(IFLTAB, IFL_STATUS);
    int32_t n = npath, nuhead = 0, ndata = 0;
    bool found = false;
    ZCHECK(IFLTAB, text.span(), n, nuhead, ndata, found);
    const bool reached = ifl(IFLTAB, IFL_STATUS) != status || (found && ifl(IFLTAB, IFL_INFADR) == address);
    KRDWRK = work;
    std::copy(cached.begin(), cached.end(), cache.begin());
    KRDSET.last_path = last_path;
    ifl(IFLTAB, IFL_STATUS) = status;
    return reached;
}

// True when new space may begin at the file size (root word 6): it lies
// after the first block of bins and the current block, and what the file
// holds there is its end (the end marker, zeros, or nothing), or space an
// update cut off left behind, never a record in use.
bool file_end_free(std::span<int32_t> IFLTAB) {
    const int64_t size = root(IFLTAB, ROOT_FSIZE);
    const int32_t left = root(IFLTAB, ROOT_BINLEFT);
    if (size < records_start(IFLTAB) ||
        int64_t{root(IFLTAB, ROOT_NEXTBIN)} + int64_t{std::max(left, 1)} * KBINSZ > size)
        return false;
    const int64_t on_disk = krd_words_on_disk(IFLTAB);
    if (on_disk < 0 || size > on_disk) return true;
    std::array<int32_t, 1> word{};
    if (!read_words(IFLTAB, word, 1, size)) return true;
    if (word[0] == KENDMK || word[0] == 0) return true;
    return word[0] == KINFLG && !info_in_use(IFLTAB, static_cast<int32_t>(size));
}

// A root whose words cannot be right: the damaged-file error, and the file
// is written no more.
void damaged_root(std::span<int32_t> IFLTAB, std::string_view routine, int32_t value) {
    ifl(IFLTAB, IFL_RDONLY) = 1;
    krd_damaged_directory(IFLTAB, routine, krd_lookup_path(), KRDWRK.npath, value);
}

// A directory write refused: the damaged-file error for a word of the
// record's (or, whole_file, of the root's) that cannot be right, and the
// per-write settings reset.
void refuse_write(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path, int32_t npath,
                  int32_t value, bool whole_file) {
    if (whole_file) damaged_root(IFLTAB, routine, value);
    else krd_damaged_directory(IFLTAB, routine, path, npath, value);
    reset_write_settings();
}

// True when a record's space of `words` words may begin at `first`: it
// ends within the largest word address. Else error 40, "File full".
bool space_addressable(std::span<int32_t> IFLTAB, std::string_view routine, int64_t first, int64_t words) {
    if (first + words <= std::numeric_limits<int32_t>::max()) return true;
    ZERLOG(IFLTAB, kErrWrite, routine, "File full");
    reset_write_settings();
    return false;
}

// True when a bin may be handed out (bin_allocation_sound) and, when the
// current block is used up, a new block of bins may begin at the file's
// end; else the damaged-file error, or error 40 ("File full") for a new
// block past the largest word address.
bool bins_can_be_added(std::span<int32_t> IFLTAB, std::string_view routine) {
    const bool new_block = root(IFLTAB, ROOT_BINLEFT) <= 0;
    if (!bin_allocation_sound(IFLTAB) || (new_block && !file_end_free(IFLTAB))) {
        damaged_root(IFLTAB, routine, root(IFLTAB, ROOT_NEXTBIN));
        return false;
    }
    // A bin left in the block needs no room; a new block does.
    return !new_block || space_addressable(IFLTAB, routine, new_block_end(IFLTAB), 0);
}

// Deleted entries of the pathname that the lookup met become "deleted and
// written again" (2 -> 4, 12 -> 14), and so do their INFO blocks. With
// check, only tests that the bins of those entries may be rewritten.
bool mark_written_again(std::span<int32_t> IFLTAB, int32_t npath, bool check) {
    const int32_t npw = krd_words(npath);
    for (const KrdDeletedEntry& e : KRDWRK.deleted) {
        std::array<int32_t, KBINSZ> other{};
        const bool current = e.bin_address == KRDWRK.bin_address;
        std::span<int32_t> bin = current ? std::span<int32_t>(KRDWRK.bin) : std::span<int32_t>(other);
        if (!current && ZGTREC(IFLTAB, other, KBINSZ, e.bin_address, true) != 0) return true;
        if (check) {
            if (!bin_sound(IFLTAB, e.bin_address, bin, e.position + 1, KRDWRK.hash)) return false;
            continue;
        }
        const auto word = [&](int w) -> int32_t& { return bin[static_cast<std::size_t>(w - 1)]; };
        if (!krd_entry_fits(e.position, npath)) continue;
        const int32_t old_status = word(e.position);
        if (old_status != kStatDeleted && old_status != kStatDeleted + kStatLong) continue;
        word(e.position) = old_status + 2;
        if (!current) ZPTREC(IFLTAB, other, KBINSZ, e.bin_address, true);

        const int32_t info = word(e.position + npw + BIN_INFADR);
        if (info < records_start(IFLTAB) || int64_t{info} + 2 > root(IFLTAB, ROOT_FSIZE)) continue;
        std::array<int32_t, 2> head{};
        if (ZGTREC(IFLTAB, head, 2, info, true) != 0) return true;
        if (head[0] == KINFLG && head[1] == old_status) {
            head[1] = old_status + 2;
            ZPTREC(IFLTAB, head, 2, info, true);
        }
    }
    return true;
}

// Longest part lengths (root words 53-54) and the long-pathname test of the
// parts.
bool record_part_lengths(std::span<int32_t> IFLTAB, std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    std::array<int32_t, 6> first{}, last{}, length{};
    int status = 0;
    ZPPOSN(path, first, last, length, status);
    if (status != 0) return false;
    bool long_part = false;
    const auto words = root_words(IFLTAB, ROOT_PARTLEN, 2);
    for (int k = 1; k <= 6; ++k) {
        const int32_t n = length[static_cast<std::size_t>(k - 1)];
        if (n > kLongPart) long_part = true;
        int stored = 0;
        PCKGET(words, k, stored);
        if (n > stored) PCKPUT(words, k, std::min(n, 255));
    }
    return long_part;
}

void damaged_info_report(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath,
                         const FixedText<kBinPathMax>& text_read, int32_t npath_read) {
    const int32_t npw = krd_words(npath);
    const int32_t p = std::clamp(KRDWRK.position, 1, KBINSZ);
    const int32_t hash_word = p + npw + BIN_HASH;
    krd_blank();
    krd_msg("(A)", " KRD Debug Information:");
    krd_msg("(A,I5,A,I6,A,I9)", "  JPNBIN:", KRDWRK.position, "  Hash:", hash_word <= KBINSZ ? krd_bin_word(hash_word) : 0,
            "  Bin Address:", KRDWRK.bin_address);
    krd_msg("(A)", " INFO Block:");
    ZWDUMP(KRDSET.MUNIT, KRDWRK.info, 1, npw + KINFFX);
    krd_blank();
    krd_msg("(A)", " Pathname Bin:");
    ZWDUMP(KRDSET.MUNIT, std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p - 1)), p, npw + 10);
    ZFLERR(IFLTAB, kErrDamaged, "ZRDINF", path, npath, text_read.view(), npath_read);
}

}  // namespace

void ZTAGMK(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<char> tag) {
    std::fill(tag.begin(), tag.end(), ' ');
    FixedText<KTAGC> chars;
    if (root(IFLTAB, ROOT_TAGSCH) <= 0) {
        int32_t& counter = root(IFLTAB, ROOT_TAGCNT);
        if (counter < std::numeric_limits<int32_t>::max()) ++counter;
        const std::vector<std::string> line = fmt("(A,I7)", "T", counter);
        chars = line.empty() ? std::string_view("T") : std::string_view(line.front());
    } else {
        const std::string_view text = krd_head(path, NPATH);
        std::array<int32_t, 6> first{}, last{}, length{};
        int status = 0;
        ZPPOSN(text, first, last, length, status);
        for (int k = 0; k < KTAGC; ++k) {
            const int32_t code = root(IFLTAB, ROOT_TAGSCH + 2 * k);
            const int32_t place = root(IFLTAB, ROOT_TAGSCH + 2 * k + 1);
            char& c = chars.at(static_cast<std::size_t>(k + 1));
            if (code > 6) {
                if (code <= 255) c = static_cast<char>(code);
                continue;
            }
            const int32_t part = code < 0 ? -code : code;
            if (part < 1 || part > 6) continue;
            const auto i = static_cast<std::size_t>(part - 1);
            if (first[i] < 1 || length[i] < 1) continue;
            int32_t at = 0;
            if (code > 0) {
                if (place >= 1 && place <= length[i]) at = first[i] + place - 1;
            } else {
                int which = 0;
                const int s = SCANIN(text, first[i], length[i], kTagDelimiters, 1,
                                     static_cast<int>(kTagDelimiters.size()), which);
                if (s > 0 && int64_t{s} + place >= first[i] && int64_t{s} + place <= last[i]) at = s + place;
            }
            if (at >= 1 && static_cast<std::size_t>(at) <= text.size()) c = text[static_cast<std::size_t>(at - 1)];
        }
    }
    int count = 0;
    NOBLNK(chars.view(), tag, count);
}

void ZNWBIN(std::span<int32_t> IFLTAB) {
    if (KRDSET.MLEVEL >= kLvBufferTrace) {
        krd_msg("(5X,A)", "-----KRD---Debug:  Enter ZNWBIN");
        krd_msg("(11X,A,I4)", "Bins Remaining:", root(IFLTAB, ROOT_BINLEFT));
    }
    if (!bins_can_be_added(IFLTAB, "ZNWBIN")) return;
    ++root(IFLTAB, ROOT_BINUSED);
    const int32_t per_block = root(IFLTAB, ROOT_BINBLK);
    int32_t& size = root(IFLTAB, ROOT_FSIZE);
    int32_t& left = root(IFLTAB, ROOT_BINLEFT);
    int32_t& next = root(IFLTAB, ROOT_NEXTBIN);

    const bool add_block = left <= 0;
    int32_t block = 0;
    if (add_block) {
        // Blocks of bins begin on record boundaries.
        std::array<int32_t, 1> zero{};
        ZPTREC(IFLTAB, zero, 1, size, false);
        int32_t record = 0;
        int32_t word = 0;
        ZAD2RC(size, record, word);
        if (word != 1) size = krd_record_start(record + 1);
        block = size;
    }
    if (KRDWRK.bin_exists) {
        krd_bin_word(BIN_CONT) = add_block ? block : next;
        ZPTREC(IFLTAB, KRDWRK.bin, KBINSZ, KRDWRK.bin_address, true);
        ++root(IFLTAB, ROOT_OVERFL);
    }
    if (add_block) {
        std::array<int32_t, KBINSZ> last{};
        ZGTREC(IFLTAB, last, KBINSZ, next, true);
        last[BIN_NEXTBLK - 1] = block;
        ZPTREC(IFLTAB, last, KBINSZ, next, true);
        left = per_block - 1;
        next = block;
        std::array<int32_t, 1> fill{};
        ZPTREC(IFLTAB, fill, 1, block, false);
        fill[0] = 0;
        ZPTREC(IFLTAB, fill, -(per_block * KBINSZ), block, false);
        size += per_block * KBINSZ;
        ifl(IFLTAB, IFL_NEVERW) = size;
        keep_last_buffer();
    } else {
        --left;
    }
    KRDWRK.bin_address = next;
    KRDWRK.position = 1;
    KRDWRK.bin.fill(0);
    if (left > 0) next += KBINSZ;
    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(5X,A)", "-----KRD---Debug:  Exit  ZNWBIN");
}

void ZNWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA) {
    const std::string_view text = writer_path(path, NPATH);
    if (!begin_directory_write(IFLTAB, "ZNWRIT", text, NPATH, NIHEAD, NCHEAD, NUHEAD, NDATA)) return;
    const int32_t npw = krd_words(NPATH);
    const bool rename = KRDSET.rename_mode != 0;
    ifl(IFLTAB, IFL_NPATH) = 0;

    // What the new record follows, before anything changes: the bin it goes
    // into (with a hash table, the first bin of a hash code holds an entry),
    // the bins of deleted entries of the pathname, the counters it raises,
    // the bin it may take and the file's end where its space begins.
    int32_t p = KRDWRK.position;
    const bool stable = root(IFLTAB, ROOT_KTABLE) == KTABLE_STABLE;
    const auto refuse = [&](int32_t value, bool whole_file) {
        refuse_write(IFLTAB, "ZNWRIT", text, NPATH, value, whole_file);
    };
    if (KRDWRK.bin_exists && (p < 1 || p > KBINSZ - 2 || !krd_lookup_bin_sound(IFLTAB, p) ||
                              (KRDWRK.passed == 0 && !stable)))
        return refuse(KRDWRK.bin_address, false);
    if (!mark_written_again(IFLTAB, NPATH, true)) return refuse(KRDWRK.bin_address, false);
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    const int64_t end = root(IFLTAB, ROOT_FSIZE);
    const int32_t tag_first = static_cast<unsigned char>(KRDSET.tag.at(1));
    const bool tag_counted = !rename && tag_first <= ' ' && root(IFLTAB, ROOT_TAGSCH) <= 0;
    // The tag counter stops at its largest value (ZTAGMK): only a negative
    // one cannot be right.
    if ((!rename && !may_rise(root(IFLTAB, ROOT_NREC), 1, (end - records_start(IFLTAB)) / (KINFFX + 1) + 1)) ||
        (tag_counted && root(IFLTAB, ROOT_TAGCNT) < 0))
        return refuse(root(IFLTAB, ROOT_NREC), true);
    if (KRDWRK.passed == 0 &&
        (!may_rise(root(IFLTAB, ROOT_HASHUSED), 1, kMost) || root(IFLTAB, ROOT_HASHUSED) > root(IFLTAB, ROOT_BINUSED) ||
         (stable && !may_rise(root(IFLTAB, ROOT_BINUSED), 1, kMost))))
        return refuse(root(IFLTAB, ROOT_HASHUSED), true);
    const bool new_bin = !KRDWRK.bin_exists || npw + p + 13 > KBINSZ;
    if (new_bin && !bins_can_be_added(IFLTAB, "ZNWRIT")) return reset_write_settings();
    if (!file_end_free(IFLTAB)) return refuse(root(IFLTAB, ROOT_FSIZE), true);
    const int64_t first = new_bin && root(IFLTAB, ROOT_BINLEFT) <= 0 ? new_block_end(IFLTAB) : end;
    if (!space_addressable(IFLTAB, "ZNWRIT", first, npw + KINFFX + int64_t{NIHEAD} + NCHEAD + NUHEAD + NDATA))
        return;
    mark_written_again(IFLTAB, NPATH, false);

    if (KRDWRK.passed == 0) {
        ++root(IFLTAB, ROOT_HASHUSED);
        if (stable) ++root(IFLTAB, ROOT_BINUSED);
    }
    if (KRDWRK.passed > root(IFLTAB, ROOT_MAXPASS)) {
        root(IFLTAB, ROOT_MAXPASS) = KRDWRK.passed;
        root(IFLTAB, ROOT_MAXPASSH) = KRDWRK.hash;
    }
    bool long_path = NPATH > kLongPath;
    if (record_part_lengths(IFLTAB, text)) long_path = true;
    refresh_stamp();

    // Room for the entry: NPW + 11 words, the end mark and word 126.
    if (KRDWRK.bin_exists) {
        if (npw + p + 13 > KBINSZ) {
            step_trace("-ZNWRIT:  Add another path bin");
            krd_bin_word(p) = kStatContinue;
            ZNWBIN(IFLTAB);
            if (ifl(IFLTAB, IFL_STATUS) != 0) return reset_write_settings();
            p = 1;
        }
    } else {
        step_trace("-ZNWRIT:  Write new path bin");
        ZNWBIN(IFLTAB);
        if (ifl(IFLTAB, IFL_STATUS) != 0) return reset_write_settings();
        step_trace("-ZNWRIT:  Save bin add in index");
        std::array<int32_t, 1> address{KRDWRK.bin_address};
        ZPTREC(IFLTAB, address, 1, kKrdHashBase + KRDWRK.hash, true);
        p = 1;
    }
    KRDWRK.position = p;

    const int32_t status = long_path ? kStatInUse + kStatLong : kStatInUse;
    const int32_t info_address = root(IFLTAB, ROOT_FSIZE);
    krd_bin_word(p + BIN_STATUS) = status;
    krd_bin_word(p + BIN_NPATH) = NPATH;
    TXTWRD(text, bin_words(p + BIN_PATH, npw), npw);
    krd_bin_word(p + npw + BIN_INFADR) = info_address;
    krd_bin_word(p + npw + BIN_NUHEAD) = NUHEAD;
    krd_bin_word(p + npw + BIN_NDATA) = NDATA;
    krd_bin_word(p + npw + BIN_NLDATA) = logical_count(NDATA);
    krd_bin_word(p + npw + BIN_HASH) = KRDWRK.hash;
    krd_bin_word(p + npw + BIN_PSEUDO) = KRDSET.pseudo;
    krd_bin_word(p + npw + KBINFX) = kStatEnd;

    FixedText<12> tag;
    if (!rename) {
        ++root(IFLTAB, ROOT_NREC);
        krd_bin_word(p + npw + BIN_DTYPE) = KRDSET.data_type;
        tag = KRDSET.tag.view();
        if (static_cast<unsigned char>(tag.at(1)) < ' ') tag = "";
        if (tag.at(1) == ' ') ZTAGMK(IFLTAB, text, NPATH, tag.span());
        for (std::size_t i = 1; i <= KTAGC; ++i)
            if (static_cast<unsigned char>(tag.at(i)) < ' ') tag.at(i) = ' ';
    } else {
        krd_bin_word(p + npw + BIN_DTYPE) = 0;
    }
    krd_bin_word(p + npw + BIN_TAG + 1) = 0;
    TXTPCK(tag.view(), 1, KTAGC, bin_words(p + npw + BIN_TAG, KTAGW), 1);

    step_trace("-ZNWRIT:  Store path bin");
    ZPTREC(IFLTAB, KRDWRK.bin, KBINSZ, KRDWRK.bin_address, true);

    // The INFO block, followed by the record's space.
    int32_t& size = root(IFLTAB, ROOT_FSIZE);
    size += npw + KINFFX;
    if (!rename) std::fill_n(KRDWRK.info.begin(), npw + KINFFX, 0);
    krd_info_word(INF_FLAG) = KINFLG;
    krd_info_word(INF_STATUS) = status;
    krd_info_word(INF_NPATH) = NPATH;
    TXTWRD(text, info_words(INF_PATH, npw), npw);
    if (!rename) {
        size = lay_out_parts(npw, size, NIHEAD, NCHEAD, NUHEAD, NDATA);
        krd_info_word(npw + INF_NLDATA) = logical_count(NDATA);
        krd_info_word(npw + INF_VERSION) = KRDSET.record_version;
        stamp_info(npw);
        TXTPCK(tag.view(), 1, KTAGC, info_words(npw + INF_TAG, KTAGW), 1);
    }
    step_trace("-ZNWRIT:  Store info block");
    ZPTREC(IFLTAB, KRDWRK.info, npw + KINFFX, info_address, true);
    step_trace("-ZNWRIT:  Update root");
    krd_write_root(IFLTAB, true);

    reset_write_settings();
    writer_exit_trace("ZNWRIT");
}

void ZOWRIT(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NIHEAD, int32_t NCHEAD,
            int32_t NUHEAD, int32_t NDATA) {
    const std::string_view text = writer_path(path, NPATH);
    if (!begin_directory_write(IFLTAB, "ZOWRIT", text, NPATH, NIHEAD, NCHEAD, NUHEAD, NDATA)) return;
    const int32_t npw = krd_words(NPATH);
    const int32_t p = KRDWRK.position;
    refresh_stamp();
    keep_last_buffer();

    FixedText<kBinPathMax> text_read;
    int32_t npath_read = 0;
    if (!read_entry_info(IFLTAB, text, NPATH, true, text_read, npath_read)) {
        damaged_info_report(IFLTAB, text, NPATH, text_read, npath_read);
        ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
        reset_write_settings();
        return;
    }
    const int32_t info_address = krd_bin_word(p + npw + BIN_INFADR);
    const int32_t old_status = krd_info_word(INF_STATUS);
    const int32_t old_nuhead = krd_info_word(npw + INF_NUHEAD);
    const int32_t old_ndata = krd_info_word(npw + INF_NDATA);
    const int32_t spare = krd_info_word(npw + INF_SPARE);
    const int64_t used = int64_t{krd_info_word(npw + INF_NIHEAD)} + krd_info_word(npw + INF_NCHEAD) + old_nuhead +
                         old_ndata + spare;
    const int64_t wanted = int64_t{NIHEAD} + NCHEAD + NUHEAD + NDATA;
    const bool move = wanted > used;

    // What the rewrite follows, before anything changes: the bin of the
    // entry, the record's space, the dead words it counts and, for a move,
    // the file's end where the new space begins.
    const auto refuse = [&](int32_t value, bool whole_file) {
        refuse_write(IFLTAB, "ZOWRIT", text, NPATH, value, whole_file);
    };
    if (!krd_lookup_bin_sound(IFLTAB, p + 1)) return refuse(KRDWRK.bin_address, false);
    if (!krd_record_space_sound(IFLTAB, info_address, npw, krd_bin_word(p + npw + BIN_NDATA)))
        return refuse(info_address, false);
    const int64_t fsize = root(IFLTAB, ROOT_FSIZE);
    if (!may_rise(root(IFLTAB, ROOT_DEAD), move ? used - spare + KINFFX + npw : used - wanted - spare, fsize))
        return refuse(root(IFLTAB, ROOT_DEAD), true);
    if (move) {
        if (!file_end_free(IFLTAB)) return refuse(root(IFLTAB, ROOT_FSIZE), true);
        if (!space_addressable(IFLTAB, "ZOWRIT", fsize, npw + KINFFX + wanted)) return;
    }

    int32_t& size = root(IFLTAB, ROOT_FSIZE);
    int32_t& dead = root(IFLTAB, ROOT_DEAD);
    bool bin_changed = false;
    bool root_due = false;
    const auto entry_takes_new_lengths = [&]() {
        krd_bin_word(p + npw + BIN_NUHEAD) = NUHEAD;
        krd_bin_word(p + npw + BIN_NDATA) = NDATA;
        krd_bin_word(p + npw + BIN_DTYPE) = KRDSET.data_type;
        krd_bin_word(p + npw + BIN_NLDATA) = logical_count(NDATA);
        ifl(IFLTAB, IFL_NPATH) = 0;
        bin_changed = true;
    };
    // Dead words count each word once: the spare words of a record are
    // counted while it stays, so a move adds the rest of its old space and
    // an overwrite in place only the change of its spare words.
    if (move) {
        krd_info_word(INF_STATUS) = kStatContinue;
        step_trace("-ZOWRIT: Store old obsolete info");
        ZPTREC(IFLTAB, KRDWRK.info, npw + KINFFX, info_address, false);
        dead = static_cast<int32_t>(dead + used - spare + KINFFX + npw);
        krd_bin_word(p + npw + BIN_INFADR) = size;
        entry_takes_new_lengths();
        root_due = true;
    } else {
        if (NDATA != old_ndata || NUHEAD != old_nuhead ||
            logical_count(NDATA) != krd_bin_word(p + npw + BIN_NLDATA))
            entry_takes_new_lengths();
        if (const int64_t change = used - wanted - spare; change != 0) {
            dead = static_cast<int32_t>(std::max<int64_t>(int64_t{dead} + change, 0));
            root_due = true;
        }
    }
    if (bin_changed) {
        step_trace("-ZOWRIT:  new size, update bin");
        ZPTREC(IFLTAB, KRDWRK.bin, KBINSZ, KRDWRK.bin_address, true);
    }

    // The logical count follows each write, in place too.
    if (move) {
        krd_info_word(INF_STATUS) = old_status == kStatInUse + kStatLong ? old_status : kStatInUse;
        size = lay_out_parts(npw, size + npw + KINFFX, NIHEAD, NCHEAD, NUHEAD, NDATA);
        krd_info_word(npw + INF_SPARE) = 0;
    } else {
        lay_out_parts(npw, krd_info_word(npw + INF_IHADR), NIHEAD, NCHEAD, NUHEAD, NDATA);
        krd_info_word(npw + INF_SPARE) = static_cast<int32_t>(used - wanted);
    }
    krd_info_word(npw + INF_NLDATA) = logical_count(NDATA);
    stamp_info(npw);
    int32_t& version = krd_info_word(npw + INF_VERSION);
    version = version < kMaxVersion ? version + 1 : kMaxVersion;

    step_trace("-ZOWRIT:  Store info block");
    ZPTREC(IFLTAB, KRDWRK.info, npw + KINFFX, krd_bin_word(p + npw + BIN_INFADR), true);
    if (root_due) {
        step_trace("-ZOWRIT:  Update root");
        krd_write_root(IFLTAB, true);
    }
    reset_write_settings();
    writer_exit_trace("ZOWRIT");
}

void ZDELET(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, bool& LFOUND) {
    LFOUND = false;
    const int32_t unit = ifl(IFLTAB, IFL_UNIT);
    if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(7X,A,I5)", "-----KRD---Debug:  Enter ZDELET;  Unit:", unit);
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZDELET", " ", 0, " ", 0);
        return;
    }
    // A deletion is an update of its own, unless it renames a record inside
    // the caller's update.
    const int32_t rename = KRDSET.rename_mode;
    std::optional<KrdUpdate> update;
    if (rename == 0) update.emplace(IFLTAB);

    // A pseudo-regular E part is stored under its irregular block name.
    FixedText<KMXPTH> work;
    const std::string_view given = krd_head(path, NPATH);
    int status = -1;
    if (given.find("/~") != std::string_view::npos) {
        int32_t minutes = 0;
        ZIRBLK(given, work.span(), minutes, 1, status);
    }
    if (status != 0) work = given;
    int32_t npath = NPATH <= KMXPTH ? NBLAST(work.view()) : NPATH;

    const auto finish = [&]() {
        KRDSET.rename_mode = 0;
        if (update) update->end();
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(7X,A)", "-----KRD---Debug:  Exit  ZDELET");
    };

    int32_t nuhead = 0;
    int32_t ndata = 0;
    bool found = false;
    ZCHECK(IFLTAB, work.span(), npath, nuhead, ndata, found);
    const std::string_view text = krd_lookup_path();
    if (!found) {
        if (KRDSET.MLEVEL >= kLvWarning && !KRDWRK.damaged) {
            krd_msg("(A,I5)", " -----KRD---ZDELETE; Record Not Found, Unit:", unit);
            krd_msg("(A,A)", " Pathname: ", krd_head(work.view(), npath));
        }
        finish();
        return;
    }

    // The INFO block must be the entry's before anything is marked.
    FixedText<kBinPathMax> text_read;
    int32_t npath_read = 0;
    if (!read_entry_info(IFLTAB, text, npath, false, text_read, npath_read)) {
        ZFLERR(IFLTAB, kErrDamaged, "ZDELET", text, npath, text_read.view(), npath_read);
        ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
        finish();
        return;
    }
    LFOUND = true;
    const int32_t npw = krd_words(npath);
    const int32_t p = KRDWRK.position;
    // The bin and the counters the deletion changes must be right first.
    const int64_t freed = int64_t{KINFFX} + npw + nuhead + ndata;
    if (!krd_lookup_bin_sound(IFLTAB, p + 1) ||
        (rename != 2 && (root(IFLTAB, ROOT_NREC) < 1 || nuhead < 0 || ndata < 0 ||
                         !may_rise(root(IFLTAB, ROOT_DEAD), freed, root(IFLTAB, ROOT_FSIZE))))) {
        krd_damaged_directory(IFLTAB, "ZDELET", text, npath, KRDWRK.bin_address);
        finish();
        return;
    }
    const bool long_path = krd_bin_word(p) == kStatInUse + kStatLong;
    const int32_t new_status = (rename == 2 ? kStatRenamed : kStatDeleted) + (long_path ? kStatLong : 0);
    krd_bin_word(p) = new_status;
    ZPTREC(IFLTAB, KRDWRK.bin, KBINSZ, KRDWRK.bin_address, false);
    krd_info_word(INF_STATUS) = new_status;
    ZPTREC(IFLTAB, KRDWRK.info, npw + KINFFX, krd_bin_word(p + npw + BIN_INFADR), false);
    ifl(IFLTAB, IFL_NPATH) = 0;

    // Giving a record another pathname ends here: the caller runs the update.
    if (rename != 2) {
        --root(IFLTAB, ROOT_NREC);
        root(IFLTAB, ROOT_DEAD) += static_cast<int32_t>(freed);
    }
    if (rename != 0) {
        finish();
        return;
    }
    krd_write_root(IFLTAB, false);
    if (KRDSET.MLEVEL >= kLvWriteLog) krd_msg("(A,I5,A,A)", " -----KRD---ZDELETE Unit", unit, ":  ", text);
    if (KRDSET.MLEVEL >= kLvWarning && root(IFLTAB, ROOT_NREC) <= 0)
        krd_msg("(A,I5,A,A)", " -----KRD---ZDELETE Unit", unit, ":  WARNING:", "  KRD File Now Empty.");
    finish();
}

bool krd_lookup_bin_sound(std::span<int32_t> IFLTAB, int32_t limit) {
    return bin_sound(IFLTAB, KRDWRK.bin_address, KRDWRK.bin, std::clamp(limit, 1, KBINSZ - 1), KRDWRK.hash);
}

bool krd_record_space_sound(std::span<int32_t> IFLTAB, int32_t address, int32_t npw, int32_t bin_ndata) {
    const auto word = [npw](int k) { return int64_t{krd_info_word(npw + k)}; };
    if (address < records_start(IFLTAB) || krd_info_word(INF_FLAG) != KINFLG) return false;
    const int64_t size = root(IFLTAB, ROOT_FSIZE);
    const int64_t end = krd_info_space_end(KRDWRK.info, address, npw);
    if (end < 0 || end > size) return false;
    std::array<int32_t, KBINSZ> after{};
    // With the bin entry's shorter data length, the space would end where
    // another record's INFO block begins: the INFO block's length is wrong.
    if (const int64_t short_end = word(INF_DATADR) + bin_ndata + word(INF_SPARE); bin_ndata >= 0 && short_end < end &&
        read_words(IFLTAB, after, 1, short_end) && after[0] == KINFLG)
        return false;
    if (end == size) return true;  // the file's free end
    // Another record's INFO block; or a block of bins, at the next record
    // boundary, after the end marker or zeros.
    if (!read_words(IFLTAB, after, 1, end)) return true;
    if (after[0] == KINFLG) return true;
    const int64_t boundary = (end - 1 + KRECL - 1) / KRECL * KRECL + 1;
    if (boundary + KBINSZ > size || !read_words(IFLTAB, after, boundary - end, end)) return false;
    if (!std::all_of(after.begin(), after.begin() + (boundary - end), [](int32_t w) { return w == 0 || w == KENDMK; }))
        return false;
    return read_words(IFLTAB, after, KBINSZ, boundary) && bin_shaped(IFLTAB, after);
}

bool krd_entry_info_for_write(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path,
                              int32_t npath) {
    FixedText<kBinPathMax> text_read;
    int32_t npath_read = 0;
    if (!read_entry_info(IFLTAB, path, npath, false, text_read, npath_read)) {
        if (ifl(IFLTAB, IFL_STATUS) != 0) return false;  // a read that failed: its own error
        ZFLERR(IFLTAB, kErrDamaged, routine, path, npath, text_read.view(), npath_read);
        ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
        return false;
    }
    const int32_t npw = krd_words(npath);
    const int32_t address = krd_bin_word(KRDWRK.position + npw + BIN_INFADR);
    if (!krd_record_space_sound(IFLTAB, address, npw, krd_bin_word(KRDWRK.position + npw + BIN_NDATA))) {
        krd_damaged_directory(IFLTAB, routine, path, npath, address);
        return false;
    }
    ifl(IFLTAB, IFL_INFADR) = address;
    return true;
}
