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

    std::array<Section, 2 * sectionsPerChannel> sections {};
};
} // namespace ov
