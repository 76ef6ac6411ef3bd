// User-header items: named texts carried in a record's user header.
//
// The header is an array of 32-bit words holding packed characters: the
// first 4 characters are the length L of the item text as 4 digits with
// leading zeros ("0042"), characters 5 .. 4+L the items in the order they
// were added, each "label:item; ". Labels and items are stored without their
// leading and trailing blanks. The header uses (L - 1) / 4 + 2 words.
//
// The reader splits a pair at its first ":" and ends it at the first ";".
// The writer does not check for them: an item holding ";" or a label holding
// ":" is stored as given and reads back split at those characters.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Adds the first nitem label/item pairs to the header. nheadu in: 0 starts a
// new header, otherwise the words in use (the pairs are appended); out: the
// words in use. khead is the room in words (held to header.size()).
// status: 0 done; 1 a blank label; 2 a blank item; 3 the header would exceed
// khead words or a length of 9999 characters; 4 the header's first 4
// characters are not a length; 5 nitem is 0 or less. On status 1-3 the pairs
// before the failing one may be in the words past the stored length, but the
// length and nheadu are unchanged, so the header reads as before.
// Reads: BKDATW (the packing byte order). Writes: MUNIT (traces).
void ZSTFH(std::span<const std::string_view> labels, std::span<const std::string_view> items,
           int32_t nitem, std::span<int32_t> header, int32_t khead, int32_t& nheadu, int& status);

// Reads items from a header of nheadu words.
//  nitem above 0 (lookup): items[i] receives the item of labels[i] (label
//    compared exactly, case counts, up to its last non-blank); the items of
//    labels not found are blank. position is not used.
//  nitem 0 (one pair): the pair that begins at text position `position`
//    (0 = the first pair) goes to labels[0] and items[0]; position becomes
//    the text position of the next pair, or -1 when none follows, so that
//    repeated calls read the pairs one after the other. A position outside
//    0 .. L-1 gives -2. At the end of the text position becomes -1 and the
//    texts are unchanged.
// status: 0 done (also when labels were not found); 2 a label or item was cut
// to the caller's text; 4 a label or item longer than 60 characters; -1
// nheadu 0 or less, or the first 4 characters are not a length; -2 a length of
// 0 or less, a header shorter than its length needs, or a bad position.
// position is unchanged on status -1 and -2.
// Reads: BKDATW (the packing byte order).
void ZFHGET(std::span<const std::span<char>> labels, std::span<const std::span<char>> items,
            int32_t nitem, int32_t& position, std::span<const int32_t> header, int32_t nheadu,
            int& status);
