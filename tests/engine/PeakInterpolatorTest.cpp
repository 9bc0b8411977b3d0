#include <gtest/gtest.h>

#include "engine/PeakInterpolator.h"
#include "engine/TruePeakLimiter.h"
#include "engine/VectorKernels.h"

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
