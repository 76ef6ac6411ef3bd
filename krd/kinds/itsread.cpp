/*
 * Reads irregular-interval series, in which each value carries its own time, returned as minutes
 * from a base date. The work is run through a wrapper that may repeat it, and takes one of three
 * ways by the D part and ISTIME: a pattern record, one whole block, or a time window that may span
 * several blocks. Each record is fetched into the shared buffer TSBUF and the shared header ITSRD,
 * checked, and its entries are moved to the caller's arrays. Counts, base date and status gather
 * in the reader object and are copied out at the end, when units, type, zone and coordinates are
 * decoded from the last header found. Because these areas are shared, one retrieval must finish
 * before another starts.
 */
#include "krd/kinds/itsread.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/kinds/blockcal.h"
#include "krd/kinds/itsstore.h"
#include "krd/kinds/tsbuf.h"
#include "krd/store/ifltab.h"
#include "krd/store/inquire.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/readversion.h"
#include "krd/store/recinq.h"
#include "krd/store/recio.h"
#include "support/dates.h"
#include "support/fixtext.h"
#include "support/packed.h"

namespace {


// The internal header of the last record read and its stored length.
struct ItsReadArea {
    // Words used below: [1] entry count, [2] base date, [5] and [6] units, [7] and [8] type, [9]
    // zone number, from [10] the zone text, [16] to [21] three coordinates of two words each, [22]
    // to [27] the words given as descr.
    std::array<int32_t, kItsHeadWords> head{};
    int32_t nih = 0;
};
ItsReadArea ITSRD;

// Copies a text into the caller's text, cut or blank-padded.
void give(std::string_view text, std::span<char> out) {
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = c < text.size() ? text[c] : ' ';
}

// One object serves one retrieval. For block records the order is read, check_block, then add:
// read sets the header and the word count, check_block derives the entry count, entry size and
// flag state from them, and add relies on all of these.
class ItsRead {
public:
    ItsRead(std::span<int32_t> ifltab, bool doubles, std::span<int32_t> times, std::span<float> values,
            std::span<double> dvalues, int32_t kvals, std::span<int32_t> flags, bool flags_wanted,
            std::span<int32_t> uhead, int32_t kuhead, bool warn)
        : IFLTAB(ifltab), doubles_(doubles), times_(times), values_(values), dvalues_(dvalues), flags_(flags),
          flags_wanted_(flags_wanted), uhead_(uhead), KUHEAD(kuhead), warn_(warn),
          dpswap_(ifl(ifltab, IFL_DPSWAP) == 1) {
        // The room is held to the arrays the values go to.
        std::size_t room = std::min(times.size(), doubles ? dvalues.size() : values.size());
        if (flags_wanted) room = std::min(room, flags.size());
        // A negative kvals becomes 0. With kvals 500, room for 300 times and values and, when
        // flags are wanted, 200 flags, KVALS is 200, so add can index each array without further
        // checks.
        KVALS = static_cast<int32_t>(std::clamp<int64_t>(kvals, 0, static_cast<int64_t>(room)));
    }

    // Reads the record; false when the call ends (status set).
    bool read(const std::string& path, bool& found);
    // Checks the block just read: data type, entry size and the words read.
    bool check_block(const std::string& path);
    void read_pattern();
    void read_whole(const std::string& path);
    void read_window(const std::string& path, int32_t JULS, int32_t ISTIME, int32_t JULE, int32_t IETIME,
                     int32_t INFLAG);
    void room_exceeded(const std::string& path);

    int32_t status = 0;
    int32_t nvals = 0;
    int32_t IBDATE = 0;
    int32_t NUHEAD = 0;
    bool any_found = false;
    bool double_found = false;
    bool block_flags = false;
    // The pathname last tried, whether found or not; the caution about missing data names it.
    std::string last_path;

private:
    // Adds entry k of the block read as the next value, its time counted
    // from IBDATE; false when the room is full.
    bool add(int32_t k, int32_t block_start, const std::string& path);

