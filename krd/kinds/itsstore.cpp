/*
 * Stores an irregular-interval series as calendar blocks, or as one record when the D part begins
 * "TS-". ZSITSX checks arrays, time order and pathname, finds the first block and runs an ItsStore
 * inside one file update. Its loop over the blocks builds a new one from the call's values, or
 * reads a stored one, merges or replaces entries and writes it back. An entry is S words: time,
 * value in one or two words, then a flag word if the block has flags. Blocks pass through the
 * shared TSBUF and headers through the static ITSSTO, so two stores must not overlap.
 */
#include "krd/kinds/itsstore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "krd/kinds/blockcal.h"
#include "krd/kinds/movbk.h"
#include "krd/kinds/tsbuf.h"
#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/inquire.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/recinq.h"
#include "krd/store/recio.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "support/abort.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

constexpr int32_t kHeaderRoom = 1000;

// Ends the program instead of setting a status: a bad index here means the caller's array sizes
// and counts disagree, which no status of the store describes.
[[noreturn]] void entry_out_of_range(std::string_view what, int64_t index, std::size_t size) {
    write_free(kConsoleOut, " KRD: ", what, " ", index, " outside an array of ", static_cast<int64_t>(size));
    ABORT();
}

// Word w (0-based) of an array, checked.
template <class T>
T& word_at(std::span<T> a, int64_t w) {
    // The sign is tested before the cast to unsigned, because a negative w would otherwise turn
    // into a huge index and be reported only by luck of the size comparison.
    if (w < 0 || static_cast<uint64_t>(w) >= a.size()) entry_out_of_range("word", w, a.size());
    return a[static_cast<std::size_t>(w)];
}

// Element i (1-based) of a caller's array, checked.
template <class T>
T& element(std::span<T> a, int32_t i) {
    if (i < 1 || static_cast<std::size_t>(i) > a.size()) entry_out_of_range("element", i, a.size());
    return a[static_cast<std::size_t>(i - 1)];
}

