/*
 * Reworks the low end of a correction curve in place and fades the curve where cut nodes take
 * over. The steps build on each other: the mid-band mean is taken from the untouched curve, the
 * lowest bands are blended toward the reference shape, and then the slope is limited. The cut fade
 * comes last, so the slope limit cannot flatten it.
 */
#include "engine/correction/CorrectionFinish.h"

#include "engine/analysis/BandGrid.h"
#include "engine/core/CurveRamps.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    float midBandMean (std::span<const float> curve, const BandGrid& grid) noexcept
    {
        float sum = 0.0f;
        int count = 0;

        for (size_t i = 0; i < curve.size(); ++i)
        {
            if (grid.centreHz[i] >= 300.0f && grid.centreHz[i] <= 3000.0f)
            {
                sum += curve[i];
                ++count;
            }
        }

        return count > 0 ? sum / (float) count : 0.0f;
    }
} // namespace

void shapeCurveEdges (std::span<float> curve,
                      const BandGrid& grid,
                      std::span<const float> referenceDifference,
                      float lowLimitHz,
                      float lowCutHz,
                      float highCutHz) noexcept
{
    const auto n = curve.size();
    const auto mean = midBandMean (curve, grid);

    // The analysis cannot tell much below 45 Hz: follow the tilt/loudness shape at the mid level.
    size_t firstAbove63 = 0;
    for (; firstAbove63 < n && grid.centreHz[firstAbove63] < 63.0f; ++firstAbove63)
    {
        const auto f = grid.centreHz[firstAbove63];
        // The divisor is log2 (63 / 45), so the ramp input runs from 0 at 45 Hz to 1 at 63 Hz.
        const auto w = smoothstep (std::log2 (std::max (f, 1.0f) / 45.0f) / 0.4854268f);
        const auto r = (referenceDifference[firstAbove63] + mean) * lowLimitFactor (f, lowLimitHz);
        curve[firstAbove63] = r + (curve[firstAbove63] - r) * w;
    }

    // At most 2.5 dB per ERB-rate unit, walking down from 63 Hz.
    for (size_t i = std::min (firstAbove63, n - 1); i >= 1 && firstAbove63 > 0; --i)
    {
        const auto d = 2.5f * std::max (grid.erbPos[i] - grid.erbPos[i - 1], 0.001f);
        // Each band is held to its already limited upper neighbour: 0.5 ERB below a band at 4 dB,
        // a value of 9 dB drops to 5.25 dB.
        curve[i - 1] = std::clamp (curve[i - 1], curve[i] - d, curve[i] + d);
    }

    if (lowCutHz > 0.0f || highCutHz > 0.0f)
        for (size_t i = 0; i < n; ++i)
            curve[i] *= cutNodeFactor (grid.centreHz[i], lowCutHz, highCutHz);
}
} // namespace ov
