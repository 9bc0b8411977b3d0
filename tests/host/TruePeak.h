#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numbers>

namespace hosttest
{
// The true peak (dBTP) of samples [from, to) of every channel: 4x oversampled by a 64-tap
// Kaiser-windowed sinc per phase, independent of the plug-in's own estimator.
inline float truePeakDb (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    constexpr int halfTaps = 32;
    constexpr int phases = 4;
    float taps[phases][2 * halfTaps] {};
    for (int p = 1; p < phases; ++p)
        for (int t = 0; t < 2 * halfTaps; ++t)
        {
            const double u = (double) (t - halfTaps + 1) - (double) p / phases; // distance from the point
            const double w = std::cyl_bessel_i (0.0, 8.0 * std::sqrt (std::max (0.0, 1.0 - std::pow (u / (halfTaps + 1), 2.0)))) / std::cyl_bessel_i (0.0, 8.0);
            taps[p][t] = (float) (std::sin (std::numbers::pi * u) / (std::numbers::pi * u) * w);
        }

    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = from; i < to; ++i)
        {
            peak = std::max (peak, std::abs (x[i]));
            if (i - halfTaps + 1 < 0 || i + halfTaps >= buffer.getNumSamples())
                continue;
            for (int p = 1; p < phases; ++p)
            {
                float y = 0.0f;
                for (int t = 0; t < 2 * halfTaps; ++t)
                    y += taps[p][t] * x[i - halfTaps + 1 + t];
                peak = std::max (peak, std::abs (y));
            }
        }
    }
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}
} // namespace hosttest
