// Test helpers for the record interface: records of four parts written with
// ZWRITX and read back with ZREADX on files made by the directory fixture.
#pragma once

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "directory_fixture.h"
#include "krd/store/recio.h"

namespace reciotest {

using dirtest::Table;

// The four parts of a record.
struct Parts {
    std::vector<int32_t> ihead, chead, uhead, data;
};

// Words base+1, base+2, ... base+n.
inline std::vector<int32_t> run(int32_t n, int32_t base) {
    std::vector<int32_t> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), base + 1);
    return v;
}

inline Parts parts(int32_t nihead, int32_t nchead, int32_t nuhead, int32_t ndata, int32_t base = 0) {
    return {run(nihead, base + 1000), run(nchead, base + 2000), run(nuhead, base + 3000), run(ndata, base)};
}

class RecioTest : public dirtest::DirectoryTest {
protected:
    // ZWRITX of the parts (NUHEAD the user header's size unless given).
    static int32_t put(Table& t, std::string_view path, Parts& p, int32_t type = 0, int32_t plan = 0,
                       bool* found = nullptr, const int32_t* nuhead = nullptr) {
        int32_t status = 0;
        bool f = false;
        const auto size = [](const std::vector<int32_t>& v) { return static_cast<int32_t>(v.size()); };
        ZWRITX(t, path, static_cast<int32_t>(path.size()), p.ihead, size(p.ihead), p.chead, size(p.chead), p.uhead,
               nuhead != nullptr ? *nuhead : size(p.uhead), p.data, size(p.data), type, plan, status, f);
        if (found != nullptr) *found = f;
        return status;
    }

    // ZREADX with rooms of `room` words; the parts come back cut to the
    // stored lengths (or the room).
    static Parts get(Table& t, std::string_view path, bool& found, int32_t room = 1000) {
        Parts p{std::vector<int32_t>(1000), std::vector<int32_t>(1000), std::vector<int32_t>(1000),
                std::vector<int32_t>(1000)};
        int32_t ni = 0, nc = 0, nu = 0, nd = 0;
        ZREADX(t, path, p.ihead, room, ni, p.chead, room, nc, p.uhead, room, nu, p.data, room, nd, 0, found);
        const auto cut = [room](std::vector<int32_t>& v, int32_t n) { v.resize(static_cast<std::size_t>(std::min(n, room))); };
        cut(p.ihead, ni);
        cut(p.chead, nc);
        cut(p.uhead, nu);
        cut(p.data, nd);
        return p;
    }
};

}  // namespace reciotest
