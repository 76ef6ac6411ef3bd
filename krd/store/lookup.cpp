#include "krd/store/lookup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "krd/store/buffers.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "krd/store/readversion.h"
#include "krd/store/update.h"
#include "support/abort.h"
#include "support/packed.h"
#include "support/units.h"

KrdWork KRDWRK;

namespace {

// Last word of a bin an entry may use: the end mark and word 126 follow it.
constexpr int kEntryLastWord = KBINSZ - 3;
// Last word where an end mark or a next entry may stand.
constexpr int kEntryLastStart = KBINSZ - 2;


// Short status: the status without the long-pathname 10.
int32_t short_status(int32_t status) { return status >= kStatLong ? status - kStatLong : status; }

// Access modes in which other processes may update the file.
bool shared_access(std::span<int32_t> IFLTAB) {
    const int32_t kmult = ifl(IFLTAB, IFL_KMULT);
    return kmult == kAccessShared || kmult == kAccessSingle;
}

// Root word 55 becomes 1 the first time a collection pathname is looked up.
// A read-only file keeps the mark in its table copy only.
void mark_collections(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        root(IFLTAB, ROOT_COLL) = 1;
    } else if (krd_update_running(IFLTAB)) {
        root(IFLTAB, ROOT_COLL) = 1;
        krd_write_root(IFLTAB, true);
    } else if (const int32_t klock = ifl(IFLTAB, IFL_KLOCK);
               klock == kLockFree || (klock == kLockNotYet && shared_access(IFLTAB))) {
        // Outside an update the root is written only under the update lock,
        // so it cannot undo another process's update: also before this
        // process's first update of a shared file.
        const KrdUpdate update(IFLTAB);
        ZRDPRM(IFLTAB, false);
        root(IFLTAB, ROOT_COLL) = 1;
        krd_write_root(IFLTAB, true);
    } else {
        root(IFLTAB, ROOT_COLL) = 1;
        krd_write_root(IFLTAB, true);
        ZBDUMP(IFLTAB, 1);
    }
}

// Copies the first n characters of a text, sixteen at a time: a pathname
// is copied at every lookup, and the string instructions that a plain copy
// becomes are slow to start.
void copy_chars(char* to, std::string_view text, std::size_t n) {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) std::memcpy(to + k, text.data() + k, 16);
    for (; k < n; ++k) to[k] = text[k];
}

// The lookup's copy of the pathname, blank-padded: only the characters that
// may not be blank yet (KRDWRK.path_used) are blanked.
void set_work_path(std::string_view text) {
    const std::size_t n = std::min(text.size(), KRDWRK.path.size());
    char* const to = KRDWRK.path.data();
    copy_chars(to, text, n);
    if (KRDWRK.path_used > n) std::fill(to + n, to + KRDWRK.path_used, ' ');
    KRDWRK.path_used = n;
}

// The library's last pathname accessed: the pathname, blank-padded.
void set_last_path(std::string_view text) {
    FixedText<400>& last = KRDSET.last_path;
    const std::size_t n = std::min(text.size(), last.size());
    copy_chars(last.data(), text, n);
    std::fill(last.data() + n, last.data() + last.size(), ' ');
}

// The cache words of a lookup (words 115-118 onward).
void cache_lookup(std::span<int32_t> IFLTAB, bool found, std::string_view path, int32_t npath) {
    ifl(IFLTAB, IFL_FOUND) = found ? 1 : 0;
    ifl(IFLTAB, IFL_HASBIN) = KRDWRK.bin_exists ? 1 : 0;
    ifl(IFLTAB, IFL_NPATH) = npath;
    const int32_t npw = krd_words(npath);
    const std::span<int32_t> words = ifl_words(IFLTAB, IFL_PATH, npw);
    const std::string_view text = krd_head(path, npath);
    if (BKDATW.IBSWAP != 0 || BKDATW.NCPWW != 4 || text.empty()) {
        TXTWRD(text, words, npw);
        return;
    }
    // TXTWRD's packing in memory order: the text, blanks to the end of the
    // word that holds its last character.
    const std::size_t used = std::min(static_cast<std::size_t>(npw), (text.size() + 3) / 4);
    const auto bytes = std::as_writable_bytes(words.first(used));
    const std::size_t n = std::min(text.size(), bytes.size());
    std::memcpy(bytes.data(), text.data(), n);
    std::memset(bytes.data() + n, ' ', bytes.size() - n);
}

