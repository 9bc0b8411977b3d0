/*
 * Runs the audio path in runs of samples that never cross a 32-sample control grid. At each grid
 * start it handles new analysis frames of the heard chains, or else one piece of background work,
 * then steps the switch between two filter sets. Each run passes through dry delay, analysis,
 * correction, width, bloom, gains with bypass, limiter and output analysers. At each grid end the
 * energies of dry and processed signal set the level-match gain. switchState (0 idle, 1 preparing,
 * 2 crossfading) and switchCounter link the steps: processRun counts samples and
 * stepFilterSetSwitch acts on the count.
 */
#include "engine/BalanceEngine.h"

#include "engine/core/SampleScrub.h"
#include "engine/core/SmoothedRetarget.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    // True when the analyser, which analyses at once, makes a frame within the coming control block.
    bool framesThisBlock (const BandAnalyser& analyser) noexcept
    {
        // With a hop of 128 and 96 samples counted, 32 remain, which the coming block supplies, so
        // this is true; with 95 counted it is false.
        return analyser.hop - analyser.hopCounter <= BalanceEngine::controlBlockLength;
    }

    // A frame stored for later is analysed now; true when there was one.
    bool analysePending (BandAnalyser& analyser) noexcept
    {
        if (! analyser.analysisPending)
            return false;

        // Clearing the flag here means a stored frame is analysed once, however many callers ask
        // for it.
        analyser.analysisPending = false;
        analyser.analyseFrame();
        return true;
    }

    // Both chains' frames line up to the sample: the mid and side spectra are (L +- R) / 2 of the
    // left and right ones and those M +- S, so whichever chain transforms first spares the other
    // its transforms. Set on every call: the links are pointers into this engine.
    void shareSpectra (std::array<StereoChain, 2>& chains) noexcept
    {
        auto& lr = chains[0];
        auto& ms = chains[1];
        for (auto analysers : { &StereoChain::longAnalysers, &StereoChain::shortAnalysers })
        {
            auto& left = (lr.*analysers)[0];
            auto& right = (lr.*analysers)[1];
            auto& mid = (ms.*analysers)[0];
            auto& side = (ms.*analysers)[1];
            // For L = 1 and R = 0.5 mid is 0.75 and side 0.25; the links for left and right undo
            // that, with 0.75 + 0.25 = 1 and 0.75 - 0.25 = 0.5.
            mid.takeSpectraFrom (&left, &right, 0.5f, 1.0f);
            side.takeSpectraFrom (&left, &right, 0.5f, -1.0f);
            left.takeSpectraFrom (&mid, &side, 1.0f, 1.0f);
            right.takeSpectraFrom (&mid, &side, 1.0f, -1.0f);
        }
    }

    void copyLevels (const BandAnalyser& analyser, std::vector<float>& display) noexcept
    {
        // The smaller size bounds the copy; display entries beyond it keep their old values.
        std::copy_n (analyser.slowDb.begin(), std::min (analyser.slowDb.size(), display.size()), display.begin());
    }
} // namespace

void BalanceEngine::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    const int c = std::min (channelCount, (int) numChannels);
    // This return leaves the samples and controlPhase as they were.
    if (! prepared || c < 1 || numSamples < 1)
        return;

    applyDirectly = false;
    shareSpectra (chains);

    for (int ch = 0; ch < c; ++ch)
        scrubSamples (channels[ch], numSamples);

    // Runs never cross a 32-sample control block; the grid continues across host blocks.
    for (int done = 0; done < numSamples;)
    {
        if (controlPhase == 0)
            startControlBlock (c);

        // From controlPhase 16, a host block of 50 samples splits into runs of 16, 32 and 2. The
        // phase of 2 left over limits the first run of the next call to 30.
        const int run = std::min (numSamples - done, controlBlockLength - controlPhase);
        // The second pointer is null for mono, so a stage has to check for c >= 2 before it reads
        // channels[1].
        float* const runChannels[2] { channels[0] + done, c > 1 ? channels[1] + done : nullptr };
        processRun (runChannels, c, run);

        controlPhase += run;
        if (controlPhase == controlBlockLength)
        {
            endControlBlock (c);
            controlPhase = 0;
        }

        done += run;
    }
}

