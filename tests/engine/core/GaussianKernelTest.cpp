/*
 * Checks the weights built for a given width, the smoothing done with them and the rule for
 * rebuilding them. A kernel needs prepare with the band count first, then setWidth, before its
 * weights are read or smooth is called. Sigma, radius and weights are read directly as fields.
 */
#include "engine/core/GaussianKernel.h"
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST (GaussianKernel, WeightsAreNormalisedSymmetricAndClampedInWidth)
{
    struct Case
    {
        float width, sigma;
        int radius;
    };
    // With 40 bands: maxRadius 40, so the radius stops at 39.
    for (const auto c : { Case { 0.1f, 0.25f, 1 }, Case { 0.2258f, 0.25f, 1 }, Case { 0.8210f, 0.8210f, 3 }, Case { 2.3853f, 2.3853f, 6 }, Case { 8.5871f, 8.5871f, 22 }, Case { 100.0f, 40.0f, 39 } })
    {
        SCOPED_TRACE (c.width);
        ov::GaussianKernel k;
        k.prepare (40);
        k.setWidth (c.width);

        EXPECT_FLOAT_EQ (k.sigma, c.sigma);
        EXPECT_EQ (k.radius, c.radius);
        // The used weights start at index 0 and number 2 * radius + 1, with the peak at index
        // radius: radius 3 uses seven, centred on index 3. Entries after them are left out of the
        // sum.
        const auto used = k.weights.begin() + 2 * k.radius + 1;
        EXPECT_NEAR (std::accumulate (k.weights.begin(), used, 0.0), 1.0, 1.0e-6);
        for (int j = 0; j < k.radius; ++j)
            EXPECT_FLOAT_EQ (k.weights[(size_t) j], k.weights[(size_t) (2 * k.radius - j)]);
        EXPECT_GT (k.weights[(size_t) k.radius], k.weights[(size_t) k.radius - 1]);
    }
}

TEST (GaussianKernel, SmoothingKeepsConstantsAndRepeatsTheEdges)
{
    ov::GaussianKernel k;
    k.prepare (40);
    k.setWidth (2.5f);

    std::vector<float> flat (40, -3.0f), out (40);
    k.smooth (flat, out);
    for (const auto v : out)
        EXPECT_NEAR (v, -3.0f, 1.0e-5f);

    // A step: the edge values repeat beyond the ends, so both ends keep their own level.
    std::vector<float> step (40, 0.0f);
    std::fill (step.begin() + 20, step.end(), 10.0f);
    k.smooth (step, step);
    EXPECT_NEAR (step.front(), 0.0f, 1.0e-5f);
    EXPECT_NEAR (step.back(), 10.0f, 1.0e-5f);
    // The step lies midway between bands 19 and 20, so with symmetric weights their smoothed
    // values mirror each other around 5 and add up to 10.
    EXPECT_NEAR (step[19] + step[20], 10.0f, 1.0e-4f);
}

TEST (GaussianKernel, UnchangedWidthKeepsTheWeights)
{
    ov::GaussianKernel k;
    k.prepare (40);
    k.setWidth (1.5f);
    k.weights[0] = 99.0f; // a rebuild would overwrite it
    // A change of 0.00005 is too small to trigger a rebuild, so the marker survives; the later
    // change to 1.6 must overwrite it.
    k.setWidth (1.50005f);
    EXPECT_EQ (k.weights[0], 99.0f);
    k.setWidth (1.6f);
    EXPECT_NE (k.weights[0], 99.0f);
}