bool cached_same_path(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath) {
    if (ifl(IFLTAB, IFL_NPATH) != npath) return false;
    return krd_stored_path_equals(ifl_words(IFLTAB, IFL_PATH, krd_words(npath)), krd_words(npath), path, npath);
}

void too_long_report(std::string_view path, int32_t npath) {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A,A)", " -----KRD---ERROR:  Length of pathname is too long", " for this file.");
    krd_msg("(A,I5,A,A)", " Length: ", npath, ",  Pathname: ", krd_head(path, npath));
}

// A pointer or entry of the directory that cannot be right: file error 11,
// and status 11 for this lookup.
void damaged_directory(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath, int32_t value) {
    krd_damaged_directory(IFLTAB, "ZCHECK", path, npath, value);
}

// Reads the bin at the address into the work bin; false after a trapped error.
bool read_work_bin(std::span<int32_t> IFLTAB, int32_t address) {
    KRDWRK.bin_address = address;
    if (ZGTREC(IFLTAB, KRDWRK.bin, KBINSZ, address, false) != 0) return false;
    return ifl(IFLTAB, IFL_STATUS) == 0;
}

enum class Scan { Found, NotFound, Stop };


void hash_trace(std::string_view path, int32_t npath, int32_t max_hash, int32_t hash) {
    krd_msg("(7X,A)", "-----KRD---Debug:  Exit ZHASH;");
    krd_msg("(11X,A,I6,A,I6)", "Maximum Hash:", max_hash, ",  Computed Hash:", hash);
    krd_msg("(11X,A,A)", "Path: ", krd_head(path, npath));
}

// Scans the chain of bins from `address` for an entry in use under the
// pathname. Deleted entries of the same pathname are remembered for ZNWRIT.
// The bins a scan has read, to find a chain that comes back on itself.
class VisitedBins {
public:
    bool contains(int32_t address) const {
        const auto first = few_.begin();
        if (std::find(first, first + static_cast<std::ptrdiff_t>(std::min(count_, few_.size())), address) !=
            first + static_cast<std::ptrdiff_t>(std::min(count_, few_.size())))
            return true;
        return std::find(more_.begin(), more_.end(), address) != more_.end();
    }
    void add(int32_t address) {
        if (count_ < few_.size()) few_[count_] = address;
        else more_.push_back(address);
        ++count_;
    }
    std::size_t size() const { return count_; }

private:
    std::array<int32_t, 16> few_{};  // chains are short: no allocation
    std::size_t count_ = 0;
    std::vector<int32_t> more_;
};

// True when the entry in use at word p of the work bin, of the pathname's
// length and another text, has a damaged character and may be the
// pathname's own: its text hashes to another code than its chain's, or it
// differs from the pathname within one word and its INFO block holds the
// pathname. (A pathname of the same length whose text differs in one byte
// only never shares a chain with the other where the number of hash codes
// is a power of two of at least 512: the INFO block is read seldom.)
bool damaged_name(std::span<int32_t> IFLTAB, int32_t p, std::string_view path, int32_t npath) {
    const int32_t npw = krd_words(npath);
    const auto words = std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p + 1));
    if (krd_stored_path_hash(words, npath, root(IFLTAB, ROOT_MAXHASH)) != KRDWRK.hash) return true;
    FixedText<kBinPathMax> stored;
    WRDTXT(words, stored.span(), npw);
    const std::string_view text = krd_head(stored.view(), npath);
    const std::string_view want = krd_head(path, npath);
    const std::size_t first = std::mismatch(text.begin(), text.end(), want.begin(), want.end()).first - text.begin();
    for (std::size_t k = first / 4 * 4 + 4; k < text.size() && k < want.size(); ++k)
        if (text[k] != want[k]) return false;
    const int32_t info = krd_bin_word(p + npw + BIN_INFADR);
    if (info < 1 || int64_t{info} + INF_PATH - 1 + npw > root(IFLTAB, ROOT_FSIZE)) return false;
    std::array<int32_t, kInfoBufferWords> head{};
    if (ZGTREC(IFLTAB, head, INF_PATH - 1 + npw, info, false) != 0) return false;
    return head[INF_FLAG - 1] == KINFLG && head[INF_NPATH - 1] == npath &&
           krd_stored_path_equals(std::span<const int32_t>(head).subspan(INF_PATH - 1), npw, path, npath);
}

