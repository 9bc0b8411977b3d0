#pragma once

#include <span>

namespace ov
{
struct BandGrid;

// What one displayed correction curve is drawn from, besides the slot's 40-band correction.
struct CorrectionDisplaySource
{
    std::span<const float> referenceDifference; // on the display points
    float lowLimitHz = 20.0f;
    float lowCutHz = 0.0f;
    float highCutHz = 0.0f;
    float houseAmount = 0.0f;
    std::span<const float> houseCurveDb; // on the display points; needed when houseAmount > 0
    float weight = 1.0f; // the slot's mid or side weight
    float makeupDb = 0.0f; // the chain's make-up as the display shows it
    std::span<const float> nodeResponseDb; // the nodes acting on the slot's channel kind, on the display points
};

// The correction as the filters realise it, on the display grid: edges treated like the filter
// curve, house curve, weight, make-up and the node responses added.
void writeCorrectionDisplay (std::span<const float> smoothedCorrection,
                             const BandGrid& displayGrid,
                             const CorrectionDisplaySource& source,
                             std::span<float> display) noexcept;
} // namespace ov
