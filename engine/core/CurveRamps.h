#pragma once

#include <algorithm>
#include <cmath>

namespace ov
{
// x^2 (3 - 2x) of x clamped to [0, 1]: the soft edge of every fade the correction uses.
inline float smoothstep (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// 0 at and below a, 1 at and above b, rising smoothly along log frequency. When a and b
// are closer than a hundredth of a percent the ramp would divide by ~0, so it is a step at b.
inline float logRamp (float hz, float a, float b) noexcept
{
    if (a * 1.0001f >= b)
        return hz >= b ? 1.0f : 0.0f;

    return smoothstep (std::log2 (hz / a) / std::log2 (b / a));
}

// How much correction the low limit lets through at hz: it fades in over the octave below it.
inline float lowLimitFactor (float hz, float lowLimitHz) noexcept
{
    if (lowLimitHz <= 20.5f)
        return 1.0f;

    return logRamp (hz, std::max (0.5f * lowLimitHz, 10.0f), lowLimitHz);
}

// How much of the correction the high limit removes at hz: it fades out over the octave above it.
inline float highLimitCut (float hz, float highLimitHz) noexcept
{
    if (highLimitHz >= 19999.5f)
        return 0.0f;

    return logRamp (hz, highLimitHz, std::min (2.0f * highLimitHz, 40000.0f));
}

// Weight left by the cut nodes at hz (0 = none): the correction fades out over a third
// of an octave inside each cut frequency, where the cut itself takes over.
inline float cutNodeFactor (float hz, float lowCutHz, float highCutHz) noexcept
{
    float c = 1.0f;

    if (lowCutHz > 0.0f)
        c = logRamp (hz, lowCutHz, 1.26f * lowCutHz);

    if (highCutHz > 0.0f)
        c *= 1.0f - logRamp (hz, highCutHz / 1.26f, highCutHz);

    return c;
}
} // namespace ov
