// "CLEAR" in selective mode, "TEACH" of refused keys (no key changes), and
// a name too long to be a variable met as a name that is none.
#include "interpreter/clear.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "getput_fixture.h"
#include "interpreter/show.h"
#include "interpreter/tabulate.h"
#include "preprocessor/fkeys.h"
#include "support/failnote.h"

namespace {

using ::testing::ElementsAre;

class ClearTest : public GetPutTest {};

TEST_F(ClearTest, SelectiveModeClearsSilently) {
    define("A", kKindScalar);
    define("B", kKindRegular);
    STFLAG.SELON = -1;
    run("CLEAR A B C", CLEAR);
    EXPECT_THAT(output(), ElementsAre());
    EXPECT_EQ(slot_of("A"), 0);
    EXPECT_EQ(slot_of("B"), 0);
    define("A", kKindScalar);
    run("CLEAR ALL", CLEAR);
    EXPECT_THAT(output(), ElementsAre());
    EXPECT_EQ(slot_of("A"), 0);
}

// The commands that go on past a name they do not know go on past a name
// too long to be one: status 0 (no recovery), the other names done, the
// failure noted for the run's exit status (CLEAR only warns of a name it
// does not know).
TEST_F(ClearTest, NameTooLongIsMetAsAnUnknownName) {
    struct Case {
        const char* line;  // "%" stands for the name
        void (*handler)(int&);
    };
    const Case cases[] = {
        {"SHOW % A", [](int& status) { SHOW(LUOUT, status); }},
        {"STATUS % A", status_command},
        {"TABULATE A % A", TABULATE},
        {"TEACH a %", [](int& status) { TEACH(LUOUT, status); }},
        {"CLEAR % A", CLEAR},
    };
    for (const Case& c : cases) {
        for (const char* name : {"NOSUCH", "NOSUCHXYZ"}) {
            std::string line = c.line;
            line.replace(line.find('%'), 1, name);
            SCOPED_TRACE(line);
            VARLST.SVAL(define("A", kKindScalar)) = 1.0F;
            take_failure_note();
            EXPECT_EQ(run(line, c.handler), 0);
            const bool cleared = line.starts_with("CLEAR");
            EXPECT_EQ(take_failure_note(), !cleared || std::string_view(name) == "NOSUCHXYZ");
            EXPECT_EQ(slot_of("A") == 0, cleared);
            output();
        }
    }
}

TEST_F(ClearTest, TeachRefusesKeysTheKeyFileCannotHold) {
    VARLST.SVAL(define("S", kKindScalar)) = 1.5F;
    FKTAB = FunctionKeys{};
    for (const char* line : {"TEACH = S", "TEACH - S", "TEACH ! S", "TEACH ^ S", "TEACH AB S"}) {
        run(line, [](int& status) { TEACH(LUOUT, status); });
        EXPECT_THAT(output(), ElementsAre("  ERROR - Function key is invalid ")) << line;
    }
    EXPECT_EQ(FKTAB.NFKEY, 0);
}

TEST_F(ClearTest, TeachRefusesValuesTheFormatCannotWrite) {
    const int32_t s = define("S", kKindScalar);
    FKTAB = FunctionKeys{};
    struct Case {
        float value;
        const char* line;
    };
    const Case cases[] = {
        {1.0e20F, "TEACH a S (I12)"},                                   // beyond 64 bits
        {std::numeric_limits<float>::infinity(), "TEACH a S (I12)"},   // not finite
        {std::numeric_limits<float>::quiet_NaN(), "TEACH a S (F11.3)"},
        {123456.0F, "TEACH a S (F5.1)"},                                // asterisks
        {1.0F, "TEACH a S (F41.1)"},                                    // more than 40 characters
    };
    for (const Case& c : cases) {
        VARLST.SVAL(s) = c.value;
        run(c.line, [](int& status) { TEACH(LUOUT, status); });
        const auto lines = output();
        ASSERT_EQ(lines.size(), 2U) << c.line;
        EXPECT_EQ(lines[0], "  ERROR - Invalid format specified") << c.line;
    }
    EXPECT_EQ(FKTAB.NFKEY, 0);
}

}  // namespace
