/*
 * Puts a run of regular-interval values into one block, either a copy held in memory (ZMOVBK) or
 * the stored record itself (ZUPRTS). Both turn the span's start into a block position with the
 * same helper, store as many values as the block has room for, and move NSTART past them. A caller
 * whose span covers several blocks can therefore pass the same span with the next block and carry
 * on. The settings in KRDSET (tolerance, quality protection, trace level) steer both, and ZUPRTS
 * also needs the record's information block already in KRDWRK.info.
 */
#include "krd/kinds/movbk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "support/abort.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/timewin.h"
#include "support/units.h"

namespace {

constexpr float kMissing = -901.0f;
constexpr float kNotStored = -902.0f;
constexpr int32_t kMaxVersion = 999;

// The comparison is exact. Both marks are whole numbers that float and double hold exactly, so one
// test serves values of either precision.
bool missing(double v) { return v == kMissing || v == kNotStored; }

float real_of(int32_t word) { return std::bit_cast<float>(word); }
int32_t word_of(float value) { return std::bit_cast<int32_t>(value); }
// Turns a position counted from 1 into a span index. Position 0 would wrap to a huge index, so
// callers must have ruled it out.
std::size_t at(int64_t i) { return static_cast<std::size_t>(i - 1); }

// For array sizes that contradict the arguments: the run stops here instead of returning a status,
// since going on would touch memory outside the spans.
[[noreturn]] void caller_fault(std::string_view text) {
    unit_write(kConsoleOut, text);
    ABORT();
}

// The 9-character date text of a day number.
FixedText<9> date_of(int32_t daynum) {
    FixedText<9> text;
    int count = 0;
    DAYTXT(daynum, 114, text.span(), count);
    return text;
}

// Block position of caller position NSTART, and how many values go to the
// block from there (never negative).
void positions(int32_t interval, int32_t JULSD, int32_t JULS, int32_t ISTIME, int32_t NSTART,
               int32_t NVALS, int32_t N, int64_t& NPOS, int64_t& NSTORE) {
    // Hourly example with N = 24: a span of 10 values starting at 22:00 of the base day has count
    // 22, so NSTART 1 gives NPOS 22 and NSTORE = min(10, 24 - 22 + 1) = 3. NSTART then becomes 4,
    // and for the next day's block the count is -2, so NPOS = -2 + 4 - 1 = 1.
    NPOS = INTCNT(interval, 0, JULSD, 0, JULS, ISTIME) + NSTART - 1;
    // A span that begins beyond position N, or an NSTART already past NVALS, gives 0 here, and the
    // callers then store nothing and leave NSTART where it was.
    NSTORE = std::max<int64_t>(0, std::min<int64_t>(int64_t{NVALS} - NSTART + 1, N - NPOS + 1));
}

// The trace lines that show the span and the block.
void trace_span(bool deep, int32_t NSTART, int32_t NVALS, int32_t JULS, int32_t ISTIME, int32_t N,
                int32_t JULSD) {
    krd_msg(deep ? "(T10,4(A,I8))" : "(T5,4(A,I8))", "NSTART:", NSTART, ",  NVALS:", NVALS, ",  JULS:", JULS,
            ",  ISTIME:", ISTIME);
    // The date texts are temporaries that last until the end of this call, so their views must not
    // be kept beyond it.
    krd_msg(deep ? "(T10,2(A,I8),4A)" : "(T5,2(A,I8),4A)", "NDATA:", N, ",  JULSD:", JULSD, ",  Dates: ",
            date_of(JULS).view(), "  ", date_of(JULSD).view());
}

// The words of one value and its flag in a block held in memory.
struct Block {
    // A view of the caller's array, not a copy. That is why the setters can be const and still
    // change the block.
    std::span<int32_t> w;
    int64_t N;
    bool dbl;
    bool flg;

