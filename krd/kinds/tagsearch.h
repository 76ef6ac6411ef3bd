// Tag search: finds the pathnames of the records whose 8-character tags
// (kept in their pathname-bin entries) equal the given tags. A file's tag
// index, when it has one, names the hash code under which a tagged record is
// filed, so that only that code's bins are read; every tag still not found
// is then sought by reading every pathname bin of the file.
//
// Tag index (read only): a chain of 127-word blocks from the file address in
// root word 14 (0: none); words 3-125 hold 41 entries of the tag (2 words,
// packed) and the hash code; word 127 the next block (0 or less ends).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Most tags one search takes.
constexpr int32_t kTagMaxTags = 50;

// Finds the records of tags(1..NTAGS) (each compared on its first 8
// characters, blank-padded, case and blanks counting). lengths(i): the
// pathname length of tag i's record, 0 when not found. With unit 0 or less,
// paths(i) receives the pathname (blank-padded or cut); with a positive unit
// the unit is rewritten from its start with a line per find (number, tag,
// pathname) and paths is not touched. nfound counts the finds. More than 50
// tags: a message and no search. A damaged tag index or bin chain ends the
// search as a damaged file (library error 11).
void ZTAGPA(std::span<int32_t> IFLTAB, int32_t unit, std::span<const std::string_view> tags, int32_t NTAGS,
            std::span<const std::span<char>> paths, std::span<int32_t> lengths, int32_t& nfound);
