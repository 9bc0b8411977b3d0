/*
 * Sets up, clears and steers the engine, while the per-sample work lives elsewhere. prepare sizes
 * all memory from the sample rate, then computes the ballistics and calls reset for a neutral
 * start. setSettings stores the new values and retargets the smoothers; until the block loop runs
 * it also writes straight into the active filter set. Analysis results reach sound through
 * syncFilterSet, which copies a chain's curves into a filter set as targets. Two filter sets exist
 * so that one can be prepared while the other is heard, and activeSet with switchState tells which
 * is which.
 */
#include "engine/BalanceEngine.h"

#include "engine/target/HouseCurve.h"
#include "engine/core/SmoothedRetarget.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    // FFT order for a window of about `seconds` of signal, within 256 and 32768 points.
    int fftOrderFor (double rate, double seconds)
    {
        // Rounds to the nearest power of two: at 48 kHz, 0.171 s is 8208 samples and gives order
        // 13 (8192 points), while 0.043 s is 2064 samples and gives order 11 (2048 points).
        return std::clamp ((int) std::lround (std::log2 (std::max (256.0, seconds * rate))), 8, 15);
    }

    // A hop of about `milliseconds`, never above half the FFT size nor below one control block.
    int hopFor (double rate, float milliseconds, int fftSize)
    {
        // At 48 kHz, 21.3 ms gives a hop of 1022 samples and 5.3 ms gives 254.
        const int wanted = (int) std::lround (rate * (double) milliseconds * 0.001);
        return fftSize / 2 < wanted ? fftSize / 2 : std::max (32, wanted);
    }

    void fill (std::vector<float>& v, size_t size, float value)
    {
        v.assign (size, value);
    }

    // Copies the shorter of the two lengths and never resizes, so it cannot allocate; any surplus
    // in the target keeps its old values.
    void copyGains (const std::vector<float>& from, std::vector<float>& to) noexcept
    {
        std::copy_n (from.begin(), std::min (from.size(), to.size()), to.begin());
    }
} // namespace

