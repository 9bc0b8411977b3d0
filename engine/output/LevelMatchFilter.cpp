/*
 * Band-limits one or two channels with four one-pole sections each and sums the squared result.
 * prepare must set the coefficients first; after that process takes single samples and addEnergy
 * takes short runs, and both continue from the same section states. The input samples are never
 * changed.
 */
#include "engine/output/LevelMatchFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
void LevelMatchFilter::prepare (double rate) noexcept
{
    const float fs = (float) rate;
    const auto coefficientFor = [fs] (float hz)
    {
        // The cap keeps the tangent's argument below pi / 2, where it would blow up. At 48 kHz,
        // 200 Hz gives a coefficient of about 0.013 and 5 kHz about 0.25.
        const float g = std::tan (std::numbers::pi_v<float> * std::min (hz, 0.49f * fs) / fs);
        return g / (1.0f + g);
    };

    // Sections 0 to 3 belong to the first channel and 4 to 7 to the second, so 0, 1, 4 and 5 get
    // 200 Hz. The states are cleared too.
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i] = { coefficientFor (i % sectionsPerChannel < 2 ? 200.0f : 5000.0f), 0.0f };
}

void LevelMatchFilter::reset() noexcept
{
    for (auto& s : sections)
        s.state = 0.0f;
}

float LevelMatchFilter::process (int channel, float x) noexcept
{
    auto* s = sections.data() + channel * sectionsPerChannel;

    for (int i = 0; i < sectionsPerChannel; ++i)
    {
        // Trapezoidal one-pole: lp is the low-pass output, x - lp the high-pass one.
        const float v = (x - s[i].state) * s[i].coefficient;
        const float lp = s[i].state + v;
        // The state moves by 2v, twice the output's step: from state 0 with x = 1 and coefficient
        // 0.25, lp is 0.25 and the state becomes 0.5.
        s[i].state = lp + v;
        x = i < 2 ? x - lp : lp;
    }

    return x;
}
namespace
{
    // Two channels in the first two lanes; the others carry zeros.
    using Lanes = float __attribute__ ((vector_size (16)));
} // namespace

// The two channels' recursions are independent, so they run in the lanes of one register, each
// lane with the same operations as process().
double LevelMatchFilter::addEnergy (const float* const* channels, int numChannels, int numSamples, double energy) noexcept
{
    // Samples past maxRun are neither filtered nor counted, so longer blocks must be split by the
    // caller.
    numChannels = std::clamp (numChannels, 0, 2);
    numSamples = std::clamp (numSamples, 0, maxRun);
    float out[2][maxRun];

    if (numChannels == 2)
    {
        Lanes coefficient[sectionsPerChannel], state[sectionsPerChannel];
        for (int i = 0; i < sectionsPerChannel; ++i)
        {
            const auto& a = sections[(size_t) i];
            const auto& b = sections[(size_t) (sectionsPerChannel + i)];
            coefficient[i] = Lanes { a.coefficient, b.coefficient, 0.0f, 0.0f };
            state[i] = Lanes { a.state, b.state, 0.0f, 0.0f };
        }

        for (int n = 0; n < numSamples; ++n)
        {
            Lanes x { channels[0][n], channels[1][n], 0.0f, 0.0f };
            for (int i = 0; i < sectionsPerChannel; ++i)
            {
                const Lanes v = (x - state[i]) * coefficient[i];
                const Lanes lp = state[i] + v;
                state[i] = lp + v;
                x = i < 2 ? x - lp : lp;
            }
            out[0][n] = x[0];
            out[1][n] = x[1];
        }

        // Written back so that the next run, or process(), continues without a jump.
        for (int i = 0; i < sectionsPerChannel; ++i)
        {
            sections[(size_t) i].state = state[i][0];
            sections[(size_t) (sectionsPerChannel + i)].state = state[i][1];
        }
    }
    else if (numChannels == 1)
        for (int n = 0; n < numSamples; ++n)
            out[0][n] = process (0, channels[0][n]);

    // Squares are added in double, one channel after the other; with no channels or samples,
    // energy comes back unchanged.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            energy += (double) out[ch][i] * out[ch][i];
    return energy;
}
} // namespace ov