    // Indexes count from 0. In a block of N = 24 doubles with flags, value 3 takes words 4 and 5
    // and its flag word 2 x 24 + 3 - 1 = 50, of 72 words in all. With single values and flags,
    // value 3 is word 4 and its flag word 5.
    std::size_t value_word(int64_t k) const { return static_cast<std::size_t>(dbl || flg ? 2 * k - 2 : k - 1); }
    // Meaningful only when the block has flags; without them the result would point into a value
    // or past the end.
    std::size_t flag_word(int64_t k) const { return static_cast<std::size_t>(dbl ? 2 * N + k - 1 : 2 * k - 1); }
    float single(int64_t k) const { return real_of(w[value_word(k)]); }
    void set_single(int64_t k, float v) const { w[value_word(k)] = word_of(v); }
    double dble(int64_t k) const {
        double v = 0.0;
        // Copied as bytes because the block is an array of 32-bit words, which need not be aligned
        // for a double and may not be read through a double pointer.
        std::memcpy(&v, &w[value_word(k)], sizeof v);
        return v;
    }
    void set_dble(int64_t k, double v) const { std::memcpy(&w[value_word(k)], &v, sizeof v); }
    int32_t& flag(int64_t k) const { return w[flag_word(k)]; }
    int64_t words() const { return dbl && flg ? 3 * N : (dbl || flg ? 2 * N : N); }
};

// ZMOVBK's merge of single values into a block of single values where no
// flag is protected: the new values and the block's words as spans, the
// block's stride (one word a value, or a value and its flag) taken once.
void merge_singles(std::span<const float> fresh_values, std::span<int32_t> words, bool block_flags,
                   std::span<const int32_t> flags, bool flags_given, int32_t mode) {
    // Both spans were already cut to the values concerned, so j counts from 0 in each and no
    // further bounds are tested here.
    const std::size_t stride = block_flags ? 2 : 1;
    const bool tol = KRDSET.tolerance_on;
    const float tolerance = KRDSET.tolerance;
    // Neither the stored value nor a flag matters in this case, so the block is not read at all.
    // The loop further down would give the same result.
    if (mode == kMergeReplace && !tol && !block_flags) {
        // Every value replaced, one word each: a straight conversion.
        for (std::size_t j = 0; j < fresh_values.size(); ++j)
            words[j] = word_of(krd_to_single(double{fresh_values[j]}));
        return;
    }
    for (std::size_t j = 0; j < fresh_values.size(); ++j) {
        int32_t& word = words[j * stride];
        const float fresh = fresh_values[j];
        const float stored = real_of(word);
        // Skipping a value here or on the next line skips its flag too, so the pair in the block
        // stays as it was.
        if (mode == kMergeFillMissing && !missing(stored)) continue;
        if (mode == kMergeSkipMissing && missing(fresh)) continue;
        const float single = krd_to_single(double{fresh});
        if (!tol || !EQTOL(krd_to_single(double{stored}), single, tolerance)) word = word_of(single);
        // Written even when the tolerance kept the stored value: the flag follows the new data,
        // and becomes 0 when the caller gives none.
        if (block_flags) words[j * stride + 1] = flags_given ? flags[j] : 0;
    }
}

}  // namespace

// The protection bit is the sign bit of the word, so a protected flag is a negative int32_t.
bool ZQPROT(int32_t flag) { return BITTST(flag, 31); }

// A NaN on either side makes the comparison false, so the new value is then stored.
bool ZTOLCK(double a, double b, float tolerance) { return std::abs(a - b) <= static_cast<double>(tolerance); }

