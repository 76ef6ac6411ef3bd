/*
 * Reads regular-interval time series out of a block file into the caller's arrays. ZRRTS and
 * ZRRTSX hand the request to retrieve_regular, which turns the pathname, date and time into a
 * window, walks the blocks that cover it, and lets place_block put each block's share in place.
 * place_block fills in for an absent block, uncompresses, copies straight from the record bytes
 * through place_direct, or falls back to ZGTREC and a buffer. NSTART, the one-based position of
 * the next value to place, is carried from block to block, while Seen gathers what was placed and
 * settles the final status. The work area RTSRWK and the information words of the latest ZRDINF
 * lookup are shared state, so a block must be placed before the next one is looked up.
 */
#include "krd/kinds/rtsread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "krd/kinds/blockcal.h"
#include "krd/kinds/compress.h"
#include "krd/kinds/rtsstore.h"
#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/readversion.h"
#include "krd/store/recio.h"
#include "krd/store/update.h"
#include "support/abort.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/timewin.h"
#include "support/units.h"

namespace {

// Positions are one-based throughout, as in NSTART and NPOS, so at(1) is index 0; a k of 0 would
// wrap to a huge index.
std::size_t at(int64_t k) { return static_cast<std::size_t>(k - 1); }

constexpr std::string_view kTitle = " *****KRD*** ZRRTS:  ERROR  - ";
// Bounds the compressed words of a large block: with more than kTsbufWords values, a block whose
// NDATA exceeds 1000 ends in kReadMemory.
constexpr int32_t kSmallArea = 1000;

// The reader's work areas; what they hold never outlives one read.
struct RtsReadWork {
    // The compressed words of a block of more than 50000 values, and the
    // internal header of a pattern.
    std::array<int32_t, kSmallArea> SMALL;
    // The compression header of the block being read.
    std::array<int32_t, kRtsCompHeadWords> CHEAD;
    // Uncompressed single values.
    std::array<float, kTsareaWords> REALS;
    // The internal header of the block being read, and of the last block
    // found.
    std::array<int32_t, kRtsHeadWords> IHEAD;
    // Copied from IHEAD after each block found, so that take_texts can decode the units, type and
    // zone once at the end instead of for every block.
    std::array<int32_t, kRtsHeadWords> LAST;
    // The coordinates and descriptors that ZRRTS reads but does not return.
    std::array<double, 3> coords;
    // ZRRTS passes these two to ZRRTSX because its own callers have no parameters for them.
    std::array<int32_t, 6> descr;
};
// One instance serves every read in the program, so a second read must not start while another is
// still using it.
RtsReadWork RTSRWK;

// Ends the program instead of returning a status. It is kept for callers whose arrays are shorter
// than the count they asked for, since the later writes index the spans without a check.
[[noreturn]] void caller_fault(std::string_view text) {
    unit_write(kConsoleOut, text);
    ABORT();
}


// Only writes the message; place_block sets kReadMemory itself after calling this.
void memory_message(int64_t required, int64_t available) {
    krd_blank();
    krd_msg("(A)", " **** ERROR - ZRRTSB:  Insufficient internal memory to Uncompress Data");
    krd_msg("(A,I5,A,I5)", " Amount required:", required, ",  Amount available:", available);
}

void uncompress_message(int32_t status) {
    krd_blank();
    krd_msg("(A)", " **** ERROR - ZRRTSB:  Unable to Uncompress Data");
    krd_msg("(A,I6)", " Status:", status);
    krd_blank();
}

// What the values placed by a read hold: the stored missing value, and a
// value that is neither missing nor not stored. Kept as bit masks so that
// the passes that gather them run without a branch.
template <class Bits>
struct SeenBits {
    Bits missing = 0;
    Bits value = 0;
};

// Both marks only ever go from false to true, so one Seen can be carried through all blocks of a
// read and tested once at the end.
struct Seen {
    bool missing = false;
    bool value = false;
    template <class Bits>
    void add(const SeenBits<Bits>& b) {
        missing = missing || b.missing != 0;
        value = value || b.value != 0;
    }
};

// Notes what a value, as its bit pattern, is; comparing bit patterns is the
// same as comparing the numbers for these two markers.
template <class T, class Bits>
void note_value(Bits b, SeenBits<Bits>& seen) {
    // The markers are converted to T before their bits are taken, because the same number has
    // different bit patterns as a float and as a double.
    constexpr Bits kMissing = std::bit_cast<Bits>(static_cast<T>(kKrdMissing));
    constexpr Bits kNotStored = std::bit_cast<Bits>(static_cast<T>(kKrdNotStored));
    seen.missing |= b == kMissing ? Bits{1} : Bits{0};
    // A not-stored marker sets neither mask. A read that met only -902.0 therefore ends with value
    // still 0, which is how retrieve_regular recognizes that there is no real data.
    seen.value |= b != kMissing && b != kNotStored ? Bits{1} : Bits{0};
}

// What values placed in an array hold: whole groups of a fixed size first,
// as masks the compiler turns into vector compares, then the rest.
template <class T, class Bits>
SeenBits<Bits> scan_values(std::span<const T> values) {
    // With 35 values the group loop takes 0 to 31 in two rounds, and the last loop takes the
    // remaining three one by one.
    constexpr std::size_t kGroup = 16;
    SeenBits<Bits> seen;
    std::size_t i = 0;
    for (; i + kGroup <= values.size(); i += kGroup) {
        // Each lane has a mask pair of its own, so no lane waits on another; the pairs are merged
        // only after the group is done.
        std::array<SeenBits<Bits>, kGroup> group{};
        for (std::size_t k = 0; k < kGroup; ++k) note_value<T>(std::bit_cast<Bits>(values[i + k]), group[k]);
        for (const SeenBits<Bits>& g : group) {
            seen.missing |= g.missing;
            seen.value |= g.value;
        }
    }
    for (; i < values.size(); ++i) note_value<T>(std::bit_cast<Bits>(values[i]), seen);
    return seen;
}

// ---- values straight from what was read --------------------------------------
//
// An uncompressed block of the caller's precision needs no work area: its
// words go from the bytes read (or the record buffer holding them) into the
// caller's arrays in one pass, which also notes the missing values.

// Word k of bytes as the file holds them; reversed: its bytes in the other
// order.
template <bool kReversed>
uint32_t word_at(std::span<const std::byte> bytes, std::size_t k) {
    // memcpy is used because the bytes need not be aligned for a 32-bit load. When reversed,
    // 0x01020304 comes out as 0x04030201.
    uint32_t w = 0;
    std::memcpy(&w, bytes.subspan(4 * k, 4).data(), 4);
    if constexpr (kReversed) w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    return w;
}

// Reads `count` words from file word address `address` straight from what
// was read (krd_record_words), handing each record's share to
// take(bytes, reversed) in order. False when the file did not give a whole
// record: the read is then ZGTREC's to make, and what was handed on counts
// for nothing.
template <class Take>
bool read_direct(std::span<int32_t> IFLTAB, int64_t address, int64_t count, Take&& take) {
    int32_t record = krd_record_of(static_cast<int32_t>(address));
    // The word number is one-based within the record: an address equal to the record's start gives
    // 1.
    int32_t word = static_cast<int32_t>(address) - krd_record_start(record) + 1;
    int64_t done = 0;
    while (done < count) {
        // Counts the records that the remaining words touch. Starting at word 1 with KRECL words
        // left gives 1; starting at the last word of a record with two words left gives 2, as one
        // word lies in each.
        const auto most = static_cast<int32_t>((count - done + word - 2) / KRECL + 1);
        const KrdRecordWords r = krd_record_words(IFLTAB, record, most);
        // This can happen after earlier records were already handed to take, so the caller's
        // arrays may be partly written. Callers must then read the whole span again and must not
        // have committed anything learned from it.
        if (r.records < 1) return false;
        // Only the first record can be entered in its middle; word goes back to 1 for each one
        // after it.
        for (int32_t k = 0; k < r.records && done < count; ++k, ++record, word = 1) {
            // Takes what is left of the record from this word on, or fewer when the count runs out
            // first.
            const int64_t m = std::min<int64_t>(count - done, KRECL + 1 - word);
            // The records lie one after another in r.bytes, KRECB bytes apart, and a word is 4
            // bytes.
            const std::size_t first = static_cast<std::size_t>(k) * KRECB + static_cast<std::size_t>(word - 1) * 4;
            take(r.bytes.subspan(first, static_cast<std::size_t>(m) * 4), r.reversed);
            done += m;
        }
    }
    return true;
}

// Single values one a word into out, in one pass that also notes what they
// hold; once a read has seen both kinds of value, none need be looked for.
class SinglesTaker {
public:
    // Works on a copy of the caller's Seen. If the direct read fails part way the copy is dropped,
    // and the caller's marks stay as they were before the block.
    SinglesTaker(std::span<float> out, const Seen& seen) : out_(out), seen_(seen) {}
    void operator()(std::span<const std::byte> bytes, bool reversed) {
        const std::size_t n = bytes.size() / 4;
        const std::span<float> out = out_.subspan(next_, n);
        next_ += n;
        // The plain copy is allowed only when the bytes need no reordering and both marks are
        // already set, because it examines nothing.
        if (!reversed && seen_.missing && seen_.value) {
            std::memcpy(out.data(), bytes.data(), bytes.size());
            return;
        }
        if (reversed) take<true>(bytes, out);
        else take<false>(bytes, out);
    }
    const Seen& seen() const { return seen_; }

private:
    template <bool kReversed>
    void take(std::span<const std::byte> bytes, std::span<float> out) {
        constexpr uint32_t kMissing = std::bit_cast<uint32_t>(kKrdMissing);
        constexpr uint32_t kNotStored = std::bit_cast<uint32_t>(kKrdNotStored);
        uint32_t missing = 0;
        // One ordinary value clears this for good. For a missing value followed by a not-stored
        // one it stays all ones, so value is not set; add a 3.5 and it drops to 0.
        uint32_t markers = ~uint32_t{0};  // all ones while every value is a marker
        const std::size_t n = out.size();
        // Once an ordinary value is known, only the missing marker can still change the outcome,
        // so this loop does a single compare per word.
        if (seen_.value) {
            for (std::size_t k = 0; k < n; ++k) {
                const uint32_t w = word_at<kReversed>(bytes, k);
                out[k] = std::bit_cast<float>(w);
                missing |= w == kMissing ? ~uint32_t{0} : 0u;  // masks: the compiler's vector compares
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                const uint32_t w = word_at<kReversed>(bytes, k);
                out[k] = std::bit_cast<float>(w);
                const uint32_t is_missing = w == kMissing ? ~uint32_t{0} : 0u;
                missing |= is_missing;
                // A word keeps the mask intact only if it equals one of the two markers; anything
                // else contributes 0 and clears it.
                markers &= is_missing | (w == kNotStored ? ~uint32_t{0} : 0u);
            }
            seen_.value = seen_.value || (n > 0 && markers == 0);
        }
        seen_.missing = seen_.missing || missing != 0;
    }