Scan scan_bins(std::span<int32_t> IFLTAB, int32_t address, std::string_view path, int32_t npath) {
    VisitedBins visited;
    for (;;) {
        if (!krd_bin_in_file(IFLTAB, address) && !krd_update_running(IFLTAB)) ZRDPRM(IFLTAB, false);
        const auto most_bins = static_cast<std::size_t>(std::max(root(IFLTAB, ROOT_FSIZE), 0) / KBINSZ + 1);
        if (!krd_bin_in_file(IFLTAB, address) || visited.contains(address) || visited.size() > most_bins) {
            damaged_directory(IFLTAB, path, npath, address);
            return Scan::Stop;
        }
        visited.add(address);
        if (!read_work_bin(IFLTAB, address)) return Scan::Stop;

        int32_t p = 1;
        KRDWRK.position = p;
        if (krd_bin_word(1) == kStatEnd) return Scan::NotFound;
        for (;;) {
            ++KRDWRK.passed;
            const int32_t status = krd_bin_word(p);
            if (status == kStatContinue) {
                address = krd_bin_word(BIN_CONT);
                break;
            }
            const int32_t n = krd_bin_word(p + BIN_NPATH);
            if (!krd_entry_fits(p, n)) {
                damaged_directory(IFLTAB, path, npath, n);
                return Scan::Stop;
            }
            const int32_t npw = krd_words(n);
            if (n == npath) {
                const auto words = std::span<const int32_t>(KRDWRK.bin).subspan(static_cast<std::size_t>(p + 1));
                const int32_t kind = short_status(status);
                if ((kind == kStatInUse || kind == kStatDeleted) && krd_stored_path_equals(words, npw, path, npath)) {
                    KRDWRK.position = p;
                    if (kind == kStatInUse) return Scan::Found;
                    KRDWRK.deleted.push_back({address, p});
                } else if (kind == kStatInUse && damaged_name(IFLTAB, p, path, npath)) {
                    // The pathname looked for, under a damaged name: it
                    // must not be added again.
                    damaged_directory(IFLTAB, path, npath, n);
                    return Scan::Stop;
                }
            }
            p += KBINFX + npw;
            KRDWRK.position = p;
            if (p > kEntryLastStart || krd_bin_word(p) == kStatEnd) return Scan::NotFound;
        }
    }
}

void entry_trace(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath) {
    krd_msg("(7X,A,I5,A,I4)", "-----KRD---Debug:  Enter ZCHECK;  Unit:", ifl(IFLTAB, IFL_UNIT), ",  NPATH:", npath);
    krd_msg("(3X,A,A)", "Pathname: ", path);
}

void exit_trace(std::span<int32_t> IFLTAB, bool found) {
    if (KRDSET.MLEVEL < kLvLookupTrace) return;
    krd_msg("(7X,A)", "-----KRD---Debug:  Exit ZCHECK");
    krd_msg("(9X,A,I5,A,A,A,A)", "Unit:", ifl(IFLTAB, IFL_UNIT), "  Found: ", krd_tf(found), "  In table: ",
            krd_tf(KRDWRK.bin_exists));
}

