/*
 * Synthesises repeatable noise at a set loudness and measures levels in decibels. White noise from
 * one seeded generator runs through a shared pink filter and one per channel; the mix is then
 * boosted around one frequency. Generation ends by calling the measurement on its own output, so
 * the final gain must come after all filtering.
 */
#include "TestSignal.h"

#include <cmath>

namespace host
{
namespace
{
    // Paul Kellet's refined pink filter: within 0.05 dB of -3 dB per octave above 10 Hz at 44.1 kHz.
    struct PinkFilter
    {
        float process (float white)
        {
            b0 = 0.99886f * b0 + white * 0.0555179f;
            b1 = 0.99332f * b1 + white * 0.0750759f;
            b2 = 0.96900f * b2 + white * 0.1538520f;
            b3 = 0.86650f * b3 + white * 0.3104856f;
            b4 = 0.55000f * b4 + white * 0.5329522f;
            b5 = -0.7616f * b5 - white * 0.0168980f;
            const auto pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
            // Set after the sum, so b6 adds the previous sample's white input; moving it up would
            // remove that one-sample delay.
            b6 = white * 0.115926f;
            return pink;
        }

        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    };

    float toDb (double gain)
    {
        // 1e-10 is exactly -200 dB, so the floor joins the curve without a step and log10 never
        // sees zero.
        return gain > 1.0e-10 ? (float) (20.0 * std::log10 (gain)) : -200.0f;
    }
} // namespace

juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int numChannels, juce::int64 seed)
{
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    // Partly shared noise gives the channels a realistic, not perfect, correlation.
    PinkFilter shared;
    std::vector<PinkFilter> own ((size_t) numChannels);

    for (int i = 0; i < numSamples; ++i)
    {
        // Draw order is one shared value, then one per channel, so changing numChannels changes
        // every channel's samples for the same seed.
        const auto common = shared.process (random.nextFloat() * 2.0f - 1.0f);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto mine = own[(size_t) ch].process (random.nextFloat() * 2.0f - 1.0f);
            // Shared power is 0.64 of 0.8425, giving a correlation of about 0.76 between channels.
            buffer.setSample (ch, i, 0.8f * common + 0.45f * mine);
        }
    }

    // +9 dB at 2.5 kHz, Q 4.
    const auto bump = juce::IIRCoefficients::makePeakFilter (sampleRate, juce::jmin (2500.0, 0.45 * sampleRate), 4.0, juce::Decibels::decibelsToGain (9.0f));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (bump);
        filter.processSamples (buffer.getWritePointer (ch), numSamples);
    }

    const auto rms = measureLevel (buffer).rmsDb;
    // One gain for all channels preserves their balance; a measured -14 dB gives -6 dB of gain.
    buffer.applyGain (juce::Decibels::decibelsToGain (-20.0f - rms));
    return buffer;
}

Level measureLevel (const juce::AudioBuffer<float>& buffer)
{
    double sumOfSquares = 0.0;
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            sumOfSquares += (double) samples[i] * samples[i];
            peak = std::max (peak, std::abs (samples[i]));
        }
    }

    // Converting first makes the product a double, avoiding int overflow; an empty buffer gives 0
    // and skips the division.
    const auto count = (double) buffer.getNumChannels() * buffer.getNumSamples();
    return { toDb (count > 0 ? std::sqrt (sumOfSquares / count) : 0.0), toDb (peak) };
}
} // namespace host
