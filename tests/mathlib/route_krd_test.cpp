// Writes the KRD file of the routing end-to-end case (tests/e2e/cases/
// math-route-session/files/route.krd) with the program's own writers. Run it
// once, when the case's data change:
//   SERCALC_ROUTE_KRD=$PWD/route build/test/tests/mathlib_route_krd_test
//   --gtest_also_run_disabled_tests
// (ZOPEN adds the ".krd").
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "krd/kinds/paired.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/ifltab.h"
#include "krd/store/zopen.h"

namespace {

TEST(RouteKrdFile, DISABLED_Make) {
    const char* target = std::getenv("SERCALC_ROUTE_KRD");
    ASSERT_NE(target, nullptr) << "SERCALC_ROUTE_KRD names the file to write";
    std::vector<int32_t> t(IFL_CALLER_SIZE);
    int32_t status = 0;
    ZOPEN(t, target, status);
    ASSERT_EQ(status, 0);

    // A day of hourly inflow with one missing hour.
    const std::vector<float> inflow = {100, 150, 300, 600, 900, 1000, 850, 700, -901, 450, 350, 280,
                                       220, 180, 150, 130, 120, 110, 105, 100, 100, 100, 100, 100};
    ZSRTS(t, "/RIVER/REACH/FLOW//1HOUR/OBS/", "01JAN2000", "0100", static_cast<int32_t>(inflow.size()), inflow,
          {}, false, "CFS", "INST-VAL", {}, 0, 0, 0, 0.0F, false, false, -2, status);
    ASSERT_EQ(status, 0);

    // Storage (acre-feet) against outflow (cfs): 16 rows, S = 40 (O / 100)^0.8.
    std::vector<float> table;
    constexpr int kRows = 16;
    for (int j = 0; j < kRows; ++j) table.push_back(std::round(40.0F * std::pow(float(j), 0.8F)));
    for (int j = 0; j < kRows; ++j) table.push_back(100.0F * float(j));
    std::vector<int32_t> uhead(1);
    ZSPDSP(t, "/RIVER/REACH/STOR-FLOW///PULS/", kRows, 1, 1, "ACRE-FT", "UNT", "CFS", "UNT", table, {}, false,
           uhead, 0, 0, status);
    ASSERT_EQ(status, 0);
    ZCLOSE(t);
}

}  // namespace
