#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "../VectorPaths.h"
#include "engine/output/PeakInterpolator.h"
#include "engine/output/TruePeakLimiter.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// One sample at a time, the four partial sums of each phase in tap order: the limiter's estimate
// as it has always been computed, so any change of rounding shows.
float referencePeak (const float* taps, const float* newest)
{
    float peak = 0.0f;
    for (int p = 0; p < 8; ++p)
    {
        float s[4] = {};
        for (int t = 0; t < 96; ++t)
            s[t % 4] += taps[t * 8 + p] * newest[-t];
        peak = std::max (peak, std::abs ((s[0] + s[1]) + (s[2] + s[3])));
    }
    return peak;
}
} // namespace

TEST (PeakInterpolator, EqualsTheSampleBySampleSumsBitForBitOnEveryPath)
{
    ov::TruePeakLimiter limiter;
    limiter.prepare (48000.0, 1440, 1, 0.0f);
    const float* taps = limiter.interpTaps.data();

    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.5f);
    std::vector<float> x (95 + 64);
    for (auto& v : x)
        v = noise (rng);
    x[120] = 3000.0f; // one sample far above the rest

    for (bool avx2 : { false, true })
    {
        if (avx2 && ! ov::vec::avx2Available())
            continue;
        ov::vec::useAvx2 (avx2);
        for (int count : { 1, 2, 3, 4, 5, 31, 32, 64 })
        {
            std::vector<float> peaks ((size_t) count, -1.0f);
            ov::peakinterp::largestInterpolated (taps, x.data() + 95, count, peaks.data());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (peaks[(size_t) i], referencePeak (taps, x.data() + 95 + i)) << "avx2 " << avx2 << ", count " << count << ", sample " << i;
        }
    }
    ov::vec::useAvx2 (true);
}

// The limiter's cheap test for samples that cannot reach the ceiling: at or above every phase's
// interpolated magnitude (to float rounding), the tap-order sum, and the same bits on every path,
// for counts with and without a remainder after the vector steps.
TEST (PeakInterpolator, MagnitudeBoundsHoldEveryPhaseAndAreAlikeOnEveryPath)
{
    ov::TruePeakLimiter limiter;
    limiter.prepare (48000.0, 1440, 1, 0.0f);
    const float* taps = limiter.interpTaps.data();
    std::vector<float> magnitudes (96);
    for (int t = 0; t < 96; ++t)
        for (int p = 0; p < 8; ++p)
            magnitudes[(size_t) t] = std::max (magnitudes[(size_t) t], std::abs (taps[t * 8 + p]));

    auto x = testsignals::noise (0.5f, 95 + 77, 9);
    x[130] = -2500.0f;
    const float* newest = x.data() + 95;
    const auto [portable, avx2] = vectorpaths::resultsOfBothPaths ([&]
                                                                   {
        std::vector<float> all;
        for (int count : { 1, 7, 8, 16, 17, 77 })
        {
            std::vector<float> bounds ((size_t) count, -1.0f), peaks ((size_t) count);
            ov::peakinterp::magnitudeBounds (magnitudes.data(), newest, count, bounds.data());
            ov::peakinterp::largestInterpolated (taps, newest, count, peaks.data());
            for (int i = 0; i < count; ++i)
            {
                float inOrder = 0.0f;
                for (int t = 0; t < 96; ++t)
                    inOrder += magnitudes[(size_t) t] * std::abs (newest[i - t]);
                EXPECT_EQ (bounds[(size_t) i], inOrder) << "count " << count << ", sample " << i;
                EXPECT_GE (bounds[(size_t) i], peaks[(size_t) i] * (1.0f - 1.0e-5f)) << "count " << count << ", sample " << i;
            }
            all.insert (all.end(), bounds.begin(), bounds.end());
        }
        return all; });

    if (ov::vec::avx2Available())
    {
        EXPECT_EQ (portable, avx2);
    }
}
