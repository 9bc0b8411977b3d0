#pragma once

#include "engine/EngineSettings.h"

#include <array>
#include <span>

namespace ov
{
struct BandInteractionSolver;

inline constexpr int cutRegionMaxBands = 128;

// Per channel kind: which filter bands lie where the kind's cut nodes attenuate by more than 1 dB.
struct CutCache
{
    bool valid = false;
    bool active = false; // some cut node acts on the kind
    std::array<float, 4 * numEqNodes> nodeKey {}; // {1, type, freq, q} per active cut node
    std::array<bool, cutRegionMaxBands> inRegion {};
};

// Per channel slot: the correction last computed for the large bell gains inside a cut region.
struct SlotCache
{
    bool valid = false;
    bool anyFixed = false;
    std::array<bool, cutRegionMaxBands> inRegion {};
    std::array<float, cutRegionMaxBands> gainSnapshot {};
    std::array<float, cutRegionMaxBands> gainFix {};
};

// Where cut nodes remove a region, large bell gains (4 dB or more) are corrected for their true,
// non-linear shape, which the linear solver ignores, so that their skirts stay inside the region.
void fixCutRegion (const EqNodeSet& nodes,
                   int kind,
                   std::span<const float> bandCentreHz,
                   const BandInteractionSolver& solver,
                   CutCache& cutCache,
                   SlotCache& slotCache,
                   std::span<float> bellGains) noexcept;
} // namespace ov
