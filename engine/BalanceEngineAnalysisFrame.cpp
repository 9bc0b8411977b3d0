/*
 * Turns one new analysis frame of a chain into correction curves and a make-up gain.
 * onAnalysisFrame copies the analysers' levels into the chain, and processFrame blends the
 * channels by the link setting, reduces the curves to the control bands and runs the target curve,
 * the correction law and finishSlot for each slot. The linked and control curves are scratch
 * members shared by both chains, so frames must be processed one at a time.
 */
#include "engine/BalanceEngine.h"

#include "engine/correction/CorrectionLaw.h"
#include "engine/target/TargetCurve.h"

#include <algorithm>

namespace ov
{
namespace
{
    void copyCurve (const std::vector<float>& from, std::vector<float>& to) noexcept
    {
        std::copy_n (from.begin(), std::min (from.size(), to.size()), to.begin());
    }
} // namespace

void BalanceEngine::onAnalysisFrame (int32_t chainIndex, uint32_t slots)
{
    frameFlags[(size_t) chainIndex] = false;
    // Time since this chain's last frame: 1022 samples at 48 kHz is about 21 ms. The count is
    // cleared after it is read, so the next frame measures its own gap.
    const auto dt = (float) ((double) samplesSinceFrame[(size_t) chainIndex] / sampleRate);
    samplesSinceFrame[(size_t) chainIndex] = 0;

    auto& chain = chains[(size_t) chainIndex];

    for (size_t s = 0; s < slots; ++s)
    {
        // Musical motion hears the long analysis, Linear the short one.
        const auto& selected = settings.musical ? chain.longAnalysers[s] : chain.shortAnalysers[s];
        copyCurve (selected.slowDb, chain.slowLevels[s]);
        copyCurve (selected.transientWeight, chain.transientWeights[s]);
        // The fast and short levels come from the short analysers in both motions; the choice
        // above affects just the slow levels and transient weights.
        copyCurve (chain.shortAnalysers[s].trackedDb, chain.fastLevels[s]);
        copyCurve (chain.shortAnalysers[s].slowDb, chain.shortLevels[s]);
    }

    // With one slot analysed, its curves are duplicated so that slot 1 never holds stale levels.
    if (slots == 1)
    {
        copyCurve (chain.slowLevels[0], chain.slowLevels[1]);
        copyCurve (chain.transientWeights[0], chain.transientWeights[1]);
        copyCurve (chain.fastLevels[0], chain.fastLevels[1]);
        copyCurve (chain.shortLevels[0], chain.shortLevels[1]);
    }

    processFrame (chainIndex, dt);
}

BalanceEngine::SlotWeights BalanceEngine::slotWeights (int32_t chainIndex) const noexcept
{
    if (chainIndex == 0)
        return {};

    // Here link acts as a balance between mid and side: 0 gives mid 1 and side 0, 0.5 gives both
    // in full, 0.75 gives mid 0.5 and side 1.
    const auto h = std::clamp (settings.link, 0.0f, 1.0f);
    return { std::clamp (2.0f - 2.0f * h, 0.0f, 1.0f), std::clamp (2.0f * h, 0.0f, 1.0f) };
}

void BalanceEngine::processFrame (int32_t chainIndex, float dt)
{
    auto& chain = chains[(size_t) chainIndex];
    const bool midSideChain = chainIndex == 1;
    const bool mono = numChannels < 2;
    // The M/S chain never blends its slots, because slotWeights already uses the link setting for
    // it.
    const auto link = midSideChain ? 0.0f : std::clamp (settings.link, 0.0f, 1.0f);

    if (midSideChain)
        chain.sideWeight = nextSideWeight (chain.sideWeight, chain.longAnalysers[1].frameDb, chain.longAnalysers[0].frameDb, dt);

    // Computed before the loop, since linkSlot overwrites the slots' own curves and slot 1 would
    // otherwise be averaged with an already linked slot 0.
    if (link > 0.0f)
    {
        if (mono)
        {
            copyCurve (chain.slowLevels[0], linkedSlow);
            copyCurve (chain.fastLevels[0], linkedFast);
            copyCurve (chain.shortLevels[0], linkedShort);
        }
        else
        {
            powerMeanDb (chain.slowLevels[0], chain.slowLevels[1], linkedSlow);
            powerMeanDb (chain.fastLevels[0], chain.fastLevels[1], linkedFast);
            powerMeanDb (chain.shortLevels[0], chain.shortLevels[1], linkedShort);
        }
    }

    // At full link both slots would come out the same, so one is worked out and copied to the
    // other below.
    const size_t processed = mono || link > 0.999f ? 1 : 2;

    for (size_t j = 0; j < processed; ++j)
    {
        linkSlot (chain, j, link);

        resampleCurve (chain.slowLevels[j], controlSlow);
        resampleCurve (chain.fastLevels[j], controlFast);
        resampleCurve (chain.shortLevels[j], controlShort);
        resampleCurve (chain.transientWeights[j], controlTransient);

        const auto kind = midSideChain ? (int) j + 1 : 0;
        auto& state = chain.bandStates[j];
        updateTargetCurve (state, settings, { controlSlow, controlFast, controlShort }, kind, chain.longAnalysers[j].frameDb, dt);
        applyCorrectionLaw (state, settings, controlTransient, dt);
        finishSlot (chainIndex, j, kind);
    }

    if (! mono && processed == 1)
    {
        copyCurve (chain.curve96[0], chain.curve96[1]);
        copyCurve (chain.bellGains[0], chain.bellGains[1]);
    }

    updateMakeup (chainIndex, processed, dt);
}

void BalanceEngine::linkSlot (StereoChain& chain, size_t slot, float link) noexcept
{
    if (link <= 0.0f)
        return;

    // The slot's own curves become the linked ones; they are refilled from the analysers every frame.
    auto& slow = chain.slowLevels[slot];
    auto& fast = chain.fastLevels[slot];
    auto& shortTerm = chain.shortLevels[slot];
    auto& transient = chain.transientWeights[slot];
    const auto& other = chain.transientWeights[numChannels < 2 ? 0 : 1 - slot];

    for (size_t i = 0; i < slow.size(); ++i)
    {
        // At link 0.5, a band at -20 dB with a linked level of -14 dB moves to -17 dB.
        slow[i] += link * (linkedSlow[i] - slow[i]);
        fast[i] += link * (linkedFast[i] - fast[i]);
        shortTerm[i] += link * (linkedShort[i] - shortTerm[i]);
        // Weights move towards the larger of the two. Slot 1 sees slot 0 already blended, yet the
        // result is the same: slot 0 either was the larger and kept its value, or rose no higher
        // than slot 1.
        transient[i] += link * (std::max (transient[i], other[i]) - transient[i]);
    }
}
} // namespace ov
