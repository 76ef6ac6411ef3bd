// Settings of the tables that "TABULATE" writes, set by the commands
// "DECIMAL", "CMISSING" and "TABFILE" and by the start-up attachment of
// "TABFILE".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/attach.h"  // kAttachValueLen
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
    FixedText<kAttachValueLen> TABFIL{"tabfile.out"};  // the name, whole
    int32_t TABLEN = 0;  // TABFIL's whole length (whole_name)
};
extern TableSettings TABSET;

// The unit of the tabulation file.
constexpr int kTabUnit = 7;

// The refusal of a tabulation file that is another file of the run (clash
// as clashing_file gives it): " ERROR - TABULATION FILE IS " and the clash
// upper-cased, ": " and the name.
// Writes: LUOUT.
void refuse_table_file(std::string_view name, std::string_view clash);

// "CMISSING [text]": missing values of tables are written as the text (its
// first 8 characters); without a text, as numbers again.
// Reads: CMDLIN. Writes: TABSET.
void cmissing_command(int& status);

// "DECIMAL [n1 n2 ...]": the decimals of table columns 1 .. 15 (a field that
// is no whole number leaves its column); without numbers, the decimals
// follow the values again.
// Reads: CMDLIN. Writes: TABSET.
void decimal_command(int& status);

// "TABFILE name": the tabulation file, in the case typed, opened at the next
// tabulation (the open one is closed); without a name nothing changes. A name
// that runs past the line's last column (132), that is another file of the
// run or a file a unit holds, a KRD file or a KRD file's journal
// (clashing_file) is refused: the message on LUOUT, status -1, the file in
// use stays.
// Reads: CMDLIN, the run's files (support/sidefile.h), the unit table, the
// file system. Writes: TABSET (TABFIL, TABLEN, TABOPN), the run's TABFILE entry,
// LUOUT; closes unit kTabUnit.
void tabfile_command(int& status);
