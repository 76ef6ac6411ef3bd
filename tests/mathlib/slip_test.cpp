// Programming slips (an index outside an array, a parameter description
// shorter than it says) stop the program through ABORT: status 1, and what
// the units had buffered is written out.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mathlib/fnkit.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/units.h"
#include "temp_dir.h"

namespace {

constexpr int kUnit = 44;

struct Slip {
    const char* name;
    std::function<void()> slip;
    const char* message;  // what standard error names
};

TEST(Slip, EndsThroughAbortWithTheUnitsFlushed) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Slip slips[] = {
        {"array1 below", [] { VARLST.NDATA(0) = 1; }, "Array1 index 0 outside 1 \\.\\. 25"},
        {"array1 above", [] { FNPARM.IFMASK(NTSV + 1) = 1; }, "Array1 index 36001 outside 1 \\.\\. 36000"},
        {"scalar slot", [] { VARLST.SVAL(25) = 1.0F; }, "Array1 index 25 outside 26 \\.\\. 40"},
        {"array2 row", [] { VARLST.VALUE(NTSV + 1, 1) = 1.0F; }, "Array2 row index 36001"},
        {"array2 column", [] { (void)VARLST.VTIME.column(NTS + 1); }, "Array2 column index 21"},
        {"text position", [] { (void)FNPARM.FUNNAM.at(11); }, "text position index 11 outside 1 \\.\\. 10"},
        {"short description",
         [] {
             // The slip is a description shorter than the call: only the
             // count of parameters matters, so it alone is set.
             FNPARM.NPARM = 2;
             const std::array<int32_t, 1> etype{kExpectAny};
             int status = 0;
             FNPCHK(2, etype, 0, {}, 0, {}, status);
         },
         "FNPCHK: parameter description too short"},
    };
    for (const Slip& s : slips) {
        const std::string file = dir.file(std::string(s.name) + ".txt");
        EXPECT_EXIT(
            {
                unit_open(kUnit, file, UnitStatus::Unknown);
                unit_write(kUnit, "a line written before the slip");
                s.slip();
            },
            ::testing::ExitedWithCode(1), s.message)
            << s.name;
        EXPECT_EQ(file_text(file), "a line written before the slip\n") << s.name;
    }
}

}  // namespace
