// Storing irregular-interval time series: (time, value[, flag]) pairs kept in
// calendar blocks of the kinds IR-DAY .. IR-CENTURY (blockcal.h), one record
// per block, written with spare room so that later values can be merged in
// place.
//
// Times are minutes after the start of a base day IBDATE: minute 1440 is the
// end of that day, 0 the end of the day before. Inside a block an entry's
// time counts minutes from the start of the block's first day.
//
// The irregular block record (data type 110 single, 115 double):
//   pathname  the series' parts with the block start date as D part
//             ("01JAN1990");
//   internal header, 28 words (kItsHeadWords):
//      1 capacity C (entries the data has room for), 2 entries n,
//      3 the block's start day, 4 word S-1 of the last entry (0 when none),
//      5 pseudo-regular interval in minutes (0 ordinary), 6-7 units,
//      8-9 type (8 characters each), 10 time-zone number, 11-16 time-zone
//      text (24 characters), 17-22 three coordinates (doubles, in the file's
//      double word order), 23-28 six coordinate descriptors;
//   data, C x S words: entries 1..n in ascending time, then room. An entry
//   has S words: time, value (one word single, two words double in the
//   file's double word order), and a flag word when the block has flags.
//
// The time-pattern record (D part beginning "TS-", data type 111): the same
// header with C = n = the number of values, word 3 the start day of the block
// holding the first value, word 4 the last time; 2-word entries, no flags.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Data types of the records.
constexpr int32_t kItsSingle = 110;
constexpr int32_t kItsPattern = 111;
constexpr int32_t kItsDouble = 115;
// Words of the internal header.
constexpr int32_t kItsHeadWords = 28;
// Words of the work area one block must fit, and the last word an entry may
// begin at.
constexpr int32_t kItsAreaWords = 100000;
constexpr int32_t kItsLastEntryWord = 99998;
// The value that marks a window end (and a block that is not in the file).
constexpr float kItsNoBlock = -902.0f;

// Statuses of ZSITSX besides 0 (any other value is the library's status from
// reading or writing a block). The store is one update: after a failure no
// block of it is written.
enum ZsitsStatus : int32_t {
    kItsNoValues = 4,      // N below 1
    kItsTooLarge = 21,     // a block does not fit the work area
    kItsNotIrregular = 24, // the pathname is not that of an irregular series
    kItsNotAscending = 30, // times descend; nothing written
};

// INFLAG of ZSITSX: replace the stored values of the new values' window;
// any other value merges.
constexpr int32_t kItsReplace = 1;

// Stores N values (dvalues when doubles, else values) at times(1..N) after
// base day IBDATE, with flags(1..N) when flags_given. units and type: first
// 8 characters. uhead(1..NUHEAD) goes unchanged with every block. The first 3
// coordinates and the first 6 descriptors go to the header (descriptors only
// when coordinates are given). INFLAG kItsReplace replaces the window from
// the first to the last time; a -902.0 as first or last value only marks the
// window's end. Any other INFLAG merges: a value at the time of a stored
// entry overwrites it (unless quality protection keeps a protected entry),
// others are inserted in time order. status 0 or a ZsitsStatus.
void ZSITSX(std::span<int32_t> IFLTAB, std::string_view path, std::span<const int32_t> times,
            std::span<const float> values, std::span<const double> dvalues, bool doubles, int32_t N,
            int32_t IBDATE, std::span<const int32_t> flags, bool flags_given, std::string_view units,
            std::string_view type, std::span<int32_t> uhead, int32_t NUHEAD, std::span<const double> coords,
            int32_t ncoords, std::span<const int32_t> descr, int32_t ndescr, int32_t INFLAG, int32_t& status);

// ZSITSX with single values and no coordinates or descriptors.
void ZSITS(std::span<int32_t> IFLTAB, std::string_view path, std::span<const int32_t> times,
           std::span<const float> values, int32_t N, int32_t IBDATE, std::span<const int32_t> flags,
           bool flags_given, std::string_view units, std::string_view type, std::span<int32_t> uhead,
           int32_t NUHEAD, int32_t INFLAG, int32_t& status);

// ---------------------------------------------------------------------------
// Entry operations. Entries are numbered from 1; an entry of S words begins
// at data word (k - 1) x S + 1. An entry or element outside its array is a
// program error and stops the run.

// Words per entry: 2, plus 1 for a double value, plus 1 for a flag.
constexpr int32_t krd_entry_size(bool dbl, bool flags) { return 2 + (dbl ? 1 : 0) + (flags ? 1 : 0); }

// Storing: entry k of a block (double values when block_double, a flag word
// when block_flags) takes the time, value i (of dvalues when doubles, else
// of values; narrowed or widened to the block's precision) and flag i when
// flags_given, else 0. dpswap: the file keeps the halves of doubles in the
// other order. overwrite: entry k holds a stored value; then, while quality
// protection is on and the block has flags, a stored flag with the
// protection bit keeps the entry unchanged when flag i lacks it.
void ZMVVAL(std::span<int32_t> data, int32_t k, int32_t S, bool block_double, bool block_flags, int32_t time,
            std::span<const float> values, std::span<const double> dvalues, bool doubles,
            std::span<const int32_t> flags, bool flags_given, int32_t i, bool dpswap, bool overwrite);

// Reading: time, value i (converted to the caller's precision) and, when
// flags_wanted, flag i (0 for a block without flags) from entry k.
void ZMVVAL(std::span<const int32_t> data, int32_t k, int32_t S, bool block_double, bool block_flags,
            int32_t& time, std::span<float> values, std::span<double> dvalues, bool doubles,
            std::span<int32_t> flags, bool flags_wanted, int32_t i, bool dpswap);

// True when element i of values (of dvalues when doubles, compared in double
// precision) equals x.
bool ZEQVAL(std::span<const float> values, std::span<const double> dvalues, bool doubles, int32_t i, float x);

// to_double: the single value in from[0] becomes a double in to[0..1] (in
// the file's word order when dpswap); else the double in from[0..1] becomes
// a single value in to[0].
void ZRLDBL(bool to_double, std::span<const int32_t> from, std::span<int32_t> to, bool dpswap);

// Moves the entries of a data array by d places: d above 0 moves entries
// p .. last - d to p + d .. last (room at p); d below 0 moves entries
// p - d .. last - d to p .. last (a gap at p closed).
void ZSHENT(std::span<int32_t> data, int32_t S, int32_t p, int32_t last, int32_t d);

// ---------------------------------------------------------------------------
// Helpers shared with the reader.

// The day holding minute t after the start of base day (minute 1440 is the
// end of the base day).
int32_t krd_its_day(int32_t base, int64_t t);
// The pathname up to its last non-blank (at most 392 characters); a "/~"
// from its third character on names a pseudo-regular series, whose E part is
// replaced by its irregular block name, with pseudo = the interval in
// minutes (0 otherwise, or when the E part names no interval).
std::string krd_its_resolve(std::string_view path, int32_t& pseudo);
// The pathname with its D part replaced by the text (the parts located with
// ZPPOSN); empty when the parts cannot be located.
std::string krd_its_block_path(std::string_view path, std::string_view dpart);
// Coordinates: the double in words w, w + 1 (0-based w) in the file's word
// order, and back.
double krd_its_get_coord(std::span<const int32_t> head, std::size_t w, bool dpswap);
void krd_its_put_coord(std::span<int32_t> head, std::size_t w, double value, bool dpswap);
