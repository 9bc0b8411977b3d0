#pragma once

#include <span>

namespace ov
{
struct BandGrid;

// Treats the low end and the cut nodes of a correction curve on its grid: below 45 Hz the curve
// becomes the reference difference plus the mid-band mean (faded by the low limit), its slope
// below 63 Hz is limited, and the cut nodes fade it out where they take over.
void shapeCurveEdges (std::span<float> curve,
                      const BandGrid& grid,
                      std::span<const float> referenceDifference,
                      float lowLimitHz,
                      float lowCutHz,
                      float highCutHz) noexcept;

// Bell gains that, summed, approximate a desired curve: the band-interaction matrix applied
// to the curve at the band centres and at the midpoints between them, then clamped.
void solveBellGains (std::span<const float> curve,
                     std::span<const float> bandInteractionMatrix,
                     std::span<float> gains,
                     float limitDb) noexcept;

inline constexpr float maxBellGainDb = 36.0f;
} // namespace ov
