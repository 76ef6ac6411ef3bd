// Paired-data operations: EDPD, MTHPD, COMBP, MRGP and MATE.
#include "mathlib/paired.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/layout.h"
#include "table_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Tables follow the time series in the slot numbering. Curve counts are therefore indexed by slot
// - NTS, while the header, units and X values go by the slot itself; mixing the two reads another
// table's count.
class Paired : public TableCall {
protected:
    // The text of header words first .. first + 1.
    static std::string header_text(int32_t slot, int first) {
        FixedText<8> text;
        // Header words are numbered from 1, hence first - 1. Each word holds four characters, so
        // two of them fill the eight of the text.
        WRDTXT(VARLST.VHEAD.column(slot).subspan(static_cast<std::size_t>(first - 1), 2), text.span(), 2);
        return text.str();
    }
    // A copy of everything a paired slot holds that a function sets.
    struct Snapshot {
        std::vector<float> x;
        std::vector<std::vector<float>> curves;
        std::vector<std::string> labels;
        std::vector<int32_t> head;
        int32_t nvhead;
        // Compares member by member with exact floats, so two results are equal only if each
        // value, label and header word is the same.
        bool operator==(const Snapshot&) const = default;
    };
    // Reads just the curves that NCURVE counts. The snapshot owns its copies, so it stays valid
    // after CLRALL and can be compared with a table built later.
    static Snapshot snapshot(int32_t slot) {
        Snapshot s{xs(slot), {}, {}, {}, VARLST.NVHEAD(slot)};
        for (int32_t c = 1; c <= VARLST.NCURVE(slot - NTS); ++c) {
            s.curves.push_back(curve(slot, c));
            s.labels.emplace_back(label(slot, c));
        }
        // 68 is also the header length that MATE stores in NVHEAD.
        for (int w = 1; w <= 68; ++w) s.head.push_back(VARLST.VHEAD(w, slot));
        return s;
    }
};

TEST_F(Paired, MateSortsValidPairsAndSetsHeader) {
    // The fourth pair falls out through the flag 1 of X and the fifth through the flag 2 of Y,
    // although the other half of each pair is valid. Three pairs remain.
    const int32_t x = series("X", {3.0F, 1.0F, 2.0F, 9.0F, 8.0F}, {0, 0, 0, 1, 0});
    const int32_t y = series("Y", {30.0F, 10.0F, 20.0F, 90.0F, 80.0F}, {0, 0, 0, 0, 2});
    VARLST.UNITS(x) = "FEET";
    VARLST.UNITS(y) = "CFS";
    VARLST.VPART(3, y) = "FLOW-RES-OUT";
    VARLST.LENPRT(3, y) = 12;
    ASSERT_EQ(call("MATE", {"X", "Y", "S"}, "T"), 0);
    const int32_t t = slot_of("T");
    EXPECT_THAT(xs(t), ElementsAre(1.0F, 2.0F, 3.0F));
    EXPECT_THAT(curve(t, 1), ElementsAre(10.0F, 20.0F, 30.0F));
    EXPECT_EQ(VARLST.NCURVE(t - NTS), 1);
    EXPECT_EQ(VARLST.NVHEAD(t), 68);
    EXPECT_EQ(VARLST.IHORIZ(t), 1);
    // Word 2 equals the header length in NVHEAD, and word 3 is the number of pairs kept, not the 5
    // entries of the input.
    for (int w = 1; w <= 6; ++w) EXPECT_EQ(VARLST.VHEAD(w, t), (std::vector<int32_t>{2, 68, 3, 1, 1, 1}[w - 1]));
    // The units of X and Y lie side by side, each padded to 8 characters.
    EXPECT_EQ(VARLST.UNITS(t).view(), "FEET    CFS     ");
    EXPECT_EQ(VARLST.TYPES(t).view(), "UNT     UNT     ");
    EXPECT_EQ(header_text(t, 7), "FEET    ");
    EXPECT_EQ(header_text(t, 11), "CFS     ");
    // Words 34 and 35 have room for 8 characters, so they show the start of the 12-character part
    // set on Y above.
    EXPECT_EQ(header_text(t, 34), "FLOW-RES");
    EXPECT_EQ(header_text(t, 15).substr(0, 4), "UNT ");
    EXPECT_EQ(header_text(t, 17).substr(0, 4), "UNT ");

    // Without "S" (or with a lower-case "s") the pairs keep their order.
    ASSERT_EQ(call("MATE", {"X", "Y", "s"}, "U"), 0);
    // The flagged pairs are dropped in this order too; the option affects the sorting alone.
    EXPECT_THAT(xs(slot_of("U")), ElementsAre(3.0F, 1.0F, 2.0F));
}

