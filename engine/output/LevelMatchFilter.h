#pragma once

#include <array>

namespace ov
{
// The band the level match compares, per channel: two one-pole high-passes at 200 Hz, then two
// one-pole low-passes at 5 kHz, so neither rumble nor air sways the broadband gain.
struct LevelMatchFilter
{
    struct Section
    {
        float coefficient = 0.5f;
        float state = 0.0f;
    };

    static constexpr int sectionsPerChannel = 4;

    void prepare (double rate) noexcept;
    void reset() noexcept;
    float process (int channel, float x) noexcept;

    // Filters a run of at most maxRun samples of one or two channels and returns energy plus the
    // sum of the squared outputs, first channel first.
    static constexpr int maxRun = 32;
    double addEnergy (const float* const* channels, int numChannels, int numSamples, double energy) noexcept;

    std::array<Section, 2 * sectionsPerChannel> sections {};
};
} // namespace ov
