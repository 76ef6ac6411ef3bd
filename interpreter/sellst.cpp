// The selective pathname list and its reading.
#include "interpreter/sellst.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/attach.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/process.h"
#include "support/textfile.h"
#include "support/units.h"

SelectList SELLST;

namespace {

constexpr int kSelectRecordLen = 200;  // a line of the list file

}  // namespace

void SELRD(int& status) {
    SelectList& s = SELLST;
    // The name is copied without its padding, and the same text serves both the open and the error
    // messages.
    const std::string name(trimmed(s.SELNAM.view()));
    if (open_text_file(kSelectUnit, name, UnitStatus::Old) != 0) {
        // The run ends: standard error says which file and why.
        const int32_t error = ERRNUM();
        const std::string reason = error == EINVAL ? "not a regular file" : std::strerror(error);
        write_standard_error(" Unable to open SELECT file: " + name + ": " + reason);
        // When LUOUT is the console and the console is standard error, the reason has just
        // appeared there, so these lines would only repeat it.
        if (LUOUT != kConsoleOut || !console_is_standard_error()) {
            write_free(LUOUT, " Error - Unable to open file ");
            write_free(LUOUT, name);
            write_free(LUOUT, " Aborting execution ");
        }
        status = -1;
        return;
    }
    s.NSEL = 0;
    FixedText<kSelectRecordLen> line;
    bool entry_form = false;
    if (unit_read(kSelectUnit, line.span()) == 0) {
        // The first line only decides the form; entries are taken from the second line on.
        entry_form = line.view().starts_with(kSelectMarker);
        while (unit_read(kSelectUnit, line.span()) == 0) {
            std::string_view entry = line.view().substr(0, static_cast<std::size_t>(NBLAST(line.view())));
            if (!entry_form) {
                // The text from the pathname's second "/" to its fourth: /B/C/.
                std::size_t slash[4] = {};
                std::size_t from = entry.find('/');
                int found = 0;
                // Finds the first four slashes. In "/A/B/C/D/E/F/" they stand at 0, 2, 4 and 6, so
                // the entry is 5 characters from position 2, "/B/C/". A line with fewer than four
                // is skipped.
                for (; found < 4 && from != std::string_view::npos; ++found) {
                    slash[found] = from;
                    from = entry.find('/', from + 1);
                }
                if (found < 4) continue;
                entry = entry.substr(slash[1], slash[3] - slash[1] + 1);
            }
            // A blank line would make an empty entry, which every path matches.
            if (entry.empty()) continue;
            const auto k = static_cast<std::size_t>(s.NSEL);
            s.SELENT[k] = entry;
            // A line can hold 200 characters but an entry only kSelectEntryLen, so the length is
            // capped to match.
            s.SELLEN[k] = std::min(static_cast<int32_t>(entry.size()), static_cast<int32_t>(kSelectEntryLen));
            ++s.NSEL;
            // Only the entry just before is compared, which folds runs of pathnames that differ
            // outside B and C; a repeat further down stays.
            if (k > 0 && s.SELLEN[k] == s.SELLEN[k - 1] && s.SELENT[k] == s.SELENT[k - 1]) {
                s.SELENT[k] = "";
                s.SELLEN[k] = 0;
                --s.NSEL;
            }
            // Stopping here keeps k below kMaxSelect on the next pass.
            if (s.NSEL >= kMaxSelect) {
                write_free(kConsoleOut, " Warning - Maximum number of Selective paths reached");
                break;
            }
        }
    }
    unit_close(kSelectUnit);
    s.NSEL0 = s.NSEL;
    status = 0;
}