    std::span<float> out_;
    // Counts the values placed by earlier calls, so the words of the next record continue where
    // the last record's ended.
    std::size_t next_ = 0;
    Seen seen_;
};

// Words two to a value (a single value and its flag, or the two words of a
// double), handed to pair(index, first, second) in one pass; a value's two
// words may lie in two records.
template <class Pair>
class PairsTaker {
public:
    // The taker keeps state between calls, so one object must receive all records of a span, in
    // order; read_direct does this by calling the same take throughout.
    explicit PairsTaker(Pair pair) : pair_(pair) {}
    void operator()(std::span<const std::byte> bytes, bool reversed) {
        if (reversed) take<true>(bytes);
        else take<false>(bytes);
    }

private:
    template <bool kReversed>
    void take(std::span<const std::byte> bytes) {
        const std::size_t n = bytes.size() / 4;
        std::size_t k = 0;
        // If a record ends with words a, b, c, then c is carried. When the next brings d, e, f,
        // the pair (c, d) is made here with index 1, and the loop goes on from e for index 2.
        if (carried_ && n > 0) {
            pair_(next_++, carry_, word_at<kReversed>(bytes, 0));
            carried_ = false;
            k = 1;
        }
        for (; k + 1 < n; k += 2) pair_(next_++, word_at<kReversed>(bytes, k), word_at<kReversed>(bytes, k + 1));
        if (k < n) {
            // The carried word is already in the machine's byte order, so it pairs correctly
            // whatever the next call says about reversal.
            carry_ = word_at<kReversed>(bytes, k);
            carried_ = true;
        }
    }

