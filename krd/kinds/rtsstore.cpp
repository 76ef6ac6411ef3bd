/*
 * Stores a span of regular-interval values as a chain of block records, one per calendar period.
 * ZSRTSX checks the arguments, fixes the interval, start and compression settings in a Store, and
 * then calls Store::block once per period. Each call reads the stored block if needed, merges the
 * new values, compresses the result if asked, and writes it. Store::NSTART carries the position in
 * the caller's values from block to block, and KRDSET and KRDWSET carry settings to the writers,
 * so they are reset on the way out. The blocks of one call form a single update: if one fails,
 * none is kept. The krd_rts_ helpers are shared with the reader.
 */
#include "krd/kinds/rtsstore.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "krd/kinds/blockcal.h"
#include "krd/kinds/compress.h"
#include "krd/kinds/movbk.h"
#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/physio.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/timewin.h"
#include "support/units.h"

namespace {

using PathText = FixedText<400>;

// Turns a 1-based position, as used for block words and values throughout, into a 0-based index; k
// must be at least 1.
std::size_t at(int64_t k) { return static_cast<std::size_t>(k - 1); }

void pathname_line(std::string_view path) { krd_msg("(A,A)", " Pathname: ", trimmed(path)); }

// A notice of the store: its line, then the pathname, at the given level.
void notice(int32_t level, std::string_view text, std::string_view path) {
    if (KRDSET.MLEVEL < level) return;
    krd_msg("(A)", text);
    pathname_line(path);
}

// Words of a block of N values in its layout.
int64_t layout_words(int64_t N, bool dbl, bool flg) { return dbl && flg ? 3 * N : (dbl || flg ? 2 * N : N); }

// Value k (1-based) of a block held in words, in its layout.
double block_value(std::span<const int32_t> blk, int64_t k, bool dbl, bool flg) {
    // Doubles take two words each from the start of the block, so value k begins at word 2k-1
    // whether or not flags follow: value 3 is in words 5 and 6. Singles with flags alternate value
    // and flag, so value 3 is in word 5 and its flag in word 6.
    if (dbl) return krd_get_double(blk, static_cast<std::size_t>(2 * k - 1));
    return krd_real(blk[at(flg ? 2 * k - 1 : k)]);
}

// The comparison is exact, and it stops at the first value that is not the missing value. The
// block must be in memory order, not in the file's order for doubles.
bool all_missing(std::span<const int32_t> blk, int64_t N, bool dbl, bool flg) {
    for (int64_t k = 1; k <= N; ++k)
        if (block_value(blk, k, dbl, flg) != static_cast<double>(kKrdMissing)) return false;
    return true;
}

// The per-write settings the store hands to the directory writers.
void reset_writer_settings() {
    KRDSET.data_type = 0;
    KRDSET.quality = 0;
    KRDSET.series_word = 0;
    KRDWSET.logical_ndata = -1;
}

// Work areas of one block's store (nothing in them outlives it): the single
// values handed to and taken from compression, and the compression header
// of the block being stored.
std::array<float, kTsbufWords> REALS;
// Used twice for a compressed block: first for the stored header while the old values are
// uncompressed, then for the new header that compression produces. The old header must therefore
// be finished with before compress() runs.
std::array<int32_t, kRtsCompHeadWords> CHEAD;

constexpr std::string_view kTitle = " *****KRD*** ZSRTS:  ERROR  - ";

// One regular store: the checked arguments and the state carried from block
// to block.
struct Store {
    // The spans and views here refer to the caller's arrays and are not copies, so a Store must
    // not outlive the call that made it.
    std::span<int32_t> IFLTAB;
    std::string_view path;  // the caller's pathname, up to its last non-blank
    int32_t NVALS;
    bool doubles_given;
    std::span<const float> values;
    std::span<const double> dvalues;
    std::span<const int32_t> flags;
    bool flags_given;
    std::string_view units, type;
    std::span<const int32_t> uhead;
    // Zero or more replaces the user header, with 0 leaving it empty; a negative count keeps the
    // one that is stored.
    int32_t NUHEAD;
    std::span<const double> coords;
    int32_t ncoords;
    std::span<const int32_t> descr;
    int32_t ndescr;
    int32_t IPLAN;
    int32_t JCOMP;
    bool protect;  // "PROT" as it was at the start

    RtsParts parts{};
    FixedText<64> ename{};  // the interval's standard name
    int32_t interval = 0;
    // The method found for the pathname in the file's own settings. It is the last choice in
    // block(), after the caller's method and that of the stored block.
    int32_t file_method = 0;
    float base = 0.0f;
    bool base_given = false;
    bool two_byte = false;
    int32_t precision = 0;
    // Start of the span after adjustment to a standard time. ISTIME is in minutes of day JULS, and
    // midnight is 1440 of the day that ends, not 0 of the next.
    int32_t JULS = 0, ISTIME = 0, offset = 0;
    // 1-based position in the caller's values of the next one to store. It must move past the
    // values of each block, also when the block is refused, because the loop over the blocks ends
    // by it.
    int32_t NSTART = 1;
    // Blocks stored, with their versions: named as written once the update
    // that wrote them has ended with its words in the file.
    std::vector<std::pair<std::string, int32_t>> stored{};

