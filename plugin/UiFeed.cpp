/*
 * Copies engine data into atomics for the editor to read. publishGrids stores the grid
 * frequencies, Q values and rate; publish stores the curves, band gains and flags, and ends with
 * valid, the one store that orders the others for a reader.
 */
#include "plugin/UiFeed.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/BalanceEngine.h"

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Storage sized by the engine's preparation; before it a source may be empty.
template <size_t N>
void storeAll (std::array<std::atomic<float>, N>& to, const std::vector<float>& from) noexcept
{
    // Entries past the source's size keep their earlier value.
    for (size_t i = 0; i < std::min (N, from.size()); ++i)
        to[i].store (from[i], relaxed);
}
} // namespace

void UiFeed::publishGrids (const ov::BalanceEngine& engine, double rate) noexcept
{
    storeAll (bandHz, engine.longGrid.centreHz);
    storeAll (filterHz, engine.filterGrid.centreHz);
    storeAll (filterQ, engine.filterGrid.q);
    sampleRate.store (rate, relaxed);
}

void UiFeed::publish (const ov::BalanceEngine& engine, const ov::FilterSet& heard, int latencySamples) noexcept
{
    const std::vector<float>* const sources[] = {
        &engine.inputDisplay, &engine.outputDisplay, &engine.targetDisplay, &engine.curveDisplay, &engine.curveSideDisplay, &engine.outputSideDisplay, &engine.targetSideDisplay, &engine.referenceDisplay
    };
    // Paired with sources by position, so both lists must change together.
    Curve* const targets[] = { &input, &output, &target, &curve, &curveSide, &outputSide, &targetSide, &reference };

    // The shortest source limits all eight curves; a single empty one leaves them all as they
    // were.
    size_t points = numDisplayPoints;
    for (const auto* source : sources)
        points = std::min (points, source->size());

    // Point by point, all eight curves at each point.
    for (size_t i = 0; i < points; ++i)
        for (size_t k = 0; k < std::size (sources); ++k)
            (*targets[k])[i].store ((*sources[k])[i], relaxed);

    const auto master = heard.variant == ov::FilterSet::master;
    const auto makeup = engine.levelMatchGain * heard.makeupRamp.getTargetValue();
    // The floor keeps the logarithm finite: a makeup of zero shows as -80 dB, a gain of 2 as about
    // 6 dB.
    makeupDb.store (20.0f * std::log10 (std::max (1.0e-4f, makeup)), relaxed);

    for (size_t slot = 0; slot < 2; ++slot)
    {
        const auto& gains = master ? heard.linearPhaseEngines[slot].currentDb : heard.bellBanks[slot].currentDb;
        std::array<float, numFilterBands> local {};
        std::copy_n (gains.begin(), std::min (gains.size(), local.size()), local.begin());

        // Stores the full width: bands the source did not fill go out as 0 dB instead of keeping
        // an old gain.
        for (size_t b = 0; b < local.size(); ++b)
            fineGain[slot][b].store (local[b], relaxed);
    }

    linearPhase.store (master, relaxed);
    limiterGrDb.store (engine.limiter.gainReductionDb(), relaxed);
    sideShown.store (heard.midSide == 1, relaxed);
    latency.store (latencySamples, relaxed);
    variant.store (heard.variant, relaxed);

    const auto& analysers = engine.chains[0];
    // A reader that acquires true from this store also sees the stores above. It is decided anew
    // on each call, so valid falls back to false whenever either analyser is not primed.
    valid.store (analysers.longAnalysers[0].primed && analysers.shortAnalysers[0].primed, std::memory_order_release);
}
