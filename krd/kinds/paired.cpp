/*
 * Stores and retrieves tables of curves over common ordinates, each table being one record with a
 * packed internal header. ZSPD checks its counts, builds the header in PDHEAD and hands a whole
 * table to ZWRITX, or goes through create_record (plan 10) and fill_curve (plan 11) to store it a
 * curve at a time. Plan 10 must come first, because plan 11 writes into space that the record
 * already has. ZRPD has read_paired fetch the header and data, convert the precision when caller
 * and record differ, and unpack the texts. The calls share PDHEAD, TSBUF, KRDWRK and the swap
 * setting in BKDATW, so they must not overlap; the remaining entry points only rearrange
 * arguments.
 */
#include "krd/kinds/paired.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "krd/kinds/itsstore.h"
#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/dtype.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/physio.h"
#include "krd/store/readversion.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "support/abort.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

constexpr int32_t kFixedHead = 11;          // words 1-11 of the header
constexpr int32_t kShortLabelChars = 12;    // characters of a label's short slot
constexpr int32_t kShortLabelWords = 3;
// (100 - 1) / 4 + 1 = 25. With 100 curves the longest header is then 11 + 300 + 1 + 2500 = 2812
// words, well inside kPairedHeadWords.
constexpr int32_t kMaxLabelWords = 25;      // W of a label of 100 characters
constexpr int32_t kBlankWord = 0x20202020;  // four blanks, in either byte order

// The header area of the paired-data routines.
struct PairedHeadArea {
    std::array<int32_t, kPairedHeadWords> head{};
};
// Index 0 holds header word 1. The contents do not survive from one call to the next: writer and
// reader clear the area before they use it, and fill_curve reloads it from the record.
PairedHeadArea PDHEAD;

// The result is a view, so packing into it changes PDHEAD directly. first counts from 0, and
// subspan does not check the range: callers must keep first + count within kPairedHeadWords.
std::span<int32_t> head_words(std::size_t first, std::size_t count) {
    return std::span<int32_t>(PDHEAD.head).subspan(first, count);
}

// A caller's array must hold the values the call names.
template <class T>
void need(std::span<T> a, int64_t n, std::string_view routine) {
    // A count of 0 passes even for an empty array. Plans 10 and 11 rely on this to test just the
    // array of the precision in use.
    if (n <= static_cast<int64_t>(a.size())) return;
    write_free(kConsoleOut, " KRD: ", routine, ": an array of ", static_cast<int64_t>(a.size()),
               " elements given for ", n, " values");
    ABORT();
}

// Label c (from 0) of the caller's, its first 100 characters.
FixedText<kPairedLabelChars> label_text(std::span<const std::string_view> labels, int32_t c) {
    // A missing label is no error: a caller may give fewer labels than curves, and the rest come
    // from a default text instead of a read past the list.
    if (c < 0 || static_cast<std::size_t>(c) >= labels.size()) return {};
    return FixedText<kPairedLabelChars>(labels[static_cast<std::size_t>(c)]);
}

// Copies a text into the caller's text, cut or blank-padded.
void give(std::string_view text, std::span<char> out) {
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = c < text.size() ? text[c] : ' ';
}

// Words of a label of L characters.
int32_t label_words(int32_t L) { return (L - 1) / 4 + 1; }

// Packs characters of a text into header words (the file's byte order is set
// by the caller).
void pack(std::string_view text, int32_t nchars, std::size_t first_word, std::size_t nwords) {
    // first_word counts from 0, so header word 4 is first_word 3. The text must supply nchars
    // characters, which is why callers pass it through a FixedText of 100 characters.
    TXTPCK(text, 1, nchars, head_words(first_word, nwords), 1);
}

// The first n values of the caller's array as file words: one word per
// single value, two per double in the file's word order.
std::vector<int32_t> data_words(std::span<const float> values, std::span<const double> dvalues, bool doubles,
                                int64_t n, bool dpswap) {
    // The result is a separate copy, so the exchange of double halves below leaves the caller's
    // arrays as they were.
    std::vector<int32_t> w(static_cast<std::size_t>(doubles ? 2 * n : n));
    for (int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // krd_put_double takes a word position counted from 1: value 0 goes to word 1, value 2 to
        // word 5.
        if (doubles) krd_put_double(w, 2 * i + 1, dvalues[i]);
        else w[i] = krd_word(values[i]);
    }
    if (doubles && dpswap) ZDPXCH(w, static_cast<int32_t>(w.size()));
    return w;
}

void path_line(std::string_view path) { krd_msg("(A,A)", " Pathname: ", path); }

// The report of a count below one.
void count_below_one(std::string_view text, int32_t number, std::string_view path) {
    // The message level decides about the printing alone; the caller sets the status whether or
    // not anything is printed.
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A)", text);
    krd_msg("(A,I6)", " Number Supplied:", number);
    path_line(path);
    krd_blank();
}