// Cleans the caller's pathname in place: control characters become "?",
// lower case becomes upper case.
void clean_path(std::span<char> path, int32_t npath) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(npath, static_cast<int64_t>(path.size())));
    // Most pathnames need nothing: one pass without a branch finds out.
    unsigned changes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto code = static_cast<unsigned char>(path[i]);
        changes |= (code < ' ' ? 1u : 0u) | (static_cast<unsigned char>(code - 'a') < 26 ? 1u : 0u);
    }
    if (changes == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
        const auto code = static_cast<unsigned char>(path[i]);
        if (code < ' ') {
            path[i] = '?';
            if (KRDSET.MLEVEL >= kLvBlockTrace) krd_free("Illegal Pathname Character at", static_cast<int64_t>(i + 1), code);
        } else if (code >= 'a' && code <= 'z') {
            path[i] = static_cast<char>(code - 'a' + 'A');
            if (KRDSET.MLEVEL >= kLvBufferTrace) krd_free("Lowercase Pathname Character at", static_cast<int64_t>(i + 1), code);
        }
    }
}

// The hash code of the work pathname (through its collection representative).
void hash_of(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath) {
    bool collection = false;
    KRDWRK.hash = krd_path_hash(path, npath, root(IFLTAB, ROOT_MAXHASH), &collection);
    if (!collection) return;
    if (root(IFLTAB, ROOT_COLL) == 0) mark_collections(IFLTAB);
    if (KRDSET.MLEVEL >= kLvLookupTrace) {
        FixedText<400> representative;
        ZCOLKY(path, npath, representative.span(), collection);
        krd_msg("(7X,A,I5)", "Collections path, collection hash code: ", KRDWRK.hash);
        krd_msg("(3X,A,A)", "Collection Representation Pathname: ", krd_head(representative.view(), npath));
    }
}

// The first bin of the hash code: its address, 0 when none exists yet, -1
// after an error.
int32_t first_bin(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath) {
    const int32_t ktable = root(IFLTAB, ROOT_KTABLE);
    if (ktable == KTABLE_DYNAMIC) {
        const int32_t table_word = kKrdHashBase + KRDWRK.hash;
        std::array<int32_t, 1> word{};
        if (ZGTREC(IFLTAB, word, 1, table_word, false) != 0) return -1;
        if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(11X,A,I8,A,I8)", "Hash Table address:", table_word, "  Bin address:", word[0]);
        if (word[0] == 0) return 0;
        if (word[0] < 0) {
            damaged_directory(IFLTAB, path, npath, word[0]);
            return -1;
        }
        KRDWRK.bin_exists = true;
        return word[0];
    }
    if (ktable == KTABLE_STABLE) {
        KRDWRK.bin_exists = true;
        const int64_t address = int64_t{KRDWRK.hash - 1} * KBINSZ + root(IFLTAB, ROOT_BIN1);
        if (address < 1 || address > root(IFLTAB, ROOT_FSIZE)) {
            damaged_directory(IFLTAB, path, npath, root(IFLTAB, ROOT_BIN1));
            return -1;
        }
        return static_cast<int32_t>(address);
    }
    krd_free("IFLTAB CORRUPT IN ZCHECK, KTABLE DOES NOT MATCH", ktable);
    ZERLOG(IFLTAB, kErrKtable, "ZCHECK", " ");
    return -1;
}

