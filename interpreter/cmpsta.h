// CMPSTA, the parsed "COMPUTE" statement that the arithmetic and the IF mask
// read. It describes the last statement only.
#pragma once

#include <cstdint>

#include "support/fixtext.h"

// Arithmetic operator codes (OPCODE).
enum ArithOp : int32_t {
    kOpNone = 0,   // assignment
    kOpAdd = 1,    // "+"
    kOpSub = 2,    // "-"
    kOpMul = 3,    // "*"
    kOpDiv = 4,    // "/"
    kOpPow = 5,    // "**"
};

// Relation codes of an IF clause (RELCOD).
enum RelCode : int32_t {
    kRelLT = 1,
    kRelLE = 2,
    kRelEQ = 3,
    kRelNE = 4,
    kRelGE = 5,
    kRelGT = 6,
};

// One operand of the statement, as the parse found it: a number (SLT 0,
// KND 4, SGN 1, the number with its sign in VAL) or a variable (its slot and
// kind as LOCVAR gives them, SGN -1 for a leading "-", else 1; VAL the value
// of a scalar when it was read).
struct StatementOperand {
    float VAL = 0.0F;
    int32_t SLT = 0;
    int32_t KND = 0;
    int32_t SGN = 1;
};

// CMPSTA: the parsed statement: the left and right operands of the
// arithmetic and of the IF clause, each with its text as written.
struct ComputeState {
    FixedText<20> LOPTXT;
    StatementOperand LOP;
    FixedText<20> ROPTXT;
    StatementOperand ROP;

    int32_t OPCODE = kOpNone;
    int32_t ARITH = 0;   // -1: the right side is arithmetic
    int32_t IFON = 0;    // -1: the statement has an IF clause

    FixedText<10> IFLTXT;
    StatementOperand IFL;
    FixedText<10> IFRTXT;
    StatementOperand IFR;

    int32_t RELCOD = 0;
    bool NEWRES = false;  // the result name did not exist when the statement began
};
extern ComputeState CMPSTA;