TEST_F(Paired, MateAgainstSortedPairs) {
    // The fixed seed makes each run draw the same numbers with a given standard library.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> v(-100.0F, 100.0F);
    std::uniform_int_distribution<int> f(0, 5);
    std::vector<float> a, b;
    std::vector<int32_t> fa, fb;
    for (int i = 0; i < 2000; ++i) {
        a.push_back(v(rng));
        b.push_back(v(rng));
        // Draws of 0, 1 and 2 become flag 0, so about half the values are valid and about a
        // quarter of the 2000 pairs survive, far from both size limits.
        fa.push_back(std::max(0, f(rng) - 2));
        fb.push_back(std::max(0, f(rng) - 2));
    }
    series("A", a, fa);
    series("B", b, fb);
    ASSERT_EQ(call("MATE", {"A", "B", "SORT"}, "T"), 0);
    std::vector<std::pair<float, float>> want;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fa[i] == 0 && fb[i] == 0) want.emplace_back(a[i], b[i]);
    }
    // Pairs compare by X first and by Y where X is equal, so the order wanted is fully determined.
    std::ranges::sort(want);
    const int32_t t = slot_of("T");
    std::vector<std::pair<float, float>> got;
    // The loop stops at the shorter of the two lists, which avoids reading past a short table. The
    // count asserted next catches a difference in length.
    for (std::size_t i = 0; i < want.size() && i < xs(t).size(); ++i) got.emplace_back(xs(t)[i], curve(t, 1)[i]);
    ASSERT_EQ(VARLST.NDATA(t), static_cast<int32_t>(want.size()));
    EXPECT_EQ(got, want);
}

