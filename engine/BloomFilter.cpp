/*
 * Designs two fixed bells and runs them in series on each channel, low before high, then blends
 * the result with the input by a ramp. prepare sets coefficients, ramp length and filter memory,
 * and belongs before process; until then the default coefficients pass the signal unchanged.
 */
#include "engine/BloomFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ov
{
namespace
{
    constexpr double bellQ = 0.7;

    // Transposed direct form II.
    double runBiquad (const BiquadCoefficients& c, std::array<double, 2>& s, double x) noexcept
    {
        const double y = c[0] * x + s[0];
        s[0] = s[1] + c[1] * x - c[3] * y;
        s[1] = c[2] * x - c[4] * y;
        return y;
    }
} // namespace

BiquadCoefficients designMatchedBell (double sampleRate, double centreHz, double gainDb)
{
    // The same clamped centre for the poles and for the Nyquist match: with the given centre the
    // match would turn a bell near Nyquist into a broad shelf boost at low rates.
    const double f0 = std::min (0.49 * sampleRate, centreHz);
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double g = std::pow (10.0, gainDb / 20.0);
    const double zeta = 1.0 / (2.0 * bellQ * std::sqrt (g));

    // The cosh form serves real poles, where zeta exceeds 1. At this Q that takes a cut deeper
    // than about 5.8 dB; +2 dB gives a zeta near 0.64.
    const double a1 = zeta <= 1.0 ? -2.0 * std::exp (-zeta * w0) * std::cos (std::sqrt (1.0 - zeta * zeta) * w0)
                                  : -2.0 * std::exp (-zeta * w0) * std::cosh (std::sqrt (zeta * zeta - 1.0) * w0);
    const double a2 = std::exp (-2.0 * zeta * w0);

    // These weights express a biquad's squared magnitude as a plain sum. At 0 Hz only phi0
    // remains, at Nyquist only phi1.
    const double phi1 = std::pow (std::sin (w0 / 2.0), 2.0);
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    const double bigA0 = std::pow (1.0 + a1 + a2, 2.0);
    const double bigA1 = std::pow (1.0 - a1 + a2, 2.0);
    const double bigA2 = -4.0 * a2;

    // The analogue prototype's magnitude at the Nyquist frequency.
    const double w = sampleRate / (2.0 * f0);
    const double hn = std::abs (std::complex<double> (1.0 - w * w, w * std::sqrt (g) / bellQ))
                      / std::abs (std::complex<double> (1.0 - w * w, w / (bellQ * std::sqrt (g))));

    const double bigB0 = bigA0;
    const double bigB1 = bigA1 * hn * hn;
    // Solved so that the squared magnitude at the centre is g squared, with 0 Hz and Nyquist
    // already fixed.
    const double bigB2 = ((bigA0 * phi0 + bigA1 * phi1 + bigA2 * phi2) * g * g - bigB0 * phi0 - bigB1 * phi1) / phi2;

    // The roots are b0 + b1 + b2 and b0 - b1 + b2, so their mean is b0 + b2 and half their
    // difference is b1.
    const double wMean = (std::sqrt (bigB0) + std::sqrt (bigB1)) / 2.0;
    const double b0 = (wMean + std::sqrt (std::max (0.0, wMean * wMean + bigB2))) / 2.0;
    const double b1 = (std::sqrt (bigB0) - std::sqrt (bigB1)) / 2.0;
    const double b2 = -bigB2 / (4.0 * b0);
    return { b0, b1, b2, a1, a2 };
}

void BloomFilter::prepare (double rate)
{
    sampleRate = rate;
    low = designMatchedBell (rate, 45.0, 2.0);
    high = designMatchedBell (rate, 15000.0, 1.5);
    // The ramp lasts 30 ms, and resetting it jumps to the current target.
    mix.reset ((int) std::floor (0.03 * rate));
    reset();
}

void BloomFilter::reset() noexcept
{
    lowState = {};
    highState = {};
}

double BloomFilter::filter (int channel, double x) noexcept
{
    return runBiquad (high, highState[(size_t) channel], runBiquad (low, lowState[(size_t) channel], x));
}

void BloomFilter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Filter memory exists for maxChannels channels; further channels pass through untouched.
    numChannels = std::min (numChannels, maxChannels);
    if (numSamples <= 0)
        return;

    if (! mix.isSmoothing() && mix.getCurrentValue() == 0.0f)
    {
        // The output is dropped, but the memory keeps following the signal, ready for the next
        // fade-in.
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                filter (ch, channels[ch][i]);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Taken once per sample for all channels; inside the channel loop the ramp would run too
        // fast.
        const float a = mix.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[ch][i];
            const auto y = (float) filter (ch, x);
            channels[ch][i] = x + (y - x) * a;
        }
    }
}
} // namespace ov