    std::span<int32_t> IFLTAB;
    bool doubles_;
    std::span<int32_t> times_;
    std::span<float> values_;
    std::span<double> dvalues_;
    int32_t KVALS = 0;
    std::span<int32_t> flags_;
    bool flags_wanted_;
    std::span<int32_t> uhead_;
    int32_t KUHEAD;
    bool warn_;
    bool dpswap_;
    // These three describe the block now in TSBUF: words read, entries, and words per entry. They
    // go out of date with the next read.
    int32_t ndata_ = 0;
    int32_t n_ = 0;
    int32_t S_ = 2;
};

bool ItsRead::read(const std::string& path, bool& found) {
    int32_t nih = 0, nch = 0, nuh = 0;
    std::span<int32_t> none;
    last_path = path;
    // The header of the last record found stays for the series' texts.
    ZREADX(IFLTAB, path, ITSRD.head, kItsHeadWords, nih, none, 0, nch, uhead_, KUHEAD, nuh, TSBUF.area(),
           kItsAreaWords, ndata_, 0, found);
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        status = ifl(IFLTAB, IFL_STATUS);
        nvals = 0;
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " *****KRD*** ZRITS:  ERROR  - UNABLE TO  RETRIEVE DATA");
            krd_msg("(A,I8)", " Status: ", status);
            krd_msg("(A,A)", " Pathname: ", path);
            krd_blank();
        }
        return false;
    }
    // A record that does not exist is no failure: the method still returns true with found false,
    // so a window read can go on to other blocks.
    if (found) {
        any_found = true;
        ITSRD.nih = nih;
        // A short header would otherwise leave words of an earlier, longer one behind, which would
        // then be taken for this record's.
        if (nih < kItsHeadWords) std::fill(ITSRD.head.begin() + std::max(nih, 0), ITSRD.head.end(), 0);
        // Counts the user header words the caller really holds: a record with 50 words read into
        // room for 20 gives 20.
        NUHEAD = std::min(nuh, std::max(KUHEAD, 0));
    }
    return true;
}

bool ItsRead::check_block(const std::string& path) {
    FixedText<8> text;
    int32_t type = 0, qual = 0;
    ZINQIR(IFLTAB, "TYPE", text.span(), type);
    krd_record_inquiry(IFLTAB, "QUAL", text.span(), qual);
    if (type != kItsSingle && type != kItsDouble) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " *****KRD*** ZRITS:  ERROR  - The Data is not Irregular-Interval Time Series");
            krd_msg("(A,A)", " Pathname: ", path);
            krd_msg("(A,I5)", " Data Type:", type);
            krd_blank();
        }
        status = kItsNotIrregularData;
        nvals = 0;
        return false;
    }
    double_found = type == kItsDouble;
    block_flags = qual == 1;
    S_ = krd_entry_size(double_found, block_flags);
    n_ = std::max(ITSRD.head[1], 0);
    // Entries x entry size must lie within the words actually read.
    const int64_t need = int64_t{n_} * S_;
    // With 1000 entries of 3 words, need is 3000, and a read that brought only 2500 words is
    // refused, so add cannot take entries from words left by another record. The product is 64-bit
    // because the count comes straight from the stored header.
    if (need > std::min(ndata_, kItsAreaWords)) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_blank();
            krd_msg("(A)", " ***** Error:  ZRITS:  Buffer size not large enough");
            krd_msg("(A)", " to read the record specified");
            krd_msg("(A,I6,A,I6)", " Buffer size:", kItsAreaWords, "  Record size:", need);
            krd_msg("(A,A)", " Pathname: ", path);
            krd_blank();
        }
        status = kItsBlockTooLarge;
        nvals = 0;
        return false;
    }
    return true;
}

void ItsRead::room_exceeded(const std::string& path) {
    // Later code does not treat this status as a failure: the values stored so far are still
    // returned, together with units, type and the rest. The warning is left out when warn_ is
    // false, but the status is set either way.
    status = kItsRoomExceeded;
    if (KRDSET.MLEVEL < kLvWriteLog || !warn_) return;
    krd_msg("(A)", " ***** WARNING - ZRITS;  Number of Data Found Exceeds Dimension Limit;");
    krd_msg("(25X,A)", "Reading Terminated *****");
    krd_msg("(A,I6)", " Dimension Limit: ", KVALS);
    krd_msg("(A,A)", " Pathname: ", path);
}

bool ItsRead::add(int32_t k, int32_t block_start, const std::string& path) {
    if (nvals >= KVALS) {
        room_exceeded(path);
        return false;
    }
    // Raised before the move because ZMVVAL gets the target position counted from 1, as k is,
    // while times_ is indexed from 0.
    ++nvals;
    int32_t t = 0;
    ZMVVAL(TSBUF.area(), k, S_, double_found, block_flags, t, values_, dvalues_, doubles_, flags_, flags_wanted_,
           nvals, dpswap_);
    // A block that starts 31 days after the base date with an entry at minute 60 gives 31 * 1440 +
    // 60 = 44700. The product is formed in 64 bits and only the sum is narrowed.
    times_[static_cast<std::size_t>(nvals - 1)] =
        static_cast<int32_t>(int64_t{block_start - IBDATE} * kMinutesPerDay + t);
    return true;
}

