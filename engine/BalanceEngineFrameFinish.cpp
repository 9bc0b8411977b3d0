/*
 * Turns a slot's smoothed correction into the gains of its filter bells, writes the display curves
 * for the heard chain, and computes the chain's make-up gain. finishSlot builds the curve step by
 * step and then calls writeSlotDisplays, which relies on the reference difference that finishSlot
 * has just left in frameScratch. updateMakeup works per chain and leaves clampedMakeupDb behind,
 * which the displays of the next frame read.
 */
#include "engine/BalanceEngine.h"

#include "engine/correction/CorrectionFinish.h"
#include "engine/correction/CorrectionLaw.h"
#include "engine/correction/DisplayCurves.h"
#include "engine/target/HouseCurve.h"
#include "engine/correction/MakeupGain.h"
#include "engine/target/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace ov
{
void BalanceEngine::finishSlot (int32_t chainIndex, size_t slot, int kind) noexcept
{
    auto& chain = chains[(size_t) chainIndex];
    const auto& state = chain.bandStates[slot];
    auto& curve = chain.curve96[slot];
    auto& gains = chain.bellGains[slot];
    const auto& centres = filterGrid.centreHz;

    resampleCurve (state.smoothedCorrection, curve);

    // How far tilt and loudness move the reference from neutral, as strongly as the correction works.
    const auto strength = std::clamp (std::max (settings.compress, settings.shape), 0.0f, 1.0f);
    // With compress at 0.3 and shape at 0.8 the strength is 0.8, so a reference lying 5 dB above
    // neutral counts as 4 dB. At zero strength the difference vanishes. writeSlotDisplays reads
    // this array again, so it must stay unchanged until then.
    for (size_t i = 0; i < frameScratch.referenceDifference.size(); ++i)
        frameScratch.referenceDifference[i] = (state.reference[i] - state.neutralReference[i]) * strength;
    resampleCurve (frameScratch.referenceDifference, frameScratch.filterReferenceDifference);

    float lowCutHz = 0.0f, highCutHz = 0.0f;
    settings.nodes.getCutRange (kind, lowCutHz, highCutHz);
    shapeCurveEdges (curve, filterGrid, frameScratch.filterReferenceDifference, settings.lowLimitHz, lowCutHz, highCutHz);

    const auto house = houseAmount (settings.musical, settings.shape, settings.compress);
    const auto weights = slotWeights (chainIndex);
    // Left and right always work in full. In the mid/side chain the side's weight is a product, so
    // either factor at zero switches its correction off.
    const auto weight = chainIndex == 0 ? 1.0f : (slot == 0 ? weights.mid : chain.sideWeight * weights.sideLink);

    const auto nodeResponses = filterNodeTables[(size_t) kind].responsesDb (settings.nodes, kind);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        auto v = curve[i];
        if (house > 0.0f)
            v += house * filterHouseDb[i];

        // The nodes act on the filters in full, outside the correction law and its limits.
        v = v * weight + nodeResponses[i];
        curve[i] = std::clamp (v, -maxCorrectionDb, maxCorrectionDb);
    }

    // Neighbouring bells overlap, so the solver looks for gains whose combined response meets the
    // curve. With fewer than two bands or no matrix the curve values serve as gains directly.
    if (bandInteraction.filterBandCount >= 2 && ! bandInteraction.bandInteractionMatrix.empty())
        bandInteraction.solveGains (curve.data(), gains.data(), maxBellGainDb);
    else
        std::copy (curve.begin(), curve.end(), gains.begin());

    // Works on the solved gains, so it has to follow the solver, which would otherwise overwrite
    // its result.
    fixCutRegion (settings.nodes, kind, centres, bandInteraction, cutCaches[(size_t) kind], slotCaches[slot], gains);

    writeSlotDisplays (chainIndex, slot, kind, weight, lowCutHz, highCutHz);
}

