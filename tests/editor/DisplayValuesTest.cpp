/*
 * Pins how levels and curves become the integers that are displayed: tenths and hundredths of a
 * decibel, and thousandths of a load. The first test covers rounding, clamping and non-finite
 * input. The others check the frequency grid and the two ways of turning band gains into a curve,
 * both starting from flatBands and changing single bands.
 */
#include <gtest/gtest.h>
#include "editor/DisplayRounding.h"
#include "editor/FineCurve.h"

#include <limits>

using namespace ov;

TEST (DisplayRounding, CurvesMetersAndPeaks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Expected values are tenths. Curves are held to -999.0 to 999.0 and meters to -120.0 to 30.0,
    // so -150 gives -1500 for a curve but -1200 for a meter.
    struct Case
    {
        float in;
        int curve, meter;
    };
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

    // Silence would be minus infinity and lands on the meter's floor. A peak of 0.000001 is -120
    // dB, exactly that floor, and 2.0 is 6.02 dB, shown as 60.
    EXPECT_EQ (display::meterTenths (display::peakDb (0.0f)), -1200);
    EXPECT_EQ (display::meterTenths (display::peakDb (0.000001f)), -1200);
    EXPECT_EQ (display::meterTenths (display::peakDb (1.0f)), 0);
    EXPECT_EQ (display::meterTenths (display::peakDb (2.0f)), 60);
    EXPECT_EQ (display::meterTenths (display::peakDb (nan)), -1200);

    // Here NaN becomes 0, not a floor, and a value beyond the range of int saturates.
    EXPECT_EQ (display::hundredths (-1.0), -100);
    EXPECT_EQ (display::hundredths (1.0), 100);
    EXPECT_EQ (display::hundredths (0.125), 13);
    EXPECT_EQ (display::hundredths (-0.125), -13);
    EXPECT_EQ (display::hundredths (nan), 0);
    EXPECT_EQ (display::tenths (-1e30), std::numeric_limits<int>::min());

    // Load is a fraction held to 0 to 1: 0.2345 is 234.5 thousandths and rounds to 235.
    EXPECT_EQ (display::loadThousandths (-0.5), 0);
    EXPECT_EQ (display::loadThousandths (0.2345), 235);
    EXPECT_EQ (display::loadThousandths (7.0), 1000);
    EXPECT_EQ (display::loadThousandths (nan), 0);
}

namespace
{
// Spaces the centres by equal ratios: index 0 is 20 Hz and index 95 is 20 Hz times 1000, or 20
// kHz.
fineCurve::Bands flatBands (float gainDb)
{
    fineCurve::Bands b;
    for (int i = 0; i < fineCurve::numBands; ++i)
    {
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
    EXPECT_NEAR (fineCurve::frequency (144), 988.9, 0.05);
}

// A single 6 dB bell at 1 kHz among bands of zero gain. Point 144 lies at 988.9 Hz, the closest to
// the centre, and reads 6.00 dB; point 145, near 1016 Hz, is already 0.01 dB lower.
TEST (FineCurve, BellBankSumsPeakingFilters)
{
    auto bands = flatBands (0.0f);
    bands.centreHz[40] = 1000.0f;
    bands.q[40] = 1.0f;
    bands.gainDb[40] = 6.0f;

    const auto curve = fineCurve::bellBankHundredths (bands, 48000.0);
    EXPECT_EQ (curve[144], 600);
    EXPECT_EQ (curve[145], 599);
    EXPECT_EQ (curve[100], 62);
    EXPECT_EQ (curve[200], 31);
    EXPECT_EQ (curve[0], 0);
    EXPECT_EQ (curve[255], 0);

    // One such bell is 0.19 hundredths, but neighbours overlap and would add up to about 2. Zero
    // everywhere shows that gains this small are left out of the sum.
    const auto silent = fineCurve::bellBankHundredths (flatBands (0.0019f), 48000.0);
    for (int v : silent)
        EXPECT_EQ (v, 0);
}

TEST (FineCurve, LinearPhaseInterpolatesTheBandGains)
{
    for (int v : fineCurve::linearPhaseHundredths (flatBands (3.0f)))
        EXPECT_EQ (v, 300);

    auto bands = flatBands (0.0f);
    bands.gainDb[0] = -2.0f;
    bands.gainDb[95] = 4.0f;
    const auto curve = fineCurve::linearPhaseHundredths (bands);
    EXPECT_EQ (curve[0], -200); // 20 Hz lies on the first band centre
    EXPECT_EQ (curve[255], 400);
}
