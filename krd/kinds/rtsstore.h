// Storing regular-interval time series: the values of a span are cut into
// calendar blocks (blockcal.h), merged into the blocks already stored
// (movbk.h), compressed on request (compress.h) and written as one record
// per block.
//
// The regular block record (data type 100 single, 105 double):
//   pathname  the series' A, B, C, E and F parts, the E part the interval's
//             standard name, the D part the block start ("01JAN1900");
//   internal header, 24 words: 1 time offset (minutes after the standard
//             times), 2-3 units, 4-5 type (8 characters each), 6 time-zone
//             number (-1 none), 7-12 time-zone text (24 characters), 13-18
//             three coordinates (doubles, in the file's double word order),
//             19-24 six coordinate descriptors;
//   compression header (compressed blocks only), user header, and the data
//             of the block's N values: single N words; single with flags 2N
//             (value and flag alternating); double 2N; double with flags 3N
//             (all values, then all flags); compressed, the compressed words
//             of N single values. Doubles are in the file's double word order.
//   INFO words set through the writer's settings: data type, logical count
//             N, series word = compression method (0 none), quality-flag
//             indicator 1 when flags are stored.
// Positions of a block the values do not cover hold -901.0 (flag 0).
//
// The time pattern record (data type 101): D part beginning "TS-", internal
// header of 5 words (1: 0, 2-3 units, 4-5 type), the user header and the
// values in single precision.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/fixtext.h"

// Data types of the records.
constexpr int32_t kRtsSingle = 100;
constexpr int32_t kRtsDouble = 105;
constexpr int32_t kRtsPattern = 101;
// Words of the internal header of a regular block and of a pattern.
constexpr int32_t kRtsHeadWords = 24;
constexpr int32_t kRtsPatternHeadWords = 5;
// Character positions (from 1) and lengths of the texts of an internal
// header: units (words 2-3), type (words 4-5), time-zone text (words 7-12).
constexpr int kRtsUnitsChar = 5;
constexpr int kRtsTypeChar = 13;
constexpr int kRtsZoneChar = 25;
constexpr int kRtsUnitsLength = 8;
constexpr int kRtsTypeLength = 8;
constexpr int kRtsZoneLength = 24;
// Words of the compression-header area.
constexpr int32_t kRtsCompHeadWords = 300;

// Statuses of ZSRTSX (0 stored).
enum ZsrtsStatus : int32_t {
    kStoreNoValues = 11,      // NVALS below 1
    kStoreInterval = 12,      // E part not a regular interval of the table
    kStoreDate = 15,          // bad date or time, block date not formed
    kStoreMemory = 16,        // a stored uncompressed block of more than 50000 words
    kStorePath = 24,          // bad pathname
    kStoreReadOnly = 30,      // file read-only; pattern given in double precision
    kStoreScheme = 51,        // method above 5; stored block cannot be uncompressed
    kStorePrecision = 52,     // delta-coding precision outside -6 .. 6
    // 21 and 22 (KrdMergeStatus): a merge failure, a failed in-place update
    // (21), or a stored block of a different type (22).
    // Other values: the library error code of the file's error word.
};

// Write plans of the regular store (any other value acts like 2).
enum ZsrtsPlan : int32_t {
    kRtsReplace = 0,       // new values replace stored ones, missing ones too
    kRtsFillMissing = 1,   // store a value only where the stored one is missing
    kRtsReplaceRead = 2,   // like 0, always reading and merging the stored block
    kRtsDropMissing = 3,   // like 2; all-missing blocks are not written / deleted
    kRtsKeepMissing = 4,   // a new missing value does not replace the stored one
};

