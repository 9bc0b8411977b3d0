#pragma once

#include "engine/core/ErbScale.h"

#include <algorithm>
#include <cmath>

namespace ov
{
// Per-control-block (32-sample) smoothing coefficient of a band's gain. No band glides faster
// than its ERB time allows, so narrow low bands never flutter.
inline float bandGlideCoefficient (float centreHz, float floorMs, float timeScale, double sampleRate)
{
    const float bandwidth = erbBandwidthHz (std::max (centreHz, 20.0f));
    const float bandMs = timeScale * 1000.0f / std::max (bandwidth, 1.0f);
    return (float) std::exp (-32.0 / (std::max (bandMs, floorMs) * 0.001 * sampleRate));
}
} // namespace ov
