// Helper of the tests that place command lines in CMDLIN themselves.
#pragma once

#include <string_view>

#include "interpreter/cmdline.h"

// Notes the command word's options as the command loop does once a line is
// split: IDOTP at the word's ".", NOPT the characters after it, and field 1
// cut before it (IDOTP and NOPT 0 when the word has no ".").
inline void note_command_options() {
    CommandLine& c = CMDLIN;
    c.IDOTP = 0;
    c.NOPT = 0;
    const std::string_view word = c.field(1);
    if (const auto dot = word.find('.'); dot != std::string_view::npos) {
        c.IDOTP = c.IFBEG[0] + static_cast<int>(dot);
        c.NOPT = c.IFLEN[0] - static_cast<int>(dot) - 1;
        c.IFLEN[0] = static_cast<int>(dot);
    }
}
