/*
 * Corrects bell gains for the error of the linear solver where cut nodes remove a region. The cut
 * cache holds which bands lie in such a region and is rebuilt when an active cut node changes. The
 * slot cache holds the gain fix and is rebuilt when the region or a gain inside it changes.
 * fixCutRegion refreshes the first, checks the second against it and subtracts the fix on every
 * call that has one, so bellGains must come in without an earlier fix.
 */
#include "engine/correction/CutRegionFix.h"

#include "engine/correction/BandInteractionSolver.h"
#include "engine/correction/CorrectionFinish.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov
{
namespace
{
    bool isActiveCut (const EqNode& node, int kind) noexcept
    {
        return node.on && (node.type == EqNode::lowCut || node.type == EqNode::highCut) && node.actsOn (kind);
    }

    void refreshCutCache (const EqNodeSet& nodes, int kind, std::span<const float> bandCentreHz, CutCache& cache) noexcept
    {
        // Inactive nodes leave zeros, so moving a switched-off node does not renew the cache. The
        // key holds neither the kind nor the band centres: a cache must stay with one kind and one
        // grid, or have valid cleared.
        std::array<float, 4 * numEqNodes> key {};
        bool active = false;

        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (isActiveCut (nodes[i], kind))
            {
                key[4 * i] = 1.0f;
                key[4 * i + 1] = (float) nodes[i].type;
                key[4 * i + 2] = nodes[i].freqHz;
                key[4 * i + 3] = nodes[i].q;
                active = true;
            }
        }

        if (cache.valid && std::memcmp (cache.nodeKey.data(), key.data(), sizeof (key)) == 0)
            return;

        cache.nodeKey = key;
        cache.valid = true;
        cache.inRegion.fill (false);
        cache.active = active;

        if (! active)
            return;

        for (size_t b = 0; b < bandCentreHz.size(); ++b)
        {
            // Responses add up in dB: two cuts of -0.6 dB each put a band inside the region at
            // -1.2 dB.
            float cutDb = 0.0f;

            for (const auto& node : nodes)
                if (isActiveCut (node, kind))
                    cutDb += node.responseDb (bandCentreHz[b]);

            cache.inRegion[b] = cutDb < -1.0f;
        }
    }

    bool hasExactBellTables (const BandInteractionSolver& solver) noexcept
    {
        return solver.filterBandCount >= 2 && ! solver.bandInteractionMatrix.empty() && ! solver.bellDenTerm.empty()
               && ! solver.bellSlopeTerm.empty() && ! solver.bellUnitModel.empty();
    }

    bool canReuse (const CutCache& cut, const SlotCache& slot, std::span<const float> bellGains) noexcept
    {
        if (! slot.valid)
            return false;

        for (size_t b = 0; b < bellGains.size(); ++b)
        {
            if (slot.inRegion[b] != cut.inRegion[b])
                return false;

            // The snapshot dates from the last recomputation, not the last call, so a slow drift
            // adds up until it reaches 0.05 dB. Gains outside the region do not enter the fix and
            // may move freely.
            if (cut.inRegion[b] && std::abs (bellGains[b] - slot.gainSnapshot[b]) >= 0.05f)
                return false;
        }

        return true;
    }

    void recomputeFix (const CutCache& cut, const BandInteractionSolver& solver, SlotCache& slot, std::span<const float> bellGains) noexcept
    {
        const auto n = (size_t) solver.filterBandCount;
        std::array<float, cutRegionMaxBands> error {};
        slot.anyFixed = false;

        for (size_t b = 0; b < n; ++b)
        {
            const auto g = bellGains[b];
            slot.inRegion[b] = cut.inRegion[b];
            // Stored before the 4 dB test, because canReuse also compares the small gains inside
            // the region.
            slot.gainSnapshot[b] = g;

            if (! cut.inRegion[b] || std::abs (g) < 4.0f)
                continue;

            // The true response of the large bell minus the linear model the solver assumed.
            const auto a = std::pow (10.0, (double) g / 20.0);
            const auto* den = solver.bellDenTerm.data() + b * n;
            const auto* slope = solver.bellSlopeTerm.data() + b * n;
            const auto* unit = solver.bellUnitModel.data() + b * n;

            for (size_t k = 0; k < n; ++k)
            {
                // At 0 dB a is 1 and the ratio is 1, which gives 0 dB. The opposite gain swaps
                // numerator and denominator, so cuts mirror boosts. The floors keep the logarithm
                // finite.
                const auto exact = 10.0 * std::log10 (std::max (den[k] + slope[k] * a, 1.0e-30) / std::max (den[k] + slope[k] / a, 1.0e-30));
                error[k] += (float) exact - g * unit[k];
            }

            slot.anyFixed = true;
        }

        // With no large bell, gainFix keeps its old values, which are not applied while anyFixed
        // is false.
        if (slot.anyFixed)
            solver.solveGains (error.data(), slot.gainFix.data(), 1.0e9f);

        slot.valid = true;
    }
} // namespace

void fixCutRegion (const EqNodeSet& nodes,
                   int kind,
                   std::span<const float> bandCentreHz,
                   const BandInteractionSolver& solver,
                   CutCache& cutCache,
                   SlotCache& slotCache,
                   std::span<float> bellGains) noexcept
{
    refreshCutCache (nodes, kind, bandCentreHz.first (std::min (bandCentreHz.size(), (size_t) cutRegionMaxBands)), cutCache);

    if (! cutCache.active)
    {
        // Forces a new computation once a cut node returns.
        slotCache.valid = false;
        return;
    }

    const auto n = (size_t) solver.filterBandCount;
    if (! hasExactBellTables (solver) || n > cutRegionMaxBands || bellGains.size() < n)
        return;

    const auto gains = bellGains.first (n);

    if (! canReuse (cutCache, slotCache, gains))
        recomputeFix (cutCache, solver, slotCache, gains);

    if (slotCache.anyFixed)
        for (size_t b = 0; b < gains.size(); ++b)
            gains[b] = std::clamp (gains[b] - slotCache.gainFix[b], -maxBellGainDb, maxBellGainDb);
}
} // namespace ov