// The maximum block size is ignored, because the work buffers hold one control block of 32 samples
// whatever the host sends. Any channel count above one is treated as stereo.
void BalanceEngine::prepare (double rate, int, int channels)
{
    // Never process with partly sized members should an allocation fail below.
    prepared = false;

    for (auto& cache : cutCaches)
        cache.valid = false;
    for (auto& cache : slotCaches)
        cache.valid = false;

    sampleRate = rate;
    numChannels = channels <= 1 ? 1 : 2;

    const int orderLong = fftOrderFor (rate, 0.171);
    const int orderShort = fftOrderFor (rate, 0.043);
    const int hopLong = hopFor (rate, 21.3f, 1 << orderLong);
    const int hopShort = hopFor (rate, 5.3f, 1 << orderShort);
    longHop = hopLong;

    // The grids come first because the tables, analysers and curves below take their centres and
    // sizes from them. The counts 128, 40 and 96 also appear as fixed array sizes in FrameScratch,
    // so change both together.
    longGrid.prepare (rate, 1 << orderLong, 128);
    shortGrid.prepare (rate, 1 << orderShort, 128);
    controlGrid.prepare (rate, 1 << orderLong, 40);
    filterGrid.prepare (rate, 1 << orderShort, 96);

    // At 48 kHz the short delay is 192 samples and the FIR half length 4800. variantLatency
    // reports these same two numbers.
    shortDelay = (int32_t) std::lround (rate * shortDelayMs * 0.001);
    firHalfLength = (int32_t) std::lround (rate * 100.0 * 0.001);
    // Rounded to whole control blocks, and at least one: at 48 kHz, 30 ms is 45 blocks, or 1440
    // samples.
    crossfadeLength = controlBlockLength * std::max (1, (int) std::lround (0.03 * rate / controlBlockLength));

    const auto longBands = (size_t) longGrid.numBands;
    const auto filterBands = (size_t) filterGrid.numBands;

    for (auto& table : filterNodeTables)
        table.prepare ({ filterGrid.centreHz.data(), filterBands });
    for (auto& table : displayNodeTables)
        table.prepare ({ longGrid.centreHz.data(), longBands });
    filterHouseDb.resize (filterBands);
    for (size_t i = 0; i < filterBands; ++i)
        filterHouseDb[i] = houseCurveDb (filterGrid.centreHz[i]);
    displayHouseDb.resize (longBands);
    for (size_t i = 0; i < longBands; ++i)
        displayHouseDb[i] = houseCurveDb (longGrid.centreHz[i]);

    for (auto& chain : chains)
    {
        for (size_t slot = 0; slot < 2; ++slot)
        {
            chain.longAnalysers[slot].prepare (rate, (std::uint8_t) orderLong, hopLong, longGrid);
            chain.shortAnalysers[slot].prepare (rate, (std::uint8_t) orderShort, hopShort, shortGrid);
            chain.bandStates[slot].prepare (controlGrid);
            // Levels start at -100 dB, which stands for silence, while correction curves and gains
            // start at 0 dB, which changes nothing.
            fill (chain.slowLevels[slot], longBands, -100.0f);
            fill (chain.fastLevels[slot], longBands, -100.0f);
            fill (chain.shortLevels[slot], longBands, -100.0f);
            fill (chain.transientWeights[slot], longBands, 0.0f);
            fill (chain.curve96[slot], filterBands, 0.0f);
            fill (chain.bellGains[slot], filterBands, 0.0f);
        }
    }

    for (auto& set : filterSets)
        set.prepare (rate, filterGrid, shortDelay, firHalfLength);

    for (auto& analyser : outputAnalysers)
    {
        analyser.prepare (rate, (std::uint8_t) orderLong, hopLong, longGrid);
        analyser.transientsOn = false;
        analyser.factorCap = 3.0f;
    }

    if (filterGrid.numBands >= 2)
        bandInteraction.build (rate, filterGrid);

    width.prepare (rate);
    bloom.prepare (rate);
    limiter.prepare (rate, crossfadeLength, heardFilterSet().variant, settings.ceilingDb);
    lmInFilter.prepare (rate);
    lmOutFilter.prepare (rate);

    // Sized for the longest latency a variant can have, plus one sample, so the dry signal can be
    // lined up with whichever variant is heard.
    for (auto& ring : dryRing)
        ring.prepare (std::max (shortDelay, firHalfLength) + 1);
    for (auto* buffer : { &delayedDry, &delayedDryIncoming, &incomingWork, &msWork })
        buffer->setSize (2, controlBlockLength);
    fill (crossfadeWeights, controlBlockLength, 0.0f);
    fill (outputRunBuffer, controlBlockLength, 0.0f);

    for (auto* curve : { &curveSideDisplay, &curveDisplay, &referenceDisplay })
        fill (*curve, longBands, 0.0f);
    for (auto* curve : { &outputSideDisplay, &targetSideDisplay, &linkedSlow, &linkedFast, &linkedShort, &outputDisplay, &inputDisplay, &targetDisplay })
        fill (*curve, longBands, -100.0f);
    for (auto* curve : { &controlSlow, &controlFast, &controlShort })
        fill (*curve, (size_t) controlGrid.numBands, -100.0f);
    fill (controlTransient, (size_t) controlGrid.numBands, 0.0f);

    // The ramps last 40 ms for bypass and 20 ms for the gains, counted in samples, and start at
    // neutral values. setSettings is what retargets bypass and output gain to the user's choice.
    bypassMix.reset ((int) std::floor (0.04 * rate));
    bypassMix.setCurrentAndTargetValue (0.0f);
    levelMatchGain = 1.0f;
    levelMatchRamp.reset ((int) std::floor (0.02 * rate));
    levelMatchRamp.setCurrentAndTargetValue (1.0f);
    outputGain.reset ((int) std::floor (0.02 * rate));
    outputGain.setCurrentAndTargetValue (1.0f);

    // Speed is clamped to 0..1, so -1 can never match it and updateBallistics must recompute for
    // the new rate. It also returns early unless prepared is already true, hence the order of
    // these lines.
    lastSpeed = -1.0f;
    prepared = true;
    updateBallistics();
    reset();
}