    int32_t error_word() { return ifl(IFLTAB, IFL_STATUS); }
    // Logs the failure and hands the same status back, so that a caller can report and return in
    // one statement.
    int32_t fail(int32_t status) {
        krd_rts_error(std::string(kTitle) + "UNABLE TO  STORE DATA", fmt("(A,I8)", " Status: ", status), path);
        return status;
    }
    int32_t block(int32_t JULSD, int32_t next, int32_t year, int32_t month, int32_t day, int32_t JULE,
                  int32_t ENDBLK, bool& go_on);
    void build_header(std::array<int32_t, kRtsHeadWords>& ih);
};

// Fills the internal header, leaving zeros wherever nothing is given. Indexes are 0-based here
// while the text and double helpers count from 1, so coordinate i starts at word 13+2i, which is
// ih[12+2i].
void Store::build_header(std::array<int32_t, kRtsHeadWords>& ih) {
    ih.fill(0);
    ih[0] = offset;
    krd_rts_put_text(IFLTAB, ih, kRtsUnitsChar, kRtsUnitsLength, units.substr(0, std::min<std::size_t>(units.size(), 20)));
    krd_rts_put_text(IFLTAB, ih, kRtsTypeChar, kRtsTypeLength, type.substr(0, std::min<std::size_t>(type.size(), 20)));
    ih[5] = KRDSET.zone;
    krd_rts_put_text(IFLTAB, ih, kRtsZoneChar, kRtsZoneLength, KRDSET.zone_text.view());
    // The count is held to the array's real size and to the three places in the header, so a count
    // that is too large or negative cannot reach outside either.
    const auto nc = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(ncoords, static_cast<int64_t>(coords.size())), 0, 3));
    for (int32_t i = 0; i < nc; ++i) krd_put_double(ih, static_cast<std::size_t>(13 + 2 * i), coords[static_cast<std::size_t>(i)]);
    // Only the coordinates set are brought to the file's order: two coordinates convert words 13
    // to 16 and leave 17 and 18 at zero.
    krd_rts_double_order(IFLTAB, std::span<int32_t>(ih).subspan(12, 6), 2 * nc);
    const auto nd = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(ndescr, static_cast<int64_t>(descr.size())), 0, 6));
    for (int32_t i = 0; i < nd; ++i) ih[static_cast<std::size_t>(18 + i)] = descr[static_cast<std::size_t>(i)];
}