void ZMOVBK(std::span<const float> values, std::span<const double> dvalues, bool doubles_given,
            bool block_double, std::span<const int32_t> flags, bool flags_given, bool block_flags,
            int32_t& NSTART, int32_t NVALS, int32_t JULS, int32_t ISTIME, int32_t interval,
            std::span<int32_t> block, int32_t N, int32_t JULSD, int32_t& status, int32_t mode) {
    const bool trace = KRDSET.MLEVEL >= kLvBlockTrace;
    if (trace) {
        krd_msg("(T10,A)", "----- ENTERING ZMOVBK ");
        trace_span(false, NSTART, NVALS, JULS, ISTIME, N, JULSD);
        krd_msg("(T5,4A)", "Value Quality Flag: ", krd_tf(flags_given), ",  Block Qualtiy Flag: ",
                krd_tf(block_flags));
    }
    status = 0;
    int64_t NPOS = 0, NSTORE = 0;
    positions(interval, JULSD, JULS, ISTIME, NSTART, NVALS, N, NPOS, NSTORE);
    // Position 1 is the earliest a block holds. This is tested before anything is changed, so the
    // block and NSTART are as the caller left them.
    if (NPOS < 1) {
        krd_blank(2);
        krd_msg("(A,4(2X,I6))", " ***** ERROR - ZMOVBK - Illegal Starting Date", JULS, ISTIME, NPOS, JULSD);
        krd_msg("(4A)", " Start Date: ", date_of(JULS).view(), "  Block Date: ", date_of(JULSD).view());
        krd_blank();
        status = kMergeBadStart;
        return;
    }
    // Last caller position to be merged. With NSTORE 0 it is NSTART - 1, so the loop does not run
    // and NSTART ends unchanged.
    const int64_t ILIM = NSTART + NSTORE - 1;
    if (trace) {
        krd_msg("(T5,A)", " --- ZMOVBK CALCULATIONS --");
        krd_msg("(T5,4(A,I8))", "NPOS:", NPOS, ",  NDATA:", N, ",  NSTORE:", NSTORE, ",  ILIM:", ILIM);
    }
    // Only this direction is refused, as it would lose precision; single values going into a block
    // of doubles are widened.
    if (doubles_given && !block_double) {
        krd_blank();
        krd_msg("(A)", " ***** ERROR - ZMOVBK - Illegal operation");
        status = kMergeBadType;
        return;
    }
    const Block b{block, N, block_double, block_flags};
    // The span sizes matter only when something is stored, hence the NSTORE test: with nothing to
    // store, no element of the caller's arrays is read.
    if (static_cast<std::size_t>(b.words()) > block.size() ||
        (NSTORE > 0 && (static_cast<std::size_t>(ILIM) > (doubles_given ? dvalues.size() : values.size()) ||
                        (flags_given && static_cast<std::size_t>(ILIM) > flags.size()))))
        caller_fault(" ERROR - ZMOVBK: ARRAYS SMALLER THAN THE BLOCK OR THE SPAN");

    // The quick path may be used only where no value needs the protection test, which takes a
    // block with flags, protection switched on and flags from the caller. A change to the merge
    // rules has to be made both in merge_singles and in the loop below.
    if (!doubles_given && !block_double && !(block_flags && KRDSET.quality_protect && flags_given)) {
        if (NSTORE > 0) {
            const auto count = static_cast<std::size_t>(NSTORE);
            const std::size_t stride = block_flags ? 2 : 1;
            merge_singles(values.subspan(at(NSTART), count), block.subspan(stride * at(NPOS), stride * count),
                          block_flags, flags_given ? flags.subspan(at(NSTART), count) : flags, flags_given, mode);
        }
        NSTART = static_cast<int32_t>(ILIM + 1);
        return;
    }
    const bool tol = KRDSET.tolerance_on;
    const float tolerance = KRDSET.tolerance;
    for (int64_t i = NSTART; i <= ILIM; ++i) {
        const int64_t k = NPOS + (i - NSTART);
        // New and stored values are both held as doubles, so one loop serves every allowed mix of
        // precisions; narrowing happens only when a single value is written or compared.
        const double fresh = doubles_given ? dvalues[at(i)] : double{values[at(i)]};
        const double stored = block_double ? b.dble(k) : double{b.single(k)};
        if (mode == kMergeFillMissing && !missing(stored)) continue;
        if (mode == kMergeSkipMissing && missing(fresh)) continue;
        // A protected entry gives way only to a new value that is itself protected. Otherwise
        // value and flag both stay.
        if (block_flags && KRDSET.quality_protect && flags_given && ZQPROT(b.flag(k)) && !ZQPROT(flags[at(i)]))
            continue;
        bool keep = false;
        if (tol) {
            // Full precision is used for the comparison only when both sides are doubles and the
            // block has no flags; the other cases compare after narrowing to single.
            if (block_double && doubles_given && !block_flags) keep = ZTOLCK(stored, fresh, tolerance);
            else keep = EQTOL(krd_to_single(stored), krd_to_single(fresh), tolerance);
        }
        if (!keep) {
            if (block_double) b.set_dble(k, fresh);
            else b.set_single(k, krd_to_single(fresh));
        }
        if (block_flags) b.flag(k) = flags_given ? flags[at(i)] : 0;
    }
    NSTART = static_cast<int32_t>(ILIM + 1);
}

