/*
 * Parses and evaluates one assignment statement from the current command line, working by column
 * numbers on either side of the first "=". COMPUTE clears the flags in CMPSTA and FNPARM;
 * run_statement then binds the result name, reads the right side as a function call or as
 * arithmetic, reads the IF clause and evaluates last. The parse steps return 0 or -1 and pass what
 * they found on through those two shared structures. Whatever the outcome, COMPUTE ends by
 * refilling the mask and resetting the character table.
 */
#include "interpreter/compute.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "interpreter/arith.h"
#include "interpreter/cmdline.h"
#include "interpreter/cmpsta.h"
#include "mathlib/fndisp.h"
#include "state/fnparm.h"
#include "state/varlst.h"
#include "support/fixtext.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/tokenizer.h"

// Only IFON, ARITH and NEWRES are cleared for each statement. The operands and codes can still
// hold an earlier statement's values, so read the IF fields only when IFON is set and the
// arithmetic fields only when ARITH is set.
ComputeState CMPSTA;

namespace {

constexpr int kLineLen = kCmdLineLen;      // 133
constexpr int kLastOperatorColumn = 80;    // the operator is sought up to here
constexpr int kMaxNameLen = 8;
constexpr int kSplitRoom = kMaxParams + 1; // one more than allowed, to see too many

void say(std::string_view text) { write_free(LUOUT, text); }

// CLINE(first .. last), clipped to the line; empty when last < first.
std::string_view columns(int first, int last) { return columns_of(CMDLIN.CLINE.view(), first, last); }

// Column of the first occurrence of text in CLINE(first .. last), 0 when none.
int find_in(std::string_view text, int first, int last) {
    // The result is counted from first, so it must be raised to 1 here just as the range is
    // clipped; otherwise the returned column would be too small.
    first = std::max(first, 1);
    const std::string_view range = columns(first, last);
    const std::size_t pos = range.find(text);
    return pos == std::string_view::npos ? 0 : first + static_cast<int>(pos);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Arithmetic gives NoBracket and NotFound different messages; the IF clause reports both as an
// undefined variable.
enum class OperandRead { Ok, NotFound, NoBracket };

// Reads an operand: a number (slot 0, kind 4, sign 1), or [-]name, with an
// optional "[qualifier]" after the name when `qualifier` is allowed (it is
// accepted and not used). name: the name looked up.
OperandRead read_operand(std::string_view text, bool qualifier, StatementOperand& op, std::string_view& name) {
    op = StatementOperand{};
    name = {};
    text = stripped(text);
    // The number is tried before the sign is looked at, so "-5" becomes a value of -5 with SGN 1,
    // not a negated variable named "5".
    if (read_compute_number(text, op.VAL)) {
        op.KND = kKindScalar;
        return OperandRead::Ok;
    }
    if (qualifier) {
        const std::size_t open = text.find('[');
        if (open != std::string_view::npos) {
            const std::size_t close = text.find(']', open + 1);
            // At least one character must stand between the brackets: in "X[]" the "[" is at index
            // 1 and the "]" at 2, which is below 1 + 2, so it is refused.
            if (close == std::string_view::npos || close < open + 2) return OperandRead::NoBracket;
            text = stripped(text.substr(0, open));
        }
    }
    if (!text.empty() && text.front() == '-') {
        op.SGN = -1;
        text = stripped(text.substr(1));
    }
    // Set before the lookup so that the caller can name the missing variable. It is a view into
    // the caller's text, which must outlive it.
    name = text;
    if (!lookup_variable(text, op.SLT, op.KND)) return OperandRead::NotFound;
    // Only a scalar has its value copied here; for any other kind VAL stays 0 and the slot leads
    // to the data.
    if (op.KND == kKindScalar) op.VAL = VARLST.SVAL(op.SLT);
    return OperandRead::Ok;
}

// A "+" or "-" at column p that is the sign of an exponent: right after an E
// or D that follows a run of digits and points standing on its own.
bool exponent_sign(int p) {
    // In "1.5E+3" the scan back from the E passes "5", "." and "1" and stops at a blank or "=", so
    // the "+" belongs to the number. In "X1E+3" it stops at "X", so the "+" is an operator between
    // X1E and 3. The test for capitals is enough because the line was upper-cased when it was
    // split.
    const std::string_view line = CMDLIN.CLINE.view();
    auto at = [&](int col) { return col >= 1 ? line[static_cast<std::size_t>(col - 1)] : ' '; };
    if (at(p - 1) != 'E' && at(p - 1) != 'D') return false;
    int q = p - 2;
    int digits = 0;
    while (q >= 1 && (is_digit(at(q)) || at(q) == '.')) {
        if (is_digit(at(q))) ++digits;
        --q;
    }
    const char before = at(q);
    return digits > 0 && std::string_view(" =*/+-").find(before) != std::string_view::npos;
}

// First column of ch in CLINE(first .. last) that is not an exponent sign and
// not the column `skip`; 0 when none.
int find_operator_char(char ch, int first, int last, int skip) {
    // Columns start at 1, so a skip of 0 excludes nothing.
    for (int p = std::max(first, 1); p <= std::min(last, kLineLen); ++p) {
        if (CMDLIN.CLINE.at(static_cast<std::size_t>(p)) != ch || p == skip) continue;
        if ((ch == '+' || ch == '-') && exponent_sign(p)) continue;
        return p;
    }
    return 0;
}

int last_field_end() {
    const CommandLine& c = CMDLIN;
    // The clamp keeps the index inside the arrays even when the line has no fields.
    const auto k = static_cast<std::size_t>(std::clamp(c.NFIELD, 1, kMaxFields) - 1);
    return c.IFBEG[k] + c.IFLEN[k] - 1;
}

// Arithmetic right side after the "=" at column e.
int parse_arithmetic(int e) {
    ComputeState& c = CMPSTA;
    // Never less than e, so that the operand ranges below come out empty rather than reaching back
    // over the "=".
    const int end = std::max(last_field_end(), e);
    const int search_end = std::min(kLastOperatorColumn, kLineLen);

    // The operator: the first kind found wins, "**" before "*", "/", "+", "-".
    int opcol = 0;
    int oplen = 1;
    c.OPCODE = kOpNone;
    // "**" must be sought first, or the search for "*" would stop at its first star. The choice
    // goes by kind, not by position, and only one operator is split off: "A+B*C" is cut at the
    // "*", and "A+B" is then looked up as a single name.
    if (const int p = find_in("**", e + 1, search_end); p != 0) {
        opcol = p;
        oplen = 2;
        c.OPCODE = kOpPow;
    } else {
        const int first_nb = [&] {
            for (int p = e + 1; p <= kLineLen; ++p) {
                if (CMDLIN.CLINE.at(static_cast<std::size_t>(p)) != ' ') return p;
            }
            return 0;
        }();
        constexpr std::array<std::pair<char, ArithOp>, 4> kOps{
            {{'*', kOpMul}, {'/', kOpDiv}, {'+', kOpAdd}, {'-', kOpSub}}};
        // With "Y=-A-B" the "=" is in column 2 and first_nb is 3, so the "-" in column 3 is passed
        // over and the one in column 5 splits the side into "-A" and "B".
        for (const auto& [ch, code] : kOps) {
            // A "-" that opens the right side is the left operand's sign.
            const int skip = ch == '-' ? first_nb : 0;
            if (const int p = find_operator_char(ch, e + 1, search_end, skip); p != 0) {
                opcol = p;
                c.OPCODE = code;
                break;
            }
        }
    }

    // Without an operator the whole right side is the left operand, and the statement is a plain
    // assignment.
    const std::string_view left = opcol != 0 ? columns(e + 1, opcol - 1) : columns(e + 1, end);
    const std::string_view right = opcol != 0 ? columns(opcol + oplen, end) : std::string_view{};
    c.LOPTXT = stripped(left);
    c.ROPTXT = stripped(right);

    const auto read = [](const FixedText<20>& text, StatementOperand& operand) {
        StatementOperand op;
        std::string_view name;
        switch (read_operand(text.view(), true, op, name)) {
            case OperandRead::NoBracket:
                write_fmt(LUOUT, "(1X,A)", "Error - ] Missing ");
                return -1;
            case OperandRead::NotFound:
                write_fmt(LUOUT, "('  ERROR  - MATH VARIABLE',1X,A20,1X,'DOES NOT EXIST')",
                          text.view());
                return -1;
            case OperandRead::Ok: break;
        }
        // Stored only after a good read, so a failed operand leaves the one in CMPSTA as it was.
        operand = op;
        return 0;
    };
    if (read(c.LOPTXT, c.LOP) != 0) return -1;
    if (c.OPCODE != kOpNone && read(c.ROPTXT, c.ROP) != 0) return -1;
    // Set last: this flag is what makes run_statement call ARVAR.
    c.ARITH = -1;
    return 0;
}

void no_parameters() { say(" ERROR  NO FUNCTION PARAMETERS ENTERED"); }

// Function right side: the name before the first "(" at column lp and the
// parameters up to the last ")" at column rp.
int parse_function(int e, int lp, int rp) {
    CommandLine& cl = CMDLIN;
    const std::string_view function = stripped(columns(e + 1, lp - 1));
    const std::string_view list = columns(lp + 1, rp - 1);
    // The first test catches "()" and also a last ")" that stands before the first "(", which
    // PARCHK lets through because it only counts. The second catches a list of nothing but
    // separators.
    if (rp <= lp + 1 || list.find_first_not_of(" ,=") == std::string_view::npos) {
        no_parameters();
        return -1;
    }

    // This changes the command line's own table, which COMPUTE resets at the end. The fields
    // already split stay as they are, so parse_if can still use them afterwards.
    TOKCLS(kTokDelimiter, ",=", 1, 2, cl.DELTAB);
    int count = -kSplitRoom;
    std::array<int, kSplitRoom> first{};
    std::array<int, kSplitRoom> length{};
    std::array<int, kSplitRoom> eclass{};
    std::array<int, kSplitRoom> ecode{};
    LINTOK(cl.CLINE.view(), lp + 1, rp - lp - 1, count, first, length, eclass, ecode, cl.DELTAB);
    if (count > kMaxParams) {
        say(" ERROR - WRONG NUMBER OF PARAMETERS ENTERED");
        return -1;
    }

    std::array<std::string_view, kMaxParams> words;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        words.at(k) = columns(first[k], first[k] + length[k] - 1);
    }
    // The words are views into CLINE. A negative count is raised to 0 because it would turn into a
    // huge size. OUTNAM is read here, so the result must be bound before the right side is parsed.
    bind_call(function, std::span(words).first(static_cast<std::size_t>(std::max(count, 0))),
              FNPARM.OUTNAM.view());
    return 0;
}

RelCode relation_code(std::string_view word) {
    constexpr auto kRelations = std::to_array<std::string_view>({"LT", "LE", "EQ", "NE", "GE", "GT"});
    for (std::size_t i = 0; i < kRelations.size(); ++i) {
        // The list must keep the order of RelCode, whose values start at 1: "GE" at index 4 gives
        // 5, kRelGE. A result of 0 means no such relation.
        if (word == kRelations[i]) return static_cast<RelCode>(i + 1);
    }
    return static_cast<RelCode>(0);
}

// One IF operand; which is "LEFT" or "RIGHT" for the message.
int read_if_operand(std::string_view text, std::string_view which, FixedText<10>& txt,
                    StatementOperand& operand) {
    txt = stripped(text);
    StatementOperand op;
    std::string_view looked_up;
    // Qualifiers are not allowed here, so a "[" stays part of the name that is looked up.
    if (read_operand(txt.view(), false, op, looked_up) != OperandRead::Ok) {
        const FixedText<10> name(looked_up);
        write_fmt(LUOUT, "('  ERROR - ',A,' VARIABLE',1X,A10,1X,'IN IF STATEMENT HAS NOT BEEN DEFINED')",
                  which, name.view());
        return -1;
    }
    operand = op;
    return 0;
}

void invalid_if() { write_fmt(LUOUT, "('  ERROR - INVALID IF EXPRESSION')"); }

// The IF clause in the fields before the result name.
int parse_if() {
    const CommandLine& cl = CMDLIN;
    ComputeState& c = CMPSTA;
    int operand_field = 0;
    std::string_view left;
    // For "COMPUTE IF (A GT 5) Y = B" field 2 is "IF" and is passed over, and field 3, "(A", gives
    // the left operand "A". Field 4 is then the relation and field 5, "5)", the right operand. A
    // field without "(" other than "IF" ends the search.
    for (int k = 2; k <= cl.NFIELD && operand_field == 0; ++k) {
        const std::string_view f = cl.field(k);
        const std::size_t open = f.find('(');
        if (open == std::string_view::npos) {
            if (f == "IF") continue;
            break;
        }
        // A "(" that ends its field, as in "IF( A", puts the operand in the next field. That field
        // may not exist, which the check against NFIELD below catches.
        if (open + 1 == f.size()) {
            operand_field = k + 1;
            left = cl.field(k + 1);
        } else {
            operand_field = k;
            left = f.substr(open + 1);
        }
    }
    if (operand_field == 0) {
        write_fmt(LUOUT, "('  ERROR  -  PROBLEM WITH LOGICAL IF STATEMENT'/'  UNABLE TO LOCATE LEFT PARENTHESIS ')");
        return -1;
    }
    if (operand_field > cl.NFIELD) {
        invalid_if();
        return -1;
    }
    if (read_if_operand(left, "LEFT", c.IFLTXT, c.IFL) != 0) return -1;
    if (operand_field + 1 > cl.NFIELD) {
        invalid_if();
        return -1;
    }
    const std::string_view relation = cl.field(operand_field + 1);
    c.RELCOD = relation_code(relation);
    if (c.RELCOD == 0) {
        write_fmt(LUOUT, "('  ERROR - LOGICAL IN IF EXPRESSION ','MISSING OR NOT VALID',1X,A)",
                  relation);
        return -1;
    }
    if (operand_field + 2 > cl.NFIELD) {
        invalid_if();
        return -1;
    }
    std::string_view right = cl.field(operand_field + 2);
    // Only a ")" attached to the operand needs removing; one standing apart is a later field that
    // is not read.
    if (!right.empty() && right.back() == ')') right.remove_suffix(1);
    if (read_if_operand(right, "RIGHT", c.IFRTXT, c.IFR) != 0) return -1;
    c.IFON = -1;
    return 0;
}

// Parses and runs the statement; the first failure ends it with -1.
int run_statement() {
    const CommandLine& cl = CMDLIN;
    FunctionParams& p = FNPARM;
    ComputeState& c = CMPSTA;

    if (cl.NFIELD < 2) {
        say("  ERROR  COMPUTE COMMAND HAS NO PARAMETERS ");
        return -1;
    }
    // Relations are written as letters, so the first "=" is taken as the assignment, and
    // everything before it as the result name and IF clause.
    const int e = find_in("=", 1, kLineLen);
    if (e == 0) {
        say(" ERROR  COMPUTE COMMAND MUST HAVE AN = SIGN ");
        return -1;
    }

    // The result name.
    int lp = 0;
    int rp = 0;
    int status = 0;
    // Parentheses before the "=" can only mean an IF clause, and the result name then follows the
    // last ")".
    PARCHK(cl.CLINE.view(), 1, e, lp, rp, status);
    if (status == kParenMismatched) {
        say("INVALID IF STATEMENT");
        return -1;
    }
    const bool if_clause = status == kParenFound;
    std::string_view name;
    if (if_clause) {
        name = stripped(columns(rp + 1, e - 1));
    } else {
        const int b2 = cl.IFBEG[1];
        const int e2 = b2 + cl.IFLEN[1] - 1;
        // In "COMPUTE Y=A+B" field 2 covers columns 9 to 13 and the "=" is in column 10, so the
        // name is column 9 alone. In "COMPUTE Y = A" the "=" lies outside field 2, which is the
        // name as it stands.
        name = (e >= b2 && e <= e2) ? columns(b2, e - 1) : cl.field(2);
    }
    if (name.size() > static_cast<std::size_t>(kMaxNameLen)) {
        say("ERROR  A VARIABLE NAME CANNOT BE MORE THAN SIX CHARACTERS");
        return -1;
    }
    // A blank name would otherwise reach the store as a free slot's name.
    if (name.empty()) return -1;
    // Recorded before the right side is read, so that a failure from here on lets COMPUTE remove
    // the new variable.
    if (!bind_result(name)) c.NEWRES = true;

    // The right side.
    if (stripped(columns(e + 1, kLineLen)).empty()) {
        say(" ERROR NOTHING FOUND ON RIGHT SIDE OF = SIGN");
        return -1;
    }
    PARCHK(cl.CLINE.view(), e, kLineLen, lp, rp, status);
    // PARCHK has already written the message.
    if (status == kParenMismatched) return -1;
    // Any parenthesis makes the right side a function call, so arithmetic cannot be grouped with
    // them.
    if (status == kParenNone) {
        if (parse_arithmetic(e) != 0) return -1;
    } else if (parse_function(e, lp, rp) != 0) {
        return -1;
    }

    if (if_clause && cl.field(2).starts_with("IF") && parse_if() != 0) return -1;

    // Evaluation.
    if (c.IFON != 0) {
        // The mask must be built before the evaluation that it restricts.
        build_if_mask(status);
        if (status != 0) {
            say(" ERROR HAS OCCURED IN IF FUNCTION PROCESSING");
            return -1;
        }
    }
    // status may still hold PARCHK's kParenNone, which is 1 and would count as a failure at the
    // return below.
    status = 0;
    if (p.IFUNC != 0) {
        FNDISP(status);
    } else if (c.ARITH != 0) {
        ARVAR(status);
    }
    return status != 0 ? -1 : 0;
}

}  // namespace

