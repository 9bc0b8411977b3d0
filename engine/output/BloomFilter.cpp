/*
 * Runs each channel through two bell biquads in series and crossfades between the dry input and
 * the filtered signal. prepare designs both bells, sets the ramp length and clears the states;
 * process then picks a two-lane path for stereo or a per-channel loop for other counts. Both paths
 * share the same states and the same ramp, and both keep filtering while the mix rests at zero.
 */
#include "engine/output/BloomFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ov
{
namespace
{
    constexpr double bellQ = 0.7;

    // Transposed direct form II, for one value or for two channels in the lanes of one register.
    template <typename Value>
    Value runBiquad (const BiquadCoefficients& c, Value& s0, Value& s1, Value x) noexcept
    {
        const Value y = c[0] * x + s0;
        // Uses the old s1, so this has to come before s1 is overwritten.
        s0 = s1 + c[1] * x - c[3] * y;
        s1 = c[2] * x - c[4] * y;
        return y;
    }

    using Pair = double __attribute__ ((vector_size (16)));

    // Gathers state word k of channels 0 and 1 into one register, since the array is laid out
    // channel first.
    Pair statePair (const BloomFilter::BiquadState& state, size_t k) noexcept
    {
        return Pair { state[0][k], state[1][k] };
    }

    void storePair (BloomFilter::BiquadState& state, size_t k, Pair p) noexcept
    {
        state[0][k] = p[0];
        state[1][k] = p[1];
    }
} // namespace

BiquadCoefficients designMatchedBell (double sampleRate, double centreHz, double gainDb)
{
    // The same clamped centre for the poles and for the Nyquist match: with the given centre the
    // match would turn a bell near Nyquist into a broad shelf boost at low rates.
    const double f0 = std::min (0.49 * sampleRate, centreHz);
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double g = std::pow (10.0, gainDb / 20.0);
    // Damping falls as gain rises: +2 dB gives about 0.64. Cuts deeper than about 5.8 dB push it
    // above 1, where the poles are real and the cosh form is needed.
    const double zeta = 1.0 / (2.0 * bellQ * std::sqrt (g));

    const double a1 = zeta <= 1.0 ? -2.0 * std::exp (-zeta * w0) * std::cos (std::sqrt (1.0 - zeta * zeta) * w0)
                                  : -2.0 * std::exp (-zeta * w0) * std::cosh (std::sqrt (zeta * zeta - 1.0) * w0);
    const double a2 = std::exp (-2.0 * zeta * w0);

    // Squared magnitudes are weighted sums of these three terms. At 0 Hz only phi0 is non-zero and
    // at Nyquist only phi1, so each end fixes one numerator term by itself.
    const double phi1 = std::pow (std::sin (w0 / 2.0), 2.0);
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    const double bigA0 = std::pow (1.0 + a1 + a2, 2.0);
    const double bigA1 = std::pow (1.0 - a1 + a2, 2.0);
    const double bigA2 = -4.0 * a2;

    // The analogue prototype's magnitude at the Nyquist frequency.
    const double w = sampleRate / (2.0 * f0);
    // w is Nyquist over the centre, and hn tends to 1 as w grows, so a low bell leaves Nyquist
    // almost untouched.
    const double hn = std::abs (std::complex<double> (1.0 - w * w, w * std::sqrt (g) / bellQ))
                      / std::abs (std::complex<double> (1.0 - w * w, w / (bellQ * std::sqrt (g))));

    const double bigB0 = bigA0;
    const double bigB1 = bigA1 * hn * hn;
    // With both ends fixed, this term makes the squared gain at the centre g * g. The division
    // needs a centre strictly between 0 and Nyquist, as phi2 is zero at both.
    const double bigB2 = ((bigA0 * phi0 + bigA1 * phi1 + bigA2 * phi2) * g * g - bigB0 * phi0 - bigB1 * phi1) / phi2;

    const double wMean = (std::sqrt (bigB0) + std::sqrt (bigB1)) / 2.0;
    // b0 + b2 equals wMean and b0 * b2 equals -bigB2 / 4, so b0 is the larger root of a quadratic.
    // The max keeps a negative discriminant from giving NaN.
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
    // The ramp lasts 30 ms, 1440 samples at 48 kHz. Resetting it also jumps the mix to its current
    // target, so no fade is left running.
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
    auto& l = lowState[(size_t) channel];
    auto& h = highState[(size_t) channel];
    return runBiquad (high, h[0], h[1], runBiquad (low, l[0], l[1], x));
}

// Both channels at once; each lane does what filter() does.
void BloomFilter::processPair (float* const* channels, int numSamples, bool heard) noexcept
{
    Pair low0 = statePair (lowState, 0), low1 = statePair (lowState, 1);
    Pair high0 = statePair (highState, 0), high1 = statePair (highState, 1);

    for (int i = 0; i < numSamples; ++i)
    {
        const Pair x { (double) channels[0][i], (double) channels[1][i] };
        const Pair y = runBiquad (high, high0, high1, runBiquad (low, low0, low1, x));
        if (heard)
        {
            // Taken once per frame and shared by both channels; one call per channel would run the
            // ramp at double speed and give the channels different mixes.
            const float a = mix.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
            {
                const float in = channels[ch][i];
                channels[ch][i] = in + ((float) y[ch] - in) * a;
            }
        }
    }

    storePair (lowState, 0, low0);
    storePair (lowState, 1, low1);
    storePair (highState, 0, high0);
    storePair (highState, 1, high1);
}

void BloomFilter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Channels past the eighth have no state and pass through unchanged.
    numChannels = std::min (numChannels, maxChannels);
    if (numSamples <= 0)
        return;

    // Holds for the whole call, because the target is not changed inside it. Once a new target
    // starts the ramp, isSmoothing turns true and the next call mixes again.
    const bool silent = ! mix.isSmoothing() && mix.getCurrentValue() == 0.0f;
    if (numChannels == 2)
        return processPair (channels, numSamples, ! silent);

    if (silent)
    {
        // The results are dropped and the samples stay bit-identical; only the states advance,
        // ready for a later fade-in.
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                filter (ch, channels[ch][i]);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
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
