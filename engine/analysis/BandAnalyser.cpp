#include "engine/analysis/BandAnalyser.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/CurveRamps.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ov
{
namespace
{
    constexpr float silentDb = -120.0f;
    constexpr float silenceGateDb = -75.0f;
    constexpr double peakReleaseSeconds = 1.0;
} // namespace

void BandAnalyser::prepare (double rate, std::uint8_t fftOrder, int newHop, const BandGrid& bandGrid)
{
    sampleRate = rate;
    fftSize = 1 << fftOrder;
    hop = baseHop = std::max (1, newHop);
    grid = &bandGrid;
    numBands = bandGrid.numBands;

    const auto n = fftSize;
    const auto half = n / 2;
    fft.prepare (n);
    ring.assign ((size_t) n, 0.0f);
    power.assign ((size_t) (half + 1), 0.0f);

    const auto bands = (size_t) numBands;
    firstBin.resize (bands);
    binCount.resize (bands);
    for (size_t b = 0; b < bands; ++b)
    {
        firstBin[b] = bandGrid.bins[b].firstBin;
        binCount[b] = std::min ((int) bandGrid.bins[b].weights.size(), half - firstBin[b] + 1);
    }

    window = HannWindow::shared (n);
    windowNorm = window->norm;

    for (auto* v : { &levelDb, &trackedDb, &slowDb, &smoothDb, &peakDb })
        v->assign (bands, silentDb);
    for (auto* v : { &energy, &slowEnergy, &smoothEnergy, &transientWeight, &holdWeight, &trackWeight, &onsetWeight })
        v->assign (bands, 0.0f);
    attackCoef.assign (bands, 0.5f);
    releaseCoef.assign (bands, 0.5f);
    slowCoef.assign (bands, 0.9f);
    bursts.prepare (numBands);

    lowWeight.resize (bands);
    for (size_t b = 0; b < bands; ++b)
    {
        // Transient detection only matters at the bottom: full up to 200 Hz, none from 400 Hz.
        const auto x = std::log2 (std::max (bandGrid.centreHz[b], 1.0f) / 200.0f);
        lowWeight[b] = 1.0f - smoothstep (x);
    }
    smoothCoef.resize (bands);
    updateFrameRateTerms();

    attackMs = std::max (attackMs, 1.0f);
    releaseMs = std::max (releaseMs, 1.0f);
    slowMs = std::max (slowMs, 10.0f);
    updateCoefficients();
    reset (0);
}

void BandAnalyser::updateFrameRateTerms()
{
    const auto framesPerSecond = sampleRate / hop;
    peakFallDb = (float) (0.25 / framesPerSecond);
    peakRelease = (float) (1.0 - std::exp (-1.0 / (peakReleaseSeconds * framesPerSecond)));
    weightFall = (float) (1.0 / (0.6 * framesPerSecond));
    bursts.setFrameRate (framesPerSecond);

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        // A 150 ms energy average, lengthened up to 450 ms below 400 Hz.
        const auto f = std::max ((double) grid->centreHz[b], 20.0);
        const auto frames = 0.15 * std::clamp (400.0 / f, 1.0, 3.0) * framesPerSecond;
        smoothCoef[b] = (float) std::exp (-1.0 / std::max (frames, 1.0));
    }
}

void BandAnalyser::updateCoefficients()
{
    if (grid == nullptr || numBands <= 0)
        return;

    const auto framesPerSecond = sampleRate / hop;
    const auto coefficient = [framesPerSecond] (float ms, float factor)
    {
        const auto frames = (double) (ms * factor) * 0.001 * framesPerSecond;
        return (float) std::exp (-1.0 / std::max (frames, 1.0));
    };

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        // Bands below 400 Hz integrate longer, by up to factorCap.
        const auto k = 400.0f / std::max (grid->centreHz[b], 20.0f);
        const auto factor = factorCap < k ? factorCap : std::max (1.0f, k);
        attackCoef[b] = coefficient (attackMs, factor);
        releaseCoef[b] = coefficient (releaseMs, factor);
        slowCoef[b] = coefficient (slowMs, factor);
    }
}

void BandAnalyser::reset (int hopPhase)
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (slowEnergy.begin(), slowEnergy.end(), 0.0f);
    std::fill (smoothEnergy.begin(), smoothEnergy.end(), 0.0f);
    std::fill (transientWeight.begin(), transientWeight.end(), 0.0f);
    bursts.reset();
    for (auto* v : { &trackedDb, &slowDb, &levelDb, &smoothDb, &peakDb })
        std::fill (v->begin(), v->end(), silentDb);

    writePos = 0;
    hopCounter = hop < 1 ? 0 : ((hopPhase % hop) + hop) % hop;
    filled = 0;
    frameDb = silentDb;
    primed = false;
    analysisPending = false;
    spectrumReady = false;
    samplesIn = 0;
    frameEnd = spectrumEnd = -1;
}

