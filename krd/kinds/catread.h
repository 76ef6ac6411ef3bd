// Reading catalogs: opening the catalog of a KRD file and reading its record
// lines back by reference number.
//
// The catalog of a KRD file is named after it: in the file name's last path
// component the four characters from its first "." are replaced by ".krc"
// ("/d/basin.krd" gives "/d/basin.krc"); a name without "." gets ".krc"
// appended. A catalog name that would equal the KRD file's own name is
// refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The catalog name of a KRD file name, as it fits a text of declared length
// `room` ("" when the rule gives no usable name: no room, or the KRD file's
// own name).
std::string catalog_name_of(std::string_view krd_name, std::size_t room);

// Opens the catalog of the KRD file on the unit (created empty when missing
// and create is true), checks its header for the title and the record count,
// opens its lock file and takes the shared in-use token. open: the caller's
// record that the catalog is open on the unit (closed first when set; set
// when the catalog is open at the end). pathnames: a line holding "/" follows
// the record count within 10 lines. count: the header's record count, -1 when
// it gives none. catalog: receives the catalog name (blank-padded). A lock
// file the catalog's maker refuses (another of the run's files, a link, not
// a regular file of one link) is refused with a message on the library's
// message unit, and the catalog is then not open.
void ZOPCAT(std::string_view krd_name, std::span<char> catalog, int32_t unit, bool& open,
            bool& pathnames, bool create, int32_t& count);

// Reads the record line with reference number `wanted` or the next above it,
// after the line last returned (ref: that line's number, 0 to start at the
// top). On return ref and wanted are the line's number, tag and path its tag
// and pathname (blank-padded), npath the pathname's length. A line whose
// reference number does not read (a damaged line) is skipped. end is true at
// the end of the catalog and after every failure (the catalog being written
// by another process, an unrecognised catalog, a read error), with wanted the
// number of the last line read (0 when the catalog is being written).
void ZRDPAT(int32_t unit, int32_t& ref, int32_t& wanted, std::span<char> tag, std::span<char> path,
            int32_t& npath, bool& end);

// ZRDPAT without the tag; at the end ref becomes 1000000. A damaged line
// between the last line numbered below wanted and the line found (or the
// catalog's end) may be the line asked for: unless the line found has the
// very number asked for, no pathname is returned (npath 0, path blank, ref
// 1000000), after a message on the library's message unit.
void ZRDTAG(int32_t unit, int32_t& ref, int32_t& wanted, std::span<char> path, int32_t& npath);