// The two words of a double, in the file's word order when dpswap.
std::array<int32_t, 2> double_words(double v, bool dpswap) {
    auto w = std::bit_cast<std::array<int32_t, 2>>(v);
    if (dpswap) std::swap(w[0], w[1]);
    return w;
}
// Inverse of double_words: with the same dpswap the swap undoes itself, so a double written and
// read through the pair comes back bit for bit.
double words_double(int32_t w1, int32_t w2, bool dpswap) {
    std::array<int32_t, 2> w{w1, w2};
    if (dpswap) std::swap(w[0], w[1]);
    return std::bit_cast<double>(w);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry operations.

void ZMVVAL(std::span<int32_t> data, int32_t k, int32_t S, bool block_double, bool block_flags, int32_t time,
            std::span<const float> values, std::span<const double> dvalues, bool doubles,
            std::span<const int32_t> flags, bool flags_given, int32_t i, bool dpswap, bool overwrite) {
    // Entry k is 1-based while words are 0-based, so entry 3 of 4 words starts at word 8 and has
    // its flag in word 11. The product is formed in 64 bits so that the range check sees the true
    // index.
    const int64_t w = int64_t{k - 1} * S;
    const int64_t flag_word = w + S - 1;
    const int32_t new_flag = flags_given ? element(flags, i) : 0;
    // Quality protection acts only when a stored entry is overwritten: if its flag is protected
    // and the new one is not, the entry keeps its time, value and flag. The test must come before
    // the first write below, and callers filling an unused entry pass overwrite false because its
    // old words mean nothing.
    if (overwrite && block_flags && KRDSET.quality_protect && ZQPROT(word_at(data, flag_word)) &&
        !ZQPROT(new_flag))
        return;
    word_at(data, w) = time;
    if (block_double) {
        const double v = doubles ? element(dvalues, i) : static_cast<double>(element(values, i));
        const auto pair = double_words(v, dpswap);
        word_at(data, w + 1) = pair[0];
        word_at(data, w + 2) = pair[1];
    } else {
        // The value takes the block's type, not the caller's, so a double stored into a block of
        // singles goes through krd_to_single and can lose precision.
        const float v = doubles ? krd_to_single(element(dvalues, i)) : element(values, i);
        word_at(data, w + 1) = krd_word(v);
    }
    if (block_flags) word_at(data, flag_word) = new_flag;
}

// The reading counterpart: moves entry k of a block to element i of the caller's arrays,
// converting between single and double when the two differ. The time is handed back as stored,
// relative to the block's start day, so the caller has to add the block's offset.
void ZMVVAL(std::span<const int32_t> data, int32_t k, int32_t S, bool block_double, bool block_flags,
            int32_t& time, std::span<float> values, std::span<double> dvalues, bool doubles,
            std::span<int32_t> flags, bool flags_wanted, int32_t i, bool dpswap) {
    const int64_t w = int64_t{k - 1} * S;
    time = word_at(data, w);
    if (block_double) {
        const double v = words_double(word_at(data, w + 1), word_at(data, w + 2), dpswap);
        if (doubles) element(dvalues, i) = v;
        else element(values, i) = krd_to_single(v);
    } else {
        const float v = krd_real(word_at(data, w + 1));
        if (doubles) element(dvalues, i) = static_cast<double>(v);
        else element(values, i) = v;
    }
    // A block without flags delivers 0, so that no element of the caller's array keeps an older
    // flag. The flag array is left untouched when flags are not wanted.
    if (flags_wanted) element(flags, i) = block_flags ? word_at(data, w + S - 1) : 0;
}

// The comparison is exact, with x widened to double. A double array must therefore hold the
// widened single as its marker: the double 0.1 does not equal the single 0.1.
bool ZEQVAL(std::span<const float> values, std::span<const double> dvalues, bool doubles, int32_t i, float x) {
    if (doubles) return element(dvalues, i) == static_cast<double>(x);
    return element(values, i) == x;
}

// Converts one value in its stored form: one word becomes two when to_double, two words become one
// otherwise. The spans start at the value word, not at the entry's time word.
void ZRLDBL(bool to_double, std::span<const int32_t> from, std::span<int32_t> to, bool dpswap) {
    if (to_double) {
        const auto pair = double_words(static_cast<double>(krd_real(word_at(from, 0))), dpswap);
        word_at(to, 0) = pair[0];
        word_at(to, 1) = pair[1];
    } else {
        word_at(to, 0) = krd_word(krd_to_single(words_double(word_at(from, 0), word_at(from, 1), dpswap)));
    }
}

// Moves entries by d places to open (d > 0) or close (d < 0) a gap at entry p; last is the final
// entry after the move. With p = 3, last = 6, d = 1, entries 3 to 5 go to 4 to 6 and entry 3 is
// free. With p = 3, last = 5, d = -2, entries 5 to 7 go to 3 to 5.
void ZSHENT(std::span<int32_t> data, int32_t S, int32_t p, int32_t last, int32_t d) {
    if (d == 0) return;
    // Entries src_first .. src_last move to dst_first .. dst_first + count - 1.
    const int32_t src_first = d > 0 ? p : p - d;
    const int32_t src_last = last - d;
    const int32_t dst_first = d > 0 ? p + d : p;
    // Nothing lies behind the gap, as when a value is added right after the last entry.
    if (src_last < src_first) return;
    const int64_t count = int64_t{src_last - src_first + 1} * S;
    const int64_t from = int64_t{src_first - 1} * S;
    const int64_t to = int64_t{dst_first - 1} * S;
    // The results of these four calls are not used: they check both ends of the source and the
    // target, so that a bad range stops the program before a word has moved.
    word_at(data, from);
    word_at(data, from + count - 1);
    word_at(data, to);
    word_at(data, to + count - 1);
    const auto b = data.begin();
    // Source and target overlap when more than d entries move. Going up, the copy must start from
    // the last word, and going down from the first, or words would be overwritten before they are
    // read.
    if (d > 0) std::copy_backward(b + from, b + from + count, b + to + count);
    else std::copy(b + from, b + from + count, b + to);
}

// ---------------------------------------------------------------------------
// Helpers shared with the reader.

int32_t krd_its_day(int32_t base, int64_t t) {
    // A day owns minutes 1 to 1440, so midnight belongs to the day that ends. Minute 1440 gives
    // the base day itself, 1441 the next day, and 0 the day before the base.
    const int64_t q = t - 1;
    // Division in C++ rounds toward zero, so negative values are rounded down by hand. For t =
    // -1440, q is -1441 and the result is -((1441 + 1439) / 1440) = -2 days.
    const int64_t days = q >= 0 ? q / kMinutesPerDay : -((-q + kMinutesPerDay - 1) / kMinutesPerDay);
    return static_cast<int32_t>(base + days);
}

// Returns the pathname without trailing blanks, cut to KMXPTH characters. If it contains "/~" past
// its first two characters, ZIRBLK is asked to convert it, and on success the converted pathname
// and its minutes are handed back. If the conversion fails, the pathname stays as given and pseudo
// stays 0.
std::string krd_its_resolve(std::string_view path, int32_t& pseudo) {
    pseudo = 0;
    std::string work(path.substr(0, static_cast<std::size_t>(NBLAST(path))));
    if (work.size() > static_cast<std::size_t>(KMXPTH)) work.resize(static_cast<std::size_t>(KMXPTH));
    const std::size_t tilde = work.find("/~");
    if (tilde != std::string::npos && tilde >= 2) {
        FixedText<KMXPTH> converted;
        int32_t minutes = 0;
        int st = 0;
        ZIRBLK(work, converted.span(), minutes, 1, st);
        if (st == 0) {
            work = std::string(converted.trimmed());
            pseudo = minutes;
        }
    }
    return work;
}

// Puts dpart in place of the D part and leaves the other parts as they are. The new part may
// differ in length from the old one. A pathname that cannot be split gives an empty string.
std::string krd_its_block_path(std::string_view path, std::string_view dpart) {
    std::array<int32_t, 6> first{}, last{}, length{};
    int st = 0;
    ZPPOSN(path, first, last, length, st);
    if (st != 0) return {};
    const auto d0 = static_cast<std::size_t>(first[3] - 1);
    const auto dn = static_cast<std::size_t>(length[3]);
    return std::string(path.substr(0, d0)) + std::string(dpart) + std::string(path.substr(d0 + dn));
}

// w is the 0-based header word where the coordinate starts; it takes two words, in the file's word
// order.
double krd_its_get_coord(std::span<const int32_t> head, std::size_t w, bool dpswap) {
    return words_double(word_at(head, static_cast<int64_t>(w)), word_at(head, static_cast<int64_t>(w) + 1), dpswap);
}

void krd_its_put_coord(std::span<int32_t> head, std::size_t w, double value, bool dpswap) {
    const auto pair = double_words(value, dpswap);
    word_at(head, static_cast<int64_t>(w)) = pair[0];
    word_at(head, static_cast<int64_t>(w) + 1) = pair[1];
}

// ---------------------------------------------------------------------------
// The store.

namespace {

// The static areas of the store: the header being built and the header read.
struct ItsStoreArea {
    std::array<int32_t, kItsHeadWords> head{};
    std::array<int32_t, kHeaderRoom> read_head{};
};
// Shared by every store in the process. read_head keeps the header of the last block read, and
// old_block takes the capacity and entry count from it, so no other read_block may come in
// between.
ItsStoreArea ITSSTO;

// Date (style 114) and clock time (HHMM) of minute t after the base day.
void date_and_clock(int32_t base, int64_t t, FixedText<9>& date, FixedText<4>& clock, int32_t& day,
                    int32_t& minute) {
    day = krd_its_day(base, t);
    // The minute lies in 1 to 1440, matching krd_its_day: t = 0 gives the day before the base and
    // minute 1440, not minute 0 of the base day.
    minute = static_cast<int32_t>(t - int64_t{day - base} * kMinutesPerDay);
    int count = 0;
    DAYTXT(day, 114, date.span(), count);
    MINHHM(minute, clock.span());
}

// Carries one call of the store. The bool results steer control, not success: true can come with a
// nonzero status_, which ends the loop over blocks and drops the update, while false ends the call
// at once.
class ItsStore {
public:
    // Holds views of the caller's arrays and a reference to its status, so these must outlive the
    // object. ZSITSX fills in path_msg, pseudo, initial and growth afterwards, before anything is
    // stored.
    ItsStore(std::span<int32_t> ifltab, std::span<const int32_t> times, std::span<const float> values,
             std::span<const double> dvalues, bool doubles, int32_t n, int32_t base,
             std::span<const int32_t> flags, bool flags_given, std::span<int32_t> uhead, int32_t nuhead,
             int32_t inflag, int32_t& status)
        : IFLTAB(ifltab), times_(times), values_(values), dvalues_(dvalues), doubles_(doubles), N(n),
          IBDATE(base), flags_(flags), flags_given_(flags_given), uhead_(uhead), NUHEAD(nuhead),
          INFLAG(inflag), status_(status), dpswap_(ifl(ifltab, IFL_DPSWAP) == 1) {}

    void header_texts(std::string_view units, std::string_view type, std::span<const double> coords,
                      int32_t ncoords, std::span<const int32_t> descr, int32_t ndescr);
    bool ascending();
    // Writes the time pattern under path; false when the call must end at once.
    bool store_pattern(const std::string& path, int32_t start_day);
    // Stores every block; false when the call must end at once.
    bool store_blocks(const std::string& path, int32_t start_day, int32_t kind, int32_t year, int32_t month,
                      int32_t day);
    // The time pattern or every block, as one update of the file: a crash or
    // a stop leaves the series old or new, and its blocks are named as
    // written once the update is in the file. False when the call must end
    // at once.
    bool store_whole(bool pattern, const std::string& path, int32_t start_day, int32_t kind, int32_t year,
                     int32_t month, int32_t day);

    // Minutes from the conversion of the pathname, or 0. It goes into header word 4 of each record
    // written and to the library as PSEU.
    int32_t pseudo = 0;
    // The entry capacity of a new block and the step in which it grows. Both must be above 0,
    // since capacity divides by growth; ZSITSX puts defaults in place of other values.
    int32_t initial = 0;
    int32_t growth = 0;
    // The pathname as the caller gave it, used in messages, while the work is done on the resolved
    // one.
    std::string path_msg;

private:
    int32_t time(int32_t i) const { return element(times_, i); }
    // A value equal to kItsNoBlock marks an end of the time window when it stands in the first or
    // last element: its time counts for the window, but in a replace or a new block it is not
    // stored.
    bool is_marker(int32_t i) const { return ZEQVAL(values_, dvalues_, doubles_, i, kItsNoBlock); }
    // Entry time in the block starting `offset` minutes after the base.
    int32_t rel(int32_t i, int64_t offset) const { return static_cast<int32_t>(time(i) - offset); }
    // Reads the work area directly, so it is valid only once the block's entries are in TSBUF and
    // S is the entry size they currently have.
    int32_t entry_time(int32_t k, int32_t S) const { return TSBUF.words.at(static_cast<std::size_t>((k - 1) * S)); }
    void put(std::span<int32_t> data, int32_t k, int32_t S, bool flags, int32_t i, int64_t offset,
             bool overwrite) const {
        // The block's value type is passed as the caller's, which holds because old_block reshapes
        // a stored block of the other type before it puts a value into it.
        ZMVVAL(data, k, S, doubles_, flags, rel(i, offset), values_, dvalues_, doubles_, flags_, flags_given_, i,
               dpswap_, overwrite);
    }
    // Entry k of S words fits the work area.
    static bool fits(int64_t k, int32_t S) { return (k - 1) * S + 1 <= kItsLastEntryWord && k * S <= kItsAreaWords; }

    void too_large();
    void failed();
    bool read_block(const std::string& bpath, bool& found, int32_t& ndata);
    bool new_block(const std::string& bpath, int32_t i, int32_t j, int64_t offset, int32_t start_day);
    bool old_block(const std::string& bpath, int32_t i, int32_t j, int64_t offset, int32_t start_day,
                   int32_t ndata);
    bool reshape(int32_t n, int32_t S_old, bool dbl_old, bool flg_old, int32_t S_new, bool flg_new);
    bool merge(int32_t i, int32_t j, int64_t offset, int32_t S, bool flags, int32_t& n);
    // Replace: false when the call ends; covers = the window covered every
    // stored entry and nothing was kept.
    bool replace(int32_t i, int32_t j, int64_t offset, int32_t S, bool flags, int32_t& n, bool& covers);
    bool write_block(const std::string& bpath, int32_t n, int32_t S, bool flags, int32_t start_day,
                     bool clear_room, int32_t stored_capacity);
    bool write(const std::string& bpath, int32_t nwords, int32_t type);

    std::span<int32_t> IFLTAB;
    std::span<const int32_t> times_;
    std::span<const float> values_;
    std::span<const double> dvalues_;
    bool doubles_;
    int32_t N;
    int32_t IBDATE;
    std::span<const int32_t> flags_;
    bool flags_given_;
    std::span<int32_t> uhead_;
    int32_t NUHEAD;
    int32_t INFLAG;
    int32_t& status_;
    bool dpswap_;
    // Days of the call's first and last element, set by store_blocks. They tell which blocks lie
    // wholly inside the window.
    int32_t first_day_ = 0;
    int32_t last_day_ = 0;
};

// Fills the header words that are the same for every block: units in 5 and 6, type in 7 and 8,
// time zone in 9 to 15, coordinates in 16 to 21, descriptors from 22. Words 0 to 4 differ between
// blocks and are set just before each write, so this must run first.
void ItsStore::header_texts(std::string_view units, std::string_view type, std::span<const double> coords,
                            int32_t ncoords, std::span<const int32_t> descr, int32_t ndescr) {
    auto& h = ITSSTO.head;
    h.fill(0);
    // TXTPCK packs under the global swap setting, which is set to suit this file and then put
    // back, so that other users of the setting see no change.
    const int32_t saved_swap = BKDATW.IBSWAP;
    krd_set_swap(IFLTAB);
    const FixedText<8> u(units);
    const FixedText<8> t(type);
    TXTPCK(u.view(), 1, 8, std::span<int32_t>(h).subspan(5, 2), 1);
    TXTPCK(t.view(), 1, 8, std::span<int32_t>(h).subspan(7, 2), 1);
    h[9] = KRDSET.zone;
    TXTPCK(KRDSET.zone_text.view(), 1, 24, std::span<int32_t>(h).subspan(10, 6), 1);
    BKDATW.IBSWAP = saved_swap;
    // The count is limited by what the caller states, by the array's real size and by the three
    // places in the header. Descriptors are stored only along with at least one coordinate.
    const int32_t nc = std::clamp<int32_t>(std::min<int32_t>(ncoords, static_cast<int32_t>(coords.size())), 0, 3);
    if (nc > 0) {
        for (int32_t c = 0; c < nc; ++c)
            krd_its_put_coord(h, static_cast<std::size_t>(16 + 2 * c), coords[static_cast<std::size_t>(c)], dpswap_);
        const int32_t nd = std::clamp<int32_t>(std::min<int32_t>(ndescr, static_cast<int32_t>(descr.size())), 0, 6);
        for (int32_t d = 0; d < nd; ++d) h[static_cast<std::size_t>(22 + d)] = descr[static_cast<std::size_t>(d)];
    }
}

bool ItsStore::ascending() {
    for (int32_t i = 1; i < N; ++i) {
        // Equal neighbours pass; only a step backwards is an error. The merge walks forward once
        // and relies on this order.
        if (time(i + 1) >= time(i)) continue;
        krd_msg("(A)", " -----KRD*** ZSITS:  Error - Times are not Ascending:");
        krd_msg("(A,A)", " Pathname: ", path_msg);
        krd_msg("(A,2I10)", " Relative Times: ", time(i), time(i + 1));
        for (int32_t e = i; e <= i + 1; ++e) {
            FixedText<9> date;
            FixedText<4> clock;
            int32_t day = 0, minute = 0;
            date_and_clock(IBDATE, time(e), date, clock, day, minute);
            const double v = doubles_ ? element(dvalues_, e) : static_cast<double>(element(values_, e));
            krd_msg("(A,I4,A,F8.3,A,I6,A,A,A,A)", " Element", e, ", Value:", v, " Time offset", time(e),
                    ",  has a date of ", date.view(), ", and time ", clock.view());
        }
        status_ = kItsNotAscending;
        return false;
    }
    return true;
}

// Sets the status but does not leave the caller, which decides whether the call ends at once or
// winds down in the usual way.
void ItsStore::too_large() {
    krd_blank();
    krd_msg("(A)", " ***** ERROR - ZSITS;  Buffer size not large enough to store this amount of data *****");
    krd_msg("(A,A)", " Pathname: ", path_msg);
    krd_msg("(A,I6)", " Buffer Size:", kItsAreaWords);
    krd_blank();
    status_ = kItsTooLarge;
}

// Prints status_, so the status has to be set before the call. Below the error message level it
// does nothing.
void ItsStore::failed() {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_blank();
    krd_msg("(A)", " *****KRD*** ZSITS:  ERROR  - UNABLE TO  STORE DATA");
    krd_msg("(A,I8)", " Status: ", status_);
    krd_msg("(A,A)", " Pathname: ", path_msg);
    krd_blank();
}

// Writes the first nwords of TSBUF with the header in ITSSTO.head and the caller's user header.
// Both areas must be complete beforehand, as nothing is passed in for them.
bool ItsStore::write(const std::string& bpath, int32_t nwords, int32_t type) {
    int32_t ist = 0;
    bool found = false;
    std::span<int32_t> none;
    ZWRITX(IFLTAB, bpath, static_cast<int32_t>(bpath.size()), ITSSTO.head, kItsHeadWords, none, 0, uhead_, NUHEAD,
           TSBUF.area(), nwords, type, kPlanAny, ist, found);
    if (ist != 0) {
        // A refusal without a trapped error (write protection, read-only
        // file) is reported with the writer's own status, never as success.
        status_ = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : ist;
        failed();
        return false;
    }
    int32_t st = 0;
    ZSETFI(IFLTAB, "PSEU", bpath, pseudo, st);
    return true;
}

bool ItsStore::store_pattern(const std::string& path, int32_t start_day) {
    const std::span<int32_t> area = TSBUF.area();
    // Minutes from the caller's base day to the start day. Subtracting them makes the stored times
    // relative to start_day, which header word 2 records.
    const int64_t offset = int64_t{start_day - IBDATE} * kMinutesPerDay;
    for (int32_t i = 1; i <= N; ++i) {
        if (!fits(i, 2)) {
            too_large();
            return true;
        }
        put(area, i, 2, false, i, offset, false);
    }
    auto& h = ITSSTO.head;
    // Capacity and count are equal: a pattern is written in one piece without spare room, and no
    // stored pattern is read or merged.
    h[0] = N;
    h[1] = N;
    h[2] = start_day;
    h[3] = area[static_cast<std::size_t>(2 * (N - 1))];
    h[4] = pseudo;
    ZSET("PSEU", " ", pseudo);
    return write(path, 2 * N, kItsPattern);
}

// Brings a stored block into TSBUF and its header into ITSSTO.read_head. A missing block is no
// error: the result is true with found false. False means that status_ is set and the call must
// end.
bool ItsStore::read_block(const std::string& bpath, bool& found, int32_t& ndata) {
    int32_t nih = 0, nch = 0, nuh = 0;
    std::span<int32_t> none;
    // Cleared first, so that a short or missing header leaves zero counts instead of those of the
    // previous block.
    ITSSTO.read_head.fill(0);
    ZREADX(IFLTAB, bpath, ITSSTO.read_head, kHeaderRoom, nih, none, 0, nch, none, 0, nuh, TSBUF.area(),
           kItsAreaWords, ndata, 0, found);
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status_ = ifl(IFLTAB, IFL_STATUS);
        failed();
        return false;
    }
    if (!found) return true;
    // The block is merged and stored again where it lies: the space its INFO
    // block gives must be its own.
    const int32_t npw = KRDWRK.NPW;
    // Taken directly after the read, while the table still points to the record that was read.
    const int32_t info = ifl(IFLTAB, IFL_INFADR);
    if (!krd_record_space_sound(IFLTAB, info, npw, krd_bin_word(KRDWRK.position + npw + BIN_NDATA))) {
        krd_damaged_directory(IFLTAB, "ZSITSX", bpath, static_cast<int32_t>(bpath.size()), info);
        status_ = kErrDamaged;
        failed();
        return false;
    }
    if (KRDSET.MLEVEL >= kLvBlockTrace)
        krd_msg("(A,2I8)", " RECORD READ; NPAIRS, IBSIZE = ", ITSSTO.read_head[1], ITSSTO.read_head[0]);
    // ndata is the record's own length, which can exceed the room it was read into. Such a block
    // cannot be merged, since part of its entries would be lost when it is written back.
    if (ndata > kItsAreaWords) {
        krd_blank();
        krd_msg("(A)", " ***** ERROR - ZSITS;  The Buffer Array is not Large Enough to Read Record");
        krd_msg("(A,A)", " Record: ", bpath);
        krd_msg("(A,I6,A,I6)", " Buffer Size Required:", ndata, "  Size Provided", kItsAreaWords);
        krd_blank();
        status_ = kItsTooLarge;
        return false;
    }
    return true;
}

// Capacity of a block of n entries of S words.
int32_t capacity(int32_t n, int32_t initial, int32_t growth, int32_t S) {
    int64_t c = initial;
    // Room grows in whole steps beyond the initial size. With initial 100 and growth 50, 100
    // entries get room for 100, 120 get 150, and 150 get 200, because a count that ends exactly on
    // a step takes one more.
    if (n > initial) c = int64_t{initial} + int64_t{growth} * ((n - initial) / growth + 1);
    // Held to what the work area can take, so the last step may be shorter than growth.
    return static_cast<int32_t>(std::min<int64_t>(c, kItsAreaWords / S));
}

// Finishes the block whose n entries stand at the start of TSBUF: fixes its capacity, completes
// the header and writes all C entries, spare room included. A later store can then add values
// without the record changing length.
bool ItsStore::write_block(const std::string& bpath, int32_t n, int32_t S, bool flags, int32_t start_day,
                           bool clear_room, int32_t stored_capacity) {
    const std::span<int32_t> area = TSBUF.area();
    // At least one entry of room, so that a block without values still has a record.
    const int32_t C = std::max(capacity(n, initial, growth, S), 1);
    // Spare words are zeroed when the layout or the capacity has changed, since they could hold
    // leftovers of another block or entry size. Otherwise they are written back as they stand, and
    // the count in header word 1 tells which entries are valid.
    if (clear_room || C != stored_capacity)
        std::fill(area.begin() + int64_t{n} * S, area.begin() + int64_t{C} * S, 0);
    if (KRDSET.MLEVEL >= kLvBlockTrace) krd_msg("(4X,A,I5,A,I5)", "NUMBER OF PAIRS THIS RECORD = ", n, " BLOCK SIZE =", C);
    auto& h = ITSSTO.head;
    h[0] = C;
    h[1] = n;
    h[2] = start_day;
    h[3] = n > 0 ? area[static_cast<std::size_t>((n - 1) * S + S - 2)] : 0;
    h[4] = pseudo;
    KRDWSET.logical_ndata = n;
    ZSET("PSEU", " ", pseudo);
    if (flags) ZSET("QUAL", "ON", 1);
    return write(bpath, C * S, doubles_ ? kItsDouble : kItsSingle);
}

// Builds a block from elements i to j alone, without looking at stored values. It serves blocks
// that are not stored, blocks wholly inside a replace window, and blocks whose stored entries the
// window covers completely.
bool ItsStore::new_block(const std::string& bpath, int32_t i, int32_t j, int64_t offset, int32_t start_day) {
    const int32_t S = krd_entry_size(doubles_, flags_given_);
    int32_t start = i;
    // A marker in the first element only opens the window, so the block starts with element 2.
    if (i == 1 && is_marker(1)) start = 2;
    const std::span<int32_t> area = TSBUF.area();
    int32_t n = 0;
    for (int32_t e = start; e <= j; ++e) {
        if (!fits(n + 1, S)) {
            too_large();
            return true;
        }
        put(area, ++n, S, flags_given_, e, offset, false);
    }
    const bool ran_out = j == N;
    // A marker in the last element was copied by the loop and is taken off again by lowering the
    // count; spare room is cleared from there on.
    if (ran_out && n > 0 && is_marker(N)) --n;
    if (n == 0) {
        // No element from start on falls into this block, though the call still has some for later
        // blocks. A replace then deletes the block, since its window leaves nothing in it. If the
        // block is empty only because the last element is a marker, an empty block is written
        // instead. Without replace nothing is written.
        const bool later_value = start <= N && j < start;
        if (INFLAG != kItsReplace) return true;
        if (later_value) {
            bool deleted = false;
            ZDELET(IFLTAB, bpath, static_cast<int32_t>(bpath.size()), deleted);
            return true;
        }
    }
    return write_block(bpath, n, S, flags_given_, start_day, true, 0);
}

// Rewrites n entries of TSBUF to the entry size S_new, converting values to the call's type and
// adding a 0 flag where there was none. Going from single without flags to double with flags, an
// entry grows from 2 to 4 words.
bool ItsStore::reshape(int32_t n, int32_t S_old, bool dbl_old, bool flg_old, int32_t S_new, bool flg_new) {
    if (int64_t{n} * S_new > kItsAreaWords) {
        too_large();
        return false;
    }
    const std::span<int32_t> area = TSBUF.area();
    // Built in a separate array, because growing entries in place would overwrite the following
    // ones before they are read.
    std::vector<int32_t> out(static_cast<std::size_t>(n) * static_cast<std::size_t>(S_new), 0);
    for (int32_t k = 0; k < n; ++k) {
        const auto src = area.subspan(static_cast<std::size_t>(k) * static_cast<std::size_t>(S_old),
                                      static_cast<std::size_t>(S_old));
        const auto dst = std::span<int32_t>(out).subspan(static_cast<std::size_t>(k) * static_cast<std::size_t>(S_new),
                                                         static_cast<std::size_t>(S_new));
        dst[0] = src[0];
        if (dbl_old == doubles_) {
            std::copy_n(src.begin() + 1, dbl_old ? 2 : 1, dst.begin() + 1);
        } else {
            ZRLDBL(doubles_, src.subspan(1), dst.subspan(1), dpswap_);
        }
        if (flg_new) dst[static_cast<std::size_t>(S_new - 1)] = flg_old ? src[static_cast<std::size_t>(S_old - 1)] : 0;
    }
    std::copy(out.begin(), out.end(), area.begin());
    return true;
}

// Inserts elements i to j into the n stored entries and raises n. With stored times 10, 20, 30 and
// new times 20, 25, the 20 overwrites entry 2, then 30 moves to entry 4 and 25 goes in as entry 3.
bool ItsStore::merge(int32_t i, int32_t j, int64_t offset, int32_t S, bool flags, int32_t& n) {
    const std::span<int32_t> area = TSBUF.area();
    // Decided once, from the first new time: as times ascend, everything after it belongs at the
    // end too. In this case no times are compared, so equal new times are both kept.
    const bool append_all = n == 0 || rel(i, offset) > entry_time(n, S);
    // Not reset inside the loop: each new time is at or after the previous one, so the search goes
    // on where it stopped.
    int32_t p = 1;
    for (int32_t e = i; e <= j; ++e) {
        const int32_t t = rel(e, offset);
        if (append_all) {
            p = n + 1;
        } else {
            while (p <= n && entry_time(p, S) < t) ++p;
            if (p <= n && entry_time(p, S) == t) {
                // An entry at the same time is overwritten rather than doubled, subject to quality
                // protection. A new value repeated at the time just inserted also lands here and
                // the later one wins, protection permitting.
                put(area, p, S, flags, e, offset, true);
                continue;
            }
        }
        if (!fits(n + 1, S)) {
            too_large();
            return false;
        }
        // Opens the place at p before the count is raised; the check above has made sure that
        // entry n + 1 fits.
        if (p <= n) ZSHENT(area, S, p, n + 1, 1);
        ++n;
        put(area, p, S, flags, e, offset, false);
    }
    return true;
}

// Replaces the stored entries from the call's first to its last time with elements i to j. The new
// stretch is built apart, and TSBUF is changed only after the result is known to fit.
bool ItsStore::replace(int32_t i, int32_t j, int64_t offset, int32_t S, bool flags, int32_t& n, bool& covers) {
    const std::span<int32_t> area = TSBUF.area();
    // The window of the whole call, not of this block, so ws can lie before the block's start and
    // we after its end.
    const int32_t ws = rel(1, offset);
    const int32_t we = rel(N, offset);
    int32_t a = 1;
    while (a <= n && entry_time(a, S) < ws) ++a;
    // Entries a to b lie in the window. Starting b at a - 1 makes the range empty when none do,
    // and the sums below still hold.
    int32_t b = a - 1;
    while (b < n && entry_time(b + 1, S) <= we) ++b;

    // New values of this block, the window's marker ends left out.
    std::vector<int32_t> fresh;
    for (int32_t e = i; e <= j; ++e) {
        // Only the call's own first and last elements can be markers; the same value elsewhere is
        // stored like any other.
        if ((e == 1 || e == N) && is_marker(e)) continue;
        fresh.push_back(e);
    }
    // Stored entries of the window that quality protection keeps.
    const bool protect = KRDSET.quality_protect && flags;
    std::vector<int32_t> kept;
    for (int32_t k = a; k <= b; ++k)
        if (protect && ZQPROT(area[static_cast<std::size_t>((k - 1) * S + S - 1)])) kept.push_back(k);
    // Nothing stored survives, so the area is left alone and old_block builds the block anew.
    covers = a == 1 && b == n && kept.empty();
    if (covers) return true;

    // The window rebuilt: kept entries and new values in time order; a new
    // value at the time of a kept entry replaces it only when its flag is
    // protected too.
    std::vector<int32_t> window;
    const auto copy_entry = [&](int32_t k) {
        const auto w = area.subspan(static_cast<std::size_t>((k - 1) * S), static_cast<std::size_t>(S));
        window.insert(window.end(), w.begin(), w.end());
    };
    std::size_t f = 0;
    for (const int32_t k : kept) {
        const int32_t tk = entry_time(k, S);
        bool replaced = false;
        // Takes the new values up to and including the kept entry's time. One at exactly that time
        // is skipped unless its flag is protected, and if it goes in, the kept entry is left out.
        for (; f < fresh.size() && rel(fresh[f], offset) <= tk; ++f) {
            const int32_t e = fresh[f];
            if (rel(e, offset) == tk && !ZQPROT(flags_given_ ? element(flags_, e) : 0)) continue;
            if (rel(e, offset) == tk) replaced = true;
            window.resize(window.size() + static_cast<std::size_t>(S));
            put(std::span<int32_t>(window).last(static_cast<std::size_t>(S)), 1, S, flags, e, offset, false);
        }
        if (!replaced) copy_entry(k);
    }
    for (; f < fresh.size(); ++f) {
        window.resize(window.size() + static_cast<std::size_t>(S));
        put(std::span<int32_t>(window).last(static_cast<std::size_t>(S)), 1, S, flags, fresh[f], offset, false);
    }

    const int64_t nwin = static_cast<int64_t>(window.size()) / S;
    // Entries before the window, the rebuilt window and entries after it. Stored times 10, 20, 30,
    // 40 with new values at 15, 20, 35 give a = 2, b = 3 and 1 + 3 + 1 = 5 entries.
    const int64_t total = (a - 1) + nwin + (n - b);
    if (total > 0 && !fits(total, S)) {
        too_large();
        return false;
    }
    // Entries after the window move to their place, then the window goes in.
    const int64_t tail_from = int64_t{b} * S;
    const int64_t tail_to = int64_t{a - 1 + nwin} * S;
    const int64_t tail_words = int64_t{n - b} * S;
    const auto base = area.begin();
    // The tail must move before the window is copied, since a longer window would overwrite it. In
    // the example of five entries, the old entry 4 becomes entry 5, a move upwards that has to run
    // from the end.
    if (tail_to > tail_from) std::copy_backward(base + tail_from, base + tail_from + tail_words, base + tail_to + tail_words);
    else std::copy(base + tail_from, base + tail_from + tail_words, base + tail_to);
    std::copy(window.begin(), window.end(), base + int64_t{a - 1} * S);
    n = static_cast<int32_t>(total);
    return true;
}

// Changes a stored block that read_block has just put in TSBUF: checks its count, settles flags
// and value type, merges or replaces, and writes it back. A block the window covers completely is
// handed to new_block instead.
bool ItsStore::old_block(const std::string& bpath, int32_t i, int32_t j, int64_t offset, int32_t start_day,
                         int32_t ndata) {
    const int32_t capacity_stored = ITSSTO.read_head[0];
    int32_t n = ITSSTO.read_head[1];
    FixedText<8> text;
    int32_t qual = 0, type = 0;
    // Both inquiries concern the record last read, so they come before anything else reads or
    // writes the file.
    krd_record_inquiry(IFLTAB, "QUAL", text.span(), qual);
    ZINQIR(IFLTAB, "TYPE", text.span(), type);
    const bool bflags = qual == 1;
    const bool bdbl = type == kItsDouble;
    const int32_t S_old = krd_entry_size(bdbl, bflags);
    if (int64_t{n} * S_old > std::min(ndata, kItsAreaWords)) {
        // The count promises more entries than the record holds.
        too_large();
        return false;
    }

    if (flags_given_ && !bflags && KRDSET.MLEVEL >= kLvWriteLog) {
        krd_msg("(A)", " -----KRD---ZSITS: Caution:  Writing flags to an existing data set that does not have flags.");
        krd_msg("(A,A)", " Pathname: ", path_msg);
    } else if (!flags_given_ && bflags) {
        if (KRDSET.quality_protect) {
            if (KRDSET.MLEVEL >= kLvWarning) {
                krd_msg("(A)", " -----KRD---ZSRTSX:  Write Protection for Existing Record (no data written)");
                krd_msg("(A)", " Cannot write data without flags to an existing data set that has flags.");
                krd_msg("(A,A)", " Pathname: ", path_msg);
            }
            // The block stays as stored, and the store goes on to the next one with the status
            // unchanged.
            return true;
        }
        if (KRDSET.MLEVEL >= kLvWriteLog) {
            krd_msg("(A)", " -----KRD---ZSITS: Caution:  Writing data without flags to an existing data set that has flags.");
            krd_msg("(A,A)", " Pathname: ", path_msg);
        }
    }
    // A block has flags as soon as either side has them. Stored entries without flags get 0 in the
    // reshape, and new values without flags get 0 when they are put in.
    const bool flags = bflags || flags_given_;
    const int32_t S = krd_entry_size(doubles_, flags);
    // Reshaping comes before the merge or replace, which compare and move entries in the new size
    // S.
    if ((bdbl != doubles_ || flags != bflags) && !reshape(n, S_old, bdbl, bflags, S, flags)) return false;

    if (INFLAG == kItsReplace) {
        bool covers = false;
        if (!replace(i, j, offset, S, flags, n, covers)) return false;
        // new_block takes the entry size from the call alone, so a block replaced completely loses
        // its flags when the call gives none.
        if (covers) return new_block(bpath, i, j, offset, start_day);
    } else if (!merge(i, j, offset, S, flags, n)) {
        return false;
    }
    // When the entry size has changed, words beyond the last entry may be remains of the old
    // layout, so clearing is demanded even if the capacity stays the same.
    return write_block(bpath, n, S, flags, start_day, S != S_old, capacity_stored);
}

// Walks the calendar from the block that starts on start_day and gives each block the run of
// elements i to j that falls into it. Blocks without elements are visited as well, because a
// replace may have to empty them.
bool ItsStore::store_blocks(const std::string& path, int32_t start_day, int32_t kind, int32_t year, int32_t month,
                            int32_t day) {
    // The date is a placeholder of 9 characters: it fixes the width and column of the D part, so
    // that the loop can overwrite it in place for each block.
    std::string bpath = krd_its_block_path(path, "01JAN1900");
    std::array<int32_t, 6> first{}, last{}, length{};
    int st = 0;
    ZPPOSN(bpath, first, last, length, st);
    const auto dcol = static_cast<std::size_t>(first[3] - 1);
    first_day_ = krd_its_day(IBDATE, time(1));
    last_day_ = krd_its_day(IBDATE, time(N));

    int32_t i = 1;
    int32_t bs = start_day;
    // Ends when the elements are used up or the next block starts after the last day.
    while (bs <= last_day_ && i <= N) {
        FixedText<9> date;
        int count = 0;
        DAYTXT(bs, kUpperDateStyle, date.span(), count);
        bpath.replace(dcol, 9, date.view());
        int32_t next = bs;
        // Advances next, and the year, month and day with it, from this block's start to the start
        // of the following one.
        ZBLKNX(kind, next, year, month, day);
        const int64_t offset = int64_t{bs - IBDATE} * kMinutesPerDay;
        // The minute that ends the block still belongs to it. For a day block starting on the base
        // day this is 1440, so time 1440 goes here and 1441 into the next block.
        const int64_t block_end = int64_t{next - IBDATE} * kMinutesPerDay;
        // If no element falls into the block, j stays at i - 1 and the range i to j is empty.
        int32_t j = i - 1;
        while (j < N && time(j + 1) <= block_end) ++j;

        // The window starts before this block and reaches past its end, so nothing stored can
        // remain and the read is saved. With day blocks and a window from day 1 to day 3, this
        // holds for day 2. Under quality protection the block must be read, as protected entries
        // are kept.
        const bool whole = INFLAG == kItsReplace && !KRDSET.quality_protect && first_day_ < bs && last_day_ >= next;
        bool found = false;
        int32_t ndata = 0;
        if (!whole && !read_block(bpath, found, ndata)) return false;
        const bool existing = found && ITSSTO.read_head[0] > 0 && ITSSTO.read_head[1] > 0;
        const bool go_on = existing ? old_block(bpath, i, j, offset, bs, ndata) : new_block(bpath, i, j, offset, bs);
        if (!go_on) return false;
        // An error without a failed read or write: the loop stops here, and store_whole drops the
        // blocks already handled because the status is set.
        if (status_ != 0) return true;
        i = j + 1;
        bs = next;
    }
    return true;
}

bool ItsStore::store_whole(bool pattern, const std::string& path, int32_t start_day, int32_t kind, int32_t year,
                           int32_t month, int32_t day) {
    KrdUpdate update(IFLTAB, {.whole = true});
    bool ok = ifl(IFLTAB, IFL_STATUS) == 0;
    if (ok) ok = pattern ? store_pattern(path, start_day) : store_blocks(path, start_day, kind, year, month, day);
    // A store that fails after some of its blocks writes none of them.
    const bool dropped = !ok || status_ != 0;
    // Must come before the update is ended, so that the end discards the blocks instead of writing
    // them. No log line is given out for them either.
    if (dropped) krd_update_failed(IFLTAB);
    const bool written = update.end(dropped ? nullptr : krd_write_log_line);
    if (dropped) krd_update_dropped(IFLTAB);
    // The lock, or writing the update out at its end, can fail too.
    if (written) return ok;
    const int32_t error = ifl(IFLTAB, IFL_STATUS);
    // A status set by the step that failed is kept; the table's status is used only if there is
    // none yet.
    if (status_ == 0) {
        status_ = error;
        failed();
    }
    return false;
}

}  // namespace

