/*
 * Derives the attack, release and averaging times of the analysers and correction filters from
 * Speed and Motion. updateBallistics runs on settings changes and from prepare, and returns early
 * when neither control has moved. The new times take effect through updateCoefficients and
 * setTimes.
 */
#include "engine/BalanceEngine.h"

#include <algorithm>
#include <cmath>

namespace ov
{
namespace
{
    struct AnalyserTimes
    {
        float attackMs, releaseMs, slowMs, factorCap;
    };

    // The floors of 1 ms and 10 ms keep the times above zero. updateCoefficients must come last,
    // as it works from the fields set here.
    void applyTimes (BandAnalyser& analyser, const AnalyserTimes& t)
    {
        analyser.attackMs = std::max (t.attackMs, 1.0f);
        analyser.releaseMs = std::max (t.releaseMs, 1.0f);
        analyser.slowMs = std::max (t.slowMs, 10.0f);
        analyser.factorCap = t.factorCap;
        analyser.updateCoefficients();
    }
} // namespace

void BalanceEngine::updateBallistics()
{
    // Before prepare there is no valid rate to work with; prepare calls this again once there is.
    if (! prepared)
        return;

    // Per-block calls cost two comparisons while Speed and Motion stand still.
    const float s = std::clamp (settings.speed, 0.0f, 1.0f);
    if (std::abs (s - lastSpeed) < 0.0001f && settings.musical == lastMusical)
        return;

    lastSpeed = s;
    lastMusical = settings.musical;
    const bool musical = settings.musical;

    // Musical: times fall linearly with Speed and the short analysers run slower than the long ones.
    // Linear: they fall geometrically, both families share them, and the low-band stretch shrinks.
    const AnalyserTimes longTimes = musical
                                        ? AnalyserTimes { 150.0f - 144.0f * s, 500.0f - 360.0f * s, 2500.0f - 2100.0f * s, 8.0f }
                                        : AnalyserTimes { 150.0f * std::pow (0.0666667f, s),
                                                          500.0f * std::pow (0.02f, s),
                                                          2500.0f * std::pow (0.008f, s),
                                                          8.0f * std::pow (0.15625f, s) };
    // Musical at Speed 0 gives the short analysers 375, 900 and 3750 ms against 150, 500 and 2500
    // for the long ones. Linear at Speed 1 gives both 10, 10 and 20 ms with a cap of 1.25.
    const AnalyserTimes shortTimes = musical ? AnalyserTimes { 2.5f * longTimes.attackMs, 1.8f * longTimes.releaseMs, 1.5f * longTimes.slowMs, 8.0f }
                                             : longTimes;

    for (auto& chain : chains)
    {
        for (size_t slot = 0; slot < 2; ++slot)
        {
            applyTimes (chain.longAnalysers[slot], longTimes);
            auto& shortAnalyser = chain.shortAnalysers[slot];
            applyTimes (shortAnalyser, shortTimes);
            shortAnalyser.plainTracking = ! musical;
            shortAnalyser.setHopDivisor (musical ? 1 : 2);
        }
    }

    // From Speed 0 to 1, attack goes from 30 to 4 ms in Musical and to 15 in Linear; release goes
    // from 260 to 150 and to 5.
    const float attack = musical ? 30.0f - 26.0f * s : 30.0f * std::pow (2.0f, -s);
    const float release = musical ? 260.0f - 110.0f * s : 260.0f * std::pow (0.01923077f, s);
    const float timeScale = musical ? 1.0f : std::pow (2.0f, -s);

    for (auto& set : filterSets)
    {
        for (size_t slot = 0; slot < 2; ++slot)
        {
            set.bellBanks[slot].setTimes (attack, release, timeScale);
            set.linearPhaseEngines[slot].setTimes (attack, release);
        }
    }

    // These times ignore Speed. Each analyser's own cap is passed back in, so the 3.0 set by
    // prepare survives.
    for (auto& analyser : outputAnalysers)
        applyTimes (analyser, { 30.0f, 150.0f, 600.0f, analyser.factorCap });
}
} // namespace ov
