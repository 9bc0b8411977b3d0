#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ov
{
// Stereo width: below 1 the whole side is scaled down (0 is mono); above 1 only the side above
// about 900 Hz is raised, so the low end stays as centred as it was. At exactly 1 nothing changes.
struct WidthStage
{
    void prepare (double rate);
    void reset() noexcept { widthS1 = widthS2 = 0.0f; }
    void setWidth (float factor) noexcept { widthAmount.setTargetValue (juce::jlimit (0.0f, 2.0f, factor)); }
    void process (float* left, float* right, int numSamples) noexcept;

    float widthG = 0.0f;
    float widthK = 1.0f;
    float widthH = 1.0f;
    float widthS1 = 0.0f, widthS2 = 0.0f;
    juce::SmoothedValue<float> widthAmount { 1.0f };

private:
    // State-variable filter step on the side; returns the part of it above the corner.
    float highSide (float side) noexcept;
};
} // namespace ov
