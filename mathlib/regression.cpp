// Multiple regression: the fit, its report and its application.
#include "mathlib/regression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "mathlib/duration.h"
#include "mathlib/fnkit.h"
#include "support/abort.h"
#include "support/failnote.h"
#include "support/packed.h"
#include "support/sidefile.h"
#include "support/units.h"

RegressionReport MREGRP;

namespace {

// Expected count that no call has, so that FNPCHK refuses the call's count.
constexpr int32_t kRefusedCount = 20;

// A series time at most this much (days) before the latest first time still
// counts as at that time.
constexpr StoreTime kAlignTolerance = 0.0007;

// A pivot up to this fraction of the largest magnitude of its row counts as
// zero: collinear series leave round-off, not 0, in double precision.
constexpr double kPivotFraction = 1.0e-12;

constexpr int kPairedHeaderWords = 68;

constexpr std::string_view kDashes = " ---------------------------------------------------";

// Every parameter a regular series (MREG), or the coefficients and then
// regular series (AMREG).
constexpr std::array<int32_t, kRefusedCount> kSeriesTypes = [] {
    std::array<int32_t, kRefusedCount> t{};
    t.fill(kParamRegular);
    return t;
}();
constexpr std::array<int32_t, kRefusedCount> kApplyTypes = [] {
    std::array<int32_t, kRefusedCount> t = kSeriesTypes;
    t[0] = kParamPaired;
    return t;
}();

// Takes a trailing pair of typed numbers off the call as the range lo .. hi
// and gives the expected parameter count.
int32_t take_range(RegressionRows& rows) {
    const int32_t np = FNPARM.NPARM;
    const auto typed_number = [](int32_t k) {
        return FNPARM.IPARM(k) == 0 && FNPARM.ITYPE(k) == kParamNumber;
    };
    if (np >= 4 && typed_number(np) && typed_number(np - 1)) {
        rows.range = true;
        rows.lo = std::min(FNPARM.PVAL(np - 1), FNPARM.PVAL(np));
        rows.hi = std::max(FNPARM.PVAL(np - 1), FNPARM.PVAL(np));
        FNPARM.NPARM = np - 2;
    }
    return FNPARM.NPARM >= 2 && FNPARM.NPARM <= kMaxUnknowns ? FNPARM.NPARM : kRefusedCount;
}

// Parameters first .. n must lie in consecutive slots from parameter first's
// and hold as many values as it; tmax becomes the latest first time among
// them (and its value on entry).
bool consecutive_series(int32_t first, int32_t n, StoreTime& tmax, int& status) {
    const int32_t base = FNPARM.IPARM(first);
    for (int32_t k = first + 1; k <= n; ++k) {
        const int32_t s = FNPARM.IPARM(k);
        if (s != base + (k - first)) {
            fn_fail(status, " ERROR - Function parameters not consecutive");
            return false;
        }
        tmax = std::max(tmax, VARLST.VTIME(1, s));
        if (VARLST.NDATA(s) != VARLST.NDATA(base)) {
            write_free(LUOUT, " ERROR - Time interval is not the same for all");
            fn_fail(status, "         the function parameters");
            return false;
        }
    }
    return true;
}

// Leading values of the slot before tmax (less the tolerance); false when
// no value lies at or after it.
bool aligned_offset(int32_t slot, StoreTime tmax, int32_t& offset) {
    const std::span<const StoreTime> t = slot_times(slot, VARLST.NDATA(slot));
    const auto at = std::find_if(t.begin(), t.end(),
                                 [tmax](StoreTime x) { return x + (kAlignTolerance - tmax) >= 0.0; });
    if (at == t.end()) return false;
    offset = static_cast<int32_t>(at - t.begin());
    return true;
}

bool not_coincident(int& status) {
    fn_fail(status, " ERROR - Dates of parameters are not coincident");
    return false;
}

// Offsets of parameters first .. n in the row table (series k of the rows is
// parameter first + k - 1) and the rows they all hold.
bool align_rows(int32_t first, int32_t n, StoreTime tmax, RegressionRows& rows, int& status) {
    for (int32_t k = first; k <= n; ++k) {
        const int32_t s = FNPARM.IPARM(k);
        int32_t& offset = rows.offset.at(static_cast<std::size_t>(k - first));
        if (VARLST.NDATA(s) < 1 || !aligned_offset(s, tmax, offset)) return not_coincident(status);
        rows.rows = std::min(rows.rows, VARLST.NDATA(s) - offset);
    }
    return true;
}

// The missing-value list of the store, read once per call: ISMISS's test
// without a call per value. Unused entries hold a NaN, which equals nothing,
// so that the usual lists of one or two values need no loop.
class MissingList {
public:
    MissingList() : n_(static_cast<std::size_t>(std::clamp<int32_t>(MISSLS.NMISS, 0, kMaxMissing))) {
        v_.fill(std::numeric_limits<float>::quiet_NaN());
        for (std::size_t i = 0; i < n_; ++i) v_[i] = MISSLS.XMISS(static_cast<int>(i) + 1);
    }
    // At most two missing values: they (or NaNs) are the first two entries.
    bool short_list() const { return n_ <= 2; }
    float first() const { return v_[0]; }
    float second() const { return v_[1]; }
    bool operator()(float x) const {
        if (n_ <= 2) return (x == v_[0]) | (x == v_[1]);
        bool hit = false;
        for (std::size_t i = 0; i < n_; ++i) hit = hit || x == v_[i];
        return hit;
    }

private:
    std::size_t n_;
    std::array<float, kMaxMissing> v_{};
};

// The columns of series from .. n of the rows (the others empty).
struct Columns {
    std::array<std::span<const float>, kMaxUnknowns> of;
    Columns(const RegressionRows& rows, int32_t from, int32_t n) {
        for (int32_t k = from; k <= n; ++k) of.at(static_cast<std::size_t>(k - 1)) = rows.column(k);
    }
    float operator()(int32_t k, std::size_t row) const { return of[static_cast<std::size_t>(k - 1)][row]; }
};

// The estimates of rows 1 .. count: the constant plus each coefficient times
// its independent (series 2 .. n), in single precision in that order, and
// whether any independent of the row is missing. Column by column, so that
// the loops vectorise. The spans are static work areas of NTSV entries.
struct Estimates {
    std::span<const float> value;
    std::span<const uint8_t> skip;
};
Estimates estimate_rows(const Columns& col, const MissingList& missing, std::span<const float> coef,
                        int32_t n, std::size_t count) {
    static std::array<float, NTSV> est;
    static std::array<uint8_t, NTSV> skip;
    count = std::min<std::size_t>(count, NTSV);
    std::fill_n(est.begin(), count, coef[0]);
    std::fill_n(skip.begin(), count, uint8_t{0});
    // The missing values in locals: the byte stores of skip may alias
    // anything, which would reload them every element.
    const bool short_list = missing.short_list();
    const float m1 = missing.first();
    const float m2 = missing.second();
    for (int32_t k = 2; k <= n; ++k) {
        const std::span<const float> x = col.of[static_cast<std::size_t>(k - 1)].first(count);
        const float b = coef[static_cast<std::size_t>(k - 1)];
        for (std::size_t i = 0; i < count; ++i) est[i] += b * x[i];
        if (short_list) {
            for (std::size_t i = 0; i < count; ++i) skip[i] |= static_cast<uint8_t>((x[i] == m1) | (x[i] == m2));
        } else {
            for (std::size_t i = 0; i < count; ++i) skip[i] |= missing(x[i]) ? 1 : 0;
        }
    }
    return {std::span<const float>(est).first(count), std::span<const uint8_t>(skip).first(count)};
}

// Sums of the normal equations over the rows a fit uses.
struct NormalSums {
    std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns> xx{};
    std::array<double, kMaxUnknowns> xy{};
    double m = 0.0, s1 = 0.0, s2 = 0.0;
};

// The sums for the constant and N - 1 independents: rows without a missing
// value whose dependent lies in the range (when there is one). N is fixed
// per instance so that the row loop unrolls.
template <int N>
void accumulate(const RegressionRows& rows, NormalSums& ns) {
    const Columns col(rows, 1, N);
    const MissingList missing;
    const std::size_t count = col.of[0].size();
    // Row r of the local sums holds x(r) times each x and, last, times y: the
    // same products for every column, which the compiler vectorises.
    std::array<std::array<double, N + 1>, N> a{};
    double m = 0.0, s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        std::array<double, N + 1> x{};
        bool skip = false;
        x[0] = 1.0;
        for (int32_t k = 2; k <= N; ++k) {
            const float v = col(k, i);
            skip = skip || missing(v);
            x[static_cast<std::size_t>(k - 1)] = v;
        }
        const float yv = col(1, i);
        if (skip || missing(yv) || (rows.range && (yv < rows.lo || yv > rows.hi))) continue;
        const double y = yv;
        x[N] = y;
        for (std::size_t r = 0; r < N; ++r) {
            for (std::size_t c = 0; c <= N; ++c) a[r][c] += x[r] * x[c];
        }
        m += 1.0;
        s1 += y;
        s2 += y * y;
    }
    for (std::size_t r = 0; r < N; ++r) {
        std::copy_n(a[r].begin(), N, ns.xx[r].begin());
        ns.xy[r] = a[r][N];
    }
    ns.m = m;
    ns.s1 = s1;
    ns.s2 = s2;
}

