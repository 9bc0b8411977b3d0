#include "engine/filters/LinearPhaseEngine.h"

#include "engine/filters/BandGlide.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/KaiserWindow.h"
#include "engine/filters/PhaseInterpolation.h"
#include "engine/core/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
namespace
{
    constexpr double splitHz = 1700.0;
    constexpr double splitBeta = 10.06126; // Kaiser beta for 100 dB stop-band attenuation
    constexpr double transitionRadians = 8796.45943005142; // 2 pi x 1400 Hz
    constexpr float flatDb = 0.001f;
    constexpr float changeDb = 0.005f;

    // The split low-pass, l + 1 taps with unity gain at DC.
    std::vector<double> designSplitLowpass (double rate)
    {
        const int order = (int) std::ceil (92.05 / (2.285 * transitionRadians / rate));
        const int l = order + order % 2;
        const int m = l / 2;
        std::vector<double> h ((size_t) l + 1);
        double sum = 0.0;
        for (int i = 0; i <= l; ++i)
        {
            const int k = i - m;
            const double sinc = k == 0 ? 2.0 * splitHz / rate
                                       : std::sin (2.0 * std::numbers::pi * splitHz / rate * k) / (std::numbers::pi * k);
            h[(size_t) i] = sinc * kaiserWindow (splitBeta, (double) k / m);
            sum += h[(size_t) i];
        }
        for (auto& v : h)
            v /= sum;
        return h;
    }

    bool allWithin (const std::vector<float>& db, float limit) noexcept
    {
        return std::all_of (db.begin(), db.end(), [limit] (float g)
                            { return std::abs (g) <= limit; });
    }
} // namespace

void LinearPhaseEngine::prepare (double rate, const BandGrid& grid, int minLatency)
{
    sampleRate = rate;
    numBands = designBands = grid.numBands;
    currentDb.assign ((size_t) numBands, 0.0f);
    targetDb.assign ((size_t) numBands, 0.0f);
    attackCoef.assign ((size_t) numBands, 0.5f);
    releaseCoef.assign ((size_t) numBands, 0.5f);
    centreHz = grid.centreHz;
    setTimes (attackMs, releaseMs);

    decimation = std::max (2, (int) (rate / 5500.0));
    const int d = decimation;

    const auto h = designSplitLowpass (rate);
    const int l = (int) h.size() - 1;
    lowpass.assign (h.begin(), h.end());
    decimatorHistory.assign (2 * (size_t) (l + 1), 0.0f);

    polyLength = (l + d) / d;
    const int u = polyLength;
    polyStride = (d + 7) / 8 * 8;
    polyphase.assign ((size_t) (u * polyStride), 0.0f);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < u && i + j * d <= l; ++j)
            polyphase[(size_t) ((u - 1 - j) * polyStride + i)] = (float) (d * h[(size_t) (i + j * d)]);
    lowBandPhases.assign ((size_t) polyStride, 0.0f);
    eqBandPhases.assign ((size_t) polyStride, 0.0f);
    lowBandHistory.assign (2 * (size_t) u, 0.0f);
    eqBandHistory.assign (2 * (size_t) u, 0.0f);

    splitLength = l;
    const int g = (int) std::lround (0.010 * rate);
    latency = std::max (g + l + d, minLatency);
    const int lowHalf = (latency - l) / d;

    fullDesigner.prepare (rate, grid, g);
    lowDesigner.prepare (rate / d, grid, lowHalf);
    fullAlign = latency - g - l;
    // With a block of the alignment to spare, the whole full-rate FIR runs in the tail, a block late.
    const int block = PartitionedTail::block;
    fullLate = fullAlign >= block && fullDesigner.taps >= 2 * block;
    fullTail.prepare (fullDesigner.taps, fullLate);
    fullHeadTaps = fullLate ? 0 : (fullTail.partitions > 0 ? block : fullDesigner.taps);
    lowAlign = latency - l - lowHalf * d;
    splitDelay.prepare (l + 1);
    fullAlignDelay.prepare (std::max (fullAlign + 1, 2));
    lowAlignDelay.prepare (std::max (lowAlign + 1, 2));
    dryDelay.prepare (latency + 1);

    checkInterval = std::max (controlBlock, controlBlock * (int) std::lround (0.0058 * rate / controlBlock));
    designedDb.assign ((size_t) numBands, 0.0f);
    reset();
}

void LinearPhaseEngine::setTimes (float attack, float release)
{
    attackMs = std::max (attack, 1.0f);
    releaseMs = std::max (release, 1.0f);
    for (size_t b = 0; b < centreHz.size() && b < attackCoef.size(); ++b)
    {
        attackCoef[b] = bandGlideCoefficient (centreHz[b], attackMs, 1.0f, sampleRate);
        releaseCoef[b] = bandGlideCoefficient (centreHz[b], releaseMs, 1.0f, sampleRate);
    }
}

