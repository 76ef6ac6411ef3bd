// Helpers of the tests of the functions that run along a series: varied test
// series and the comparison of a result with an oracle computed in double
// precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/twindo.h"

// A reproducible series of n values around level with swings of size
// spread; every gap-th element (from offset) has flag 3 and RMISS.
struct VariedSeries {
    std::vector<float> values;
    std::vector<int32_t> flags;
};

inline VariedSeries varied_series(int n, float level, float spread, int gap, int offset = 0) {
    VariedSeries s;
    uint32_t state = 12345U;
    for (int i = 0; i < n; ++i) {
        state = state * 1103515245U + 12345U;
        const float swing = static_cast<float>((state >> 8) % 20001U) / 10000.0F - 1.0F;
        const bool missing = gap > 0 && i % gap == offset;
        s.values.push_back(missing ? RMISS : level + spread * swing);
        s.flags.push_back(missing ? 3 : 0);
    }
    return s;
}

// An oracle element: a value, or missing (nullopt).
using Expected = std::optional<double>;

// Compares a result with the oracle: a missing element must be RMISS with
// flag 3, any other flag 0 and the value within a relative tolerance (an
// oracle computed in double and rounded once to single differs from the
// result by at most a few units in the last place).
inline void expect_oracle(const std::vector<float>& values, const std::vector<int32_t>& flags,
                          const std::vector<Expected>& oracle, const std::string& what,
                          double tolerance = 4e-7) {
    ASSERT_EQ(values.size(), oracle.size()) << what;
    ASSERT_EQ(flags.size(), oracle.size()) << what;
    for (std::size_t i = 0; i < oracle.size(); ++i) {
        if (!oracle[i]) {
            EXPECT_EQ(values[i], RMISS) << what << " element " << i + 1;
            EXPECT_EQ(flags[i], 3) << what << " element " << i + 1;
            continue;
        }
        const double want = *oracle[i];
        EXPECT_NEAR(values[i], want, tolerance * std::max(1.0, std::fabs(want)))
            << what << " element " << i + 1;
        EXPECT_EQ(flags[i], 0) << what << " element " << i + 1;
    }
}

// Centred means computed directly, for the elements j = first .. last
// (0-based) whose centre is not refused: the window j-h .. j+h shrunk
// symmetrically about j to stay within c .. b (near c first; positions past
// the series count as missing). strict: a missing value in the window (or a
// missing centre) makes the element missing; else missing values are left
// out and an empty window is missing.
inline std::vector<Expected> centred_means(const std::vector<float>& values,
                                           const std::function<bool(int)>& missing, int c,
                                           int b, int h, int first, int last, bool strict) {
    const int n = static_cast<int>(values.size());
    std::vector<Expected> out(values.size());
    for (int j = first; j <= last; ++j) {
        if (strict && missing(j)) continue;
        int lo = j - h;
        int hi = j + h;
        if (j - h < c) {
            lo = c;
            hi = 2 * j - c;
        } else if (j + h > b) {
            lo = 2 * j - b;
            hi = b;
        }
        double sum = 0.0;
        int used = 0;
        bool refused = false;
        for (int e = lo; e <= hi; ++e) {
            if (e >= n || missing(e)) {
                refused = refused || strict;
                continue;
            }
            sum += values[static_cast<std::size_t>(e)];
            ++used;
        }
        if (!refused && used > 0) out[static_cast<std::size_t>(j)] = sum / used;
    }
    return out;
}