// The incoming set's chain counts as heard while the set is still being prepared, so its frames
// are handled without delay before the crossfade begins.
bool BalanceEngine::isHeard (int chainIndex) const noexcept
{
    const auto& active = filterSets[(size_t) activeSet];
    const auto& incoming = filterSets[(size_t) (1 - activeSet)];
    return chainIndex == active.midSide || (switchState != 0 && chainIndex == incoming.midSide);
}

// Chain 0's first slot stands for all, since it is fed for any channel count, while chain 1 gets
// samples only with two channels.
bool BalanceEngine::analysisReady() const noexcept
{
    return chains[0].longAnalysers[0].primed && chains[0].shortAnalysers[0].primed;
}

void BalanceEngine::startControlBlock (int c) noexcept
{
    bool handled = false;

    if (analysisReady())
    {
        for (int k = 0; k < (c >= 2 ? 2 : 1); ++k)
        {
            if (! frameFlags[(size_t) k] || ! isHeard (k))
                continue;

            auto& chain = chains[(size_t) k];
            for (size_t slot = 0; slot < (size_t) c; ++slot)
            {
                // Frames may be left over from when this chain was unheard and its analysis
                // deferred; they are worked off before onAnalysisFrame runs for the chain.
                analysePending (chain.longAnalysers[slot]);
                analysePending (chain.shortAnalysers[slot]);
            }

            onAnalysisFrame (k, (uint32_t) c);
            handled = true;
        }
    }

    if (handled)
    {
        syncFilterSet (filterSets[(size_t) activeSet], c);
        if (switchState != 0)
            syncFilterSet (filterSets[(size_t) (1 - activeSet)], c);
    }
    else
    {
        spreadUnheardWork (c);
    }

    limiter.updateSwitch (settings.limiter);
    // The switch steps after the sync above, so a set started here is first synced at a later
    // block that handles a frame.
    stepFilterSetSwitch (c);
}

// At most one heavy unit per control block, and only in a block in which no heard analyser makes
// a frame: the pending frames of the unheard chain's short analysers (both slots complete
// together, and in Linear motion they come every four control blocks, so taking them one at a
// time could never keep up), one pending long frame, the unheard chain's frame once nothing of
// it is pending and a long hop has passed, or one output analyser's FFT.
void BalanceEngine::spreadUnheardWork (int c) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        if (! isHeard (k))
            continue;

        for (size_t slot = 0; slot < (size_t) c; ++slot)
            if (framesThisBlock (chains[(size_t) k].longAnalysers[slot]) || framesThisBlock (chains[(size_t) k].shortAnalysers[slot]))
                return;
    }

    if (c >= 2 && ! (isHeard (0) && isHeard (1)))
    {
        // Here exactly one chain is heard, and an incoming set, if a switch is running, uses the
        // same chain as the active one. The active set alone therefore tells which chain is
        // unheard.
        const int unheard = 1 - filterSets[(size_t) activeSet].midSide;
        auto& chain = chains[(size_t) unheard];

        bool analysed = false;
        // The call stands left of the ||, so the second slot is analysed even if the first had a
        // frame. The loop over the long analysers stops at its first hit instead.
        for (size_t slot = 0; slot < (size_t) c; ++slot)
            analysed = analysePending (chain.shortAnalysers[slot]) || analysed;
        for (size_t slot = 0; slot < (size_t) c && ! analysed; ++slot)
            analysed = analysePending (chain.longAnalysers[slot]);
        if (analysed)
            return;

        // One frame per long hop is all the unheard chain needs to stay current.
        if (frameFlags[(size_t) unheard] && analysisReady() && samplesSinceFrame[(size_t) unheard] >= longHop)
        {
            onAnalysisFrame (unheard, (uint32_t) c);
            return;
        }
    }

    if (analysePending (outputAnalysers[0]))
    {
        if (outputAnalysers[0].primed)
            copyLevels (outputAnalysers[0], outputDisplay);
    }
    else if (analysePending (outputAnalysers[1]))
    {
        if (outputAnalysers[1].primed)
            copyLevels (outputAnalysers[1], outputSideDisplay);
    }
}