// Reports without touching the status, so callers set that themselves.
void write_failed(std::string_view path) {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A)", " *** ERROR:  zspd;  Error writting record");
    path_line(path);
    krd_blank();
}


// Finds the record inside an update: the INFO block in KRDWRK. false (with
// the message and status) when it is not found.
bool find_again(std::span<int32_t> IFLTAB, std::string_view path, int32_t& status) {
    // An error already standing in the table ends the search before the directory is read, and its
    // code is passed on unchanged.
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status = ifl(IFLTAB, IFL_STATUS);
        write_failed(path);
        return false;
    }
    int32_t nuh = 0, nd = 0, ist = 0;
    // Besides its results, this call leaves the record's INFO block in KRDWRK, where info() reads
    // it. The addresses there mean nothing until this function has returned true.
    ZRDINF(IFLTAB, path, nuh, nd, ist);
    if (ist != 0) {
        status = kPairedNotFound;
        write_failed(path);
        return false;
    }
    // The table is written in place: its space must be the record's own.
    if (!krd_record_space_sound(IFLTAB, ifl(IFLTAB, IFL_INFADR), KRDWRK.NPW, nd)) {
        krd_damaged_directory(IFLTAB, "ZSPD", path, static_cast<int32_t>(path.size()), ifl(IFLTAB, IFL_INFADR));
        status = kErrDamaged;
        write_failed(path);
        return false;
    }
    return true;
}

// w is an offset from the start of the current INFO block. Fetch all the needed words together,
// before another record is looked up.
int32_t info(int32_t w) { return krd_info_word(KRDWRK.NPW + w); }

// Plan 10: the record with its ordinates, zero curves and blank labels.
void create_record(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t NCURVE,
                   std::span<const float> values, std::span<const double> dvalues, bool doubles,
                   std::span<const std::string_view> labels, bool label_flag, std::span<int32_t> uhead,
                   int32_t NUHEAD, int64_t n, int32_t& status) {
    // The limit applies to file words, not values. With 1000 ordinates and 60 curves n is 61000:
    // singles need 61000 words and fit, doubles need 122000 and are refused.
    const int64_t ndata = doubles ? 2 * n : n;
    if (KRDSET.MLEVEL >= kLvSeriesTrace)
        krd_msg("(A,I7,A,I7,A,I7)", "    Number values to store:", n, " Size to store:", ndata, " Size Limit:",
                kPairedWorkWords);
    if (ndata > kPairedWorkWords) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " *** ERROR:  zspd;  Exceeded size limit for number of data ***");
            path_line(path);
        }
        krd_msg("(A,I7,A,I7,A,I7)", "    Number values to store:", n, " Size to store:", ndata, " Size Limit:",
                kPairedWorkWords);
        status = kPairedBadCurves;
        return;
    }
    // Plan 10 takes just the ordinates from the caller, so NORD values are enough here, not n. The
    // array of the other precision is replaced by an empty span with a count of 0.
    need(doubles ? std::span<const float>{} : values, doubles ? 0 : NORD, "ZSPD");
    need(doubles ? dvalues : std::span<const double>{}, doubles ? NORD : 0, "ZSPD");
    const std::span<int32_t> area = TSBUF.area();
    // These zeros become the curves. The ordinates are copied over the front afterwards, so the
    // fill has to come first.
    std::fill_n(area.begin(), ndata, 0);
    int64_t nihead = kFixedHead;
    if (label_flag) {
        nihead = kFixedHead + int64_t{kShortLabelWords} * NCURVE;
        // The blank word reads the same in both byte orders, so these fills work although the
        // file's swap setting is no longer in force here.
        std::fill(PDHEAD.head.begin() + kFixedHead, PDHEAD.head.begin() + nihead, kBlankWord);
        // The first label serves as a measure of length and its text is not stored. It fixes W for
        // all the curves, so give the longest label expected: plan 11 cuts later ones to 4 x W
        // characters.
        const int32_t L = NBLAST(label_text(labels, 0).view());
        if (L > kShortLabelChars) {
            // Example with 4 curves and a label of 30 characters: nihead is 11 + 12 = 23, W is 29
            // / 4 + 1 = 8, and the full header takes 23 + 1 + 32 = 56 words. W itself lands at
            // index 23, which is header word 24.
            const int32_t W = label_words(L);
            const int64_t full = nihead + 1 + int64_t{W} * NCURVE;
            if (full > kPairedHeadWords) {
                write_failed(path);
                status = kPairedBadCurves;
                return;
            }
            PDHEAD.head[static_cast<std::size_t>(nihead)] = W;
            std::fill(PDHEAD.head.begin() + nihead + 1, PDHEAD.head.begin() + full, kBlankWord);
            nihead = full;
        }
    }
    // The ordinates lead the data: the record is written whole in one update.
    const std::vector<int32_t> ord = data_words(values, dvalues, doubles, NORD, ifl(IFLTAB, IFL_DPSWAP) == 1);
    std::copy(ord.begin(), ord.end(), area.begin());
    // Plan 10 is unknown to ZWRITX, so the write below goes out under kPlanAny.
    int32_t ist = 0;
    bool found = false;
    std::span<int32_t> none;
    ZWRITX(IFLTAB, path, static_cast<int32_t>(path.size()), PDHEAD.head, static_cast<int32_t>(nihead), none, 0, uhead,
           NUHEAD, area, static_cast<int32_t>(ndata), doubles ? kPairedDouble : kPairedSingle, kPlanAny, ist, found);
    if (ist != 0) {
        status = ist;
        write_failed(path);
    }
}