void BandAnalyser::takeSpectraFrom (const BandAnalyser* first, const BandAnalyser* second, float scale, float sign) noexcept
{
    spectrumSources[0] = first;
    spectrumSources[1] = second;
    sourceScale = scale;
    sourceSign = sign;
}

// Sample counts line up only when all three analysers were reset together and were given the
// same runs since: then equal frame ends mean the same samples under the same window.
bool BandAnalyser::combineSourceSpectra() noexcept
{
    const auto* a = spectrumSources[0];
    const auto* b = spectrumSources[1];
    if (a == nullptr || b == nullptr || a->spectrumEnd != frameEnd || b->spectrumEnd != frameEnd
        || a->fftSize != fftSize || b->fftSize != fftSize || frameEnd < 0)
        return false;

    // Scale and sign are exact (1, 0.5, +-1): the same bits with or without fused multiply-adds.
    const float* x = a->fft.output.get();
    const float* y = b->fft.output.get();
    float* out = fft.output.get();
    const auto floats = fftSize + 2;
    for (int k = 0; k < floats; ++k)
        out[k] = sourceScale * (x[k] + sourceSign * y[k]);

    spectrumEnd = frameEnd;
    return true;
}

void BandAnalyser::setHopDivisor (int divisor)
{
    const auto newHop = std::max (32, baseHop / std::max (divisor, 1));
    if (newHop == hop)
        return;

    hop = newHop;
    hopCounter %= newHop;

    if (grid != nullptr && numBands > 0)
    {
        updateFrameRateTerms();
        attackMs = std::max (attackMs, 1.0f);
        releaseMs = std::max (releaseMs, 1.0f);
        slowMs = std::max (slowMs, 10.0f);
        updateCoefficients();
    }
}

bool BandAnalyser::pushSamples (const float* samples, int count) noexcept
{
    if (ring.empty())
        return false;

    const auto n = fftSize;
    auto completed = false;

    // Runs that end at hop boundaries: the ring is written in at most two pieces per run.
    while (count > 0)
    {
        const auto run = std::min (count, hop - hopCounter);
        const auto first = std::min (run, n - writePos);
        std::memcpy (ring.data() + writePos, samples, sizeof (float) * (size_t) first);
        std::memcpy (ring.data(), samples + first, sizeof (float) * (size_t) (run - first));
        writePos = (writePos + run) % n;

        filled = std::min (n, filled + run);
        samplesIn += run;
        hopCounter += run;
        samples += run;
        count -= run;

        if (hopCounter >= hop)
        {
            hopCounter = 0;
            // The first frame waits for a full ring.
            if (filled >= n)
            {
                completeFrame();
                completed = true;
            }
        }
    }
    return completed;
}

void BandAnalyser::completeFrame() noexcept
{
    // The stored frame is about to be overwritten: analyse it first so no frame is lost.
    if (analysisPending)
    {
        analysisPending = false;
        analyseFrame();
    }

    // The sources' spectra, when they already hold this frame, cost about what windowing does.
    frameEnd = samplesIn;
    spectrumReady = combineSourceSpectra();

    // Oldest sample first: ring[writePos .. N) then ring[0 .. writePos). The windowed frame waits
    // in the transform's input, which the forward transform leaves as it is.
    const auto n = fftSize;
    const auto* table = window->table.data();
    if (! spectrumReady)
    {
        vec::multiply (ring.data() + writePos, table, fft.input.get(), n - writePos);
        vec::multiply (ring.data(), table + (n - writePos), fft.input.get() + (n - writePos), writePos);
    }

    if (deferAnalysis)
        analysisPending = true;
    else
        analyseFrame();
}

void BandAnalyser::analyseFrame() noexcept
{
    const auto n = fftSize;
    const auto half = n / 2;
    if (! spectrumReady && ! combineSourceSpectra())
    {
        fft.forward();
        spectrumEnd = frameEnd;
    }
    spectrumReady = false;

    vec::powerSpectrum (fft.output.get(), windowNorm * windowNorm, power.data(), half + 1);
    // In partial sums: one running sum is a chain of thousands of dependent adds.
    const auto total = vec::sumAlike (power.data(), half + 1);

    // One NaN or Inf sample would otherwise stay in every running average for good: drop the
    // frame and keep the last good state; the views recover once the sample has left the ring.
    if (! std::isfinite (total))
        return;

    vec::decibels (&total, &frameDb, 1);

    for (size_t b = 0; b < (size_t) numBands; ++b)
        energy[b] = vec::dotProductAlike (grid->bins[b].weights.data(), power.data() + firstBin[b], binCount[b]);
    vec::decibels (energy.data(), levelDb.data(), numBands);

    if (! primed)
    {
        // The first frame after a reset seeds every view, whatever its level.
        for (auto* v : { &trackedDb, &slowDb, &smoothDb, &peakDb })
            std::copy (levelDb.begin(), levelDb.end(), v->begin());
        std::copy (energy.begin(), energy.end(), slowEnergy.begin());
        std::copy (energy.begin(), energy.end(), smoothEnergy.begin());
        primed = true;
        return;
    }

    // A pause neither drags the levels down nor restarts them.
    if (numBands <= 0 || frameDb < silenceGateDb)
        return;

    updateBallistics();
}

