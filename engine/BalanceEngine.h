#pragma once

#include "engine/EngineSettings.h"
#include "engine/TruePeakLimiter.h"
#include <array>
#include <cstdint>

namespace ov
{
// Scaffolding until the engine work lands: audio passes through untouched, and only the
// fields the processor reads are kept (prepared lengths, filter-set variant and switch
// state, the limiter), under the names of the real engine.
struct FilterSet
{
    int32_t variant = 0; // 0 Live, 1 Standard, 2 Master
    int32_t midSide = 0;
};

struct BalanceEngine
{
    void prepare (double sampleRate, int maxBlock, int channels);
    void setSettings (const EngineSettings& newSettings);
    void reset();
    void process (float* const* channels, int numChannels, int numSamples);

    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    bool prepared = false;
    EngineSettings settings;
    std::array<FilterSet, 2> filterSets {};
    int32_t activeSet = 0;
    int32_t switchState = 0; // 0 idle, 1 preparing the incoming set, 2 crossfading
    TruePeakLimiter limiter;
    int32_t shortDelay = 0;
    int32_t firHalfLength = 0;
    float analysisPhase = 0.0f;
};
} // namespace ov