// Plan 11: curve c of a record made with plan 10, and its label.
void fill_curve(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t c,
                std::span<const float> values, std::span<const double> dvalues, bool doubles,
                std::span<const std::string_view> labels, bool label_flag, int32_t& status) {
    need(doubles ? std::span<const float>{} : values, doubles ? 0 : NORD, "ZSPD");
    need(doubles ? dvalues : std::span<const double>{}, doubles ? NORD : 0, "ZSPD");
    // Held to the end of the function, so that finding the record, the checks and both writes
    // belong to one update.
    const KrdUpdate update(IFLTAB);
    if (!find_again(IFLTAB, path, status)) return;
    const int32_t ihadr = info(INF_IHADR);
    const int32_t nih = info(INF_NIHEAD);
    const int32_t dadr = info(INF_DATADR);
    const int32_t ndata = info(INF_NDATA);
    const int32_t type = info(INF_DTYPE);
    // A stored header longer than PDHEAD is handled up to the size of the area; words beyond it
    // are neither read nor rewritten.
    const int32_t nh = std::clamp(nih, 0, kPairedHeadWords);
    // Clearing first makes a header shorter than two words give zero counts instead of those of an
    // earlier record.
    PDHEAD.head.fill(0);
    if (nh > 0) ZGTREC(IFLTAB, PDHEAD.head, nh, ihadr, false);
    const int32_t stored_nord = PDHEAD.head[0];
    const int32_t stored_ncurve = PDHEAD.head[1];
    const int32_t wpv = doubles ? 2 : 1;
    // The curve must lie inside the stored data, in the stored precision.
    if (NORD != stored_nord) {
        status = kPairedBadOrdinates;
        write_failed(path);
        return;
    }
    // The test uses c + 1 blocks because the ordinates fill the first one. With NORD 5, curve 2
    // and doubles, the curve ends at word 3 x 5 x 2 = 30, so ndata must be at least 30. The
    // product is formed in 64 bits to keep large counts from wrapping.
    if (c < 1 || c > stored_ncurve || type != (doubles ? kPairedDouble : kPairedSingle) ||
        int64_t{c + 1} * NORD * wpv > ndata) {
        status = kPairedBadCurves;
        write_failed(path);
        return;
    }
    std::vector<int32_t> curve = data_words(values, dvalues, doubles, NORD, ifl(IFLTAB, IFL_DPSWAP) == 1);
    // Curve c starts after the ordinates and c - 1 curves: for NORD 5, curve 2 and doubles that is
    // 20 words past dadr. Just this curve's words are written, leaving the ordinates and the other
    // curves alone. The range test above also keeps this 32-bit offset below ndata.
    int32_t st = ZPTREC(IFLTAB, curve, static_cast<int32_t>(curve.size()), dadr + c * NORD * wpv, false);
    // A positive result counts as failure, and the label is then left as it was.
    if (st > 0) {
        status = st;
        return;
    }
    if (!label_flag) return;

    // The swap setting is global. Packing needs the file's byte order, and the caller's setting
    // must come back afterwards, so do not return between here and the restore.
    const int32_t saved_swap = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    const FixedText<kPairedLabelChars> label = label_text(labels, 0);
    const int32_t S = stored_ncurve;
    // Stays false for a record created without labels: its header has 11 words, neither section
    // below fits, and the given label is not stored.
    bool changed = false;
    // Curve 2 uses indexes 14 to 16, which are header words 15 to 17, so the header must have at
    // least 17 words.
    if (kFixedHead + kShortLabelWords * c <= nh) {
        pack(label.view(), kShortLabelChars, static_cast<std::size_t>(kFixedHead + kShortLabelWords * (c - 1)),
             kShortLabelWords);
        changed = true;
    }
    const int64_t k = kFixedHead + int64_t{kShortLabelWords} * S;  // words before W
    if (nh > k) {
        const int32_t W = PDHEAD.head[static_cast<std::size_t>(k)];
        // W comes from the file, so its range is tested before it is used as a length: at most 25
        // words keeps 4 x W within the 100 characters of the text. With 4 curves, W 8 and curve 2,
        // k is 23, the label fills indexes 32 to 39 and nh must reach 40.
        if (W >= 1 && W <= kMaxLabelWords && nh >= k + 1 + int64_t{c} * W) {
            pack(label.view(), 4 * W, static_cast<std::size_t>(k + 1 + int64_t{c - 1} * W), static_cast<std::size_t>(W));
            changed = true;
        }
    }
    BKDATW.IBSWAP = saved_swap;
    if (changed) {
        // The header goes back with the length and address it was read from, so the label cannot
        // make the record grow.
        st = ZPTREC(IFLTAB, PDHEAD.head, nh, ihadr, false);
        if (st > 0) status = st;
    }
}

}  // namespace

