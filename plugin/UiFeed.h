#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace ov
{
struct BalanceEngine;
struct FilterSet;
} // namespace ov

// What the audio thread publishes for the editor, one atomic per value. Frequencies, Q values
// and the rate are written by prepareToPlay, everything else by the periodic publication, all
// relaxed; `valid` is stored last with release and read with acquire. Arrays are published
// element by element, so a reader may see parts of two publications.
struct UiFeed
{
    static constexpr int numDisplayPoints = 128;
    static constexpr int numFilterBands = 96;

    using Curve = std::array<std::atomic<float>, numDisplayPoints>;
    using FilterBands = std::array<std::atomic<float>, numFilterBands>;

    // Once per preparation: the grids' frequencies and Q values and the rate.
    void publishGrids (const ov::BalanceEngine& engine, double rate) noexcept;

    // The periodic publication of the engine's display data; `heard` is the filter set being
    // heard. Ends with the release store of `valid`.
    void publish (const ov::BalanceEngine& engine, const ov::FilterSet& heard, int latencySamples) noexcept;

    Curve bandHz {};
    Curve input {};
    Curve output {};
    Curve target {};
    Curve curve {};
    Curve curveSide {};
    std::array<FilterBands, 2> fineGain {}; // channel slot 0, then slot 1
    std::atomic<bool> linearPhase { false };
    FilterBands filterHz {};
    FilterBands filterQ {};
    std::atomic<double> sampleRate { 48000.0 };
    Curve outputSide {};
    Curve targetSide {};
    Curve reference {};
    std::atomic<float> makeupDb { 0.0f };
    std::atomic<float> limiterGrDb { 0.0f };
    std::atomic<bool> sideShown { false };
    std::atomic<int32_t> latency { 0 };
    std::atomic<int32_t> variant { 0 };
    std::atomic<bool> valid { false };
};