void LinearPhaseEngine::clearSignalState() noexcept
{
    for (auto* designer : { &lowDesigner, &fullDesigner })
        designer->clearHistory();
    fullTail.clearInput();
    std::fill (decimatorHistory.begin(), decimatorHistory.end(), 0.0f);
    std::fill (lowBandHistory.begin(), lowBandHistory.end(), 0.0f);
    std::fill (eqBandHistory.begin(), eqBandHistory.end(), 0.0f);
    std::fill (lowBandPhases.begin(), lowBandPhases.end(), 0.0f);
    std::fill (eqBandPhases.begin(), eqBandPhases.end(), 0.0f);
    interpPos = decimatorPos = phase = 0;
    for (auto* line : { &splitDelay, &fullAlignDelay, &lowAlignDelay, &dryDelay })
        line->reset();
    checkCountdown = 0;
    blockPhase = 0;
}

void LinearPhaseEngine::reset()
{
    std::fill (currentDb.begin(), currentDb.end(), 0.0f);
    std::fill (targetDb.begin(), targetDb.end(), 0.0f);
    std::fill (designedDb.begin(), designedDb.end(), 0.0f);
    if (! isPrepared())
        return;

    for (auto* designer : { &lowDesigner, &fullDesigner })
    {
        designer->setUnitImpulse (designer->currentTaps);
        designer->setUnitImpulse (designer->previousTaps);
        designer->setUnitImpulse (designer->nextTaps);
    }
    fullTail.setAll (fullDesigner.currentTaps.data());
    clearSignalState();
    crossfading = false;
    pureDelay = true;
}

// nextTaps of both designers from currentDb, or unit impulses when the gains are flat.
void LinearPhaseEngine::designNext() noexcept
{
    const bool flat = allWithin (currentDb, flatDb);
    for (auto* designer : { &lowDesigner, &fullDesigner })
    {
        if (flat)
            designer->setUnitImpulse (designer->nextTaps);
        else
            designer->design (currentDb.data(), designer->nextTaps.data());
    }
}

void LinearPhaseEngine::updateFilters()
{
    if (! isPrepared())
        return;

    clearSignalState();
    crossfading = false;
    pureDelay = false;
    currentDb = targetDb;
    designedDb = currentDb;
    designNext();
    for (auto* designer : { &lowDesigner, &fullDesigner })
    {
        designer->currentTaps = designer->nextTaps;
        designer->previousTaps = designer->nextTaps;
    }
    fullTail.setAll (fullDesigner.currentTaps.data());
    pureDelay = bothUnitImpulses();
    checkCountdown = checkInterval;
}

bool LinearPhaseEngine::bothUnitImpulses() const noexcept
{
    return lowDesigner.isUnitImpulse (lowDesigner.currentTaps) && fullDesigner.isUnitImpulse (fullDesigner.currentTaps);
}

void LinearPhaseEngine::checkForRedesign() noexcept
{
    bool changed = false;
    for (int b = 0; b < designBands; ++b)
        changed = changed || std::abs (currentDb[(size_t) b] - designedDb[(size_t) b]) > changeDb;
    const bool flat = allWithin (currentDb, flatDb);

    // Flat gains always end in a pure delay; a running crossfade toward unchanged gains is left alone.
    const bool redesign = flat ? (pureDelay ? changed : ! (crossfading && ! changed)) : changed;
    if (! redesign)
        return;

    designedDb = currentDb;
    for (auto* designer : { &lowDesigner, &fullDesigner })
        designer->previousTaps = designer->currentTaps; // an interrupted crossfade restarts from where it was
    designNext();
    fullTail.startCrossfade (fullDesigner.nextTaps.data());
    crossfadeStep = 0;
    crossfadeSteps = std::max (1, checkInterval / controlBlock);
    crossfading = true;
    pureDelay = false;
}

void LinearPhaseEngine::stepCrossfade() noexcept
{
    ++crossfadeStep;
    if (crossfadeStep >= crossfadeSteps)
    {
        for (auto* designer : { &lowDesigner, &fullDesigner })
            designer->currentTaps = designer->nextTaps;
        fullTail.finishCrossfade();
        crossfading = false;
        pureDelay = bothUnitImpulses();
        return;
    }

    // Only taps that run directly are blended: the tail's share of the crossfade is in its spectra.
    const float w = (float) crossfadeStep / (float) crossfadeSteps;
    const auto blendTaps = [w] (FirDesigner& designer, int count)
    {
        const float* from = designer.previousTaps.data();
        const float* to = designer.nextTaps.data();
        float* taps = designer.currentTaps.data();
        for (int k = designer.taps - count; k < designer.taps; ++k)
            taps[k] = from[k] + (to[k] - from[k]) * w;
    };
    blendTaps (lowDesigner, lowDesigner.taps);
    blendTaps (fullDesigner, fullHeadTaps);
    fullTail.blend (w);
}

