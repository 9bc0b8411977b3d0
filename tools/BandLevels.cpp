/*
 * Filters the mono sum of the channels through a fresh filter pair per octave and averages the
 * squared output, returning one level per octaveCentres() entry in the same order, so callers can
 * pair bands by index.
 */
#include "BandLevels.h"

#include <cmath>

namespace host
{
const std::vector<double>& octaveCentres()
{
    static const std::vector<double> centres { 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    return centres;
}

std::vector<double> octaveLevelsDb (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample)
{
    std::vector<double> levels;
    for (double centre : octaveCentres())
    {
        // Too near half the sample rate to filter; a -200 marker keeps the indices aligned. At
        // 8000 Hz the limit is 3600, so bands from 4000 up get it.
        if (centre >= 0.45 * sampleRate)
        {
            levels.push_back (-200.0);
            continue;
        }

        // Two band-pass sections in series: about an octave wide with steep enough skirts.
        juce::IIRFilter first, second;
        const auto coefficients = juce::IIRCoefficients::makeBandPass (sampleRate, centre, std::sqrt (2.0));
        first.setCoefficients (coefficients);
        second.setCoefficients (coefficients);

        double energy = 0.0;
        int counted = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            float mono = 0.0f;
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                mono += audio.getSample (ch, i);
            const float y = second.processSingleSampleRaw (first.processSingleSampleRaw (mono));
            // Earlier samples still run through the filters, so their start-up transient stays out
            // of the average.
            if (i >= fromSample)
            {
                energy += (double) y * y;
                ++counted;
            }
        }
        // The 1e-30 keeps log10 finite: silence, or no sample past fromSample, gives -300 dB.
        levels.push_back (10.0 * std::log10 (energy / std::max (counted, 1) + 1e-30));
    }
    return levels;
}
} // namespace host