// out = lowWeight x smoothstep((a - b - offset) / 6), a clamp per pass so that every pass vectorises.
void BandAnalyser::weighLowRise (const std::vector<float>& a, const std::vector<float>& b, float offset, std::vector<float>& out) const noexcept
{
    const auto n = (size_t) numBands;
    for (size_t k = 0; k < n; ++k)
        out[k] = (a[k] - b[k] - offset) / 6.0f;
    for (size_t k = 0; k < n; ++k)
        out[k] = std::max (out[k], 0.0f);
    for (size_t k = 0; k < n; ++k)
        out[k] = std::min (out[k], 1.0f);
    for (size_t k = 0; k < n; ++k)
        out[k] = lowWeight[k] * (out[k] * out[k] * (3.0f - 2.0f * out[k]));
}

// In passes of plain arithmetic for all bands at once, with at most one clamp or choice each:
// a compare that decides between two values keeps a loop scalar, a choice by mask does not.
void BandAnalyser::updateBallistics() noexcept
{
    const auto n = (size_t) numBands;
    bursts.beforeFrame (energy, { slowEnergy, smoothEnergy, trackedDb, peakDb, transientWeight });

    for (size_t b = 0; b < n; ++b)
        smoothEnergy[b] = energy[b] + (smoothEnergy[b] - energy[b]) * smoothCoef[b];
    vec::decibels (smoothEnergy.data(), smoothDb.data(), numBands);

    // Besides its steady fall the hold closes in on the smoothed level, so that it bridges the
    // decay of a note but lets go of a burst within a few seconds: held at a burst's level it
    // would freeze the slow level of the bands for minutes.
    for (size_t b = 0; b < n; ++b)
        peakDb[b] = std::max (peakDb[b] - peakFallDb - (peakDb[b] - smoothDb[b]) * peakRelease, smoothDb[b]);

    // Hold: the smoothed level fell 9 to 15 dB below its peak, so the fall is a decay, not a change.
    if (transientsOn)
        weighLowRise (peakDb, smoothDb, 9.0f, holdWeight);
    else
        std::fill (holdWeight.begin(), holdWeight.end(), 0.0f);

    if (plainTracking)
        std::fill (trackWeight.begin(), trackWeight.end(), 0.0f);
    else
        std::copy (transientWeight.begin(), transientWeight.end(), trackWeight.begin());

    for (size_t b = 0; b < n; ++b)
    {
        const auto d = levelDb[b];
        const auto t = trackWeight[b];
        const auto v = d + (smoothDb[b] - d) * t;

        const auto attack = (1.0f - t) * attackCoef[b];
        const auto release = 1.0f - (1.0f - releaseCoef[b]) * (1.0f - holdWeight[b]);
        const auto rising = -(std::int32_t) (v > trackedDb[b]);
        const auto c = std::bit_cast<float> ((std::bit_cast<std::int32_t> (attack) & rising) | (std::bit_cast<std::int32_t> (release) & ~rising));
        trackedDb[b] = v + (trackedDb[b] - v) * c;
    }

    for (size_t b = 0; b < n; ++b)
    {
        const auto e = energy[b];
        slowEnergy[b] = e + (slowEnergy[b] - e) * (1.0f - (1.0f - slowCoef[b]) * (1.0f - holdWeight[b]));
    }
    vec::decibels (slowEnergy.data(), slowDb.data(), numBands);

    // Onset: the smoothed level climbs 6 to 12 dB above the slow average.
    if (transientsOn)
        weighLowRise (smoothDb, slowDb, 6.0f, onsetWeight);
    else
        std::fill (onsetWeight.begin(), onsetWeight.end(), 0.0f);

    for (size_t b = 0; b < n; ++b)
        onsetWeight[b] = std::max (holdWeight[b], onsetWeight[b]);
    for (size_t b = 0; b < n; ++b)
        transientWeight[b] = std::max (onsetWeight[b], transientWeight[b] - weightFall);
}
} // namespace ov
