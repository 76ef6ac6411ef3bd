// Test helpers for regular-interval series: stores and reads through the
// series routines on KRD files made by the directory fixture, the raw parts
// of a stored block (files of the other byte order: the directory fixture's
// open_swapped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "krd/kinds/rtsread.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/recio.h"
#include "support/packed.h"

namespace rtstest {

using dirtest::Table;

constexpr float kMiss = -901.0f;
constexpr float kNone = -902.0f;

// The ways a series is stored: precision, flags, compression, byte order.
struct Layout {
    const char* name;
    bool doubles;
    bool flags;
    int32_t jcomp;
    bool swapped;
};
constexpr Layout kLayouts[] = {
    {"single", false, false, 0, false},       {"single+flags", false, true, 0, false},
    {"double", true, false, 0, false},        {"double+flags", true, true, 0, false},
    {"compressed", false, false, 3, false},   {"other order single", false, false, 0, true},
    {"other order single+flags", false, true, 0, true}, {"other order double", true, false, 0, true},
    {"other order double+flags", true, true, 0, true},  {"other order compressed", false, false, 3, true},
};

// What a read returned.
struct Got {
    int32_t status = -99;
    int32_t n = 0;
    std::vector<float> v;
    std::vector<double> d;
    std::vector<int32_t> f;
    bool flags_read = false;
    bool stored_double = false;
    std::string units, type;
    int32_t offset = -1;
    int32_t jcomp = -1;
    std::vector<int32_t> uhead;
};

// A refused call: its arguments and the status it must give.
struct Refused {
    const char* path;
    const char* date;
    const char* time;
    int n;
    int32_t status;
};

// Options of a store.
struct Put {
    std::vector<int32_t> flags;  // given when not empty
    int32_t plan = 0;
    int32_t jcomp = 0;
    int32_t precision = 0;
    std::vector<int32_t> uhead;
    int32_t nuhead = 0;
    std::string units = "CFS", type = "INST-VAL";
};

class RtsTest : public dirtest::DirectoryTest {
protected:
    void TearDown() override {
        BKDATW.IBSWAP = 0;
        DirectoryTest::TearDown();
    }

    static int32_t store(Table& t, std::string_view path, std::string_view date, std::string_view time,
                         const std::vector<float>& v, const Put& o = {}) {
        int32_t status = -99;
        ZSRTSX(t, path, date, time, static_cast<int32_t>(v.size()), false, v, {}, o.flags, !o.flags.empty(), o.units,
               o.type, o.uhead, o.nuhead, {}, 0, {}, 0, o.plan, o.jcomp, 0.0f, false, false, o.precision, status);
        return status;
    }
    static int32_t store_d(Table& t, std::string_view path, std::string_view date, std::string_view time,
                           const std::vector<double>& v, const Put& o = {}) {
        int32_t status = -99;
        ZSRTSX(t, path, date, time, static_cast<int32_t>(v.size()), true, {}, v, o.flags, !o.flags.empty(), o.units,
               o.type, o.uhead, o.nuhead, {}, 0, {}, 0, o.plan, o.jcomp, 0.0f, false, false, o.precision, status);
        return status;
    }

    static Got read(Table& t, std::string_view path, std::string_view date, std::string_view time, int32_t n,
                    bool flags = false, bool doubles = false) {
        Got g;
        std::string p(path);
        g.v.assign(static_cast<std::size_t>(std::max(n, 0)), 123.0f);
        g.d.assign(static_cast<std::size_t>(std::max(n, 0)), 123.0);
        g.f.assign(static_cast<std::size_t>(std::max(n, 0)), 77);
        g.uhead.assign(50, 0);
        std::array<char, 8> units{}, type{};
        std::array<double, 3> coords{};
        std::array<int32_t, 6> descr{};
        bool present = false;
        int32_t nuhead = 0;
        g.status = 0;
        ZRRTSX(t, p, date, time, n, g.n, doubles, g.stored_double, g.v, g.d, g.f, flags, g.flags_read, units, type,
               g.uhead, 50, nuhead, g.offset, g.jcomp, coords, descr, present, g.status);
        g.units.assign(units.data(), 8);
        g.type.assign(type.data(), 8);
        g.uhead.resize(static_cast<std::size_t>(nuhead));
        return g;
    }

    // The four parts of a stored record, through the record interface.
    struct Raw {
        bool found = false;
        std::vector<int32_t> ihead, chead, uhead, data;
    };
    static Raw raw(Table& t, std::string_view path) {
        Raw r;
        r.ihead.assign(100, 0);
        r.chead.assign(400, 0);
        r.uhead.assign(100, 0);
        r.data.assign(20000, 0);
        int32_t ni = 0, nc = 0, nu = 0, nd = 0;
        ZREADX(t, path, r.ihead, 100, ni, r.chead, 400, nc, r.uhead, 100, nu, r.data, 20000, nd, 0, r.found);
        r.ihead.resize(static_cast<std::size_t>(std::min(ni, 100)));
        r.chead.resize(static_cast<std::size_t>(std::min(nc, 400)));
        r.uhead.resize(static_cast<std::size_t>(std::min(nu, 100)));
        r.data.resize(static_cast<std::size_t>(std::min(nd, 20000)));
        return r;
    }

    // INFO word NPW + k of a record (0 when it is not found).
    static int32_t info(Table& t, std::string_view path, int k) {
        int32_t nu = 0, nd = 0, st = 0;
        ZRDINF(t, path, nu, nd, st);
        if (st != 0) return 0;
        return krd_info_word(krd_words(static_cast<int32_t>(path.size())) + k);
    }
};

}  // namespace rtstest