// Writes the line on LUOUT and, when it is open, on the report.
template <class... T>
void both_free(int32_t report_unit, const T&... items) {
    write_free(LUOUT, items...);
    if (report_unit != 0) write_free(report_unit, items...);
}

// The report starts afresh in each run: the first call writes it to a new
// file, which takes the name at the end of the call once whole and on disk
// (settle_first_report); until then, and when that fails, last run's file
// stays as it was. A report that would be another file of the run (the
// listing...) fails the call, and every later call, while it would; one
// that cannot be made (a folder, a link or a device of that name is never
// replaced) leaves the regression without its report, and the listing says
// why.
void open_report(SideFile& report, int& status) {
    constexpr std::string_view kName = "mreg.rep";
    unit_close(kReportUnit);
    if (!report.open(kName, "", SideFileWay::kReplace) && report.clashed()) {
        fn_fail(status, report.message());
        return;
    }
    MREGRP.first_call = false;
    MREGRP.open = report.handle() >= 0 && unit_open_handle(kReportUnit, report.handle(), kName) == 0;
    if (MREGRP.open) {
        // The line keeps its 50 characters: no free-form blank before it.
        unit_write(LUOUT, R"( Multiple Regression Report Written to: "mreg.rep")");
        return;
    }
    report.discard();
    const std::string why = report.problem().empty() ? "" : ": " + report.problem();
    write_free(LUOUT, " WARNING - UNABLE TO OPEN mreg.rep, NO REPORT WRITTEN" + why);
    note_failure();  // the regression goes on without its report
}