// The cached last lookup, when it was for this pathname and its entry is
// still in use. Returns true when it settles the lookup.
bool use_cache(std::span<int32_t> IFLTAB, std::string_view path, int32_t npath, bool& found) {
    if (!cached_same_path(IFLTAB, path, npath)) return false;
    KRDWRK.bin_exists = ifl(IFLTAB, IFL_HASBIN) == 1;
    const bool was_found = ifl(IFLTAB, IFL_FOUND) == 1;
    if (KRDSET.MLEVEL >= kLvLookupTrace)
        krd_msg("(9X,A,A,A)", "-*- Record Previously Checked: ", was_found ? "Found" : "NOT Found", "  -*-");
    if (!was_found) {
        // Another process may add the record: trusted only without other users.
        return !krd_update_running(IFLTAB) && ifl(IFLTAB, IFL_KMULT) != kAccessShared;
    }
    const int32_t address = ifl(IFLTAB, IFL_BINADR);
    const int32_t p = ifl(IFLTAB, IFL_BINPOS);
    if (!(address <= root(IFLTAB, ROOT_FSIZE) || krd_update_running(IFLTAB))) return false;
    if (!krd_bin_in_file(IFLTAB, address) || !krd_entry_fits(p, npath)) return false;
    if (!read_work_bin(IFLTAB, address)) return true;
    if (short_status(krd_bin_word(p)) != kStatInUse || krd_bin_word(p + BIN_NPATH) != npath) return false;
    KRDWRK.position = p;
    KRDWRK.hash = krd_bin_word(p + KRDWRK.NPW + BIN_HASH);
    found = true;
    return true;
}

}  // namespace

std::string_view krd_head(std::string_view s, int32_t n) {
    return s.substr(0, static_cast<std::size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(s.size()))));
}

bool krd_stored_path_equals(std::span<const int32_t> words, int32_t npw, std::string_view path, int32_t npath) {
    // The stored text as WRDTXT gives it: the characters of at most npw
    // words, blanks after them, at most kBinPathMax characters.
    const std::string_view want = krd_head(path, npath);
    if (static_cast<int64_t>(want.size()) != std::clamp<int64_t>(npath, 0, kBinPathMax)) return false;
    if (BKDATW.NCPWW != 4 || BKDATW.NCPW != 4) {
        FixedText<kBinPathMax> stored;
        WRDTXT(words, stored.span(), npw);
        return krd_head(stored.view(), npath) == want;
    }
    const auto bytes = std::as_bytes(words.first(std::min(words.size(), static_cast<std::size_t>(std::max(npw, 0)))));
    const std::size_t packed = std::min(bytes.size(), want.size());
    if (BKDATW.IBSWAP == 0) {
        if (packed > 0 && std::memcmp(bytes.data(), want.data(), packed) != 0) return false;
    } else {
        for (std::size_t k = 0; k < packed; ++k)
            if (static_cast<char>(bytes[k ^ 3]) != want[k]) return false;
    }
    return want.find_first_not_of(' ', packed) == std::string_view::npos;
}

bool krd_entry_fits(int32_t p, int32_t n) {
    if (p < 1 || n < 1 || n > kBinPathMax) return false;
    return p + krd_words(n) + KBINFX - 1 <= kEntryLastWord;
}

void krd_damaged_directory(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path, int32_t npath,
                           int32_t value) {
    ZFLERR(IFLTAB, kErrDamaged, routine, krd_head(path, npath), npath, " ", value);
    ifl(IFLTAB, IFL_STATUS) = kErrDamaged;
    ifl(IFLTAB, IFL_NPATH) = 0;
    KRDWRK.damaged = true;
}

void krd_set_swap(std::span<int32_t> IFLTAB) { BKDATW.IBSWAP = ifl(IFLTAB, IFL_SWAP) != 0 ? -1 : 0; }

int32_t krd_write_root(std::span<int32_t> IFLTAB, bool keep) {
    return ZPTREC(IFLTAB, ifl_words(IFLTAB, IFL_ROOT, NPERM), NPERM, 1, keep);
}

void krd_work_out_of_range(std::string_view what, int w) {
    write_free(kConsoleOut, " KRD: ", what, " word ", w, " outside the lookup work area");
    ABORT();
}

std::string_view krd_lookup_path() { return krd_head(KRDWRK.path.view(), KRDWRK.npath); }

KrdLookupWalk::KrdLookupWalk(std::span<int32_t> IFLTAB) {
    if (KRDWRK.walk_handle >= 0) return;  // within another walk: that one goes on
    KRDWRK.walk_handle = ifl(IFLTAB, IFL_HANDLE);
    KRDWRK.walk_checked = false;
    mine_ = true;
}