TEST_F(Paired, MateRefusals) {
    // The flag 3 takes out the second pair and leaves one, below the minimum of 2.
    series("X", {1.0F, 2.0F}, {0, 3});
    series("Y", {1.0F, 2.0F});
    EXPECT_EQ(call("MATE", {"X", "Y", "S"}, "T"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - NUMBER OF PAIRED DATA IS LESS THAN 2")));

    // 10001 pairs do not fit the 10000 ordinates of a table.
    CLRALL();
    std::vector<float> many(10001);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i);
    series("X", many);
    series("Y", many);
    EXPECT_EQ(call("MATE", {"X", "Y", "S"}, "T"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - MAXIMUM PAIRED DATA DIMENSION", 10000, "  EXCEEDED "),
                                      free_line("  Combined paired data = ", 10001)));
    // 10000 pairs fit.
    VARLST.VFLAG(10001, slot_of("X")) = 1;
    // Flagging the last X value brings the valid pairs down to 10000. The limit thus counts the
    // pairs that are kept, not the length of the series, which is still 10001.
    EXPECT_EQ(call("MATE", {"X", "Y", "S"}, "T"), 0);
    EXPECT_EQ(VARLST.NDATA(slot_of("T")), 10000);

    // Series at different times are refused by the parameter check.
    CLRALL();
    series("X", {1.0F, 2.0F});
    series("Y", {1.0F, 2.0F}, {}, kKindRegular, {0.5F, 0.6F});
    EXPECT_EQ(call("MATE", {"X", "Y", "S"}, "T"), -1);
}

TEST_F(Paired, EditOnePoint) {
    const std::vector<float> x{1.0F, 2.0F, 3.0F};
    struct Case {
        std::vector<std::string_view> params;
        int status;
        std::vector<float> x, c1, c2;
        std::vector<std::string> lines;
    };
    const std::vector<float> c1{10.0F, 20.0F, 30.0F}, c2{11.0F, 21.0F, 31.0F};
    // The parameters are table, curve, point, X and Y. The point is an index, or "S" to search for
    // the X given next. With an index, "N" keeps X and a number replaces it, for both curves since
    // they share the X values. "S" with "N" has nothing to search for and is refused. An index of
    // 0.9 is cut to 0 and reported as such.
    const std::vector<Case> cases = {
        {{"P", "2", "S", "2", "99"}, 0, x, c1, {11.0F, 99.0F, 31.0F}, {}},
        {{"P", "1", "s", "2.5", "99"}, -1, x, c1, c2, {free_line("ERROR - No match found in search")}},
        {{"P", "1", "3", "N", "99"}, 0, x, {10.0F, 20.0F, 99.0F}, c2, {}},
        {{"P", "1", "3", "7", "99"}, 0, {1.0F, 2.0F, 7.0F}, {10.0F, 20.0F, 99.0F}, c2, {}},
        {{"P", "1", "S", "N", "99"}, -1, x, c1, c2, {free_line("ERROR - Invalid parameters specified")}},
        {{"P", "3", "1", "1", "99"}, -1, x, c1, c2, {free_line("ERROR - invalid curve number=", 3)}},
        {{"P", "1", "4", "1", "99"}, -1, x, c1, c2, {free_line("ERROR - invalid value index number=", 4)}},
        {{"P", "1", "0.9", "1", "99"}, -1, x, c1, c2, {free_line("ERROR - invalid value index number=", 0)}},
    };
    for (const Case& c : cases) {
        CLRALL();
        // The edit works on P itself, so the table is built anew for each case.
        const int32_t p = table("P", x, {c1, c2});
        output();
        EXPECT_EQ(call_list("EDPD", c.params, "IGNORED"), c.status) << c.params[2] << c.params[3];
        EXPECT_EQ(xs(p), c.x);
        EXPECT_EQ(curve(p, 1), c.c1);
        EXPECT_EQ(curve(p, 2), c.c2);
        EXPECT_EQ(output(), c.lines);
        // The result name is not used by EDPD: no variable of that name comes into being, whether
        // the edit succeeds or fails.
        EXPECT_EQ(slot_of("IGNORED"), 0);
    }
}

TEST_F(Paired, ArithmeticOnCurves) {
    const std::vector<float> x{2.0F, 5.0F, 7.5F, 10.0F, 12.0F};
    const std::vector<float> a{1.0F, -2.0F, 3.0F, 4.0F, 5.0F};
    const std::vector<float> b{6.0F, 7.0F, 8.0F, 9.0F, 0.0F};
    // The same edit done element by element: curves chosen, operator, the
    // operand of each point, an X range.
    const auto expected = [&](bool first, bool second, auto op, const std::vector<float>& z, float lo,
                              float hi) {
        std::vector<std::vector<float>> out{a, b};
        for (int c = 0; c < 2; ++c) {
            if ((c == 0 && !first) || (c == 1 && !second)) continue;
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Both bounds belong to the range; points outside keep their value.
                if (x[i] < lo || x[i] > hi) continue;
                // The operands lie curve after curve, 5 points each, so the first point of curve 2
                // uses z[5].
                out[c][i] = op(out[c][i], z[c * x.size() + i]);
            }
        }
        return out;
    };
    const auto times = [](float y, float z) { return y * z; };
    // Dividing by zero leaves the value as it was.
    const auto over = [](float y, float z) { return z == 0.0F ? y : y / z; };
    const auto minus = [](float y, float z) { return y - z; };
    const std::vector<float> twos(10, 2.0F), zeros(10, 0.0F);
    std::vector<float> other;  // curve values of Q: 1 .. 10
    for (int i = 1; i <= 10; ++i) other.push_back(static_cast<float>(i));
    std::vector<float> other2 = other;  // curve 2 of Q against both curves
    // The last five values, 6 .. 10, are Q's curve 2. Copied to the front they become the operands
    // of P's curve 1, as the case that subtracts curve 2 of Q from curve 1 needs.
    std::copy(other.begin() + 5, other.end(), other2.begin());
    struct Case {
        std::vector<std::string_view> params;
        std::vector<std::vector<float>> want;
    };
    // Bounds may come in either order: "10", "5" selects 5 .. 10. "X" without bounds selects every
    // point, and a word after the bounds is ignored. "A" on both sides pairs curves by number, so
    // curve 2 of P meets curve 2 of Q. The root of -2 has no real value and gives RMISS.
    const std::vector<Case> cases = {
        {{"P", "A", "*", "2"}, expected(true, true, times, twos, -1e30F, 1e30F)},
        {{"P", "A", "*", "2", "X", "10", "5"}, expected(true, true, times, twos, 5.0F, 10.0F)},
        {{"P", "2", "/", "0", "X"}, expected(false, true, over, zeros, -1e30F, 1e30F)},
        {{"P", "1", "-", "Q", "2"}, expected(true, false, minus, other2, -1e30F, 1e30F)},
        {{"P", "A", "-", "Q", "A"}, expected(true, true, minus, other, -1e30F, 1e30F)},
        {{"P", "a", "-", "Q", "a", "5", "7.5", "EXTRA"}, expected(true, true, minus, other, 5.0F, 7.5F)},
        {{"P", "2", "-", "Q", "A"}, expected(false, true, minus, other, -1e30F, 1e30F)},
        {{"P", "1", "**", "2", "X", "1", "12", "Z"}, {{1.0F, 4.0F, 9.0F, 16.0F, 25.0F}, b}},
        {{"P", "1", "**", "0.5"}, {{1.0F, RMISS, std::pow(3.0F, 0.5F), 2.0F, std::pow(5.0F, 0.5F)}, b}},
    };
    for (const Case& c : cases) {
        CLRALL();
        table("P", x, {a, b}, {"A1", "B2"});
        table("Q", x, {std::vector<float>(other.begin(), other.begin() + 5),
                       std::vector<float>(other.begin() + 5, other.end())});
        ASSERT_EQ(call_list("MTHPD", c.params, "R"), 0) << c.params[1] << c.params[2] << c.params[3];
        const int32_t r = slot_of("R");
        EXPECT_EQ(xs(r), x);
        EXPECT_EQ(curve(r, 1), c.want[0]) << c.params[1] << c.params[2] << c.params[3];
        EXPECT_EQ(curve(r, 2), c.want[1]) << c.params[1] << c.params[2] << c.params[3];
        EXPECT_EQ(label(r, 2), "B2");
        // In place into the operand, or into the first table: the same table.
        const Snapshot fresh = snapshot(r);
        for (const std::string_view into : {"P", "Q"}) {
            // Q is tried as the target only where it is an operand of the case.
            if (into == "Q" && c.params[3] != "Q") continue;
            CLRALL();
            table("P", x, {a, b}, {"A1", "B2"});
            table("Q", x, {std::vector<float>(other.begin(), other.begin() + 5),
                           std::vector<float>(other.begin() + 5, other.end())});
            ASSERT_EQ(call_list("MTHPD", c.params, into), 0);
            // Q is built without labels being given, so equality with the reference also requires
            // P's labels to be carried over.
            EXPECT_TRUE(snapshot(slot_of(into)) == fresh) << into << c.params[1] << c.params[2];
        }
    }
}