void ZSPD(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t NCURVE, int32_t IHORIZ,
          std::string_view units_ord, std::string_view type_ord, std::string_view units_val,
          std::string_view type_val, std::span<const float> values, std::span<const double> dvalues, bool doubles,
          std::span<const std::string_view> labels, bool label_flag, std::span<int32_t> uhead, int32_t NUHEAD,
          int32_t IPLAN, int32_t& status) {
    status = 0;
    // Trailing blanks are dropped, so a blank-padded pathname names the same record as a trimmed
    // one.
    const std::string_view p = path.substr(0, static_cast<std::size_t>(NBLAST(path)));
    if (KRDSET.MLEVEL >= kLvSeriesTrace) {
        krd_msg("(4X,A)", "----- Enter zspd  -----");
        krd_msg("(10X,A,I6,A,I4,A,I4)", "NORD:", NORD, ",  NCURVE:", NCURVE, ",  IHORIZ:", IHORIZ);
        krd_msg("(10X,A,A,A,I3,A,I5)", "LABEL: ", krd_tf(label_flag), ",  IPLAN:", IPLAN, ",  NUHEAD:", NUHEAD);
        krd_msg("(10X,A,A)", "Pathname: ", p);
        krd_msg("(4X,A,A,A,A)", "X Units: ", units_ord, "  X Type: ", type_ord);
        krd_msg("(4X,A,A,A,A)", "Y Units: ", units_val, "  Y Type: ", type_val);
        if (label_flag) krd_msg("(5X,A,A)", "First label: ", label_text(labels, 0).trimmed());
    }
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZSPD  ", " ", 0, " ", 0);
        // The table's own status is preferred; kErrNotOpen stands in when that is 0, so that the
        // caller does not take the failure for success.
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        return;
    }
    // For the exit trace: it stays 0 when the counts are rejected, is NORD for plan 11 and the
    // size of the whole table otherwise.
    int64_t n = 0;
    // Plan 11 is taken out before the count checks because NCURVE then means a curve number.
    // fill_curve compares it with the stored count instead.
    if (IPLAN == kPairedCurve) {
        n = NORD;
        fill_curve(IFLTAB, p, NORD, NCURVE, values, dvalues, doubles, labels, label_flag, status);
    } else if (NORD < 1) {
        count_below_one(" *** ERROR:  zspd;  The Number of Ordinates is Less than One ***", NORD, p);
        status = kPairedBadOrdinates;
    } else if (NCURVE < 1) {
        count_below_one(" *** ERROR:  ZSPD;  The Number of Curves is Less than One ***", NCURVE, p);
        status = kPairedBadCurves;
    } else if (NCURVE > kPairedMaxCurves) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " *** ERROR:  zspd;  The Number of Curves is Greater than 100 ***");
            krd_msg("(A,I6,A)", " Number Supplied:", NCURVE, "(Up to 100 curves may be stored in one record)");
            path_line(p);
        }
        status = kPairedBadCurves;
    } else {
        // The ordinates count as one more curve: 5 ordinates and 2 curves make 15 values.
        n = int64_t{NCURVE + 1} * NORD;
        auto& h = PDHEAD.head;
        // Without this, labels or a W from an earlier table could remain in the area.
        h.fill(0);
        h[0] = NORD;
        h[1] = NCURVE;
        h[2] = IHORIZ == 2 ? 2 : 1;
        const int32_t saved_swap = BKDATW.IBSWAP;
        krd_set_swap(IFLTAB);
        // The order of this list is the order in the header: t = 0 to 3 gives first words 3, 5, 7
        // and 9, which are header words 4-5, 6-7, 8-9 and 10-11. read_paired unpacks with the same
        // list, so the two must change together.
        const std::array<std::string_view, 4> texts{units_ord, type_ord, units_val, type_val};
        for (std::size_t t = 0; t < texts.size(); ++t)
            pack(FixedText<kPairedLabelChars>(texts[t]).view(), 8, 3 + 2 * t, 2);
        int64_t nihead = kFixedHead;
        // For plan 10 the label sections are left to create_record, which makes them blank.
        if (label_flag && IPLAN != kPairedCreate) {
            nihead = kFixedHead + int64_t{kShortLabelWords} * NCURVE;
            // The longest label decides whether the full section is needed and how wide it is, so
            // all labels are measured before any is packed there.
            int32_t L = 0;
            for (int32_t c = 0; c < NCURVE; ++c) {
                const auto label = label_text(labels, c);
                pack(label.view(), kShortLabelChars, static_cast<std::size_t>(kFixedHead + kShortLabelWords * c),
                     kShortLabelWords);
                L = std::max(L, NBLAST(label.view()));
            }
            if (L > kShortLabelChars) {
                // Example with 3 curves and a longest label of 21 characters: nihead is 20, W is
                // 20 / 4 + 1 = 6 and goes to index 20, the second label starts at index 27, and
                // nihead ends as 20 + 1 + 18 = 39. The short slots are kept as well.
                const int32_t W = label_words(L);
                h[static_cast<std::size_t>(nihead)] = W;
                for (int32_t c = 0; c < NCURVE; ++c)
                    pack(label_text(labels, c).view(), 4 * W, static_cast<std::size_t>(nihead + 1 + int64_t{c} * W),
                         static_cast<std::size_t>(W));
                nihead += 1 + int64_t{W} * NCURVE;
            }
        }
        BKDATW.IBSWAP = saved_swap;
        if (IPLAN == kPairedCreate) {
            create_record(IFLTAB, p, NORD, NCURVE, values, dvalues, doubles, labels, label_flag, uhead, NUHEAD, n,
                          status);
        } else {
            // The length must be checked before data_words, which indexes the array without a test
            // of its own.
            if (doubles) need(dvalues, n, "ZSPD");
            else need(values, n, "ZSPD");
            // Doubles are brought to the file's word order in a copy.
            std::vector<int32_t> data = data_words(values, dvalues, doubles, n, ifl(IFLTAB, IFL_DPSWAP) == 1);
            bool found = false;
            std::span<int32_t> none;
            // The caller's plan goes through unchanged, and ZWRITX reports straight into status.
            ZWRITX(IFLTAB, p, static_cast<int32_t>(p.size()), h, static_cast<int32_t>(nihead), none, 0, uhead, NUHEAD,
                   data, static_cast<int32_t>(data.size()), doubles ? kPairedDouble : kPairedSingle, IPLAN, status,
                   found);
        }
    }
    if (KRDSET.MLEVEL >= kLvSeriesTrace) {
        krd_msg("(4X,A,A,I7,A,I4)", "----- Exit zspd, Number of data values ", "stored:", n, ",  Status:", status);
        krd_blank();
    }
}