void ItsRead::read_pattern() {
    // Pairs of time and single value; the count is bounded by the words read.
    const int32_t n = std::clamp(std::min(ITSRD.head[1], std::min(ndata_, kItsAreaWords) / 2), 0, KVALS);
    const std::span<int32_t> area = TSBUF.area();
    for (int32_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        times_[i] = area[2 * i];
        const float v = krd_real(area[2 * i + 1]);
        if (doubles_) dvalues_[i] = static_cast<double>(v);
        else values_[i] = v;
    }
    nvals = n;
    IBDATE = ITSRD.head[2];
    status = 0;
}

void ItsRead::read_whole(const std::string& path) {
    if (!check_block(path)) return;
    if (KRDSET.MLEVEL >= kLvReadLog) {
        if (KRDSET.short_log) {
            krd_msg("(A,A)", " --ZREAD:  ", path);
        } else {
            FixedText<8> text;
            int32_t version = 0;
            krd_record_inquiry(IFLTAB, "RVER", text.span(), version);
            krd_msg("(A,I5,A,I5,A,A)", " -----KRD--- ZREAD Unit", ifl(IFLTAB, IFL_UNIT), "; Vers.", version, ":  ",
                    path);
        }
    }
    // The base date is the block's own, so the day difference in add is 0 and the stored times are
    // returned unchanged.
    IBDATE = ITSRD.head[2];
    for (int32_t k = 1; k <= n_; ++k)
        if (!add(k, IBDATE, path)) break;
}

