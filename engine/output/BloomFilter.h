#pragma once

#include <array>
#include <juce_audio_basics/juce_audio_basics.h>

namespace ov
{
// b0, b1, b2, a1, a2 of a biquad with a0 = 1.
using BiquadCoefficients = std::array<double, 5>;

// Second-order peaking bell with Q 0.7 whose magnitude matches the analogue bell at 0 Hz, at the
// centre and at the Nyquist frequency. Centres above 0.49 x rate are pulled down to 0.49 x rate.
BiquadCoefficients designMatchedBell (double sampleRate, double centreHz, double gainDb);

// Two broad bells in series (+2 dB at 45 Hz, +1.5 dB at 15 kHz), mixed in by a ramp. The filters
// run all the time, so switching on or off never clicks.
struct BloomFilter
{
    static constexpr int maxChannels = 8;
    using BiquadState = std::array<std::array<double, 2>, maxChannels>;

    void prepare (double rate);
    void reset() noexcept;
    void setEnabled (bool shouldBeOn) noexcept { mix.setTargetValue (shouldBeOn ? 1.0f : 0.0f); }
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    BiquadCoefficients low { 1.0, 0.0, 0.0, 0.0, 0.0 };
    BiquadState lowState {};
    BiquadCoefficients high { 1.0, 0.0, 0.0, 0.0, 0.0 };
    BiquadState highState {};
    double sampleRate = 48000.0;
    juce::SmoothedValue<float> mix { 0.0f };

private:
    double filter (int channel, double x) noexcept;
    void processPair (float* const* channels, int numSamples, bool heard) noexcept;
};
} // namespace ov