// Called once per control block, so states change only on the grid. Settings are compared only in
// state 0: a change made during a switch waits for its end and is picked up one control block
// later.
void BalanceEngine::stepFilterSetSwitch (int c) noexcept
{
    switch (switchState)
    {
        case 2:
            if (switchCounter >= crossfadeLength)
            {
                // The incoming set has reached full weight by now, so swapping the index carries
                // on with the same signal and frees the other set for the next switch.
                activeSet = 1 - activeSet;
                switchState = 0;
                switchCounter = 0;
            }
            break;

        case 1:
            if (switchCounter >= prepareLength)
            {
                switchState = 2;
                switchCounter = 0;
            }
            break;

        default:
        {
            const auto& active = filterSets[(size_t) activeSet];
            if (active.variant == settings.variant && active.midSide == (midSideWanted() ? 1 : 0))
                break;

            auto& incoming = filterSets[(size_t) (1 - activeSet)];
            startFilterSet (incoming, c);

            // The incoming set runs unheard until its filters, smoothers and delays have settled.
            const int settle = incoming.variant == FilterSet::master ? 2 * incoming.linearPhaseEngines[0].latency + 1 : shortDelay;
            // At 44.1 kHz 0.06 s is 2646 samples; unless settling takes longer, rounding up to
            // whole control blocks gives 83 * 32 = 2656.
            const int wanted = std::max ((int) std::lround (0.06 * sampleRate), settle);
            prepareLength = (wanted + controlBlockLength - 1) / controlBlockLength * controlBlockLength;
            // Sets of different latency give outputs shifted against each other, whose level can
            // dip in a linear fade; sine and cosine weights keep the summed power constant for
            // unrelated signals.
            sinCosCrossfade = variantLatency (incoming.variant) != variantLatency (active.variant);
            switchState = 1;
            switchCounter = 0;
            break;
        }
    }
}

// The channels are processed in place, so the dry delay and the analysis have to take the input
// before the correction overwrites it.
void BalanceEngine::processRun (float* const* channels, int c, int v) noexcept
{
    auto& active = filterSets[(size_t) activeSet];
    auto& incoming = filterSets[(size_t) (1 - activeSet)];
    const bool crossfading = switchState == 2;

    // The + 1 lets the fade end at exactly 1: with a crossfadeLength of 640 and switchCounter at
    // 608, sample 31 gives 640 / 640. delayDry reads these weights too, so they are filled first.
    if (crossfading)
        for (int i = 0; i < v; ++i)
            crossfadeWeights[(size_t) i] = std::clamp ((float) (switchCounter + i + 1) / (float) crossfadeLength, 0.0f, 1.0f);

    delayDry (channels, c, v);

    lmEnergyIn = lmInFilter.addEnergy (delayedDry.getArrayOfReadPointers(), std::min (c, 2), v, lmEnergyIn);

    pushAnalysis (channels, c, v);

    if (switchState != 0)
    {
        float* const copies[2] { incomingWork.getWritePointer (0), incomingWork.getWritePointer (1) };
        // Copied before the active set overwrites the input. In state 1 the incoming result is
        // computed and dropped, which gives its filters their run-in.
        for (int ch = 0; ch < c; ++ch)
            std::copy_n (channels[ch], v, copies[ch]);

        applyCorrection (active, channels, c, v);
        applyCorrection (incoming, copies, c, v);

        if (crossfading)
        {
            for (int ch = 0; ch < c; ++ch)
            {
                for (int i = 0; i < v; ++i)
                {
                    const float w = crossfadeWeights[(size_t) i];
                    // At w = 0.5 sine and cosine are both about 0.707 and their squares add up to
                    // 1; the linear weights are 0.5 each and add up to 1 themselves.
                    const float a = sinCosCrossfade ? std::cos (w * 1.5707963f) : 1.0f - w;
                    const float b = sinCosCrossfade ? std::sin (w * 1.5707963f) : w;
                    channels[ch][i] = channels[ch][i] * a + copies[ch][i] * b;
                }
            }
        }

        switchCounter += v;
    }
    else
    {
        applyCorrection (active, channels, c, v);
    }

    if (c >= 2)
        width.process (channels[0], channels[1], v);
    bloom.process (channels, c, v);

    // Measured ahead of the level-match gain, which therefore never feeds back into its own
    // measurement; the input side uses the delayed dry signal so that both cover the same stretch
    // of audio.
    lmEnergyOut = lmOutFilter.addEnergy (channels, c, v, lmEnergyOut);

    applyGainsAndBypass (channels, c, v);
    limiter.process (channels, c, v, ! settings.bypass, heardFilterSet().variant, settings.ceilingDb);
    feedOutputAnalysers (channels, c, v);
}

