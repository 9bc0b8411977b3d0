/*
 * Computes a bell's gain in dB at one frequency, split so that the two terms independent of the
 * gain can be reused as it changes.
 */
#include "engine/filters/BellResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov
{
BellTerms bellTerms (double centreHz, double q, double freqHz, double sampleRate) noexcept
{
    const auto r = std::tan (std::numbers::pi * freqHz / sampleRate) / std::tan (std::numbers::pi * centreHz / sampleRate);
    const auto oneMinusR2 = 1.0 - r * r;
    const auto rOverQ = r / std::max (q, 0.05);
    return { oneMinusR2 * oneMinusR2, rOverQ * rOverQ };
}

double bellResponseDb (double den, double slope, double gainDb) noexcept
{
    const auto a = std::pow (10.0, gainDb / 20.0);
    // At the centre r = 1, so den = 0 and the ratio is a squared: a 6 dB bell gives 6 dB. The
    // floors keep zero out of the division and the logarithm.
    return 10.0 * std::log10 (std::max (den + slope * a, 1.0e-30) / std::max (den + slope / a, 1.0e-30));
}

double bellResponseDb (const BellTerms& terms, double gainDb) noexcept
{
    return bellResponseDb (terms.den, terms.slope, gainDb);
}

double bellResponseDb (double centreHz, double q, double gainDb, double freqHz, double sampleRate) noexcept
{
    return bellResponseDb (bellTerms (centreHz, q, freqHz, sampleRate), gainDb);
}
} // namespace ov
