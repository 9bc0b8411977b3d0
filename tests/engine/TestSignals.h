#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

// Signals and measurements shared by the engine's tests.
namespace testsignals
{
inline std::vector<float> sine (double hz, double rate, float amplitude, int length, double phase = 0.0)
{
    std::vector<float> x ((size_t) length);
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * n / rate + phase);
    return x;
}

inline std::vector<float> noise (float rms, int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

inline float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }
inline double gainToDb (double g) { return 20.0 * std::log10 (std::max (g, 1e-30)); }

// Per sample n, the highest absolute value of a 4x oversampled copy from n up to n + 3/4 (long
// windowed-sinc interpolation in doubles). Where the signal's own start or end is within reach
// of the interpolator the value is 0: there the cut-off signal itself would ring.
inline std::vector<double> truePeaks4x (const std::vector<float>& x)
{
    constexpr int half = 32;
    static const auto table = []
    {
        std::vector<double> t (3 * 2 * half);
        for (int p = 1; p < 4; ++p)
            for (int k = -half + 1; k <= half; ++k)
            {
                const double u = k - p / 4.0;
                const double w = 0.5 + 0.5 * std::cos (std::numbers::pi * u / half);
                t[(size_t) ((p - 1) * 2 * half + k + half - 1)] = std::sin (std::numbers::pi * u) / (std::numbers::pi * u) * w;
            }
        return t;
    }();

    std::vector<double> peaks (x.size(), 0.0);
    for (size_t n = 0; n + half < x.size(); ++n)
    {
        double peak = std::abs (x[n]);
        for (int p = 1; p < 4 && n >= (size_t) half; ++p)
        {
            double y = 0.0;
            for (int k = -half + 1; k <= half; ++k)
                y += x[n + (size_t) k] * table[(size_t) ((p - 1) * 2 * half + k + half - 1)];
            peak = std::max (peak, std::abs (y));
        }
        peaks[n] = peak;
    }
    return peaks;
}

// Highest absolute value of a 4x oversampled copy; the ends are left out as above.
inline double truePeak4x (const std::vector<float>& x)
{
    const auto peaks = truePeaks4x (x);
    return peaks.empty() ? 0.0 : *std::max_element (peaks.begin(), peaks.end());
}

// Magnitude (as a gain) and phase of x at hz, by correlation over the whole signal.
inline double magnitudeAt (const std::vector<float>& x, double hz, double rate, size_t from = 0)
{
    double re = 0.0, im = 0.0;
    for (size_t n = from; n < x.size(); ++n)
    {
        const double w = 2.0 * std::numbers::pi * hz * (double) n / rate;
        re += x[n] * std::cos (w);
        im += x[n] * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (x.size() - from);
}
} // namespace testsignals
