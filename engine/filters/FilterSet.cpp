/*
 * Runs one or two channels in place through optional mid/side encoding, the filter chosen by the
 * variant, the make-up gain and decoding. Slot 0 or 1 of each array serves one channel, or mid and
 * side when coded. prepare must come first, as it sizes the parts. process advances only the
 * chosen variant's parts, so the others keep the signal they last held until cleared.
 */
#include "engine/filters/FilterSet.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void FilterSet::prepare (double rate, const BandGrid& filterGrid, int shortDelay, int firHalfLength)
{
    for (size_t slot = 0; slot < 2; ++slot)
    {
        bellBanks[slot].prepare (rate, filterGrid);
        linearPhaseEngines[slot].prepare (rate, filterGrid, firHalfLength);
        delayLines[slot].prepare (shortDelay + 1);
    }

    // 150 ms, so 7200 steps at 48 kHz.
    makeupRamp.reset ((int) std::floor (0.15 * rate));
    makeupRamp.setCurrentAndTargetValue (1.0f);
}

void FilterSet::reset() noexcept
{
    for (size_t slot = 0; slot < 2; ++slot)
    {
        bellBanks[slot].clear();
        // Leaves flat gains and unit impulses, so master is then a plain delay of the engine's
        // latency.
        linearPhaseEngines[slot].reset();
        delayLines[slot].reset();
    }

    makeupRamp.setCurrentAndTargetValue (1.0f);
}

void FilterSet::clearDelays() noexcept
{
    for (auto& line : delayLines)
        line.reset();
}

void FilterSet::clearSignal() noexcept
{
    for (size_t slot = 0; slot < 2; ++slot)
    {
        bellBanks[slot].clearStates();
        linearPhaseEngines[slot].clearSignalState();
    }
    clearDelays();
}

void FilterSet::snapToTargets (float makeupGain) noexcept
{
    for (size_t slot = 0; slot < 2; ++slot)
    {
        bellBanks[slot].snapToTargets();
        // Redesigns from the target gains and drops the input history, whatever the variant; set
        // the targets first.
        linearPhaseEngines[slot].updateFilters();
    }

    makeupRamp.setCurrentAndTargetValue (makeupGain);
}

void FilterSet::process (float* const* channels, int numChannels, int numSamples, int shortDelay) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Channels past the second stay untouched, and a single channel ignores midSide.
    const int c = std::min (numChannels, 2);
    const bool coded = c == 2 && midSide == 1;

    // Mid and side carry half the sum and difference, so decoding is a plain sum and difference.
    if (coded)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = channels[0][i], r = channels[1][i];
            channels[0][i] = (l + r) * 0.5f;
            channels[1][i] = (l - r) * 0.5f;
        }
    }

    if (variant == standard)
        for (int ch = 0; ch < c; ++ch)
            delayLines[(size_t) ch].process (channels[ch], channels[ch], numSamples, shortDelay);

    if (variant == master)
    {
        for (int ch = 0; ch < c; ++ch)
            linearPhaseEngines[(size_t) ch].process (channels[ch], numSamples);
    }
    else if (c == 2)
    {
        BellBank::processPair (bellBanks[0], bellBanks[1], channels[0], channels[1], numSamples);
    }
    else
    {
        bellBanks[0].process (channels[0], numSamples);
    }

    if (makeupRamp.isSmoothing() || std::abs (makeupRamp.getCurrentValue() - 1.0f) > 1.0e-6f)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Drawn once per sample and shared, so the ramp's length does not depend on the
            // channel count.
            const float gain = makeupRamp.getNextValue();
            for (int ch = 0; ch < c; ++ch)
                channels[ch][i] *= gain;
        }
    }

    // Left 0.75 and right 0.25 were coded as 0.5 and 0.25, which give 0.75 and 0.25 again here.
    if (coded)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = channels[0][i], s = channels[1][i];
            channels[0][i] = m + s;
            channels[1][i] = m - s;
        }
    }
}
} // namespace ov