    Pair pair_;
    std::size_t next_ = 0;
    uint32_t carry_ = 0;
    bool carried_ = false;
};

// Flags one a word into out.
class FlagsTaker {
public:
    explicit FlagsTaker(std::span<int32_t> out) : out_(out) {}
    void operator()(std::span<const std::byte> bytes, bool reversed) {
        const std::size_t n = bytes.size() / 4;
        const std::span<int32_t> out = out_.subspan(next_, n);
        for (std::size_t k = 0; k < n; ++k)
            out[k] = static_cast<int32_t>(reversed ? word_at<true>(bytes, k) : word_at<false>(bytes, k));
        next_ += n;
    }

private:
    std::span<int32_t> out_;
    std::size_t next_ = 0;
};

// The block's values of the caller's precision, positions first.. of the
// arrays (n of them), from its data words at address `data` (block position
// npos on); false when the read is left to ZGTREC.
bool place_direct(std::span<int32_t> IFLTAB, int64_t data, int64_t npos, int64_t nldata, int64_t first, int64_t n,
                  bool stored_double, std::span<float> values, std::span<double> dvalues, std::span<int32_t> flags,
                  bool flags_stored, bool flags_wanted, Seen& seen) {
    const auto at0 = static_cast<std::size_t>(first - 1);
    const auto count = static_cast<std::size_t>(n);
    // Left empty when no flags are wanted, since the caller's array may then be shorter than the
    // span or absent.
    const std::span<int32_t> flags_out = flags_wanted ? flags.subspan(at0, count) : std::span<int32_t>();
    if (stored_double) {
        // Doubles take two words each and their flags follow as a separate run after all the
        // block's values. With nldata 31 and npos 5, the flag is at data + 62 + 4, that is data +
        // 66.
        const int64_t flags_address = data + 2 * nldata + npos - 1;
        // Asked before the values are copied, so that a flag run which cannot be read directly
        // sends the block to ZGTREC without wasted work.
        if (flags_stored && flags_wanted && !krd_read_direct(IFLTAB, static_cast<int32_t>(flags_address)))
            return false;
        const std::span<double> out = dvalues.subspan(at0, count);
        // The order of a double's two words is a property of the file table and is separate from
        // the byte order inside each word, which the taker has already put right.
        const bool exchange = ifl(IFLTAB, IFL_DPSWAP) == 1;
        SeenBits<uint64_t> bits;
        PairsTaker take([&](std::size_t i, uint32_t a, uint32_t b) {
            if (exchange) std::swap(a, b);
            const auto v = std::bit_cast<uint64_t>(std::array<uint32_t, 2>{a, b});
            out[i] = std::bit_cast<double>(v);
            // The marks go to a local mask, and reach seen only after both the values and the
            // flags have been read.
            note_value<double>(v, bits);
        });
        if (!read_direct(IFLTAB, data + 2 * (npos - 1), 2 * n, take)) return false;
        if (flags_stored && flags_wanted) {
            // Failing here abandons values already placed; the buffered path in place_block writes
            // them again and scans them itself.
            if (!read_direct(IFLTAB, flags_address, n, FlagsTaker(flags_out))) return false;
        } else if (flags_wanted) {
            std::fill(flags_out.begin(), flags_out.end(), 0);
        }
        seen.add(bits);
        return true;
    }
    const std::span<float> out = values.subspan(at0, count);
    // Without stored flags the singles are packed one word each, so position npos is at data +
    // npos - 1.
    if (!flags_stored) {
        SinglesTaker take(out, seen);
        if (!read_direct(IFLTAB, data + npos - 1, n, take)) return false;
        if (flags_wanted) std::fill(flags_out.begin(), flags_out.end(), 0);
        // The taker started from the caller's marks and only added to them, so replacing seen
        // loses nothing from earlier blocks.
        seen = take.seen();
        return true;
    }
    SeenBits<uint32_t> bits;
    // Stored singles with flags alternate value and flag. The flag words are read even when not
    // wanted, because they lie between the values.
    const auto pair = [&](std::size_t i, uint32_t value, uint32_t flag) {
        out[i] = std::bit_cast<float>(value);
        note_value<float>(value, bits);
        if (flags_wanted) flags_out[i] = static_cast<int32_t>(flag);
    };
    if (!read_direct(IFLTAB, data + 2 * (npos - 1), 2 * n, PairsTaker(pair))) return false;
    seen.add(bits);
    return true;
}

// ZRRTSB's work; `seen` gathers what the values placed hold.
void place_block(std::span<int32_t> IFLTAB, int32_t JULS, int32_t ISTIME, int32_t interval, int32_t JULSD,
                 int32_t& NSTART, int32_t NLDATA, int32_t NDATA, int32_t NVALS, bool doubles_wanted,
                 bool stored_double, std::span<float> values, std::span<double> dvalues, std::span<int32_t> flags,
                 bool flags_stored, bool flags_wanted, int32_t& JCOMP, bool found, int32_t& status, Seen& seen) {
    status = 0;
    const bool trace = KRDSET.MLEVEL >= kLvBlockTrace;
    if (trace) {
        krd_msg("(T8,A,I5)", "----KRD---Debug:  Enter ZRRTSB;  Unit:", ifl(IFLTAB, IFL_UNIT));
        krd_msg("(T10,A,I8,A,I8,A,I8,A,I8)", "NSTART:", NSTART, "  NVALS:", NVALS, "  JULS:", JULS, "  ISTIME:", ISTIME);
        krd_msg("(T10,A,I8,A,I8)", "NLDATA:", NLDATA, "  JULSD:", JULSD);
        krd_msg("(T10,A,A,A,A)", "Quality Read: ", krd_tf(flags_stored), ",  Quality Requested:", krd_tf(flags_wanted));
    }
    // Turns the window position NSTART into a one-based position in this block. If the window
    // starts at the 20th value of a 31-value block, NPOS is 20. For the next block the count is 20
    // - 31 = -11 and NSTART is 13, so NPOS is 1.
    const int64_t NPOS = INTCNT(interval, 0, JULSD, 0, JULS, ISTIME) + NSTART - 1;
    // A position below 1 would mean that the value to place lies before this block begins; nothing
    // is read and NSTART is left alone.
    if (NPOS < 1) {
        krd_blank();
        krd_msg("(A)", " **** ERROR - ZRRTSB:  Illegal starting date/time");
        krd_msg("(A,I8,A,I8)", " Julian date:", JULS, "  Time:", ISTIME);
        krd_blank();
        status = kReadDate;
        return;
    }
    // Takes the smaller of what is still wanted and what is left of the block, never below 0. With
    // 50 wanted, NSTART 1, NPOS 20 and NLDATA 31, this is min(50, 12) = 12.
    const int64_t NREAD = std::max<int64_t>(0, std::min<int64_t>(int64_t{NVALS} - NSTART + 1, int64_t{NLDATA} - NPOS + 1));
    const int64_t ILIM = NSTART + NREAD - 1;
    if (trace)
        krd_msg("(T10,A,I8,A,I8,A,I8,A,I8)", "---ZRRTSB Calculations:  NPOS:", NPOS, "  NDATA:", NDATA, "  NREAD:", NREAD,
                "  ILIM:", ILIM);
    // Every later write stays within NSTART to ILIM, so this one check covers all the paths below;
    // with NREAD 0 nothing is written and the arrays may be any size.
    if (NREAD > 0 && (static_cast<std::size_t>(ILIM) > (doubles_wanted ? dvalues.size() : values.size()) ||
                      (flags_wanted && static_cast<std::size_t>(ILIM) > flags.size())))
        caller_fault(" ERROR - ZRRTSB: ARRAYS SMALLER THAN THE SPAN");

    // Zero when nothing is read, so that building a subspan or iterator from it cannot step
    // outside an array.
    const auto first = static_cast<std::size_t>(NREAD > 0 ? NSTART - 1 : 0);
    const auto count = static_cast<std::size_t>(NREAD);
    // Used by the buffered path, where the stored precision and the wanted one may differ; it
    // accepts a double and narrows it only for a caller of singles.
    const auto put = [&](int64_t i, double v) {
        if (doubles_wanted) dvalues[at(i)] = v;
        else values[at(i)] = krd_to_single(v);
    };
    // What the values placed hold, for a block whose values did not come
    // through place_direct.
    const auto scan_placed = [&] {
        if (doubles_wanted) seen.add(scan_values<double, uint64_t>(dvalues.subspan(first, count)));
        else seen.add(scan_values<float, uint32_t>(values.subspan(first, count)));
    };
    const auto error_word = [&] { return ifl(IFLTAB, IFL_STATUS); };
    // Moves NSTART past this block's values. Only successful paths call it, so after an error
    // NSTART still points at the first value of the failed block.
    const auto done = [&] {
        NSTART = static_cast<int32_t>(NSTART + NREAD);
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(T8,A)", "----KRD---Debug:  Exit  ZRRTSB");
    };

    if (!found) {
        // -902.0 is neither a missing value nor a value.
        if (doubles_wanted) std::fill_n(dvalues.begin() + static_cast<std::ptrdiff_t>(first), count, double{kKrdNotStored});
        else std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(first), count, kKrdNotStored);
        // An absent block still fills its whole share, flags included, so the values of later
        // blocks fall at the right positions.
        if (flags_wanted) std::fill_n(flags.begin() + static_cast<std::ptrdiff_t>(first), count, 0);
        done();
        return;
    }

