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

// CMPSTA: the parsed statement. An operand's slot is 0 and its kind 4 for a
// number; its sign is +1 or -1 (a number carries its sign in its value).
struct ComputeState {
    FixedText<20> LOPTXT;
    float LOPVAL = 0.0F;
    int32_t LOPSLT = 0;
    int32_t LOPKND = 0;
    int32_t LOPSGN = 1;

    FixedText<20> ROPTXT;
    float ROPVAL = 0.0F;
    int32_t ROPSLT = 0;
    int32_t ROPKND = 0;
    int32_t ROPSGN = 1;

    int32_t OPCODE = kOpNone;
    int32_t ARITH = 0;   // -1: the right side is arithmetic
    int32_t IFON = 0;    // -1: the statement has an IF clause

    FixedText<10> IFLTXT;
    float IFLVAL = 0.0F;
    int32_t IFLSLT = 0;
    int32_t IFLKND = 0;
    int32_t IFLSGN = 1;

    FixedText<10> IFRTXT;
    float IFRVAL = 0.0F;
    int32_t IFRSLT = 0;
    int32_t IFRKND = 0;
    int32_t IFRSGN = 1;

    int32_t RELCOD = 0;
    bool NEWRES = false;  // the result name did not exist when the statement began
};
extern ComputeState CMPSTA;