namespace {

// Converts the words of the work buffer to the caller's precision and
// appends them: stored singles to doubles, stored doubles (nwords words,
// exchanged first when the file keeps their halves the other way) to
// singles. Returns the values delivered, at most room.
int32_t convert(std::span<int32_t> words, int32_t nwords, bool to_double, std::span<float> values,
                std::span<double> dvalues, int32_t from, int32_t room, bool dpswap) {
    // Available values, not words: 7 words of doubles give 3 values and the odd word is ignored.
    const int32_t avail = to_double ? nwords : nwords / 2;
    // room is the whole capacity and from the part already filled, so with room 10 and from 8 at
    // most 2 more values are taken.
    const int32_t count = std::clamp(std::min(avail, room - from), 0, room);
    // The exchange happens in the buffer itself, for just the words about to be converted. Running
    // it twice over the same words would undo it.
    if (!to_double && dpswap) ZDPXCH(words, 2 * count);
    for (int32_t k = 0; k < count; ++k) {
        // The output index continues from the earlier pieces, while the word index starts again at
        // the front of the buffer.
        const auto i = static_cast<std::size_t>(from + k);
        const auto w = static_cast<std::size_t>(k);
        if (to_double) dvalues[i] = static_cast<double>(krd_real(words[w]));
        else values[i] = krd_to_single(krd_get_double(words, 2 * w + 1));
    }
    return count;
}

// ZRPD's work, made once per attempt of the read.
void read_paired(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NORD, int32_t& NCURVE, int32_t& IHORIZ,
                 std::span<char> units_ord, std::span<char> type_ord, std::span<char> units_val,
                 std::span<char> type_val, std::span<float> values, std::span<double> dvalues, bool doubles,
                 int32_t KVALS, int32_t& NVALS, std::span<const std::span<char>> labels, int32_t KLABEL,
                 bool& label_flag, std::span<int32_t> uhead, int32_t KUHEAD, int32_t& NUHEAD, int32_t& status) {
    const std::string_view p = path.substr(0, static_cast<std::size_t>(NBLAST(path)));
    if (KRDSET.MLEVEL >= kLvSeriesTrace) {
        krd_msg("(4X,A)", "----- Enter ZRPD  -----");
        krd_msg("(10X,A,A)", "Pathname: ", p);
        krd_msg("(10X,A,I7,A,I5,A,I6)", "KVALS:", KVALS, ",  KLABEL:", KLABEL, ",  KUHEAD:", KUHEAD);
    }
    // The outputs are reset here, not in ZRPD, so a repeated attempt does not add to the counts of
    // the one before.
    label_flag = false;
    NVALS = 0;
    NUHEAD = 0;
    status = 0;
    bool found = false;
    // Captures by reference, so it reports the values as they stand when it is called.
    const auto exit_trace = [&] {
        if (KRDSET.MLEVEL < kLvSeriesTrace) return;
        krd_msg("(9X,A,I7)", "----- Exit ZRPD, Number of data values retrieved:", NVALS);
        krd_msg("(19X,A,A2,A,A2,A,I4)", "Found:", krd_tf(found), ",  Labels:", krd_tf(label_flag), ",  Status:",
                status);
    };
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZRPD  ", " ", 0, " ", 0);
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        return;
    }
    int32_t stored = 0, type = 0;
    FixedText<4> code;
    // The type and size are needed before any data is read: they decide whether to convert and
    // whether the work buffer is large enough.
    ZDTYPE(IFLTAB, p, stored, found, code.span(), type);
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status = ifl(IFLTAB, IFL_STATUS);
        exit_trace();
        return;
    }
    if (!found) {
        status = kPairedNotFound;
        exit_trace();
        return;
    }
    if (type != kPairedSingle && type != kPairedDouble) {
        if (KRDSET.MLEVEL >= kLvWarning) {
            krd_msg("(A)", " ----KRD---ZRPD;  ERROR:  Record specified was not stored as Paired Data");
            krd_msg("(A,A)", " Record: ", p);
            krd_msg("(A,I5)", " Type:", type);
        }
        status = kPairedNotPaired;
        exit_trace();
        return;
    }

    // Rooms held to the caller's arrays.
    const int32_t kvals = static_cast<int32_t>(
        std::clamp<int64_t>(KVALS, 0, static_cast<int64_t>(doubles ? dvalues.size() : values.size())));
    const int32_t kuh = static_cast<int32_t>(std::clamp<int64_t>(KUHEAD, 0, static_cast<int64_t>(uhead.size())));
    const bool stored_double = type == kPairedDouble;
    const bool dpswap = ifl(IFLTAB, IFL_DPSWAP) == 1;
    PDHEAD.head.fill(0);
    int32_t nih = 0, nch = 0, nuh = 0, ndata = 0;
    std::span<int32_t> none;
    // Three ways to read: straight when the precisions agree, through the work buffer in one go
    // when the needed words fit, otherwise in pieces. Stored singles need one word per value and
    // doubles two: 60000 doubles wanted as singles need 120000 words and go in pieces, while a
    // room of 40000 needs 80000 and is read at once.
    if (doubles == stored_double) {
        const int32_t wpv = doubles ? 2 : 1;
        std::vector<int32_t> words(static_cast<std::size_t>(kvals) * static_cast<std::size_t>(wpv));
        ZREADX(IFLTAB, p, PDHEAD.head, kPairedHeadWords, nih, none, 0, nch, uhead, kuh, nuh, words,
               static_cast<int32_t>(words.size()), ndata, 0, found);
        // ndata is not trusted to stay within the room; the clamp keeps the loops below inside
        // both arrays.
        NVALS = std::clamp(ndata / wpv, 0, kvals);
        if (doubles) {
            if (dpswap) ZDPXCH(words, 2 * NVALS);
            for (int32_t k = 0; k < NVALS; ++k)
                dvalues[static_cast<std::size_t>(k)] = krd_get_double(words, 2 * static_cast<std::size_t>(k) + 1);
        } else {
            for (int32_t k = 0; k < NVALS; ++k)
                values[static_cast<std::size_t>(k)] = krd_real(words[static_cast<std::size_t>(k)]);
        }
        // nuh may exceed what uhead can take, so the count delivered is held to the room.
        NUHEAD = std::min(nuh, kuh);
    } else if ((doubles ? std::min(stored, kvals) : 2 * int64_t{std::min(stored / 2, kvals)}) <= kPairedWorkWords) {
        // The words the conversion needs fit the work buffer at once.
        ZREADX(IFLTAB, p, PDHEAD.head, kPairedHeadWords, nih, none, 0, nch, uhead, kuh, nuh, TSBUF.area(),
               kPairedWorkWords, ndata, 0, found);
        // Only the words actually read are converted.
        NVALS = convert(TSBUF.area(), std::min(ndata, kPairedWorkWords), doubles, values, dvalues, 0, kvals, dpswap);
        NUHEAD = std::min(nuh, kuh);
    } else {
        // Zero rooms for the user header and the data make this a read of the internal header
        // alone; the loop below fetches the others.
        ZREADX(IFLTAB, p, PDHEAD.head, kPairedHeadWords, nih, none, 0, nch, none, 0, nuh, none, 0, ndata, 0, found);
        // Receives user header words on later calls, so that they do not overwrite the first part
        // already in uhead.
        std::vector<int32_t> rest(1000);
        bool end = false;
        bool first = true;
        // Reading stops once the caller's room is full, even if the record has more; convert cuts
        // the last piece to what is left.
        while (!end && NVALS < kvals && ifl(IFLTAB, IFL_STATUS) == 0) {
            int32_t got_uh = 0, got_data = 0;
            const std::span<int32_t> uh = first ? uhead : std::span<int32_t>(rest);
            ZRDBUF(IFLTAB, p, uh, first ? kuh : static_cast<int32_t>(rest.size()), got_uh, TSBUF.area(),
                   kPairedWorkWords, got_data, end, 0, found);
            // The user header comes with the first piece.
            if (first) NUHEAD = got_uh;
            first = false;
            // A call that delivers nothing would otherwise repeat for ever if end were not set.
            if (got_uh == 0 && got_data == 0) break;
            NVALS += convert(TSBUF.area(), got_data, doubles, values, dvalues, NVALS, kvals, dpswap);
        }
    }
    // Values from earlier pieces may already be in the caller's array, but the counts go back to 0
    // so that none are taken as valid. NORD, NCURVE and IHORIZ are not set on this path.
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status = ifl(IFLTAB, IFL_STATUS);
        NVALS = 0;
        NUHEAD = 0;
        exit_trace();
        return;
    }

    const auto& h = PDHEAD.head;
    NORD = h[0];
    NCURVE = h[1];
    IHORIZ = h[2];
    const int32_t nh = std::clamp(nih, 0, kPairedHeadWords);
    // Not an early exit: texts and labels are still delivered. With 10 ordinates, 3 curves and a
    // room of 30, the table needs 40 values, so status is 1 and NVALS at most 30.
    if (int64_t{NORD} * (int64_t{NCURVE} + 1) > kvals) status = kPairedTooSmall;
    const int32_t saved_swap = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    const std::array<std::span<char>, 4> texts{units_ord, type_ord, units_val, type_val};
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // The text is unpacked at its stored width of 8 first, so give can fit it to a caller's
        // text of another length.
        FixedText<8> text;
        PCKTXT(std::span<const int32_t>(h).subspan(3 + 2 * t, 2), 1, 8, text.span(), 1);
        give(text.view(), texts[t]);
    }

    // Labels: the full section when the header holds it, else the short slots.
    const int32_t nl = static_cast<int32_t>(std::clamp<int64_t>(KLABEL, 0, static_cast<int64_t>(labels.size())));
    const int64_t k = kFixedHead + int64_t{kShortLabelWords} * NCURVE;
    // Index k lies just past the short slots. The length test comes before the read, and 0 stands
    // for no full section.
    const int32_t W = NCURVE >= 1 && nh > k ? h[static_cast<std::size_t>(k)] : 0;
    if (NCURVE >= 1 && W >= 1 && W <= kMaxLabelWords && nh >= k + 1 + W) {
        // Set because the section exists, even if no label is asked for. The short slots below
        // instead need a nonblank label among those delivered.
        label_flag = true;
        // A label that would run past the end of the header is not unpacked, and the caller's text
        // for it stays as it was.
        for (int32_t c = 1; c <= std::min(NCURVE, nl) && k + 1 + int64_t{c} * W <= nh; ++c) {
            FixedText<kPairedLabelChars> text;
            PCKTXT(std::span<const int32_t>(h).subspan(static_cast<std::size_t>(k + 1 + int64_t{c - 1} * W),
                                                       static_cast<std::size_t>(W)),
                   1, 4 * W, text.span(), 1);
            give(text.view().substr(0, static_cast<std::size_t>(4 * W)), labels[static_cast<std::size_t>(c - 1)]);
        }
    } else if (nh >= kFixedHead + kShortLabelWords) {
        int32_t c = 1;
        for (; c <= nl && c <= NCURVE && kFixedHead + kShortLabelWords * c <= nh; ++c) {
            FixedText<kShortLabelChars> text;
            PCKTXT(std::span<const int32_t>(h).subspan(static_cast<std::size_t>(kFixedHead + kShortLabelWords * (c - 1)),
                                                       kShortLabelWords),
                   1, kShortLabelChars, text.span(), 1);
            give(text.view(), labels[static_cast<std::size_t>(c - 1)]);
            if (NBLAST(text.view()) > 0) label_flag = true;
        }
        // The loop leaves c one past the last slot read: stopping at 4 means 3 labels were
        // delivered.
        const int32_t delivered = c - 1;
        if (delivered >= 1 && delivered < NCURVE && KRDSET.MLEVEL >= kLvWarning) {
            krd_msg("(A)", " -----KRD---ZRPD;  CAUTION:  More Lables Stored than Buffer Size for Retrieving");
            krd_msg("(A,I6,A,I6)", " Number Stored:", NCURVE, ",  Space Available:", KLABEL);
        }
    }
    // Reached from both label branches; a return added above would leave the file's byte order set
    // for later calls.
    BKDATW.IBSWAP = saved_swap;
    exit_trace();
}

}  // namespace

