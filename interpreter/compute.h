// The "COMPUTE" statement: names a result variable and either calls a math
// function by name with up to 10 parameters or evaluates one element-wise
// operation between two operands, optionally restricted by an IF clause:
//
//   COMPUTE [IF (operand relation operand)] name = function(p1, p2, ...)
//   COMPUTE [IF (operand relation operand)] name = operand [op operand]
//
// op is "**", "*", "/", "+" or "-"; relation "LT", "LE", "EQ", "NE", "GE" or
// "GT"; an operand is a number or [-]variable[[qualifier]].
#pragma once

#include <string_view>

// Parses CMDLIN.CLINE as the command loop split it, fills FNPARM and CMPSTA
// and runs the statement. status 0, or -1 after " COMPUTE COMMAND IGNORED";
// a failed statement clears a result variable it created. On return the
// command line's character table holds the blank and quote classes only.
// Reads: CMDLIN, VARLST, MISSLS. Writes: FNPARM, CMPSTA, VARLST (the result;
// a new result cleared again on failure), CMDLIN.DELTAB (as above: from the
// first "COMPUTE" on a comma no longer separates fields), LUOUT.
// Calls back: FNDISP, and through it any math function, which may also write
// report files and KRD files (cyclic analysis opens one through FILOPN).
void COMPUTE(int& status);

// Statuses of PARCHK.
enum ParenStatus : int {
    kParenMismatched = -1,  // the counts of "(" and ")" differ
    kParenFound = 0,        // parentheses, as many "(" as ")"
    kParenNone = 1,         // no parenthesis at all
};

// Scans line(first .. last) (clipped to the line): left = column of the first
// "(", right = column of the last ")", 0 when absent. When the counts of "("
// and ")" differ, writes the mismatch message with the whole line to LUOUT and
// gives status kParenMismatched; else status kParenNone when there is no
// parenthesis, kParenFound otherwise.
// Writes: LUOUT (mismatch only).
void PARCHK(std::string_view line, int first, int last, int& left, int& right, int& status);
