// The table of open KRD files: at most five files, one of them current. Every
// command that touches a KRD file works on the current file. A file enters
// the table through FILOPN; when the table is full the files are closed in
// rotation (slots 1, 2, 3, 4, 5, 1, ...) to make room.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "krd/store/ifltab.h"
#include "support/fixtext.h"
#include "support/platform.h"

constexpr int MAXF = 5;              // the table's capacity
constexpr int kDbfNameLen = 83;      // file names of the table
constexpr int kDbfSystemNameLen = 256;

// DBFTAB. Slot k (1-based) is held at index k - 1; logical words hold -1 for
// true and 0 for false.
struct OpenKrdFiles {
    int32_t NFILES = 0;  // open files; never decreases during a run
    int32_t ICURF = 0;   // slot of the current file, 0 before the first open
    int32_t ILSTCL = 0;  // slot the rotation closed last, 0 before the first rotation
    std::array<std::array<int32_t, IFL_CALLER_SIZE>, MAXF> IFLTAB{};
    std::array<int32_t, MAXF> CATUNT{};                // unit of the slot's catalog file
    std::array<FixedText<kDbfNameLen>, MAXF> DBFNAM;   // completed name, in the case typed
    std::array<FixedText<kDbfNameLen>, MAXF> DBFNM2;   // name of the slot's catalog file
    std::array<int32_t, MAXF> DBFW1{};                 // the slot's catalog was made since it entered
    std::array<int32_t, MAXF> DBFW2{};                 // the slot's catalog file is open on CATUNT
    // The completed name in the case the user typed, handed to the system.
    std::array<FixedText<kDbfSystemNameLen>, MAXF> DBFSYS;
    // The slot's file on disk, so that one file named two ways is one slot.
    std::array<FileIdentity, MAXF> DBFID{};

    // The library file table of slot k (1..MAXF).
    std::span<int32_t> ifltab(int k);
    // The current file's table; empty when no file is current.
    std::span<int32_t> current();
};
extern OpenKrdFiles DBFTAB;

// Opens the file named by name into the table, or makes it current when it is
// already there (by its completed name in the case typed, or as the same
// file on disk). name (83 characters) is completed in place, in the case
// typed: home-directory reference replaced, ".krd" appended unless it has an
// extension. typed is the same name in the case the user typed it, which is
// what the system opens and the table keeps; empty means name itself. On entry status is the open mode: 1 = the file must exist, any
// other value = a missing file is created. On return: 0 the file is open and
// current; -1 a file that must exist is missing, a name too long for the
// table (also once its home directory is put in), or a file the program has
// open on one of its units (the listing, standard output, the tabulation
// file, a log: "THE FILE IS OPEN AS ANOTHER FILE OF THIS RUN"), which the
// KRD records and the unit's lines would each write over; otherwise the
// negative status of the failed open. A failed open leaves the table as it
// was (a file the rotation closed is opened again).
// Reads: STFLAG (the home directory, XHOME), the file system, the unit
// table. Writes: DBFTAB
// (NFILES, ICURF, ILSTCL and the slot), the KRD library's state: the file is
// opened (ZOPEN; created unless it must exist), a file the rotation closes
// is closed (ZCLOSE: its changed records written) with its catalog unit.
// Messages on LUOUT, the library's own on its message unit.
void FILOPN(std::span<char> name, int& status, std::string_view typed = {});

// The line that follows the refusal of a file name longer than the table
// holds (kDbfNameLen characters, extension included), giving the limit.
// Writes: LUOUT.
void report_name_too_long();

// While the program waits for input (its next command line, a page reply):
// a file this process keeps in single-user access, which another process
// now asks for, goes to multi-user access and its update ends, so the other
// process goes on without waiting for this one's next command (ZCKMUL on
// every open file, as a lookup would). Installed as the unit layer's
// input-wait hook (InputWaitHook, support/units.h), never inside an update
// or a read of the store.
// Reads and writes: as ZCKMUL, for each open file of DBFTAB.
void let_waiting_processes_in();

// Shut-down: closes the files of slots 1 to NFILES (ZCLOSE) and their
// catalog units, in table order.
// Writes: DBFTAB (the catalog flags); every file closed (ZCLOSE: its changed
// records written), with its catalog unit.
void close_all_krd_files();
