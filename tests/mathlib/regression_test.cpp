// "MREG" and "AMREG".
#include "mathlib/regression.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/layout.h"
#include "support/units.h"
#include "temp_dir.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Written to the listing when the report file is first opened, and not again by later calls of the
// same run.
const std::string kAnnounce = R"( Multiple Regression Report Written to: "mreg.rep")";

// Each test runs in a fresh directory, as a fresh run: "mreg.rep" not yet
// opened.
class Regression : public MathCall {
protected:
    // The working directory is made with the member dir_, before SetUp runs. Closing the unit and
    // resetting MREGRP make the next MREG call open its report anew; with the state of an earlier
    // test it would take the file as opened already.
    void SetUp() override {
        MathCall::SetUp();
        ASSERT_TRUE(dir_.ok());
        unit_close(kReportUnit);
        MREGRP = RegressionReport{};
    }
    void TearDown() override {
        // The unit is closed here because dir_, and the directory with it, goes only when the
        // fixture is destroyed, after TearDown.
        unit_close(kReportUnit);
        MREGRP = RegressionReport{};
        MathCall::TearDown();
    }

    // The report file's lines as another program sees them: each call
    // writes its report out before it returns.
    std::vector<std::string> report() {
        // Opened anew at each call, so it sees the file as it stands. If there is no file the
        // result is empty, so an empty result does not tell a missing report from a blank one.
        std::ifstream in(dir_.file("mreg.rep"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Series on the hourly times of the window from 01:00, with an E part.
    static int32_t hourly(std::string_view name, const std::vector<float>& values,
                          double first_hour = 1.0) {
        // Value i gets the time first_hour + i, so two series line up by their times and not by
        // their positions when their first hours differ.
        std::vector<StoreTime> times;
        for (std::size_t i = 0; i < values.size(); ++i) {
            times.push_back(hours(first_hour + static_cast<double>(i)));
        }
        const int32_t s = series(name, values, {}, kKindRegular, times);
        VARLST.VPART(5, s) = "1HOUR";
        return s;
    }

    static std::vector<float> coefficients(int32_t slot) {
        std::vector<float> b;
        // Paired data have arrays of their own, indexed by the slot number less NTS, while NDATA
        // is indexed by the full slot number. The coefficients are the Y values; X holds only
        // their numbers.
        for (int32_t k = 1; k <= VARLST.NDATA(slot); ++k) b.push_back(VARLST.PDY(k, slot - NTS));
        return b;
    }

private:
    TempWorkDir dir_{"mreg"};
};

// The report block the issue's example gives for Y = 10, 10, 10, 13, 16 on
// X = 1 .. 5 (trailing blanks of the free-form numbers included).
const std::vector<std::string> kExampleReport = {
    " ERROR SUM OF SQUARES   6.300000    ",
    " REGRESSION SUM OF SQUARES   22.50000    ",
    " TOTAL SUM OF SQUARES   28.80000    ",
    " COEFFICIENT OF MULTIPLE DETERMINATION  0.7812500    ",
    "",
    " REGRESSION COEFFICIENTS",
    "   NUMBER     VALUE",
    "      0       7.300000",
    "      1       1.500000",
    "  INDEX    5.000000    ",
    "  ---------------------------------------------------",
    " Mean absolute error  =   8.56 % (   5. d)",
    " Mean negative error  =  -9.75 % (   2. d)",
    " Mean positive error  =   7.77 % (   3. d)",
    " Total volume error   =  -0.76 % (   5. d)",
    "    ",
    " Percentage of errors <= 5 %    =   40.00000    ",
    " Percentage of errors <= 10 %   =   60.00000    ",
    " Percentage of errors <= 15 %   =   80.00000    ",
    " Percentage of errors <= 20 %   =   100.0000    ",
    " Percentage of errors <= 25 %   =   100.0000    ",
    " Percentage of errors  > 25 %   =   0.000000    ",
    "  ---------------------------------------------------",
};

TEST_F(Regression, ExampleReportListingAndResult) {
    hourly("Y", {10, 10, 10, 13, 16});
    hourly("X", {1, 2, 3, 4, 5});
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    // The estimates 7.3 + 1.5 X are 8.8, 10.3, 11.8, 13.3 and 14.8, so the relative errors are
    // -12, 3, 18, 2.31 and -7.5 %. Their sizes average 8.56 %. Two of the five are within 5 %,
    // three within 10 % and four within 15 %, which gives the 40, 60 and 80 % of the report.
    EXPECT_THAT(report(), ElementsAreArray(kExampleReport));

    // The listing: the announcement, then the same report with the labels of
    // the listing.
    std::vector<std::string> listing = {kAnnounce};
    listing.insert(listing.end(), kExampleReport.begin(), kExampleReport.end());
    listing[12] = " Mean absolute error   =  8.56 % (   5. d)";
    listing[13] = " Mean negative error   = -9.75 % (   2. d)";
    listing[14] = " Mean positive error   =  7.77 % (   3. d)";
    listing[15] = " Total volume error    = -0.76 % (   5. d)";
    EXPECT_THAT(output(), ElementsAreArray(listing));

    const int32_t b = slot_of("B");
    const int32_t p = b - NTS;
    EXPECT_EQ(VARLST.VKIND(b), kKindPaired);
    EXPECT_EQ(VARLST.NDATA(b), 2);
    EXPECT_EQ(VARLST.NCURVE(p), 1);
    EXPECT_EQ(VARLST.PDX(1, p), 1.0F);
    // The X values number the coefficients from 1, so the intercept is number 1 here, although the
    // report lists it as 0.
    EXPECT_EQ(VARLST.PDX(2, p), 2.0F);
    EXPECT_THAT(coefficients(b), ElementsAre(7.3F, 1.5F));
    EXPECT_EQ(VARLST.IHORIZ(b), 1);
    EXPECT_EQ(VARLST.NVHEAD(b), 68);
    EXPECT_EQ(VARLST.UNITS(b).view(), std::string(16, ' '));
    EXPECT_EQ(VARLST.TYPES(b).view(), "UNT     UNT     ");
    std::vector<int32_t> head;
    for (int w = 1; w <= 6; ++w) head.push_back(VARLST.VHEAD(w, b));
    EXPECT_THAT(head, ElementsAre(2, 68, 2, 1, 1, 1));
    // Unpacks the four characters of a header word, the first from the lowest byte. The shift is
    // done on an unsigned value so that a negative word does not bring in sign bits.
    const auto packed = [&](int w) {
        std::string s;
        for (int c = 0; c < 4; ++c) s += static_cast<char>((static_cast<uint32_t>(VARLST.VHEAD(w, b)) >> (8 * c)) & 0xFF);
        return s;
    };
    EXPECT_EQ(packed(7) + packed(8), "        ");
    EXPECT_EQ(packed(15), "UNT ");
    EXPECT_EQ(packed(17), "UNT ");
    // The label has seven characters over two words; the eighth place is left out of the
    // comparison.
    EXPECT_EQ(packed(34) + packed(35).substr(0, 3), "Bn Coef");
}

// Least squares on [1, X1, X2, X3] by modified Gram-Schmidt, in double.
std::vector<double> least_squares(const std::vector<std::vector<double>>& cols,
                                  const std::vector<double>& y) {
    // Solves by orthogonal columns, not through the normal equations, so the expected coefficients
    // do not depend on inverting a matrix as MREG's do. The columns must be independent, or the
    // division by the norm fails.
    const std::size_t p = cols.size();
    std::vector<std::vector<double>> q = cols;
    std::vector<std::vector<double>> r(p, std::vector<double>(p, 0.0));
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            double dot = 0;
            // The product is taken with column j as already reduced by the columns before i, which
            // keeps the rounding errors small when the columns are nearly parallel, as a column of
            // ones and values near 500 are.
            for (std::size_t t = 0; t < y.size(); ++t) dot += q[i][t] * q[j][t];
            r[i][j] = dot;
            for (std::size_t t = 0; t < y.size(); ++t) q[j][t] -= dot * q[i][t];
        }
        double norm = 0;
        for (const double v : q[j]) norm += v * v;
        r[j][j] = std::sqrt(norm);
        for (double& v : q[j]) v /= r[j][j];
    }
    std::vector<double> qty(p, 0.0);
    for (std::size_t j = 0; j < p; ++j) {
        for (std::size_t t = 0; t < y.size(); ++t) qty[j] += q[j][t] * y[t];
    }
    std::vector<double> b(p, 0.0);
    // Solves from the last coefficient back, since row j needs those after it. The test comes
    // before the decrement, so the unsigned j reaches 0 and the loop still ends.
    for (std::size_t j = p; j-- > 0;) {
        double s = qty[j];
        for (std::size_t k = j + 1; k < p; ++k) s -= r[j][k] * b[k];
        b[j] = s / r[j][j];
    }
    return b;
}

// Three independents over a few thousand rows, aligned on a later start,
// with missing values of the list (also a user's missing value), a range on
// the dependent and observations of 0.
TEST_F(Regression, FitAndErrorStatisticsAgainstTheirDefinitions) {
    // Adds -99 as the third entry of the list of missing values; NMISS has to be raised with it
    // for the entry to count.
    MISSLS.XMISS(3) = -99.0F;
    MISSLS.NMISS = 3;
    const int n = 3000;
    std::mt19937 gen(5);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<float> y(n), x1(n), x2(n), x3(n);
    for (int i = 0; i < n; ++i) {
        x1[i] = static_cast<float>(500.0 + 20.0 * g(gen));
        x2[i] = static_cast<float>(100.0 + 5.0 * g(gen));
        x3[i] = static_cast<float>(1000.0 + 50.0 * g(gen));
        y[i] = static_cast<float>(3.0 + 0.5 * x1[i] - 2.0 * x2[i] + 0.1 * x3[i] + 6.0 * g(gen));
        // The marks use different prime steps, so they fall on separate rows for the most part and
        // now and then meet in one. The -902 comes last and replaces a 0 set on the same row.
        if (i % 97 == 5) y[i] = 0.0F;
        if (i % 41 == 7) x1[i] = RMISS;
        if (i % 53 == 9) x3[i] = -99.0F;
        if (i % 61 == 11) y[i] = -902.0F;
    }
    // The dependent starts three hours later: its values align with the
    // independents' from their fourth on.
    std::vector<float> ys(y.begin() + 3, y.end());
    // Three values are added at the end to keep the counts equal, which MREG requires. They fall
    // on hours after the last independent value and so never enter a row.
    ys.insert(ys.end(), {1, 2, 3});
    hourly("Y", ys, 4.0F);
    hourly("X1", x1);
    hourly("X2", x2);
    hourly("X3", x3);
    const float lo = 50.0F, hi = 330.0F;
    // The limits are given the larger first; the expected values below use them as 50 to 330.
    ASSERT_EQ(call("MREG", {"Y", "X1", "X2", "X3", "330", "50"}, "B"), 0);

    std::vector<std::vector<double>> cols(4);
    std::vector<double> obs;
    // Row i is hour i + 1, and the dependent starts at hour 4, so the first complete row is i = 3.
    for (int i = 3; i < n; ++i) {
        const bool missing = y[i] == RMISS || y[i] == -902.0F || x1[i] == RMISS || x3[i] == -99.0F;
        // For the fit the range applies to the observation, so the rows with an observation of 0
        // drop out here as well.
        if (missing || y[i] < lo || y[i] > hi) continue;
        // The column of ones stands for the intercept.
        cols[0].push_back(1.0);
        cols[1].push_back(x1[i]);
        cols[2].push_back(x2[i]);
        cols[3].push_back(x3[i]);
        obs.push_back(y[i]);
    }
    const std::vector<double> want = least_squares(cols, obs);
    const std::vector<float> got = coefficients(slot_of("B"));
    ASSERT_EQ(got.size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-4 * std::max(1.0, std::fabs(want[k]))) << k;
    }
    double mean = 0;
    for (const double v : obs) mean += v;
    mean /= static_cast<double>(obs.size());
    double sse = 0, ssr = 0, sst = 0;
    for (std::size_t t = 0; t < obs.size(); ++t) {
        const double e = want[0] + want[1] * cols[1][t] + want[2] * cols[2][t] + want[3] * cols[3][t];
        sse += (obs[t] - e) * (obs[t] - e);
        ssr += (e - mean) * (e - mean);
        sst += (obs[t] - mean) * (obs[t] - mean);
    }
    const auto lines = report();
    // The example with one independent has 23 lines; two more coefficients make 25.
    ASSERT_EQ(lines.size(), 25U);
    // Reads the number that follows a label of the given length; stod skips the blanks before it.
    const auto number = [](const std::string& line, std::size_t label) {
        return std::stod(line.substr(label));
    };
    EXPECT_NEAR(number(lines[0], 21), sse, 1e-4 * sse);
    EXPECT_NEAR(number(lines[1], 26), ssr, 1e-5 * ssr);
    EXPECT_NEAR(number(lines[2], 21), sst, 1e-5 * sst);
    EXPECT_NEAR(number(lines[3], 38), ssr / sst, 1e-5);

