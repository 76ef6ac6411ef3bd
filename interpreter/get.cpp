#include "interpreter/get.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/getput.h"
#include "interpreter/pathsp.h"
#include "krd/kinds/itsread.h"
#include "krd/kinds/paired.h"
#include "krd/kinds/rtsread.h"
#include "krd/store/inquire.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/pathname.h"
#include "krd/store/userheader.h"
#include "state/dbftab.h"
#include "state/stflag.h"
#include "state/twindo.h"
#include "state/varlst.h"
#include "support/dates.h"
#include "support/failnote.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/packed.h"
#include "support/timewin.h"
#include "support/units.h"

namespace {

constexpr int32_t kUserHeadRoom = 100;
constexpr int kMaxHeaderLabels = 18;  // labels beyond the 18th would leave the header

// Integer minutes of the irregular reader, converted to days afterwards.
std::array<int32_t, NTSV> irregular_minutes{};

// A time as a day number and minutes past midnight, normalised to minutes
// 1 .. 1440.
struct DayTime {
    int32_t day = 0;
    int32_t minutes = 0;

    static DayTime of(int32_t day, int32_t minutes) {
        DayTime t;
        DAYNRM(day, minutes, t.day, t.minutes);
        return t;
    }
    int64_t total() const { return int64_t{day} * kMinutesPerDay + minutes; }
};

// The interval's standard time at or after t.
DayTime standard_at_or_after(DayTime t, int32_t interval) {
    int32_t offset = 0;
    INTOFS(t.day, t.minutes, interval, 1, offset);
    return t;
}

// The interval's standard time at or before t.
DayTime standard_at_or_before(DayTime t, int32_t interval) {
    DayTime s = standard_at_or_after(t, interval);
    if (s.total() != t.total()) INTADD(interval, 0, -1, s.day, s.minutes, s.day, s.minutes);
    return s;
}

DayTime steps_after(DayTime t, int32_t interval, int32_t n) {
    INTADD(interval, 0, n, t.day, t.minutes, t.day, t.minutes);
    return t;
}

// The last standard time whose block the store can name (in the year 9999).
DayTime last_standard_time(int32_t interval) {
    return standard_at_or_before(DayTime::of(YMDDAY(9999, 12, 31), kMinutesPerDay), interval);
}

// The first standard time at or after t, held to the last one the store can
// name: where a read looks for the record when it needs no value.
DayTime first_read_time(DayTime t, int32_t interval) {
    const DayTime s = standard_at_or_after(t, interval);
    const DayTime limit = last_standard_time(interval);
    return s.total() > limit.total() ? limit : s;
}

// The offset that moves a value off its standard time: one from 1 to the
// interval; any other offset leaves the values at their standard times.
int32_t value_offset(int32_t offset, int32_t interval) { return offset > 0 && offset <= interval ? offset : 0; }

// Where the value kept under standard time s lies: at s for offset 0, else
// offset minutes after the standard time before s.
DayTime value_time(DayTime s, int32_t interval, int32_t offset) {
    int32_t wanted = value_offset(offset, interval);
    INTOFS(s.day, s.minutes, interval, 2, wanted);
    return s;
}

// The values of a record with the offset that lie inside the window start ..
// end. The value kept under the first standard time at or after the start
// lies at time0 (the start moved to the offset), the record's next values one
// interval after another from there (by the calendar for calendar
// intervals); skip of them lie before the start, and the count after those
// lie inside, the first kept under standard time `first`. None lies past the
// last standard time the store can name.
struct WindowValues {
    DayTime time0;
    int64_t skip = 0;
    int64_t count = 0;
    DayTime first;
};

WindowValues window_values(DayTime start, DayTime end, int32_t interval, int32_t offset) {
    WindowValues w;
    const DayTime s0 = standard_at_or_after(start, interval);
    w.time0 = value_time(s0, interval, offset);
    const DayTime limit = last_standard_time(interval);
    if (s0.total() > limit.total()) return w;
    const int64_t last_k = INTCNT(interval, 0, s0.day, s0.minutes, limit.day, limit.minutes);
    const GridSteps grid = GridSteps::by_interval(interval, 0, 1, w.time0.day, w.time0.minutes, 0.0);
    while (w.skip <= last_k && grid.at(w.skip) < start.total()) ++w.skip;
    // The last inside, from the count of whole intervals up to the end (by
    // the calendar only near the last).
    int64_t k = std::min(INTCNT(interval, 0, w.time0.day, w.time0.minutes, end.day, end.minutes), last_k);
    while (k < last_k && grid.at(k + 1) <= end.total()) ++k;
    while (k >= w.skip && grid.at(k) > end.total()) --k;
    w.count = std::max<int64_t>(k - w.skip + 1, 0);
    w.first = steps_after(s0, interval, static_cast<int32_t>(std::min<int64_t>(w.skip, last_k)));
    return w;
}

// The series reader's answer to one read.
struct SeriesRead {
    int32_t offset = 0;
    bool flags_read = false;
    int32_t status = 0;
};

// Reads n values of the series path from standard time first into values and
// quality (n 0: the one value there into a work area of its own, only to
// learn what the reader finds).
SeriesRead read_series(std::span<int32_t> IFLTAB, std::span<char> path, DayTime first, int32_t n,
                       std::span<float> values, std::span<int32_t> quality, std::span<char> units,
                       std::span<char> type) {
    std::array<float, 1> one_value{};
    std::array<int32_t, 1> one_flag{};
    if (n < 1) {
        n = 1;
        values = one_value;
        quality = one_flag;
    }
    FixedText<9> date;
    FixedText<4> time;
    series_time_texts(first.day, first.minutes, date, time);
    std::array<int32_t, 1> uhead{};
    int32_t nuhead = 0;
    int32_t jcomp = 0;
    SeriesRead r;
    ZRRTS(IFLTAB, path, date.view(), time.view(), n, values, quality, true, r.flags_read, units, type, uhead, 0,
          nuhead, r.offset, jcomp, r.status);
    return r;
}

// While it lives, the KRD library writes no messages.
class QuietLibrary {
public:
    explicit QuietLibrary(std::span<int32_t> IFLTAB) {
        FixedText<8> text;
        ZINQIR(IFLTAB, "MLEV", text.span(), level_);
        ZSET("MLVL", "", -1);
    }
    ~QuietLibrary() { ZSET("MLVL", "", level_); }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    int32_t level_ = 0;
};

// The record's time offset, learnt before its values are read so that the
// read asks for exactly the values inside the window: from the block of the
// window's first standard time, else from a read of the standard times under
// which a value inside the window can be kept, up to the first at or after
// the window's end (the arrays serve as its work area); 0 when those meet no
// block. The library writes nothing meanwhile.
int32_t record_offset(std::span<int32_t> IFLTAB, std::span<char> path, DayTime start, DayTime end, int32_t interval,
                      std::span<float> values, std::span<int32_t> quality) {
    const QuietLibrary quiet(IFLTAB);
    FixedText<8> units;
    FixedText<8> type;
    SeriesRead r = read_series(IFLTAB, path, first_read_time(start, interval), 0, values, quality, units.span(),
                               type.span());
    if (regular_read_ok(r.status)) return r.offset;
    const WindowValues w = window_values(start, standard_at_or_after(end, interval), interval, 0);
    if (w.count < 1) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(w.count, std::min(values.size(), quality.size())));
    r = read_series(IFLTAB, path, w.first, n, values, quality, units.span(), type.span());
    return regular_read_ok(r.status) ? r.offset : 0;
}

