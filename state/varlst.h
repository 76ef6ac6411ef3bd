// The variable store: 40 named slots holding time series, paired-data tables
// and scalars for the whole run, the routines that look them up, define,
// clear and copy them, the missing-value test, and the conversion between
// calendar times and the store's time axis.
//
//   slots  1 .. 20  time series (VKIND 1 regular, 2 irregular)
//   slots 21 .. 25  paired data (kind 3); the paired arrays use k = slot - 20
//   slots 26 .. 40  scalars (kind 4)
//
// A slot is free when its name is blank. The store is static: no variable
// ever allocates. Arrays are indexed as the rest of the program counts:
// element i of slot s is VALUE(i, s), both from 1, every index checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "support/abort.h"
#include "support/fixtext.h"

// Limits of the store (the banner shows them as NTS, NTSV, NPF, NPFC, NPFV,
// NSCA).
constexpr int NSLOT = 40;
constexpr int NTS = 20;       // time-series slots
constexpr int NTSV = 36000;   // values per series
constexpr int NPF = 5;        // paired-data slots
constexpr int NPFC = 30;      // curves per paired-data variable
constexpr int NPFV = 10000;   // ordinates, and values of all curves, per table
constexpr int NSCA = 15;      // scalar slots
constexpr int NVHDW = 100;    // header words per variable
constexpr int NPSLOT = NTS + NPF;  // slots that carry a pathname and a header

constexpr int kFirstPairedSlot = NTS + 1;        // 21
constexpr int kFirstScalarSlot = NPSLOT + 1;     // 26

// Codes of VFLAG, one per series value. A missing value holds RMISS. Most
// functions count any flag above kFlagQuestionable as missing
// (flag_missing); some test for exactly kFlagMissing.
enum ValueFlag : int32_t {
    kFlagValid = 0,
    kFlagEstimated = 1,     // filled in by an estimation
    kFlagQuestionable = 2,  // doubted by a screening
    kFlagMissing = 3,
};

// True for a flag that counts as missing (3 or above).
constexpr bool flag_missing(int32_t flag) { return flag > kFlagQuestionable; }

// Variable kinds.
enum VarKind : int32_t {
    kKindRegular = 1,
    kKindIrregular = 2,
    kKindPaired = 3,
    kKindScalar = 4,
};

// A one-dimensional array indexed from Lo to Lo + N - 1. An index outside is
// a programming slip: it stops the program through ABORT, naming the index
// and the place it was used. It has no initialiser: in the static blocks that
// hold it, it starts as zeros that start-up need not write again; "{}"
// zeroes one made elsewhere.
template <class T, std::size_t N, int Lo = 1>
struct Array1 {
    std::array<T, N> a;

    T& operator()(int i, const std::source_location& where = std::source_location::current()) {
        return a[index(i, where)];
    }
    const T& operator()(int i, const std::source_location& where = std::source_location::current()) const {
        return a[index(i, where)];
    }
    std::span<T, N> all() { return a; }
    std::span<const T, N> all() const { return a; }

private:
    static std::size_t index(int i, const std::source_location& where) {
        const int64_t k = static_cast<int64_t>(i) - Lo;
        if (k < 0 || k >= static_cast<int64_t>(N)) {
            index_fault("Array1", i, Lo, Lo + static_cast<int64_t>(N) - 1, where);
        }
        return static_cast<std::size_t>(k);
    }
};

// A two-dimensional array indexed (i, j) from 1, stored as NCol columns of
// NRow elements; column(j) is the whole column j. Indices are checked, and
// the array left without initialiser, as in Array1.
template <class T, std::size_t NRow, std::size_t NCol>
struct Array2 {
    std::array<std::array<T, NRow>, NCol> a;

    T& operator()(int i, int j, const std::source_location& where = std::source_location::current()) {
        return a[index(j, NCol, "Array2 column", where)][index(i, NRow, "Array2 row", where)];
    }
    const T& operator()(int i, int j,
                        const std::source_location& where = std::source_location::current()) const {
        return a[index(j, NCol, "Array2 column", where)][index(i, NRow, "Array2 row", where)];
    }
    std::span<T, NRow> column(int j, const std::source_location& where = std::source_location::current()) {
        return a[index(j, NCol, "Array2 column", where)];
    }
    std::span<const T, NRow> column(int j,
                                    const std::source_location& where = std::source_location::current()) const {
        return a[index(j, NCol, "Array2 column", where)];
    }

private:
    static std::size_t index(int i, std::size_t n, std::string_view what, const std::source_location& where) {
        if (i < 1 || static_cast<std::size_t>(i) > n) index_fault(what, i, 1, static_cast<int64_t>(n), where);
        return static_cast<std::size_t>(i - 1);
    }
};

