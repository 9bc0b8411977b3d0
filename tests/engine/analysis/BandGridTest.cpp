/*
 * Checks the layout that ov::BandGrid::prepare builds from a sample rate, an FFT size and a band
 * count: centres, ERB positions, bin weights and Q. Two tests run through gridCases, while the
 * others prepare grids of their own. They compare with general properties such as even steps and
 * unit sums, with a bandwidth formula solved backwards, with fixed numbers, or with a freshly
 * prepared grid.
 */
#include "engine/analysis/BandGrid.h"
#include "engine/core/ErbScale.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace
{
struct GridCase
{
    double rate;
    int fftSize;
    int bands;
};

// Every grid the engine keeps, at the usual rates and at the extremes a host may use.
const GridCase gridCases[] = {
    { 8000.0, 1024, 128 },
    { 8000.0, 256, 128 },
    { 8000.0, 1024, 40 },
    { 8000.0, 256, 96 },
    { 44100.0, 8192, 128 },
    { 44100.0, 2048, 128 },
    { 44100.0, 8192, 40 },
    { 44100.0, 2048, 96 },
    { 48000.0, 8192, 128 },
    { 48000.0, 2048, 128 },
    { 48000.0, 8192, 40 },
    { 48000.0, 2048, 96 },
    { 96000.0, 16384, 128 },
    { 96000.0, 4096, 128 },
    { 96000.0, 16384, 40 },
    { 96000.0, 4096, 96 },
    { 384000.0, 32768, 128 },
    { 384000.0, 16384, 128 },
    { 384000.0, 32768, 40 },
    { 384000.0, 16384, 96 },
    { 48000.0, 16, 96 }, // far coarser than any real FFT: many bands share a bin
};

// The highest centre is 45 % of the rate, but at most 20 kHz: 3600 Hz at a rate of 8 kHz, 19845 Hz
// at 44.1 kHz and 20000 Hz at 48 kHz.
float topHz (double rate) { return std::min ((float) (0.45 * rate), 20000.0f); }
} // namespace

TEST (BandGrid, SpansTwentyHertzToTheTopWithEvenErbSteps)
{
    for (const auto& c : gridCases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, N " << c.fftSize << ", " << c.bands << " bands");
        ov::BandGrid grid;
        grid.prepare (c.rate, c.fftSize, c.bands);

        ASSERT_EQ (grid.numBands, c.bands);
        ASSERT_EQ ((int) grid.centreHz.size(), c.bands);
        EXPECT_NEAR (grid.centreHz.front(), 20.0f, 1.0e-3f);
        EXPECT_NEAR (grid.centreHz.back(), topHz (c.rate), topHz (c.rate) * 1.0e-5f);

        // The first step is the measure for all the others; erbRate then ties each position to its
        // centre.
        const auto step = grid.erbPos[1] - grid.erbPos[0];
        for (int i = 1; i < c.bands; ++i)
        {
            EXPECT_GT (grid.centreHz[(size_t) i], grid.centreHz[(size_t) i - 1]);
            EXPECT_NEAR (grid.erbPos[(size_t) i] - grid.erbPos[(size_t) i - 1], step, 1.0e-4f);
            EXPECT_NEAR (ov::erbRate (grid.centreHz[(size_t) i]), grid.erbPos[(size_t) i], 1.0e-4f);
        }
    }
}

TEST (BandGrid, BinWeightsAreValidRaisedCosinesAroundTheCentre)
{
    for (const auto& c : gridCases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, N " << c.fftSize << ", " << c.bands << " bands");
        ov::BandGrid grid;
        grid.prepare (c.rate, c.fftSize, c.bands);
        const auto binHz = c.rate / c.fftSize;

        for (int b = 0; b < c.bands; ++b)
        {
            const auto& bins = grid.bins[(size_t) b];
            ASSERT_FALSE (bins.weights.empty());
            // Bin 0, which holds DC, must stay out of every band, and N / 2 is the last bin of a
            // real FFT.
            EXPECT_GE (bins.firstBin, 1);
            EXPECT_LE (bins.firstBin + (int) bins.weights.size() - 1, c.fftSize / 2);
            EXPECT_TRUE (std::all_of (bins.weights.begin(), bins.weights.end(), [] (float w)
                                      { return w >= 0.0f; }));
            // A unit sum makes the weights a mean rather than a total, however many bins they
            // cover.
            EXPECT_NEAR (std::accumulate (bins.weights.begin(), bins.weights.end(), 0.0), 1.0, 1.0e-5);

            // The heaviest bin lies within one bin of the centre.
            const auto heaviest = bins.firstBin + (int) (std::max_element (bins.weights.begin(), bins.weights.end()) - bins.weights.begin());
            // A tighter limit would fail on coarse grids: with N 16 at 48 kHz the bins are 3000 Hz
            // apart, and bin 1, the lowest allowed, lies 2980 Hz from the 20 Hz centre.
            EXPECT_LE (std::abs (heaviest * binHz - grid.centreHz[(size_t) b]), binHz + 1.0e-3);
        }
    }
}

