// The block calendar of time series: which calendar period (day, month,
// year, decade or century) one stored block covers, stepping from one block
// start to the next, and the comparison of two times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Block kinds. A negative kind given to ZBLKNX steps backwards.
enum KrdBlockKind : int32_t {
    kBlockNone = -1,  // ZIRKND: the E part names no block kind
    kBlockDay = 1,
    kBlockMonth = 2,
    kBlockYear = 3,
    kBlockDecade = 4,
    kBlockCentury = 5,
};

// Files whose version code (IFLTAB word 2) is below this keep 15-, 20- and
// 30-minute series in day blocks; newer files keep them in month blocks.
constexpr int32_t kKrdMonthBlockVersion = 7300;

// Kind and start (year, month, day) of the regular block holding the day for
// an interval of `interval` minutes in a file of version code `version`. The
// caller forms the start's day number from year, month and day.
void ZBLKST(int32_t daynum, int32_t interval, int32_t& year, int32_t& month, int32_t& day,
            int32_t& kind, int32_t version);

// Moves the date by one period of the kind: forwards for a positive kind,
// backwards for a negative one; daynum = the new date's day number. A kind
// whose absolute value is not 1 to 5 changes nothing. Month, year, decade and
// century steps keep the day of the month (block starts have day 1).
void ZBLKNX(int32_t kind, int32_t& daynum, int32_t& year, int32_t& month, int32_t& day);

// The regular blocks of one series from a first block on, as a reader walks
// them: each block's start (year, month, day), its day number
// (calendar_day's) and its date text, the D part of its pathname
// (calendar_text's style 104, such as "01JAN1900", "01JAN0050"). Each block
// is formed from the one before by stepping the date, the day number and the
// text's characters; for years up to 100 and years the text cannot hold the
// block is formed afresh, with ZBLKNX, calendar_day and calendar_text.
class KrdBlockSteps {
public:
    // The block of the kind (ZBLKST's) starting at year, month, day.
    KrdBlockSteps(int32_t kind, int32_t year, int32_t month, int32_t day);
    // Steps to the next block (ZBLKNX forwards); returns the day number
    // that ZBLKNX gives for it.
    int32_t next();

    int32_t year() const { return year_; }
    int32_t month() const { return month_; }
    int32_t day() const { return day_; }
    int32_t daynum() const { return daynum_; }
    // The date text up to its last character; false when the date cannot be
    // written (the text is then blank).
    bool text_formed() const { return formed_; }
    std::string_view text() const { return std::string_view(text_.data(), length_); }

private:
    void form();
    void add_to_year_text(int32_t years);

    int32_t kind_;
    int32_t year_, month_, day_;
    int32_t daynum_ = 0;
    std::array<char, 12> text_{};
    std::size_t length_ = 0;
    bool formed_ = false;
};

// Kind and start of the irregular block holding the day for the E part
// ("IR-DAY" .. "IR-CENTURY" by their first six characters, exact case; or
// "~" and a regular interval), with the file's initial capacity of that kind
// (root word 45 + kind) and its growth step (root word 45). An E part naming
// no kind gives kind -1, the day itself as the date, and leaves the two
// capacity outputs unchanged.
void ZIRKND(std::span<int32_t> IFLTAB, int32_t daynum, std::string_view epart, int32_t& year,
            int32_t& month, int32_t& day, int32_t& kind, int32_t& initial, int32_t& growth);

// -1 when time 1 is earlier than time 2, 0 when equal, 1 when later. Minutes
// outside 1 .. 1440 are normalised first (minute 0 is 1440 of the day before).
int32_t ZCMPDT(int32_t day1, int32_t minutes1, int32_t day2, int32_t minutes2);
