// Catalog sort: rewrites a finished catalog file with its record lines
// ordered by the pathname parts in a chosen priority and renumbered 1, 2, 3.
//
// Each record line becomes a key record of 500 bytes: six key fields of 67
// characters (the parts in sort-order priority, blank-filled), then the
// line's text from column 9 up to the pathname (the tag and, in the complete
// form, the columns up to the data count) and a zero byte. Key records
// compare byte by byte as unsigned bytes (catkeycmp). In a key field a date
// part "15MAR1990..." is written " 19900315..." so dates sort by year, month
// and day, and the E parts IR-DAY, IR-MONTH, IR-YEAR and IR-DECADE get two
// leading blanks so that they sort before every other E part. The bytes
// after the zero byte record each field's original length and transform, so
// every part is written back exactly as it was read.
//
// As many key records as the memory cap allows are sorted at once; a larger
// catalog is sorted in subsets kept in temporary files ("sort" prefix, in the
// directory named by TMP, else TMPDIR, else /tmp) and merged. The sorted
// catalog is written to a new file beside the old one, which it then
// replaces: after any failure the old catalog is still there. The sort
// returns nothing: every failure is reported on the message unit as an empty
// line and "Catalog Sort Error: " followed by the failure's text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

constexpr std::size_t kCatalogKeyBytes = 500;
constexpr std::size_t kCatalogKeyField = 67;
constexpr std::size_t kCatalogKeyPrefix = 6 * kCatalogKeyField;  // start of the line text
constexpr std::size_t kCatalogPrefixMax = 79;  // longest line text before the pathname

using CatalogKey = std::array<char, kCatalogKeyBytes>;

// Checks the catalog name (at least 5 characters once trailing blanks are
// removed, ending in ".krc" in any case) and sorts the catalog (sortcat).
// progress: the library's progress word, set to -3 when the sorted catalog
// is written. interrupt: any value other than 0 stops the sort at its next
// test. messages: progress lines on the message unit.
void sortcatc(std::string_view name, std::span<const int32_t, 6> order, bool condensed,
              int32_t& interrupt, int32_t& progress, bool messages, int32_t unit);

// Sorts the catalog file name (no trailing blanks) in place by the order
// (part numbers 1 to 6, highest priority first) and, when condensed is not 0,
// writes the condensed catalog, which needs the order A, B, C, F, E, D. An
// order that is not a permutation of 1 to 6 keeps its first occurrence of
// each valid part and gets the missing parts in the default order's
// sequence, so no part is lost. A stop signal that arrives meanwhile takes
// effect once the sort is done (StopSignalHold).
void sortcat(std::string_view name, std::span<const int32_t, 6> order, int32_t condensed,
             int32_t& interrupt, int32_t& progress, int32_t messages, int32_t unit);

// The month 1 to 12 when text is a date by the key rule: at least 9
// characters, characters 1-2 and 6-9 digits, 3-5 an upper-case month
// abbreviation ("JAN" .. "DEC"); else 0.
int32_t catmonth(std::string_view text);

// Turns a key field of date form (" YYYYMMDD..." with a month 1 to 12) back
// into the part ("DDMONYYYY..."); any other text is left unchanged.
void catdatefmt(std::span<char> text);

// -1, 0 or 1: a before, equal to or after b, comparing unsigned bytes up to
// and including the first zero byte of a.
int catkeycmp(const CatalogKey& a, const CatalogKey& b);

// Writes the text on the unit; the line is ended when advance is true, left
// open otherwise so that the next write continues it.
void ZCSMSG(int32_t unit, std::string_view text, bool advance = true);

// Writes a sort failure: an empty line, then "Catalog Sort Error: " and the
// text on one line.
void catalog_sort_error(int32_t unit, std::string_view text);

// Reads one line of a catalog without its line end ("\n" or "\r\n"; a last
// line without one is kept whole); false at the end of the file.
bool catalog_read_line(std::istream& in, std::string& line);

// The tag of a record line's text before the pathname: its first word.
std::string_view catalog_tag(std::string_view prefix);

// Test seam: the bytes of key records one subset may hold (at least one
// record). The default holds any catalog of this system in one subset.
void sortcat_set_memory(std::size_t bytes);
constexpr std::size_t kCatalogSortDefaultMemory = std::size_t{256} << 20;