    // Error statistics from their definitions, with the coefficients kept.
    int count = 0, nneg = 0, npos = 0;
    // The statistics are a second pass with its own choice of rows, so the count may differ from
    // the number of rows in the fit.
    double abs_sum = 0, neg = 0, pos = 0, vol = 0;
    std::vector<int> cls(6, 0);
    for (int i = 3; i < n; ++i) {
        if (y[i] == RMISS || y[i] == -902.0F || x1[i] == RMISS || x3[i] == -99.0F) continue;
        // Uses the stored coefficients, not the double ones, so the expected texts follow from the
        // same numbers the result holds.
        const double e = got[0] + got[1] * x1[i] + got[2] * x2[i] + got[3] * x3[i];
        // Here the range applies to the estimate, not to the observation. An observation of 0 has
        // no relative error and is left out.
        if (e < lo || e > hi || y[i] == 0.0F) continue;
        const double o = y[i];
        ++count;
        // An estimate equal to its observation counts as a positive error of 0.
        if (e >= o) { pos += (e - o) / std::fabs(o); ++npos; } else { neg += (e - o) / std::fabs(o); ++nneg; }
        abs_sum += std::fabs(e - o) / std::fabs(o);
        // The volume error has the opposite sign of the others: an estimate above its observation
        // makes it smaller.
        vol += (o - e) / std::fabs(o);
        const double p = 100.0 * std::fabs(e - o) / std::fabs(o);
        // The classes are cumulative: an error of 7 % counts in those up to 10, 15, 20 and 25 %.
        // The sixth takes what is above 25 %, so it and the fifth add up to all the rows.
        for (int c = 0; c < 5; ++c) cls[static_cast<std::size_t>(c)] += p <= 5.0 * (c + 1) ? 1 : 0;
        cls[5] += p > 25.0 ? 1 : 0;
    }
    // After the sums, a blank line, two titles and four coefficients.
    const std::size_t index = 11;
    EXPECT_EQ(lines[index], free_line(" INDEX ", static_cast<float>(count)));
    const auto mean_line = [](std::string_view label, double v, int c) {
        return fmt("(A24,F6.2,A4,F5.0,A3)", label, v, " % (", static_cast<double>(c), " d)")[0];
    };
    EXPECT_EQ(lines[index + 2], mean_line(" Mean absolute error  = ", 100 * abs_sum / count, count));
    EXPECT_EQ(lines[index + 3], mean_line(" Mean negative error  = ", 100 * neg / nneg, nneg));
    EXPECT_EQ(lines[index + 4], mean_line(" Mean positive error  = ", 100 * pos / npos, npos));
    EXPECT_EQ(lines[index + 5], mean_line(" Total volume error   = ", 100 * vol / count, count));
    for (int c = 0; c < 6; ++c) {
        // The number starts after the 33 characters of the label. It is compared as a number
        // because the free form shows seven digits.
        const double pct = std::stod(lines[index + 7 + static_cast<std::size_t>(c)].substr(33));
        EXPECT_NEAR(pct, 100.0 * cls[static_cast<std::size_t>(c)] / count, 1e-4) << c;
    }
}