void LinearPhaseEngine::controlStep() noexcept
{
    // The block just ended through the taps it was heard with, before they move on.
    if (fullLate)
        fullBlockLate();

    for (size_t b = 0; b < currentDb.size(); ++b)
    {
        const float target = targetDb[b];
        const float c = currentDb[b] > target ? attackCoef[b] : releaseCoef[b];
        currentDb[b] = target + (currentDb[b] - target) * c;
    }

    checkCountdown -= controlBlock;
    if (checkCountdown < 1)
    {
        checkCountdown = checkInterval;
        checkForRedesign();
    }

    if (crossfading)
        stepCrossfade();

    // The tail's input is kept up to date in a pure delay too, so leaving it needs no catching up.
    if (fullTail.partitions > 0 && ! fullLate)
    {
        fullTail.pushInput (fullDesigner.newestInput (2 * PartitionedTail::block));
        if (! pureDelay)
            fullTail.computeBlock();
    }
}

// The full-rate FIR's output for the control block just ended, into fullTail.output. In a pure
// delay that is the centre tap's sample, as the direct form gives it.
void LinearPhaseEngine::fullBlockLate() noexcept
{
    const int block = PartitionedTail::block;
    fullTail.pushInput (fullDesigner.newestInput (2 * block));
    if (pureDelay)
    {
        const float* centre = fullDesigner.newestInput (fullDesigner.halfLength + block);
        std::copy (centre, centre + block, fullTail.output);
    }
    else
        fullTail.computeBlock();
}

// slot: the sample's place in its control block; delayed: x through the split's delay. The
// full-rate and low bands go to fullRun and eqRun, to be aligned by the run.
void LinearPhaseEngine::processSample (float x, float delayed, int slot) noexcept
{
    const int l = splitLength;
    const int u = polyLength;
    decimatorHistory[(size_t) decimatorPos] = decimatorHistory[(size_t) (decimatorPos + l + 1)] = x;

    if (phase == 0)
    {
        const float low = vec::dotProduct (lowpass.data(), decimatorHistory.data() + decimatorPos + 1, l + 1);
        const float equalised = pureDelay ? lowDesigner.delaySample (low) : lowDesigner.filterSample (low);
        lowBandHistory[(size_t) interpPos] = lowBandHistory[(size_t) (interpPos + u)] = low;
        eqBandHistory[(size_t) interpPos] = eqBandHistory[(size_t) (interpPos + u)] = equalised;
        interpPos = interpPos + 1 == u ? 0 : interpPos + 1;
        // The low-rate histories stay as they are for the whole cycle: every branch at once.
        interpolateAllPhases (polyphase.data(), polyStride, lowBandHistory.data() + interpPos, eqBandHistory.data() + interpPos, u, lowBandPhases.data(), eqBandPhases.data());
    }
    decimatorPos = decimatorPos + 1 == l + 1 ? 0 : decimatorPos + 1;

    const float lowBand = lowBandPhases[(size_t) phase];
    const float eqBand = eqBandPhases[(size_t) phase];
    phase = phase + 1 == decimation ? 0 : phase + 1;

    // The split is complementary: the low band taken out here is added back, equalised, below.
    const float highBand = delayed - lowBand;
    float full;
    if (fullLate)
    {
        fullDesigner.pushSample (highBand);
        full = fullTail.output[slot]; // a block late, so delayed a block less below
    }
    else
        full = pureDelay ? fullDesigner.delaySample (highBand) : fullDesigner.filterHead (highBand, fullHeadTaps) + fullTail.output[slot];
    fullRun[(size_t) (slot - blockPhase)] = full;
    eqRun[(size_t) (slot - blockPhase)] = eqBand;
}

void LinearPhaseEngine::process (float* samples, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    for (int done = 0; done < numSamples;)
    {
        const int run = std::min (numSamples - done, controlBlock - blockPhase);
        if (blockPhase == 0)
            controlStep();
        // The delay lines take the whole run at once; pureDelay holds for the run.
        float* x = samples + done;
        splitDelay.process (x, splitRun.data(), run, splitLength);
        dryDelay.process (x, dryRun.data(), run, latency);
        for (int i = 0; i < run; ++i)
            processSample (x[i], splitRun[(size_t) i], blockPhase + i);
        fullAlignDelay.process (fullRun.data(), fullRun.data(), run, fullLate ? fullAlign - PartitionedTail::block : fullAlign);
        lowAlignDelay.process (eqRun.data(), eqRun.data(), run, lowAlign);
        for (int i = 0; i < run; ++i)
            x[i] = pureDelay ? dryRun[(size_t) i] : fullRun[(size_t) i] + eqRun[(size_t) i];
        done += run;
        blockPhase = (blockPhase + run) % controlBlock;
    }
}
} // namespace ov