void ZRPD(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NORD, int32_t& NCURVE, int32_t& IHORIZ,
          std::span<char> units_ord, std::span<char> type_ord, std::span<char> units_val, std::span<char> type_val,
          std::span<float> values, std::span<double> dvalues, bool doubles, int32_t KVALS, int32_t& NVALS,
          std::span<const std::span<char>> labels, int32_t KLABEL, bool& label_flag, std::span<int32_t> uhead,
          int32_t KUHEAD, int32_t& NUHEAD, int32_t& status) {
    // The body may run more than once, so it must set its results afresh and not build on what the
    // caller's variables hold.
    krd_read_one_version(IFLTAB, [&] {
        read_paired(IFLTAB, path, NORD, NCURVE, IHORIZ, units_ord, type_ord, units_val, type_val, values, dvalues,
                    doubles, KVALS, NVALS, labels, KLABEL, label_flag, uhead, KUHEAD, NUHEAD, status);
    });
}

void ZSPDSP(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t NCURVE, int32_t IHORIZ,
            std::string_view units_ord, std::string_view type_ord, std::string_view units_val,
            std::string_view type_val, std::span<const float> values, std::span<const std::string_view> labels,
            bool label_flag, std::span<int32_t> uhead, int32_t NUHEAD, int32_t IPLAN, int32_t& status) {
    // The empty span for dvalues is never indexed, because doubles is false.
    ZSPD(IFLTAB, path, NORD, NCURVE, IHORIZ, units_ord, type_ord, units_val, type_val, values, {}, false, labels,
         label_flag, uhead, NUHEAD, IPLAN, status);
}