void BalanceEngine::writeSlotDisplays (int32_t chainIndex, size_t slot, int kind, float weight, float lowCutHz, float highCutHz) noexcept
{
    // Only the heard chain may write, as both chains share the same display buffers. Slot 1 has a
    // display only as the side signal; the right channel's curves are not shown.
    if (chainIndex != heardFilterSet().midSide || (slot == 1 && chainIndex != 1))
        return;

    const auto& chain = chains[(size_t) chainIndex];
    const auto& state = chain.bandStates[slot];
    resampleCurve (frameScratch.referenceDifference, frameScratch.displayReferenceDifference);

    CorrectionDisplaySource source;
    source.referenceDifference = frameScratch.displayReferenceDifference;
    source.lowLimitHz = settings.lowLimitHz;
    source.lowCutHz = lowCutHz;
    source.highCutHz = highCutHz;
    source.houseAmount = houseAmount (settings.musical, settings.shape, settings.compress);
    source.houseCurveDb = displayHouseDb;
    source.weight = weight;
    source.makeupDb = chain.clampedMakeupDb; // this frame's make-up is not computed yet
    source.nodeResponseDb = displayNodeTables[(size_t) kind].responsesDb (settings.nodes, kind);

    if (slot == 0)
    {
        std::copy (chain.slowLevels[0].begin(), chain.slowLevels[0].end(), inputDisplay.begin());
        resampleCurve (state.target, targetDisplay);
        writeCorrectionDisplay (state.smoothedCorrection, longGrid, source, curveDisplay);
        resampleCurve (state.neutralReference, referenceDisplay);
    }
    else
    {
        resampleCurve (state.target, targetSideDisplay);
        writeCorrectionDisplay (state.smoothedCorrection, longGrid, source, curveSideDisplay);
    }
}

void BalanceEngine::updateMakeup (int32_t chainIndex, size_t processedSlots, float dt) noexcept
{
    auto& chain = chains[(size_t) chainIndex];
    const bool midSideChain = chainIndex == 1;

    if (settings.musical)
    {
        // Zeroed because writeSlotDisplays reads it: no make-up in dB enters the curves in this
        // mode, and the gain goes straight into makeupGain.
        chain.clampedMakeupDb = 0.0f;
        const auto increase = midSideChain ? powerMixedLoudnessIncrease (chain.bandStates[0].loudnessIncrease,
                                                                         chain.bandStates[1].loudnessIncrease,
                                                                         chain.sideWeight,
                                                                         chain.longAnalysers[0].frameDb,
                                                                         chain.longAnalysers[1].frameDb)
                                           : chain.bandStates[0].loudnessIncrease;
        chain.makeupGain = musicalMakeupGain (increase);
        return;
    }

    const auto house = houseAmount (settings.musical, settings.shape, settings.compress);
    const auto weights = slotWeights (chainIndex);
    LoudnessSums sums;

    // The mid/side chain always sums both slots, whatever processedSlots says, since its make-up
    // is one gain for the pair.
    for (size_t j = 0; j < (midSideChain ? 2 : processedSlots); ++j)
    {
        const auto& state = chain.bandStates[j];
        const auto w = ! midSideChain ? 1.0f : (j == 0 ? weights.mid : chain.sideWeight * weights.sideLink);
        sums.add (controlGrid.centreHz, state.level, state.smoothedCorrection, house, w);
    }

    updateLinearMakeup (chain.makeupDb, chain.levelHold, sums.goalDb(), chain.shortAnalysers[0].frameDb, dt);
    // The limited value goes into a field of its own, so the clamp does not alter the running
    // makeupDb. A make-up of 6 dB becomes a gain of about 1.995, and 0 dB becomes 1.
    chain.clampedMakeupDb = std::clamp (chain.makeupDb, -maxLinearMakeupDb, maxLinearMakeupDb);
    chain.makeupGain = std::pow (10.0f, chain.clampedMakeupDb / 20.0f);
}
} // namespace ov