void ItsRead::read_window(const std::string& path, int32_t JULS, int32_t ISTIME, int32_t JULE, int32_t IETIME,
                          int32_t INFLAG) {
    IBDATE = JULS;
    nvals = 0;
    status = 0;
    std::array<int32_t, 6> first{}, last{}, length{};
    int st = 0;
    // The positions from ZPPOSN count from 1, hence the - 1 wherever they become an index.
    ZPPOSN(path, first, last, length, st);
    const std::string_view epart =
        std::string_view(path).substr(static_cast<std::size_t>(first[4] - 1), static_cast<std::size_t>(length[4]));
    int32_t year = 0, month = 0, day = 0, kind = kBlockNone, initial = 0, growth = 0;
    ZIRKND(IFLTAB, JULS, epart, year, month, day, kind, initial, growth);
    if (kind < kBlockDay) {
        status = kItsBadPath;
        return;
    }
    // The placeholder date gives the D part exactly nine characters, so each pass can overwrite
    // those nine at dcol without shifting the E and F parts.
    std::string bpath = krd_its_block_path(path, "01JAN1900");
    const auto dcol = static_cast<std::size_t>(first[3] - 1);
    bool lprev = INFLAG == kItsPrevious || INFLAG == kItsBoth;
    bool lnext = INFLAG == kItsNext || INFLAG == kItsBoth;
    // lprev and lnext say that a value before or after the window is still wanted. lcase says that
    // the loop has stepped back one block solely to fetch the value before it.
    bool lcase = false;
    const int64_t wstart = ISTIME;
    // Both bounds are minutes from the start of day JULS: with JULE two days later and IETIME 720,
    // wend is 2 * 1440 + 720 = 3600.
    const int64_t wend = int64_t{JULE - JULS} * kMinutesPerDay + IETIME;
    int32_t bs = calendar_day(year, month, day);

    for (;;) {
        int32_t direction = kind;
        if (KRDSET.MLEVEL >= kLvBlockTrace) {
            krd_msg("(4X,A,2I8)", "At 200, JULE, JUL: ", JULE, bs);
            if (INFLAG != 0)
                krd_msg("(4X,A,A2,A,A2,A,A2)", "LPREV:", krd_tf(lprev), "  LNEXT:", krd_tf(lnext), "  LCASE:",
                        krd_tf(lcase));
        }
        // An open lprev or lnext lets the search run past JULE, since the neighbouring value may
        // be settled only by a later block.
        if (bs > JULE && !lprev && !lnext) break;
        FixedText<9> date;
        int count = 0;
        DAYTXT(bs, kUpperDateStyle, date.span(), count);
        bpath.replace(dcol, 9, date.view());
        bool found = false;
        if (!read(bpath, found)) return;
        bool done = false;
        // A missing block inside the window is simply passed over. If the earlier value is still
        // wanted, one step back is made; if that earlier block is the missing one, the value is
        // given up. Past JULE the first missing block ends the search for a following value.
        if (!found) {
            if (lprev) {
                lprev = false;
                lcase = true;
                direction = -kind;
            } else if (lcase) {
                lcase = false;
            } else if (lnext && bs > JULE) {
                break;
            }
        } else {
            if (!check_block(bpath)) return;
            const int64_t offset = int64_t{bs - JULS} * kMinutesPerDay;
            // Times are compared in minutes from JULS, even after IBDATE has moved to an earlier
            // block. With a block starting 9 days before JULS and an entry at minute 5760, the
            // result is -12960 + 5760 = -7200, which lies before the window.
            const auto entry_time = [&](int32_t k) {
                return offset + TSBUF.words[static_cast<std::size_t>((k - 1) * S_)];
            };
            // When the first entry is already at or after the start, the loop steps back one block
            // and then forward again, so this block is read a second time and its entries are
            // added then.
            if (lprev && (n_ == 0 || entry_time(1) >= wstart)) {
                if (KRDSET.MLEVEL >= kLvBlockTrace && n_ > 0) {
                    krd_msg("(4X,A)", "LPREV TRUE, JDATE, ILBUFF(1), IBDATE, JTIME, ICTIME:");
                    krd_msg("(14X,5I8)", bs, TSBUF.words[0], IBDATE, ISTIME, entry_time(1) >= wstart ? 1 : -1);
                }
                // The value before the window lies in an earlier block.
                lprev = false;
                lcase = true;
                direction = -kind;
            } else if (lcase) {
                if (n_ > 0) {
                    // Must come before add: the base moves to the earlier block, so this value
                    // keeps its stored time and the values that follow are counted from the same
                    // date.
                    IBDATE = bs;
                    add(n_, bs, bpath);
                }
                lcase = false;
            } else {
                int32_t k = 1;
                while (k <= n_ && entry_time(k) < wstart) ++k;
                // The first entry lies before the start here, otherwise the branch above would
                // have been taken, so the entry before k exists and is the value wanted. If the
                // whole block lies before the window, k passes n_, lprev stays on, and a later
                // block sends the search back.
                if (k <= n_ && lprev) {
                    if (k > 1) --k;
                    lprev = false;
                }
                for (; k <= n_ && !done; ++k) {
                    const int64_t t = entry_time(k);
                    // Without lnext the first value past the end is left out. With it, that one
                    // value is added and the last test below then ends the loop, so no second one
                    // follows.
                    if (t > wend && !lnext) {
                        done = true;
                    } else if (!add(k, bs, bpath)) {
                        done = true;
                    } else if (t > wend) {
                        done = true;
                    }
                }
            }
        }
        if (done) break;
        // A positive direction goes on to the next block and a negative one returns to the block
        // before; direction is set afresh in each pass, so a step back is made once.
        ZBLKNX(direction, bs, year, month, day);
    }
}

