// Reading back what code under test wrote to a unit.
#pragma once

#include <string>
#include <vector>

#include "support/units.h"

// Every line of the unit from its start.
inline std::vector<std::string> read_unit_lines(int unit) {
    unit_rewind(unit);
    std::vector<std::string> lines;
    std::string line;
    while (unit_read_line(unit, line) == 0) lines.push_back(line);
    return lines;
}

// Every line written to a memory unit so far; the unit starts empty again.
inline std::vector<std::string> take_unit_lines(int unit) {
    std::vector<std::string> lines = read_unit_lines(unit);
    unit_close(unit);
    unit_open_memory(unit);
    return lines;
}
