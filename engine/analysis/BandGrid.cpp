#include "engine/analysis/BandGrid.h"
#include "engine/core/ErbScale.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
void BandGrid::prepare (double rate, int size, int count)
{
    sampleRate = rate;
    fftSize = size;
    numBands = std::max (2, count);

    centreHz.resize ((size_t) numBands);
    erbPos.resize ((size_t) numBands);
    bins.resize ((size_t) numBands);
    q.assign ((size_t) numBands, 1.0f);

    const auto topHz = std::min ((float) (0.45 * rate), 20000.0f);
    const auto erbStep = (erbRate (topHz) - erbRateAt20Hz) / (float) (numBands - 1);

    for (int i = 0; i < numBands; ++i)
    {
        erbPos[(size_t) i] = (float) i * erbStep + erbRateAt20Hz;
        centreHz[(size_t) i] = erbRateToHz (erbPos[(size_t) i]);
    }

    for (int i = 0; i < numBands; ++i)
    {
        prepareQ (i, erbStep);
        prepareBins (i, erbStep);
    }
}

void BandGrid::prepareQ (int band, float erbStep)
{
    // A bell at the centre spans the distance to the neighbouring centres (never below 0.05 octave).
    const auto e = erbPos[(size_t) band];
    const auto ratio = erbRateToHz (e + erbStep) / std::max (erbRateToHz (e - erbStep), 1.0f);

    // The bells are bilinear: towards Nyquist they come out narrower than their Q says, by
    // sin (w0) / w0. Widening the bandwidth by the inverse keeps the top bands from rippling.
    const auto w0 = 2.0 * std::numbers::pi * centreHz[(size_t) band] / sampleRate;
    const auto warp = (float) (w0 / std::max (std::sin (w0), 1.0e-6));
    const auto octaves = std::max (std::log2 (ratio), 0.05f) * warp;
    const auto r = std::exp2 (octaves);
    q[(size_t) band] = std::clamp (std::sqrt (r) / std::max (r - 1.0f, 0.0001f), 0.3f, 12.0f);
}

void BandGrid::prepareBins (int band, float erbStep)
{
    const auto binHz = sampleRate / fftSize;
    const auto half = fftSize / 2;
    const auto minHalfWidth = (float) (1.5 * binHz);
    const auto fc = centreHz[(size_t) band];
    const auto e = erbPos[(size_t) band];

    // The window reaches 1.5 ERB steps each way, at least 1.5 bins, so neighbours overlap.
    const auto lowWidth = std::max (minHalfWidth, fc - erbRateToHz (e - 1.5f * erbStep));
    const auto highWidth = std::max (minHalfWidth, erbRateToHz (e + 1.5f * erbStep) - fc);

    // Bin 0 (DC) never contributes.
    auto first = std::max (1, (int) std::floor (((double) fc - lowWidth) / binHz));
    auto last = std::min (half, (int) std::ceil (((double) fc + highWidth) / binHz));

    if (last < first)
        first = last = std::clamp ((int) std::lround (fc / binHz), 1, half);

    auto& bandBins = bins[(size_t) band];
    bandBins.firstBin = first;
    bandBins.weights.resize ((size_t) (last - first + 1));

    auto sum = 0.0f;
    for (int j = 0; j <= last - first; ++j)
    {
        auto x = (float) ((first + j) * binHz) - fc;
        x /= x < 0.0f ? lowWidth : highWidth;
        const auto w = std::abs (x) < 1.0f ? 0.5f * (1.0f + std::cos (std::numbers::pi_v<float> * x)) : 0.0f;
        bandBins.weights[(size_t) j] = w;
        sum += w;
    }

    // Every bin on the window's zero edges: read them equally.
    if (sum <= 1.0e-9f)
    {
        std::fill (bandBins.weights.begin(), bandBins.weights.end(), 1.0f);
        sum = (float) bandBins.weights.size();
    }

    for (auto& w : bandBins.weights)
        w /= sum;
}
} // namespace ov
