#pragma once

#include <array>
#include <cstdint>

namespace ov
{
// One equaliser node of the target curve, in the parameters' own units.
struct EqNode
{
    bool on = true;
    int32_t type = 0; // 0 Bell, 1 Low Shelf, 2 High Shelf, 3 Low Cut, 4 High Cut
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.7f;
    int32_t channel = 0; // 0 Stereo, 1 Mid, 2 Side

    static constexpr int32_t bell = 0, lowShelf = 1, highShelf = 2, lowCut = 3, highCut = 4;

    // Magnitude response in dB at hz; the target, the filters and the display share it.
    float responseDb (float hz) const noexcept;

    // A channel slot's kind is 0 (L/R chain), 1 (mid) or 2 (side); Stereo nodes act on all.
    bool actsOn (int kind) const noexcept { return channel == 0 || channel == kind; }

    bool operator== (const EqNode&) const = default;
};

inline constexpr int numEqNodes = 6;

// The six nodes, node 0 first.
struct EqNodeSet : std::array<EqNode, numEqNodes>
{
    // Sum of the responses of the nodes acting on a channel kind, dB.
    float responseDb (int kind, float hz) const noexcept;

    // Highest Low Cut and lowest High Cut acting on a channel kind; 0 means none.
    void getCutRange (int kind, float& lowCutHz, float& highCutHz) const noexcept;
};

// Everything the engine needs from the parameters, copied whole once per block.
// Percentages are fractions here; nothing is normalised by the parameter ranges.
struct EngineSettings
{
    float shape = 0.0f;
    float compress = 0.0f;
    float recover = 0.5f;
    float tame = 0.5f;
    float follow = 0.5f;
    float tilt = 0.0f; // dB per octave
    float loudness = 0.5f;
    float lowLimitHz = 20.0f;
    float highLimitHz = 20000.0f;
    bool autoGain = true;
    bool surgical = false;
    bool musical = false; // false = Linear motion
    EqNodeSet nodes {};
    float link = 0.5f;
    float width = 1.0f; // factor, 0..2
    bool bloom = false;
    float outputDb = 0.0f;
    float speed = 0.5f;
    int32_t variant = 0; // 0 Live, 1 Standard, 2 Master
    bool midSide = false;
    bool delta = false;
    bool bypass = false;
    bool limiter = false;
    float ceilingDb = 0.0f;

    bool operator== (const EngineSettings&) const = default;
};
} // namespace ov
