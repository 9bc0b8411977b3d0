/*
 * Smooths the mean square of incoming blocks and publishes it in decibels through an atomic.
 * prepare has to come first for the averaging time to fit the sample rate.
 */
#include "plugin/RmsMeter.h"

#include <algorithm>
#include <cmath>

void RmsMeter::prepare (double sampleRate)
{
    coeff = (float) std::exp (-1.0 / (0.3 * sampleRate));
    reset();
}

void RmsMeter::reset()
{
    meanSquare = 0.0;
    levelDb.store (floorDb, std::memory_order_relaxed);
}

void RmsMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const int measured = std::min (numChannels, 2);
    double sum = 0.0;

    for (int c = 0; c < measured; ++c)
        for (int i = 0; i < numSamples; ++i)
            sum += (double) channels[c][i] * channels[c][i];

    // One step of the per-sample smoother for the whole block: the block's mean held for n samples.
    const double mean = sum / std::max (1, numSamples * std::max (1, measured));
    // At 48000 Hz, 480 samples keep about 0.967 of the old distance to the mean; an empty block
    // changes nothing.
    meanSquare = mean + (meanSquare - mean) * std::pow ((double) coeff, numSamples);
    levelDb.store (meanSquare > 1.0e-12 ? (float) (10.0 * std::log10 (meanSquare)) : floorDb,
                   std::memory_order_relaxed);
}
