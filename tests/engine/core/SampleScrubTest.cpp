/*
 * Checks that scrubbing replaces NaN, infinite, oversized and subnormal samples with zero and
 * leaves the others exactly as they were, in place.
 */
#include <gtest/gtest.h>

#include "engine/core/SampleScrub.h"

#include <cfloat>
#include <limits>
#include <vector>

TEST (SampleScrub, BadSamplesBecomeZeroAndGoodOnesPassExactly)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in, out;
    };
    // Both limits are inclusive: largestValidSample and FLT_MIN pass, while FLT_MIN / 4 is
    // subnormal and becomes zero.
    const Case cases[] {
        { 0.5f, 0.5f }, { -1.0f, -1.0f }, { 0.0f, 0.0f }, { 1.0e-30f, 1.0e-30f }, { 40000.0f, 40000.0f },
        { ov::largestValidSample, ov::largestValidSample }, { -ov::largestValidSample, -ov::largestValidSample },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { -std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { inf, 0.0f }, { -inf, 0.0f }, { 1.0e30f, 0.0f }, { -1.0e30f, 0.0f }, { FLT_MAX, 0.0f },
        { FLT_MIN / 4.0f, 0.0f }, { -FLT_MIN / 4.0f, 0.0f }, { FLT_MIN, FLT_MIN },
    };

    // Long enough for the vector loop and its remainder.
    for (const auto& c : cases)
    {
        // The value under test sits near both ends; with steps of eight samples, index 35 falls in
        // the remainder after 32. Index 4 shows that a bad neighbour does not spread.
        std::vector<float> x (37, 0.25f);
        x[3] = x[35] = c.in;
        ov::scrubSamples (x.data(), (int) x.size());
        EXPECT_EQ (x[3], c.out) << c.in;
        EXPECT_EQ (x[35], c.out) << c.in;
        EXPECT_EQ (x[4], 0.25f);
    }
}