TEST_F(Paired, ArithmeticChecksAllReport) {
    // Q differs from P in its second X value, 3 against 2, and S has one point more than P. Both
    // have a single curve, so asking for curve 2 is wrong as well.
    table("P", {1.0F, 2.0F}, {{1.0F, 2.0F}, {3.0F, 4.0F}});
    table("Q", {1.0F, 3.0F}, {{1.0F, 2.0F}});
    table("S", {1.0F, 2.0F, 3.0F}, {{1.0F, 2.0F, 3.0F}});
    struct Case {
        std::vector<std::string_view> params;
        std::vector<std::string> lines;
    };
    // One call can report several errors: a bad operator does not stop the check of the curve
    // number, and a bad curve number does not stop the comparison of points and X values. The
    // lines must come in the order listed. A word in place of a curve number is reported as 0.
    const std::vector<Case> cases = {
        {{"P", "3", "%", "2", "X"},
         {free_line("ERROR - Invalid math operator specified    ", "% "),
          free_line("ERROR - Invalid curve number specified  ", 3)}},
        {{"P", "1", "+", "Q", "2"},
         {free_line("ERROR - Invalid curve number specified  ", 2),
          free_line("Error - X values do not match", 2.0F, 3.0F)}},
        {{"P", "1", "+", "S", "1"},
         {free_line("ERROR - Number of values per curve not equal"), free_line(2, 3)}},
        // "A" against a table with fewer curves: the first selected curve it
        // lacks.
        {{"P", "A", "+", "S", "A"},
         {free_line("ERROR - Invalid curve number specified  ", 2),
          free_line("ERROR - Number of values per curve not equal"), free_line(2, 3)}},
        {{"P", "1", "+", "Q", "WORD"},
         {free_line("ERROR - Invalid curve number specified  ", 0),
          free_line("Error - X values do not match", 2.0F, 3.0F)}},
        {{"P", "1", "+"}, {free_line(" ERROR - WRONG NUMBER OF PARAMETERS ENTERED")}},
    };
    for (const Case& c : cases) {
        output();
        EXPECT_EQ(call_list("MTHPD", c.params, "R"), -1) << c.params[1] << c.params[3];
        EXPECT_EQ(output(), c.lines) << c.params[1] << c.params[3];
        // A refused call must not leave a result variable behind.
        EXPECT_EQ(slot_of("R"), 0);
    }
}