// Stores the part of the span that falls into the block starting at day
// JULSD (positions counted from there) and ending at day `next`. Returns 0
// or the status that ends the call; go_on false when the block was the last.
int32_t Store::block(int32_t JULSD, int32_t next, int32_t year, int32_t month, int32_t day, int32_t JULE,
                     int32_t ENDBLK, bool& go_on) {
    // Set first so that every early return with a failure also ends the loop over the blocks.
    go_on = false;
    FixedText<12> date;
    if (!krd_rts_block_date(year, month, day, date)) {
        krd_rts_error(std::string(kTitle) + "UNABLE TO GENERATE BLOCK DATE",
                      fmt("(A,A12,3X,3I8)", " Date: ", date.view(), year, month, day), path);
        return kStoreDate;
    }
    PathText bpath;
    int32_t npath = 0;
    // The block's pathname takes the caller's parts except for the date of the block as D part and
    // the standard interval name as E part. Stores of the same series therefore meet in the same
    // records however the caller wrote the interval.
    ZPFORM(parts.text(0), parts.text(1), parts.text(2), date.trimmed(), ename.trimmed(), parts.text(5), bpath.span(),
           npath);
    // Number of intervals between 00:00 of the block's first day and 00:00 of the next block's.
    // With 60 minutes and 31 days that is 744. The merge, the compression and the size checks all
    // rest on this count.
    const int64_t N = INTCNT(interval, 0, JULSD, 0, next, 0);
    const bool mlev8 = KRDSET.MLEVEL >= kLvSeriesDetail;

    // Values covering the whole block with plain replacement need not see it.
    const bool bypass = JULS < JULSD && JULE > next && IPLAN == kRtsReplace && !KRDSET.quality_protect &&
                        !KRDSET.tolerance_on;
    if (bypass && mlev8) krd_msg("(T10,A)", "Bypass Read because time window spans entire block");

    int32_t nu = 0, nd = 0;
    bool found = false;
    ZCHECK(IFLTAB, bpath.span(), npath, nu, nd, found);
    if (error_word() != 0) return fail(error_word());
    const std::string_view bshown = krd_head(bpath.view(), npath);
    const int32_t npw = krd_words(npath);
    // The INFO words follow the pathname in the entry, so they are reached past its length in
    // words. The lambda reads the current entry on each call: after the record is created or
    // rewritten, the same names give the new addresses.
    const auto info = [npw](int k) -> int32_t& { return krd_info_word(npw + k); };

    bool stored_double = false, stored_flags = false, foreign = false;
    int32_t stored_method = 0, stored_nihead = 0, stored_nuhead = 0;
    if (found) {
        // The record's INFO block, and the space it gives, as a write must
        // find them: the values may be written there in place.
        if (!krd_entry_info_for_write(IFLTAB, "ZSRTSX", bshown, npath))
            return fail(error_word() != 0 ? error_word() : kErrDamaged);
        stored_double = info(INF_DTYPE) == kRtsDouble;
        stored_method = info(INF_SERIES);
        stored_flags = info(INF_QUAL) > 0;
        stored_nihead = info(INF_NIHEAD);
        stored_nuhead = std::max(info(INF_NUHEAD), 0);
        // A record that is not a block of this layout is not merged into.
        const bool is_series = info(INF_DTYPE) == kRtsSingle || info(INF_DTYPE) == kRtsDouble;
        // An uncompressed block must have exactly the words its layout calls for: 744 singles with
        // flags need 1488. The length of a compressed block depends on its values, so it cannot be
        // tested this way.
        const bool sized = stored_method > 0 || info(INF_NDATA) == layout_words(N, stored_double, stored_flags);
        foreign = !is_series || !sized;
        // A block holds the values of its period: another logical count
        // cannot be right, and a read would follow it.
        if (!foreign && info(INF_NLDATA) != N) {
            krd_damaged_directory(IFLTAB, "ZSRTSX", bshown, npath, info(INF_NLDATA));
            return fail(kErrDamaged);
        }
    }
    if (mlev8) {
        krd_msg("(T10,A,A2,A,A)", "After ZCHECK, Record found:", krd_tf(found), "  Pathname: ", bshown);
        if (found) krd_msg("(T10,A,I5,A,I4)", "Number of data:", nd, "  Header length:", nu);
    }

    // Compression method of this block.
    int32_t W = JCOMP != 0 ? JCOMP : (stored_method != 0 ? stored_method : file_method);
    // The areas for the single values and for the compressed words each hold kTsbufWords, so a
    // longer block is stored uncompressed after a warning instead of failing.
    if (W != 0 && N > static_cast<int64_t>(kTsbufWords)) {
        notice(kLvWarning, " -----KRD---ZSRTSX:  Unable to compress data with this time interval;", bshown);
        W = 0;
    }
    // Doubles and flags are never compressed; neither is a block that stays
    // double because the stored one is.
    if (doubles_given || flags_given || stored_flags || stored_double || W < 0) W = 0;

    // The stored values can be overwritten where they lie only if nothing about the record
    // changes: same layout, no compression, same user header length or the header kept, and plain
    // replacement. Any other plan has to look at the old values, which the in-place way does not
    // load into blk.
    const bool in_place = found && stored_method == 0 && W == 0 && flags_given == stored_flags && !doubles_given &&
                          !stored_double && IPLAN == kRtsReplace && (NUHEAD == stored_nuhead || NUHEAD == -1) &&
                          stored_nihead == kRtsHeadWords && !(KRDSET.quality_protect && stored_flags);

    // The stored block must take the new values' kind.
    if (found) {
        bool differs = foreign;
        if (foreign) {
        } else if (stored_flags) differs = flags_given ? doubles_given != stored_double : doubles_given || stored_double;
        else if (flags_given) differs = doubles_given || stored_double;
        if (differs) {
            krd_rts_error(std::string(kTitle) + "Attempting  to store",
                          std::vector<std::string>{" a different type of data set than what already exists."}, path);
            return kMergeBadType;
        }
    }

    // The new layout is the wider of the two, so a stored block keeps its flags or its double
    // precision when the new values lack them.
    const bool dbl = doubles_given || stored_double;
    const bool flg = flags_given || stored_flags;
    const int64_t words = layout_words(N, dbl, flg);
    if (words > static_cast<int64_t>(kTsbufWords)) {
        krd_rts_error(std::string(kTitle) + "Insufficent internal memory to store data", fmt("(A,I8)", " NVALS: ", NVALS),
                      path);
        return kStoreMemory;
    }
    // A view of the shared buffer, not a copy: what is read into TSBUF.buf() below appears in blk
    // at once. The size was tested just above, before this view is taken.
    const std::span<int32_t> blk = TSBUF.buf().first(static_cast<std::size_t>(std::max<int64_t>(words, 0)));
    const int32_t data_address = found ? info(INF_DATADR) : 0;

    if (!in_place) {
        if (found && !bypass) {
            const int32_t ndata = info(INF_NDATA);
            if (stored_method > 0) {
                // Uncompress the stored block into single values.
                const int32_t nchead = info(INF_NCHEAD);
                // The status starts as an error so that a header or data length out of range,
                // which skips the reading, fails the same test as an uncompression that went
                // wrong.
                int32_t nv = 0, ust = kUncHeaderLength;
                int32_t ndl = ndata;
                if (nchead >= 1 && nchead <= kRtsCompHeadWords && ndata >= 1 && ndata <= static_cast<int32_t>(kTsbufWords)) {
                    ZGTREC(IFLTAB, CHEAD, nchead, info(INF_CHADR), false);
                    ZGTREC(IFLTAB, TSBUF.second(), ndata, data_address, false);
                    if (error_word() != 0) return fail(error_word());
                    ZUNCMP(REALS, static_cast<int32_t>(kTsbufWords), 1, nv, TSBUF.second(), ndl,
                           static_cast<int32_t>(kTsbufWords), CHEAD, nchead, ust);
                }
                // The count must match as well as the status, because the loop below copies N
                // values and a shorter result would leave old contents of REALS in the block.
                if (ust != 0 || nv != N) {
                    if (KRDSET.MLEVEL >= kLvError) {
                        krd_blank();
                        krd_msg("(A)", " *** ERROR:  ZSRTSX;  Illegal Data compression scheme");
                        krd_msg("(A,I6,A)", " Setting:", W, ";  Min Allowed: 0,  Max: 5");
                    }
                    return kStoreScheme;
                }
                for (int64_t k = 1; k <= N; ++k) blk[at(k)] = krd_word(REALS[at(k)]);
            } else {
                if (ndata > static_cast<int32_t>(kTsbufWords)) {
                    krd_rts_error(std::string(kTitle) + "Insufficent internal memory to store data",
                                  fmt("(A,I8)", " NVALS: ", NVALS), path);
                    return kStoreMemory;
                }
                ZGTREC(IFLTAB, TSBUF.buf(), ndata, data_address, false);
                if (error_word() != 0) return fail(error_word());
                // The file may hold the two words of a double in the other order; they are
                // exchanged before any value is looked at.
                if (stored_double) krd_rts_double_order(IFLTAB, blk, static_cast<int32_t>(2 * N));
            }
            // Bring the stored block to the new layout.
            if (!flags_given && !stored_flags && doubles_given && !stored_double) {
                // Widening is done within the same buffer, from the last value back. With N = 3,
                // value 3 goes to words 5 and 6, then value 2 to words 3 and 4. Going forward,
                // value 1 would overwrite word 2 before value 2 had been moved.
                for (int64_t k = N; k >= 1; --k)
                    krd_put_double(blk, static_cast<std::size_t>(2 * k - 1), krd_real(blk[at(k)]));
            } else if (flags_given && !stored_flags) {
                // Back to front for the same reason: each value moves from word k to word 2k-1,
                // and the word after it gets flag 0. Only singles come here, since the check of
                // kinds has turned away doubles.
                for (int64_t k = N; k >= 1; --k) {
                    const int32_t v = blk[at(k)];
                    blk[at(2 * k - 1)] = v;
                    blk[at(2 * k)] = 0;
                }
            }
        } else {
            // A new block, or one the values cover entirely: all missing.
            std::fill(blk.begin(), blk.end(), 0);
            // Values the span does not reach must read as missing, so the missing value is set at
            // each value position. The flags keep the 0 from the fill above.
            for (int64_t k = 1; k <= N; ++k) {
                if (dbl) krd_put_double(blk, static_cast<std::size_t>(2 * k - 1), static_cast<double>(kKrdMissing));
                else blk[at(flg ? 2 * k - 1 : k)] = krd_word(kKrdMissing);
            }
        }

        int32_t st = 0;
        // A plan that is neither of the two about missing values merges as a replacement. This
        // includes kRtsDropMissing, whose extra work is done after the merge.
        const int32_t mode = IPLAN == kRtsFillMissing ? kMergeFillMissing
                             : IPLAN == kRtsKeepMissing ? kMergeSkipMissing
                                                        : kMergeReplace;
        ZMOVBK(values, dvalues, doubles_given, dbl, flags, flags_given, flg, NSTART, NVALS, JULS, ISTIME, interval, blk,
               static_cast<int32_t>(N), JULSD, st, mode);
        // Codes up to 9 do not stop the store; only higher ones end the call.
        if (st > 9) return fail(st);
    }

    // Compression.
    int32_t nchead = 0, nrb = 0;
    if (W > 0) {
        if (W > kCompMaxMethod) {
            if (KRDSET.MLEVEL >= kLvError) {
                krd_blank();
                krd_msg("(A)", " *** ERROR:  ZSRTSX;  Illegal Data compression scheme");
                krd_msg("(A,I6,A)", " Setting:", W, ";  Min Allowed: 0,  Max: 5");
            }
            return kStoreScheme;
        }
        // Precision matters only to methods that contain the delta bit, so a value out of range
        // passes unnoticed with the others.
        if ((W & kCompDelta) != 0 && (precision < -6 || precision > 6)) {
            if (KRDSET.MLEVEL >= kLvError) {
                krd_blank();
                krd_msg("(A)", " *** ERROR:  ZSRTSX;  Illegal Data Compression Precision Value");
                krd_msg("(A,I6,A)", " Value:", precision, ";  Min Allowed: -6,  Max: 6");
            }
            return kStorePrecision;
        }
        // Compression works from this copy and writes to the second buffer. The block in blk stays
        // whole, so it can still be written uncompressed if compression fails.
        for (int64_t k = 1; k <= N; ++k) REALS[at(k)] = krd_real(blk[at(k)]);
        int32_t cst = 0;
        const auto compress = [&](int32_t method) {
            // Fresh copies for each attempt, so that a second try starts from the same settings as
            // the first.
            float b = base;
            int32_t dsize = two_byte ? 2 : 0;
            ZCMPRS(std::span<const float>(REALS).first(static_cast<std::size_t>(N)), static_cast<int32_t>(N), method, b,
                   base_given, dsize, precision, TSBUF.second(), nrb, static_cast<int32_t>(kTsbufWords), CHEAD, nchead,
                   kRtsCompHeadWords, cst);
            if (KRDSET.MLEVEL >= kLvBlockTrace)
                krd_msg("(T5,A,I6,A,I6,A,I6)", "Compression;  NRB:", nrb, "  NCHEAD:", nchead, ", STATUS:", cst);
        };
        compress(W);
        // Methods 3 and 5 get a second chance with repeat compression alone before compression is
        // given up.
        if (cst != 0 && (W == 3 || W == 5)) {
            W = kCompRepeat;
            compress(W);
        }
        // Compression must also save space: with N = 744 and a header of 30 words, 713 data words
        // are accepted and 714 are not. In that last case the compression status is 0 and the
        // warning shows -1.
        if (cst != 0 || nrb < 1 || nchead + nrb >= N) {
            if (KRDSET.MLEVEL >= kLvWarning) {
                krd_msg("(A,I6)", " -----KRD---ZSRTSX;  WARNING:  Unable to Compress Data.  Status:", cst != 0 ? cst : -1);
                pathname_line(bshown);
            }
            W = 0;
            nchead = 0;
        }
    }

    std::array<int32_t, kRtsHeadWords> ih{};
    build_header(ih);
    // These settings describe the record to the writers, so they must be in place before ZNWRIT or
    // ZOWRIT is called. They are cleared again as soon as the block is written or skipped, so that
    // they do not apply to a later record.
    KRDSET.series_word = W;
    KRDSET.quality = flg ? 1 : 0;
    KRDSET.data_type = dbl ? kRtsDouble : kRtsSingle;
    KRDWSET.logical_ndata = static_cast<int32_t>(N);
    std::vector<int32_t> uwork;
    if (NUHEAD >= 0) uwork.assign(uhead.begin(), uhead.begin() + std::min<std::ptrdiff_t>(NUHEAD, std::ssize(uhead)));
    else if (found) uwork.assign(static_cast<std::size_t>(stored_nuhead), 0);
    const auto nuh = static_cast<int32_t>(uwork.size());
    const int32_t ndata_new = W > 0 ? nrb : static_cast<int32_t>(words);

    // A block that does not exist yet and would hold nothing but missing values is not created.
    // The test applies only without flags and when the block is to be stored uncompressed.
    if (IPLAN == kRtsDropMissing && !found && W == 0 && !flg && all_missing(blk, N, dbl, flg)) {
        notice(kLvWriteLog, " -----KRD---ZSRTS: All values set to missing", bshown);
        reset_writer_settings();
        go_on = NSTART <= NVALS && ENDBLK >= next;
        return 0;
    }

    ifl(IFLTAB, IFL_NEVERW) = root(IFLTAB, ROOT_FSIZE);
    if (!found) {
        ZNWRIT(IFLTAB, bshown, npath, kRtsHeadWords, nchead, nuh, ndata_new);
    } else {
        const auto refuse = [&] {
            notice(kLvWarning, " -----KRD---ZSRTSX:  Write Protection for Existing Record (no data written)", bshown);
            reset_writer_settings();
            // Values left to the in-place update are skipped all the same.
            if (in_place) {
                // Without an in-place update, the merge has already counted these values. Here
                // they are skipped by arithmetic: with N = 24, NVALS = 30, NSTART = 1 and a start
                // at block position 3, the smaller of 30 and 22 is taken, so NSTART becomes 23.
                const int64_t NPOS = INTCNT(interval, 0, JULSD, 0, JULS, ISTIME) + NSTART - 1;
                NSTART += static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(NVALS - NSTART + 1, N - NPOS + 1)));
            }
            // A refused block is not a failure: the call returns 0 and the following blocks are
            // still stored.
            go_on = NSTART <= NVALS && ENDBLK >= next;
            return 0;
        };
        if (protect) return refuse();
        if (stored_flags && !flags_given) {
            if (KRDSET.quality_protect) return refuse();
            notice(kLvWriteLog, " -----KRD---ZSRTS: Caution:  Writing data without flags to an existing data set that has flags.",
                   bshown);
        }
        if (flags_given && !stored_flags)
            notice(kLvWriteLog, " -----KRD---ZSRTS: Caution:  Writing flags to an existing data set that does not have flags.",
                   bshown);
        // The stored user header is kept: read it before the record may move.
        if (NUHEAD < 0 && nuh > 0) {
            ZGTREC(IFLTAB, uwork, nuh, info(INF_UHADR), false);
            if (error_word() != 0) return fail(error_word());
        }
        // In place the record keeps its space and addresses, and the INFO block fetched for
        // writing above still serves the writes below.
        if (!in_place) ZOWRIT(IFLTAB, bshown, npath, kRtsHeadWords, nchead, nuh, ndata_new);
    }
    if (error_word() != 0) return fail(error_word());

    // The internal header is rewritten in both cases, so units, type and coordinates always come
    // from this call. In place this fits because the stored header was required to have the same
    // length.
    ZPTREC(IFLTAB, ih, kRtsHeadWords, info(INF_IHADR), false);
    if (nchead > 0) ZPTREC(IFLTAB, CHEAD, nchead, info(INF_CHADR), false);
    if (nuh > 0 && (!in_place || NUHEAD > 0)) ZPTREC(IFLTAB, uwork, nuh, info(INF_UHADR), false);
    if (in_place) {
        int32_t st = 0;
        ZUPRTS(IFLTAB, JULS, ISTIME, interval, JULSD, NSTART, static_cast<int32_t>(N), NVALS, values, flags, flags_given,
               IPLAN, st);
        reset_writer_settings();
        if (error_word() != 0) return fail(error_word());
        if (st != 0) return fail(kMergeBadStart);
    } else {
        if (W > 0) {
            ZPTREC(IFLTAB, TSBUF.second(), nrb, info(INF_DATADR), false);
        } else {
            // The doubles are turned to the file's order for the write and turned back afterwards,
            // because the test for missing values below reads blk again. Flags behind the doubles
            // lie past word 2N and are left alone.
            if (dbl) krd_rts_double_order(IFLTAB, blk, static_cast<int32_t>(2 * N));
            ZPTREC(IFLTAB, blk, static_cast<int32_t>(words), info(INF_DATADR), false);
            if (dbl) krd_rts_double_order(IFLTAB, blk, static_cast<int32_t>(2 * N));
        }
        reset_writer_settings();
    }
    if (error_word() != 0) return fail(error_word());

    // With this plan the in-place way is ruled out, so blk holds the merged block, old values
    // included. The block is deleted only if nothing but missing values remains, and it is then
    // not listed among the blocks written.
    if (IPLAN == kRtsDropMissing && found && W == 0 && !flg && all_missing(blk, N, dbl, flg)) {
        notice(kLvWriteLog, " -----KRD---ZSRTS: All values set to missing", bshown);
        bool deleted = false;
        ZDELET(IFLTAB, bshown, npath, deleted);
        if (error_word() != 0) return fail(error_word());
    } else {
        stored.emplace_back(bshown, info(INF_VERSION));
    }
    // Goes on only while values are left and the block holding the last value starts no earlier
    // than the next block.
    go_on = NSTART <= NVALS && ENDBLK >= next;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pieces shared with the reader.