KrdLookupWalk::~KrdLookupWalk() {
    if (!mine_) return;
    KRDWRK.walk_handle = -1;
    KRDWRK.walk_checked = false;
}

void ZHASH(std::string_view path, int32_t NPATH, int32_t max_hash, int32_t& hash) {
    int nb = 14;
    for (int n = 9; n <= 13; ++n) {
        if (max_hash <= (1 << n)) {
            nb = n;
            break;
        }
    }
    const uint32_t mask = (uint32_t{1} << nb) - 1;
    uint32_t value = 0;
    if (NPATH >= 1 && NPATH <= kBinPathMax) {
        // The exclusive-or of the chunks, byte by byte: byte i begins at bit
        // 8i, at offset 8i mod nb of its chunk, and its bits past the chunk's
        // end fall at the start of the next chunk, which goes into the same
        // value; so its part is its bits rotated right by that offset within
        // nb bits. A pathname of the length and chunk size of the last one
        // hashed (the blocks of a series differ in their date) takes the last
        // value with the parts of the bytes that differ exchanged.
        const auto width = static_cast<unsigned>(nb);
        const auto part = [width, mask](unsigned code, unsigned offset) {
            const uint32_t x = code << (width - 8);
            return offset == 0 ? x : ((x >> offset) | (x << (width - offset))) & mask;
        };
        const auto n = static_cast<std::size_t>(NPATH);
        const auto byte_at = [&](std::size_t i) {
            return static_cast<unsigned char>(i < path.size() ? path[i] : ' ');
        };
        KrdHashMemo& memo = KRDWRK.hash_memo;
        if (memo.nb == nb && memo.npath == NPATH) {
            value = memo.value;
            const auto exchange = [&](std::size_t i, unsigned char c) {
                if (c == memo.bytes[i]) return;
                value ^= part(static_cast<unsigned>(c ^ memo.bytes[i]), static_cast<unsigned>(8 * i % width));
                memo.bytes[i] = c;
            };
            std::size_t i = 0;
            if (path.size() >= n) {
                // Eight bytes at a time past the equal ones.
                for (; i + 8 <= n; i += 8) {
                    uint64_t now = 0, last = 0;
                    std::memcpy(&now, path.data() + i, 8);
                    std::memcpy(&last, memo.bytes.data() + i, 8);
                    if (now == last) continue;
                    for (std::size_t k = i; k < i + 8; ++k) exchange(k, byte_at(k));
                }
            }
            for (; i < n; ++i) exchange(i, byte_at(i));
        } else {
            unsigned offset = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned char c = byte_at(i);
                value ^= part(c, offset);
                memo.bytes[i] = c;
                offset += 8;
                if (offset >= width) offset -= width;
            }
            memo.nb = nb;
            memo.npath = NPATH;
        }
        memo.value = value;
    } else {
        uint32_t bits = 0;  // bits not yet cut into chunks, at most nb + 7 of them
        int nbits = 0;
        for (int32_t i = 0; i < NPATH; ++i) {
            const auto code = static_cast<std::size_t>(i) < path.size()
                                  ? static_cast<unsigned char>(path[static_cast<std::size_t>(i)])
                                  : static_cast<unsigned char>(' ');
            bits = (bits << 8) | code;
            nbits += 8;
            while (nbits >= nb) {
                nbits -= nb;
                value ^= (bits >> nbits) & mask;
                bits &= (uint32_t{1} << nbits) - 1;
            }
        }
        if (nbits > 0) value ^= (bits << (nb - nbits)) & mask;  // the last chunk filled out with zeros
    }
    hash = static_cast<int32_t>(value % static_cast<uint32_t>(std::max(max_hash, 1))) + 1;
    if (KRDSET.MLEVEL >= kLvLookupTrace) hash_trace(path, NPATH, max_hash, hash);
}