TEST_F(Paired, CombineByMode) {
    // The tables overlap between 2.5 and 3 and share the X value 3, which is what separates the
    // modes.
    const std::vector<float> x1{1.0F, 2.0F, 3.0F}, x2{2.5F, 3.0F, 4.0F, 5.0F};
    // Each Y is ten times its X, so a Y that ends up beside the wrong X shows at once.
    const auto y = [](const std::vector<float>& x) {
        std::vector<float> v;
        for (const float e : x) v.push_back(e * 10.0F);
        return v;
    };
    struct Case {
        std::string_view mode;
        std::vector<float> x;
    };
    // Mode 1 keeps P whole and takes from Q what lies beyond P's end at 3, so 2.5 is dropped. Mode
    // 2 keeps the 2.5 of Q and has 3 once. Without a mode, or with 5.9 cut to 5, Q is appended as
    // it is and 3 appears twice.
    const std::vector<Case> cases = {
        {"1", {1.0F, 2.0F, 3.0F, 4.0F, 5.0F}},
        {"2", {1.0F, 2.0F, 2.5F, 3.0F, 4.0F, 5.0F}},
        {"", {1.0F, 2.0F, 3.0F, 2.5F, 3.0F, 4.0F, 5.0F}},
        {"5.9", {1.0F, 2.0F, 3.0F, 2.5F, 3.0F, 4.0F, 5.0F}},
    };
    for (const Case& c : cases) {
        // Writing over P or Q must give the same table as a new result, although an operand is
        // then overwritten by the call that reads it.
        for (const std::string_view into : {"R", "P", "Q"}) {
            CLRALL();
            const int32_t p = table("P", x1, {y(x1)}, {"FIRST"});
            // A recognisable number in P's header shows below that the result takes its header
            // from P, even when it is written into Q.
            VARLST.VHEAD(40, p) = 4242;
            table("Q", x2, {y(x2)}, {"SECOND"});
            const int status = c.mode.empty() ? call("COMBP", {"P", "Q"}, into) : call("COMBP", {"P", "Q", c.mode}, into);
            ASSERT_EQ(status, 0) << c.mode << into;
            const int32_t r = slot_of(into);
            EXPECT_EQ(xs(r), c.x) << c.mode << into;
            EXPECT_EQ(curve(r, 1), y(c.x)) << c.mode << into;
            // The point count in word 3 follows the combined table instead of being copied from P.
            EXPECT_EQ(VARLST.VHEAD(3, r), static_cast<int32_t>(c.x.size()));
            EXPECT_EQ(VARLST.VHEAD(40, r), 4242);
            EXPECT_EQ(label(r, 1), "FIRST");
        }
    }
    // Descending: modes 3 and 4.
    const std::vector<float> d1{5.0F, 4.0F, 3.0F}, d2{3.5F, 3.0F, 2.0F, 1.0F};
    // Modes 3 and 4 mirror modes 1 and 2: with 3 the 3.5 of the second table is dropped because it
    // lies before the first one's end at 3, and with 4 it is kept.
    for (const auto& [mode, want] : std::vector<std::pair<std::string_view, std::vector<float>>>{
             {"3", {5.0F, 4.0F, 3.0F, 2.0F, 1.0F}}, {"4", {5.0F, 4.0F, 3.5F, 3.0F, 2.0F, 1.0F}}}) {
        CLRALL();
        table("P", d1, {y(d1)});
        table("Q", d2, {y(d2)});
        ASSERT_EQ(call("COMBP", {"P", "Q", mode}), 0);
        EXPECT_EQ(xs(slot_of("OUT")), want);
        EXPECT_EQ(curve(slot_of("OUT"), 1), y(want));
    }
}