bool krd_rts_split(std::string_view path, RtsParts& p) {
    // The length is tested before the first character is looked at, so an empty or blank pathname
    // returns false without touching front().
    const int32_t n = NBLAST(path);
    if (n < 2 || n > KRDLAY.max_path || path.front() != '/') return false;
    int status = 0;
    ZPSPLT(p.part[0].span(), p.length[0], p.part[1].span(), p.length[1], p.part[2].span(), p.length[2],
           p.part[3].span(), p.length[3], p.part[4].span(), p.length[4], p.part[5].span(), p.length[5], path, n,
           status);
    return status == 0;
}

// Turns the texts into a start at a standard time. Returns 0, 1 for a bad date or 2 for a bad
// time; after 2, minutes still holds the rejected value for the caller's message.
int krd_rts_start(std::string_view date, std::string_view time, int32_t interval, int32_t& day, int32_t& minutes,
                  int32_t& offset) {
    offset = 0;
    minutes = 0;
    int status = 0;
    TXTDAY(trimmed(date), day, status);
    if (status != 0) return 1;
    minutes = HHMMIN(time);
    if (minutes < 0 || minutes > kMinutesPerDay) return 2;
    // Midnight belongs to the day that ends: 0000 becomes minute 1440 of the day before, so a
    // value at that time falls into the block of that earlier day.
    if (minutes == 0) {
        --day;
        minutes = kMinutesPerDay;
    }
    INTOFS(day, minutes, interval, 1, offset);
    if (offset < 0) offset = 0;
    return 0;
}

