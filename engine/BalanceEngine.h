#pragma once

namespace ov
{
// Scaffolding: the tonal-balance engine. Until the engine work lands it passes audio through.
struct BalanceEngine
{
    void prepare (double sampleRate, int maxBlock, int channels);
    void reset();
    void process (float* const* channels, int numChannels, int numSamples);

    float analysisPhase = 0.0f;
    double sampleRate = 48000.0;
};
} // namespace ov
