// Opening a KRD file and reading everything in it, as the fuzz target and
// the replay of the files it found do: errors are trapped, messages go to a
// memory unit, and nothing may crash, hang or compute out of range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "krd/store/plist.h"
#include "krd/store/recio.h"
#include "krd/store/zopen.h"
#include "support/fixtext.h"
#include "support/units.h"

namespace krdfuzz {

constexpr int kMessageUnit = 48;
constexpr int kMostRecords = 100;
constexpr int32_t kRoom = 4096;

// Opens the file, lists its pathnames and reads each record; returns the
// number of records read whole, or -1 when the open refused the file.
inline int read_whole_file(const std::string& name) {
    krd_init_once();
    unit_close(kMessageUnit);
    unit_open_memory(kMessageUnit);
    KRDSET.MUNIT = kMessageUnit;
    KRDSET.MLEVEL = 1;
    KRDSET.abort_on_error = false;
    std::array<int32_t, IFL_CALLER_SIZE> t{};
    int32_t status = 0;
    ZOPEN(t, name, status);
    if (status != 0) return -1;
    std::vector<std::string> paths;
    int32_t address = 0;
    for (int i = 0; i < kMostRecords; ++i) {
        FixedText<400> path;
        int32_t npath = 0;
        ZPLIST(t, " ", address, path.span(), npath, status);
        if (status != 0 || npath < 1) break;
        paths.emplace_back(path.view().substr(0, static_cast<std::size_t>(npath)));
    }
    int whole = 0;
    std::vector<int32_t> ihead(kRoom), chead(kRoom), uhead(kRoom), data(kRoom);
    for (const std::string& p : paths) {
        int32_t ni = 0, nc = 0, nu = 0, nd = 0;
        bool found = false;
        ZREADX(t, p, ihead, kRoom, ni, chead, kRoom, nc, uhead, kRoom, nu, data, kRoom, nd, 0, found);
        if (found) ++whole;
        t[IFL_STATUS - 1] = 0;
    }
    ZCLOSE(t);
    return whole;
}

}  // namespace krdfuzz
