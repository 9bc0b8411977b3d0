/*
 * Builds a slot's displayed correction curve by resampling it to the display points, shaping its
 * edges and adding the remaining parts.
 */
#include "engine/correction/DisplayCurves.h"

#include "engine/analysis/BandGrid.h"
#include "engine/correction/CorrectionFinish.h"
#include "engine/target/TargetCurve.h"

namespace ov
{
void writeCorrectionDisplay (std::span<const float> smoothedCorrection,
                             const BandGrid& displayGrid,
                             const CorrectionDisplaySource& source,
                             std::span<float> display) noexcept
{
    resampleCurve (smoothedCorrection, display);
    shapeCurveEdges (display, displayGrid, source.referenceDifference, source.lowLimitHz, source.lowCutHz, source.highCutHz);

    // Added after the edge shaping, so neither the low limit nor the cut fade touches the house
    // curve.
    if (source.houseAmount > 0.0f)
        for (size_t i = 0; i < display.size(); ++i)
            display[i] += source.houseAmount * source.houseCurveDb[i];

    // The weight does not scale make-up and nodes: 6 dB at weight 0.5 with -1 dB make-up and a 2
    // dB node shows 4 dB.
    for (size_t i = 0; i < display.size(); ++i)
        display[i] = display[i] * source.weight + source.makeupDb + source.nodeResponseDb[i];
}
} // namespace ov
