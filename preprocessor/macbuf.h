// The macro buffer: lines of running macros waiting to be read.
#pragma once

#include <array>
#include <cstdint>

#include "support/fixtext.h"

constexpr int32_t kMacroLines = 600;

// MACBUF: the pending lines are line(MACPTR+1) .. line(600), taken in that
// order; MACPTR = 600 means none is pending. The buffer fills from its end
// towards its start. A line is written before it becomes pending, so start-up
// leaves the lines unwritten.
struct MacroBuffer {
    std::array<TableText<133>, kMacroLines> lines;
    int32_t MACPTR = kMacroLines;

    // Line k, 1-based.
    TableText<133>& line(int32_t k) { return lines.at(static_cast<std::size_t>(k - 1)); }
    bool pending() const { return MACPTR < kMacroLines; }
};
extern MacroBuffer MACBUF;