TEST_F(Paired, CombineRefusals) {
    struct Case {
        std::vector<float> x1, x2;
        int curves;
        std::string_view mode;
        std::string_view into;
        std::vector<std::string> lines;
    };
    const std::vector<float> up{1.0F, 2.0F, 3.0F}, down{3.0F, 2.0F, 1.0F};
    // Modes 1 and 2 need both tables ascending, modes 3 and 4 both descending, and the message
    // names the first table that breaks this. The first case shows that a table of two curves
    // cannot be combined into itself even in mode 5, which drops nothing.
    const std::vector<Case> cases = {
        {up, up, 2, "5", "P",
         {free_line(" ERROR - Multiple curves not allowed "),
          free_line(" When input and output variables are the same")}},
        {up, up, 1, "6", "R",
         {free_line(" ERROR - Invalid third parameter entered ", 6),
          free_line("  Valid parameters are 1, 2, 3, 4, or 5 ")}},
        {down, up, 1, "1", "R", {free_line(" ERROR - first paired data is not in ascending order")}},
        {up, down, 1, "2", "R", {free_line(" ERROR - second paired data is not in ascending order")}},
        {up, down, 1, "3", "R", {free_line(" ERROR - first paired data is not in descending order")}},
        {down, up, 1, "4", "R", {free_line(" ERROR - second paired data is not in descending order")}},
        // Q does not start above P's start, or P's second point, or reach
        // beyond P's end; P of one point.
        {up, {0.5F, 4.0F}, 1, "1", "R", {free_line(" ERROR - Unable to combine paired data ")}},
        {up, {1.5F, 4.0F}, 1, "1", "R", {free_line(" ERROR - Unable to combine paired data ")}},
        {up, {2.5F, 3.0F}, 1, "2", "R", {free_line(" ERROR - Unable to combine paired data ")}},
        {{1.0F}, {2.5F, 3.0F}, 1, "1", "R", {free_line(" ERROR - Unable to combine paired data ")}},
        {{5.0F}, {2.5F, 1.0F}, 1, "4", "R", {free_line(" ERROR - Unable to combine paired data ")}},
    };
    for (const Case& c : cases) {
        CLRALL();
        // The X values serve as the Y values of each curve, since these cases depend on the X
        // values and the number of curves.
        std::vector<std::vector<float>> y1(static_cast<std::size_t>(c.curves), c.x1);
        std::vector<std::vector<float>> y2(static_cast<std::size_t>(c.curves), c.x2);
        table("P", c.x1, y1);
        table("Q", c.x2, y2);
        const int32_t q = slot_of("Q");
        output();
        EXPECT_EQ(call("COMBP", {"P", "Q", c.mode}, c.into), -1) << c.mode;
        // The expected lines must all be there, but the call may print others beside them.
        EXPECT_THAT(output(), ::testing::IsSupersetOf(c.lines)) << c.mode;
        // Q must come through each refusal with its X values unchanged.
        EXPECT_EQ(xs(q), c.x2);
    }

    CLRALL();
    table("P", {1.0F, 2.0F}, {{1.0F, 2.0F}, {1.0F, 2.0F}});
    table("Q", {3.0F, 4.0F}, {{1.0F, 2.0F}});
    EXPECT_EQ(call("COMBP", {"P", "Q"}), -1);
    // The line gives both curve counts, P's first.
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - NUMBER OF CURVES NOT EQUAL", 2, 1)));

    // Two curves of 3000 and 2001 points: 10002 values before any overlap is
    // dropped.
    CLRALL();
    std::vector<float> a(3000), b(2001);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i);
    // Q runs from 1000 to 3000, so mode 1 would add just the point at 3000 and the result would
    // fit. The refusal shows that the size is checked on the plain sum, 2 * (3000 + 2001) = 10002.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>(i + 1000);
    table("P", a, {a, a});
    table("Q", b, {b, b});
    EXPECT_EQ(call("COMBP", {"P", "Q", "1"}), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - MAXIMUM PAIRED DATA DIMENSION", 10000, "  EXCEEDED "),
                                      free_line("  Combined paired data = ", 10002)));
}

