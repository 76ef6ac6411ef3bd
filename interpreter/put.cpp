/*
 * Carries out the command that writes a variable into the current KRD file. PUT wraps run_put,
 * which parses the command head, finds the variable, merges its stored pathname parts with the
 * typed spec and checks that the E part agrees with the variable's kind. Control then passes to
 * put_regular, put_irregular or put_paired. The two series writers go through ZPTDTS and WRIRTS,
 * which stage data in the shared PUTSTG before calling the store. The parsing steps talk to each
 * other through CMDLIN and PSPART, so their order matters.
 */
#include "interpreter/put.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/getput.h"
#include "interpreter/pathsp.h"
#include "interpreter/sellst.h"
#include "krd/kinds/itsstore.h"
#include "krd/kinds/paired.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/userheader.h"
#include "state/dbftab.h"
#include "state/stflag.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/packed.h"
#include "support/timewin.h"

namespace {

// Header length given to a regular or paired variable that has none. For a paired one it also
// passes the 36-word test in put_paired, so the transform items are looked at.
constexpr int32_t kDefaultHeadWords = 58;
constexpr int32_t kUserHeadRoom = 100;

// PUTSTG, the work area of the stores: values and quality words staged for
// the regular store, and the integer minutes of the irregular one, so that
// the variable's own arrays are never changed. Nothing in it outlives a call.
struct PutStaging {
    // ZPTDTS fills the first count entries of values and quality; entries past that may be left
    // from an earlier call and must not be read.
    std::array<float, NTSV> values;
    std::array<int32_t, NTSV> quality;
    std::array<int32_t, NTSV> minutes;
};
PutStaging PUTSTG;

// The write choice of the options: the regular store's flag for ZPTDTS and
// the irregular store's option.
struct WritePlan {
    // A flag of -1 to -4 becomes plan 1 to 4 in ZPTDTS, and 0 becomes plan 0, so -4 means plan 4.
    int32_t regular_flag = -1;  // plan 1
    int32_t irregular_option = 0;
};

// The first of the letters M, R, A, I, G found in the options decides alone: "MA" gives {-4, 0},
// and "GR" keeps the defaults because G comes first.
WritePlan write_plan(std::string_view options) {
    WritePlan plan;
    const std::size_t first = options.find_first_of("MRAIG");
    // Options without a known letter become a blank and reach the default case, which warns but
    // still lets the write go on with the default plan.
    const char letter = first == std::string_view::npos ? ' ' : options[first];
    switch (letter) {
        case 'M': plan = {-4, 0}; break;
        case 'R': plan = {0, 1}; break;
        case 'A': plan = {-2, 1}; break;
        case 'I':
        case 'G': break;
        default:
            if (!options.empty()) write_free(LUOUT, "*** WARNING :  OPTION NOT RECOGNIZED");
            break;
    }
    return plan;
}

// The four lines of a kind mismatch between the pathname and the variable.
void kind_mismatch(int32_t path_kind, int32_t kind) {
    write_free(LUOUT, "ERROR -- KRD DATA TYPE INDICATED BY GIVEN PATHNAME IS");
    write_free(LUOUT, "         INCONSISTENT WITH INTERNAL DATA TYPE");
    constexpr std::array<std::string_view, 3> shows{"PATHNAME SHOWS REGULAR INTERVAL",
                                                    "PATHNAME SHOWS IRREGULAR INTERVAL", "PATHNAME SHOWS PAIRED DATA "};
    constexpr std::array<std::string_view, 4> internal{"INTERNAL TYPE IS REGULAR INTERVAL",
                                                       "INTERNAL TYPE IS IRREGULAR INTERVAL",
                                                       "INTERNAL TYPE IS PAIRED DATA", "INTERNAL TYPE IS SCALAR"};
    // path_kind must be 1 to 3, since at() throws outside the table; kind is clamped to 1 to 4
    // instead.
    write_free(LUOUT, shows.at(static_cast<std::size_t>(path_kind - 1)));
    write_free(LUOUT, internal.at(static_cast<std::size_t>(std::clamp(kind, 1, 4) - 1)));
}

// Adds the variable's /B/C/ pair to the selective list when it is not there.
void add_selective_entry(int32_t s) {
    SelectList& l = SELLST;
    VariableStore& v = VARLST;
    // SELCHK is true when the pair is not listed yet. A full list leaves the pair out without a
    // message, and the write goes on.
    if (!SELCHK(v.VPART.column(s), v.LENPRT.column(s)) || l.NSEL >= kMaxSelect) return;
    const std::string entry = "/" + std::string(part_text(s, 2)) + "/" + std::string(part_text(s, 3)) + "/";
    const auto i = static_cast<std::size_t>(l.NSEL);
    l.SELENT.at(i) = entry;
    l.SELLEN.at(i) = NBLAST(l.SELENT.at(i).view());
    ++l.NSEL;
}

// Writes a regular series, taking the span from the variable's first and last times or from a
// start date set beforehand. True also covers the case where all values were missing and nothing
// was stored.
bool put_regular(int32_t s, int32_t interval, const WritePlan& plan, std::string_view options) {
    VariableStore& v = VARLST;
    if (v.NVHEAD(s) <= 0) v.NVHEAD(s) = kDefaultHeadWords;
    const int32_t nv = v.NDATA(s);
    if (nv < 1) {
        write_free(LUOUT, "ERROR -- VARIABLE HOLDS NO VALUES TO WRITE");
        return false;
    }
    int32_t start_day = 0;
    int32_t start_minutes = 0;
    int32_t end_day = 0;
    int32_t end_minutes = 0;
    DAYSTM(TWINDO.IBASDY, v.VTIME(1, s), start_day, start_minutes);
    DAYSTM(TWINDO.IBASDY, v.VTIME(nv, s), end_day, end_minutes);
    PutDate& p = PUTDAT;
    // A set start date replaces the variable's own times. The end is then nv - 1 intervals later,
    // so 24 values end 23 intervals after the start and the span matches the data exactly.
    if (p.LSETPD != 0 && p.SPDDAY >= 0 && p.SPDMIN >= 0) {
        start_day = p.SPDDAY;
        start_minutes = p.SPDMIN;
        INTADD(interval, 0, nv - 1, start_day, start_minutes, end_day, end_minutes);
    }
    // The set date serves one write; it is cleared even when its day or minutes were negative and
    // it was not used.
    p.LSETPD = 0;

    QZERO(STFLAG.FORCEQ, v.QPRES(s), v.VQUAL.column(s), nv);
    // ZPTDTS overwrites count with the number of values in the span, so nv keeps the variable's
    // own number for the comparison below.
    int32_t count = nv;
    // status carries the write plan in and the store's result out.
    int32_t status = plan.regular_flag;
    ZPTDTS(DBFTAB.current(), part_text(s, 1), v.LENPRT(1, s), part_text(s, 2), v.LENPRT(2, s), part_text(s, 3),
           v.LENPRT(3, s), part_text(s, 6), v.LENPRT(6, s), start_day, start_minutes, end_day, end_minutes, interval,
           v.VHEAD.column(s), 0, v.VALUE.column(s), count, v.UNITS(s).view().substr(0, 8),
           v.TYPES(s).view().substr(0, 8), v.VQUAL.column(s), v.QPRES(s) != 0 || STFLAG.FORCEQ != 0, status);
    v.NDATA(s) = nv;
    if (status == kPutAllMissing) {
        if (options.find('A') == std::string_view::npos) {
            write_free(LUOUT, "ALL DATA PROVIDED WERE MISSING.  USE \"PU.A\" TO FORCE WRITE.");
        }
        return true;
    }
    // The counts differ when the first and last times do not fit the interval. Ten values whose
    // ends lie 11 intervals apart give a count of 12, and ZPTDTS fills the last two with missing
    // values.
    if (count != nv) {
        write_free(LUOUT, " WARNING - NUMBER OF DATA WRITTEN IS ", "NOT EQUAL TO ORIGINAL DATA");
        write_free(LUOUT, " NDATAI,NDATA(ILAB)", nv, count);
    }
    return regular_store_ok(status);
}

// Writes an irregular series under the variable's full pathname. NVHEAD is set to 0 first, so no
// user header words go with it.
bool put_irregular(int32_t s, const WritePlan& plan) {
    VariableStore& v = VARLST;
    v.NVHEAD(s) = 0;
    QZERO(STFLAG.FORCEQ, v.QPRES(s), v.VQUAL.column(s), v.NDATA(s));
    int32_t status = 0;
    WRIRTS(DBFTAB.current(), v.VPATH(s).view(), v.LENPTH(s), v.VHEAD.column(s), v.NVHEAD(s), v.VTIME.column(s),
           v.VALUE.column(s), v.NDATA(s), TWINDO.IBASDY, v.UNITS(s).view().substr(0, 8),
           v.TYPES(s).view().substr(0, 8), plan.irregular_option, v.VQUAL.column(s),
           v.QPRES(s) != 0 || STFLAG.FORCEQ != 0, status);
    return irregular_store_ok(status);
}

// Header item of a paired variable: characters of two header words, nulls
// read as blanks.
FixedText<8> header_text(std::span<const int32_t> head, int word, int chars) {
    // word counts from 1, and head must hold that word and the next. Turning nulls into blanks
    // makes a zeroed item count as empty, so put_paired leaves it out.
    FixedText<8> text;
    PCKTXT(head.subspan(static_cast<std::size_t>(word - 1), 2), 1, chars, text.span(), 1);
    std::ranges::replace(text.span(), '\0', ' ');
    return text;
}

// Writes a paired-data table of n abscissas and m curves. Paired variables sit after the NTS
// series slots, so k indexes the paired arrays while s indexes the common ones.
bool put_paired(int32_t s) {
    VariableStore& v = VARLST;
    const int32_t k = s - NTS;
    if (v.NVHEAD(s) <= 0) v.NVHEAD(s) = kDefaultHeadWords;
    const int32_t n = v.NDATA(s);
    const int32_t m = v.NCURVE(k);
    // The product is taken in 64 bits so that it cannot overflow before it is compared; once it
    // passes, the plain n * m below is in range.
    if (n < 1 || m < 1 || m > NPFC || n > NPFV || int64_t{n} * m > NPFV) return false;
    // PDWORK gets the abscissas first and the ordinates straight after: with n = 3 and m = 2,
    // elements 0 to 2 are PDX and 3 to 8 are PDY.
    std::ranges::copy(std::span<const float>(v.PDX.column(k)).subspan(0, static_cast<std::size_t>(n)), PDWORK.begin());
    std::ranges::copy(std::span<const float>(v.PDY.column(k)).subspan(0, static_cast<std::size_t>(n * m)),
                      PDWORK.begin() + n);

    // The user header holds the transform items of a LINLIN or LOGLOG table.
    // A blank item is left out: the header writer refuses blank items, and a
    // reader finds a missing item blank, as it was.
    std::array<int32_t, kUserHeadRoom> uhead{};
    int32_t nuhead = 0;
    const std::span<const int32_t> head = v.VHEAD.column(s);
    const FixedText<8> transform = header_text(head, 35, 6);
    // The transform text lies in words 35 and 36, hence the least length of 36.
    if (v.NVHEAD(s) >= 36 && (transform.view().substr(0, 6) == "LINLIN" || transform.view().substr(0, 6) == "LOGLOG")) {
        const std::array<std::pair<std::string_view, FixedText<8>>, 4> items{{{"OFFSET", header_text(head, 19, 8)},
                                                                              {"SHIFT", header_text(head, 23, 8)},
                                                                              {"DATUM", header_text(head, 27, 8)},
                                                                              {"TRANSFORM", transform}}};
        for (const auto& [label, text] : items) {
            if (text.trimmed().empty()) continue;
            const std::array<std::string_view, 1> labels{label};
            const std::array<std::string_view, 1> values{text.view()};
            int status = 0;
            ZSTFH(labels, values, 1, uhead, kUserHeadRoom, nuhead, status);
        }
    }

    // These views point into VARLST, so the labels there must stay unchanged until ZSPDSP returns.
    std::vector<std::string_view> labels;
    for (int32_t c = 1; c <= m; ++c) labels.push_back(v.LABELS(c, k).view());
    const std::string_view units = v.UNITS(s).view();
    const std::string_view types = v.TYPES(s).view();
    int32_t status = 0;
    ZSPDSP(DBFTAB.current(), v.VPATH(s).view().substr(0, static_cast<std::size_t>(v.LENPTH(s))), n, m, v.IHORIZ(s),
           units.substr(0, 8), types.substr(0, 8), units.substr(8, 8), types.substr(8, 8), PDWORK, labels, true,
           uhead, nuhead, 0, status);
    return status >= 0;
}

// Gives a variable's kind back when the command ends.
struct KindRestore {
    // Slot 0 means there is nothing to give back, as for a scalar.
    int32_t slot = 0;
    int32_t kind = 0;
    ~KindRestore() {
        if (slot > 0) VARLST.VKIND(slot) = kind;
    }
};

// The command up to the write; false on failure (after its messages).
bool run_put() {
    // GPARSE must come first: it re-splits the command line so that field 2 is the variable name,
    // and it notes where the pathname spec starts. The 0 in status is its open mode for this
    // command.
    VariableStore& v = VARLST;
    int status = 0;
    GPARSE(status);
    if (status < 0) return false;

    int32_t s = 0;
    int32_t kind = 0;
    LOCVAR(CMDLIN.field(2), kind, s, false, status);
    if (status != 0) {
        if (status != kNameTooLong) write_free(LUOUT, "ERROR -- REFERENCED LABEL DOES NOT EXIST");
        return false;
    }
    // The variable becomes the default one here, even if a later step fails.
    v.IDEFV = s;
    const bool has_path = kind != kKindScalar;
    // Loading the variable's own parts before PATHSP makes them the defaults: a spec of B=FLOW
    // changes part B and keeps the rest, and with no spec PATHSP leaves them as they are.
    if (has_path && v.LENPTH(s) > 0) {
        for (int p = 1; p <= 6; ++p) PSPART.PSPART[static_cast<std::size_t>(p - 1)] = v.VPART(p, s).view();
    }
    PATHSP(status);
    if (status == -1) return false;
    if (has_path && !take_resolved_parts(s)) return false;

    const std::string_view options = command_options();
    // Built before VKIND is changed, so that its destructor gives the old kind back on each return
    // below, the mismatch one included.
    const KindRestore restore{has_path ? s : 0, has_path ? v.VKIND(s) : 0};
    if (!options.empty() && (kind == kKindRegular || kind == kKindIrregular)) {
        if (options.find('I') != std::string_view::npos) {
            kind = kKindIrregular;
        } else if (options.find('G') != std::string_view::npos) {
            kind = kKindRegular;
        }
        v.VKIND(s) = kind;
    }

    int32_t interval = 0;
    const std::string_view epart = has_path ? v.VPART(5, s).view() : PSPART.PSPART[4].view();
    // Besides the kind, this sets interval from the E part, which put_regular needs.
    const int32_t path_kind = krd_data_kind(epart, interval);
    if (path_kind != kind) {
        kind_mismatch(path_kind, kind);
        return false;
    }
    // The list entry and the log line are made before the write, so they remain even when the
    // store then fails.
    if (STFLAG.WPUTON != 0 && kind != kKindPaired) add_selective_entry(s);
    if (kind != kKindPaired) log_pathname("Put:", s);

    const WritePlan plan = write_plan(options);
    if (kind == kKindRegular) return put_regular(s, interval, plan, options);
    if (kind == kKindIrregular) return put_irregular(s, plan);
    return put_paired(s);
}

}  // namespace

