#pragma once

namespace ov
{
// Exact magnitude of the peaking bell that the bell bank's state-variable filter and the cookbook
// biquad both realise (the analogue bell s^2 + s A / Q + 1 over s^2 + s / (A Q) + 1, bilinear
// transformed and prewarped at its centre). At one frequency it reduces to two terms:
//   |H|^2 = (den + slope x 10^(g / 20)) / (den + slope x 10^(-g / 20)),
//   r = tan (pi f / fs) / tan (pi fc / fs), den = (1 - r^2)^2, slope = (r / Q)^2, g the gain in dB.
struct BellTerms
{
    double den = 0.0;
    double slope = 0.0;
};

// Q is held to at least 0.05, as the bell bank does.
BellTerms bellTerms (double centreHz, double q, double freqHz, double sampleRate) noexcept;

// The response in dB of a bell of the given gain at the frequency the terms were made for.
double bellResponseDb (double den, double slope, double gainDb) noexcept;
double bellResponseDb (const BellTerms& terms, double gainDb) noexcept;

// The same in one call.
double bellResponseDb (double centreHz, double q, double gainDb, double freqHz, double sampleRate) noexcept;
} // namespace ov
