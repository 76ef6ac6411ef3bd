// Element-wise arithmetic of a "COMPUTE" statement and the element mask of
// its IF clause. Both read the parsed statement in CMPSTA and FNPARM and the
// variable store. Operands are numbers, scalar variables and time series; a
// number or a scalar counts as one value with flag 0. Paired data take no
// part.
#pragma once

#include <cstdint>
#include <span>

// Fills mask(1 .. n) for the relation (RelCode) between the left values a
// (sign sa, count na) and the right values b (sign sb, count nb). An operand
// with a count of 2 or more takes its element i, and a missing value there
// (ISMISS) gives mask(i) = 2; an operand with a count of 1 repeats its single
// value and is never tested. Otherwise mask(i) is 0 when sa x a relation
// sb x b holds, else 1. status is 0.
// Reads: MISSLS (ISMISS).
void IFREL(int sa, std::span<const float> a, int na, int sb, std::span<const float> b, int nb,
           int relation, int n, std::span<int32_t> mask, int& status);

// The element kernel: for i = 1 .. n, element i of the result from the left
// operand's element 1 + (i-1) x ka and the right operand's element
// 1 + (i-1) x kb (a step of 0 repeats a single value). An element whose mask
// is nonzero keeps its value and flag. op is an ArithOp; a missing result gets
// the value missing and flag 3, a computed one flag 0. An op outside 0 .. 5
// gives status -1 after its message; otherwise status 0. The result arrays may
// be the operands' own.
// Reads: MISSLS (ISMISS). Writes: LUOUT (illegal op). Element ranges outside
// the arrays stop the run (ABORT).
void ARKERN(std::span<const int32_t> mask, int n, std::span<float> outvalue,
            std::span<int32_t> outflag, std::span<const float> a, std::span<const int32_t> fa,
            int ka, int sa, std::span<const float> b, std::span<const int32_t> fb, int kb, int sb,
            int op, float missing, int& status);

// Evaluates the arithmetic statement of CMPSTA into the result named OUTNAM,
// setting IOUT and IOUTK when it defines it. status 0, or -1 after its
// message.
// Reads: CMPSTA, FNPARM (OUTNAM, IFMASK), VARLST, MISSLS. Writes: VARLST (the
// result), FNPARM (IOUT, IOUTK), LUOUT.
void ARVAR(int& status);

// Builds FNPARM.IFMASK from the IF clause of CMPSTA. status 0, or -1 after the
// messages of any check that failed.
// Reads: CMPSTA, VARLST, MISSLS. Writes: FNPARM.IFMASK, LUOUT.
void build_if_mask(int& status);