// Observations from -2 to -12 with errors of about 7 %: each relative error
// is taken against the size of its observation, so the absolute errors and
// their classes are those of the same observations with a plus sign, and
// each mean keeps the sign of its errors (the plus-sign report has the
// negative and positive means of the other the other way round).
TEST_F(Regression, NegativeObservationsReportAgainstTheirSize) {
    std::vector<float> x;
    std::vector<float> minus;
    std::vector<float> plus;
    for (int i = 1; i <= 11; ++i) {
        // The cosine is -1 for odd i and 1 for even i, so the sizes are 0.93 and 1.07 times i + 1,
        // in turn. With eleven rows there are six of the smaller kind and five of the larger.
        const double size = (i + 1) * (1.0 + 0.07 * std::cos(i * std::numbers::pi));
        x.push_back(static_cast<float>(i));
        minus.push_back(static_cast<float>(-size));
        plus.push_back(static_cast<float>(size));
    }
    hourly("Y", minus);
    hourly("X", x);
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    hourly("YP", plus);
    hourly("XP", x);
    ASSERT_EQ(call("MREG", {"YP", "XP"}, "BP"), 0);
    const auto lines = report();
    ASSERT_EQ(lines.size(), 46U);
    const std::vector<std::string> errors(lines.begin() + 9, lines.begin() + 23);
    const std::vector<std::string> plus_errors(lines.begin() + 32, lines.end());
    const std::vector<std::string> classes = {
        free_line("Percentage of errors <= 5 %    =", 0.0F),
        free_line("Percentage of errors <= 10 %   =", 100.0F * 10 / 11),
        free_line("Percentage of errors <= 15 %   =", 100.0F),
        free_line("Percentage of errors <= 20 %   =", 100.0F),
        free_line("Percentage of errors <= 25 %   =", 100.0F),
        free_line("Percentage of errors  > 25 %   =", 0.0F),
    };
    // The mean absolute error is part of the fixed text since it must be equal for both signs: (6
    // * 7.43 + 5 * 6.86) / 11 = 7.17.
    const auto block = [&](std::string_view negative, std::string_view positive, std::string_view volume) {
        std::vector<std::string> b = {free_line(" INDEX ", 11.0F), "  ---------------------------------------------------",
                                      " Mean absolute error  =   7.17 % (  11. d)", std::string(negative),
                                      std::string(positive), std::string(volume), "    "};
        b.insert(b.end(), classes.begin(), classes.end());
        b.emplace_back("  ---------------------------------------------------");
        return b;
    };
    // The six observations of smaller size, such as -1.86, lie above the fitted line, so their
    // errors are negative; with a plus sign the same six lie below it. The volume error is (6 *
    // 7.43 - 5 * 6.86) / 11 = 0.93 and changes its sign with them.
    EXPECT_EQ(errors, block(" Mean negative error  =  -7.43 % (   6. d)", " Mean positive error  =   6.86 % (   5. d)",
                            " Total volume error   =   0.93 % (  11. d)"));
    EXPECT_EQ(plus_errors, block(" Mean negative error  =  -6.86 % (   5. d)",
                                 " Mean positive error  =   7.43 % (   6. d)",
                                 " Total volume error   =  -0.93 % (  11. d)"));
}

