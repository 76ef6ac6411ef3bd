// Paired data: a table of NCURVE curves over one set of NORD ordinates,
// stored as one record of data type 200 (single precision) or 205 (double).
//
// Internal header (NIHEAD words; texts packed, first 8 characters):
//   1 NORD, 2 NCURVE, 3 IHORIZ (2 kept, any other value stored as 1),
//   4-5 units of the ordinates, 6-7 their type, 8-9 units of the curve
//   values, 10-11 their type;
//   with labels: 12 .. 11 + 3 NCURVE the first 12 characters of each curve's
//   label; when a label is longer than 12 characters, word 12 + 3 NCURVE
//   holds W, the words per label, followed by every label in full (its first
//   100 characters) in W words each.
// Data: the NORD ordinates, then the NORD values of curve 1, of curve 2, ...
// in single precision, or doubles in the file's double word order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Data types.
constexpr int32_t kPairedSingle = 200;
constexpr int32_t kPairedDouble = 205;
// Limits.
constexpr int32_t kPairedMaxCurves = 100;
constexpr int32_t kPairedHeadWords = 10020;   // the header area
constexpr int32_t kPairedWorkWords = 100000;  // the work buffer
constexpr int32_t kPairedLabelChars = 100;    // characters of a label stored

// Write plans of ZSPD besides those of ZWRITX (0 new or overwrite, 1 new
// only, 2 existing only).
enum ZspdPlan : int32_t {
    kPairedCreate = 10,  // create the record: ordinates, zero curves, blank labels
    kPairedCurve = 11,   // fill in curve NCURVE of a record made with plan 10
};

// Statuses of ZSPD and ZRPD besides 0 and the statuses of ZWRITX (-1, -2,
// -10, -11, -12) and the file's status word.
enum ZpdStatus : int32_t {
    kPairedTooSmall = 1,        // ZRPD: the values did not fit KVALS
    kPairedNotFound = -1,       // ZRPD: no record; ZSPD plans 10 and 11: not found again
    kPairedBadOrdinates = -4,   // NORD below 1; plan 11: NORD differs from the stored one
    kPairedBadCurves = -5,      // NCURVE outside 1..100; plan 10: more than 100000 data
                                // words or a label header too long; plan 11: curve
                                // outside 1..stored NCURVE, or another precision
    kPairedNotPaired = 20,      // ZRPD: the record is not paired data
};

// Stores the table: values (dvalues when doubles) hold (NCURVE + 1) x NORD
// values, ordinates first. labels (one per curve, first 100 characters) when
// label_flag. uhead(1..NUHEAD) is the user header. IPLAN: a ZspdPlan or a
// plan of ZWRITX; with kPairedCurve, NCURVE is the curve to fill and values
// hold its NORD values (labels[0] its label).
void ZSPD(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t NCURVE, int32_t IHORIZ,
          std::string_view units_ord, std::string_view type_ord, std::string_view units_val,
          std::string_view type_val, std::span<const float> values, std::span<const double> dvalues, bool doubles,
          std::span<const std::string_view> labels, bool label_flag, std::span<int32_t> uhead, int32_t NUHEAD,
          int32_t IPLAN, int32_t& status);

// Retrieves the table into values (dvalues when doubles; stored values of
// the other precision are converted): at most KVALS values (held to the
// array), NVALS delivered. Labels into labels (at most KLABEL, each cut or
// blank-padded); label_flag when labels were found. The user header into
// uhead (room KUHEAD), NUHEAD delivered. status 0 or a ZpdStatus.
void ZRPD(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NORD, int32_t& NCURVE, int32_t& IHORIZ,
          std::span<char> units_ord, std::span<char> type_ord, std::span<char> units_val, std::span<char> type_val,
          std::span<float> values, std::span<double> dvalues, bool doubles, int32_t KVALS, int32_t& NVALS,
          std::span<const std::span<char>> labels, int32_t KLABEL, bool& label_flag, std::span<int32_t> uhead,
          int32_t KUHEAD, int32_t& NUHEAD, int32_t& status);

// ZSPD in single precision.
void ZSPDSP(std::span<int32_t> IFLTAB, std::string_view path, int32_t NORD, int32_t NCURVE, int32_t IHORIZ,
            std::string_view units_ord, std::string_view type_ord, std::string_view units_val,
            std::string_view type_val, std::span<const float> values, std::span<const std::string_view> labels,
            bool label_flag, std::span<int32_t> uhead, int32_t NUHEAD, int32_t IPLAN, int32_t& status);

// ZRPD in single precision.
void ZRPDSP(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NORD, int32_t& NCURVE, int32_t& IHORIZ,
            std::span<char> units_ord, std::span<char> type_ord, std::span<char> units_val,
            std::span<char> type_val, std::span<float> values, int32_t KVALS, int32_t& NVALS,
            std::span<const std::span<char>> labels, int32_t KLABEL, bool& label_flag, std::span<int32_t> uhead,
            int32_t KUHEAD, int32_t& NUHEAD, int32_t& status);

// ZSPDSP in the older argument order (units of both axes, then types), the
// pathname cut to NPATH, labels given when nlabels is above 0, no user
// header. The arguments the older order carried but never read are left out.
void ZSPDLB(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t NORD, int32_t NCURVE,
            int32_t IHORIZ, std::string_view units_ord, std::string_view units_val, std::string_view type_ord,
            std::string_view type_val, std::span<const std::string_view> labels, int32_t nlabels,
            std::span<const float> values, int32_t IPLAN, int32_t& status);

// ZRPDSP in the older argument order, no user header. nlabels: NCURVE when
// labels were found, else 0; unchanged when the status is not 0.
void ZRPDLB(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, int32_t& NORD, int32_t& NCURVE,
            int32_t& IHORIZ, std::span<char> units_ord, std::span<char> units_val, std::span<char> type_ord,
            std::span<char> type_val, std::span<const std::span<char>> labels, int32_t KLABEL, int32_t& nlabels,
            std::span<float> values, int32_t KVALS, int32_t& NVALS, int32_t& status);