// Reads the paired-data record of the variable's pathname into slot s.
// False (after nothing but the library's messages) when the read fails or the
// table does not fit the store.
bool read_paired(int32_t s) {
    VariableStore& v = VARLST;
    const int32_t k = s - NTS;
    v.VKIND(s) = kKindPaired;
    v.NVHEAD(s) = NVHDW;
    std::ranges::fill(v.LABELS.column(k), FixedText<8>());

    std::array<std::span<char>, NPFC> labels{};
    for (int c = 1; c <= NPFC; ++c) labels[static_cast<std::size_t>(c - 1)] = v.LABELS(c, k).span();
    std::array<int32_t, kUserHeadRoom> uhead{};
    int32_t nord = 0;
    int32_t ncurve = 0;
    int32_t nvals = 0;
    int32_t nuhead = 0;
    bool labelled = false;
    int32_t status = 0;
    const std::span<char> units = v.UNITS(s).span();
    const std::span<char> types = v.TYPES(s).span();
    ZRPDSP(DBFTAB.current(), v.VPATH(s).view().substr(0, static_cast<std::size_t>(v.LENPTH(s))), nord, ncurve,
           v.IHORIZ(s), units.subspan(0, 8), types.subspan(0, 8), units.subspan(8, 8), types.subspan(8, 8), PDWORK,
           kPairedWorkRoom, nvals, labels, NPFC, labelled, uhead, kUserHeadRoom, nuhead, status);
    if (status != 0) return false;
    // A table larger than the store is refused, never cut.
    if (nord < 1 || ncurve < 1 || ncurve > NPFC || nord > NPFV || int64_t{nord} * ncurve > NPFV) return false;

    const std::span<int32_t> head = v.VHEAD.column(s);
    const int32_t nlabelled = labelled ? ncurve : 0;
    head[0] = 2;
    head[1] = 30 + 4 * nlabelled;
    head[2] = nord;
    head[3] = 1;
    head[4] = ncurve;
    head[5] = v.IHORIZ(s);
    const std::string_view unit_text = v.UNITS(s).view();
    const std::string_view type_text = v.TYPES(s).view();
    TXTWRD(unit_text.substr(0, 8), head.subspan(6, 2), 2);
    TXTWRD(unit_text.substr(8, 8), head.subspan(10, 2), 2);
    TXTWRD(type_text.substr(0, 4), head.subspan(14, 1), 1);
    TXTWRD(type_text.substr(8, 4), head.subspan(16, 1), 1);
    for (int c = 1; c <= std::min(nlabelled, kMaxHeaderLabels); ++c) {
        TXTWRD(v.LABELS(c, k).view(), head.subspan(static_cast<std::size_t>(26 + 4 * c), 2), 2);
    }

    // The header items go in after the labels, so that they win where label
    // 2 and the transform share words 35-36.
    FixedText<8> transform;
    int position = 0;
    int hstatus = 0;
    const auto item = [&](std::string_view label, FixedText<8>& text) {
        FixedText<9> label_text(label);
        const std::array<std::span<char>, 1> labels_in{label_text.span()};
        const std::array<std::span<char>, 1> items{text.span()};
        text = "";
        ZFHGET(labels_in, items, 1, position, uhead, nuhead, hstatus);
    };
    if (nuhead > 0) item("TRANSFORM", transform);
    if (nuhead <= 0 || transform.trimmed().empty()) {
        v.NVHEAD(s) = 0;
    } else {
        FixedText<8> offset;
        FixedText<8> shift;
        FixedText<8> datum;
        item("OFFSET", offset);
        item("SHIFT", shift);
        item("DATUM", datum);
        for (FixedText<8>* t : {&offset, &shift, &datum}) RJUST(t->span());
        TXTWRD(offset.view(), head.subspan(18, 2), 2);
        TXTWRD(shift.view(), head.subspan(22, 2), 2);
        TXTWRD(datum.view(), head.subspan(26, 2), 2);
        TXTPCK(transform.view(), 1, 6, head.subspan(34, 2), 1);
        v.NVHEAD(s) = NVHDW;
    }

    v.NDATA(s) = nord;
    v.NCURVE(k) = ncurve;
    const std::span<const float> work(PDWORK);
    std::ranges::copy(work.subspan(0, static_cast<std::size_t>(nord)), v.PDX.column(k).begin());
    std::ranges::copy(work.subspan(static_cast<std::size_t>(nord), static_cast<std::size_t>(nord * ncurve)),
                      v.PDY.column(k).begin());
    return true;
}

