/*
 * Checks what ov::BandState::prepare derives from a control grid: kernel widths, per-band
 * constants, and the curves and settings it starts from. The tests use real 40-band grids, except
 * the one for per-band constants, which places its centres by hand through gridAt. A grid has to
 * be complete before prepare is called and must outlive the state, which keeps a pointer to it.
 */
#include "engine/analysis/BandState.h"
#include "engine/analysis/BandGrid.h"
#include "engine/core/ErbScale.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A control grid with hand-placed centres, for the frequency-dependent constants.
ov::BandGrid gridAt (const std::vector<float>& centres)
{
    // Fills only the band count, centres and ERB positions. The bin weights and Q stay empty, so
    // the result suits only code that does not read them.
    ov::BandGrid grid;
    grid.numBands = (int) centres.size();
    grid.centreHz = centres;
    for (const auto hz : centres)
        grid.erbPos.push_back (ov::erbRate (hz));
    return grid;
}
} // namespace

// Sigmas are counted in bands, so they grow as the ERB step shrinks. The level kernel covers about
// 0.86 ERB throughout: 0.8210 * 1.048 at 48 kHz and 0.9737 * 0.884 at 22.05 kHz. The linear one
// has a lower limit of 0.25; by the same scaling it would be only about 0.226 at 48 kHz. Rates of
// 48 and 96 kHz agree because both grids end at 20 kHz.
TEST (BandState, KernelWidthsFollowTheGridsErbStep)
{
    struct Case
    {
        double rate;
        int fftSize;
        float level, envelope, musical, wide, broad, reference, linear, context, compress;
    };
    for (const auto c : { Case { 44100.0, 8192, 0.8225f, 3.3453f, 0.5655f, 2.1027f, 3.8232f, 2.3895f, 0.25f, 8.6021f, 1.5293f },
                          Case { 48000.0, 8192, 0.8210f, 3.3394f, 0.5645f, 2.0991f, 3.8165f, 2.3853f, 0.25f, 8.5871f, 1.5266f },
                          Case { 96000.0, 16384, 0.8210f, 3.3394f, 0.5645f, 2.0991f, 3.8165f, 2.3853f, 0.25f, 8.5871f, 1.5266f },
                          Case { 22050.0, 4096, 0.9737f, 3.9603f, 0.6694f, 2.4893f, 4.5260f, 2.8288f, 0.2678f, 10.1836f, 1.8104f } })
    {
        SCOPED_TRACE (c.rate);
        ov::BandGrid grid;
        grid.prepare (c.rate, c.fftSize, 40);
        ov::BandState s;
        s.prepare (grid);

        ASSERT_EQ (s.numBands, 40);
        EXPECT_NEAR (s.levelKernel.sigma, c.level, 1.0e-3f);
        EXPECT_NEAR (s.envelopeKernel.sigma, c.envelope, 1.0e-3f);
        EXPECT_NEAR (s.musicalSpreadKernel.sigma, c.musical, 1.0e-3f);
        EXPECT_NEAR (s.wideSpreadKernel.sigma, c.wide, 1.0e-3f);
        EXPECT_NEAR (s.broadSpreadKernel.sigma, c.broad, 1.0e-3f);
        EXPECT_NEAR (s.referenceKernel.sigma, c.reference, 1.0e-3f);
        EXPECT_NEAR (s.linearSpreadKernel.sigma, c.linear, 1.0e-3f);
        EXPECT_NEAR (s.contextKernel.sigma, c.context, 1.0e-3f);
        EXPECT_NEAR (s.compressKernel.sigma, c.compress, 1.0e-3f);

        // Forty bands have 39 steps between them.
        const auto step = (grid.erbPos.back() - grid.erbPos.front()) / 39.0f;
        // The decays are tiny, about 0.027 upwards and 0.0015 downwards at a step of 1.048, so the
        // ratio is tested to make the tolerance relative.
        EXPECT_NEAR (s.spreadDecayUp / std::pow (10.0f, -1.5f * step), 1.0f, 1.0e-5f);
        EXPECT_NEAR (s.spreadDecayDown / std::pow (10.0f, -2.7f * step), 1.0f, 1.0e-5f);
    }
}