int32_t krd_path_hash(std::string_view path, int32_t npath, int32_t max_hash, bool* collection) {
    int32_t hash = 0;
    bool member = false;
    // Only a pathname with a bar may be a collection member.
    if (krd_head(path, npath).find('|') != std::string_view::npos) {
        FixedText<400> representative;
        ZCOLKY(path, npath, representative.span(), member);
        if (member) ZHASH(representative.view(), npath, max_hash, hash);
    }
    if (!member) ZHASH(path, npath, max_hash, hash);
    if (collection != nullptr) *collection = member;
    return hash;
}

int32_t krd_stored_path_hash(std::span<const int32_t> words, int32_t npath, int32_t max_hash) {
    if (npath < 1 || npath > kBinPathMax) return 0;
    FixedText<kBinPathMax> text;
    WRDTXT(words, text.span(), krd_words(npath));
    return krd_path_hash(text.view(), npath, max_hash);
}

void ZCOLKY(std::string_view path, int32_t NPATH, std::span<char> representative, bool& is_collection) {
    const std::string_view text = krd_head(path, NPATH);
    const std::size_t bar = text.find('|');
    const std::size_t c = text.find("/C:");
    is_collection = bar != std::string_view::npos && c != std::string_view::npos && bar == c + 9;
    if (!is_collection) return;
    std::fill(representative.begin(), representative.end(), ' ');
    std::copy_n(text.begin(), std::min(text.size(), representative.size()), representative.begin());
    for (std::size_t i = c + 3; i < c + 9 && i < representative.size(); ++i) representative[i] = 'X';
}

