#include "engine/output/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
namespace
{
    constexpr double silenceEnergy = 1.0e-12;
    // The -0.691 dB offset makes a 997 Hz sine read its RMS level through the K-weighting.
    constexpr double lufsOffset = -0.691;
    // Just above -70, so that a block at exactly the absolute gate is not counted.
    constexpr double absoluteGate = -69.999996185302734;

    double energyToLufs (double energy) noexcept
    {
        return 10.0 * std::log10 (energy) + lufsOffset;
    }

    float readout (double energy) noexcept
    {
        return energy > silenceEnergy ? (float) energyToLufs (energy) : LoudnessMeter::floorLufs;
    }

    LoudnessMeter::Biquad preFilter (double rate)
    {
        const double f0 = 1681.974450955533, q = 0.7071752369554196;
        const double vh = 1.5848647011308556, vb = 1.2587209302325617;
        const double k = std::tan (std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;

        LoudnessMeter::Biquad f;
        f.b0 = (vh + vb * k / q + k * k) / a0;
        f.b1 = 2.0 * (k * k - vh) / a0;
        f.b2 = (vh - vb * k / q + k * k) / a0;
        f.a1 = 2.0 * (k * k - 1.0) / a0;
        f.a2 = (1.0 - k / q + k * k) / a0;
        return f;
    }

    LoudnessMeter::Biquad rlbHighPass (double rate)
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;

        // The numerator is left unnormalised: the high-pass has unit gain well above f0 this way.
        LoudnessMeter::Biquad f;
        f.b0 = 1.0;
        f.b1 = -2.0;
        f.b2 = 1.0;
        f.a1 = 2.0 * (k * k - 1.0) / a0;
        f.a2 = (1.0 - k / q + k * k) / a0;
        return f;
    }
} // namespace

void LoudnessMeter::prepare (double sampleRate)
{
    const auto shelf = preFilter (sampleRate);
    const auto highPass = rlbHighPass (sampleRate);

    for (auto& channel : kWeighting)
    {
        channel[0] = shelf;
        channel[1] = highPass;
    }

    blockLength = std::max (1, (int) std::lround (0.1 * sampleRate));
    reset();
}

void LoudnessMeter::reset()
{
    for (auto& channel : kWeighting)
        for (auto& section : channel)
            section.s1 = section.s2 = 0.0;

    blockEnergy = 0.0;
    blockCount = 0;
    blockRing.fill (0.0);
    ringIndex = 0;
    ringFilled = 0;
    momentaryLufs.store (floorLufs, std::memory_order_relaxed);
    shortTermLufs.store (floorLufs, std::memory_order_relaxed);

    for (int b = 0; b < histogramBins; ++b)
    {
        histogramCounts[(size_t) b].store (0, std::memory_order_relaxed);
        histogramEnergies[(size_t) b].store (0.0, std::memory_order_relaxed);
    }
}

void LoudnessMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const int measured = std::min (numChannels, 2);
    int i = 0;

    // Work up to the next block boundary at a time; the energy is summed in sample order as one
    // running value, so the split changes nothing.
    while (i < numSamples)
    {
        const int run = std::min (numSamples - i, blockLength - blockCount);
        double energy = blockEnergy;

        if (measured == 2)
            energy = weightStereo (channels[0] + i, channels[1] + i, run, energy);
        else if (measured == 1)
        {
            auto& mono = kWeighting[0];

            for (int s = i; s < i + run; ++s)
            {
                const double y = mono[1].process (mono[0].process (channels[0][s]));
                energy += y * y;
            }
        }

        blockEnergy = energy;
        blockCount += run;
        i += run;

        if (blockCount >= blockLength)
            closeBlock();
    }
}