TEST_F(Regression, CollinearIndependentsAreSingular) {
    hourly("Y", {1, 3, 2, 5, 4});
    hourly("X1", {1, 2, 3, 4, 5});
    // The products are rounded to float, so the matrix need not be singular to the last digit; it
    // must be refused all the same.
    hourly("X2", {0.3F, 0.6F, 0.9F, 1.2F, 1.5F});  // 0.3 X1 up to rounding
    EXPECT_EQ(call("MREG", {"Y", "X1", "X2"}, "B"), -1);
    EXPECT_THAT(output(), ElementsAre(kAnnounce, free_line(" ERROR - THE MATRIX IS SINGULAR")));
    // The file was announced and opened, but the report is written only after a successful fit, so
    // nothing is in it.
    EXPECT_THAT(report(), IsEmpty());
    // A dependent without any usable row: no rows, a zero matrix.
    hourly("Z", {RMISS, RMISS, RMISS, RMISS, RMISS});
    hourly("Z1", {1, 2, 3, 4, 5});
    // The warning shows that the failed call before has left B defined. The announcement is
    // missing because the report is already open.
    EXPECT_EQ(call("MREG", {"Z", "Z1"}, "B"), -1);
    EXPECT_THAT(output(), ElementsAre(" WARNING -- EXISTING VARIABLE RE-DEFINED",
                                      free_line(" ERROR - THE MATRIX IS SINGULAR")));
}

