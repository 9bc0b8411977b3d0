/*
 * Pins the numbers the editor shows: first the rounding and clamping of single values to integers,
 * then two ways of turning band gains into a response curve. flatBands builds the input for the
 * curve tests, which then change the bands they need. The bell-bank curve is checked against fixed
 * figures and also against directBellSumDb, a plain evaluation written out here.
 */
#include "editor/DisplayRounding.h"
#include "editor/FineCurve.h"
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <complex>
#include <limits>
#include <numbers>

using namespace ov;

TEST (DisplayRounding, CurvesMetersAndPeaks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float in;
        int curve, meter;
    };
    // Inputs are in dB, results in tenths of a dB. The curve is held within +-999 dB and the meter
    // within -120 to 30 dB, so 40 dB reads 400 on the curve but 300 on the meter.
    const Case cases[] = {
        { -1000.0f, -9990, -1200 },
        { 1000.0f, 9990, 300 },
        { -0.05f, -1, -1 },
        { 0.04f, 0, 0 },
        { -150.0f, -1500, -1200 },
        { 40.0f, 400, 300 },
        { -12.34f, -123, -123 },
        { 0.25f, 3, 3 }, // a half rounds away from zero
        { -0.25f, -3, -3 },
        { nan, -9990, -1200 }, // non-finite reads as the floor
        { -inf, -9990, -1200 },
        { inf, 9990, 300 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (display::curveTenths (c.in), c.curve) << c.in;
        EXPECT_EQ (display::meterTenths (c.in), c.meter) << c.in;
    }

    // peakDb takes a linear peak: 2.0 is 6.02 dB and reads 60, while 0.000001 is -120 dB, just on
    // the meter's floor, where silence and NaN land too.
    EXPECT_EQ (display::meterTenths (display::peakDb (0.0f)), -1200);
    EXPECT_EQ (display::meterTenths (display::peakDb (0.000001f)), -1200);
    EXPECT_EQ (display::meterTenths (display::peakDb (1.0f)), 0);
    EXPECT_EQ (display::meterTenths (display::peakDb (2.0f)), 60);
    EXPECT_EQ (display::meterTenths (display::peakDb (nan)), -1200);

    EXPECT_EQ (display::hundredths (-1.0), -100);
    EXPECT_EQ (display::hundredths (1.0), 100);
    // 0.125 is exact in binary, so this is a true half: 12.5 goes to 13.
    EXPECT_EQ (display::hundredths (0.125), 13);
    EXPECT_EQ (display::hundredths (-0.125), -13);
    EXPECT_EQ (display::hundredths (nan), 0);
    // No display range applies here, so the value saturates at the end of int.
    EXPECT_EQ (display::tenths (-1e30), std::numeric_limits<int>::min());

    // The load is a fraction held to 0..1: 7.0 reads as 1000 and NaN as 0.
    EXPECT_EQ (display::loadThousandths (-0.5), 0);
    EXPECT_EQ (display::loadThousandths (0.2345), 235);
    EXPECT_EQ (display::loadThousandths (7.0), 1000);
    EXPECT_EQ (display::loadThousandths (nan), 0);
}

namespace
{
fineCurve::Bands flatBands (float gainDb)
{
    fineCurve::Bands b;
    for (int i = 0; i < fineCurve::numBands; ++i)
    {
        // Centres are evenly spaced on a log scale, from 20 Hz at band 0 to 20 kHz at band 95,
        // each about 7.5% above the one before.
        b.centreHz[(size_t) i] = 20.0f * std::pow (1000.0f, (float) i / 95.0f);
        b.q[(size_t) i] = 2.0f;
        b.gainDb[(size_t) i] = gainDb;
    }
    return b;
}
} // namespace

TEST (FineCurve, FrequenciesSpanTheAudibleBand)
{
    EXPECT_DOUBLE_EQ (fineCurve::frequency (0), 20.0);
    EXPECT_NEAR (fineCurve::frequency (255), 20000.0, 1e-9);
    // 20 * 1000^(144 / 255) is 988.9: the points are spaced by ratio too, but over 255 steps, so
    // they do not fall on the band centres in general.
    EXPECT_NEAR (fineCurve::frequency (144), 988.9, 0.05);
}