// Both channels' filters side by side, left in lane 0 and right in lane 1: lane by lane the
// arithmetic of Biquad::process, and the energy summed in the same order.
double LoudnessMeter::weightStereo (const float* left, const float* right, int numSamples, double energy) noexcept
{
    using Pair = double __attribute__ ((vector_size (16)));
    const auto pairOf = [this] (int section, auto field) noexcept { return Pair { kWeighting[0][(size_t) section].*field, kWeighting[1][(size_t) section].*field }; };

    Pair b0[2], b1[2], b2[2], a1[2], a2[2], s1[2], s2[2];
    for (int k = 0; k < 2; ++k)
    {
        b0[k] = pairOf (k, &Biquad::b0);
        b1[k] = pairOf (k, &Biquad::b1);
        b2[k] = pairOf (k, &Biquad::b2);
        a1[k] = pairOf (k, &Biquad::a1);
        a2[k] = pairOf (k, &Biquad::a2);
        s1[k] = pairOf (k, &Biquad::s1);
        s2[k] = pairOf (k, &Biquad::s2);
    }

    for (int s = 0; s < numSamples; ++s)
    {
        Pair x { left[s], right[s] };
        for (int k = 0; k < 2; ++k)
        {
            const Pair y = b0[k] * x + s1[k];
            s1[k] = s2[k] + b1[k] * x - a1[k] * y;
            s2[k] = b2[k] * x - a2[k] * y;
            x = y;
        }
        energy += x[0] * x[0];
        energy += x[1] * x[1];
    }

    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            kWeighting[(size_t) ch][(size_t) k].s1 = s1[k][ch];
            kWeighting[(size_t) ch][(size_t) k].s2 = s2[k][ch];
        }
    return energy;
}

double LoudnessMeter::meanOfLastBlocks (int count) const noexcept
{
    double sum = 0.0;

    for (int k = 1; k <= count; ++k)
        sum += blockRing[(size_t) ((ringIndex - k + ringLength) % ringLength)];

    return sum / count;
}

void LoudnessMeter::closeBlock() noexcept
{
    // A block with a non-finite sample is left out, and the filters it reached start again.
    if (! std::isfinite (blockEnergy))
    {
        for (auto& channel : kWeighting)
            for (auto& section : channel)
                section.s1 = section.s2 = 0.0;
        blockEnergy = 0.0;
        blockCount = 0;
        return;
    }

    blockRing[(size_t) ringIndex] = blockEnergy / blockCount;
    ringIndex = (ringIndex + 1) % ringLength;
    ringFilled = std::min (ringFilled + 1, ringLength);
    blockEnergy = 0.0;
    blockCount = 0;

    momentaryLufs.store (readout (meanOfLastBlocks (std::min (ringFilled, momentaryBlocks))),
                         std::memory_order_relaxed);
    shortTermLufs.store (readout (meanOfLastBlocks (ringFilled)), std::memory_order_relaxed);

    // Gating blocks of 400 ms every 100 ms: the 75 % overlap BS.1770 asks for.
    if (ringFilled < momentaryBlocks)
        return;

    const double energy = meanOfLastBlocks (momentaryBlocks);

    if (energy <= silenceEnergy)
        return;

    const double lufs = energyToLufs (energy);

    if (lufs <= absoluteGate)
        return;

    // Clamped before the conversion, so no level can overflow the int.
    const int bin = (int) std::clamp (((float) lufs + 70.0f) * 10.0f, 0.0f, (float) (histogramBins - 1));
    histogramCounts[(size_t) bin].fetch_add (1, std::memory_order_relaxed);
    auto& binEnergy = histogramEnergies[(size_t) bin];
    binEnergy.store (binEnergy.load (std::memory_order_relaxed) + energy, std::memory_order_relaxed);
}

float LoudnessMeter::getIntegratedLoudness() const noexcept
{
    const auto sumFrom = [this] (int firstBin, double& energy)
    {
        double count = 0.0;
        energy = 0.0;

        for (int b = firstBin; b < histogramBins; ++b)
        {
            count += histogramCounts[(size_t) b].load (std::memory_order_relaxed);
            energy += histogramEnergies[(size_t) b].load (std::memory_order_relaxed);
        }

        return count;
    };

    double energy = 0.0;
    const double count = sumFrom (0, energy);

    if (count < 1.0)
        return floorLufs;

    // Relative gate 10 LU below the ungated level, rounded up to the next bin edge.
    int gateBin = 0;

    if (energy / count > silenceEnergy)
    {
        const float ungated = (float) energyToLufs (energy / count);
        gateBin = (int) std::ceil (((double) ungated - 10.0 + 70.0) * 10.0);

        if (gateBin >= histogramBins)
            return floorLufs;

        gateBin = std::max (gateBin, 0);
    }

    double gatedEnergy = 0.0;
    const double gatedCount = sumFrom (gateBin, gatedEnergy);

    if (gatedCount >= 1.0 && gatedEnergy / gatedCount > silenceEnergy)
        return (float) energyToLufs (gatedEnergy / gatedCount);

    return floorLufs;
}
} // namespace ov
