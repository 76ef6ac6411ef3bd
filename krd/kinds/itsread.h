// Retrieving irregular-interval time series from the calendar blocks that
// the store writes (itsstore.h): every value of a time window in ascending
// time, optionally with the last value before the window and the first one
// after it; or one record whole (a time pattern, or the block the pathname
// names).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Statuses of ZRITSX besides 0 (any other value is the library's status
// from a read, with no values returned).
enum ZritsStatus : int32_t {
    kItsRoomExceeded = 1,   // more values than the room: the first KVALS returned
    kItsNone = 4,           // no values (no block found, or none in the window)
    kItsNotIrregularData = 20,  // a block of a data type other than 110 and 115
    kItsBlockTooLarge = 21,     // a block larger than the work area
    kItsBadPath = 24,           // the pathname is not that of an irregular series
};

// INFLAG of ZRITSX (any other value counts as none).
enum ZritsNeighbours : int32_t {
    kItsNoNeighbours = 0,
    kItsPrevious = 1,  // also the last value before the window
    kItsNext = 2,      // also the first value after it
    kItsBoth = 3,
};

// ISTIME that reads the block the pathname names, D part included.
constexpr int32_t kItsWholeBlock = -2;

// Reads the values from day JULS minute ISTIME to day JULE minute IETIME
// (both ends included) into times, values (dvalues when doubles) and, when
// flags_wanted, flags (0 for values of blocks without flags). Times are
// minutes after the start of day IBDATE: JULS, or the start of the block that
// gave the value before the window. KVALS is held to the arrays' sizes.
// double_found: the last block read holds doubles. units and type: the
// series' (8 characters, blank-padded). uhead: the last block's user header
// (at most KUHEAD words, NUHEAD delivered). coords (3) and descr (6): the
// header's coordinates and descriptors; coords_found when one is not 0. A
// pathname whose D part begins "TS-" reads a time pattern; ISTIME
// kItsWholeBlock reads the named record whole. status: in, -1 suppresses the
// room-exceeded warning; out, 0 or a ZritsStatus.
void ZRITSX(std::span<int32_t> IFLTAB, std::string_view path, int32_t JULS, int32_t ISTIME, int32_t JULE,
            int32_t IETIME, bool doubles, bool& double_found, std::span<int32_t> times, std::span<float> values,
            std::span<double> dvalues, int32_t KVALS, int32_t& nvals, int32_t& IBDATE, std::span<int32_t> flags,
            bool flags_wanted, bool& flags_found, std::span<char> units, std::span<char> type,
            std::span<int32_t> uhead, int32_t KUHEAD, int32_t& NUHEAD, std::span<double> coords,
            std::span<int32_t> descr, bool& coords_found, int32_t INFLAG, int32_t& status);

// ZRITSX of single values, without coordinates.
void ZRITS(std::span<int32_t> IFLTAB, std::string_view path, int32_t JULS, int32_t ISTIME, int32_t JULE,
           int32_t IETIME, std::span<int32_t> times, std::span<float> values, int32_t KVALS, int32_t& nvals,
           int32_t& IBDATE, std::span<int32_t> flags, bool flags_wanted, bool& flags_found, std::span<char> units,
           std::span<char> type, std::span<int32_t> uhead, int32_t KUHEAD, int32_t& NUHEAD, int32_t INFLAG,
           int32_t& status);
