/*
 * Band-limits each channel and sums the energy of the result. Both process and addEnergy advance
 * the same section states, so each sample should pass through once, in time order.
 */
#include "engine/LevelMatchFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
void LevelMatchFilter::prepare (double rate) noexcept
{
    const float fs = (float) rate;
    const auto coefficientFor = [fs] (float hz)
    {
        // The clamp keeps tan below its pole at fs / 2: at 8 kHz, 5000 Hz becomes 3920 Hz.
        const float g = std::tan (std::numbers::pi_v<float> * std::min (hz, 0.49f * fs) / fs);
        return g / (1.0f + g);
    };

    for (size_t i = 0; i < sections.size(); ++i)
        sections[i] = { coefficientFor (i % sectionsPerChannel < 2 ? 200.0f : 5000.0f), 0.0f };
}

void LevelMatchFilter::reset() noexcept
{
    for (auto& s : sections)
        s.state = 0.0f;
}

float LevelMatchFilter::process (int channel, float x) noexcept
{
    auto* s = sections.data() + channel * sectionsPerChannel;

    for (int i = 0; i < sectionsPerChannel; ++i)
    {
        // Trapezoidal one-pole: lp is the low-pass output, x - lp the high-pass one.
        const float v = (x - s[i].state) * s[i].coefficient;
        const float lp = s[i].state + v;
        // Storing lp + v, not lp, makes the step trapezoidal: from rest with coefficient 0.5 and x
        // = 1, lp is 0.5 and the state 1.
        s[i].state = lp + v;
        x = i < 2 ? x - lp : lp;
    }

    return x;
}
// The two channels' recursions are independent, so they run side by side sample by sample.
double LevelMatchFilter::addEnergy (const float* const* channels, int numChannels, int numSamples, double energy) noexcept
{
    numChannels = std::clamp (numChannels, 0, 2);
    // Bounds the run to the stack buffer; longer signals need several calls.
    numSamples = std::clamp (numSamples, 0, maxRun);
    float out[2][maxRun];

    if (numChannels == 2)
        for (int i = 0; i < numSamples; ++i)
        {
            out[0][i] = process (0, channels[0][i]);
            out[1][i] = process (1, channels[1][i]);
        }
    else if (numChannels == 1)
        for (int i = 0; i < numSamples; ++i)
            out[0][i] = process (0, channels[0][i]);

    // Adds squares in double onto the energy passed in, so successive runs accumulate a sum, not a
    // mean.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            energy += (double) out[ch][i] * out[ch][i];
    return energy;
}
} // namespace ov