    // The information words come after a pathname of varying length, so each field is found
    // relative to npw. The clamp keeps a bad stored length from sending the lookups out of range.
    // The words belong to the record looked up last.
    const int32_t npw = krd_words(std::clamp(krd_info_word(INF_NPATH), 1, KMXPTH));
    const auto info = [npw](int k) { return krd_info_word(npw + k); };
    const int32_t data = info(INF_DATADR);
    const int32_t method = info(INF_SERIES);

    if (method > 0) {
        // Set only for compressed blocks and not cleared by others, so a read over several blocks
        // returns the method of the last compressed one.
        JCOMP = method;
        const int32_t nchead = info(INF_NCHEAD);
        // The header must fit CHEAD before ZGTREC fills it, and a compressed block without data
        // words cannot be expanded.
        if (nchead < 1 || nchead > kRtsCompHeadWords || NDATA < 1) {
            uncompress_message(kUncHeaderLength);
            status = kReadUncompress;
            return;
        }
        ZGTREC(IFLTAB, RTSRWK.CHEAD, nchead, info(INF_CHADR), false);
        if (error_word() != 0) {
            status = error_word();
            return;
        }
        // Blocks of more than 50000 values keep their few compressed words in
        // the small area, so that they may uncompress into the whole area.
        const bool large = NLDATA > static_cast<int32_t>(kTsbufWords);
        const std::span<int32_t> area = large ? std::span<int32_t>(RTSRWK.SMALL) : TSBUF.second();
        // The room for values follows the same choice: a large block may use all of REALS, others
        // only the first kTsbufWords of it.
        const auto room = static_cast<int32_t>(large ? kTsareaWords : kTsbufWords);
        if (NDATA > static_cast<int32_t>(area.size())) {
            memory_message(NDATA, static_cast<int64_t>(area.size()));
            status = kReadMemory;
            return;
        }
        ZGTREC(IFLTAB, area, NDATA, data, false);
        if (error_word() != 0) {
            status = error_word();
            return;
        }
        int32_t nv = 0, ust = 0, ndl = NDATA;
        // The block is expanded from its first value even if only its tail is wanted; the part
        // from NPOS on is picked out afterwards.
        ZUNCMP(std::span<float>(RTSRWK.REALS).first(static_cast<std::size_t>(room)), room, 1, nv, area, ndl,
               static_cast<int32_t>(area.size()), RTSRWK.CHEAD, nchead, ust);
        // A clean return with too few values also counts as a failure. For NPOS 20 and NREAD 12 at
        // least 31 values must have come out, or the copy below would take leftovers of an earlier
        // read.
        if (ust == 0 && nv < NPOS + NREAD - 1) ust = kUncValueRoom;
        if (ust != 0) {
            uncompress_message(ust);
            status = kReadUncompress;
            return;
        }
        const auto from = std::span<const float>(RTSRWK.REALS).subspan(at(NPOS), count);
        if (doubles_wanted) std::copy(from.begin(), from.end(), dvalues.begin() + static_cast<std::ptrdiff_t>(first));
        else std::copy(from.begin(), from.end(), values.begin() + static_cast<std::ptrdiff_t>(first));
        scan_placed();
        done();
        return;
    }