bool krd_rts_block_date(int32_t year, int32_t month, int32_t day, FixedText<12>& text) {
    int count = 0, status = 0;
    calendar_text(year, month, day, kUpperDateStyle, text.span(), count, status);
    return status == 0;
}

int32_t krd_rts_base_day(int32_t day, int32_t interval) {
    constexpr int32_t kWeek = 10080;
    // Weekly blocks are counted from the first day of the week, so that each holds whole weeks. If
    // WEEKDY gives 4, the base is three days earlier; if it gives 1, the day stays. Block start
    // and next start must both pass through here, or the count of values would not fit.
    return interval == kWeek ? day - (WEEKDY(day) - 1) : day;
}

void krd_rts_error(std::string_view title, std::span<const std::string> detail, std::string_view path, bool path_first) {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A)", title);
    if (path_first) pathname_line(path);
    for (const std::string& line : detail) krd_msg("(A)", line);
    if (!path_first) pathname_line(path);
    krd_blank();
}

void krd_rts_double_order(std::span<int32_t> IFLTAB, std::span<int32_t> words, int32_t count) {
    // An exchange of word pairs that undoes itself, so the same call serves before writing and
    // after reading. It does nothing unless the file is marked as needing it, and count is in
    // words, two for each double.
    if (ifl(IFLTAB, IFL_DPSWAP) == 1) ZDPXCH(words, count);
}