// The first call's report takes its name; later calls add theirs to it.
// One that did not reach the file whole leaves last run's as it was, and the
// later calls go without a report.
void settle_first_report(SideFile& report) {
    if (report.settle_unit(kReportUnit, true)) return;
    MREGRP.open = false;
    write_free(LUOUT, report.message());
    note_failure();
}

// Packs the text into header words of the slot from word w on.
void pack_header(int32_t slot, int32_t w, std::string_view text) {
    TXTPCK(text, 1, static_cast<int>(text.size()), VARLST.VHEAD.column(slot), (w - 1) * 4 + 1);
}

// The coefficients B1 .. Bn as a one-curve paired-data table.
void set_coefficient_table(int32_t r, int32_t n, std::span<const float> coef) {
    const int32_t p = r - NTS;
    for (int32_t k = 1; k <= n; ++k) {
        VARLST.PDX(k, p) = static_cast<float>(k);
        VARLST.PDY(k, p) = coef[static_cast<std::size_t>(k - 1)];
    }
    VARLST.NDATA(r) = n;
    VARLST.IHORIZ(r) = 1;
    const std::array<int32_t, 6> head{2, kPairedHeaderWords, n, 1, 1, 1};
    for (int32_t w = 1; w <= 6; ++w) VARLST.VHEAD(w, r) = head[static_cast<std::size_t>(w - 1)];
    VARLST.UNITS(r) = "";
    VARLST.TYPES(r) = "UNT     UNT";
    const std::string_view units = VARLST.UNITS(r).view();
    const std::string_view types = VARLST.TYPES(r).view();
    pack_header(r, 7, units.substr(0, 8));
    pack_header(r, 11, units.substr(8, 8));
    pack_header(r, 15, types.substr(0, 4));
    pack_header(r, 17, types.substr(0, 4));
    pack_header(r, 34, "Bn Coef");
    VARLST.NCURVE(p) = 1;
    VARLST.NVHEAD(r) = kPairedHeaderWords;
    VARLST.VKIND(r) = kKindPaired;
}

}  // namespace

std::span<const float> RegressionRows::column(int32_t k) const {
    const std::span<const float> all = VARLST.VALUE.column(first_slot + k - 1);
    const auto from = static_cast<std::size_t>(std::clamp<int32_t>(offset.at(static_cast<std::size_t>(k - 1)), 0, NTSV));
    const auto count = std::min(static_cast<std::size_t>(std::max(rows, 0)), all.size() - from);
    return all.subspan(from, count);
}

