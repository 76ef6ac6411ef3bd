// Two processes on one file of regular series: a retrieve sees every update
// that another process completed before the retrieve began, whatever this
// process read of the file before (records kept in its buffers and read
// ahead, its last lookup, which found no block), in single-user access until
// another process is seen and in multi-user access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krd/store/ifltab.h"
#include "krd/store/krdlib.h"
#include "rts_fixture.h"

namespace {

using rtstest::kNone;
using rtstest::RtsTest;
using rtstest::Table;

const std::string kPath = "/SHARE/SITE/FLOW//1HOUR/OBS/";
constexpr int32_t kJanuary = 31 * 24;
constexpr int32_t kFebruary = 28 * 24;

std::vector<float> run(int32_t n, float from) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = from + static_cast<float>(i);
    return v;
}

class RtsSharing : public RtsTest {};

// A reads January and February 2001 while February is not stored; B then
// stores February and overwrites ten days of January in place, and ends.
// A's next retrieve of the same window returns what B left.
TEST_F(RtsSharing, ARetrieveSeesUpdatesCompletedBeforeItBegan) {
    for (const bool multi : {false, true}) {
        const std::string name = multi ? "multi" : "single";
        SCOPED_TRACE(name);
        Table& a = open(name, 3);
        ASSERT_EQ(store(a, kPath, "01JAN2001", "0100", run(kJanuary, 0.0f)), 0);
        close(a);
        if (multi) ZSET("MULT", "", 0);
        reopen(a, name);  // A holds no lock
        ASSERT_EQ(ifl(a, IFL_KMULT), multi ? 2 : 3);

        auto g = read(a, kPath, "01JAN2001", "0100", kJanuary + kFebruary);
        ASSERT_EQ(g.status, 2);
        ASSERT_EQ(g.v[kJanuary], kNone);

        ASSERT_EQ(in_child([&] {
                      Table b{};
                      int32_t status = -99;
                      ZOPEN(b, file_name(name), status);
                      if (status != 0) return 1;
                      if (store(b, kPath, "01FEB2001", "0100", run(kFebruary, 5000.0f)) != 0) return 2;
                      if (store(b, kPath, "11JAN2001", "0100", run(240, 9000.0f)) != 0) return 3;
                      ZCLOSE(b);
                      return 0;
                  }),
                  0);

        g = read(a, kPath, "01JAN2001", "0100", kJanuary + kFebruary);
        EXPECT_EQ(g.status, 0);
        std::vector<float> want = run(kJanuary, 0.0f);
        const std::vector<float> days = run(240, 9000.0f);
        std::copy(days.begin(), days.end(), want.begin() + 240);
        const std::vector<float> february = run(kFebruary, 5000.0f);
        want.insert(want.end(), february.begin(), february.end());
        EXPECT_EQ(g.v, want);
        EXPECT_EQ(ifl(a, IFL_STATUS), 0);
        close(a);
    }
}

}  // namespace
