// FNPARM, the parameter block that a "COMPUTE" statement fills and every
// math function reads. It describes the last statement only; IFMASK is all
// zero between statements. The parsed statement itself, CMPSTA, is the
// interpreter's (interpreter/cmpsta.h).
#pragma once

#include <cstdint>

#include "interpreter/state/varlst.h"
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