int MXINVR(NormalMatrix& a, int32_t n, int32_t ld) {
    if (n < 1 || n >= ld || ld > kMatrixDim) {
        std::fprintf(stderr, "MXINVR: order %d does not fit the matrix\n", static_cast<int>(n));
        ABORT();
    }
    const int32_t spare = n + 1;
    std::array<double, kMatrixDim> limit{};
    std::array<int32_t, kMatrixDim> p{};
    for (int32_t j = 1; j <= n; ++j) {
        p.at(static_cast<std::size_t>(j - 1)) = j;
        double largest = 0.0;
        for (int32_t c = 1; c <= n; ++c) largest = std::max(largest, std::fabs(a(j, c)));
        limit.at(static_cast<std::size_t>(j - 1)) = kPivotFraction * largest;
    }
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t k = 1; k <= spare; ++k) {
            a(k, spare) = 0.0;
            a(spare, k) = 0.0;
        }
        int32_t c = j;
        for (int32_t k = j + 1; k <= n; ++k) {
            if (std::fabs(a(j, k)) > std::fabs(a(j, c))) c = k;
        }
        if (std::fabs(a(j, c)) <= limit.at(static_cast<std::size_t>(j - 1))) {
            write_free(LUOUT, " ERROR - THE MATRIX IS SINGULAR");
            return 1;
        }
        if (c != j) {
            for (int32_t r = 1; r <= spare; ++r) std::swap(a(r, j), a(r, c));
            std::swap(p.at(static_cast<std::size_t>(j - 1)), p.at(static_cast<std::size_t>(c - 1)));
        }
        a(j, spare) = 1.0;
        const double v = a(j, j);
        for (int32_t k = 1; k <= spare; ++k) a(spare, k) = a(j, k) / v;
        for (int32_t k = 1; k <= spare; ++k) {
            if (k == j) continue;
            for (int32_t r = 1; r <= n; ++r) {
                if (r != j) a(r, k) -= a(r, j) * a(spare, k);
            }
        }
        for (int32_t k = 1; k <= spare; ++k) a(j, k) = a(spare, k);
        for (int32_t r = 1; r <= n; ++r) a(r, j) = a(r, spare);
    }
    for (int32_t j = 1; j <= n; ++j) {
        if (p.at(static_cast<std::size_t>(j - 1)) == j) continue;
        int32_t k = j;
        while (k <= n && p.at(static_cast<std::size_t>(k - 1)) != j) ++k;
        if (k > n) {
            write_free(LUOUT, " ERROR - In matrix inversion routine ");
            return 1;
        }
        for (int32_t c = 1; c <= n; ++c) std::swap(a(j, c), a(k, c));
        std::swap(p.at(static_cast<std::size_t>(j - 1)), p.at(static_cast<std::size_t>(k - 1)));
    }
    return 0;
}

void MREGSL(int32_t n, const RegressionRows& rows, RegressionSums& sums, std::span<float> coef,
            int& status) {
    NormalSums ns;
    switch (n) {
        case 2: accumulate<2>(rows, ns); break;
        case 3: accumulate<3>(rows, ns); break;
        case 4: accumulate<4>(rows, ns); break;
        case 5: accumulate<5>(rows, ns); break;
        default: break;  // no rows: a zero matrix, refused as singular
    }
    const double m = ns.m, s1 = ns.s1, s2 = ns.s2;
    const std::array<double, kMaxUnknowns>& rhs = ns.xy;
    NormalMatrix a;
    for (int32_t r = 1; r <= n; ++r) {
        for (int32_t c = r; c <= n; ++c) {
            const double v = ns.xx[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            a(r, c) = v;
            a(c, r) = v;
        }
    }
    if (MXINVR(a, n, kMatrixDim) != 0) {
        status = -1;
        return;
    }
    double br = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        double b = 0.0;
        for (int32_t j = 1; j <= n; ++j) b += a(i, j) * rhs[static_cast<std::size_t>(j - 1)];
        coef[static_cast<std::size_t>(i - 1)] = static_cast<float>(b);
        br += b * rhs[static_cast<std::size_t>(i - 1)];
    }
    const double total = s2 - s1 * s1 / m;
    const double regression = br - s1 * s1 / m;
    sums.error = static_cast<float>(s2 - br);
    sums.regression = static_cast<float>(regression);
    sums.total = static_cast<float>(total);
    sums.determination = total == 0.0 ? 0.0F : static_cast<float>(regression / total);
}