    // Uncompressed: the words of the values concerned must lie in the record.
    const int64_t per_value = stored_double || flags_stored ? 2 : 1;
    // The last data word this read will touch. Singles with flags at NPOS 20 and NREAD 12 need 2 *
    // 31 = 62 words. Doubles whose flags are wanted, in a block of 31 values, need 62 + 31 = 93.
    int64_t last_word = per_value * (NPOS + NREAD - 1);
    if (stored_double && flags_stored && flags_wanted) last_word = std::max(last_word, 2 * int64_t{NLDATA} + NPOS + NREAD - 1);
    // Stops a block whose recorded length is too short for its values from being read on into
    // whatever follows it in the file.
    if (NREAD > 0 && last_word > NDATA) {
        status = kErrDamaged;
        return;
    }
    const int64_t nwords = per_value * NREAD;
    // Tested ahead of both ways of reading, so the limit does not depend on which one is used.
    // Values of two words each reach it at half the count.
    if (nwords > static_cast<int64_t>(kTsbufWords)) {
        memory_message(nwords, static_cast<int64_t>(kTsbufWords));
        status = kReadMemory;
        return;
    }
    const int64_t address = data + per_value * (NPOS - 1);
    // The direct way does no conversion, so it needs the stored precision to be the wanted one.
    // When place_direct returns false, control goes on below and the whole share is read and
    // written again.
    if (NREAD > 0 && stored_double == doubles_wanted && krd_read_direct(IFLTAB, static_cast<int32_t>(address)) &&
        place_direct(IFLTAB, data, NPOS, NLDATA, NSTART, NREAD, stored_double, values, dvalues, flags, flags_stored,
                     flags_wanted, seen)) {
        done();
        return;
    }
    const std::span<int32_t> buf = TSBUF.buf();
    ZGTREC(IFLTAB, buf, static_cast<int32_t>(nwords), static_cast<int32_t>(address), false);
    if (error_word() != 0) {
        status = error_word();
        return;
    }
    if (stored_double) {
        // Must come before krd_get_double, which takes its two words from the buffer as they then
        // stand.
        krd_rts_double_order(IFLTAB, buf, static_cast<int32_t>(nwords));
        // krd_get_double is given a one-based word number: value 0 starts at word 1, value 1 at
        // word 3.
        for (int64_t j = 0; j < NREAD; ++j) put(NSTART + j, krd_get_double(buf, static_cast<std::size_t>(2 * j + 1)));
    } else {
        for (int64_t j = 0; j < NREAD; ++j) {
            put(NSTART + j, krd_real(buf[static_cast<std::size_t>(per_value * j)]));
            // Here the same 2 * j + 1 is a zero-based index, and so names the second word of the
            // pair, the flag.
            if (flags_stored && flags_wanted) flags[at(NSTART + j)] = buf[static_cast<std::size_t>(2 * j + 1)];
        }
    }
    // Singles stored with flags need nothing more here, as the loop above has already copied
    // theirs.
    if (flags_wanted && NREAD > 0) {
        const std::span<int32_t> dst = flags.subspan(at(NSTART), static_cast<std::size_t>(NREAD));
        if (!flags_stored) {
            std::fill(dst.begin(), dst.end(), 0);
        } else if (stored_double) {
            // The flags of doubles lie outside the words just buffered, so they take a second
            // read, straight into the caller's array.
            ZGTREC(IFLTAB, dst, static_cast<int32_t>(NREAD), static_cast<int32_t>(data + 2 * int64_t{NLDATA} + NPOS - 1),
                   false);
            if (error_word() != 0) {
                status = error_word();
                return;
            }
        }
    }
    scan_placed();
    done();
}

}  // namespace

void ZWCOPY(std::span<const int32_t> source, std::span<int32_t> destination, int32_t count) {
    // Tested while still signed; a negative count would turn into a huge size in the cast below.
    if (count <= 0) return;
    // The shortest of the three wins, so a count beyond either span copies less without any sign
    // to the caller.
    const auto n = std::min({static_cast<std::size_t>(count), source.size(), destination.size()});
    std::copy_n(source.begin(), n, destination.begin());
}

void ZRRTSB(std::span<int32_t> IFLTAB, int32_t JULS, int32_t ISTIME, int32_t interval, int32_t JULSD,
            int32_t& NSTART, int32_t NLDATA, int32_t NDATA, int32_t NVALS, bool doubles_wanted, bool stored_double,
            std::span<float> values, std::span<double> dvalues, std::span<int32_t> flags, bool flags_stored,
            bool flags_wanted, int32_t& JCOMP, bool found, int32_t& status) {
    // This entry has no way to return what the values hold, so the marks are dropped; its caller
    // learns of missing data only by looking at the values.
    Seen seen;
    place_block(IFLTAB, JULS, ISTIME, interval, JULSD, NSTART, NLDATA, NDATA, NVALS, doubles_wanted, stored_double,
                values, dvalues, flags, flags_stored, flags_wanted, JCOMP, found, status, seen);
}

void ZRD2TX(std::span<int32_t> IFLTAB, std::string_view path, std::span<float> values, int32_t& number,
            std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
            int32_t& status) {
    // On entry number is the room the caller offers. It is held to the array's size and to what
    // TSBUF takes, and a negative number becomes 0.
    const auto cap = static_cast<int32_t>(
        std::clamp<int64_t>(number, 0, std::min<int64_t>(static_cast<int64_t>(values.size()), kTsbufWords)));
    const auto uroom = static_cast<int32_t>(std::clamp<int64_t>(kuhead, 0, static_cast<int64_t>(uhead.size())));
    int32_t nih = 0, nch = 0, nd = 0;
    std::array<int32_t, 1> none{};
    bool found = false;
    // Cleared so that a header shorter than the texts decoded below cannot show words left by an
    // earlier read.
    std::fill(RTSRWK.SMALL.begin(), RTSRWK.SMALL.end(), 0);
    ZREADX(IFLTAB, trimmed(path), RTSRWK.SMALL, kSmallArea, nih, none, 0, nch, uhead, uroom, nuhead, TSBUF.buf(), cap, nd, 0,
           found);
    // Blanked before the test for success, so a pattern that is not found leaves blank texts and
    // not the caller's old ones.
    BLKFIL(units);
    BLKFIL(type);
    // The count is held to the room, so the caller can use it as the number of usable words in
    // uhead.
    nuhead = std::clamp(nuhead, 0, uroom);
    if (!found) {
        number = 0;
        // An error of the file itself takes precedence over the plain report that there is no such
        // record.
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kReadNoBlock;
        return;
    }
    number = std::clamp(nd, 0, cap);
    for (int32_t i = 1; i <= number; ++i) values[at(i)] = krd_real(TSBUF.buf()[at(i)]);
    FixedText<8> text;
    // A header of fewer than 3 words has no units text, and one of fewer than 5 no type text; text
    // then stays empty and the result is blank.
    if (nih >= 3) krd_rts_get_text(IFLTAB, RTSRWK.SMALL, kRtsUnitsChar, kRtsUnitsLength, text.span());
    set_text(units, text.view());
    // Emptied so that the units cannot be returned as the type when the header is too short for
    // one.
    text = "";
    if (nih >= 5) krd_rts_get_text(IFLTAB, RTSRWK.SMALL, kRtsTypeChar, kRtsTypeLength, text.span());
    set_text(type, text.view());
    status = 0;
}