TEST_F(Paired, MergeCurves) {
    const std::vector<float> x{1.0F, 2.0F};
    // Each curve gets values of its own, so the numbers tell which curve was copied: with base
    // 100, curve 2 is 102, 103.
    const auto three = [](float base) {
        return std::vector<std::vector<float>>{{base, base + 1}, {base + 2, base + 3}, {base + 4, base + 5}};
    };
    struct Case {
        std::string_view curve;
        std::vector<std::string_view> labels;
    };
    // Curve 0 appends all curves of Q after those of P, and another number appends that one alone;
    // 2.9 is cut to 2.
    const std::vector<Case> cases = {
        {"0", {"P1", "P2", "P3", "Q1", "Q2", "Q3"}},
        {"2", {"P1", "P2", "P3", "Q2"}},
        {"2.9", {"P1", "P2", "P3", "Q2"}},
    };
    for (const Case& c : cases) {
        // Writing into Q is the delicate case: P's curves go in front, where Q's own curves still
        // lie, and these must not be lost before they are moved.
        for (const std::string_view into : {"R", "P", "Q"}) {
            CLRALL();
            const int32_t p = table("P", x, three(0.0F), {"P1", "P2", "P3"});
            VARLST.VHEAD(5, p) = 3;
            table("Q", x, three(100.0F), {"Q1", "Q2", "Q3"});
            ASSERT_EQ(call("MRGP", {"P", "Q", c.curve}, into), 0) << c.curve << into;
            const int32_t r = slot_of(into);
            const auto n = static_cast<int32_t>(c.labels.size());
            ASSERT_EQ(VARLST.NCURVE(r - NTS), n);
            for (int32_t k = 1; k <= n; ++k) {
                const std::string_view l = c.labels[static_cast<std::size_t>(k - 1)];
                EXPECT_EQ(label(r, k), l);
                // The label gives the values to expect: the letter picks the base and the digit
                // the curve, so "Q2" means 100 + 2 * 1 = 102.
                const float base = (l[0] == 'P' ? 0.0F : 100.0F) + 2.0F * static_cast<float>(l[1] - '1');
                EXPECT_THAT(curve(r, k), ElementsAre(base, base + 1)) << l << into;
            }
            EXPECT_EQ(xs(r), x);
            // Word 5 comes over from P unchanged, although the result has four or six curves.
            EXPECT_EQ(VARLST.VHEAD(5, r), 3);
        }
    }
}