// Reads the regular series of the variable's parts for the time window.
bool read_regular(int32_t s, int32_t interval) {
    VariableStore& v = VARLST;
    const TimeWindow& w = TWINDO;
    v.VKIND(s) = kKindRegular;
    v.NVHEAD(s) = NVHDW;
    v.NDATA(s) = NTSV;
    int32_t offset = 0;
    int32_t status = 0;
    AGTDTS(DBFTAB.current(), part_text(s, 1), v.LENPRT(1, s), part_text(s, 2), v.LENPRT(2, s), part_text(s, 3),
           v.LENPRT(3, s), part_text(s, 6), v.LENPRT(6, s), w.TWSDAY, w.TWSMIN, w.TWEDAY, w.TWEMIN, interval,
           v.VHEAD.column(s), v.NVHEAD(s), offset, v.VALUE.column(s), v.NDATA(s), v.UNITS(s).span().subspan(0, 8),
           v.TYPES(s).span().subspan(0, 8), v.VQUAL.column(s), v.QPRES(s), status);
    if (!regular_read_ok(status)) {
        v.NDATA(s) = 0;
        return false;
    }
    const auto n = static_cast<std::size_t>(std::clamp(v.NDATA(s), 0, NTSV));
    if (n == 0) return true;
    // The values read are the window's, from the first inside it on.
    const WindowValues read =
        window_values(DayTime::of(w.TWSDAY, w.TWSMIN), DayTime::of(w.TWEDAY, w.TWEMIN), interval, offset);
    const GridSteps grid = GridSteps::by_interval(interval, 0, 1, read.time0.day, read.time0.minutes, w.IBASDY);
    const StoreTime start = TMDAYS(w.TWSDAY, w.TWSMIN, w.IBASDY);
    const StoreTime end = TMDAYS(w.TWEDAY, w.TWEMIN, w.IBASDY);
    const std::span<StoreTime> times = v.VTIME.column(s);
    const std::span<float> values = v.VALUE.column(s);
    const std::span<int32_t> quality = v.VQUAL.column(s);
    const std::span<int32_t> flags = v.VFLAG.column(s);
    // The times are formed a chunk at a time. A value whose time lies outside
    // the window after all (steps by the calendar from a time off the
    // standard times need not ascend) is no value of the window: those after
    // it move down.
    std::array<StoreTime, 512> chunk{};
    std::size_t kept = 0;
    bool past_end = false;
    for (std::size_t i = 0; i < n && !past_end; i += chunk.size()) {
        const std::span<StoreTime> part = std::span(chunk).first(std::min(chunk.size(), n - i));
        grid.days(read.skip + static_cast<int64_t>(i), part);
        if (kept == i && std::ranges::all_of(part, [&](StoreTime t) { return t >= start && t <= end; })) {
            // All kept where they are: only the times are new.
            std::ranges::copy(part, times.begin() + static_cast<std::ptrdiff_t>(i));
            kept += part.size();
            continue;
        }
        for (std::size_t j = 0; j < part.size(); ++j) {
            const StoreTime time = part[j];
            if (time < start) continue;
            if (time > end) {
                past_end = true;
                break;
            }
            times[kept] = time;
            values[kept] = values[i + j];
            quality[kept] = quality[i + j];
            ++kept;
        }
    }
    for (std::size_t i = 0; i < kept; ++i) flags[i] = ISMISS(values[i]) ? kFlagMissing : kFlagValid;
    v.NDATA(s) = static_cast<int32_t>(kept);
    return true;
}

