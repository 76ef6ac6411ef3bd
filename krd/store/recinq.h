// Inquiries about the record the library handled last and about the whole
// file: the record keywords of ZINQIR's table.
//
// "PREC", "RDAT", "RTIM", "PROG", "RVER", "QUAL"/"FLAG" answer from the
// lookup's INFO buffer (the record the last lookup or record read found),
// "TAG" (any fourth character) from the bin entry the last lookup left,
// "DELE" counts the deleted records with a pathname listing, "CPDD" runs the
// word-order check of double paired data (instruction 2).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Answers keyword (its first four characters; "TAG" on three) when it is one
// of the record keywords, and returns true; returns false, changing nothing,
// for any other keyword. As for every inquiry, a text answer is cut or
// blank-padded to the caller's text, and where a keyword names no text (or no
// number) the caller's is left as it was. ZINQIR hands its keywords here
// before answering "unrecognized".
// Reads: KRDWRK (the INFO buffer; the lookup's bin, position and pathname).
// Writes: BKDATW.IBSWAP (the file's byte order); "DELE": a whole pathname
// listing (ZPLIST: KRDSET.last_path, KRDLST, the root copy read again; IFLTAB
// words 383-385 cleared at its end, so a listing under way on the table loses
// its place); "CPDD": ZCKPDD with instruction 2 (an update of its own that
// reads every record and may mark an old file as converted).
bool krd_record_inquiry(std::span<int32_t> IFLTAB, std::string_view keyword, std::span<char> text,
                        int32_t& number);
