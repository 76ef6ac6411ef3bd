#include "krd/store/recwrite.h"

#include <algorithm>
#include <array>
#include <limits>

#include "krd/store/buffers.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/multiuser.h"
#include "krd/store/pathname.h"
#include "krd/store/physio.h"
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

// Deleted entries of the pathname that the lookup met become "deleted and
// written again" (2 -> 4, 12 -> 14), and so do their INFO blocks.
void mark_written_again(std::span<int32_t> IFLTAB, int32_t npath) {
    const int32_t npw = krd_words(npath);
    for (const KrdDeletedEntry& e : KRDWRK.deleted) {
        std::array<int32_t, KBINSZ> other{};
        const bool current = e.bin_address == KRDWRK.bin_address;
        std::span<int32_t> bin = current ? std::span<int32_t>(KRDWRK.bin) : std::span<int32_t>(other);
        if (!current && ZGTREC(IFLTAB, other, KBINSZ, e.bin_address, true) != 0) return;
        const auto word = [&](int w) -> int32_t& { return bin[static_cast<std::size_t>(w - 1)]; };
        if (!krd_entry_fits(e.position, npath)) continue;
        const int32_t old_status = word(e.position);
        if (old_status != kStatDeleted && old_status != kStatDeleted + kStatLong) continue;
        word(e.position) = old_status + 2;
        if (!current) ZPTREC(IFLTAB, other, KBINSZ, e.bin_address, true);

        const int32_t info = word(e.position + npw + BIN_INFADR);
        if (info < 1 || int64_t{info} + 2 > root(IFLTAB, ROOT_FSIZE)) continue;
        std::array<int32_t, 2> head{};
        if (ZGTREC(IFLTAB, head, 2, info, true) != 0) return;
        if (head[0] == KINFLG && head[1] == old_status) {
            head[1] = old_status + 2;
            ZPTREC(IFLTAB, head, 2, info, true);
        }
    }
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
    // The next bin must lie in the file and a new block must still be
    // addressable; anything else is a damaged root, and the file is written
    // no more.
    const int64_t next_bin = root(IFLTAB, ROOT_NEXTBIN);
    const int64_t block_end = int64_t{root(IFLTAB, ROOT_FSIZE)} + KRECL + int64_t{root(IFLTAB, ROOT_BINBLK)} * KBINSZ;
    if (next_bin < root(IFLTAB, ROOT_BIN1) || next_bin + KBINSZ > root(IFLTAB, ROOT_FSIZE) ||
        root(IFLTAB, ROOT_BINBLK) < 1 || block_end > std::numeric_limits<int32_t>::max()) {
        ifl(IFLTAB, IFL_RDONLY) = 1;
        ZFLERR(IFLTAB, kErrDamaged, "ZNWBIN", krd_lookup_path(), KRDWRK.npath, " ", root(IFLTAB, ROOT_NEXTBIN));
        ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
        return;
    }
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
    mark_written_again(IFLTAB, NPATH);

    if (KRDWRK.passed == 0) {
        ++root(IFLTAB, ROOT_HASHUSED);
        if (root(IFLTAB, ROOT_KTABLE) == KTABLE_STABLE) ++root(IFLTAB, ROOT_BINUSED);
    }
    if (KRDWRK.passed > root(IFLTAB, ROOT_MAXPASS)) {
        root(IFLTAB, ROOT_MAXPASS) = KRDWRK.passed;
        root(IFLTAB, ROOT_MAXPASSH) = KRDWRK.hash;
    }
    bool long_path = NPATH > kLongPath;
    if (record_part_lengths(IFLTAB, text)) long_path = true;
    refresh_stamp();

    // Room for the entry: NPW + 11 words, the end mark and word 126.
    int32_t p = KRDWRK.position;
    if (KRDWRK.bin_exists) {
        if (p < 1 || p > KBINSZ - 2) {
            reset_write_settings();
            return;
        }
        if (npw + p + 13 > KBINSZ) {
            step_trace("-ZNWRIT:  Add another path bin");
            krd_bin_word(p) = kStatContinue;
            ZNWBIN(IFLTAB);
            p = 1;
        }
    } else {
        step_trace("-ZNWRIT:  Write new path bin");
        ZNWBIN(IFLTAB);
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
    const int32_t rename = KRDSET.rename_mode;
    if (rename == 0) ZMULTU(IFLTAB, true, true);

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
        if (rename == 0) {
            KRDUPD.inside_update = false;
            ZMULTU(IFLTAB, false, true);
        }
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(7X,A)", "-----KRD---Debug:  Exit  ZDELET");
    };

    KRDUPD.inside_update = true;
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
        root(IFLTAB, ROOT_DEAD) += KINFFX + npw + nuhead + ndata;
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