// Reads the irregular series of the variable's pathname for the time window.
bool read_irregular(int32_t s) {
    VariableStore& v = VARLST;
    const TimeWindow& w = TWINDO;
    v.VKIND(s) = kKindIrregular;
    v.NVHEAD(s) = NVHDW;
    const std::string_view options = command_options();
    const bool previous = options.find('P') != std::string_view::npos;
    const bool next = options.find('N') != std::string_view::npos;
    int32_t status = next ? (previous ? -13 : -12) : (previous ? -11 : 0);
    float base = 0.0F;
    RDIRTS(DBFTAB.current(), v.VPATH(s).view(), v.LENPTH(s), w.TWSDAY, w.TWSMIN, w.TWEDAY, w.TWEMIN, NTSV,
           v.VTIME.column(s), v.VALUE.column(s), v.NDATA(s), base, v.UNITS(s).span().subspan(0, 8),
           v.TYPES(s).span().subspan(0, 8), v.VQUAL.column(s), v.QPRES(s), status);
    if (!irregular_read_ok(status)) {
        v.NDATA(s) = 0;
        return false;
    }
    const std::span<int32_t> head = v.VHEAD.column(s);
    TXTWRD(v.UNITS(s).view().substr(0, 8), head.subspan(0, 2), 2);
    TXTWRD(v.TYPES(s).view().substr(0, 8), head.subspan(2, 2), 2);
    // The times move from the reader's base day to the store's, in whole
    // minutes, so that each keeps the one store time of its instant.
    const int64_t shift = (static_cast<int64_t>(base) - static_cast<int64_t>(w.IBASDY)) * kMinutesPerDay;
    for (int32_t i = 1; i <= v.NDATA(s); ++i) {
        v.VFLAG(i, s) = ISMISS(v.VALUE(i, s)) ? 3 : 0;
        v.VTIME(i, s) = minutes_store_time(std::llround(v.VTIME(i, s) * kMinutesPerDay) + shift);
    }
    return true;
}

}  // namespace

