// FNPARM, the parameter block that a "COMPUTE" statement fills and every
// math function reads. It describes the last statement only; IFMASK is all
// zero between statements. The parsed statement itself, CMPSTA, is the
// interpreter's (interpreter/cmpsta.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state/varlst.h"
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

// A parameter word or an operand read as a number, as "COMPUTE" reads it:
// what the common reader (TXTTOR) takes, or a number whose exponent carries
// a sign (1E-3, 2.5D+4). Blanks around the text are ignored; an empty text
// is no number. false when the text is no number (value unchanged).
bool read_compute_number(std::string_view text, float& value);

// Looks up the result name (as lookup_variable does) into FNPARM: OUTNAM is
// the name, IOUT and IOUTK its slot and kind, both 0 when no such variable
// exists. true when it exists.
// Reads: VARLST. Writes: FNPARM (OUTNAM, IOUT, IOUTK).
bool bind_result(std::string_view result);

// The binding of a math call, result = function(words...), into FNPARM, as
// "COMPUTE" binds every call: FUNNAM is the function name, the result is
// bound by bind_result, NPARM is the number of words and every row of the
// ten is reset (PARNAM blank, IPARM and ITYPE 0, ISIGN 1, PVAL 0) before the
// words fill theirs:
//  - a word that reads as a number (read_compute_number) is a number: type 4,
//    its value (with its sign) in PVAL;
//  - otherwise a leading "-" makes ISIGN -1 and is taken off PARNAM; when
//    the rest names a variable (lookup_variable), IPARM is its slot, ITYPE
//    its kind and, for a scalar, PVAL its value times ISIGN;
//  - any other word is a text: type 5, PARNAM the word as given ("-" kept,
//    ISIGN still -1 after one).
// IFUNC becomes -1; IFMASK is left as it is.
// REQUIRES: at most kMaxParams words (more is a programming slip: ABORT);
// neither function nor the words lie in FNPARM itself (result may).
// Reads: VARLST. Writes: FNPARM.
void bind_call(std::string_view function, std::span<const std::string_view> words,
               std::string_view result);
