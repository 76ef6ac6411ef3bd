// The blocks a "COMPUTE" statement fills: FNPARM, the parameter block every
// math function reads, and CMPSTA, the parsed statement that the arithmetic
// and the IF mask read. Both describe the last statement only; IFMASK is all
// zero between statements.
#pragma once

#include <cstdint>

#include "interpreter/varlst.h"
#include "support/fixtext.h"

constexpr int kMaxParams = 10;        // parameters of a math call
constexpr int kMaskSize = NTSV;       // elements of the IF mask

// ITYPE codes of a parameter.
enum ParamType : int32_t {
    kParamRegular = 1,    // regular-interval time series
    kParamIrregular = 2,  // irregular-interval time series
    kParamPaired = 3,     // paired data
    kParamNumber = 4,     // number or scalar variable
    kParamText = 5,       // a word that is neither a number nor a variable
};

// IFMASK codes: nonzero elements are left untouched by the computation.
enum MaskCode : int32_t {
    kMaskCompute = 0,   // the element is computed
    kMaskFalse = 1,     // the relation is false
    kMaskMissing = 2,   // an operand value is missing
};

// FNPARM: the math-call parameter block, alive for the whole run.
struct FunctionParams {
    FixedText<10> FUNNAM;                          // function name as written (upper case)
    Array1<FixedText<10>, kMaxParams> PARNAM;      // parameter words; a variable's leading "-" removed
    FixedText<8> OUTNAM;                           // result variable's name
    Array1<int32_t, kMaxParams> IPARM{};           // slot of a variable parameter, 0 otherwise
    Array1<int32_t, kMaxParams> ITYPE{};           // ParamType
    Array1<int32_t, kMaxParams> ISIGN{};           // -1: a variable written with a leading "-"
    Array1<float, kMaxParams> PVAL{};              // number (signed) or scalar value (sign applied)
    int32_t NPARM = 0;                             // parameters given
    int32_t IFUNC = 0;                             // -1: the statement is a function call
    int32_t IOUT = 0;                              // result slot, 0 while the name is new
    int32_t IOUTK = 0;                             // result kind, 0 while the name is new
    Array1<int32_t, kMaskSize> IFMASK;             // MaskCode per element (zero at start)
};
extern FunctionParams FNPARM;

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