void GET(int& status) {
    StartFlags& f = STFLAG;
    VariableStore& v = VARLST;
    f.SELREJ = 0;
    int32_t defined = 0;
    const auto fail = [&] {
        if (f.SELREJ == 0) write_free(LUOUT, "ERROR -- UNABLE TO GET (READ) KRD DATA");
        if (defined > 0) CLRVAR(defined);
        status = -1;
    };

    status = 1;
    GPARSE(status);
    if (status < 0) return fail();
    PATHSP(status);
    if (status == -1) return fail();

    int32_t interval = 0;
    const int32_t kind = krd_data_kind(PSPART.PSPART[4].view(), interval);
    const std::string name(CMDLIN.field(2));
    int32_t slot = 0;
    int32_t old_kind = 0;
    int lookup = 0;
    LOCVAR(name, old_kind, slot, false, lookup);
    if (lookup == kNameTooLong) return fail();
    const auto is_series = [](int32_t k) { return k == kKindRegular || k == kKindIrregular; };
    if (lookup == 0 && old_kind >= kKindRegular && old_kind <= kKindPaired &&
        ((is_series(old_kind) && is_series(kind)) || old_kind == kind)) {
        if (f.SELON == 0) write_free(LUOUT, " " + std::string(v.VNAME(slot).view()) + " CLEARED");
        CLRVAR(slot);
    }
    int32_t define_kind = kind;
    LOCVAR(name, define_kind, slot, true, lookup);
    if (lookup != 0) return fail();
    defined = slot;

    v.IDEFV = slot;
    if (!take_resolved_parts(slot)) return fail();
    if (f.SELON != 0 && f.SELALL == 0 && kind != kKindPaired) {
        f.SELREJ = SELCHK(v.VPART.column(slot), v.LENPRT.column(slot)) ? -1 : 0;
        if (f.SELREJ != 0) return fail();
    }
    if (kind != kKindPaired) log_pathname("Get:", slot);

    bool read = false;
    if (kind == kKindRegular) {
        read = read_regular(slot, interval);
    } else if (kind == kKindIrregular) {
        read = read_irregular(slot);
    } else {
        read = read_paired(slot);
    }
    if (!read) return fail();
    status = 0;
}

