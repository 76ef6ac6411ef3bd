// "CLEAR" in selective mode, and "TEACH" of refused keys: no key changes.
#include "interpreter/clear.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"
#include "preprocessor/fkeys.h"

namespace {

using ::testing::ElementsAre;

class ClearTest : public GetPutTest {};

TEST_F(ClearTest, SelectiveModeClearsSilently) {
    define("A", kKindScalar);
    define("B", kKindRegular);
    STFLAG.SELON = -1;
    run_void("CLEAR A B C", CLEAR);
    EXPECT_THAT(output(), ElementsAre());
    EXPECT_EQ(slot_of("A"), 0);
    EXPECT_EQ(slot_of("B"), 0);
    define("A", kKindScalar);
    run_void("CLEAR ALL", CLEAR);
    EXPECT_THAT(output(), ElementsAre());
    EXPECT_EQ(slot_of("A"), 0);
}

TEST_F(ClearTest, TeachRefusesKeysTheKeyFileCannotHold) {
    VARLST.SVAL(define("S", kKindScalar)) = 1.5F;
    FKTAB = FunctionKeys{};
    for (const char* line : {"TEACH = S", "TEACH - S", "TEACH ! S", "TEACH ^ S", "TEACH AB S"}) {
        run_void(line, [] { TEACH(LUOUT); });
        EXPECT_THAT(output(), ElementsAre("  ERROR - Function key is invalid ")) << line;
    }
    EXPECT_EQ(FKTAB.NFKEY, 0);
}

}  // namespace
