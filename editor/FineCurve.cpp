/*
 * Turns band gains into a display curve in hundredths of a dB, by two routes. The linear-phase
 * curve interpolates between neighbouring bands on an ERB-rate scale. The bell-bank curve adds up
 * the dB responses of the single filters, since the magnitudes of filters in series multiply.
 */
#include "editor/FineCurve.h"

#include "editor/DisplayRounding.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace ov::fineCurve
{
namespace
{
    float erbRate (float hz) { return 21.4f * std::log10 (0.00437f * hz + 1.0f); }

    // Magnitude in dB of the cookbook peaking equaliser at angular frequency w.
    double peakingMagnitudeDb (double w, double centreHz, double q, double gainDb, double sampleRate)
    {
        // The gain at the centre is a squared: 6 dB gives a = 1.413, whose square is 2.0.
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * std::numbers::pi * centreHz / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * std::max (q, 0.05));
        const double cosW0 = std::cos (w0);
        const double a0 = 1.0 + alpha / a;
        const std::complex<double> z1 = std::polar (1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const auto num = (1.0 + alpha * a) / a0 + (-2.0 * cosW0 / a0) * z1 + ((1.0 - alpha * a) / a0) * z2;
        const auto den = 1.0 + (-2.0 * cosW0 / a0) * z1 + ((1.0 - alpha / a) / a0) * z2;
        return 20.0 * std::log10 (std::abs (num / den));
    }
} // namespace

// Log-spaced from 20 Hz at point 0 to 20 kHz at point 255; point 85 gives 200 Hz.
double frequency (int point) { return 20.0 * std::pow (1000.0, point / 255.0); }

std::array<int, numPoints> linearPhaseHundredths (const Bands& bands)
{
    std::array<float, numBands> erb {};
    for (int b = 0; b < numBands; ++b)
        erb[(size_t) b] = erbRate (bands.centreHz[(size_t) b]);

    std::array<int, numPoints> out {};
    for (int i = 0; i < numPoints; ++i)
    {
        const float e = erbRate (static_cast<float> (frequency (i)));
        int k = 0;
        // Expects the centres in rising order. Stopping at numBands - 2 keeps k + 1 inside the
        // array, and the clamp of t holds the end gains beyond the outer bands.
        while (k < numBands - 2 && e > erb[(size_t) k + 1])
            ++k;

        const float lo = erb[(size_t) k], hi = erb[(size_t) k + 1];
        const float t = std::clamp ((e - lo) / std::max (hi - lo, 0.0001f), 0.0f, 1.0f);
        const float g0 = bands.gainDb[(size_t) k], g1 = bands.gainDb[(size_t) k + 1];
        out[(size_t) i] = display::roundToInt ((g0 + (g1 - g0) * t) * 100.0f);
    }
    return out;
}

std::array<int, numPoints> bellBankHundredths (const Bands& bands, double sampleRate)
{
    std::array<int, numPoints> out {};
    for (int i = 0; i < numPoints; ++i)
    {
        const double w = 2.0 * std::numbers::pi * frequency (i) / sampleRate;
        double sum = 0.0;
        for (int b = 0; b < numBands; ++b)
        {
            const double g = bands.gainDb[(size_t) b];
            // A NaN gain fails this test as well and is skipped.
            if (std::abs (g) >= 0.002)
                sum += peakingMagnitudeDb (w, bands.centreHz[(size_t) b], bands.q[(size_t) b], g, sampleRate);
        }
        // NaN needs its own test because it compares false with -99; it reads as the floor.
        out[(size_t) i] = std::isnan (sum) || sum < -99.0 ? -9900 : display::hundredths (std::min (sum, 99.0));
    }
    return out;
}
} // namespace ov::fineCurve