void PUT(int& status) {
    status = 0;
    if (!run_put()) {
        write_free(LUOUT, "ERROR -- UNABLE TO PUT (WRITE) KRD DATA");
        status = -1;
    }
}

// Builds the pathname, counts the span, stages exactly that many values and hands them to ZSRTS.
// Each check returns before the store is called, so a refused span leaves the file untouched.
void ZPTDTS(std::span<int32_t> IFLTAB, std::string_view A, int32_t la, std::string_view B, int32_t lb,
            std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t start_day, int32_t start_minutes,
            int32_t end_day, int32_t end_minutes, int32_t interval, std::span<const int32_t> header,
            int32_t header_length, std::span<const float> values, int32_t& count, std::string_view units,
            std::string_view type, std::span<const int32_t> quality, bool write_quality, int32_t& status) {
    const int32_t plan = status <= -1 && status >= -4 ? -status : 0;
    FixedText<KMXPTH> path;
    int32_t npath = 0;
    if (!series_path("ZPTDTS", A, la, B, lb, C, lc, F, lf, interval, path, npath)) {
        status = kSeriesInterval;
        return;
    }
    // n counts intervals, so the span holds n + 1 values: 23 hourly steps make 24 values.
    const int64_t n = INTCNT(interval, 0, start_day, start_minutes, end_day, end_minutes);
    // held must be taken before count is overwritten on the next line; it is also cut to what both
    // arrays really hold.
    const int32_t held = std::clamp(count, 0, static_cast<int32_t>(std::min(values.size(), quality.size())));
    // The clamp keeps a huge span within 32 bits. With the limit of 36000, a span of 50000 values
    // returns 36001, while the message below prints the full number.
    count = static_cast<int32_t>(std::clamp<int64_t>(n + 1, -NTSV, NTSV + 1));
    if (n < 0) {
        illegal_window("ZPTDTS", count, start_day, start_minutes, end_day, end_minutes);
        status = kSeriesWindow;
        return;
    }
    if (n + 1 > NTSV) {
        write_free(LUOUT);
        write_free(LUOUT, " -----KRD---ZPTDTS;  ERROR:  Number of Values Exceeds Dimension Limit");
        write_fmt(LUOUT, "(' Number of Values:',I12)", n + 1);
        write_fmt(LUOUT, "(' Dimension Limit:',I6)", NTSV);
        write_free(LUOUT);
        status = kPutSpanTooLong;
        return;
    }

    // The span's values: those held, then missing values.
    const auto used = static_cast<std::size_t>(std::min(held, count));
    std::ranges::copy(values.subspan(0, used), PUTSTG.values.begin());
    std::ranges::copy(quality.subspan(0, used), PUTSTG.quality.begin());
    std::fill(PUTSTG.values.begin() + static_cast<std::ptrdiff_t>(used), PUTSTG.values.begin() + count, RMISS);
    std::fill(PUTSTG.quality.begin() + static_cast<std::ptrdiff_t>(used), PUTSTG.quality.begin() + count, 0);

    // Only plan 2 stores a span whose values are all missing.
    if (plan != kRtsReplaceRead &&
        std::all_of(PUTSTG.values.begin(), PUTSTG.values.begin() + count, [](float x) { return x == RMISS || x == -902.0F; })) {
        status = kPutAllMissing;
        return;
    }
    // Index 21 is header word 22. A header_length of 25 gives four user words; the 0 that
    // put_regular passes gives none.
    const std::span<const int32_t> uhead = header.size() > 21 ? header.subspan(21) : std::span<const int32_t>{};
    const int32_t nuhead = std::clamp<int32_t>(header_length - 21, 0, static_cast<int32_t>(uhead.size()));
    FixedText<9> date;
    FixedText<4> time;
    series_time_texts(start_day, start_minutes, date, time);
    status = 0;
    ZSRTS(IFLTAB, path.view().substr(0, static_cast<std::size_t>(npath)), date.view(), time.view(), count,
          PUTSTG.values, PUTSTG.quality, write_quality, units, type, uhead, nuhead, plan, 0, 0.0F, false, false, 0,
          status);
}

