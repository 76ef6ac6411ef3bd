/*
 * Stores tables of paired data and checks what comes back: status, values, units, labels and
 * messages. The values lie as nord ordinates followed by nord values for each curve, so a full
 * table takes nord * (ncurve + 1) of them. The put helpers write a whole table or, by the plan
 * argument, only part of one; get reads it back into a Table_, and shape looks at the stored
 * header. Words of the shared work area KRDWRK are meaningful only after ZRDINF has run for the
 * record in question. The last test also compares words on disk, which needs the file closed
 * first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "krd/kinds/itsstore.h"
#include "krd/kinds/paired.h"
#include "krd/store/directory_fixture.h"
#include "krd/store/lookup.h"
#include "krd/store/recio.h"

using ::testing::ElementsAre;

namespace {

using dirtest::Table;

// Labels read back: texts of 24 characters.
struct Labels {
    // The spans point into the strings of text, so text must not grow or be replaced once they are
    // made, and a copy of the struct would still point at the original's strings. The '#' fill
    // tells a slot the read left alone from one it filled with blanks.
    explicit Labels(std::size_t n, std::size_t len = 24) : text(n, std::string(len, '#')) {
        for (auto& s : text) spans.emplace_back(s.data(), s.size());
    }
    std::vector<std::string> text;
    std::vector<std::span<char>> spans;
};

// What ZRPD returned.
struct Table_ {
    // The counts are what the read reports, not what the caller asked for; get cuts the arrays to
    // nvals.
    int32_t nord = 0, ncurve = 0, ihoriz = 0, nvals = 0, nuhead = 0, status = 0;
    std::vector<float> values;
    std::vector<double> dvalues;
    std::string units_ord, type_ord, units_val, type_val;
    std::vector<std::string> labels;
    bool label_flag = false;
};

class PairedTest : public dirtest::DirectoryTest {
protected:
    // Stores single precision values with ihoriz 1 and a two-word user header. Under kPairedCurve,
    // ncurve is the number of the curve to fill and v holds that curve alone; under kPairedCreate
    // the tests pass only the ordinates. A list of blank labels still counts as labels given,
    // because the flag looks at the list and not at the texts.
    static int32_t put(Table& t, std::string_view path, int32_t nord, int32_t ncurve, const std::vector<float>& v,
                       const std::vector<std::string_view>& labels = {}, int32_t plan = 0) {
        // No expected status is -99, so a call that leaves the status unset cannot pass for
        // success.
        int32_t status = -99;
        std::vector<int32_t> uhead{11, 22};
        ZSPDSP(t, path, nord, ncurve, 1, "FEET", "STAGE", "CFS", "FLOW", v, labels, !labels.empty(), uhead, 2, plan,
               status);
        return status;
    }
    // The double precision counterpart of put: the float list stays empty and the flag after v
    // selects the doubles. It stores ihoriz 2 and no user header, so a read can tell the two
    // helpers' records apart.
    static int32_t put_doubles(Table& t, std::string_view path, int32_t nord, int32_t ncurve,
                               const std::vector<double>& v, const std::vector<std::string_view>& labels = {},
                               int32_t plan = 0) {
        int32_t status = -99;
        ZSPD(t, path, nord, ncurve, 2, "FEET", "STAGE", "CFS", "FLOW", {}, v, true, labels, !labels.empty(), {}, 0, plan,
             status);
        return status;
    }
    // Reads with room for kvals values and klabel labels. ZRPD is handed both arrays, and doubles
    // chooses the precision asked for; only the matching array is worth comparing afterwards.
    static Table_ get(Table& t, std::string_view path, int32_t kvals, bool doubles = false, int32_t klabel = 10) {
        Table_ r;
        r.values.assign(static_cast<std::size_t>(kvals), -1.0f);
        r.dvalues.assign(static_cast<std::size_t>(kvals), -1.0);
        Labels labels(static_cast<std::size_t>(klabel));
        FixedText<8> uo, to, uv, tv;
        std::vector<int32_t> uhead(10, 0);
        ZRPD(t, path, r.nord, r.ncurve, r.ihoriz, uo.span(), to.span(), uv.span(), tv.span(), r.values, r.dvalues,
             doubles, kvals, r.nvals, labels.spans, klabel, r.label_flag, uhead, 10, r.nuhead, r.status);
        // A negative count would turn into a huge size in the cast, so it is held at zero. When
        // the room is too small, nvals is the number delivered, and the array keeps just those
        // values.
        r.values.resize(static_cast<std::size_t>(std::max(r.nvals, 0)));
        r.dvalues.resize(static_cast<std::size_t>(std::max(r.nvals, 0)));
        r.units_ord = uo.str();
        r.type_ord = to.str();
        r.units_val = uv.str();
        r.type_val = tv.str();
        // For an all-blank label find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // result is an empty string. Only blanks are trimmed; leftover '#' fill would stay
        // visible.
        for (const auto& s : labels.text) r.labels.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        return r;
    }
    // Stored internal header length and data type of a record.
    static std::pair<int32_t, int32_t> shape(Table& t, std::string_view path) {
        int32_t nuh = 0, nd = 0, st = 0;
        // Fills the work area that the return statement reads, so no other record call may come
        // between the two.
        ZRDINF(t, path, nuh, nd, st);
        EXPECT_EQ(st, 0);
        return {krd_info_word(KRDWRK.NPW + INF_NIHEAD), krd_info_word(KRDWRK.NPW + INF_DTYPE)};
    }

    // Turns a new, empty file into one written on a machine of the other byte
    // order: every word reversed except the texts of the root section.
    void make_foreign(std::string_view name) {
        Table& t = open(name);
        close(t);
        const std::string file = file_name(name) + ".krd";
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // Goes by whole 4-byte words; a shorter tail would be left as it is.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            // Word numbers start at 1 and begin again after 128 words: byte 16 is word 5, byte 512
            // is word 1 again. The test i / 4 < 128 below therefore keeps the text exception to
            // the first 128 words.
            const std::size_t word = (i / 4) % 128 + 1;
            const bool text = i / 4 < 128 && (word == 1 || word == 5 || (word >= 8 && word <= 13));
            if (!text) std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before a test opens it again.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(PairedTest, SinglePrecisionTableAndTooSmallRoom) {
    Table& t = open("single");
    // Three ordinates, then two curves of three values: 3 * (2 + 1) = 9.
    const std::vector<float> v{1, 2, 3, 10, 20, 30, 100, 200, 300};
    ASSERT_EQ(put(t, "/A/B/RATING///F/", 3, 2, v), 0);
    // Without labels the internal header is 11 words long; the label test measures its lengths
    // against this.
    EXPECT_EQ(shape(t, "/A/B/RATING///F/"), std::make_pair(11, kPairedSingle));
    Table_ r = get(t, "/A/B/RATING///F/", 9);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, v);
    EXPECT_EQ(r.nord, 3);
    EXPECT_EQ(r.ncurve, 2);
    EXPECT_EQ(r.ihoriz, 1);
    EXPECT_EQ(r.units_ord, "FEET    ");
    EXPECT_EQ(r.type_ord, "STAGE   ");
    EXPECT_EQ(r.units_val, "CFS     ");
    EXPECT_EQ(r.type_val, "FLOW    ");
    EXPECT_FALSE(r.label_flag);
    EXPECT_EQ(r.nuhead, 2);
    // Room for 6 of 9 values: the read reports the shortage yet still delivers the ordinates and
    // the first curve.
    r = get(t, "/A/B/RATING///F/", 6);
    EXPECT_EQ(r.status, kPairedTooSmall);
    EXPECT_EQ(r.values, std::vector<float>(v.begin(), v.begin() + 6));
}

TEST_F(PairedTest, CountsAreChecked) {
    struct Case {
        int32_t nord, ncurve, status;
        std::string_view message;
    };
    const std::array<Case, 4> cases{{
        {2, 100, 0, ""},
        {2, 101, kPairedBadCurves, " *** ERROR:  zspd;  The Number of Curves is Greater than 100 ***"},
        {2, 0, kPairedBadCurves, " *** ERROR:  ZSPD;  The Number of Curves is Less than One ***"},
        {0, 2, kPairedBadOrdinates, " *** ERROR:  zspd;  The Number of Ordinates is Less than One ***"},
    }};
    Table& t = open("counts");
    // Enough for the largest accepted case, 2 * (100 + 1) = 202. The case of 101 curves would need
    // 204, so it relies on the count being refused before the values are used.
    const std::vector<float> v(202, 1.0f);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ncurve);
        // A path of its own for each case, so that find below tells whether this very call left a
        // record.
        const std::string path = "/A/B/C" + std::to_string(k++) + "///F/";
        EXPECT_EQ(put(t, path, c.nord, c.ncurve, v), c.status);
        EXPECT_EQ(find(t, path), c.status == 0);
        if (!c.message.empty()) {
            EXPECT_TRUE(any_line_has(messages(), c.message));
        }
    }
}

TEST_F(PairedTest, Labels) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> labels;
        int32_t nihead;
        bool flag;
        std::vector<std::string> want;
    };
    // Two short labels add 6 words to the 11 of a bare header, giving 17. Blank labels take the
    // same room but read back with the flag off. A label of 20 characters makes the header grow to
    // 28 words.
    const std::vector<Case> cases{
        {"short", {"A", "B"}, 17, true, {"A", "B"}},
        {"blank", {"", "  "}, 17, false, {"", ""}},
        {"long", {"TWENTY CHARACTERS 20", "B"}, 28, true, {"TWENTY CHARACTERS 20", "B"}},
    };
    Table& t = open("labels");
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/A/B/L" + std::to_string(k++) + "///F/";
        ASSERT_EQ(put(t, path, 2, 2, std::vector<float>(6, 1.0f), c.labels), 0);
        EXPECT_EQ(shape(t, path).first, c.nihead);
        const Table_ r = get(t, path, 6);
        EXPECT_EQ(r.label_flag, c.flag);
        // get offers ten slots and the record has two labels, so only the first two are compared.
        EXPECT_EQ(std::vector<std::string>(r.labels.begin(), r.labels.begin() + 2), c.want);
    }
    // A room for one label of three stored.
    ASSERT_EQ(put(t, "/A/B/CUT///F/", 1, 3, std::vector<float>(4, 1.0f), {"X", "Y", "Z"}), 0);
    const Table_ r = get(t, "/A/B/CUT///F/", 4, false, 1);
    EXPECT_EQ(r.labels, (std::vector<std::string>{"X"}));
    EXPECT_TRUE(any_line_has(messages(), " -----KRD---ZRPD;  CAUTION:  More Lables Stored than Buffer Size for Retrieving"));
}

TEST_F(PairedTest, PrecisionsConvert) {
    Table& t = open("precision");
    // Each of these is exact in single precision too, 1e10 included, so the narrowing read below
    // can be compared for equality.
    const std::vector<double> d{1.5, 2.5, 1e10, -3.25};
    ASSERT_EQ(put_doubles(t, "/A/B/D///F/", 2, 1, d), 0);
    EXPECT_EQ(shape(t, "/A/B/D///F/").second, kPairedDouble);
    Table_ r = get(t, "/A/B/D///F/", 4, true);
    EXPECT_EQ(r.dvalues, d);
    EXPECT_EQ(r.ihoriz, 2);
    r = get(t, "/A/B/D///F/", 4);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, (std::vector<float>{1.5f, 2.5f, 1e10f, -3.25f}));

    ASSERT_EQ(put(t, "/A/B/S///F/", 2, 1, {0.1f, 2, 3, 4}), 0);
    r = get(t, "/A/B/S///F/", 4, true);
    // The widened value is that of 0.1f, which differs from the double 0.1; the expected list must
    // keep the f.
    EXPECT_EQ(r.dvalues, (std::vector<double>{0.1f, 2, 3, 4}));
}

// A double table larger than the work buffer read in single precision
// arrives whole, through pieces.
TEST_F(PairedTest, LargeDoubleTableReadAsSingles) {
    Table& t = open("large");
    constexpr int32_t kOrd = 30000;
    std::vector<double> d(2 * kOrd);
    // Each value tells its own index, so a piece lost, repeated or shifted would show. All of
    // them, up to 59999.5, are exact as floats.
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<double>(k) + 0.5;
    ASSERT_EQ(put_doubles(t, "/A/B/BIG///F/", kOrd, 1, d), 0);
    const Table_ r = get(t, "/A/B/BIG///F/", 2 * kOrd);
    EXPECT_EQ(r.status, 0);
    // Stops the test here on a short read, since the checks below index into the values.
    ASSERT_EQ(r.nvals, 2 * kOrd);
    EXPECT_EQ(r.values.front(), 0.5f);
    EXPECT_EQ(r.values[50000], 50000.5f);
    EXPECT_EQ(r.values.back(), static_cast<float>(2 * kOrd - 1) + 0.5f);
}

TEST_F(PairedTest, CreateThenFillCurves) {
    Table& t = open("plans");
    const std::string path = "/A/B/PLAN///F/";
    // Creating takes just the three ordinates; the six curve values read as zero until they are
    // filled.
    ASSERT_EQ(put(t, path, 3, 2, {1, 2, 3}, {"FIRST LABEL LONGER", ""}, kPairedCreate), 0);
    Table_ r = get(t, path, 9);
    EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0, 0}));
    // The reserved long-label section counts as labels, blank so far.
    EXPECT_TRUE(r.label_flag);
    // The label text passed at creation is not stored; a label's text arrives with its curve.
    EXPECT_EQ(r.labels[0], "");

    // Curves may be filled in any order. Curve 2 of three ordinates lands at indexes 6 to 8, and
    // curve 1, stored next, at 3 to 5.
    ASSERT_EQ(put(t, path, 3, 2, {20, 21, 22}, {"SECOND CURVE LABEL"}, kPairedCurve), 0);
    ASSERT_EQ(put(t, path, 3, 1, {10, 11, 12}, {"ONE"}, kPairedCurve), 0);
    r = get(t, path, 9);
    EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 10, 11, 12, 20, 21, 22}));
    EXPECT_TRUE(r.label_flag);
    EXPECT_EQ(std::vector<std::string>(r.labels.begin(), r.labels.begin() + 2),
              (std::vector<std::string>{"ONE", "SECOND CURVE LABEL"}));

    // A curve outside the record, or another ordinate count, writes nothing.
    EXPECT_EQ(put(t, path, 3, 3, {7, 7, 7}, {}, kPairedCurve), kPairedBadCurves);
    EXPECT_EQ(put(t, path, 3, 0, {7, 7, 7}, {}, kPairedCurve), kPairedBadCurves);
    EXPECT_EQ(put(t, path, 4, 1, {7, 7, 7, 7}, {}, kPairedCurve), kPairedBadOrdinates);
    // Doubles cannot go into a record stored in single precision; this is reported with the status
    // for bad curves.
    EXPECT_EQ(put_doubles(t, path, 3, 1, {7, 7, 7}, {}, kPairedCurve), kPairedBadCurves);
    EXPECT_EQ(put(t, "/A/B/NONE///F/", 3, 1, {7, 7, 7}, {}, kPairedCurve), kPairedNotFound);
    // Reads the record again to show that the refused calls above left it as it was.
    EXPECT_EQ(get(t, path, 9).values, (std::vector<float>{1, 2, 3, 10, 11, 12, 20, 21, 22}));

    // More than the work buffer holds.
    EXPECT_EQ(put_doubles(t, "/A/B/HUGE///F/", 25001, 1, std::vector<double>(25001, 1.0), {}, kPairedCreate),
              kPairedBadCurves);
    // The refused table needs 25001 * 2 = 50002 doubles. The limit concerns creation: a complete
    // store of 60000 doubles succeeds in LargeDoubleTableReadAsSingles.
    EXPECT_TRUE(any_line_has(messages(), " *** ERROR:  zspd;  Exceeded size limit for number of data ***"));
    EXPECT_FALSE(find(t, "/A/B/HUGE///F/"));
}

TEST_F(PairedTest, OtherRecordKindIsRefused) {
    Table& t = open("kind");
    int32_t st = 0;
    ZSITS(t, "/A/B/C//IR-DAY/F/", std::vector<int32_t>{10}, std::vector<float>{1}, 1, 36525, {}, false, "", "", {}, 0, 0,
          st);
    ASSERT_EQ(st, 0);
    // The path stored above has no date part; the record is found under 01JAN2000, so the read has
    // to name it.
    const Table_ r = get(t, "/A/B/C/01JAN2000/IR-DAY/F/", 10);
    EXPECT_EQ(r.status, kPairedNotPaired);
    EXPECT_EQ(r.nvals, 0);
    EXPECT_TRUE(any_line_has(messages(), " ----KRD---ZRPD;  ERROR:  Record specified was not stored as Paired Data"));
    // A missing record has a status different from one of the wrong kind.
    EXPECT_EQ(get(t, "/A/B/MISSING///F/", 10).status, kPairedNotFound);
}

TEST_F(PairedTest, OlderArgumentOrder) {
    Table& t = open("older");
    // The path proper is the first 13 characters, the length passed to both calls; the text after
    // it must be ignored.
    const std::string path = "/A/B/OLD///F/ and more";
    int32_t status = -99;
    // This call takes both units and then both types, where ZSPD takes unit and type in pairs.
    // Swapped arguments would still compile, so the checks of "FEET" and "STAGE" guard the order.
    ZSPDLB(t, path, 13, 2, 1, 1, "FEET", "CFS", "STAGE", "FLOW", {}, 0, std::vector<float>{1, 2, 3, 4}, 0, status);
    ASSERT_EQ(status, 0);
    // The -7 shows that the read itself sets the label count to 0.
    int32_t nord = 0, ncurve = 0, ihoriz = 0, nlabels = -7, nvals = 0;
    FixedText<8> uo, uv, to, tv;
    Labels labels(2);
    std::vector<float> v(4);
    ZRPDLB(t, path, 13, nord, ncurve, ihoriz, uo.span(), uv.span(), to.span(), tv.span(), labels.spans, 2, nlabels, v,
           4, nvals, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nlabels, 0);
    EXPECT_EQ(uo.trimmed(), "FEET");
    EXPECT_EQ(to.trimmed(), "STAGE");
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4}));

    const std::vector<std::string_view> names{"UP", "DOWN"};
    // Replaces the record under the same path with one ordinate and two curves, 1 * (2 + 1) = 3
    // values.
    ZSPDLB(t, path, 13, 1, 2, 1, "FEET", "CFS", "STAGE", "FLOW", names, 2, std::vector<float>{1, 2, 3}, 0, status);
    ZRPDLB(t, path, 13, nord, ncurve, ihoriz, uo.span(), uv.span(), to.span(), tv.span(), labels.spans, 2, nlabels, v,
           4, nvals, status);
    EXPECT_EQ(nlabels, 2);
    EXPECT_EQ(labels.text[1].substr(0, 5), "DOWN ");
}

// In a file written on a machine of the other byte order, every word lies
// reversed on disk and the halves of doubles are exchanged; the caller's
// array is never changed for it.
TEST_F(PairedTest, FileOfTheOtherByteOrder) {
    make_foreign("foreign");
    Table& t = open("foreign", 0);
    ASSERT_EQ(ifl(t, IFL_SWAP), 1);
    ASSERT_EQ(ifl(t, IFL_DPSWAP), 1);
    const std::vector<double> d{1.5, -2.75, 1e100, 4.0};
    // Compared after the store, to catch values being reversed in the caller's own array.
    const std::vector<double> copy = d;
    ASSERT_EQ(put_doubles(t, "/A/B/X///F/", 1, 3, d, {"LABEL ONE", "LABEL TWO", "LABEL THREE"}), 0);
    EXPECT_EQ(d, copy);
    int32_t nuh = 0, nd = 0, st = 0;
    ZRDINF(t, "/A/B/X///F/", nuh, nd, st);
    ASSERT_EQ(st, 0);
    // Both addresses are fetched while the work area still describes this record; they are used
    // after the close, when the words can be read from disk.
    const int32_t data = krd_info_word(KRDWRK.NPW + INF_DATADR);
    const int32_t head = krd_info_word(KRDWRK.NPW + INF_IHADR);
    close(t);
    // The first double as the other machine keeps it: most significant bytes first.
    const auto words = std::bit_cast<std::array<uint32_t, 2>>(1.5);
    // 1.5 is 3FF80000 00000000 in hexadecimal. On a little-endian host words[1] is the high half,
    // so the disk must hold the bytes 3F F8 00 00 first and the zero half after them.
    EXPECT_EQ(static_cast<uint32_t>(disk_word("foreign", data)), __builtin_bswap32(words[1]));
    EXPECT_EQ(static_cast<uint32_t>(disk_word("foreign", data + 1)), __builtin_bswap32(words[0]));
    // The second header word is the curve count, 3, reversed like other numbers; the text words
    // checked next keep their order.
    EXPECT_EQ(disk_word("foreign", head + 1), static_cast<int32_t>(__builtin_bswap32(3u)));
    EXPECT_EQ(disk_word("foreign", head + 3), dirtest::text_word("FEET"));
    // The labels begin right after the 11 words of a bare header.
    EXPECT_EQ(disk_word("foreign", head + 11), dirtest::text_word("LABE"));

    reopen(t, "foreign");
    Table_ r = get(t, "/A/B/X///F/", 4, true);
    EXPECT_EQ(r.dvalues, d);
    EXPECT_EQ(r.units_ord, "FEET    ");
    EXPECT_EQ(std::vector<std::string>(r.labels.begin(), r.labels.begin() + 3),
              (std::vector<std::string>{"LABEL ONE", "LABEL TWO", "LABEL THREE"}));
    r = get(t, "/A/B/X///F/", 4);
    // 1e100 is beyond the range of a float and arrives as infinity; the other values are exact.
    EXPECT_EQ(r.values, (std::vector<float>{1.5f, -2.75f, std::numeric_limits<float>::infinity(), 4.0f}));
}

}  // namespace