// May be called before prepare: the settings are then stored and the smoothers retargeted, but no
// filter set is touched. The variant is clamped to 0..2 here, so later code can rely on that
// range.
void BalanceEngine::setSettings (const EngineSettings& newSettings)
{
    settings = newSettings;
    settings.variant = std::clamp (newSettings.variant, 0, 2);

    // Until the block loop first runs, settings land in the active set at once, with no switch.
    if (prepared && applyDirectly)
    {
        startFilterSet (filterSets[(size_t) activeSet], numChannels);
        limiter.setStateDirectly (settings.limiter, settings.variant);
        limiter.setCeiling (settings.ceilingDb);
    }

    updateBallistics();

    retarget (bypassMix, settings.bypass ? 1.0f : 0.0f);
    retarget (width.widthAmount, std::clamp (settings.width, 0.0f, 2.0f));
    retarget (bloom.mix, settings.bloom ? 1.0f : 0.0f);
    // -6 dB becomes a gain of about 0.5. At -100 dB or below the gain is exactly zero, a true
    // mute.
    retarget (outputGain, settings.outputDb > -100.0f ? std::pow (10.0f, settings.outputDb / 20.0f) : 0.0f);
}

void BalanceEngine::reset()
{
    // Instances spread their analysis frames over different control blocks.
    int hopOffset = 0;
    if (longHop >= 1)
    {
        // With a hop of 1022 there are 31 whole blocks, so a phase of 0.5 rounds to block 16 and
        // an offset of 512 samples. The upper limit of 30 keeps a phase of 1 inside the hop. Hops
        // under 64 get zero, since blocks - 1 could be negative there and std::clamp needs ordered
        // bounds.
        const int blocks = longHop / controlBlockLength;
        const int nearest = (int) std::lround (blocks * (double) analysisPhase);
        hopOffset = controlBlockLength * std::clamp (nearest, 0, longHop < 64 ? 0 : blocks - 1);
    }

    for (auto& chain : chains)
    {
        for (size_t slot = 0; slot < 2; ++slot)
        {
            chain.longAnalysers[slot].reset (hopOffset);
            chain.shortAnalysers[slot].reset (hopOffset);
            // The frame's working curves (level gate, trend, spread) are running state too.
            if (chain.bandStates[slot].grid != nullptr)
                chain.bandStates[slot].prepare (controlGrid);
            std::fill (chain.curve96[slot].begin(), chain.curve96[slot].end(), 0.0f);
            std::fill (chain.bellGains[slot].begin(), chain.bellGains[slot].end(), 0.0f);
        }

        chain.makeupGain = 1.0f;
        chain.makeupDb = 0.0f;
        chain.levelHold = -200.0f;
        chain.clampedMakeupDb = 0.0f;
        chain.sideWeight = 1.0f;
    }

    for (auto& cache : cutCaches)
        cache.valid = false;
    for (auto& cache : slotCaches)
        cache.valid = false;

    for (auto& set : filterSets)
        set.reset();
    for (auto& analyser : outputAnalysers)
        analyser.reset (hopOffset);

    width.reset();
    bloom.reset();
    limiter.reset (heardFilterSet().variant, settings.ceilingDb);
    lmInFilter.reset();
    lmOutFilter.reset();
    for (auto& ring : dryRing)
        ring.reset();

    std::fill (curveSideDisplay.begin(), curveSideDisplay.end(), 0.0f);
    std::fill (curveDisplay.begin(), curveDisplay.end(), 0.0f);
    for (auto* curve : { &outputDisplay, &inputDisplay, &targetDisplay })
        std::fill (curve->begin(), curve->end(), -100.0f);

    lmSmoothedIn = lmSmoothedOut = 0.0f;
    controlPhase = 0;
    samplesSinceFrame = {};
    lmEnergyIn = lmEnergyOut = 0.0;
    frameFlags = {};
    levelMatchGain = 1.0f;
    levelMatchRamp.setCurrentAndTargetValue (1.0f);

    // Any switch in progress is dropped and activeSet stays as it is. With applyDirectly set
    // again, the next setSettings writes into that set without a crossfade.
    switchState = 0;
    switchCounter = 0;
    applyDirectly = true;
}