namespace {

// ZRRTSX's work, made once per attempt of the read.
void retrieve_regular(std::span<int32_t> IFLTAB, std::span<char> path, std::string_view date, std::string_view time,
                      int32_t wanted, int32_t& NVALS, bool doubles_wanted, bool& stored_double,
                      std::span<float> values, std::span<double> dvalues, std::span<int32_t> flags, bool flags_wanted,
                      bool& flags_read, std::span<char> units, std::span<char> type, std::span<int32_t> uhead,
                      int32_t kuhead, int32_t& nuhead, int32_t& offset, int32_t& JCOMP, std::span<double> coords,
                      std::span<int32_t> descr, bool& coords_present, int32_t& status) {
    // Kept because status is both input and output: -1 on entry silences the ZREAD log line for
    // each block.
    const int32_t entry_status = status;
    // All results are reset here, so a repeated attempt starts afresh and keeps nothing of the one
    // before it.
    status = 0;
    nuhead = 0;
    JCOMP = 0;
    offset = 0;
    flags_read = false;
    stored_double = false;
    coords_present = false;
    KRDSET.quality = 0;
    const bool mlev7 = KRDSET.MLEVEL >= kLvSeriesTrace;
    // A view of the caller's own characters, not a copy: upper-casing the D part in path below
    // also changes what shown reads.
    const std::string_view shown(path.data(), static_cast<std::size_t>(NBLAST({path.data(), path.size()})));

    // The common exit. Statuses above 9 are failures and return no values; those up to 9 come with
    // data. Units and type are blanked from kReadNoBlock up.
    const auto finish = [&] {
        if (status >= kReadNoBlock) {
            BLKFIL(units);
            BLKFIL(type);
        }
        if (status > 9) NVALS = 0;
        if (!mlev7) return;
        if (status > 9) {
            krd_msg("(T8,A,I4)", "----- Exiting ZRRTS, Error return; Status:", status);
        } else {
            krd_msg("(T8,A,I7,A,I3)", "----- Exiting ZRRTS, Number of data values:", NVALS, ",  Status:", status);
            krd_msg("(T8,A,I8,A,A,A,A)", "Offset:", offset, ",  Units: ", std::string_view(units.data(), units.size()),
                    ",  Type:", std::string_view(type.data(), type.size()));
        }
    };
    // The texts of the internal header of the last block found: units, type
    // and the time-zone text.
    int32_t last_nih = -1;
    const auto take_texts = [&] {
        if (last_nih < 0) return;
        const std::span<const int32_t> head = RTSRWK.LAST;
        FixedText<24> text;
        krd_rts_get_text(IFLTAB, head, kRtsUnitsChar, kRtsUnitsLength, text.span());
        set_text(units, text.view().substr(0, 8));
        krd_rts_get_text(IFLTAB, head, kRtsTypeChar, kRtsTypeLength, text.span());
        set_text(type, text.view().substr(0, 8));
        // Needed for headers that carry no zone text, such as those of 10 or 11 words, which would
        // otherwise return the type as the zone.
        text = "";
        // A 9-word header holds the first 12 characters of the zone text.
        if (last_nih == 9) krd_rts_get_text(IFLTAB, head, kRtsZoneChar, kRtsZoneLength / 2, text.span());
        else if (last_nih >= 12) krd_rts_get_text(IFLTAB, head, kRtsZoneChar, kRtsZoneLength, text.span());
        KRDSET.zone_read_text = text.view();
    };
    // Takes the texts first, so an error in a later block still records the zone text of the last
    // block found; finish then decides whether units and type are blanked.
    const auto error = [&](int32_t code, std::string_view title, std::span<const std::string> detail, bool path_first = false) {
        take_texts();
        status = code;
        krd_rts_error(std::string(kTitle) + std::string(title), detail, shown, path_first);
        finish();
    };
    BLKFIL(units);
    BLKFIL(type);

    // Nothing else in the table can be relied on without the open mark, so this leaves at once and
    // does not go through finish.
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZRRTSX", " ", 0, " ", 0);
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        NVALS = 0;
        return;
    }
    if (mlev7) krd_msg("(T10,A,I5,A)", "----- Entering ZRRTSX for unit", ifl(IFLTAB, IFL_UNIT), " -----");

    RtsParts parts;
    if (!krd_rts_split(shown, parts))
        return error(kReadPath, "ILLEGAL PATHNAME OR PATHAME LENGTH", fmt("(A,I5)", " Length: ", NBLAST(shown)));
    if (parts.length[4] < 4) return error(kReadInterval, "NO TIME INTERVAL", {});
    int32_t interval = 0, per_block = 0;
    {
        // A copy is passed because ZINTAB takes a writable span. mode goes in as the direction of
        // the conversion and comes back as the result, where 0 is success.
        FixedText<64> given = parts.part[4];
        int mode = kIntNameToMinutes;
        ZINTAB(interval, given.span(), per_block, mode);
        if (mode != 0)
            return error(kReadInterval, "NON-STANDARD TIME INTERVAL",
                         fmt("(A,A,2X,I8)", " Interval: ", parts.text(4), 0));
    }
    if (mlev7) krd_msg("(T10,A,A)", " Pathname: ", shown);
    // A date of four characters or fewer, blank included, selects the single block named by the D
    // part of the pathname; a longer one starts a time window.
    const bool single = NBLAST(date) <= 4;
    if (wanted < 1) return error(kReadNoValues, "NUMBER OF VALUES REQUESTED LESS THAN 1", fmt("(A,I8)", " NVALS: ", wanted));
    if (static_cast<std::size_t>(wanted) > (doubles_wanted ? dvalues.size() : values.size()) ||
        (flags_wanted && static_cast<std::size_t>(wanted) > flags.size()))
        caller_fault(" ERROR - ZRRTSX: ARRAYS SMALLER THAN THE NUMBER WANTED");

    // The D part is upper-cased in the caller's pathname.
    std::array<int32_t, 6> first{}, last{}, length{};
    int pst = 0;
    ZPPOSN(shown, first, last, length, pst);
    // ZPPOSN gives one-based positions, whereas the substrings below need zero-based ones.
    const auto dfirst = static_cast<std::size_t>(first[3] - 1);
    const auto dlen = static_cast<std::size_t>(length[3]);
    if (dlen >= 4) {
        TOUPPR(path.subspan(dfirst, dlen));
        TOUPPR(parts.part[3].span());
    }

    // A time pattern is read whole.
    if (parts.text(3).starts_with("TS-")) {
        int32_t number = wanted;
        int32_t st = 0;
        // ZRD2TX delivers singles only, so for a caller of doubles they land in REALS and are
        // widened one by one afterwards.
        const std::span<float> target = doubles_wanted ? std::span<float>(RTSRWK.REALS) : values;
        ZRD2TX(IFLTAB, shown, target, number, units, type, uhead, kuhead, nuhead, st);
        if (doubles_wanted)
            for (int32_t i = 1; i <= number; ++i) dvalues[at(i)] = RTSRWK.REALS[at(i)];
        NVALS = number;
        status = st;
        finish();
        return;
    }