// Nothing is written until the arrays, the open file, the time order, the pathname and the block
// sizes have been checked, in that order. With N below 1 the pathname is still checked, and the
// result is kItsNoValues if nothing else was wrong.
void ZSITSX(std::span<int32_t> IFLTAB, std::string_view path, std::span<const int32_t> times,
            std::span<const float> values, std::span<const double> dvalues, bool doubles, int32_t N,
            int32_t IBDATE, std::span<const int32_t> flags, bool flags_given, std::string_view units,
            std::string_view type, std::span<int32_t> uhead, int32_t NUHEAD, std::span<const double> coords,
            int32_t ncoords, std::span<const int32_t> descr, int32_t ndescr, int32_t INFLAG, int32_t& status) {
    status = 0;
    // Clears the flag setting a former call may have left; write_block turns it on for blocks with
    // flags.
    ZSET("QUAL", "OFF", 0);
    ItsStore store(IFLTAB, times, values, dvalues, doubles, N, IBDATE, flags, flags_given, uhead, NUHEAD, INFLAG,
                   status);
    store.path_msg = std::string(path.substr(0, static_cast<std::size_t>(NBLAST(path))));
    // Later code takes N as the arrays' length, so a short array stops the program here, before
    // anything is stored.
    if (N > 0) {
        // Every array the values come from must hold N elements.
        const std::size_t need = static_cast<std::size_t>(N);
        if (times.size() < need || (doubles ? dvalues.size() : values.size()) < need ||
            (flags_given && flags.size() < need))
            entry_out_of_range("value count", N, std::min(times.size(), doubles ? dvalues.size() : values.size()));
    }
    if (KRDSET.MLEVEL >= kLvBlockTrace) {
        krd_msg("(9X,A)", "----- ENTERING ZSITS-----");
        if (N > 0) {
            for (const int32_t e : {int32_t{1}, N}) {
                FixedText<9> date;
                FixedText<4> clock;
                int32_t day = 0, minute = 0;
                date_and_clock(IBDATE, times[static_cast<std::size_t>(e - 1)], date, clock, day, minute);
                krd_msg("(4X,A,3X,2I8,2X,A)", e == 1 ? "Starting date and time: " : "Ending date and time:   ", day,
                        minute, date.view());
            }
        }
        krd_msg("(4X,A,A)", "Pathname: ", store.path_msg);
        krd_msg("(4X,A,I5,A,I6,A,I4)", "BUFF DIM:", static_cast<int64_t>(times.size()), "  NUMBER OF DATA:", N,
                ",  INFLAG:", INFLAG);
        for (int32_t e = 1; e <= std::min(N, 25); ++e) {
            const double v = doubles ? dvalues[static_cast<std::size_t>(e - 1)]
                                     : static_cast<double>(values[static_cast<std::size_t>(e - 1)]);
            krd_msg("(A,I4,A,I8,A,F10.1)", " Element", e, ",  Time:", times[static_cast<std::size_t>(e - 1)],
                    ",  Value:", v);
        }
    }
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZSITSX", " ", 0, " ", 0);
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        return;
    }

    bool go_on = store.ascending();
    std::string work;
    int32_t kind = kBlockNone;
    int32_t year = 0, month = 0, day = 0;
    std::array<int32_t, 6> first{}, last{}, length{};
    if (go_on) {
        work = krd_its_resolve(path, store.pseudo);
        int st = -1;
        // st stays -1 for an empty pathname or one that does not begin with a slash, which the
        // test below reports as not irregular.
        if (!work.empty() && work.front() == '/') ZPPOSN(work, first, last, length, st);
        if (st == 0 && N > 0) {
            const std::string_view epart = std::string_view(work).substr(static_cast<std::size_t>(first[4] - 1),
                                                                          static_cast<std::size_t>(length[4]));
            // The E part and the day of the first value decide the kind of block, the start date
            // of the first one, and its initial size and growth. The day comes from krd_its_day,
            // so a first value at midnight selects the block that ends there.
            ZIRKND(IFLTAB, krd_its_day(IBDATE, times[0]), epart, year, month, day, kind, store.initial,
                   store.growth);
        }
        if (st != 0 || (N > 0 && kind < kBlockDay)) {
            krd_msg("(A)", " -----KRD*** ZSITS:  Error - Unable to  Recognize Pathname as Irregular Time-Series");
            krd_msg("(A,A)", " Pathname: ", store.path_msg);
            status = kItsNotIrregular;
            go_on = false;
        }
        // Sizes from a file of another origin may be unusable.
        if (store.initial <= 0) store.initial = kKrdIrregularInitial;
        if (store.growth <= 0) store.growth = kKrdIrregularGrowth;
        // A block of the initial capacity, and a step of growth, fit the
        // work area whatever the block's entries: a larger size cannot be
        // right, and would write blocks far larger than their values.
        constexpr int32_t kMostEntries = kItsAreaWords / krd_entry_size(true, true);
        if (go_on && (store.initial > kMostEntries || store.growth > kMostEntries)) {
            const std::string_view shown = store.path_msg;
            krd_damaged_directory(IFLTAB, "ZSITSX", shown, static_cast<int32_t>(shown.size()),
                                  store.initial > kMostEntries ? store.initial : store.growth);
            status = kErrDamaged;
            go_on = false;
        }
    }
    if (go_on && N > 0) {
        store.header_texts(units, type, coords, ncoords, descr, ndescr);
        // The first day of the block that holds the first value, from which the walk over the
        // blocks starts.
        const int32_t start_day = calendar_day(year, month, day);
        const std::string_view dpart = std::string_view(work).substr(static_cast<std::size_t>(first[3] - 1),
                                                                      static_cast<std::size_t>(length[3]));
        // The length is limited first, so a D part shorter than three characters is simply no
        // pattern.
        const bool pattern = dpart.substr(0, std::min<std::size_t>(3, dpart.size())) == "TS-";
        // A failed read or write ends the call at once.
        if (!store.store_whole(pattern, work, start_day, kind, year, month, day)) return;
    }

    if (N < 1 && status == 0) status = kItsNoValues;
    if (KRDSET.MLEVEL >= kLvBlockTrace) krd_msg("(4X,A,I5,A,I4)", "----- Exiting ZSITS; Values Written:", N, ",  Status:", status);
    // The time zone serves one store: header_texts has copied it into the header, and resetting it
    // keeps it out of the next series.
    KRDSET.zone = -1;
    KRDSET.zone_text = " ";
}

void ZSITS(std::span<int32_t> IFLTAB, std::string_view path, std::span<const int32_t> times,
           std::span<const float> values, int32_t N, int32_t IBDATE, std::span<const int32_t> flags,
           bool flags_given, std::string_view units, std::string_view type, std::span<int32_t> uhead,
           int32_t NUHEAD, int32_t INFLAG, int32_t& status) {
    // Passes an empty array for the doubles and no coordinates or descriptors, so those header
    // words stay 0.
    ZSITSX(IFLTAB, path, times, values, {}, false, N, IBDATE, flags, flags_given, units, type, uhead, NUHEAD, {}, 0,
           {}, 0, INFLAG, status);
}