TEST_F(Regression, EmptyClassesAndZeroObservations) {
    // Every estimate at or above its observation: no negative rows; an
    // observation of 0 is left out of the error statistics.
    hourly("Y", {0, 2, 4, 6, 8});
    hourly("X", {0, 1, 2, 3, 4});
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    auto lines = report();
    // Y = 2 X fits exactly. The row with observation 0 is in the fit but not in the statistics, so
    // four of the five rows count.
    EXPECT_EQ(lines[9], free_line(" INDEX ", 4.0F));
    // A class without rows gives 0, not a division by its count of 0. The four exact estimates all
    // count as positive errors, of 0 %.
    EXPECT_EQ(lines[12], " Mean negative error  =   0.00 % (   0. d)");
    EXPECT_EQ(lines[13], " Mean positive error  =   0.00 % (   4. d)");

    // All observations 0: the total sum of squares is 0, so R2 is 0, and no
    // row is used, so every percentage is 0.
    hourly("Z", {0, 0, 0});
    hourly("W", {1, 2, 4});
    ASSERT_EQ(call("MREG", {"Z", "W"}, "C"), 0);
    lines = report();
    // The report of the second call follows the first one's 23 lines in the same file.
    const std::vector<std::string> second(lines.begin() + 23, lines.end());
    EXPECT_EQ(second[3], free_line("COEFFICIENT OF MULTIPLE DETERMINATION", 0.0F));
    EXPECT_EQ(second[9], free_line(" INDEX ", 0.0F));
    EXPECT_EQ(second[11], " Mean absolute error  =   0.00 % (   0. d)");
    EXPECT_EQ(second[16], free_line("Percentage of errors <= 5 %    =", 0.0F));
    EXPECT_EQ(second[21], free_line("Percentage of errors  > 25 %   =", 0.0F));
}