void AGTDTS(std::span<int32_t> IFLTAB, std::string_view A, int32_t la, std::string_view B, int32_t lb,
            std::string_view C, int32_t lc, std::string_view F, int32_t lf, int32_t start_day, int32_t start_minutes,
            int32_t end_day, int32_t end_minutes, int32_t interval, std::span<int32_t> header,
            int32_t header_length, int32_t& offset, std::span<float> values, int32_t& count, std::span<char> units,
            std::span<char> type, std::span<int32_t> quality, int32_t& quality_present, int32_t& status) {
    FixedText<KMXPTH> path;
    int32_t npath = 0;
    if (!series_path("AGTDTS", A, la, B, lb, C, lc, F, lf, interval, path, npath)) {
        status = kSeriesInterval;
        return;
    }

    const int32_t room = std::min({count, static_cast<int32_t>(values.size()), static_cast<int32_t>(quality.size())});
    const int64_t intervals = INTCNT(interval, 0, start_day, start_minutes, end_day, end_minutes) + 1;
    if (intervals < 1) {
        count = 0;
        illegal_window("AGTDTS", static_cast<int32_t>(std::max<int64_t>(intervals, INT32_MIN)), start_day,
                       start_minutes, end_day, end_minutes);
        status = kSeriesWindow;
        return;
    }

    const std::span<char> read_path = path.span().subspan(0, static_cast<std::size_t>(npath));
    const DayTime start = DayTime::of(start_day, start_minutes);
    const DayTime end = DayTime::of(end_day, end_minutes);
    offset = record_offset(IFLTAB, read_path, start, end, interval, values, quality);
    const WindowValues inside = window_values(start, end, interval, offset);
    if (inside.count > room) {
        write_free(LUOUT, " ***** WARNING - AGTDTS;  Number of Data Found Exceeds Dimension Limit;");
        write_fmt(LUOUT, "(T26,'Reading Terminated *****')");
        write_fmt(LUOUT, "(' Dimension Limit: ',I6)", room);
        write_free(LUOUT, " Pathname: ", path.view().substr(0, static_cast<std::size_t>(npath)));
        // The read goes on with the values that fit, but values were left out.
        note_failure();
    }
    count = static_cast<int32_t>(std::min<int64_t>(inside.count, room));
    // A window that holds no value still reads the first standard time
    // after its start, so that a record that is not there fails the read.
    const SeriesRead r = read_series(IFLTAB, read_path, count > 0 ? inside.first : first_read_time(start, interval),
                                     count, values, quality, units, type);
    status = r.status;
    quality_present = r.flags_read ? -1 : 0;
    if (regular_read_ok(status) && header_length >= 20 && header.size() >= 20) header[19] = offset;
}

void RDIRTS(std::span<int32_t> IFLTAB, std::string_view path, int32_t length, int32_t start_day,
            int32_t start_minutes, int32_t end_day, int32_t end_minutes, int32_t room, std::span<StoreTime> times,
            std::span<float> values, int32_t& count, float& base_day, std::span<char> units, std::span<char> type,
            std::span<int32_t> quality, int32_t& quality_present, int32_t& status) {
    int32_t option = kItsNoNeighbours;
    if (status == -11) option = kItsPrevious;
    if (status == -12) option = kItsNext;
    if (status == -13) option = kItsBoth;
    const int32_t kvals = std::min({room, static_cast<int32_t>(irregular_minutes.size()),
                                    static_cast<int32_t>(times.size()), static_cast<int32_t>(values.size()),
                                    static_cast<int32_t>(quality.size())});
    std::array<int32_t, kUserHeadRoom> uhead{};
    int32_t nuhead = 0;
    int32_t base = 0;
    int32_t nvals = 0;
    bool flags_found = false;
    status = 0;
    const auto n = static_cast<std::size_t>(std::clamp<int32_t>(length, 0, static_cast<int32_t>(path.size())));
    ZRITS(IFLTAB, path.substr(0, n), start_day, start_minutes, end_day, end_minutes, irregular_minutes, values,
          kvals, nvals, base, quality, true, flags_found, units, type, uhead, kUserHeadRoom, nuhead, option, status);
    // The reader kept only the values that fit (after its warning).
    if (status == kItsRoomExceeded) note_failure();
    count = std::clamp(nvals, 0, kvals);
    base_day = static_cast<float>(base);
    quality_present = flags_found ? -1 : 0;
    MINRDY(irregular_minutes, times, 0.0, count);
}