// Stores NVALS values of a regular series under the pathname, the first at
// the date ("01JAN2000") and time ("HHMM" or "HH:MM"; "0000" is 24:00 of the
// day before; a time between two standard times moves to the next one and
// is kept as the series' time offset). Single values (values), or doubles
// (dvalues) when doubles_given; quality flags when flags_given. units and
// type: their first 8 characters. uhead(1..NUHEAD) is the user header;
// NUHEAD -1 keeps the stored one of an existing block. coords(1..min(3,
// ncoords)) and descr(1..min(6, ndescr)) go to the internal header. IPLAN:
// a ZsrtsPlan. JCOMP 0..5: compression method (0: the stored block's, else
// the file's setting for the pathname); base, base_given, two_byte and
// precision are the delta-coding settings. A D part beginning "TS-" stores
// a time pattern (ZSTPAT) instead. status: 0 or a ZsrtsStatus. The store
// is one update of the file (ZMULTU): its blocks reach the file when it
// ends, and then each block written is named in the write log (level 3);
// stop signals wait for its end (support/units.h). A store that fails at
// any block writes none of them (the update is dropped whole and the root
// copy read again, krd_update_dropped). A block whose logical count is not
// the number of values of its period is the damaged-file error (11).
void ZSRTSX(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
            int32_t NVALS, bool doubles_given, std::span<const float> values, std::span<const double> dvalues,
            std::span<const int32_t> flags, bool flags_given, std::string_view units, std::string_view type,
            std::span<const int32_t> uhead, int32_t NUHEAD, std::span<const double> coords, int32_t ncoords,
            std::span<const int32_t> descr, int32_t ndescr, int32_t IPLAN, int32_t JCOMP, float base,
            bool base_given, bool two_byte, int32_t precision, int32_t& status);

// ZSRTSX with single values and no coordinates or descriptors.
void ZSRTS(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
           int32_t NVALS, std::span<const float> values, std::span<const int32_t> flags, bool flags_given,
           std::string_view units, std::string_view type, std::span<const int32_t> uhead, int32_t NUHEAD,
           int32_t IPLAN, int32_t JCOMP, float base, bool base_given, bool two_byte, int32_t precision,
           int32_t& status);

// ZSRTS without flags, keeping the stored user header, with the file's
// compression settings.
void ZSRTSP(std::span<int32_t> IFLTAB, std::string_view path, std::string_view date, std::string_view time,
            int32_t NVALS, std::span<const float> values, std::string_view units, std::string_view type,
            int32_t IPLAN, int32_t& status);

// Writes a time pattern record (type 101) through ZWRITX with the write plan
// (ZwritxPlan); NUHEAD below 0 counts as 0. status: ZWRITX's.
void ZSTPAT(std::span<int32_t> IFLTAB, std::string_view path, std::span<const float> values, int32_t NVALS,
            std::string_view units, std::string_view type, std::span<const int32_t> uhead, int32_t NUHEAD,
            int32_t IPLAN, int32_t& status);

// ---------------------------------------------------------------------------
// Pieces of the block record shared by the store and the reader (rtsread.h).

// The six parts of a series pathname, as split, with their lengths.
struct RtsParts {
    std::array<FixedText<64>, 6> part;
    std::array<int32_t, 6> length{};
    std::string_view text(int k) const {  // part k (0 = A .. 5 = F), up to its length
        return part[static_cast<std::size_t>(k)].view().substr(0, static_cast<std::size_t>(length[static_cast<std::size_t>(k)]));
    }
};

// True when path(1..NBLAST) has 2 to the longest allowed characters, begins
// with "/" and splits into six parts.
bool krd_rts_split(std::string_view path, RtsParts& parts);

// Start of a span from a date and a time text, moved forward to the next
// standard time of the interval. Returns 0; 1 bad date; 2 bad time (minutes
// below 0 or above 1440; "0000" is 24:00 of the day before). offset: minutes
// by which the given time lay after the standard time before it.
int krd_rts_start(std::string_view date, std::string_view time, int32_t interval, int32_t& day,
                  int32_t& minutes, int32_t& offset);

// The block date text (style 104) of year, month, day; false when it cannot
// be formed.
bool krd_rts_block_date(int32_t year, int32_t month, int32_t day, FixedText<12>& text);

// Day number from which weekly positions count: the Sunday on or before the
// day (other intervals: the day itself).
int32_t krd_rts_base_day(int32_t day, int32_t interval);

// An error report of the series routines: an empty line, the title, the
// detail lines (none when empty), " Pathname: " and the pathname, an empty
// line; with path_first the pathname line comes before the details.
void krd_rts_error(std::string_view title, std::span<const std::string> detail, std::string_view path,
                   bool path_first = false);

// Exchanges the halves of the doubles in words(1..count) when the file keeps
// them in the other order.
void krd_rts_double_order(std::span<int32_t> IFLTAB, std::span<int32_t> words, int32_t count);

// Words (1..) of an internal header: characters first..first+n-1 as a text,
// and a text into them (blank-padded to n), in the file's packing order.
void krd_rts_get_text(std::span<int32_t> IFLTAB, std::span<const int32_t> head, int first, int n, std::span<char> text);
void krd_rts_put_text(std::span<int32_t> IFLTAB, std::span<int32_t> head, int first, int n, std::string_view text);