void MREGER(int32_t n, const RegressionRows& rows, std::span<const float> coef, int32_t report_unit) {
    int32_t count = 0, nneg = 0, npos = 0;
    double abs_sum = 0.0, neg = 0.0, pos = 0.0, volume = 0.0;
    std::array<int32_t, 6> classes{};
    const Columns col(rows, 1, n);
    const MissingList missing;
    const std::span<const float> observed = col.of[0];
    const Estimates est = estimate_rows(col, missing, coef, n, observed.size());
    for (std::size_t i = 0; i < est.value.size(); ++i) {
        const float e = est.value[i];
        const float o = observed[i];
        if (est.skip[i] != 0 || missing(o) || (rows.range && (e < rows.lo || e > rows.hi)) || o == 0.0F) {
            continue;
        }
        // Relative errors are taken against |o|, so that an error keeps its
        // sign and an absolute error is never negative, whatever the sign of
        // the observation. d / |o| once: |d| / |o| and (o - e) / |o| follow
        // from it exactly.
        const double q = (static_cast<double>(e) - o) / std::fabs(static_cast<double>(o));
        ++count;
        // Without a branch: the sign of the error is as good as random.
        const bool over = e >= o;
        pos += over ? q : 0.0;
        neg += over ? 0.0 : q;
        npos += over ? 1 : 0;
        nneg += over ? 0 : 1;
        const double relative = std::fabs(q);
        abs_sum += relative;
        volume -= q;
        const double percent = 100.0 * relative;
        for (std::size_t c = 0; c < 5; ++c) classes[c] += percent <= 5.0 * static_cast<double>(c + 1) ? 1 : 0;
        classes[5] += percent > 25.0 ? 1 : 0;
    }
    // An empty class shows 0.
    const auto share = [](double sum, int32_t k) { return k == 0 ? 0.0 : 100.0 * sum / k; };
    struct Mean {
        std::string_view listing, report;
        double value;
        int32_t count;
    };
    const std::array<Mean, 4> means{{
        {" Mean absolute error   =", " Mean absolute error  = ", share(abs_sum, count), count},
        {" Mean negative error   =", " Mean negative error  = ", share(neg, nneg), nneg},
        {" Mean positive error   =", " Mean positive error  = ", share(pos, npos), npos},
        {" Total volume error    =", " Total volume error   = ", share(volume, count), count},
    }};
    constexpr std::array<std::string_view, 6> kClassLabels{
        "Percentage of errors <= 5 %    =", "Percentage of errors <= 10 %   =",
        "Percentage of errors <= 15 %   =", "Percentage of errors <= 20 %   =",
        "Percentage of errors <= 25 %   =", "Percentage of errors  > 25 %   =",
    };
    for (const int32_t unit : {LUOUT, report_unit}) {
        if (unit == 0) continue;
        write_free(unit, " INDEX ", static_cast<float>(count));
        write_free(unit, kDashes);
        for (const Mean& m : means) {
            write_fmt(unit, "(A24,F6.2,A4,F5.0,A3)", unit == LUOUT ? m.listing : m.report,
                      static_cast<float>(m.value), " % (", static_cast<float>(m.count), " d)");
        }
        write_free(unit, "   ");
        for (std::size_t c = 0; c < classes.size(); ++c) {
            write_free(unit, kClassLabels[c], static_cast<float>(share(classes[c], count)));
        }
        write_free(unit, kDashes);
    }
}