// Hands over the latest curves as targets, leaving the filters to glide there at their own speed.
// The set's own midSide picks the chain, so during a switch the two sets may follow different
// chains.
void BalanceEngine::syncFilterSet (FilterSet& set, int channelCount) noexcept
{
    const auto& chain = chains[(size_t) set.midSide];

    for (size_t slot = 0; slot < (size_t) std::max (1, channelCount); ++slot)
    {
        copyGains (chain.bellGains[slot], set.bellBanks[slot].targetDb);
        copyGains (chain.curve96[slot], set.linearPhaseEngines[slot].targetDb);
    }

    retarget (set.makeupRamp, makeupTarget (set));
}

void BalanceEngine::applyCorrection (FilterSet& set, float* const* channels, int channelCount, int numSamples) noexcept
{
    set.process (channels, channelCount, numSamples, shortDelay);
}

// In samples: at 48 kHz live gives 0, standard 192, and any other variant 4800.
int BalanceEngine::variantLatency (int variant) const noexcept
{
    return variant == FilterSet::live ? 0 : (variant == FilterSet::standard ? shortDelay : firHalfLength);
}

void BalanceEngine::restartBypassFromDry() noexcept
{
    // Jump to dry first, then set the target: the jump also overwrites the target, so the reverse
    // order would lose the fade. With bypass on, both values are 1 and the signal simply stays
    // dry.
    bypassMix.setCurrentAndTargetValue (1.0f);
    bypassMix.setTargetValue (settings.bypass ? 1.0f : 0.0f);
}

// Unlike reset, this leaves the analysers, the chains' curves and make-up, and the filter set
// switch untouched.
void BalanceEngine::clearSignalMemory() noexcept
{
    for (auto& set : filterSets)
        set.clearSignal();
    for (auto& ring : dryRing)
        ring.reset();
    width.reset();
    bloom.reset();
    lmInFilter.reset();
    lmOutFilter.reset();
    // A limiter switch in progress lands where it was going, so the latency stays as reported;
    // the limiter counts the engine's control blocks, which go on.
    const bool limiterOn = limiter.switchRunning ? limiter.switchTarget : limiter.on;
    const int variant = heardFilterSet().variant;
    limiter.reset (variant, settings.ceilingDb);
    limiter.setStateDirectly (limiterOn, variant);
    limiter.controlPhase = controlPhase;
}

const FilterSet& BalanceEngine::heardFilterSet() const noexcept
{
    // With activeSet 0, states 0 and 1 give set 0 and state 2 gives set 1; while the incoming set
    // is still being prepared, the old one is the one heard.
    return filterSets[(size_t) (switchState == 2 ? 1 - activeSet : activeSet)];
}

// The order matters: midSide must be set before syncFilterSet, which uses it to pick the chain,
// and the snap comes last because it jumps to the targets just copied. The set therefore starts at
// its full correction instead of gliding in from old gains.
void BalanceEngine::startFilterSet (FilterSet& set, int channelCount) noexcept
{
    set.variant = settings.variant;
    set.midSide = midSideWanted() ? 1 : 0;
    set.clearDelays();
    syncFilterSet (set, channelCount);
    set.snapToTargets (makeupTarget (set));
}

float BalanceEngine::makeupTarget (const FilterSet& set) const noexcept
{
    // Linear motion always applies the chain's make-up; Musical only with Auto Gain, and the level match trims it.
    return settings.autoGain || ! settings.musical ? chains[(size_t) set.midSide].makeupGain : 1.0f;
}

// A mono signal has no side channel, so the setting is ignored there.
bool BalanceEngine::midSideWanted() const noexcept
{
    return numChannels >= 2 && settings.midSide;
}

} // namespace ov
