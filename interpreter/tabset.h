// Settings of the tables that "TABULATE" writes, set by the command loop's
// "DECIMAL", "CMISSING" and "TABFILE" commands and by the start-up
// attachment of "TABFILE".
#pragma once

#include <array>
#include <cstdint>

#include "support/fixtext.h"

constexpr int kTableColumns = 15;

// TABSET. Switch words hold -1 for on and 0 for off.
struct TableSettings {
    std::array<int32_t, kTableColumns> IDEC{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    int32_t DECON = 0;            // the "DECIMAL" column decimals are in force
    int32_t TABNPG = 0;           // the current table is not paged
    int32_t CMSON = 0;            // missing values are written as CMTXT
    int32_t TABOPN = 0;           // the tabulation file is open on unit 7
    int32_t NMTXT = 7;            // characters of CMTXT in use, 1 .. 8
    FixedText<8> CMTXT{"MISSING"};
    FixedText<80> TABFIL{"tabfile.out"};
};
extern TableSettings TABSET;

// The unit of the tabulation file.
constexpr int kTabUnit = 7;
