// Condensed catalog: one line per run of records of a sorted catalog (order
// A, B, C, F, E, D) that differ only in their D part, showing the run's first
// tag, the parts A, B, C, F and E (a repeated part as a dash field), and the
// D parts of the run's first and last records as a range, marked " *" when
// the dates leave gaps that the E part does not allow. Written beside the
// catalog under its name with the last character replaced by "n".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What the sort knows of the catalog it has just written.
struct CondenseInput {
    std::string_view catalog;               // the sorted catalog's file name
    std::span<const std::string> header;    // its header lines as read before the sort
    int64_t records = 0;                    // record lines of the sorted catalog
    int32_t tag_width = 0;                  // longest tag (first word of the line text)
    std::array<int32_t, 6> part_width{};    // longest part A to F
    int32_t column = 0;                     // column of the pathname's first "/"
};

// Writes the condensed catalog from the sorted catalog. Failures ("Cannot
// open condensed catalog for writing.", "Could not open new catalog file for
// reading.", "Could not read catalog file.", "Catalog sort interrupted") are
// reported on the unit as the sort reports its own; false then.
bool catalog_condense(const CondenseInput& in, const int32_t& interrupt, int32_t unit);

// Missing periods counted between two dates (year, month, day) of a run with
// the E part: 0 or more.
int32_t catalog_gap(std::string_view epart, std::array<int32_t, 3> previous,
                    std::array<int32_t, 3> current);