void ZCHECK(std::span<int32_t> IFLTAB, std::span<char> path, int32_t& NPATH, int32_t& NUHEAD, int32_t& NDATA,
            bool& found) {
    found = false;
    NUHEAD = 0;
    NDATA = 0;
    KRDWRK.damaged = false;
    KRDWRK.converted = false;
    KRDWRK.deleted.clear();
    const std::string_view given(path.data(), path.size());
    if (KRDSET.MLEVEL >= kLvLookupTrace) entry_trace(IFLTAB, given, NPATH);
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZCHECK", " ", 0, " ", 0);
        return;
    }
    krd_set_swap(IFLTAB);
    if (KRDSET.buffered_write) {
        krd_blank();
        krd_msg("(A,A)", " -----KRD---ZCHECK:  **** ERROR;  Uncompleted", " Buffered Write ****");
        krd_msg("(A,A)", " (All Buffered Writes MUST be", " Completed prior to any other KRD call.)");
        krd_blank();
        ZERLOG(IFLTAB, kErrUnfinished, "ZCHECK", " ");
        return;
    }
    // A too-long pathname or a damaged directory concerns one lookup only.
    int32_t& status_word = ifl(IFLTAB, IFL_STATUS);
    if (status_word == kErrPathTooLong || status_word == kErrDamaged) status_word = 0;

    if (NPATH < 1) return;
    // The sizing words the lookup hashes and scans with: the file's own.
    const auto sizes_sound = [&] {
        const int fault = krd_root_sizes_fault(IFLTAB);
        if (fault == 0) return true;
        damaged_directory(IFLTAB, given, NPATH, root(IFLTAB, fault));
        exit_trace(IFLTAB, false);
        return false;
    };
    if (!sizes_sound()) return;
    if (NPATH > KMXPTH || krd_words(NPATH) + KBINFX + 3 > root(IFLTAB, ROOT_BINSIZE)) {
        too_long_report(given, NPATH);
        status_word = kErrPathTooLong;
        return;
    }

    KRDWRK.passed = 0;
    clean_path(path, NPATH);
    set_work_path(krd_head(given, NPATH));
    KRDWRK.npath = NPATH;
    // The first "/~" of the pathname.
    const std::string_view used = krd_lookup_path();
    std::size_t tilde = std::string_view::npos;
    for (std::size_t t = used.find('~'); t != std::string_view::npos; t = used.find('~', t + 1)) {
        if (t >= 1 && used[t - 1] == '/') {
            tilde = t - 1;
            break;
        }
    }
    if (tilde != std::string_view::npos && tilde >= 5) {
        FixedText<400> converted;
        int32_t minutes = 0;
        int status = 0;
        ZIRBLK(krd_lookup_path(), converted.span(), minutes, 1, status);
        if (status == 0) {
            set_work_path(converted.view());
            NPATH = NBLAST(converted.view());
            KRDWRK.npath = NPATH;
            KRDWRK.converted = true;
        }
    }
    set_last_path(krd_lookup_path());
    KRDWRK.NPW = krd_words(NPATH);
    const std::string_view work = krd_lookup_path();

    const auto finish_found = [&]() {
        const int32_t p = KRDWRK.position;
        const int32_t npw = KRDWRK.NPW;
        NUHEAD = krd_bin_word(p + npw + BIN_NUHEAD);
        NDATA = krd_bin_word(p + npw + BIN_NDATA);
        ifl(IFLTAB, IFL_INFADR) = krd_bin_word(p + npw + BIN_INFADR);
        ifl(IFLTAB, IFL_DTYPE) = krd_bin_word(p + npw + BIN_DTYPE);
        ifl(IFLTAB, IFL_BINADR) = KRDWRK.bin_address;
        ifl(IFLTAB, IFL_BINPOS) = p;
        ifl(IFLTAB, IFL_NUHEAD) = NUHEAD;
        ifl(IFLTAB, IFL_NDATA) = NDATA;
        KRDWRK.bin_exists = true;
        cache_lookup(IFLTAB, true, work, NPATH);
        found = true;
        if (ifl(IFLTAB, IFL_INFADR) > root(IFLTAB, ROOT_FSIZE) && !krd_update_running(IFLTAB)) ZRDPRM(IFLTAB, false);
    };

    krd_see_other_updates(IFLTAB);
    bool cached_found = false;
    if (use_cache(IFLTAB, work, NPATH, cached_found)) {
        if (cached_found) {
            NUHEAD = ifl(IFLTAB, IFL_NUHEAD);
            NDATA = ifl(IFLTAB, IFL_NDATA);
            found = true;
        }
        exit_trace(IFLTAB, found);
        return;
    }

    // Other processes: ZCKMUL, and in multi-user access the root read again
    // and the file flushed. A walk makes the checks at its first lookup and
    // at a lookup that finds nothing, which then looks once more.
    const auto check_others = [&] {
        if (krd_update_running(IFLTAB)) return;
        ZCKMUL(IFLTAB);
        if (ifl(IFLTAB, IFL_KMULT) == kAccessShared) {
            ZRDPRM(IFLTAB, false);
            int32_t flushed = 0;
            ZFLSHD(ifl(IFLTAB, IFL_HANDLE), flushed);
        }
    };
    const bool walking = KRDWRK.walk_handle == ifl(IFLTAB, IFL_HANDLE) && KRDSET.MLEVEL < kLvOpenTrace;
    bool checked = !walking || !KRDWRK.walk_checked;
    if (checked) check_others();
    if (walking) KRDWRK.walk_checked = true;

    Scan result = Scan::NotFound;
    for (;;) {
        KRDWRK.bin_exists = false;
        KRDWRK.position = 1;
        KRDWRK.bin_address = 0;
        // The root may have been read again meanwhile.
        if (!sizes_sound()) return;
        hash_of(IFLTAB, work, NPATH);

        const int32_t address = first_bin(IFLTAB, work, NPATH);
        result = Scan::NotFound;
        if (address < 0) result = Scan::Stop;
        else if (address > 0) result = scan_bins(IFLTAB, address, work, NPATH);
        if (result != Scan::NotFound || checked) break;
        checked = true;
        check_others();
        KRDWRK.passed = 0;
        KRDWRK.deleted.clear();
    }

    if (result == Scan::Found) finish_found();
    else if (result == Scan::NotFound) cache_lookup(IFLTAB, false, work, NPATH);
    exit_trace(IFLTAB, found);
}
