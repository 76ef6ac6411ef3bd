// Catalog texts for the sort and condensed-catalog tests.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace cattest {

using Lines = std::vector<std::string>;

// The header of a brief catalog of a file of `count` records, as the
// catalog maker writes it; line6 is its sort line.
inline Lines brief_header(int count, const std::string& line6 = "     Pathnames Not Sorted") {
    const std::string number = std::to_string(count);
    return {"",
            "     ZANKRD Complete Catalog of Record Pathnames in File /d/basin.krd",
            "",
            "     Catalog Created on Sep 7, 2012 at  9:05     File Created on Sep 1, 2012",
            "     Number of Records:" + std::string(7 - number.size(), ' ') + number +
                "                    KRD Version 6-VE,  File 6-VE",
            line6,
            "",
            "  Ref.",
            " Number   Tag           Record Pathname",
            ""};
}

// The lines of a text file, without their line ends.
inline Lines file_lines(const std::string& name) {
    std::ifstream in(name);
    Lines out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace cattest