// The dry input delayed by the heard set's latency; while sets crossfade, the dry signal moves
// linearly from the active set's delay to the incoming one's.
void BalanceEngine::delayDry (const float* const* channels, int c, int v) noexcept
{
    const bool crossfading = switchState == 2;
    const int activeDelay = variantLatency (filterSets[(size_t) activeSet].variant);
    const int incomingDelay = variantLatency (filterSets[(size_t) (1 - activeSet)].variant);

    for (int ch = 0; ch < c; ++ch)
    {
        auto& ring = dryRing[(size_t) ch];
        float* out = delayedDry.getWritePointer (ch);
        if (! crossfading)
        {
            ring.process (channels[ch], out, v, activeDelay);
            continue;
        }

        const int length = (int) ring.buffer.size();
        int readA = ring.readPosition (ring.clampDelay (activeDelay));
        int readI = ring.readPosition (ring.clampDelay (incomingDelay));
        for (int i = 0; i < v; ++i)
        {
            // Written before the reads, so a read position equal to writePos yields the current
            // sample.
            ring.buffer[(size_t) ring.writePos] = channels[ch][i];
            float d = ring.buffer[(size_t) readA];
            const float incomingDry = ring.buffer[(size_t) readI];
            d += (incomingDry - d) * crossfadeWeights[(size_t) i];
            out[i] = d;
            ring.writePos = ring.writePos + 1 == length ? 0 : ring.writePos + 1;
            readA = readA + 1 == length ? 0 : readA + 1;
            readI = readI + 1 == length ? 0 : readI + 1;
        }
    }
}

void BalanceEngine::pushAnalysis (const float* const* channels, int c, int v) noexcept
{
    const bool ready = analysisReady();
    const int heardChain = filterSets[(size_t) activeSet].midSide;

    // With the analysis running and no switch, only the heard chain's FFTs run at once; the
    // others wait for a quiet control block.
    for (int k = 0; k < 2; ++k)
    {
        // Nothing is deferred in mono, during a switch or before the analysis is ready; every
        // frame is then analysed as it is made.
        const bool defer = ready && c >= 2 && switchState == 0 && k != heardChain;
        for (size_t slot = 0; slot < 2; ++slot)
        {
            chains[(size_t) k].longAnalysers[slot].deferAnalysis = defer;
            chains[(size_t) k].shortAnalysers[slot].deferAnalysis = defer;
        }
    }
    for (auto& analyser : outputAnalysers)
        analyser.deferAnalysis = ready && c >= 2 && switchState == 0;

    bool made = false;
    for (size_t slot = 0; slot < (size_t) c; ++slot)
    {
        // pushSamples stands left of the ||, as each analyser must get its samples even when an
        // earlier one has made a frame.
        made = chains[0].longAnalysers[slot].pushSamples (channels[slot], v) || made;
        made = chains[0].shortAnalysers[slot].pushSamples (channels[slot], v) || made;
    }
    // The flag is only ever raised here, so a frame made in the first run of a control block is
    // still known when the next block starts.
    frameFlags[0] = frameFlags[0] || made;

    if (c >= 2)
    {
        float* mid = msWork.getWritePointer (0);
        float* side = msWork.getWritePointer (1);
        for (int i = 0; i < v; ++i)
        {
            mid[i] = (channels[0][i] + channels[1][i]) * 0.5f;
            side[i] = (channels[0][i] - channels[1][i]) * 0.5f;
        }

        made = false;
        made = chains[1].longAnalysers[0].pushSamples (mid, v) || made;
        made = chains[1].shortAnalysers[0].pushSamples (mid, v) || made;
        made = chains[1].longAnalysers[1].pushSamples (side, v) || made;
        made = chains[1].shortAnalysers[1].pushSamples (side, v) || made;
        frameFlags[1] = frameFlags[1] || made;
    }

    samplesSinceFrame[0] += v;
    samplesSinceFrame[1] += v;
}

