#pragma once

#include "engine/filters/BellBank.h"
#include "engine/core/DelayLine.h"
#include "engine/filters/LinearPhaseEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace ov
{
struct BandGrid;

// One complete correction filter for one or two channels: the bell bank ("Live"), the bell bank
// behind a short delay ("Standard") or the linear-phase filter ("Master"), in L/R or M/S, followed
// by the make-up gain. Every part of every variant is held, so a set can take any variant without
// allocating; only the current variant's parts run.
struct FilterSet
{
    enum Variant : int32_t
    {
        live = 0,
        standard = 1,
        master = 2
    };

    // firHalfLength is the least latency of the linear-phase filter.
    void prepare (double rate, const BandGrid& filterGrid, int shortDelay, int firHalfLength);
    void reset() noexcept;
    void clearDelays() noexcept;
    // Forgets the signal every part holds; gains, filter designs and the make-up stay.
    void clearSignal() noexcept;

    // Starts from the current targets at once: no glide, no ramp.
    void snapToTargets (float makeupGain) noexcept;

    void process (float* const* channels, int numChannels, int numSamples, int shortDelay) noexcept;

    int32_t variant = live;
    int32_t midSide = 0;
    std::array<BellBank, 2> bellBanks;
    std::array<LinearPhaseEngine, 2> linearPhaseEngines;
    std::array<DelayLine, 2> delayLines;
    juce::SmoothedValue<float> makeupRamp { 1.0f };
};
} // namespace ov
