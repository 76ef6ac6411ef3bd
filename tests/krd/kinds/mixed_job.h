// A mixed job of updates and what it stores, for the tests that cut it off
// (faults at its write calls, power cuts): records overwritten in place with
// the same, a shorter and a longer length, a record moved, new pathnames
// enough to fill a block of bins (a new block is linked), a new regular
// series of 50 month blocks and a stored one of 50 blocks overwritten, and
// an irregular series of 565 values shrunk in place to 48 and stored again
// with 565 (PUT.R).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "krd/kinds/its_month.h"
#include "krd/kinds/rtsread.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/krdlib.h"
#include "krd/store/recio.h"
#include "krd/store/zopen.h"
#include "support/dates.h"

namespace mixedjob {

using Table = std::array<int32_t, IFL_CALLER_SIZE>;

// The records, by what the job does to them.
struct Record {
    const char* path;
    int32_t before;  // words stored before the job
    int32_t after;   // words the job stores
};
constexpr auto kRecords = std::to_array<Record>({
    {"/MIX/REC/SAME//1HOUR/OBS/", 300, 300},
    {"/MIX/REC/SHRINK//1HOUR/OBS/", 300, 120},
    {"/MIX/REC/GROW//1HOUR/OBS/", 120, 250},  // stored with 300 first: it grows within its space
    {"/MIX/REC/MOVE//1HOUR/OBS/", 100, 600},
});
constexpr int kNewPaths = 4;
inline std::string new_path(int k) { return "/MIX/NEW" + std::to_string(k) + "/FLOW//1HOUR/OBS/"; }

// Record data of a version: base + 1, base + 2, ...
inline std::vector<int32_t> words(int32_t n, int32_t base) {
    std::vector<int32_t> v(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = base + k + 1;
    return v;
}
inline int32_t base_of(int record, int version) { return 100000 * (version + 1) + 1000 * record; }
inline std::vector<int32_t> new_path_words(int k) { return words(20, 500000 + 100 * k); }

// Regular series of 50 blocks: a new one of 6,000 monthly values from
// 1900 (a block a decade), and one of 36,504 hourly values from 01JAN2000
// (a block a month) overwritten in place.
struct Regular {
    std::string_view path;
    const char* date;
    const char* time;
    int32_t n;
};
constexpr Regular kRtsNew{"/MIX/LOC/FLOW//1MON/NEW/", "31JAN1900", "2400", 6000};
constexpr Regular kRtsOld{"/MIX/LOC/FLOW//1HOUR/OLD/", "01JAN2000", "0100", 36504};
inline std::vector<float> series(const Regular& r, int version) {
    std::vector<float> v(static_cast<std::size_t>(r.n));
    for (int32_t k = 0; k < r.n; ++k) v[static_cast<std::size_t>(k)] = static_cast<float>(version * 100000 + k % 50000);
    return v;
}

// The irregular series: 565 values, then 48 in place, then 565 again.
constexpr std::string_view kIrr = "/MIX/LOC/STAGE//IR-MONTH/OBS/";
inline int32_t irregular_base() { return YMDDAY(2000, 1, 1); }
using Irregular = itsmonth::Month;
inline Irregular irregular(int version, int32_t n) {
    Irregular s;
    for (int32_t k = 0; k < n; ++k) {
        s.times.push_back(60 + k * (700 * 60 / n));
        s.values.push_back(static_cast<float>(version * 1000 + k));
    }
    return s;
}

// The job's steps, a letter each: the four records, the new pathnames, the
// new series, the old series, the irregular series.
constexpr std::string_view kSteps = "abcdnNOI";

inline int32_t put_record(Table& t, std::string_view path, std::vector<int32_t> data) {
    std::array<int32_t, 1> none{};
    int32_t status = -99;
    bool found = false;
    ZWRITX(t, path, static_cast<int32_t>(path.size()), none, 0, none, 0, none, 0, data,
           static_cast<int32_t>(data.size()), 0, 0, status, found);
    return status;
}
inline std::vector<int32_t> get_record(Table& t, std::string_view path) {
    std::vector<int32_t> a(1), data(1000);
    int32_t ni = 0, nc = 0, nu = 0, nd = 0;
    bool found = false;
    ZREADX(t, path, a, 1, ni, a, 1, nc, a, 1, nu, data, 1000, nd, 0, found);
    data.resize(found ? static_cast<std::size_t>(std::min(nd, 1000)) : 0);
    return data;
}
inline int32_t put_series(Table& t, const Regular& r, const std::vector<float>& v) {
    int32_t status = -99;
    ZSRTS(t, r.path, r.date, r.time, static_cast<int32_t>(v.size()), v, {}, false, "CFS", "INST-VAL", {}, 0, 0, 0,
          0.0f, false, false, 0, status);
    return status;
}
inline std::vector<float> get_series(Table& t, const Regular& r) {
    std::string p(r.path);
    std::vector<float> v(static_cast<std::size_t>(r.n));
    std::vector<int32_t> flags(1), uhead(1);
    std::array<char, 8> units{}, type{};
    int32_t n = r.n, nuhead = 0, offset = 0, jcomp = 0, status = 0;
    bool flags_read = false;
    ZRRTS(t, p, r.date, r.time, n, v, flags, false, flags_read, units, type, uhead, 0, nuhead, offset, jcomp, status);
    return v;
}
inline int32_t put_irregular(Table& t, const Irregular& s) { return itsmonth::store(t, kIrr, irregular_base(), s); }
inline Irregular get_irregular(Table& t) { return itsmonth::read(t, kIrr, irregular_base()); }

// The file the job starts from (a new file of size class 1 under the name
// given); false when a store fails.
inline bool make_template(const std::string& file) {
    ZSET("HSIZ", "", 1);
    Table t{};
    int32_t status = -99;
    ZOPEN(t, file, status);
    if (status != 0) return false;
    bool ok = true;
    for (std::size_t r = 0; r < kRecords.size(); ++r) {
        const int rec = static_cast<int>(r);
        if (kRecords[r].before < kRecords[r].after && kRecords[r].after <= 300)
            ok = put_record(t, kRecords[r].path, words(300, base_of(rec, 9))) == 0 && ok;
        ok = put_record(t, kRecords[r].path, words(kRecords[r].before, base_of(rec, 0))) == 0 && ok;
    }
    ok = put_series(t, kRtsOld, series(kRtsOld, 1)) == 0 && ok;
    ok = put_irregular(t, irregular(1, 565)) == 0 && ok;
    ok = put_irregular(t, irregular(2, 48)) == 0 && ok;
    ZCLOSE(t);
    return ok;
}

// The job, as the program runs it (errors stop it after their report when
// the library is set so), in single-user access or (shared) multi-user
// access; `told` hears a step's letter once the step's store succeeded.
// 0, or 3 when the file does not open.
inline int job(const std::string& file, const std::function<void(char)>& told, bool shared = false) {
    if (shared) ZSET("MULT", "", 0);
    Table t{};
    int32_t status = -99;
    ZOPEN(t, file, status);
    if (status != 0) return 3;
    for (std::size_t r = 0; r < kRecords.size(); ++r)
        if (put_record(t, kRecords[r].path, words(kRecords[r].after, base_of(static_cast<int>(r), 1))) == 0)
            told(kSteps[r]);
    bool all = true;
    for (int k = 0; k < kNewPaths; ++k) all = put_record(t, new_path(k), new_path_words(k)) == 0 && all;
    if (all) told('n');
    if (put_series(t, kRtsNew, series(kRtsNew, 3)) == 0) told('N');
    if (put_series(t, kRtsOld, series(kRtsOld, 2)) == 0) told('O');
    if (put_irregular(t, irregular(3, 565)) == 0) told('I');
    ZCLOSE(t);
    return 0;
}

// The versions of the series to compare with, made once.
struct Expected {
    std::vector<float> new_before = std::vector<float>(static_cast<std::size_t>(kRtsNew.n), -902.0f);
    std::vector<float> new_after = series(kRtsNew, 3);
    std::vector<float> old_before = series(kRtsOld, 1);
    std::vector<float> old_after = series(kRtsOld, 2);
    std::vector<float> old_missing = std::vector<float>(static_cast<std::size_t>(kRtsOld.n), -902.0f);
    Irregular irregular_before = irregular(2, 48);
    Irregular irregular_after = irregular(3, 565);
};
inline const Expected& expected() {
    static const Expected e;
    return e;
}

// What the job's data sets read: one letter each, in the order of
// item_names(): 'o' the version before the job, 'n' the job's, 'x' neither,
// '-' nothing at all where there was a version before the job (a new
// pathname's version before the job is none: it reads 'o' when missing),
// ' ' not read. Only the items of the steps `wanted` takes are read.
inline std::vector<std::string> item_names() {
    std::vector<std::string> names;
    for (const Record& r : kRecords) names.emplace_back(r.path);
    for (int k = 0; k < kNewPaths; ++k) names.push_back(new_path(k));
    names.emplace_back(kRtsNew.path);
    names.emplace_back(kRtsOld.path);
    names.emplace_back(kIrr);
    return names;
}
inline std::string item_steps() { return "abcdnnnnNOI"; }
inline std::string versions(Table& t, const std::function<bool(char)>& wanted) {
    const Expected& e = expected();
    const std::string steps = item_steps();
    std::string v(steps.size(), ' ');
    const auto version = [](bool is_old, bool is_new, bool missing = false) {
        return is_new ? 'n' : is_old ? 'o' : missing ? '-' : 'x';
    };
    for (std::size_t r = 0; r < kRecords.size(); ++r) {
        if (!wanted(steps[r])) continue;
        const std::vector<int32_t> got = get_record(t, kRecords[r].path);
        v[r] = version(got == words(kRecords[r].before, base_of(static_cast<int>(r), 0)),
                       got == words(kRecords[r].after, base_of(static_cast<int>(r), 1)), got.empty());
    }
    for (int k = 0; k < kNewPaths; ++k) {
        const std::size_t at = kRecords.size() + static_cast<std::size_t>(k);
        if (!wanted(steps[at])) continue;
        const std::vector<int32_t> got = get_record(t, new_path(k));
        v[at] = version(got.empty(), got == new_path_words(k));
    }
    std::size_t at = kRecords.size() + kNewPaths;
    if (wanted(steps[at])) {
        const std::vector<float> fresh = get_series(t, kRtsNew);
        v[at] = version(fresh == e.new_before, fresh == e.new_after);
    }
    if (wanted(steps[++at])) {
        const std::vector<float> old = get_series(t, kRtsOld);
        v[at] = version(old == e.old_before, old == e.old_after, old == e.old_missing);
    }
    if (wanted(steps[++at])) {
        const Irregular irr = get_irregular(t);
        const auto same = [&](const Irregular& s) {
            return irr.status == 0 && irr.times == s.times && irr.values == s.values;
        };
        v[at] = version(same(e.irregular_before), same(e.irregular_after), irr.values.empty());
    }
    return v;
}

}  // namespace mixedjob
