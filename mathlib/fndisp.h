// The single entry of the math function library and the conventions every
// math function shares: the dispatch of a "COMPUTE" function call by name, the
// check of the call's parameters, the set-up of a series result on the frame
// of a parameter, and the guard against a result that is also the input.
//
// Every math function takes only its status (0 success, -1 failure after its
// own message on LUOUT) and reads the call from FNPARM and the variables from
// VARLST. Parameters count from 1 (FNPARM.PARNAM(1) is the first). The
// helpers every function shares (spans, the masked loop, failing, whole-number
// parameters) are in mathlib/fnkit.h, included here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mathlib/fnkit.h"

// Expected-type codes of FNPCHK besides the parameter types 1 .. 5 (5 also
// means "any").
constexpr int32_t kExpectAny = 5;     // any kind of parameter
constexpr int32_t kExpectSeries = 12; // a regular or an irregular time series

// Series times closer than this (days) count as the same in FNPCHK.
constexpr float kSameTimeTolerance = 6.94e-4F;

// Calls the function named by FNPARM.FUNNAM. status 0, or what the function
// returned; -1 with " ERROR - INVALID FUNCTION SPECFIED" and the length for a
// blank name or one longer than 7 characters; -1 with FNDSP2's message for a
// name without a function.
void FNDISP(int& status);

// The names that no table entry matched: a name beginning "CMA1" and the name
// "AVA"; any other name writes " ERROR - FUNCTION  ", the first 6 characters
// of FUNNAM and "  NOT VALID", status -1.
void FNDSP2(int& status);

// The table entry that a function name reaches, as FNDISP compares it (the
// name up to its last non-blank against each entry, blank-filled): 1 .. 77
// for the entries in order of comparison, 78 for a "CMA1" name, 79 for "AVA",
// 0 for any other name (and for a blank name or one above 7 characters).
int fn_table_entry(std::string_view funnam);

// Checks the call's parameters against a function's description, in this
// order, stopping at the first failure with its message and status -1:
// NPARM must equal nexp; each parameter's ITYPE must match etype(k) (5 any,
// 12 series); the series of same(i) and same(i+1), i = 1 .. nsame, must start
// within kSameTimeTolerance; those of eq(i) and eq(i+1), i = 1 .. neq, must
// have equal counts and times within kSameTimeTolerance. etype needs nexp
// entries, same nsame + 1 and eq neq + 1 (1-based parameter numbers).
void FNPCHK(int32_t nexp, std::span<const int32_t> etype, int32_t nsame,
            std::span<const int32_t> same, int32_t neq, std::span<const int32_t> eq,
            int& status);

// Defines (or re-defines) the result OUTNAM with the kind of series parameter
// k, sets IOUT and IOUTK, and copies the parameter's NVHEAD, NDATA, header
// words, VKIND and times into it. As define_result, it starts the result
// without quality words; a result other than the parameter also gets flag 3
// past the new count. Values, flags up to the count, units, types and
// pathname are the caller's. status is LOCVAR's (nothing copied on -1).
void STHDPV(int32_t k, int& status);

// When the result slot equals the input slot, writes "Input and output arrays
// may NOT be the same name" in two lines to the unit and sets status -1;
// otherwise leaves status as it is.
void OUTCHK(int32_t iout, int32_t iin, int32_t unit, int& status);

// Defines (or re-defines) the result OUTNAM with the kind through LOCVAR:
// sets IOUTK to the kind and IOUT to the slot. A series result that is none
// of the call's parameters loses its quality words and QPRES, so that nothing
// of an earlier variable of the name is stored with the new one. status is
// LOCVAR's.
void define_result(int32_t kind, int& status);

// Copies the first 8 characters of UNITS and TYPES of one series slot to
// another (the rest of the receiving texts stays).
void copy_units_types(int32_t from, int32_t to);