    int32_t JULS = 0, ISTIME = 0;
    int32_t limit = wanted;
    if (single) {
        int32_t dday = 0;
        // Starts as a failure, so a D part of fewer than 5 characters, for which TXTDAY is not
        // called, is rejected by the same test.
        int st = -1;
        if (dlen >= 5) TXTDAY(parts.text(3), dday, st);
        if (st != 0) return error(kReadPath, "ILLEGAL PATHNAME OR PATHAME LENGTH", fmt("(A,I5)", " Length: ", NBLAST(shown)));
        if (wanted < per_block && KRDSET.MLEVEL >= kLvQuietWarning) {
            krd_msg("(A)", " -----KRD--- ZRRTS:  Warning - More data available than requested");
            krd_msg("(A,A)", " Pathname: ", shown);
            krd_msg("(A,I5,A,I5)", " Number requested:", wanted, "  Number Available:", per_block);
        }
        // Steps one interval on from the end of the day before dday. For a 60-minute interval the
        // block's first value is thus at minute 60 of dday, not at its midnight.
        INTADD(interval, 0, 1, dday - 1, kMinutesPerDay, JULS, ISTIME);
        limit = std::min(wanted, per_block);
    } else {
        int32_t ignored = 0;
        switch (krd_rts_start(date, time, interval, JULS, ISTIME, ignored)) {
        case 1: return error(kReadDate, "ILLEGAL STARTING DATE SPECIFIED", fmt("(A,A,3X,I8)", " Date: ", date, JULS));
        case 2: return error(kReadDate, "ILLEGAL STARTING TIME SPECIFIED", fmt("(A,A,3X,I8)", " Time: ", time, ISTIME));
        default: break;
        }
    }
    int32_t JULE = 0, IETIME = 0;
    // The start itself is the first value, so 50 values end 49 intervals later.
    INTADD(interval, 0, wanted - 1, JULS, ISTIME, JULE, IETIME);
    if (mlev7) {
        krd_msg("(T10,A,I6,A,I7)", "Time Window set.  Interval:", interval, "  Number of data values:", wanted);
        krd_msg("(T10,A,I7,I5,A,I7,I5)", "Starting date and time:  ", JULS, ISTIME, "  Ending   date and time:  ", JULE,
                IETIME);
    }

    const int32_t version = ifl(IFLTAB, IFL_VERSION);
    int32_t year = 0, month = 0, day = 0, kind = 0;
    int32_t ye = 0, me = 0, de = 0, kinde = 0;
    ZBLKST(JULS, interval, year, month, day, kind, version);
    ZBLKST(JULE, interval, ye, me, de, kinde, version);
    // The day on which the block holding the last wanted value begins; the loop compares it with
    // the base day of the following block to know when to stop.
    const int32_t ENDBLK = calendar_day(ye, me, de);

    // The blocks' pathnames: the D part is each block's date text, stepped
    // from block to block.
    const std::string_view head = shown.substr(0, dfirst);
    const std::string_view tail = shown.substr(dfirst + dlen);
    KrdBlockSteps block(kind, year, month, day);
    std::string bpath;
    KrdLookupWalk walk(IFLTAB);
    int32_t NSTART = 1;
    bool any_found = false;
    Seen seen;
    for (;;) {
        if (!block.text_formed())
            return error(kReadDate, "UNABLE TO GENERATE BLOCK DATE",
                         fmt("(A,A12,3X,3I8)", " Date: ", std::string(12, ' '), block.year(), block.month(), block.day()));
        // Assembled in full on the first pass and whenever the length changes; otherwise only the
        // date characters are overwritten in place.
        if (bpath.size() != head.size() + block.text().size() + tail.size()) {
            bpath.assign(head);
            bpath.append(block.text());
            bpath.append(tail);
        } else {
            std::copy(block.text().begin(), block.text().end(), bpath.begin() + static_cast<std::ptrdiff_t>(head.size()));
        }
        // The two base days bound the block's period. Intervals are counted from JULSD at minute
        // 0, and next is where the following block's count begins.
        const int32_t JULSD = krd_rts_base_day(block.daynum(), interval);
        const int32_t next = krd_rts_base_day(block.next(), interval);

        int32_t nu = 0, nd = 0, ist = 0;
        ZRDINF(IFLTAB, bpath, nu, nd, ist);
        // A nonzero file status is a real error and ends the read; a nonzero ist alone just means
        // that the block is absent.
        if (ifl(IFLTAB, IFL_STATUS) != 0)
            return error(ifl(IFLTAB, IFL_STATUS), "UNABLE TO  RETRIEVE DATA",
                         fmt("(A,I8)", " Status: ", ifl(IFLTAB, IFL_STATUS)));
        const bool found = ist == 0;
        if (KRDSET.MLEVEL >= kLvSeriesDetail) krd_msg("(T10,A,A2,A,A)", "After ZRDINF, Record found:", krd_tf(found), "  Pathname: ", bpath);
        int32_t NLDATA = 0, NDATA = 0;
        bool flags_stored = false, block_double = false;
        int32_t nih = 0;
        if (found) {
            const int32_t npw = krd_words(std::clamp(krd_info_word(INF_NPATH), 1, KMXPTH));
            const auto info = [npw](int k) { return krd_info_word(npw + k); };
            const int32_t dtype = info(INF_DTYPE);
            if (dtype != kRtsSingle && dtype != kRtsDouble)
                return error(kReadNotSeries, "The Data is not Regular-Interval Time Series",
                             fmt("(A,I5)", " Data Type:", dtype), true);
            block_double = dtype != kRtsSingle;
            // Each block found sets this anew, so the caller gets the precision of the last one.
            stored_double = block_double;
            if (entry_status != -1 && KRDSET.MLEVEL >= kLvReadLog) {
                if (KRDSET.short_log) krd_msg("(A,A)", " --ZREAD:  ", bpath);
                else
                    krd_msg("(A,I5,A,I5,A,2X,A)", " -----KRD--- ZREAD Unit", ifl(IFLTAB, IFL_UNIT), "; Vers.",
                            info(INF_VERSION), ":", bpath);
            }
            NLDATA = info(INF_NLDATA);
            NDATA = info(INF_NDATA);
            // A block holds the values of its period, as its store wrote it.
            if (NLDATA != INTCNT(interval, 0, JULSD, 0, next, 0)) {
                krd_damaged_directory(IFLTAB, "ZRRTSX", bpath, static_cast<int32_t>(bpath.size()), NLDATA);
                return error(kErrDamaged, "UNABLE TO  RETRIEVE DATA", fmt("(A,I8)", " Status: ", int32_t{kErrDamaged}));
            }
            flags_stored = info(INF_QUAL) != 0;
            nih = std::clamp(info(INF_NIHEAD), 0, kRtsHeadWords);
            std::fill(RTSRWK.IHEAD.begin() + nih, RTSRWK.IHEAD.end(), 0);  // the read sets the rest
            ZGTREC(IFLTAB, RTSRWK.IHEAD, nih, info(INF_IHADR), false);
            // Limited by what is stored, by the room the caller states and by the real size of
            // uhead, whichever is least.
            const int32_t nu_read = std::clamp(std::min(info(INF_NUHEAD), kuhead), 0, static_cast<int32_t>(uhead.size()));
            ZGTREC(IFLTAB, uhead, nu_read, info(INF_UHADR), false);
            nuhead = nu_read;
            if (ifl(IFLTAB, IFL_STATUS) != 0)
                return error(ifl(IFLTAB, IFL_STATUS), "UNABLE TO  RETRIEVE DATA",
                             fmt("(A,I8)", " Status: ", ifl(IFLTAB, IFL_STATUS)));
            if (KRDSET.MLEVEL >= kLvSeriesDetail)
                krd_msg("(T10,A,I5,A,I4,A,I4,A,I4,A,A2)", "Number of actual data:", NLDATA, "  Header length:", nih,
                        "Compression:", info(INF_SERIES), "  Quality:", info(INF_QUAL), "  Double:", krd_tf(block_double));
        } else {
            // An absent block still needs its length, because place_block fills that many
            // positions and moves NSTART past them.
            NLDATA = static_cast<int32_t>(INTCNT(interval, 0, JULSD, 0, next, 0));
        }
        // per_block is a single figure for the interval, while NLDATA is the count for this
        // particular period, so the read must stop at the smaller.
        if (single) limit = std::min(limit, NLDATA);

        int32_t st = 0;
        place_block(IFLTAB, JULS, ISTIME, interval, JULSD, NSTART, NLDATA, NDATA, limit, doubles_wanted, block_double,
                    values, dvalues, flags, flags_stored, flags_wanted, JCOMP, found, st, seen);
        if (st > 9) return error(st, "UNABLE TO  RETRIEVE DATA", fmt("(A,I8)", " Status: ", st));
        ZBDUMP(IFLTAB, 1);

        if (found) {
            any_found = true;
            // The unread tail of IHEAD was zeroed, so a block without an internal header gives an
            // offset of 0.
            offset = RTSRWK.IHEAD[0];
            // The zone word is the sixth of the header; -1 tells that the header is too short to
            // have one.
            KRDSET.zone_read = nih >= 6 ? RTSRWK.IHEAD[5] : -1;
            // Its texts are those of the last block found: taken once, at the end.
            RTSRWK.LAST = RTSRWK.IHEAD;
            last_nih = nih;
            if (nih >= kRtsHeadWords) {
                std::array<int32_t, 6> cw{};
                // Header words 13 to 18 are three doubles. They are copied out first, so that
                // putting their words in order does not alter IHEAD.
                std::copy_n(RTSRWK.IHEAD.begin() + 12, 6, cw.begin());
                krd_rts_double_order(IFLTAB, cw, 6);
                for (std::size_t i = 0; i < 3; ++i) {
                    const double c = krd_get_double(cw, 2 * i + 1);
                    if (i < coords.size()) coords[i] = c;
                    // A coordinate of exactly 0.0 does not count as given, so three zeros leave
                    // the mark unset. Once one block has set it, later blocks do not clear it.
                    if (c != 0.0) coords_present = true;
                }
                for (std::size_t i = 0; i < 6 && i < descr.size(); ++i) descr[i] = RTSRWK.IHEAD[18 + i];
            }
            // One found block with stored flags is enough; the blocks without them have zeros in
            // their share of the flags.
            if (flags_stored && flags_wanted) flags_read = true;
        } else {
            // status becomes nonzero with the first absent block, so the caution is written once
            // and not for every gap.
            if (status == 0 && KRDSET.MLEVEL >= kLvWarning) {
                krd_msg("(A,I5)", " -----KRD*** ZRRTS:  CAUTION - Data block not found in file.  Unit:",
                        ifl(IFLTAB, IFL_UNIT));
                krd_msg("(A,A)", " Pathname: ", bpath);
            }
            if (single) {
                status = kReadNoBlock;
                offset = 0;
                KRDSET.zone_read = -1;
                break;
            }
            status = kReadBlocksMissing;
        }
        // Ends when the single block is done, when the wanted count is placed, or when the next
        // block would begin after the one that holds the last value.
        if (single || NSTART > wanted || ENDBLK < next) break;
    }
    // NSTART is one past the last value placed. Positions filled for absent blocks are included in
    // the count.
    NVALS = NSTART - 1;
    take_texts();

