// The command line, the pending line and the reply at a page prompt.
#include "interpreter/cmdline.h"

#include <algorithm>
#include <string>

#include "preprocessor/pread.h"
#include "state/dbftab.h"
#include "support/numtext.h"
#include "support/units.h"

CommandLine CMDLIN;
PendingLine PSHBUF;
FixedText<6> DIAGST{"OFFOFF"};

namespace {

constexpr int kLastColumn = 132;
constexpr int kMaxReplyWord = 10;

}  // namespace

// Fields and columns count from 1: a field at column 7 of length 3 is substr(6, 3). A field that
// does not exist gives an empty view, so callers can compare without testing first. The view
// points into CLINE and follows its later changes.
std::string_view CommandLine::field(int k) const {
    if (k < 1 || k > std::min(NFIELD, kMaxFields)) return {};
    const auto i = static_cast<std::size_t>(k - 1);
    const int first = IFBEG[i];
    const int length = IFLEN[i];
    if (first < 1 || length <= 0 || first > kCmdLineLen) return {};
    return CLINE.view().substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(length));
}

// On failure value keeps what the caller put there.
bool field_integer(int k, int32_t& value) {
    const CommandLine& c = CMDLIN;
    if (k < 1 || k > std::min(c.NFIELD, kMaxFields)) return false;
    const auto i = static_cast<std::size_t>(k - 1);
    int status = 0;
    const int32_t v = TXTTOI(c.CLINE.view(), c.IFBEG[i], c.IFLEN[i], status);
    if (status != 0) return false;
    value = v;
    return true;
}

void split_command_line() {
    CommandLine& c = CMDLIN;
    c.NFIELD = -kMaxFields;
    LINTOK(c.CLINE.view(), 1, kLastColumn, c.NFIELD, c.IFBEG, c.IFLEN, c.IFDCL, c.IFDCD, c.DELTAB);
    // The copy must come before the upper-casing, or the typed case that TEACH needs is lost.
    // Field columns serve both lines.
    c.CLINEO = c.CLINE.view();
    TOUPPR(c.CLINE.span());
}

void LNPUSH(std::string_view line) {
    PSHBUF.PBLINE = line;
    PSHBUF.PBSTAT = kPendLine;
}

// Pads a longer buffer with blanks and cuts the text for a shorter one. Only the state is reset;
// the text stays in PBLINE.
void LNPOP(std::span<char> line) {
    const std::string_view pending = PSHBUF.PBLINE.view();
    std::fill(line.begin(), line.end(), ' ');
    std::copy_n(pending.begin(), std::min(pending.size(), line.size()), line.begin());
    PSHBUF.PBSTAT = kPendNone;
}

void LNSTAT(int mode, int32_t& state) {
    state = PSHBUF.PBSTAT;
    if (mode == 1) PSHBUF.PBSTAT = kPendNone;
}

void RDREPL(int32_t unit, std::string_view word, int mode, int32_t& result) {
    const InputWaitHook idle(let_waiting_processes_in);
    PendingLine& p = PSHBUF;
    int32_t from = unit;
    if (mode == 1) {
        PRDNXT(p.PBUNIT);
        from = p.PBUNIT;
    }
    const int status = unit_read(from, p.PBLINE.span());
    if (status == kEndOfFile) {
        result = kPendEnd;
    } else if (status != 0) {
        result = kPendError;
    } else {
        int first = 0;
        int count = 0;
        SUBTRM(p.PBLINE.view(), 1, kPendingLineLen, first, count);
        if (count == 0) {
            result = kPendNone;
        } else {
            const int n = NBLAST(word);
            // Only the shorter of word and reply is compared: for the word "Q", both "q" and
            // "QUIT" give d = 1 and quit. The reply alone is upper-cased, so word must come in
            // capitals.
            const auto d = static_cast<std::size_t>(std::min({n, count, kMaxReplyWord}));
            std::string reply(p.PBLINE.view().substr(static_cast<std::size_t>(first - 1), d));
            TOUPPR(reply);
            result = reply == word.substr(0, d) ? kPendQuit : kPendLine;
        }
    }
    // Any other nonblank reply stays in PBLINE with state kPendLine, ready for LNPOP.
    p.PBSTAT = result;
}

std::string_view command_options() {
    const CommandLine& c = CMDLIN;
    // With IDOTP at the last column no option could follow, hence the >= test.
    if (c.IDOTP < 1 || c.NOPT < 1 || c.IDOTP >= kCmdLineLen) return {};
    const auto first = static_cast<std::size_t>(c.IDOTP);  // column IDOTP + 1
    return c.CLINE.view().substr(first, static_cast<std::size_t>(c.NOPT));
}
