/*
 * Computes the dB response of single equaliser nodes and of a node set, and finds the cut
 * frequencies that bound a channel kind. The formulas work on u, the frequency relative to the
 * node's own, and form a ratio of squared magnitudes, so no complex arithmetic is needed.
 */
#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    float powerRatioDb (float num, float den) noexcept
    {
        // The two floors keep the division and logarithm finite; a vanishing numerator ends at
        // -200 dB.
        return 10.0f * std::log10 (std::max (num / std::max (den, 1.0e-20f), 1.0e-20f));
    }
} // namespace

float EqNode::responseDb (float hz) const noexcept
{
    if (! on)
        return 0.0f;

    const float u = hz / std::max (freqHz, 1.0f);
    const float q2 = std::max (q, 0.05f);

    if (type == lowCut || type == highCut)
    {
        // 12 dB per octave, the corner shaped by Q; the gain plays no part.
        const float t = 1.0f - u * u;
        // At the corner u = 1, t is 0 and the response equals 20 log10 (q), about -3.1 dB for q =
        // 0.7.
        const float den = t * t + (u / q2) * (u / q2);
        const float num = type == lowCut ? u * u * u * u : 1.0f;
        return std::max (powerRatioDb (num, den), -48.0f);
    }

    if (type != bell && type != lowShelf && type != highShelf)
        return 0.0f;

    if (std::abs (gainDb) < 1.0e-4f)
        return 0.0f;

    const float a = std::pow (10.0f, gainDb / 40.0f);

    if (type == bell)
    {
        const float t = 1.0f - u * u;
        // At the centre t is 0 and the ratio becomes a to the fourth power, which is exactly
        // gainDb because a was taken from gainDb / 40.
        const float s = u / q2;
        return powerRatioDb (t * t + (s * a) * (s * a), t * t + (s / a) * (s / a));
    }

    const float s = u * std::sqrt (a) / q2;
    const float nearA = a - u * u; // the shelf's own corner term
    const float nearOne = 1.0f - a * u * u;

    // At u = 0 the ratio is a to the fourth power, the full gain; far above the corner it tends to
    // 1, or 0 dB. The high shelf swaps the corner terms and so mirrors this.
    if (type == lowShelf)
        return powerRatioDb (a * a * (nearA * nearA + s * s), nearOne * nearOne + s * s);

    return powerRatioDb (a * a * (nearOne * nearOne + s * s), nearA * nearA + s * s);
}

float EqNodeSet::responseDb (int kind, float hz) const noexcept
{
    float sum = 0.0f;

    for (const auto& node : *this)
        if (node.actsOn (kind))
            sum += node.responseDb (hz);

    return sum;
}

void EqNodeSet::getCutRange (int kind, float& lowCutHz, float& highCutHz) const noexcept
{
    lowCutHz = 0.0f;
    highCutHz = 0.0f;

    for (const auto& node : *this)
    {
        if (! node.on || ! node.actsOn (kind))
            continue;

        // Since 0 stands for no cut, the first high cut is taken as it is and later ones just when
        // lower.
        if (node.type == EqNode::lowCut)
            lowCutHz = std::max (lowCutHz, node.freqHz);
        else if (node.type == EqNode::highCut && ! (highCutHz > 0.0f && highCutHz <= node.freqHz))
            highCutHz = node.freqHz;
    }
}
} // namespace ov
