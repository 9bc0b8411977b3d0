#include "engine/core/SampleScrub.h"

#include <cfloat>
#include <cmath>

namespace ov
{
void scrubSamples (float* samples, int numSamples) noexcept
{
    // Branch-free, so the loop vectorises; NaN fails both comparisons.
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float a = std::abs (x);
        samples[i] = a >= FLT_MIN && a <= largestValidSample ? x : 0.0f;
    }
}
} // namespace ov