void WRIRTS(std::span<int32_t> IFLTAB, std::string_view path, int32_t length, std::span<int32_t> header,
            int32_t header_length, std::span<const StoreTime> times, std::span<const float> values, int32_t count,
            float base, std::string_view units, std::string_view type, int32_t option,
            std::span<const int32_t> quality, bool write_quality, int32_t& status) {
    const int32_t n = std::clamp(count, 0, static_cast<int32_t>(std::min({times.size(), values.size(), PUTSTG.minutes.size()})));
    // Moving the whole days of the first time into the base day keeps the minutes small. With base
    // 40000 and a first time of 3.5, b is 3, the base day 40003 and the first minute value 720.
    const auto b = n > 0 ? static_cast<int32_t>(times[0]) : 0;  // whole part, toward zero
    RDYMIN(PUTSTG.minutes, times, b, n);
    const int32_t base_day = static_cast<int32_t>(base) + b;
    const auto npath = static_cast<std::size_t>(std::clamp<int32_t>(length, 0, static_cast<int32_t>(path.size())));
    status = 0;
    ZSITS(IFLTAB, path.substr(0, npath), PUTSTG.minutes, values, n, base_day, quality, write_quality, units, type,
          header, std::clamp<int32_t>(header_length, 0, static_cast<int32_t>(header.size())), option, status);
}

// Called before a store so that forced quality words go out as zeros rather than as leftovers;
// quality the variable really has is kept.
void QZERO(int32_t force, int32_t present, std::span<int32_t> quality, int32_t count) {
    if (force == 0 || present != 0) return;
    const auto n = static_cast<std::size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(quality.size())));
    std::fill_n(quality.begin(), n, 0);
}
