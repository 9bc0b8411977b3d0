/*
 * Rescales the side of a stereo pair and leaves the mid alone, so the mono sum does not depend on
 * the width. Widening uses a filtered part of the side, whose state carries over between blocks.
 * prepare comes first and puts the width back to 1, so set a width after it.
 */
#include "engine/output/WidthStage.h"

#include <cmath>
#include <numbers>

namespace ov
{
void WidthStage::prepare (double rate)
{
    // The cap at 0.49 of the rate keeps the tangent's argument below pi/2.
    const float fc = std::min (0.49f * (float) rate, 900.0f);
    widthG = std::tan (std::numbers::pi_v<float> * fc / (float) rate);
    widthK = 1.0f / 0.6f;
    widthH = 1.0f / (widthG * widthK + 1.0f + widthG * widthG);
    reset();
    widthAmount.reset ((int) std::floor (0.03 * rate));
    widthAmount.setCurrentAndTargetValue (1.0f);
}

float WidthStage::highSide (float side) noexcept
{
    const float hp = (side - (widthG + widthK) * widthS1 - widthS2) * widthH;
    const float bp = widthS1 + widthG * hp;
    widthS1 = bp + widthG * hp;
    widthS2 = widthS2 + 2.0f * widthG * bp;
    // High-pass plus part of the band-pass: a gentle rise from about 900 Hz.
    return hp + 0.6f * widthK * bp;
}

void WidthStage::process (float* left, float* right, int numSamples) noexcept
{
    if (! widthAmount.isSmoothing() && std::abs (widthAmount.getCurrentValue() - 1.0f) < 1e-5f)
    {
        // Keep the filter current so a later change starts without a jump.
        for (int i = 0; i < numSamples; ++i)
            highSide ((left[i] - right[i]) * 0.5f);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float w = widthAmount.getNextValue();
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f;
        const float high = highSide (side);
        // Both branches give the plain side at w = 1, so a ramp through 1 makes no step.
        const float newSide = w >= 1.0f ? side + (w - 1.0f) * high : w * side;
        left[i] = mid + newSide;
        right[i] = mid - newSide;
    }
}
} // namespace ov
