/*
 * Checks how shapeCurveEdges rewrites a correction curve in place at its ends, on a 96-band grid
 * at 48 kHz. The lowest bands take their value from the mid-band mean and the reference difference
 * rd, the slope below 63 Hz is limited, and cut frequencies fade the curve to zero; passing 0 for
 * both cuts leaves that fade out.
 */
#include "engine/correction/CorrectionFinish.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/CurveRamps.h"
#include <gtest/gtest.h>

#include <vector>

namespace
{
ov::BandGrid filterGrid()
{
    ov::BandGrid grid;
    grid.prepare (48000.0, 2048, 96);
    return grid;
}
} // namespace

TEST (CorrectionFinish, LowEndCarriesTheMidBandMeanWithANeutralReference)
{
    const auto grid = filterGrid();
    std::vector<float> curve (96), rd (96, 0.0f);
    float mid = 0.0f;
    int midCount = 0;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        curve[i] = (float) (i % 7) - 3.0f;
        // The expected value is the plain mean of the bands from 300 to 3000 Hz, taken before the
        // call changes the curve.
        if (grid.centreHz[i] >= 300.0f && grid.centreHz[i] <= 3000.0f)
        {
            mid += curve[i];
            ++midCount;
        }
    }
    mid /= (float) midCount;

    ov::shapeCurveEdges (curve, grid, rd, 20.0f, 0.0f, 0.0f);

    for (size_t i = 0; grid.centreHz[i] < 45.0f; ++i)
        EXPECT_NEAR (curve[i], mid, 1.0e-4f) << grid.centreHz[i];
}

TEST (CorrectionFinish, LowEndFollowsTheReferenceDifferenceFadedByTheLowLimit)
{
    const auto grid = filterGrid();
    const std::vector<float> rd (96, 1.0f); // small enough for the slope limit to leave alone
    std::vector<float> open (96, 0.0f), limited (96, 0.0f);
    ov::shapeCurveEdges (open, grid, rd, 20.0f, 0.0f, 0.0f);
    // Raising the low limit from 20 to 60 Hz weakens the reference's effect, most strongly at the
    // lowest band.
    ov::shapeCurveEdges (limited, grid, rd, 60.0f, 0.0f, 0.0f);

    EXPECT_FLOAT_EQ (open[0], 1.0f);
    EXPECT_LT (limited[0], 0.4f);
    for (size_t i = 1; grid.centreHz[i] < 45.0f; ++i)
    {
        EXPECT_FLOAT_EQ (open[i], 1.0f);
        EXPECT_GE (limited[i], limited[i - 1]);
        EXPECT_LT (limited[i], 1.0f);
    }
}

TEST (CorrectionFinish, SlopeBelow63HzIsLimitedPerErbUnit)
{
    const auto grid = filterGrid();
    std::vector<float> curve (96, 0.0f), rd (96, 0.0f);
    // The jump of 20 dB at 63 Hz and the -30 dB reference in band 0 both push for steep slopes.
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = grid.centreHz[i] < 63.0f ? 0.0f : 20.0f;
    rd[0] = -30.0f;

    ov::shapeCurveEdges (curve, grid, rd, 20.0f, 0.0f, 0.0f);

    // The allowed step follows the distance on the ERB scale: bands 0.4 units apart may differ by
    // 2.5 * 0.4 = 1 dB.
    for (size_t i = 1; grid.centreHz[i] < 63.0f; ++i)
        EXPECT_LE (std::abs (curve[i] - curve[i - 1]), 2.5f * (grid.erbPos[i] - grid.erbPos[i - 1]) + 1.0e-4f) << i;
}

TEST (CorrectionFinish, CutNodesFadeTheCurveOut)
{
    const auto grid = filterGrid();
    std::vector<float> curve (96, 5.0f), rd (96, 0.0f);
    ov::shapeCurveEdges (curve, grid, rd, 20.0f, 200.0f, 5000.0f);

    for (size_t i = 0; i < curve.size(); ++i)
    {
        const auto f = grid.centreHz[i];
        // The curve is exactly zero at and beyond both cuts and whole again from 252 to 3968 Hz;
        // the bands on the ramps between are not tested.
        if (f <= 200.0f || f >= 5000.0f)
        {
            EXPECT_EQ (curve[i], 0.0f) << f;
        }
        else if (f >= 252.0f && f <= 3968.0f)
        {
            EXPECT_FLOAT_EQ (curve[i], 5.0f) << f;
        }
    }
}