void BalanceEngine::applyGainsAndBypass (float* const* channels, int c, int v) noexcept
{
    // Steady full bypass takes this path too, so both gain ramps keep moving and are up to date
    // when bypass is released.
    if (bypassMix.isSmoothing() || bypassMix.getCurrentValue() != 0.0f)
    {
        for (int i = 0; i < v; ++i)
        {
            const float g1 = outputGain.getNextValue();
            const float g2 = levelMatchRamp.getNextValue();
            const float b = bypassMix.getNextValue();
            // Smoothstep: the mix starts and ends with zero slope. For b = 0.25, s is 0.0625 * 2.5
            // = 0.156; for b = 0.5 it is 0.5.
            const float s = b * b * (3.0f - 2.0f * b);

            for (int ch = 0; ch < c; ++ch)
            {
                const float d = delayedDry.getSample (ch, i);
                const float e = channels[ch][i] * g2 * g1;
                // At full bypass the dry sample is taken as it is, since e + (d - e) could differ
                // from it by rounding.
                channels[ch][i] = s >= 1.0f ? d : e + (d - e) * s;
            }
        }
        return;
    }

    for (int i = 0; i < v; ++i)
    {
        // Both ramps advance before the unity shortcut, so skipped samples do not hold them back.
        const float g = outputGain.getNextValue() * levelMatchRamp.getNextValue();
        if (std::abs (g - 1.0f) < 1.0e-7f)
            continue;
        for (int ch = 0; ch < c; ++ch)
            channels[ch][i] *= g;
    }
}

void BalanceEngine::feedOutputAnalysers (const float* const* channels, int c, int v) noexcept
{
    float* run = outputRunBuffer.data();

    for (int i = 0; i < v; ++i)
        run[i] = c >= 2 ? (channels[0][i] + channels[1][i]) * 0.5f : channels[0][i];

    // Until the output analyser has seen its first frame the display shows the input.
    auto& mid = outputAnalysers[0];
    if (mid.pushSamples (run, v) && mid.primed)
        copyLevels (mid, outputDisplay);
    else if (! mid.primed)
        std::copy_n (inputDisplay.begin(), std::min (inputDisplay.size(), outputDisplay.size()), outputDisplay.begin());

    if (c >= 2 && heardFilterSet().midSide == 1)
    {
        // The buffer that held the mid signal is reused, so the mid analyser must have taken its
        // samples by now.
        for (int i = 0; i < v; ++i)
            run[i] = (channels[0][i] - channels[1][i]) * 0.5f;

        auto& side = outputAnalysers[1];
        if (side.pushSamples (run, v) && side.primed)
            copyLevels (side, outputSideDisplay);
    }
}

void BalanceEngine::endControlBlock (int c) noexcept
{
    // One-pole smoothing with a 0.3 s time constant, stepped once per 32 samples; at 48 kHz a is
    // about 0.9978. It runs in every mode, so the averages are current when level matching is
    // turned on.
    const float a = (float) std::exp (-32.0 / (0.3 * sampleRate));
    const float energyIn = (float) (lmEnergyIn / (32.0 * c));
    const float energyOut = (float) (lmEnergyOut / (32.0 * c));
    lmSmoothedIn = energyIn + a * (lmSmoothedIn - energyIn);
    lmSmoothedOut = energyOut + a * (lmSmoothedOut - energyOut);
    lmEnergyIn = lmEnergyOut = 0.0;

    // Musical motion with Auto Gain: the processed signal's band energy follows the dry one's, within +-6 dB.
    if (settings.musical && settings.autoGain)
    {
        // When either average is at or below 1e-7 (-70 dB) the gain holds, so near silence cannot
        // drive the ratio to a limit.
        if (lmSmoothedIn > 1.0e-7f && lmSmoothedOut > 1.0e-7f)
        {
            // The root turns a power ratio into a gain: 0.04 in and 0.02 out give about 1.41, or
            // +3 dB.
            const float r = std::clamp (std::sqrt (lmSmoothedIn / lmSmoothedOut), 0.5f, 2.0f);
            // The gain falls a little faster (0.5 s) than it rises (0.6 s).
            const double seconds = levelMatchGain > r ? 0.5 : 0.6;
            const float k = (float) std::exp (-32.0 / (seconds * sampleRate));
            levelMatchGain = r + (levelMatchGain - r) * k;
            retarget (levelMatchRamp, levelMatchGain);
        }
    }
    else
    {
        levelMatchGain = 1.0f;
        retarget (levelMatchRamp, 1.0f);
    }
}
} // namespace ov
