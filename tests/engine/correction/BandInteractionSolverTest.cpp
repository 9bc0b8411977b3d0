/*
 * Checks the solver that turns a wanted curve into bell gains, one per band, so that the
 * overlapping bells together give that curve. The fixture prepares a grid, builds the solver from
 * it and offers the response of the resulting cascade. The tests first compare the bell formula
 * with a separate biquad calculation, then check the solver's tables and matrix, and finally
 * measure how closely the exact cascade follows flat and bell-shaped targets.
 */
#include "engine/correction/BandInteractionSolver.h"
#include "engine/analysis/BandGrid.h"
#include "engine/filters/BellResponse.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
// Holds a grid of 96 bands and the solver built from it for one sample rate. The tests keep it
// const, so solving must not alter the solver.
struct SolverFixture
{
    explicit SolverFixture (double rate, int fftSize = 2048)
        : sampleRate (rate)
    {
        // The grid has to be prepared first, since build takes the band layout from it.
        grid.prepare (rate, fftSize, 96);
        solver.build (rate, grid);
    }

    std::vector<float> solve (const std::vector<float>& desired) const
    {
        std::vector<float> gains (desired.size());
        solver.solveGains (desired.data(), gains.data());
        return gains;
    }

    // The response of the whole cascade of exact bells, not the solver's linear model.
    double cascadeDb (const std::vector<float>& gains, double hz) const
    {
        auto sum = 0.0;
        // Filters in series multiply their magnitudes, so their decibel responses add up.
        for (int b = 0; b < grid.numBands; ++b)
            sum += ov::bellResponseDb (grid.centreHz[(size_t) b], grid.q[(size_t) b], gains[(size_t) b], hz, sampleRate);
        return sum;
    }

    // Largest error of the realised cascade against a wanted response over the audible band.
    template <typename Wanted>
    double worstErrorDb (const std::vector<float>& gains, Wanted wanted, double lowHz, double highHz) const
    {
        auto worst = 0.0;
        for (int i = 0; i <= 400; ++i)
        {
            // The 401 points are spaced evenly in log frequency, both ends included: from 20 to
            // 20000 Hz, i = 200 lands near 632 Hz. That also tests the response between the band
            // centres.
            const auto hz = lowHz * std::pow (highHz / lowHz, i / 400.0);
            worst = std::max (worst, std::abs (cascadeDb (gains, hz) - wanted (hz)));
        }
        return worst;
    }

    double sampleRate;
    ov::BandGrid grid;
    ov::BandInteractionSolver solver;
};

// The cookbook biquad's magnitude, evaluated on the unit circle.
double cookbookBellDb (double fc, double q, double gainDb, double hz, double fs)
{
    // The boost raises the numerator by a and lowers the denominator by a, so the gain at the
    // centre is a squared: for 6 dB, a is about 1.41 and a squared about 2.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = 2.0 * std::numbers::pi * fc / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * hz / fs);
    const auto num = (1.0 + alpha * a) + (-2.0 * std::cos (w0)) * z1 + (1.0 - alpha * a) * z1 * z1;
    const auto den = (1.0 + alpha / a) + (-2.0 * std::cos (w0)) * z1 + (1.0 - alpha / a) * z1 * z1;
    return 20.0 * std::log10 (std::abs (num) / std::abs (den));
}
} // namespace

TEST (BellResponse, MatchesTheCookbookBiquad)
{
    struct Case
    {
        double fs, fc, q, gainDb;
    };
    // The highest reading, 3590 Hz, stays below half of the lowest sample rate, 8000 Hz.
    for (const auto c : { Case { 48000.0, 1000.0, 0.7, 6.0 }, Case { 44100.0, 60.0, 4.0, -12.0 }, Case { 96000.0, 15000.0, 2.0, 20.0 }, Case { 8000.0, 3000.0, 1.0, -30.0 } })
        for (const auto hz : { 20.0, 100.0, 999.0, 2500.0, 3590.0 })
            EXPECT_NEAR (ov::bellResponseDb (c.fc, c.q, c.gainDb, hz, c.fs), cookbookBellDb (c.fc, c.q, c.gainDb, hz, c.fs), 1.0e-9)
                << c.fs << " Hz, bell at " << c.fc << ", read at " << hz;
}

TEST (BandInteractionSolver, EvaluationPointsAlternateCentresAndMidpoints)
{
    const SolverFixture f (48000.0);
    const auto& s = f.solver;
    ASSERT_EQ (s.filterBandCount, 96);
    // 96 centres and the 95 midpoints between them make 191 points; even indices are centres and
    // odd ones midpoints.
    ASSERT_EQ (s.evalPointCount, 191);
    ASSERT_EQ (s.evalPointHz.size(), 191u);
    ASSERT_EQ (s.bandInteractionMatrix.size(), 96u * 191u);

    for (int i = 0; i < 96; ++i)
        EXPECT_EQ (s.evalPointHz[(size_t) (2 * i)], f.grid.centreHz[(size_t) i]);
    for (size_t k = 1; k < s.evalPointHz.size(); ++k)
        EXPECT_GT (s.evalPointHz[k], s.evalPointHz[k - 1]);
}