namespace {

// The fit of one call, its lines on LUOUT and, while it is open, on the
// report.
void regress(RegressionRows& rows, int32_t nexp, int& status) {
    FNPCHK(nexp, kSeriesTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t n = nexp;
    StoreTime tmax = VARLST.VTIME(1, FNPARM.IPARM(1));
    if (!consecutive_series(1, n, tmax, status)) return;
    rows.first_slot = FNPARM.IPARM(1);
    rows.nseries = n;
    rows.rows = NTSV;
    if (!align_rows(1, n, tmax, rows, status)) return;
    define_result(kKindPaired, status);
    if (status != 0) return;
    RegressionSums sums;
    std::array<float, kMaxUnknowns> coef{};
    MREGSL(n, rows, sums, coef, status);
    if (status != 0) return;
    const int32_t report = MREGRP.open ? kReportUnit : 0;
    both_free(report, "ERROR SUM OF SQUARES", sums.error);
    both_free(report, "REGRESSION SUM OF SQUARES", sums.regression);
    both_free(report, "TOTAL SUM OF SQUARES", sums.total);
    both_free(report, "COEFFICIENT OF MULTIPLE DETERMINATION", sums.determination);
    both_free(report);
    both_free(report, "REGRESSION COEFFICIENTS");
    both_free(report, "  NUMBER     VALUE");
    for (int32_t k = 1; k <= n; ++k) {
        for (const int32_t unit : {report, LUOUT}) {
            if (unit != 0) write_fmt(unit, "(' ',I6,F15.6)", k - 1, coef[static_cast<std::size_t>(k - 1)]);
        }
    }
    const std::span<const float> used(coef.data(), static_cast<std::size_t>(n));
    MREGER(n, rows, used, report);
    if (report != 0) unit_write_out(report);
    set_coefficient_table(FNPARM.IOUT, n, used);
}

}  // namespace

void MREG(int& status) {
    status = 0;
    RegressionRows rows;
    const int32_t nexp = take_range(rows);
    if (!MREGRP.first_call) {
        regress(rows, nexp, status);
        return;
    }
    SideFile report;
    open_report(report, status);
    if (status != 0) return;
    regress(rows, nexp, status);
    if (MREGRP.open) settle_first_report(report);
}

void AMREG(int& status) {
    status = 0;
    RegressionRows rows;
    const int32_t nexp = take_range(rows);
    FNPCHK(nexp, kApplyTypes, 0, {}, 0, {}, status);
    if (status != 0) return;
    const int32_t n = nexp;
    const int32_t coefficients = FNPARM.IPARM(1);
    if (VARLST.NDATA(coefficients) < n) {
        fn_fail(status, " ERROR - NOT ENOUGH REGRESSION COEFFICIENTS");
        return;
    }
    // The grid is built into the result first: it may not be an input.
    for (int32_t k = 2; k <= n && FNPARM.IOUT != 0; ++k) {
        OUTCHK(FNPARM.IOUT, FNPARM.IPARM(k), LUOUT, status);
        if (status != 0) return;
    }
    const int32_t first = FNPARM.IPARM(2);
    RGGRID(VARLST.VPART(5, first).view(), VARLST.VHEAD(20, first), status);
    if (status != 0) return;
    const int32_t r = FNPARM.IOUT;
    const int32_t grid = VARLST.NDATA(r);
    StoreTime tmax = grid > 0 ? std::max(VARLST.VTIME(1, r), VARLST.VTIME(1, first)) : VARLST.VTIME(1, first);
    if (!consecutive_series(2, n, tmax, status)) return;

    // Row table: series 1 the grid (no values read), 2 .. n the independents.
    rows.first_slot = first - 1;
    rows.nseries = n;
    int32_t grid_offset = 0;
    const bool estimates = grid > 0 && aligned_offset(r, tmax, grid_offset);
    rows.rows = grid - grid_offset;
    RegressionRows independents = rows;
    if (!align_rows(2, n, tmax, independents, status)) return;
    rows.rows = std::min(rows.rows, independents.rows);
    for (int32_t k = 2; k <= n; ++k) {
        rows.offset.at(static_cast<std::size_t>(k - 1)) = independents.offset.at(static_cast<std::size_t>(k - 2));
    }
    copy_units_types(first, r);
    VARLST.NVHEAD(r) = VARLST.NVHEAD(first);
    if (!estimates) return;

    const int32_t p = coefficients - NTS;
    std::array<float, kMaxUnknowns> coef{};
    for (int32_t k = 1; k <= n; ++k) coef.at(static_cast<std::size_t>(k - 1)) = VARLST.PDY(k, p);
    const Columns col(rows, 2, n);
    const MissingList missing;
    const std::span<float> values = slot_values(r, grid).subspan(static_cast<std::size_t>(grid_offset));
    const std::span<int32_t> flags = slot_flags(r, grid).subspan(static_cast<std::size_t>(grid_offset));
    const std::size_t count = common_count(rows.rows, {values.size(), col.of[1].size()});
    const Estimates est = estimate_rows(col, missing, coef, n, count);
    for (std::size_t i = 0; i < est.value.size(); ++i) {
        const float e = est.value[i];
        if (est.skip[i] != 0 || (rows.range && (e < rows.lo || e > rows.hi))) continue;
        values[i] = e;
        flags[i] = kFlagValid;
    }
}