void krd_rts_get_text(std::span<int32_t> IFLTAB, std::span<const int32_t> head, int first, int n, std::span<char> text) {
    std::fill(text.begin(), text.end(), ' ');
    // The byte order setting is global while the need for swapping belongs to the file, so it is
    // set for this one conversion and then restored. Storing text does the same.
    const int32_t saved = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    PCKTXT(head, first, std::min<int>(n, static_cast<int>(text.size())), text, 1);
    BKDATW.IBSWAP = saved;
}

void krd_rts_put_text(std::span<int32_t> IFLTAB, std::span<int32_t> head, int first, int n, std::string_view text) {
    FixedText<64> padded(text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(n))));
    const int32_t saved = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    // The whole field of n characters is written, not just the length of the text, so nothing of
    // an earlier text remains behind a shorter one. The 64-character work text sets the upper
    // limit for n.
    TXTPCK(padded.view(), 1, n, head, first);
    BKDATW.IBSWAP = saved;
}

// ---------------------------------------------------------------------------

void ZSRTSX(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
            int32_t NVALS, bool doubles_given, std::span<const float> values, std::span<const double> dvalues,
            std::span<const int32_t> flags, bool flags_given, std::string_view units, std::string_view type,
            std::span<const int32_t> uhead, int32_t NUHEAD, std::span<const double> coords, int32_t ncoords,
            std::span<const int32_t> descr, int32_t ndescr, int32_t IPLAN, int32_t JCOMP, float base,
            bool base_given, bool two_byte, int32_t precision, int32_t& status) {
    status = 0;
    Store s{IFLTAB, trimmed(path), NVALS, doubles_given, values, dvalues, flags, flags_given, units, type,
            uhead, NUHEAD, coords, ncoords, descr, ndescr, IPLAN, JCOMP, KRDSET.write_protect};
    // Write protection holds for one call. Its value has just been copied into the Store, which
    // block() consults, so it can be cleared here whatever happens later.
    KRDSET.write_protect = false;
    KRDSET.quality = 0;
    const bool mlev7 = KRDSET.MLEVEL >= kLvSeriesTrace;

    // The store is one update, also where a block all missing is deleted
    // (the deletion's own end leaves it running); a stop signal waits for
    // its end and for the lines that name its blocks.
    KrdUpdate update(IFLTAB, {.later = true, .whole = true});
    // Every return: the update ends and the one-call settings are reset.
    const auto finish = [&](bool open) {
        KRDSET.tolerance_on = false;
        KRDSET.zone = -1;
        KRDSET.zone_text = "";
        reset_writer_settings();
        // For a file that is not open, only the settings are reset; there is no update to end and
        // no unit to report.
        if (!open) return;
        // Before the store's update began (a failure of its checks), the
        // end is made all the same.
        update.end();
        // Writing the update out at its end can still fail; the blocks are
        // named as written once it has not.
        if (ifl(IFLTAB, IFL_STATUS) == 0 && KRDSET.MLEVEL >= kLvWriteLog) {
            for (const auto& [bshown, version] : s.stored) {
                if (KRDSET.short_log) krd_msg("(A,A)", " --ZWRITE: ", bshown);
                else krd_msg("(A,I5,A,I5,A,2X,A)", " -----KRD---ZWRITE Unit", ifl(IFLTAB, IFL_UNIT), "; Vers.", version, ":", bshown);
            }
        }
        // Ending the update writes to the file and can fail after every block went well, so a
        // status of 0 is looked at again. A status that is already set is kept.
        if (status == 0 && ifl(IFLTAB, IFL_STATUS) != 0) status = s.fail(ifl(IFLTAB, IFL_STATUS));
        if (!mlev7) return;
        if (status == 0) {
            krd_msg("(T10,A,I7,A,I4)", "----- Exit ZSRTS, Number of data values stored:", NVALS, ",  Status:", status);
            krd_blank();
        } else {
            krd_msg("(T10,A,I4)", "----- Exit ZSRTS, Error return; Status:", status);
        }
    };

    // This comes before the other checks because they read the file table, which has meaning only
    // for an open file.
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZSRTSX", " ", 0, " ", 0);
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        finish(false);
        return;
    }
    if (mlev7) {
        krd_msg("(T10,A,I5,A)", "----- Enter ZSRTS for unit", ifl(IFLTAB, IFL_UNIT), " -----");
        krd_msg("(A,A)", "      Path: ", s.path);
        krd_msg("(A,I4)", "      IPLAN: ", IPLAN);
    }
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        status = kStoreReadOnly;
        notice(kLvError, " -----KRD---ZSRTSX:  ERROR;  File has Read Access Only", s.path);
        finish(true);
        return;
    }
    if (!krd_rts_split(path, s.parts)) {
        status = kStorePath;
        krd_rts_error(std::string(kTitle) + "ILLEGAL PATHNAME OR PATHAME LENGTH", fmt("(A,I5)", " Length: ", NBLAST(path)),
                      s.path);
        finish(true);
        return;
    }

    // Compression settings: the caller's, or the file's for the pathname.
    s.base = base;
    s.base_given = base_given;
    s.two_byte = two_byte;
    s.precision = precision;
    // The file is asked only when the caller names no method. The base and precision it returns
    // replace the caller's, and they are used even if block() then prefers the method of a stored
    // block.
    if (JCOMP == 0 && root(IFLTAB, ROOT_COMPLEN) >= 1) {
        const auto& pt = s.parts.part;
        ZGETCI(IFLTAB, pt[0].view(), pt[1].view(), pt[2].view(), pt[3].view(), pt[4].view(), pt[5].view(), s.file_method,
               s.base, s.base_given, s.two_byte, s.precision);
    }

    // The E part must be a regular interval; it is stored under its full name.
    {
        // A copy, because ZINTAB takes a writable text and the original part is still needed for
        // the error message. The first call gives the minutes, and the second turns them back into
        // the standard name.
        FixedText<64> given = s.parts.part[4];
        int32_t per_block = 0;
        int mode = kIntNameToMinutes;
        ZINTAB(s.interval, given.span(), per_block, mode);
        if (mode != 0) {
            status = kStoreInterval;
            krd_rts_error(std::string(kTitle) + "NON-STANDARD TIME INTERVAL",
                          fmt("(A,A,2X,I8)", " Interval: ", s.parts.part[4].view(), 0), s.path);
            finish(true);
            return;
        }
        mode = kIntMinutesToName;
        ZINTAB(s.interval, s.ename.span(), per_block, mode);
    }
    if (NVALS < 1) {
        status = kStoreNoValues;
        krd_rts_error(std::string(kTitle) + "NUMBER OF VALUES TO STORE IS LESS THAN 1", fmt("(A,I8)", " NVALS: ", NVALS),
                      s.path);
        finish(true);
        return;
    }

    // A time pattern is one record, written on its own.
    FixedText<64> dpart = s.parts.part[3];
    // Upper-casing a copy lets "ts-" select a pattern as well, and the pathname of the pattern
    // record is then built with the upper-case form.
    TOUPPR(dpart.span());
    if (dpart.view().starts_with("TS-")) {
        if (doubles_given) {
            status = kStoreReadOnly;
            krd_msg("(A)", " -----KRD---ZSRTSX:  ERROR;  Unable to store time pattern data in double precision.");
            pathname_line(s.path);
            return;
        }
        PathText ppath;
        int32_t npath = 0;
        ZPFORM(s.parts.text(0), s.parts.text(1), s.parts.text(2), dpart.view().substr(0, static_cast<std::size_t>(s.parts.length[3])),
               s.ename.trimmed(), s.parts.text(5), ppath.span(), npath);
        ZSTPAT(IFLTAB, krd_head(ppath.view(), npath), values, NVALS, units, type, uhead, NUHEAD, IPLAN, status);
        return;
    }

    switch (krd_rts_start(date, time, s.interval, s.JULS, s.ISTIME, s.offset)) {
    case 1:
        status = kStoreDate;
        krd_rts_error(std::string(kTitle) + "ILLEGAL STARTING DATE SPECIFIED", fmt("(A,A,3X,I8)", " Date: ", date, s.JULS),
                      s.path);
        finish(true);
        return;
    case 2:
        status = kStoreDate;
        krd_rts_error(std::string(kTitle) + "ILLEGAL STARTING TIME SPECIFIED",
                      fmt("(A,A,3X,I8)", " Time: ", time, s.ISTIME), s.path);
        finish(true);
        return;
    default: break;
    }

    int32_t JULE = 0, IETIME = 0;
    // The first value lies at the start itself, so 24 values end 23 intervals later.
    INTADD(s.interval, 0, NVALS - 1, s.JULS, s.ISTIME, JULE, IETIME);
    const int32_t version = ifl(IFLTAB, IFL_VERSION);
    int32_t year = 0, month = 0, day = 0, kind = 0;
    int32_t ye = 0, me = 0, de = 0, kinde = 0;
    // The block start is found for the first and the last value. The loop steps from the one
    // towards the other, and ENDBLK tells block() when there is no further block to visit.
    ZBLKST(s.JULS, s.interval, year, month, day, kind, version);
    ZBLKST(JULE, s.interval, ye, me, de, kinde, version);
    const int32_t ENDBLK = calendar_day(ye, me, de);
    if (mlev7) {
        krd_msg("(T10,A,I6,A,I7)", "Time Window set.  Interval:", s.interval, "  Number of data values:", NVALS);
        krd_msg("(T10,A,A,A,F12.9)", "Tolerance Set: ", krd_tf(KRDSET.tolerance_on), ",   Tolerance:", KRDSET.tolerance);
    }

    // Begun only after all arguments have passed, so a rejected call has not changed anything in
    // the file.
    update.begin();
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status = s.fail(ifl(IFLTAB, IFL_STATUS));
        finish(true);
        return;
    }

    bool go_on = true;
    for (bool first = true; go_on; first = false) {
        // The blocks before are in the update's hands; their buffers go.
        if (!first) krd_empty_buffers(IFLTAB, 2);
        const int32_t JULSD = krd_rts_base_day(calendar_day(year, month, day), s.interval);
        // The date is kept because ZBLKNX moves year, month and day on to the next block. The
        // pathname needs the calendar date of this block, while positions are counted from JULSD,
        // which can be some days earlier for weekly data.
        const int32_t by = year, bm = month, bd = day;
        int32_t next = 0;
        ZBLKNX(kind, next, year, month, day);
        next = krd_rts_base_day(next, s.interval);
        status = s.block(JULSD, next, by, bm, bd, JULE, ENDBLK, go_on);
        if (status != 0) break;
    }
    // A store that fails after some of its blocks writes none of them, nor
    // names them as written.
    if (status != 0) {
        // The update has to be marked as failed before finish() ends it, and the list is emptied
        // because finish() would otherwise name its blocks as written.
        krd_update_failed(IFLTAB);
        s.stored.clear();
    }
    finish(true);
    if (status != 0) krd_update_dropped(IFLTAB);
}