// An Array2 for the store's large arrays. It has no initialiser, so the
// static store leaves it in zero-filled memory that start-up never writes,
// and a column is cleared by marking it: a marked column is filled with its
// clear value when it is next used, so a clear costs nothing until then and
// the column reads as wholly cleared ever after.
template <class T, std::size_t NRow, std::size_t NCol>
struct ClearableArray2 {
    using Where = std::source_location;
    T& operator()(int i, int j, const Where& where = Where::current()) {
        return fresh(j, where)[index(i, NRow, "Array2 row", where)];
    }
    const T& operator()(int i, int j, const Where& where = Where::current()) const {
        return fresh(j, where)[index(i, NRow, "Array2 row", where)];
    }
    std::span<T, NRow> column(int j, const Where& where = Where::current()) { return fresh(j, where); }
    std::span<const T, NRow> column(int j, const Where& where = Where::current()) const {
        return fresh(j, where);
    }
    // Clears column j to value without touching its elements yet.
    void clear_column(int j, T value, const Where& where = Where::current()) {
        const std::size_t k = index(j, NCol, "Array2 column", where);
        pending_[k] = true;
        clear_value_[k] = value;
    }

private:
    static std::size_t index(int i, std::size_t n, std::string_view what, const Where& where) {
        if (i < 1 || static_cast<std::size_t>(i) > n) index_fault(what, i, 1, static_cast<int64_t>(n), where);
        return static_cast<std::size_t>(i - 1);
    }
    std::array<T, NRow>& fresh(int j, const Where& where) const {
        const std::size_t k = index(j, NCol, "Array2 column", where);
        std::array<T, NRow>& col = a[k];
        if (pending_[k]) {
            col.fill(clear_value_[k]);
            pending_[k] = false;
        }
        return col;
    }

    // No initialisers: zero-filled by the static store (see above).
    mutable std::array<std::array<T, NRow>, NCol> a;
    mutable std::array<bool, NCol> pending_;
    std::array<T, NCol> clear_value_;
};

using VarName = FixedText<8>;

// A series time: days after the base day IBASDY's midnight, whole days plus
// minutes / 1440. Double precision holds every whole minute of any window's
// span exactly enough to come back as that minute (a single-precision time
// loses the minute past about 16000 days).
using StoreTime = double;

// VARLST: the variable store, one instance for the whole run.
struct VariableStore {
    Array1<VarName, NSLOT> VNAME;                   // blank = free
    Array1<int32_t, NPSLOT> NDATA;                  // values, or ordinates of paired data
    Array1<int32_t, NPSLOT> VKIND;                  // 1 or 2, set by whoever fills a series
    Array1<int32_t, NPSLOT> NVHEAD;                 // header words in use
    Array2<int32_t, NVHDW, NPSLOT> VHEAD;           // header words
    ClearableArray2<StoreTime, NTSV, NTS> VTIME;    // days relative to IBASDY
    ClearableArray2<float, NTSV, NTS> VALUE;        // RMISS when missing
    ClearableArray2<int32_t, NTSV, NTS> VFLAG;      // ValueFlag
    ClearableArray2<int32_t, NTSV, NTS> VQUAL;      // 32-bit quality words
    Array1<int32_t, NTS> QPRES;                     // nonzero: quality words present
    ClearableArray2<float, NPFV, NPF> PDX;          // ordinates
    ClearableArray2<float, NPFV, NPF> PDY;          // curve c at (c-1) x NDATA + 1 ..
    Array1<int32_t, NPF> NCURVE;                    // curves, at most NPFC
    Array2<FixedText<8>, NPFC, NPF> LABELS;         // curve labels
    Array1<int32_t, NPSLOT> IHORIZ;                 // horizontal-axis indicator (21 .. 25)
    Array1<float, NSCA, kFirstScalarSlot> SVAL;     // scalar values, SVAL(26 .. 40)
    Array1<FixedText<16>, NPSLOT> UNITS;            // series: 1-8; paired: X 1-8, Y 9-16
    Array1<FixedText<16>, NPSLOT> TYPES;
    Array2<FixedText<64>, 6, NPSLOT> VPART;         // pathname parts A .. F
    Array2<int32_t, 6, NPSLOT> LENPRT;
    Array1<FixedText<391>, NPSLOT> VPATH;           // full pathname
    Array1<int32_t, NPSLOT> LENPTH;                 // its length, 0 = none
    int32_t IDEFV = 0;                              // slot of the default variable, 0 = none
};
extern VariableStore VARLST;