TEST (BandInteractionSolver, BellTablesAreExactAtTheBellsOwnCentre)
{
    const SolverFixture f (48000.0);
    const auto& s = f.solver;
    for (int b = 0; b < 96; ++b)
    {
        // The tables hold one row of 96 bands for each bell, so band k of bell b is at b * 96 + k,
        // and this picks the diagonal. There the unit model is 1 and the denominator term 0, so
        // the bell gives its full gain.
        const auto at = (size_t) (b * 96 + b);
        EXPECT_NEAR (s.bellUnitModel[at], 1.0f, 1.0e-6f);
        EXPECT_NEAR (s.bellDenTerm[at], 0.0f, 1.0e-10f);
        EXPECT_NEAR (s.exactResponseDb (b, b, 18.0f), 18.0f, 1.0e-4f);
    }

    // Away from the centre the tables give the exact bell.
    EXPECT_NEAR (s.exactResponseDb (40, 44, -20.0f),
                 ov::bellResponseDb (f.grid.centreHz[40], f.grid.q[40], -20.0, f.grid.centreHz[44], 48000.0),
                 1.0e-3);
}

TEST (BandInteractionSolver, ZeroCurveGivesZeroGains)
{
    const SolverFixture f (48000.0);
    for (const auto g : f.solve (std::vector<float> (96, 0.0f)))
        ASSERT_EQ (g, 0.0f);
}

TEST (BandInteractionSolver, GainsApplyTheMatrixToCentresAndMidpoints)
{
    const SolverFixture f (44100.0);
    const auto& s = f.solver;
    std::vector<float> curve (96);
    // The curve stays between -10 and 6 dB and changes from band to band, so centres and midpoints
    // have different values.
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = 8.0f * std::sin (0.37f * (float) i) - 2.0f;

    // The desired value at a midpoint is the mean of its two bands.
    std::vector<double> points ((size_t) s.evalPointCount);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        points[2 * i] = curve[i];
        // The last band has no right neighbour and therefore no midpoint after it.
        if (i + 1 < curve.size())
            points[2 * i + 1] = 0.5 * (curve[i] + curve[i + 1]);
    }

    const auto gains = f.solve (curve);
    for (int b = 0; b < 96; ++b)
    {
        auto expected = 0.0;
        for (int k = 0; k < s.evalPointCount; ++k)
            expected += s.bandInteractionMatrix[(size_t) (b * s.evalPointCount + k)] * points[(size_t) k];
        // Without a limit argument the gains are held within 36 dB either way, so the reference is
        // clamped in the same manner.
        EXPECT_NEAR (gains[(size_t) b], std::clamp (expected, -36.0, 36.0), 1.0e-3) << b;
    }

    // Held to the limit asked for.
    std::vector<float> limited (96);
    // The flat 80 dB curve asks for far more than 6 dB per bell, so the largest gain must sit
    // exactly on the limit.
    s.solveGains (std::vector<float> (96, 80.0f).data(), limited.data(), 6.0f);
    EXPECT_EQ (*std::max_element (limited.begin(), limited.end()), 6.0f);
}

TEST (BandInteractionSolver, ConstantCurveSharesTheGainAmongOverlappingBells)
{
    const SolverFixture f (48000.0);
    const auto gains = f.solve (std::vector<float> (96, 6.0f));

    for (const auto g : gains)
        EXPECT_GT (g, 0.0f);
    // Neighbouring bells add to each other's centres, so a middle band needs less than 4 dB of its
    // own to reach 6 dB. The end bands have neighbours on one side only and must supply more
    // themselves.
    EXPECT_LT (gains[48], 4.0f);
    EXPECT_GT (gains.front(), gains[48]);
    EXPECT_GT (gains.back(), gains[48]);
}

TEST (BandInteractionSolver, RealisedCascadeMeetsAFlatTarget)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto level : { -6.0f, 3.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << level << " dB");
            // Doubling the transform size at 96000 Hz keeps the bin spacing of the 48000 Hz case:
            // both give about 23.4 Hz.
            const SolverFixture f (rate, rate > 50000.0 ? 4096 : 2048);
            const auto gains = f.solve (std::vector<float> (96, level));

            // The fit itself (the linear bell model at the band centres) is within 2 %...
            for (int k = 0; k < 96; ++k)
            {
                auto model = 0.0;
                // The linear model scales a bell's unit response by its gain and sums over the
                // bells at centre k. For -6 dB the sum may miss the level by 0.12 dB.
                for (int b = 0; b < 96; ++b)
                    model += gains[(size_t) b] * f.solver.bellUnitModel[(size_t) (b * 96 + k)];
                EXPECT_NEAR (model, level, 0.02 * std::abs (level)) << "band " << k;
            }

            // ...and the exact cascade, everywhere in the band, within about 5 %: a bell's dB response
            // away from its centre grows less than linearly with its gain.
            const auto error = f.worstErrorDb (
                gains, [level] (double)
                { return level; },
                20.0,
                f.grid.centreHz.back());
            EXPECT_LT (error, 0.1 + 0.05 * std::abs (level));
        }
}

TEST (BandInteractionSolver, RealisedCascadeMeetsASingleBell)
{
    struct Case
    {
        double hz, q, gainDb;
    };
    for (const auto c : { Case { 1000.0, 1.0, 6.0 }, Case { 150.0, 1.5, -8.0 }, Case { 6000.0, 0.8, 4.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.gainDb << " dB bell at " << c.hz << " Hz");
        const SolverFixture f (48000.0);
        const auto wanted = [&] (double hz)
        { return ov::bellResponseDb (c.hz, c.q, c.gainDb, hz, 48000.0); };

        std::vector<float> desired (96);
        // The solver sees the wanted bell only at the band centres, while the error below is
        // measured in between as well. For the -8 dB bell it may reach 0.5 dB.
        for (int i = 0; i < 96; ++i)
            desired[(size_t) i] = (float) wanted (f.grid.centreHz[(size_t) i]);

        const auto gains = f.solve (desired);
        EXPECT_LT (f.worstErrorDb (gains, wanted, 20.0, 20000.0), 0.1 + 0.05 * std::abs (c.gainDb));
    }
}