void ZSRTS(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
           int32_t NVALS, std::span<const float> values, std::span<const int32_t> flags, bool flags_given,
           std::string_view units, std::string_view type, std::span<const int32_t> uhead, int32_t NUHEAD,
           int32_t IPLAN, int32_t JCOMP, float base, bool base_given, bool two_byte, int32_t precision,
           int32_t& status) {
    // Single precision without coordinates or descriptors: the empty spans come with counts of 0,
    // so those header words stay zero.
    ZSRTSX(IFLTAB, path, date, time, NVALS, false, values, {}, flags, flags_given, units, type, uhead, NUHEAD, {}, 0,
           {}, 0, IPLAN, JCOMP, base, base_given, two_byte, precision, status);
}

void ZSRTSP(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
            int32_t NVALS, std::span<const float> values, std::string_view units, std::string_view type,
            int32_t IPLAN, int32_t& status) {
    // A user header count of -1 keeps the header of a block already stored, and method 0 leaves
    // the choice to the stored block or the file.
    ZSRTS(IFLTAB, path, date, time, NVALS, values, {}, false, units, type, {}, -1, IPLAN, 0, 0.0f, false, false, 0,
          status);
}

void ZSTPAT(std::span<int32_t> IFLTAB, std::string_view path, std::span<const float> values, int32_t NVALS,
            std::string_view units, std::string_view type, std::span<const int32_t> uhead, int32_t NUHEAD,
            int32_t IPLAN, int32_t& status) {
    std::array<int32_t, kRtsPatternHeadWords> ih{};
    krd_rts_put_text(IFLTAB, ih, kRtsUnitsChar, kRtsUnitsLength, units);
    krd_rts_put_text(IFLTAB, ih, kRtsTypeChar, kRtsTypeLength, type);
    // The count is held to the size of the caller's array, so a count that is too large stores
    // only the values that exist.
    const auto nv = static_cast<std::size_t>(std::clamp<int64_t>(NVALS, 0, static_cast<int64_t>(values.size())));
    std::vector<int32_t> data(nv);
    std::transform(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(nv), data.begin(), krd_word);
    // A negative count gives an empty user header here; unlike in a block store, it does not keep
    // the stored one.
    std::vector<int32_t> uwork(uhead.begin(), uhead.begin() + std::clamp<std::ptrdiff_t>(NUHEAD, 0, std::ssize(uhead)));
    std::array<int32_t, 1> none{};
    bool found = false;
    const std::string_view p = trimmed(path);
    // A count below 1 is handed on as given, with an empty data array, so that ZWRITX sees the
    // caller's number and not the clamped 0. The compression header is a one-word dummy with
    // length 0.
    ZWRITX(IFLTAB, p, static_cast<int32_t>(p.size()), ih, kRtsPatternHeadWords, none, 0, uwork,
           static_cast<int32_t>(uwork.size()), data, NVALS < 1 ? NVALS : static_cast<int32_t>(nv), kRtsPattern, IPLAN,
           status, found);
}