// ZRITSX's work, made once per attempt of the read.
void retrieve_irregular(std::span<int32_t> IFLTAB, std::string_view path, int32_t JULS, int32_t ISTIME, int32_t JULE,
                        int32_t IETIME, bool doubles, bool& double_found, std::span<int32_t> times,
                        std::span<float> values, std::span<double> dvalues, int32_t KVALS, int32_t& nvals,
                        int32_t& IBDATE, std::span<int32_t> flags, bool flags_wanted, bool& flags_found,
                        std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t KUHEAD,
                        int32_t& NUHEAD, std::span<double> coords, std::span<int32_t> descr, bool& coords_found,
                        int32_t INFLAG, int32_t& status) {
    // The zone is handed over through KRDSET, not through an argument, so it is reset first; a
    // read that finds nothing then does not leave the zone of an earlier record.
    KRDSET.zone_read = -1;
    KRDSET.zone_read_text = " ";
    double_found = false;
    coords_found = false;
    flags_found = false;
    ZSET("QUAL", "OFF", 0);
    // Must be taken before status is overwritten: a value of -1 on entry asks for no warning when
    // the room runs out.
    const bool warn = status != -1;
    ItsRead reader(IFLTAB, doubles, times, values, dvalues, KVALS, flags, flags_wanted, uhead, KUHEAD, warn);
    int32_t pseudo = 0;
    const std::string work = krd_its_resolve(path, pseudo);
    if (KRDSET.MLEVEL >= kLvBlockTrace) {
        krd_msg("(9X,A)", "----- ENTERING ZRITSX-----");
        for (const bool start : {true, false}) {
            const int32_t d = start ? JULS : JULE;
            const int32_t m = start ? ISTIME : IETIME;
            FixedText<9> date;
            int count = 0;
            DAYTXT(d, 114, date.span(), count);
            krd_msg("(4X,A,3X,2I8,2X,A)", start ? "Starting date and time:" : "Ending date and time:  ", d, m,
                    date.view());
        }
        krd_msg("(4X,A,A)", "Pathname: ", work);
        krd_msg("(4X,A,I6,A,I3)", "Data dimension limit:", KVALS, "  INFLAG:", INFLAG);
    }
    nvals = 0;
    NUHEAD = 0;
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZRITSX", " ", 0, " ", 0);
        status = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        return;
    }
    const int32_t unit = ifl(IFLTAB, IFL_UNIT);

    std::array<int32_t, 6> first{}, last{}, length{};
    int st = -1;
    if (!work.empty() && work.front() == '/') ZPPOSN(work, first, last, length, st);
    if (st == 0) {
        const std::string_view dpart =
            std::string_view(work).substr(static_cast<std::size_t>(first[3] - 1), static_cast<std::size_t>(length[3]));
        bool found = false;
        // This test comes before the one on ISTIME, so a D part such as "TS-X" is read as a
        // pattern whatever times are given.
        if (dpart.size() > 3 && dpart.substr(0, 3) == "TS-") {
            if (reader.read(work, found) && found) reader.read_pattern();
        } else if (ISTIME == kItsWholeBlock) {
            if (reader.read(work, found) && found) reader.read_whole(work);
        } else {
            reader.read_window(work, JULS, ISTIME, JULE, IETIME, INFLAG);
        }
    } else {
        reader.status = kItsBadPath;
    }
    if (reader.status == kItsBadPath && KRDSET.MLEVEL >= kLvError) {
        krd_msg("(A)", " -----KRD*** ZRITS;  ERROR:  Unable to Recognize Pathname as Irregular Time-Series");
        krd_msg("(A,A)", " Pathname: ", work);
    }

    status = reader.status;
    nvals = reader.nvals;
    IBDATE = reader.IBDATE;
    NUHEAD = reader.NUHEAD;
    double_found = reader.double_found;
    // Running out of room still counts as a usable result, so only other statuses skip the
    // decoding of the header below.
    const bool ended = status != 0 && status != kItsRoomExceeded;
    if (!ended) {
        // Records found without a value in the window give kItsNone, yet the base date, units and
        // type are still returned. When no record was found at all, the base date is set to 0 as
        // well.
        if (nvals == 0 && status == 0) status = kItsNone;
        if (flags_wanted) flags_found = reader.block_flags;
        if (!reader.any_found) {
            if (KRDSET.MLEVEL >= kLvWarning) {
                krd_msg("(A,I5)", " -----KRD*** ZRITS:  Caution - Missing Block of Data; Unit:", unit);
                krd_msg("(A,A)", " Pathname: ", reader.last_path);
            }
            status = kItsNone;
            nvals = 0;
            IBDATE = 0;
        } else {
            const auto& h = ITSRD.head;
            const int32_t nih = ITSRD.nih;
            // The swap setting is shared, so it is saved, set for this file while the header texts
            // are unpacked, and put back afterwards; the unpacking must stay between these steps.
            const int32_t saved_swap = BKDATW.IBSWAP;
            krd_set_swap(IFLTAB);
            FixedText<24> text;
            PCKTXT(std::span<const int32_t>(h).subspan(5, 2), 1, 8, text.span(), 1);
            give(text.view().substr(0, 8), units);
            text = " ";
            PCKTXT(std::span<const int32_t>(h).subspan(7, 2), 1, 8, text.span(), 1);
            give(text.view().substr(0, 8), type);
            KRDSET.zone_read = nih >= 10 ? h[9] : -1;
            text = " ";
            // The header length tells how much zone text there is: 13 words hold 12 characters in
            // three words, 16 or more hold 24 characters in six. With other lengths the text stays
            // blank.
            if (nih == 13) PCKTXT(std::span<const int32_t>(h).subspan(10, 3), 1, 12, text.span(), 1);
            else if (nih >= 16) PCKTXT(std::span<const int32_t>(h).subspan(10, 6), 1, 24, text.span(), 1);
            KRDSET.zone_read_text = text.view();
            BKDATW.IBSWAP = saved_swap;
            if (nih >= kItsHeadWords) {
                const bool dpswap = ifl(IFLTAB, IFL_DPSWAP) == 1;
                for (std::size_t c = 0; c < 3; ++c) {
                    const double v = krd_its_get_coord(h, 16 + 2 * c, dpswap);
                    if (c < coords.size()) coords[c] = v;
                    // One coordinate other than zero is enough. Three zeros leave coords_found
                    // false, although coords is still filled.
                    if (v != 0.0) coords_found = true;
                }
                for (std::size_t d = 0; d < 6 && d < descr.size(); ++d) descr[d] = h[22 + d];
            }
        }
    }
    if (KRDSET.MLEVEL >= kLvBlockTrace) {
        krd_msg("(4X,A,I7,A,I4)", "----- Exiting ZRITS;  Number of Data:", nvals, ",  Status:", status);
        if (nvals > 0 && nvals < KVALS) {
            for (const std::size_t k : {std::size_t{0}, static_cast<std::size_t>(nvals - 1)}) {
                const int32_t d = krd_its_day(IBDATE, times[k]);
                // Takes the whole days off the time: for a time of 3000 on the second day after
                // IBDATE, 3000 - 2880 leaves minute 120.
                const int32_t m = static_cast<int32_t>(times[k] - int64_t{d - IBDATE} * kMinutesPerDay);
                FixedText<9> date;
                int count = 0;
                DAYTXT(d, 114, date.span(), count);
                krd_msg("(9X,A,2I8,2X,A)", k == 0 ? "Date of first value: " : "Date of Last value:  ", d, m,
                        date.view());
            }
            krd_msg("(9X,A,I8)", "Base date: ", IBDATE);
        }
    }
}

}  // namespace