TEST_F(Paired, MergeRefusals) {
    table("P", {1.0F, 2.0F}, {{1.0F, 2.0F}});
    table("Q", {1.0F, 3.0F}, {{1.0F, 2.0F}});
    table("S", {1.0F, 2.0F, 3.0F}, {{1.0F, 2.0F, 3.0F}});
    table("T", {1.0F, 2.0F}, {{1.0F, 2.0F}, {1.0F, 2.0F}, {1.0F, 2.0F}});
    struct Case {
        std::vector<std::string_view> params;
        std::vector<std::string> lines;
    };
    // The X mismatch is reported with the point number and both values: point 2, with 2 in P and 3
    // in Q. The missing curve is reported with the number asked for and the number T has.
    const std::vector<Case> cases = {
        {{"P", "S", "0"}, {free_line(" ERROR - NUMBER OF COORDINATES NOT EQUAL", 2, 3)}},
        {{"P", "Q", "0"},
         {free_line(" ERROR - DEPENDENT X VALUES ARE DIFFERENT"),
          free_line("         UNABLE TO MERGE PAIRED DATA", 2, 2.0F, 3.0F)}},
        {{"P", "T", "5"}, {free_line(" ERROR - CURVE TO ADD DOES NOT EXIST ", 5, 3)}},
    };
    for (const Case& c : cases) {
        output();
        EXPECT_EQ(call_list("MRGP", c.params, "R"), -1);
        EXPECT_EQ(output(), c.lines);
        CLRVAR(slot_of("R"));  // as "COMPUTE" clears a result it created
    }

    // 29 curves and 2 more pass 30: refused before anything is appended.
    CLRALL();
    // One point per curve keeps the number of values small, so the limit on curves is the one that
    // is met.
    const int32_t p = table("P", {1.0F}, std::vector<std::vector<float>>(29, {1.0F}));
    table("Q", {1.0F}, {{2.0F}, {3.0F}});
    EXPECT_EQ(call("MRGP", {"P", "Q", "0"}, "P"), -1);
    EXPECT_THAT(output(), Contains(free_line(" ERROR - MAXIMUM NUMBER OF CURVES EXCEEDED", 30, 31)));
    // P is both operand and target here, so its count shows whether a curve was added before the
    // refusal.
    EXPECT_EQ(VARLST.NCURVE(p - NTS), 29);
    // Adding one curve reaches 30 exactly, which is still allowed. The new curve is Q's second,
    // with the value 3.
    EXPECT_EQ(call("MRGP", {"P", "Q", "2"}, "P"), 0);
    EXPECT_EQ(VARLST.NCURVE(p - NTS), 30);
    EXPECT_THAT(curve(p, 30), ElementsAre(3.0F));

    // 4000 points: two curves fit, a third passes 10000 values.
    CLRALL();
    std::vector<float> x(4000, 1.0F);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    table("P", x, {x, x});
    table("Q", x, {x});
    // Three curves are far below the limit of 30; what counts here is curves times points, 3 *
    // 4000 = 12000.
    EXPECT_EQ(call("MRGP", {"P", "Q", "0"}, "R"), -1);
    EXPECT_THAT(output(), Contains(free_line(" ERROR - PAIRED FUNCTION ARRAY LIMIT EXCEEDED", 10000, 12000)));
}

}  // namespace
