/*
 * Spots pauses between real-time blocks from time stamps and shapes the output that follows them.
 * followsPause stamps each block, arm loads the two counters, and apply uses them up sample by
 * sample, across as many blocks as they last. The counters are plain members, so these calls
 * belong on one thread.
 */
#include "plugin/GapGuard.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

int64_t GapGuard::performanceCounter()
{
    return juce::Time::getHighResolutionTicks();
}

double GapGuard::performanceCounterFrequency()
{
    return (double) juce::Time::getHighResolutionTicksPerSecond();
}

void GapGuard::clear() noexcept
{
    lastBlockTicks = 0;
    silenceRemaining = 0;
    fadeRemaining = 0;
}

bool GapGuard::followsPause (bool realtime, int numSamples, double sampleRate) noexcept
{
    const auto now = ticks();
    bool paused = false;

    if (realtime && lastBlockTicks != 0)
    {
        const double gapSeconds = (double) (now - lastBlockTicks) / performanceCounterFrequency();
        // At 48 kHz, 512 samples give 4 * 512 / 48000 = 0.043 s, so the 0.1 s floor decides; 2048
        // samples give 0.171 s.
        paused = gapSeconds > std::max (4.0 * numSamples / std::max (sampleRate, 1.0), 0.1);
    }

    // Offline blocks are stamped too, so a return to real time is measured from the latest block.
    lastBlockTicks = now;
    return paused;
}

void GapGuard::arm (int latency, double sampleRate) noexcept
{
    silenceRemaining = latency;
    // nearbyint rounds halves to even in the default rounding mode.
    fadeRemaining = fadeLength = latency > 0 ? (int) std::nearbyint (0.02 * sampleRate) : 0;
}

void GapGuard::apply (float* const* processed, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float a;

        if (silenceRemaining > 0)
        {
            --silenceRemaining;
            a = 0.0f;
        }
        else if (fadeRemaining > 0)
        {
            --fadeRemaining;
            // The counter has already been lowered, so the last faded sample has x = 1 and full
            // gain, and the fade ends without a step.
            const float x = 1.0f - (float) fadeRemaining / (float) std::max (1, fadeLength);
            a = x * x * (3.0f - 2.0f * x);
        }
        else
        {
            break;
        }

        for (int c = 0; c < numChannels; ++c)
            processed[c][i] *= a;
    }
}