// LOCVAR's status for a name longer than 8 characters.
constexpr int kNameTooLong = -2;

// True when the text, up to its last non-blank character, is short enough to
// be a variable name (at most 8 characters).
bool fits_variable_name(std::string_view name);

// Looks up (define false) or defines (define true) the variable name
// (blank-padded to 8 characters). A name longer than 8 characters (trailing
// blanks aside) names no variable: " ERROR - VARIABLE NAME ", the name and
// " HAS MORE THAN 8 CHARACTERS" on LUOUT, status kNameTooLong, nothing
// changed, in either mode.
//  Look-up: found: slot, kind = its kind, status 0; not found: status -1,
//    slot and kind unchanged, no message.
//  Define: a variable of that name and the same kind keeps its slot and
//    contents after "WARNING -- EXISTING VARIABLE RE-DEFINED" (status 0); of
//    another kind: "ERROR -- TYPE CONFLICT BETWEEN EXISTING AND NEW
//    VARIABLE", status -1. A new name takes the first free slot of the kind's
//    range (kind 1 or 2: series, 3: paired data, anything else: scalar), a
//    new series with all its values RMISS; a full range lists its names and
//    gives status -1. A failed definition changes nothing.
// Messages go to LUOUT.
// Reads: VARLST. Writes: VARLST (a defined name; a new series' values), LUOUT.
void LOCVAR(std::string_view name, int32_t& kind, int32_t& slot, bool define, int& status);

// LOCVAR look-up of name that reports a name not in the store on unit:
// " ERROR - VARIABLE ", the 8-character name and " DOES NOT EXIST" (a name
// longer than 8 characters gets LOCVAR's message instead). status as
// LOCVAR's.
// Reads: VARLST. Writes: unit, LUOUT (a name too long).
void find_variable(int32_t unit, std::string_view name, int32_t& kind, int32_t& slot, int& status);

// Looks up a variable by a word that may also be a text: blanks around it
// are ignored, and a text longer than 8 characters names no variable (a
// text, not a refused name). true with slot and kind when found; no message.
// Reads: VARLST.
bool lookup_variable(std::string_view name, int32_t& slot, int32_t& kind);

// Clears one slot (1 .. 40; others are ignored): the name blank, header,
// pathname, units and types empty; a series' values RMISS with flag 3 and no
// quality; a table's points RMISS with no curves; a scalar 0. Times, VKIND,
// labels and the horizontal-axis indicator stay.
// Writes: VARLST.
void CLRVAR(int32_t slot);

// Clears slots 1 to 40 in order.
// Writes: VARLST.
void CLRALL();

// Defines the variable outname with kind into iout (ioutk = kind) and copies
// the source slot's frame to it: NDATA, NVHEAD, VKIND, the header words, and
// for a series the first 8 characters of UNITS and TYPES and the times
// 1 .. NDATA. A series result other than the source starts with no quality
// words (QPRES 0). Values and flags are left to the caller.
// status is LOCVAR's.
// Reads and writes: VARLST. Writes: LUOUT (LOCVAR's messages).
void CPYVAR(int32_t kind, int32_t source, std::string_view outname, int32_t& iout,
            int32_t& ioutk, int& status);

// True when the value equals one of the current missing values exactly.
// Reads: MISSLS.
bool ISMISS(float value);

// The store time of a day number and minutes past midnight (any minutes, also
// outside 1 .. 1440): (day - base) + minutes / 1440, formed from the whole
// minutes after the base day's midnight, so that every instant has one store
// time however its day and minutes are split. base is a whole day number.
StoreTime TMDAYS(int32_t day, int32_t minutes, double base);

// The store time of a count of whole minutes after the base day's midnight.
StoreTime minutes_store_time(int64_t minutes);

// Splits a store time into a day number and minutes past midnight (1 ..
// 1440), rounded to the nearest minute: a whole time is minute 1440 of the
// day before. A time that is not finite or lies beyond any calendar
// (magnitude 1e8 days or more) gives day NODATE and minutes -1.
void DAYSTM(double base, StoreTime time, int32_t& day, int32_t& minutes);