TEST (FineCurve, BellBankSumsPeakingFilters)
{
    auto bands = flatBands (0.0f);
    bands.centreHz[40] = 1000.0f;
    bands.q[40] = 1.0f;
    bands.gainDb[40] = 6.0f;

    const auto curve = fineCurve::bellBankHundredths (bands, 48000.0);
    // The 1000 Hz peak lies between point 144 at 988.9 Hz and point 145 at about 1016 Hz; the
    // nearer one still rounds to the full 6 dB.
    EXPECT_EQ (curve[144], 600);
    EXPECT_EQ (curve[145], 599);
    EXPECT_EQ (curve[100], 62);
    EXPECT_EQ (curve[200], 31);
    EXPECT_EQ (curve[0], 0);
    EXPECT_EQ (curve[255], 0);

    // Bands this weak must be dropped one by one. Added up, the overlapping bells would reach
    // about 0.02 dB in mid-band and read 2 instead of 0.
    const auto silent = fineCurve::bellBankHundredths (flatBands (0.0019f), 48000.0);
    for (int v : silent)
        EXPECT_EQ (v, 0);
}

// The cookbook peaking equalisers evaluated one by one with complex numbers, dB summed per band.
std::array<double, fineCurve::numPoints> directBellSumDb (const fineCurve::Bands& bands, double rate)
{
    std::array<double, fineCurve::numPoints> sums {};
    for (int i = 0; i < fineCurve::numPoints; ++i)
        for (int b = 0; b < fineCurve::numBands; ++b)
        {
            const double g = bands.gainDb[(size_t) b];
            // The same bands must be left out here as in the curve under test, or the two sums
            // drift apart.
            if (std::abs (g) < 0.002)
                continue;
            // The filter's gain at its centre is a squared, hence 40 and not 20: for 6 dB, a is
            // 1.413 and a * a is 1.995.
            const double a = std::pow (10.0, g / 40.0), w0 = 2.0 * std::numbers::pi * bands.centreHz[(size_t) b] / rate;
            const double alpha = std::sin (w0) / (2.0 * std::max ((double) bands.q[(size_t) b], 0.05));
            const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * fineCurve::frequency (i) / rate), z2 = z1 * z1;
            // Dividing both polynomials by their common a0 would cancel out, so it is left out.
            const auto h = ((1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z2)
                           / ((1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z2);
            // Filters in series multiply, so their dB values add.
            sums[(size_t) i] += 20.0 * std::log10 (std::abs (h));
        }
    return sums;
}

TEST (FineCurve, BellBankMatchesEachFilterEvaluatedOnItsOwn)
{
    // All 96 bands at work, gains up to +-18 dB, narrow and wide, at three rates: within the
    // rounding of a hundredth of the direct sum.
    juce::Random random (27);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int round = 0; round < 4; ++round)
        {
            auto bands = flatBands (0.0f);
            for (int b = 0; b < fineCurve::numBands; ++b)
            {
                // Round 0 stays within +-3 dB; the later rounds reach far enough for the summed
                // curve to meet the clamp.
                bands.gainDb[(size_t) b] = (random.nextFloat() * 2.0f - 1.0f) * (round == 0 ? 3.0f : 18.0f);
                bands.q[(size_t) b] = 0.3f + 8.0f * random.nextFloat();
            }
            const auto curve = fineCurve::bellBankHundredths (bands, rate);
            const auto direct = directBellSumDb (bands, rate);
            // Rounding to whole hundredths can be off by 0.5 at most; the extra 1e-6 allows for
            // floating-point differences.
            for (int i = 0; i < fineCurve::numPoints; ++i)
                ASSERT_NEAR (curve[(size_t) i], std::clamp (direct[(size_t) i], -99.0, 99.0) * 100.0, 0.5 + 1e-6)
                    << "point " << i << " at " << rate << " Hz, round " << round;
        }
}

TEST (FineCurve, LinearPhaseInterpolatesTheBandGains)
{
    // Interpolated gains do not pile up: 3 dB in each band stays 3 dB, where overlapping bells
    // would add.
    for (int v : fineCurve::linearPhaseHundredths (flatBands (3.0f)))
        EXPECT_EQ (v, 300);

    auto bands = flatBands (0.0f);
    bands.gainDb[0] = -2.0f;
    bands.gainDb[95] = 4.0f;
    const auto curve = fineCurve::linearPhaseHundredths (bands);
    EXPECT_EQ (curve[0], -200); // 20 Hz lies on the first band centre
    EXPECT_EQ (curve[255], 400);
}