void ZRITSX(std::span<int32_t> IFLTAB, std::string_view path, int32_t JULS, int32_t ISTIME, int32_t JULE,
            int32_t IETIME, bool doubles, bool& double_found, std::span<int32_t> times, std::span<float> values,
            std::span<double> dvalues, int32_t KVALS, int32_t& nvals, int32_t& IBDATE, std::span<int32_t> flags,
            bool flags_wanted, bool& flags_found, std::span<char> units, std::span<char> type,
            std::span<int32_t> uhead, int32_t KUHEAD, int32_t& NUHEAD, std::span<double> coords,
            std::span<int32_t> descr, bool& coords_found, int32_t INFLAG, int32_t& status) {
    // status is both request and result. Each attempt must start from the caller's value;
    // otherwise a repeated one would take the result of the attempt before as its request and
    // could lose the -1.
    const int32_t entry_status = status;
    krd_read_one_version(IFLTAB, [&] {
        status = entry_status;
        retrieve_irregular(IFLTAB, path, JULS, ISTIME, JULE, IETIME, doubles, double_found, times, values, dvalues,
                           KVALS, nvals, IBDATE, flags, flags_wanted, flags_found, units, type, uhead, KUHEAD, NUHEAD,
                           coords, descr, coords_found, INFLAG, status);
    });
}

void ZRITS(std::span<int32_t> IFLTAB, std::string_view path, int32_t JULS, int32_t ISTIME, int32_t JULE,
           int32_t IETIME, std::span<int32_t> times, std::span<float> values, int32_t KVALS, int32_t& nvals,
           int32_t& IBDATE, std::span<int32_t> flags, bool flags_wanted, bool& flags_found, std::span<char> units,
           std::span<char> type, std::span<int32_t> uhead, int32_t KUHEAD, int32_t& NUHEAD, int32_t INFLAG,
           int32_t& status) {
    bool double_found = false;
    bool coords_found = false;
    std::array<double, 3> coords{};
    std::array<int32_t, 6> descr{};
    // The single-precision form passes an empty span for the doubles, which is harmless to the
    // room count because that looks only at values when doubles is false. The coordinates, descr
    // and the double flag go to locals and are dropped.
    ZRITSX(IFLTAB, path, JULS, ISTIME, JULE, IETIME, false, double_found, times, values, {}, KVALS, nvals, IBDATE,
           flags, flags_wanted, flags_found, units, type, uhead, KUHEAD, NUHEAD, coords, descr, coords_found, INFLAG,
           status);
}
