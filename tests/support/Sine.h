#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace testsupport
{
// A sine that keeps its phase across blocks, so a signal can be built segment by segment.
struct Sine
{
    double frequency = 1000.0;
    double sampleRate = 48000.0;
    double amplitude = 1.0;
    double phase = 0.0; // radians

    void fill (float* out, int numSamples)
    {
        const double step = 2.0 * std::numbers::pi * frequency / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = (float) (amplitude * std::sin (phase));
            phase = std::fmod (phase + step, 2.0 * std::numbers::pi);
        }
    }
};

inline double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}
} // namespace testsupport