TEST_F(Regression, ReportOpenedOncePerRunAndAppended) {
    hourly("Y", {10, 10, 10, 13, 16});
    hourly("X", {1, 2, 3, 4, 5});
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    // The second call stores into the B of the first, and its report is added after the other
    // without replacing it.
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    std::vector<std::string> twice = kExampleReport;
    twice.insert(twice.end(), kExampleReport.begin(), kExampleReport.end());
    EXPECT_THAT(report(), ElementsAreArray(twice));
    const auto lines = output();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAnnounce), 1);
}

TEST_F(Regression, UnopenableReportStillFits) {
    // A directory under the report's name makes the open fail; the relative path lies in the fresh
    // working directory, which is removed with it.
    std::filesystem::create_directory("mreg.rep");
    hourly("Y", {10, 10, 10, 13, 16});
    hourly("X", {1, 2, 3, 4, 5});
    ASSERT_EQ(call("MREG", {"Y", "X"}, "B"), 0);
    auto lines = output();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], free_line(" WARNING - UNABLE TO OPEN mreg.rep, NO REPORT WRITTEN: mreg.rep is not a regular file"));
    // The warning takes the place of the announcement, and the full listing still follows, so only
    // the file is lost.
    EXPECT_EQ(lines[1], kExampleReport[0]);
    EXPECT_THAT(coefficients(slot_of("B")), ElementsAre(7.3F, 1.5F));
    // No second attempt, no second warning.
    ASSERT_EQ(call("MREG", {"Y", "X"}, "C"), 0);
    lines = output();
    EXPECT_EQ(lines[0], kExampleReport[0]);
    EXPECT_FALSE(unit_is_open(kReportUnit));
}