void PARCHK(std::string_view line, int first, int last, int& left, int& right, int& status) {
    left = 0;
    right = 0;
    status = kParenNone;
    if (last < first) return;
    const int lo = std::max(first, 1);
    const int hi = std::min(last, static_cast<int>(line.size()));
    int opens = 0;
    int closes = 0;
    for (int p = lo; p <= hi; ++p) {
        const char ch = line[static_cast<std::size_t>(p - 1)];
        if (ch == '(') {
            ++opens;
            // left keeps the first "(" while right is overwritten by each ")", so the pair spans
            // the outermost extent and nested parentheses fall inside it.
            if (left == 0) left = p;
        } else if (ch == ')') {
            ++closes;
            right = p;
        }
    }
    if (opens != closes) {
        say("*** ERROR : MISMATCHED PARENTHESIS");
        write_free(LUOUT);
        write_fmt(LUOUT, "(1X,A)", line);
        status = kParenMismatched;
        return;
    }
    status = opens == 0 ? kParenNone : kParenFound;
}

void COMPUTE(int& status) {
    FunctionParams& p = FNPARM;
    ComputeState& c = CMPSTA;
    c.IFON = 0;
    c.ARITH = 0;
    c.NEWRES = false;
    p.IFUNC = 0;

    status = run_statement();

    if (status != 0) {
        say(" COMPUTE COMMAND IGNORED");
        // A failed statement never leaves a half-made new variable behind.
        int32_t slot = 0;
        int32_t kind = 0;
        // The name is looked up again because no slot was kept, and the failure may have come
        // before the variable had one. A result variable that existed before is not cleared.
        if (c.NEWRES && lookup_variable(p.OUTNAM.view(), slot, kind)) CLRVAR(slot);
    }
    // Done after failures too, so that the mask of one IF clause cannot restrict the next
    // statement.
    std::ranges::fill(p.IFMASK.all(), kMaskCompute);
    TOKINI(0, "", 0, 0, CMDLIN.DELTAB);
    TOKINI(kTokDelimiter, "", 1, 0, CMDLIN.DELTAB);
}
