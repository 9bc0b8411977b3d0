/*
 * Builds the displayed correction curve in dB: the smoothed curve is resampled to the display
 * grid, shaped at its edges, then combined with house curve, make-up and node responses.
 */
#include "engine/DisplayCurves.h"

#include "engine/BandGrid.h"
#include "engine/CorrectionFinish.h"
#include "engine/HouseCurve.h"
#include "engine/TargetCurve.h"

namespace ov
{
void writeCorrectionDisplay (std::span<const float> smoothedCorrection,
                             const BandGrid& displayGrid,
                             const CorrectionDisplaySource& source,
                             std::span<float> display) noexcept
{
    resampleCurve (smoothedCorrection, display);
    shapeCurveEdges (display, displayGrid, source.referenceDifference, source.lowLimitHz, source.lowCutHz, source.highCutHz);

    for (size_t i = 0; i < display.size(); ++i)
    {
        const auto f = displayGrid.centreHz[i];
        // The weight scales correction and house curve together; at weight 0 just make-up and node
        // responses remain.
        display[i] = (display[i] + source.houseAmount * houseCurveDb (f)) * source.weight + source.makeupDb
                     + source.nodeResponseDb[i];
    }
}
} // namespace ov