TEST_F(Regression, RangeEitherWayRound) {
    hourly("Y", {10, 10, 10, 13, 16, 500});
    hourly("X", {1, 2, 3, 4, 5, 6});
    // The range leaves out the observation of 500 and with it the sixth row; the five rows left
    // are those of the example, so the coefficients are 7.3 and 1.5 again.
    ASSERT_EQ(call("MREG", {"Y", "X", "0", "100"}, "B"), 0);
    EXPECT_THAT(coefficients(slot_of("B")), ElementsAre(7.3F, 1.5F));
    ASSERT_EQ(call("MREG", {"Y", "X", "100", "0"}, "C"), 0);
    EXPECT_THAT(coefficients(slot_of("C")), ElementsAre(7.3F, 1.5F));
}

TEST_F(Regression, CallFailures) {
    hourly("Y", {1, 2, 3});
    hourly("X", {1, 2, 4});
    hourly("L", {1, 2, 4, 5});
    struct Case {
        // The cases share the series defined above. In order they cover one number where a range
        // needs two, too many parameters, a dependent defined after its independent, and series of
        // 3 and 4 values.
        std::vector<std::string_view> params;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"Y", "X", "5"}, {free_line(" ERROR - PARAMTER 5          IS INVALID TYPE")}},
        {{"Y", "X", "Y", "X", "Y", "X"}, {free_line(" ERROR - WRONG NUMBER OF PARAMETERS ENTERED")}},
        {{"X", "Y"}, {free_line(" ERROR - Function parameters not consecutive")}},
        {{"X", "L"}, {free_line(" ERROR - Time interval is not the same for all"), free_line("         the function parameters")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("MREG", c.params, "B"), -1);
        auto lines = output();
        // The announcement comes with whichever case first gets as far as opening the report, so
        // it is taken off and the expected lines do not depend on the order of the cases.
        if (!lines.empty() && lines[0] == kAnnounce) lines.erase(lines.begin());
        // None of the expected lists has the warning for an existing variable, so the refusals
        // that come before another case must leave B undefined.
        EXPECT_EQ(lines, c.lines);
    }
    // The same count but the dependent ends before the independent starts.
    CLRALL();
    hourly("Y", {1, 2, 3});
    // Y covers hours 1 to 3 and X hours 10 to 12. The counts and intervals agree, so the dates are
    // the one thing to refuse.
    hourly("X", {1, 2, 4}, 10.0F);
    EXPECT_EQ(call("MREG", {"Y", "X"}, "B"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - Dates of parameters are not coincident")));
    EXPECT_THAT(report(), IsEmpty());
}

TEST_F(Regression, InversionOfAKnownMatrix) {
    NormalMatrix m;
    // A symmetric matrix whose first pivot is not the largest of its row.
    const double a[3][3] = {{1, 2, 3}, {2, 5, 4}, {3, 4, 9}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) m(i, j) = a[i - 1][j - 1];
    // The inverse replaces the matrix in m, so the product below is taken with the untouched copy
    // a. Order 3 is passed apart from kMatrixDim, since only the upper left corner of m is in use.
    ASSERT_EQ(MXINVR(m, 3, kMatrixDim), 0);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            double s = 0;
            for (int k = 1; k <= 3; ++k) s += a[i - 1][k - 1] * m(k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    }
}

// "AMREG": coefficients 10 and 2 applied on the hourly grid of the window
// (01:00 .. 05:00).
class ApplyRegression : public Regression {
protected:
    void SetUp() override {
        Regression::SetUp();
        // The coefficients are stored by hand in the layout MREG produces, numbers 1 and 2 in X
        // and the values in Y, so these tests do not rest on a fit. An estimate is 10 + 2 X.
        const int32_t c = define("C", kKindPaired);
        VARLST.NDATA(c) = 2;
        VARLST.NCURVE(c - NTS) = 1;
        VARLST.PDX(1, c - NTS) = 1;
        VARLST.PDX(2, c - NTS) = 2;
        VARLST.PDY(1, c - NTS) = 10;
        VARLST.PDY(2, c - NTS) = 2;
    }
};

TEST_F(ApplyRegression, EstimatesAtTheGridTimesOfTheSeries) {
    hourly("X", {1, 2, 3}, 2.0F);
    ASSERT_EQ(call("AMREG", {"C", "X"}, "E"), 0);
    const int32_t e = slot_of("E");
    // X has values at 02:00, 03:00 and 04:00. The result still has all five times of the window,
    // and the two without an X value are missing with flag 3.
    EXPECT_THAT(values_of(e), ElementsAre(RMISS, 12, 14, 16, RMISS));
    EXPECT_THAT(flags_of(e), ElementsAre(3, 0, 0, 0, 3));
    EXPECT_THAT(minutes_of(e), ElementsAre(60, 120, 180, 240, 300));
    EXPECT_EQ(VARLST.UNITS(e).view().substr(0, 8), "CFS     ");
    EXPECT_EQ(VARLST.TYPES(e).view().substr(0, 8), "INST-VAL");

    ASSERT_EQ(call("AMREG", {"C", "X", "0", "13"}, "F"), 0);
    // The range applies to the estimates: 12 lies within 0 to 13, while 14 and 16 become missing.
    EXPECT_THAT(values_of(slot_of("F")), ElementsAre(RMISS, 12, RMISS, RMISS, RMISS));
}

TEST_F(ApplyRegression, RowsStopAtTheShortestSeries) {
    // Starts two hours before the window: its third value is at 01:00, and
    // what the slot holds past its count is never read.
    const int32_t x = hourly("X", {5, 6, 7}, -1.0F);
    // These leftovers look like good data, with a flag of 0 on the first. If the count were
    // ignored, the estimate at 02:00 would be 10 + 2 * 100 = 210.
    VARLST.VALUE(4, x) = 100.0F;
    VARLST.VALUE(5, x) = 100.0F;
    VARLST.VFLAG(4, x) = 0;
    ASSERT_EQ(call("AMREG", {"C", "X"}, "E"), 0);
    // The value at 01:00 is the third, 7, so the first estimate is 10 + 14 = 24 and the rows end
    // there.
    EXPECT_THAT(values_of(slot_of("E")), ElementsAre(24, RMISS, RMISS, RMISS, RMISS));
}

TEST_F(ApplyRegression, GridBeforeTheDataGetsNoEstimates) {
    hourly("X", {1, 2, 3}, 30.0F);
    // No common time is not an error: the call succeeds with a result that is missing throughout.
    ASSERT_EQ(call("AMREG", {"C", "X"}, "E"), 0);
    EXPECT_THAT(values_of(slot_of("E")), ElementsAre(RMISS, RMISS, RMISS, RMISS, RMISS));
}

TEST_F(ApplyRegression, MissingIndependentValuesAreSkipped) {
    hourly("X", {1, RMISS, 3, 4, 5});
    ASSERT_EQ(call("AMREG", {"C", "X"}, "E"), 0);
    // A missing X makes only its own time missing; the rows after it keep their places on the
    // grid.
    EXPECT_THAT(values_of(slot_of("E")), ElementsAre(12, RMISS, 16, 18, 20));
}

TEST_F(ApplyRegression, Refusals) {
    hourly("X", {1, 2, 3});
    hourly("X2", {1, 2, 3});
    // Two independents need three coefficients, the intercept included, and C holds two.
    EXPECT_EQ(call("AMREG", {"C", "X", "X2"}, "E"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - NOT ENOUGH REGRESSION COEFFICIENTS")));
    // The refusal comes before the result is defined, so no slot has the name E.
    EXPECT_EQ(slot_of("E"), 0);

    EXPECT_EQ(call("AMREG", {"C", "X"}, "X"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" Error *** Input and output arrays may "),
                                      free_line("           NOT be the same name  ! ")));
    // The name of the result is compared before anything is written, so the refused call leaves
    // the values of X as they were.
    EXPECT_THAT(values_of(slot_of("X")), ElementsAre(1, 2, 3));

    // The first parameter has to be the paired data with the coefficients; a time series in its
    // place is refused by its type.
    EXPECT_EQ(call("AMREG", {"X", "C"}, "E"), -1);
    EXPECT_THAT(output(), ElementsAre(free_line(" ERROR - PARAMTER X          IS INVALID TYPE")));
}

}  // namespace