    // The order of these tests ranks the outcomes. Missing values together with absent blocks give
    // kReadBoth; no real value at all overrides that; no block found overrides both. A single
    // block already reported absent is meant to keep its status.
    if (status < kReadAllMissing) {
        if (seen.missing) status = status == kReadBlocksMissing ? kReadBoth : (status == 0 ? kReadSomeMissing : status);
        if (!seen.value) status = kReadAllMissing;
        if (!any_found) {
            status = kReadNoBlock;
            offset = 0;
        }
    }
    finish();
}

}  // namespace

void ZRRTSX(std::span<int32_t> IFLTAB, std::span<char> path, std::string_view date, std::string_view time,
            int32_t wanted, int32_t& NVALS, bool doubles_wanted, bool& stored_double, std::span<float> values,
            std::span<double> dvalues, std::span<int32_t> flags, bool flags_wanted, bool& flags_read,
            std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
            int32_t& offset, int32_t& JCOMP, std::span<double> coords, std::span<int32_t> descr,
            bool& coords_present, int32_t& status) {
    const int32_t entry_status = status;
    // The read may be run again, so status is put back to its entry value each time; otherwise a
    // second attempt would lose the -1 that silences the log. wanted is separate from NVALS for
    // the same reason, as each attempt overwrites NVALS.
    krd_read_one_version(IFLTAB, [&] {
        status = entry_status;
        retrieve_regular(IFLTAB, path, date, time, wanted, NVALS, doubles_wanted, stored_double, values, dvalues,
                         flags, flags_wanted, flags_read, units, type, uhead, kuhead, nuhead, offset, JCOMP, coords,
                         descr, coords_present, status);
    });
}

void ZRRTS(std::span<int32_t> IFLTAB, std::span<char> path, std::string_view date, std::string_view time,
           int32_t& NVALS, std::span<float> values, std::span<int32_t> flags, bool flags_wanted, bool& flags_read,
           std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
           int32_t& offset, int32_t& JCOMP, int32_t& status) {
    bool stored_double = false, coords_present = false;
    // On entry NVALS is the number wanted and on return the number read, so the request is saved
    // before the same variable is handed over as output.
    const int32_t wanted = NVALS;
    // Asks for singles and passes an empty span for the doubles, so stored doubles are narrowed to
    // the caller's array; the stored precision is not passed on.
    ZRRTSX(IFLTAB, path, date, time, wanted, NVALS, false, stored_double, values, {}, flags, flags_wanted, flags_read,
           units, type, uhead, kuhead, nuhead, offset, JCOMP, RTSRWK.coords, RTSRWK.descr, coords_present, status);
}
