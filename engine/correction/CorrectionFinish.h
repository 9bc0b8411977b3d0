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

inline constexpr float maxBellGainDb = 36.0f;
} // namespace ov