TEST (BandGrid, QSpansTheNeighbouringCentresOfABilinearBell)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        ov::BandGrid grid;
        grid.prepare (rate, 2048, 96);

        // The outermost bands are left out because they have a neighbour on one side only.
        for (int b = 1; b + 1 < grid.numBands; ++b)
        {
            const auto q = grid.q[(size_t) b];
            ASSERT_GE (q, 0.3f);
            ASSERT_LE (q, 12.0f);

            // The cookbook's bandwidth of a bilinear bell: 1 / Q = 2 sinh (ln 2 / 2 x N x w0 / sin w0).
            const auto w0 = 2.0 * std::numbers::pi * grid.centreHz[(size_t) b] / rate;
            // The formula solved for N. The factor sin w0 / w0 accounts for the bilinear warping:
            // it is close to 1 at low frequencies and about 0.64 at 12 kHz with a rate of 48 kHz.
            const auto octaves = 2.0 / std::log (2.0) * std::asinh (1.0 / (2.0 * q)) * std::sin (w0) / w0;
            EXPECT_NEAR (octaves, std::log2 (grid.centreHz[(size_t) b + 1] / grid.centreHz[(size_t) b - 1]), 1.0e-3)
                << rate << " Hz, band " << b;
        }
    }
}

TEST (BandGrid, LowBandsAtFortyEightKilohertz)
{
    ov::BandGrid shortGrid, longGrid, controlGrid, grid44;
    shortGrid.prepare (48000.0, 2048, 128);
    longGrid.prepare (48000.0, 8192, 128);
    controlGrid.prepare (48000.0, 8192, 40);
    grid44.prepare (44100.0, 8192, 128);

    // On the short FFT the 20 Hz band is widened to 1.5 bins and reads bins 1 to 3.
    EXPECT_EQ (shortGrid.bins[0].firstBin, 1);
    EXPECT_EQ (shortGrid.bins[0].weights.size(), 3u);

    // On the long FFT it keeps its ERB edges (about 7.4 and 33.3 Hz) and reads bins 1 to 6.
    EXPECT_EQ (longGrid.bins[0].firstBin, 1);
    // Bins are 48000 / 8192 = 5.86 Hz apart, so these six reach from 5.9 to 35.2 Hz, just past
    // both edges.
    EXPECT_EQ (longGrid.bins[0].weights.size(), 6u);

    // From 20 Hz to 20 kHz the ERB-rate scale rises by about 40.9; the 39 steps between 40 bands
    // make that 1.048 each.
    EXPECT_NEAR (controlGrid.erbPos[1] - controlGrid.erbPos[0], 1.048f, 0.001f);
    EXPECT_NEAR (controlGrid.centreHz[1], 50.0f, 2.0f);

    EXPECT_NEAR (grid44.centreHz.back(), 19845.0f, 0.05f);
}

// The first grid has more bands and a longer FFT, so anything left over from it would show as a
// wrong size, bin or weight.
TEST (BandGrid, RepreparingAtAnotherSizeReplacesEverything)
{
    ov::BandGrid grid;
    grid.prepare (96000.0, 16384, 128);
    grid.prepare (48000.0, 2048, 96);

    ov::BandGrid fresh;
    fresh.prepare (48000.0, 2048, 96);

    EXPECT_EQ (grid.centreHz, fresh.centreHz);
    EXPECT_EQ (grid.q, fresh.q);
    // Asserted because the loop indexes both vectors by one size.
    ASSERT_EQ (grid.bins.size(), fresh.bins.size());
    for (size_t b = 0; b < grid.bins.size(); ++b)
    {
        EXPECT_EQ (grid.bins[b].firstBin, fresh.bins[b].firstBin);
        EXPECT_EQ (grid.bins[b].weights, fresh.bins[b].weights);
    }
}