void ZRPDSP(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NORD, int32_t& NCURVE, int32_t& IHORIZ,
            std::span<char> units_ord, std::span<char> type_ord, std::span<char> units_val,
            std::span<char> type_val, std::span<float> values, int32_t KVALS, int32_t& NVALS,
            std::span<const std::span<char>> labels, int32_t KLABEL, bool& label_flag, std::span<int32_t> uhead,
            int32_t KUHEAD, int32_t& NUHEAD, int32_t& status) {
    ZRPD(IFLTAB, path, NORD, NCURVE, IHORIZ, units_ord, type_ord, units_val, type_val, values, {}, false, KVALS,
         NVALS, labels, KLABEL, label_flag, uhead, KUHEAD, NUHEAD, status);
}

void ZSPDLB(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NORD, int32_t NCURVE,
            int32_t IHORIZ, std::string_view units_ord, std::string_view units_val, std::string_view type_ord,
            std::string_view type_val, std::span<const std::string_view> labels, int32_t nlabels,
            std::span<const float> values, int32_t IPLAN, int32_t& status) {
    // A negative NPATH gives an empty pathname, and one beyond the text gives all of it: 80 for a
    // text of 20 characters takes 20.
    const auto n = static_cast<std::size_t>(std::clamp<int64_t>(NPATH, 0, static_cast<int64_t>(path.size())));
    // nlabels acts just as a switch; the size of labels decides how many are available. Units and
    // types are put back into the alternating order ZSPDSP expects, and mixing them up would still
    // compile.
    ZSPDSP(IFLTAB, path.substr(0, n), NORD, NCURVE, IHORIZ, units_ord, type_ord, units_val, type_val, values, labels,
           nlabels > 0, {}, 0, IPLAN, status);
}

void ZRPDLB(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t& NORD, int32_t& NCURVE,
            int32_t& IHORIZ, std::span<char> units_ord, std::span<char> units_val, std::span<char> type_ord,
            std::span<char> type_val, std::span<const std::span<char>> labels, int32_t KLABEL, int32_t& nlabels,
            std::span<float> values, int32_t KVALS, int32_t& NVALS, int32_t& status) {
    const auto n = static_cast<std::size_t>(std::clamp<int64_t>(NPATH, 0, static_cast<int64_t>(path.size())));
    bool label_flag = false;
    int32_t nuhead = 0;
    // The texts are views of the caller's memory, so swapping their order here is enough and
    // nothing has to be copied back.
    ZRPDSP(IFLTAB, path.substr(0, n), NORD, NCURVE, IHORIZ, units_ord, type_ord, units_val, type_val, values, KVALS,
           NVALS, labels, KLABEL, label_flag, {}, 0, nuhead, status);
    // The count is that of the stored curves, not of the labels delivered: 12 curves read with
    // KLABEL 5 give 12, so bound loops over labels by KLABEL as well.
    if (status == 0) nlabels = label_flag ? NCURVE : 0;
}
