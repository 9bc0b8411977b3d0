#include "editor/FineCurve.h"

#include "editor/DisplayRounding.h"

#include <cmath>
#include <numbers>

namespace ov::fineCurve
{
namespace
{
    float erbRate (float hz) { return 21.4f * std::log10 (0.00437f * hz + 1.0f); }

    // The cookbook peaking equaliser's squared magnitude in terms of s = sin^2 (w0 / 2) and
    // f = sin^2 (w / 2): |H|^2 = ((s - f)^2 + p f (1 - f)) / ((s - f)^2 + q f (1 - f)), with
    // p = (alpha A)^2 and q = (alpha / A)^2. Unlike a form in cos w it loses no digits at low
    // frequencies, where cos w and cos w0 are both all but 1.
    struct SquaredMagnitude
    {
        double s = 0, p = 1, q = 1;

        static SquaredMagnitude of (double centreHz, double quality, double gainDb, double sampleRate)
        {
            const double a = std::pow (10.0, gainDb / 40.0);
            const double w0 = 2.0 * std::numbers::pi * centreHz / sampleRate;
            const double alpha = std::sin (w0) / (2.0 * std::max (quality, 0.05));
            const double halfSin = std::sin (0.5 * w0);
            return { halfSin * halfSin, (alpha * a) * (alpha * a), (alpha / a) * (alpha / a) };
        }

        double at (double f, double fTimesOneMinusF) const
        {
            const double d = s - f;
            return (d * d + p * fTimesOneMinusF) / (d * d + q * fTimesOneMinusF);
        }
    };

    // Products of this many bands' squared magnitudes stay far inside a double's range.
    constexpr int bandsPerLogarithm = 16;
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
    // The sum of the bands' dB is the dB of the product of their magnitudes: one logarithm per
    // group of bands instead of a complex division and a logarithm per band and point.
    std::array<SquaredMagnitude, numBands> used {};
    int numUsed = 0;
    for (int b = 0; b < numBands; ++b)
        if (const double g = bands.gainDb[(size_t) b]; std::abs (g) >= 0.002)
            used[(size_t) numUsed++] = SquaredMagnitude::of (bands.centreHz[(size_t) b], bands.q[(size_t) b], g, sampleRate);

    std::array<int, numPoints> out {};
    for (int i = 0; i < numPoints; ++i)
    {
        const double halfSin = std::sin (std::numbers::pi * frequency (i) / sampleRate);
        const double f = halfSin * halfSin, fTimesOneMinusF = f * (1.0 - f);
        double sum = 0.0;
        for (int first = 0; first < numUsed; first += bandsPerLogarithm)
        {
            double product = 1.0;
            for (int b = first; b < std::min (numUsed, first + bandsPerLogarithm); ++b)
                product *= used[(size_t) b].at (f, fTimesOneMinusF);
            sum += 10.0 * std::log10 (product);
        }
        out[(size_t) i] = std::isnan (sum) || sum < -99.0 ? -9900 : display::hundredths (std::min (sum, 99.0));
    }
    return out;
}
} // namespace ov::fineCurve
