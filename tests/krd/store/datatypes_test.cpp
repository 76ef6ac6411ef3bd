/*
 * Checks the lookup of a type's code by its number and the text sizes in the type table.
 */
#include "krd/store/datatypes.h"

#include <gtest/gtest.h>

namespace {

TEST(DataTypes, CodeOfANumber) {
    struct Case {
        int32_t number;
        const char* code;
    };
    // PD carries a blank to fill three characters; 999, 0 and -100 give UND.
    for (const Case& c : {Case{100, "RTS"}, Case{105, "RTD"}, Case{110, "ITS"}, Case{200, "PD "},
                          Case{205, "PDD"}, Case{565, "RT2"}, Case{575, "RN2"}, Case{999, "UND"},
                          Case{0, "UND"}, Case{-100, "UND"}})
        EXPECT_EQ(krd_type_code(c.number), c.code) << c.number;
}

TEST(DataTypes, TableShape) {
    for (const KrdDataType& t : KRDTYP) {
        EXPECT_EQ(t.code.size(), 3u) << t.number;
        EXPECT_LE(t.description.size(), 50u) << t.number;
    }
}

}  // namespace
