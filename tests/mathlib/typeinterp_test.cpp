// Interpolation and period sums by data type: TSINTI, TSPCUM, TSPAVG, TSIV2A.
#include "mathlib/typeinterp.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;
using ::testing::IsEmpty;

namespace {

// One call of a routine over plain vectors.
struct Interp {
    std::vector<float> values;
    std::vector<StoreTime> times;
    std::vector<int32_t> flags, mask;
    std::string type = "INST-VAL";
    std::vector<StoreTime> new_times;
    std::vector<float> out_values;
    std::vector<int32_t> out_flags;
    int status = 99;

    // Runs one routine over the fields as they stand. Empty flags or mask are filled with zeros,
    // one for each value, and stay filled, so a copied Interp carries them into its own call. Both
    // counts come from the vectors' sizes.
    template <class Routine>
    Interp& with(Routine routine) {
        if (flags.empty()) flags.assign(values.size(), 0);
        if (mask.empty()) mask.assign(values.size(), 0);
        // Both outputs get marker values first, 12345 and 99, so an element the routine leaves
        // untouched fails the comparison instead of passing with an old result.
        out_values.assign(new_times.size(), 12345.0F);
        out_flags.assign(new_times.size(), 99);
        const TypedSeries in{static_cast<int32_t>(values.size()), values, times, flags, mask, type};
        const NewTimes out{static_cast<int32_t>(new_times.size()), out_values, new_times, out_flags};
        routine(in, out, status);
        return *this;
    }
};

class TypeInterp : public MathCall {};

TEST_F(TypeInterp, InstantaneousLineAndTolerance) {
    Interp r;
    r.values = {0.0F, 10.0F};
    r.times = in_hours({0.0, 1.0});
    r.flags = {0, 2};
    // 00:15, 01:00:20 (within half a minute), 01:02 (past the last), 03:00.
    r.new_times = {hours(0.25), hours(1.0 + 20.0 / 3600.0), hours(1.0 + 2.0 / 60.0), hours(3.0)};
    // 00:15 is a quarter of the way from 0 to 10, which gives 2.5. The second new time is 20
    // seconds past the last input, still inside the tolerance, so it takes that input exactly and
    // is not missing.
    r.with(TSINTI);
    EXPECT_EQ(r.status, 0);
    EXPECT_FLOAT_EQ(r.out_values[0], 2.5F);
    EXPECT_EQ(r.out_flags[0], 2);  // the larger flag of the neighbours
    EXPECT_EQ(r.out_values[1], 10.0F);
    EXPECT_EQ(r.out_flags[1], 2);  // taken with its own flag
    EXPECT_THAT(std::vector<float>(r.out_values.begin() + 2, r.out_values.end()),
                ElementsAre(kM, kM));
    EXPECT_THAT(std::vector<int32_t>(r.out_flags.begin() + 2, r.out_flags.end()),
                ElementsAre(3, 3));
}

// The new time 0.0 lies before the first input, and 1.5 and 2.5 both have the missing value at
// hour 2 as a neighbour. Only 3.5 has two good neighbours: midway between 3 and 4 with flags 1 and
// 2, it gives 3.5 with flag 2.
TEST_F(TypeInterp, InstantaneousMissingNeighbourAndEarlyTimes) {
    Interp r;
    r.values = {1.0F, kM, 3.0F, 4.0F};
    r.times = in_hours({1, 2, 3, 4});
    r.flags = {0, 3, 1, 2};
    r.new_times = in_hours({0.0, 1.5, 2.5, 3.5});
    r.with(TSINTI);
    EXPECT_THAT(r.out_values, near({kM, kM, kM, 3.5F}));
    EXPECT_THAT(r.out_flags, ElementsAre(3, 3, 3, 2));
}

TEST_F(TypeInterp, InstantaneousAgainstLinearInterpolation) {
    // The fixed seed gives the same series on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> step(0.2, 3.0);
    std::uniform_real_distribution<double> level(-50.0, 50.0);
    Interp r;
    double t = 0.0;
    for (int i = 0; i < 300; ++i) {
        // Steps of at least 0.2 hours (12 minutes) keep the input times rising and far more than
        // half a minute apart, so a new time can be within the tolerance of one input at most.
        t += step(gen);
        r.times.push_back(hours(t));
        r.values.push_back(static_cast<float>(level(gen)));
    }
    // Times are held in days, hence the factor 24. New times begin 3 minutes after the first input
    // and stop before the last, so each has an input on both sides.
    for (double u = r.times.front() * 24.0 + 0.05; u < t; u += 0.7) r.new_times.push_back(hours(u));
    r.with(TSINTI);
    ASSERT_EQ(r.status, 0);
    for (std::size_t c = 0; c < r.new_times.size(); ++c) {
        const double u = r.new_times[c];
        // Finds the first input at or after the new time. The search needs no bound because no new
        // time lies past the last input.
        std::size_t j = 1;
        while (r.times[j] < u) ++j;
        const double t0 = r.times[j - 1], t1 = r.times[j];
        // An input within half a minute is taken as it is.
        const double want = std::fabs(u - t0) < kHalfMinuteDays   ? r.values[j - 1]
                            : std::fabs(u - t1) < kHalfMinuteDays ? r.values[j]
                            : r.values[j - 1] + (r.values[j] - r.values[j - 1]) * (u - t0) / (t1 - t0);
        // The allowed difference grows with the size of the value: 0.001 near zero, about 0.051 at
        // 50.
        EXPECT_NEAR(r.out_values[c], want, 1e-3 * (1.0 + std::fabs(want))) << c;
        EXPECT_EQ(r.out_flags[c], 0);
    }
}

TEST_F(TypeInterp, PeriodTypesByOverlap) {
    // Hourly periods ending 01:00 .. 04:00 (the first covers nothing known).
    Interp avg;
    avg.values = {9.0F, 2.0F, 4.0F, 6.0F};
    avg.times = in_hours({1, 2, 3, 4});
    avg.type = "PER-AVER";
    // A period runs from the previous new time to its own. The first new time has none before it,
    // so its result is missing.
    avg.new_times = in_hours({1.5, 2.5, 3.0, 5.0});
    avg.with(TSINTI);
    EXPECT_EQ(avg.status, 0);
    // (1.5, 2.5]: half of 2 and half of 4; (2.5, 3]: 4; (3, 5] ends past the data.
    EXPECT_THAT(avg.out_values, near({kM, 3.0F, 4.0F, kM}));

    Interp cum = avg;
    cum.type = "PER-CUM";
    // The same overlaps, now summed as amounts: (1.5, 2.5] takes half of 2 and half of 4, which is
    // 3, and (2.5, 3] takes the other half of 4, which is 2.
    cum.with(TSINTI);
    EXPECT_THAT(cum.out_values, near({kM, 3.0F, 2.0F, kM}));

    Interp masked = avg;
    // The excluded value covers (2, 3], which both of the otherwise good new periods overlap, so
    // nothing is left.
    masked.mask = {0, 0, 2, 0};  // any nonzero entry excludes the value
    masked.with(TSINTI);
    EXPECT_THAT(masked.out_values, ElementsAre(kM, kM, kM, kM));
}

TEST_F(TypeInterp, PeriodWalkExamples) {
    Interp cum;
    cum.values = {6.0F, 6.0F, 6.0F};
    cum.times = in_hours({0, 1, 2});
    cum.type = "PER-CUM";
    // An amount is spread evenly over its period, so each half hour takes 3 of the 6.
    cum.new_times = in_hours({0.0, 0.5, 1.0, 1.5, 2.0});
    cum.with(TSPCUM);
    EXPECT_EQ(cum.status, 0);
    EXPECT_THAT(cum.out_values, near({kM, 3.0F, 3.0F, 3.0F, 3.0F}));
    EXPECT_THAT(cum.out_flags, ElementsAre(3, 0, 0, 0, 0));

    Interp avg;
    avg.values = {0.0F, 2.0F, 4.0F};
    avg.times = in_hours({0, 1, 2});
    avg.type = "PER-AVER";
    // (0.5, 1.5] holds half an hour at 2 and half an hour at 4, a mean of 3.
    avg.new_times = in_hours({0.5, 1.5});
    avg.with(TSPAVG);
    EXPECT_THAT(avg.out_values, near({kM, 3.0F}));

    Interp line;
    line.values = {0.0F, 10.0F};
    line.times = in_hours({0, 1});
    line.new_times = in_hours({0, 1});
    // The mean under a straight line from 0 to 10 over the whole hour is 5.
    line.with(TSIV2A);
    EXPECT_THAT(line.out_values, ElementsAre(kM, 5.0F));
}

TEST_F(TypeInterp, FlaggedPeriodBreaksTheRun) {
    Interp r;
    r.values = {1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
    r.times = in_hours({0, 1, 2, 3, 4, 5});
    r.flags = {0, 0, 3, 0, 0, 0};
    r.type = "PER-CUM";
    r.new_times = in_hours({0, 1, 2, 3, 4, 5});
    r.with(TSPCUM);
    // Period (1, 2] is flagged: new periods touching it are missing, and the
    // next good one begins a run, missing too.
    EXPECT_THAT(r.out_values, ElementsAre(kM, 1.0F, kM, kM, 1.0F, 1.0F));

    Interp masked = r;
    // The copied flags must go, or flag 3 would still break the run and the mask would not be
    // tested by itself.
    masked.flags = {};
    masked.mask = {0, 0, 1, 0, 0, 0};
    masked.with(TSPCUM);
    EXPECT_EQ(masked.out_values, r.out_values);
}

TEST_F(TypeInterp, AlignedSumsAndMeansMatchResampling) {
    // Hourly amounts and averages onto 3-hour periods closed on the right.
    Interp cum;
    for (int h = 0; h <= 24; ++h) {
        cum.times.push_back(hours(h));
        // The amounts repeat 1, 3, 5, 2, 4, so the three-hour sums differ and a shifted period
        // would show.
        cum.values.push_back(static_cast<float>((h * 7) % 5 + 1));
    }
    for (int h = 0; h <= 24; h += 3) cum.new_times.push_back(hours(h));
    cum.type = "PER-CUM";
    cum.with(TSPCUM);
    Interp avg = cum;
    avg.type = "PER-AVER";
    avg.with(TSPAVG);
    for (std::size_t c = 1; c < cum.new_times.size(); ++c) {
        double sum = 0.0;
        // Period c takes hours 3c-2 to 3c. For c = 1 these are 3, 5 and 2, a sum of 10 and a mean
        // of 3.3333.
        for (std::size_t k = 3 * c - 2; k <= 3 * c; ++k) sum += cum.values[k];
        EXPECT_NEAR(cum.out_values[c], sum, 1e-4) << c;
        EXPECT_NEAR(avg.out_values[c], sum / 3.0, 1e-4) << c;
    }
}

TEST_F(TypeInterp, EqualInputTimesAddNothing) {
    Interp r;
    r.values = {1.0F, 4.0F, 4.0F, 2.0F};
    r.times = in_hours({0, 1, 1, 2});
    r.type = "PER-CUM";
    r.new_times = in_hours({0, 2});
    // The second value at hour 1 covers a period of no length, so the sum is 4 + 2 = 6, not 10.
    r.with(TSPCUM);
    EXPECT_THAT(r.out_values, ElementsAre(kM, 6.0F));
    Interp line = r;
    line.type = "INST-VAL";
    line.with(TSIV2A);
    // The line between two equal times has no length to divide by; the result must still be a
    // finite number.
    EXPECT_TRUE(std::isfinite(line.out_values[1]));
}

TEST_F(TypeInterp, Refusals) {
    struct Case {
        void (*routine)(const TypedSeries&, const NewTimes&, int&);
        std::string type;
        std::size_t inputs, new_times;
        // The report expected from the routine; an empty list means the call is accepted with
        // status 0. A type shorter than 8 characters is printed padded with blanks.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {TSINTI, "INST-VAL", 0, 3, {" *** NOT ENOUGH INDEP POINTS FOR INTERP ***"}},
        {TSINTI, "PER-CUM", 3, 1, {" *** NOT ENOUGH DEP POINTS FOR INTERP ***"}},
        {TSINTI, "INST-VALX", 3, 3, {}},  // only the first 8 characters count
        {TSINTI, "PER-XYZ", 3, 3, {" TYPE NOT RECOGNIZED", " TYPE=PER-XYZ "}},
        {TSPCUM, "PER-AVER", 3, 3, {" TYPE NOT RECOGNIZED", " TYPE=PER-AVER"}},
        {TSPAVG, "PER-AVER", 1, 3, {" *** NOT ENOUGH INDEP POINTS FOR INTERP ***"}},
        {TSIV2A, "INST-CUM", 3, 3, {" TYPE NOT RECOGNIZED", " TYPE=INST-CUM"}},
    };
    for (const Case& c : cases) {
        Interp r;
        for (std::size_t i = 0; i < c.inputs; ++i) {
            r.values.push_back(1.0F);
            r.times.push_back(hours(static_cast<double>(i)));
        }
        for (std::size_t i = 0; i < c.new_times; ++i) r.new_times.push_back(hours(static_cast<double>(i)));
        r.type = c.type;
        r.with(c.routine);
        EXPECT_EQ(r.status, c.lines.empty() ? 0 : -1) << c.type;
        EXPECT_EQ(output(), c.lines) << c.type;
    }
}

}  // namespace
