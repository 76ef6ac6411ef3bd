// The command line as every command sees it: CMDLIN, the line the command
// loop read, split into fields; the pending line PSHBUF, through which a
// listing's page-prompt reply, or a line that recovery read too far, becomes
// the next command; and DIAGST. Also the routines over them: the split of a
// line into fields, a field read as a whole number, the command word's
// options, and the read of a reply at a page prompt.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/fixtext.h"
#include "support/tokenizer.h"

constexpr int kCmdLineLen = 133;
constexpr int kMaxFields = 20;
constexpr int kPendingLineLen = 391;

// CMDLIN: the current command line, read by every command handler. Field k
// (1-based) is CLINE(IFBEG(k) : IFBEG(k) + IFLEN(k) - 1), held at index k - 1.
struct CommandLine {
    FixedText<kCmdLineLen> CLINE;   // upper-cased once split
    FixedText<kCmdLineLen> CLINEO;  // the line in the case in which it was read
    int NFIELD = 0;
    std::array<int, kMaxFields> IFBEG{};
    std::array<int, kMaxFields> IFLEN{};  // IFLEN(1) stops before the command word's "."
    std::array<int, kMaxFields> IFDCL{};
    std::array<int, kMaxFields> IFDCD{};
    TOKTAB DELTAB{};
    int IDOTP = 0;  // column of the "." in the command word, 0 none
    int NOPT = 0;   // option characters after it: CLINE(IDOTP+1 : IDOTP+NOPT)

    // Field k (1-based) of CLINE; empty when k is outside 1 .. NFIELD.
    std::string_view field(int k) const;
};
extern CommandLine CMDLIN;

// PBSTAT values.
enum PendingState : int32_t {
    kPendNone = 0,     // nothing pending
    kPendQuit = 1,     // the reply was the quit word
    kPendEnd = 2,      // end of input met at a reply prompt
    kPendError = 3,    // a reply failed to read
    kPendLine = 4,     // a line waits in PBLINE
};

// PSHBUF: the pending line.
struct PendingLine {
    int32_t PBUNIT = 5;  // unit of the loop's next read (the preprocessor's scratch unit once it ran)
    int32_t PBSTAT = kPendNone;
    FixedText<kPendingLineLen> PBLINE;
};
extern PendingLine PSHBUF;

// DIAGST: columns 1-3 the preprocessor's last answer to "is a macro running"
// ("ON " or "OFF"), columns 4-6 the "DIAG" state ("OFF" or "ON ").
extern FixedText<6> DIAGST;

// Field k of CMDLIN read as a whole number into value; false (value
// unchanged) when there is no such field or it is no whole number.
// Reads: CMDLIN.
bool field_integer(int k, int32_t& value);

// PBLINE = line (blank-padded or cut); PBSTAT = kPendLine.
// Writes: PSHBUF.
void LNPUSH(std::string_view line);
// line = PBLINE (cut to the line's size); PBSTAT = kPendNone.
// Reads and writes: PSHBUF.
void LNPOP(std::span<char> line);
// state = PBSTAT; mode 1 also sets PBSTAT to kPendNone.
// Reads and writes: PSHBUF.
void LNSTAT(int mode, int32_t& state);

// Reads one reply line into PBLINE: mode 1 through the preprocessor
// (PRDNXT, then PBUNIT), any other mode from unit directly. result and PBSTAT:
// kPendEnd at end of file, kPendError on a read error, kPendNone for a blank
// reply, kPendQuit when the reply begins with word (as far as both go; the
// reply upper-cased, from its first non-blank, at most 10 characters), else
// kPendLine (the reply runs as the next command).
// Reads: the reply from unit, or in mode 1 through the preprocessor (PRDNXT,
// then PSHBUF.PBUNIT). Writes: PSHBUF (PBLINE, PBSTAT, PBUNIT).
// Calls back: in mode 1 a reply that is a preprocessor command ("!...") runs
// inside the read, and a function key or macro expands, before the reply is
// seen; while the read waits, let_waiting_processes_in (state/dbftab.h).
void RDREPL(int32_t unit, std::string_view word, int mode, int32_t& result);

// Splits CLINE columns 1-132 into at most 20 fields with DELTAB, copies the
// line into CLINEO and upper-cases CLINE.
// Reads and writes: CMDLIN.
void split_command_line();

// The option letters after the command word's "." (empty when none).
// Reads: CMDLIN.
std::string_view command_options();