TEST (BandState, PerBandConstantsFollowFrequency)
{
    // The centres sit on and beside the corners of the curves, such as 49.9 and 50 Hz. 282.8427 Hz
    // is half an octave above 200 Hz, where the guard, falling from 1 to 0 by 400 Hz, must read
    // 0.5. Row b of the table below belongs to centre b, so a new centre needs a row in the same
    // place.
    const auto grid = gridAt ({ 20.0f, 49.9f, 50.0f, 100.0f, 200.0f, 282.8427f, 400.0f, 600.0f, 1500.0f, 3000.0f, 6000.0f, 11000.0f, 12000.0f, 15000.0f, 16000.0f });
    ov::BandState s;
    s.prepare (grid);

    struct Expected
    {
        float levelWeight, lowBoostGuard, boostLimit, cutLimit, emphasis;
    };
    const Expected expected[] = {
        { 0.2f, 1.0f, 2.0f, 0.5f, 0.75f }, // 20 Hz
        { 0.2f, 1.0f, 2.0f, 0.5f, 0.75f }, // 49.9 Hz
        { 0.6f, 1.0f, 2.0f, 0.5f, 0.75f }, // 50 Hz
        { 1.0f, 1.0f, 2.0f, 0.5f, 0.75f }, // 100 Hz
        { 1.0f, 1.0f, 2.0f, 0.5f, 0.75f }, // 200 Hz
        { 1.0f, 0.5f, 2.0f, 0.5f, 0.75f }, // 282.8 Hz
        { 1.0f, 0.0f, 2.0f, 0.5f, 0.75f }, // 400 Hz
        { 1.0f, 0.0f, 2.0f, 0.5f, 0.75f }, // 600 Hz
        { 1.0f, 0.0f, 2.0f, 1.0f, 1.0f }, // 1.5 kHz
        { 1.0f, 0.0f, 2.0f, 1.0f, 1.0f }, // 3 kHz
        { 1.0f, 0.0f, 2.0f, 4.0f, 1.5f }, // 6 kHz
        { 1.0f, 0.0f, 2.0f, 4.0f, 1.5f }, // 11 kHz
        { 1.0f, 0.0f, 1.7678f, 4.0f, 1.5f }, // 12 kHz
        { 0.6f, 0.0f, 1.1723f, 4.0f, 1.5f }, // 15 kHz
        { 0.2f, 0.0f, 1.0f, 4.0f, 1.5f }, // 16 kHz
    };

    auto sum = 0.0f;
    for (size_t b = 0; b < std::size (expected); ++b)
    {
        SCOPED_TRACE (grid.centreHz[b]);
        EXPECT_FLOAT_EQ (s.levelWeight[b], expected[b].levelWeight);
        EXPECT_NEAR (s.lowBoostGuard[b], expected[b].lowBoostGuard, 1.0e-4f);
        EXPECT_NEAR (s.staticBoostLimit[b], expected[b].boostLimit, 1.0e-3f);
        EXPECT_NEAR (s.staticCutLimit[b], expected[b].cutLimit, 1.0e-4f);
        EXPECT_NEAR (s.cutEmphasis[b], expected[b].emphasis, 1.0e-4f);
        // The ERB width in hertz at the centre: at 1500 Hz it is 24.7 * 7.555, about 186.6 Hz.
        EXPECT_NEAR (s.erbWidthHz[b], 24.7f * (0.00437f * grid.centreHz[b] + 1.0f), 1.0e-3f);
        sum += s.levelWeight[b];
    }
    // The stored sum must match the weights just checked, here about 11.8.
    EXPECT_FLOAT_EQ (s.levelWeightSum, sum);
}

TEST (BandState, SetUpStartsFromNeutralCurves)
{
    ov::BandGrid grid;
    grid.prepare (48000.0, 8192, 40);
    ov::BandState s;
    // Set before prepare to show that it survives, whereas the settings checked below have fixed
    // starting values.
    s.loudnessIncrease = 1.5f;
    s.prepare (grid);

    EXPECT_EQ (s.grid, &grid);
    // The reference starts as a copy of the neutral curve; the factors start at 1 and the
    // correction at 0, so none of them has an effect yet.
    EXPECT_EQ (s.reference, s.neutralReference);
    EXPECT_EQ (s.mask, std::vector<float> (40, 1.0f));
    EXPECT_EQ (s.trend, std::vector<float> (40, 1.0f));
    EXPECT_EQ (s.prominence, std::vector<float> (40, 1.0f));
    EXPECT_EQ (s.correction, std::vector<float> (40, 0.0f));
    EXPECT_FLOAT_EQ (s.referencePhon, 83.0f);
    EXPECT_FLOAT_EQ (s.referenceTilt, 0.0f);
    EXPECT_FLOAT_EQ (s.referenceAmount, 0.5f);
    EXPECT_FLOAT_EQ (s.maskLowHz, 20.0f);
    EXPECT_FLOAT_EQ (s.maskHighHz, 20000.0f);
    EXPECT_FLOAT_EQ (s.maskLowCutHz, 0.0f);
    EXPECT_FLOAT_EQ (s.maskHighCutHz, 0.0f);
    EXPECT_FLOAT_EQ (s.levelGate, 0.0f);
    EXPECT_FLOAT_EQ (s.loudnessIncrease, 1.5f);
}

// Changes the state in two ways between the calls, so that prepare has to rebuild both the
// reference curve and the kernel weights.
TEST (BandState, PreparingAgainGivesTheSameState)
{
    ov::BandGrid grid;
    grid.prepare (44100.0, 8192, 40);
    ov::BandState s;
    s.prepare (grid);
    const auto weights = s.referenceKernel.weights;
    const auto reference = s.reference;

    s.updateReference (4.0f, 1.0f);
    // Zeroes the weights but leaves sigma and the size alone, so a prepare that skipped kernels of
    // unchanged width would be caught.
    s.referenceKernel.weights.assign (s.referenceKernel.weights.size(), 0.0f);
    s.prepare (grid);

    EXPECT_EQ (s.referenceKernel.weights, weights);
    EXPECT_EQ (s.reference, reference);
}
