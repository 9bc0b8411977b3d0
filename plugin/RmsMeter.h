#pragma once

#include <atomic>

// RMS level with a 300 ms exponential average, over the first one or two channels.
struct RmsMeter
{
    static constexpr float floorDb = -120.0f;

    void prepare (double sampleRate);
    void reset();
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    double meanSquare = 0.0;
    float coeff = 0.99f;
    std::atomic<float> levelDb { floorDb };
};
