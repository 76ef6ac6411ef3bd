// Retrieving regular-interval time series: the blocks a span covers
// (blockcal.h) are read one by one and their values placed in the caller's
// arrays, uncompressed (compress.h) or converted in precision as needed.
// Blocks that are not in the file give -902.0 (flag 0) instead of failing.
// The block record is described in rtsstore.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Statuses of ZRRTSX (and ZRRTS). 0 to 5 are conditions, the rest failures.
enum ZrrtsStatus : int32_t {
    kReadSomeMissing = 1,   // some returned values are the stored missing value -901.0
    kReadBlocksMissing = 2, // some blocks are not in the file (their values -902.0)
    kReadBoth = 3,          // 1 and 2
    kReadAllMissing = 4,    // no returned value other than -901.0 or -902.0
    kReadNoBlock = 5,       // no block found; pattern record not found
    kReadNoValues = 11,     // number wanted below 1
    kReadInterval = 12,     // E part too short or not a regular interval
    kReadDate = 15,         // bad start date or time, block date not formed, start before a block
    kReadNotSeries = 20,    // the record is not a regular series (type not 100 or 105)
    kReadPath = 24,         // bad pathname; single-block mode and a D part that is not a date
    kReadUncompress = 53,   // uncompression failed
    kReadMemory = 54,       // a block too large for the work areas
    // Other values: the library error code of the file's error word.
};

// Reads `wanted` values of a regular series. A date text longer than 4
// characters selects window mode: the span starts at the date and time
// ("HHMM" or "HH:MM"; "0000" is 24:00 of the day before; a time between two
// standard times moves to the next one). Otherwise the one block that the D
// part names is read from that date on (single-block mode). A D part
// beginning "TS-" reads a time pattern. The D part is upper-cased in place.
// Values go to values (or dvalues when doubles_wanted) from position 1, with
// their flags when flags_wanted; NVALS = the number of values placed. The
// arrays must hold `wanted` values. From the last block found: stored_double,
// flags_read, units, type (blank-padded), time offset, JCOMP (compression
// method of the last compressed block), coords (3) and descr (6) with
// coords_present, and the time zone ("ZONE" inquiry). uhead receives up to
// kuhead words of the user header; nuhead = the words read. status: -1 on
// entry silences the read log; on return a ZrrtsStatus or 0.
void ZRRTSX(std::span<int32_t> IFLTAB, std::span<char> path, std::string_view date, std::string_view time,
            int32_t wanted, int32_t& NVALS, bool doubles_wanted, bool& stored_double, std::span<float> values,
            std::span<double> dvalues, std::span<int32_t> flags, bool flags_wanted, bool& flags_read,
            std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
            int32_t& offset, int32_t& JCOMP, std::span<double> coords, std::span<int32_t> descr,
            bool& coords_present, int32_t& status);

// ZRRTSX in single precision without coordinates: NVALS is the number
// wanted on entry and the number placed on return.
void ZRRTS(std::span<int32_t> IFLTAB, std::span<char> path, std::string_view date, std::string_view time,
           int32_t& NVALS, std::span<float> values, std::span<int32_t> flags, bool flags_wanted, bool& flags_read,
           std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
           int32_t& offset, int32_t& JCOMP, int32_t& status);

// Places the values of one block: positions NSTART.. of the arrays get the
// block's values from the span start (JULS, ISTIME) on, block positions
// counted from 00:00 of JULSD; at most up to NVALS and the block's NLDATA
// values (NDATA stored words). With found false they get -902.0 (flag 0).
// A found block is read through the INFO block left in KRDWRK.info. NSTART
// advances past the values placed. status: 0, 15 (start before the block),
// 53, 54, 11 (a block whose stored words do not hold its values), or the
// file's error word (NSTART then unchanged).
void ZRRTSB(std::span<int32_t> IFLTAB, int32_t JULS, int32_t ISTIME, int32_t interval, int32_t JULSD,
            int32_t& NSTART, int32_t NLDATA, int32_t NDATA, int32_t NVALS, bool doubles_wanted, bool stored_double,
            std::span<float> values, std::span<double> dvalues, std::span<int32_t> flags, bool flags_stored,
            bool flags_wanted, int32_t& JCOMP, bool found, int32_t& status);

// Reads a time pattern record: up to `number` values (held to the array),
// number = the values read; units and type from its internal header; up to
// kuhead words of user header, nuhead = the words read. status 0, 5 not
// found, or the file's error word.
void ZRD2TX(std::span<int32_t> IFLTAB, std::string_view path, std::span<float> values, int32_t& number,
            std::span<char> units, std::span<char> type, std::span<int32_t> uhead, int32_t kuhead, int32_t& nuhead,
            int32_t& status);

// Copies count words of source to destination (held to both sizes); nothing
// for a count of 0 or less.
void ZWCOPY(std::span<const int32_t> source, std::span<int32_t> destination, int32_t count);
