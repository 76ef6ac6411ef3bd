// Compression of regular-series blocks: repeat removal, delta coding and
// packed reals, the compression header that describes them, and the lookup
// of a file's compression settings for a pathname.
//
// Header and codes are written byte by byte through the packed-byte
// accessors (support/packed.h), so whatever byte order BKDATW.IBSWAP gives
// for the file at hand, writer and reader agree. A whole value (the count
// of values, the base value) keeps its four bytes in packing order; a one-
// or two-byte code holds its least significant byte first.
//
// The header, in bytes (packed positions from 1); W = words of the repeat
// bitmap, (N + 31) / 32, with repeat removal, else 0:
//   1 "C"  2 16  3 8   4 method  5-8 N
//   9 "D" 10 16 11 13 12 delta size (as used with delta coding)
//  13 precision + 10  14 base given (1/0)  15 4  16-19 base value
//  22 "S" 23 16 24 4  25 the caller's delta size
//  26 "R" 27 16 28 length of R, low byte  29 N mod 32  30 length, high byte
//  33 .. 32+4W the repeat bitmap;  "E" at 26 + length of R
// Bytes the layout leaves open are written as zero.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Method bits: 1 repeat removal, 2 delta coding, 4 packed reals; methods 1 to
// 5 are valid (delta coding and packed reals never together).
enum KrdCompressBits : int32_t {
    kCompRepeat = 1,
    kCompDelta = 2,
    kCompPacked = 4,
};
constexpr int32_t kCompMaxMethod = 5;

// Missing values as compression sees them.
constexpr float kKrdMissing = -901.0f;      // stored missing value
constexpr float kKrdNotStored = -902.0f;    // value of a block not in the file

// Statuses of ZCMPRS and ZUNCMP (0 success).
enum KrdCompressStatus : int32_t {
    kCmpDeltaRoom = -1101,      // more values than words of data room
    kCmpDeltaPrecision = -1103, // precision outside -6 .. 6
    kCmpDeltaRange = -1104,     // 65535 steps or more from base to largest value
    kCmpDeltaBase = -1105,      // the given base makes codes negative
    kCmpDeltaCodeRoom = -1106,  // the codes do not fit in the data room
    kCmpDeltaValue = -1108,     // a value of magnitude 1.0E12 or more, or not a number
    kCmpRepeatRoom = -1201,     // the stored values do not fit in the data room
    kCmpNoValues = -1301,       // fewer than 1 value
    kCmpNoRoom = -1302,         // data room below 1
    kCmpMethod = -1303,         // method outside 1 .. 5
    kCmpHeaderRoom = -1304,     // the header does not fit in the header room
    kCmpPackedRoom = -1503,     // the packed codes do not fit in the data room
    kCmpPackedValue = -1508,    // a value that is not a number
    kUncHeaderLength = -1601,   // header length below 1
    kUncMarker = -1602,         // byte 2 is not 16
    kUncSections = -1603,       // sections not "C", "D", "S", "R", "E" in order
    kUncMethod = -1701,         // method outside 1 .. 5
    kUncValueRoom = -1702,      // more values than the value room
    kUncCount = -1703,          // number of values below 1
    kUncNoDelta = -1704,        // delta coding but byte 9 is not "D"
    kUncDataRoom = -1705,       // the header asks for more data than the data room
    kUncDeltaSize = -2001,      // delta size outside 1 .. 4
    kUncDeltaCount = -2002,     // no delta code to decode
    kUncFirst = -2101,          // first element below 1
    kUncRepeatCount = -2201,    // no stored values
    kUncBitmap = -2204,         // header shorter than the bitmap's words
    kUncPackedCount = -2301,    // no packed code to decode
};

// Compresses values(1..N) into data and header. The rooms are in words and
// are also limited by the spans' sizes; the values are not changed.
//   base: in, the caller's base when base_given; out, with delta coding and
//     no base given, the block's smallest value (rounded to the precision).
//   delta_size: in, 0 to choose, 1 or 2 for at least that many bytes; out,
//     with delta coding, the size used.
// status 0 or a KrdCompressStatus; nothing is written for -1301 .. -1304.
void ZCMPRS(std::span<const float> values, int32_t N, int32_t method, float& base, bool base_given,
            int32_t& delta_size, int32_t precision, std::span<int32_t> data, int32_t& data_length,
            int32_t data_room, std::span<int32_t> header, int32_t& NCHEAD, int32_t header_room,
            int32_t& status);

// Returns in values(1..nvals) the values that header(1..NCHEAD) and
// data(1..data_length) describe; data is used as work space and may be
// overwritten. first: 1 for a whole block (packed codes are read from byte
// (first - 1) x 2 + 1). With repeat removal data_length becomes the
// bitmap's words plus one. status 0 or a KrdCompressStatus.
void ZUNCMP(std::span<float> values, int32_t value_room, int32_t first, int32_t& nvals,
            std::span<int32_t> data, int32_t& data_length, int32_t data_room,
            std::span<const int32_t> header, int32_t NCHEAD, int32_t& status);

// The two-byte packed real of v: 1001 zero, 1002/1003 +/-1.0E-37 (too
// small), 1004/1005 +/-1.0E37 (too large), else sign x 32768 + k x 1024 + m
// for m x 10**(k - 15), three significant digits (two below 1). A value that
// is not a number gives 0, a code that carries no value.
int32_t ZR2PAK(float v);

// The real of a packed code; a code below 1024 other than 1001 .. 1005
// leaves value as it was.
void ZR2UNP(int32_t code, float& value);

// The file's compression settings for a pathname given as its six parts A
// to F (blank-padded texts): method 0 when no entry of the file's compression-information record
// applies; otherwise the method and, for methods 2 and 3, the precision, the
// two-byte flag and (when the entry gives one) the base value with
// base_given on. Other outputs keep their values. A precision of -99 on
// entry compares the patterns literally and returns the matching entry's
// position in `precision`. Keeps a 75-word cache of the record in IFLTAB
// words 307 to 381 (word 307 = 0: empty).
void ZGETCI(std::span<int32_t> IFLTAB, std::string_view A, std::string_view B, std::string_view C,
            std::string_view D, std::string_view E, std::string_view F, int32_t& method, float& base,
            bool& base_given, bool& two_byte, int32_t& precision);