void ZUPRTS(std::span<int32_t> IFLTAB, int32_t JULS, int32_t ISTIME, int32_t interval, int32_t JULSD,
            int32_t& NSTART, int32_t N, int32_t NVALS, std::span<const float> values,
            std::span<const int32_t> flags, bool flags_given, int32_t IPLAN, int32_t& status) {
    const bool trace = KRDSET.MLEVEL >= kLvBlockTrace;
    const bool tol = KRDSET.tolerance_on;
    if (trace) {
        krd_msg("(T8,A,I5)", "----KRD---Debug:  Enter ZUPRTS;  Unit:", ifl(IFLTAB, IFL_UNIT));
        trace_span(true, NSTART, NVALS, JULS, ISTIME, N, JULSD);
        krd_msg("(T10,A,A,A,A,A,I4)", "Quality Flag: ", krd_tf(flags_given), "   Tol: ", krd_tf(tol),
                "   Plan:", IPLAN);
    }

    // Stamp the record's information block and write it back.
    const int32_t npw = KRDWRK.NPW;
    // Words of the information block are counted from 1 after the first NPW words of KRDWRK.info,
    // so word 1 is index NPW. The spans refer to KRDWRK.info itself, and writing through them
    // changes what is sent to the file below.
    const auto info = [npw](int word, int count) {
        return std::span<int32_t>(KRDWRK.info).subspan(static_cast<std::size_t>(npw + word - 1),
                                                       static_cast<std::size_t>(count));
    };
    // IBSWAP is shared state, so its value is kept before krd_set_swap sets things up for this
    // file and put back once the three texts are packed.
    const int32_t saved_swap = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    TXTPCK(KRDSET.run_date.view(), 1, KDATEC, info(INF_DATE, KDATEW), 1);
    TXTPCK(KRDSET.run_time.view(), 1, KTIMEC, info(INF_TIME, KTIMEW), 1);
    TXTPCK(KRDSET.program.view(), 1, KPROGC, info(INF_PROG, KPROGW), 1);
    BKDATW.IBSWAP = saved_swap;
    info(INF_PREC, 1)[0] = KRDSET.precision;
    int32_t& version = info(INF_VERSION, 1)[0];
    // Stops at the limit: 998 becomes 999, and 999 stays 999.
    version = std::min(version + 1, kMaxVersion);
    status = 0;
    const int32_t info_words = npw + KINFFX;
    // On a failed write the routine returns with status 0 and NSTART unchanged, so a caller has to
    // look at the file's error word as well as status. The stamp goes out before the start
    // position is tested, so it is already in the file when status becomes -1.
    if (ZPTREC(IFLTAB, std::span<int32_t>(KRDWRK.info).first(static_cast<std::size_t>(info_words)), info_words,
               ifl(IFLTAB, IFL_INFADR), false) != 0)
        return;

    int64_t NPOS = 0, NSTORE = 0;
    positions(interval, JULSD, JULS, ISTIME, NSTART, NVALS, N, NPOS, NSTORE);
    if (NPOS < 1) {
        krd_blank();
        krd_msg("(A)", " ****ERROR - ZUPRTS:  Illegal starting date/time");
        krd_msg("(A,I8,A,I8)", " Julian date:", JULS, "  Time:", ISTIME);
        krd_blank();
        status = -1;
        return;
    }
    if (trace)
        krd_msg("(T10,A,I8,A,I8,A,I8)", " --- ZUPRTS Calculations:   NPOS:", NPOS, "   NDATA:", N, "   NSTORE:",
                NSTORE);
    if (NSTORE > 0 && (static_cast<std::size_t>(NSTART + NSTORE - 1) > values.size() ||
                       (flags_given && static_cast<std::size_t>(NSTART + NSTORE - 1) > flags.size())))
        caller_fault(" ERROR - ZUPRTS: ARRAYS SMALLER THAN THE SPAN");

    // Without flags the block holds one word per value, with flags a value
    // and a flag. The values concerned go through in pieces.
    const int32_t per_value = flags_given ? 2 : 1;
    const bool replace_all = IPLAN == 0 || IPLAN == 2;
    // A piece may be written without being read first only if each of its words is replaced.
    // Without flags, the tolerance needs the stored values, which rules this out.
    const bool direct = replace_all && (flags_given || !tol);
    const int32_t data = krd_info_word(npw + INF_DATADR);
    constexpr int64_t kPiece = 1024;
    // Room for one full piece of value and flag pairs. A store of 2500 values goes through as
    // 1024, 1024 and 452.
    std::array<int32_t, 2 * kPiece> buf{};
    for (int64_t done = 0; done < NSTORE; done += kPiece) {
        const int64_t count = std::min(kPiece, NSTORE - done);
        const int64_t first = NSTART + done;  // caller position of the piece's first value
        const auto nwords = static_cast<int32_t>(count * per_value);
        // With data = 1000, NPOS = 5 and pairs, the second piece (done = 1024) starts at 1000 + (5
        // + 1024 - 1) x 2 = 3056.
        const auto address = static_cast<int32_t>(data + (NPOS + done - 1) * per_value);
        const std::span<int32_t> piece(buf.data(), static_cast<std::size_t>(nwords));
        if (!direct && ZGTREC(IFLTAB, piece, nwords, address, false) != 0) return;
        for (int64_t j = 0; j < count; ++j) {
            const float fresh = values[at(first + j)];
            int32_t& word = piece[static_cast<std::size_t>(j * per_value)];
            // In the direct case the buffer was not read from the file, so this holds leftovers
            // and must not influence the result.
            const float stored = real_of(word);
            bool take = true;
            if (!direct) {
                if (flags_given) take = IPLAN == 1 ? stored == kMissing : fresh != kMissing;
                else if (IPLAN == 1) take = missing(stored);
                else if (IPLAN == 4) take = !missing(fresh);
                else take = !tol || !EQTOL(stored, fresh, KRDSET.tolerance);
            }
            // The words just read stay in the buffer, so writing the whole piece back leaves this
            // entry as it was in the file.
            if (!take) continue;
            word = word_of(fresh);
            if (flags_given) piece[static_cast<std::size_t>(j * per_value + 1)] = flags[at(first + j)];
        }
        // A failure here leaves earlier pieces in the file while NSTART still has its old value,
        // so NSTART does not tell how much was written.
        if (ZPTREC(IFLTAB, piece, nwords, address, false) != 0) return;
    }
    NSTART = static_cast<int32_t>(NSTART + NSTORE);
    if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(T8,A)", "----KRD---Debug:  Exit  ZUPRTS");
}
