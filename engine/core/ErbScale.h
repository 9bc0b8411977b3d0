#pragma once

#include <cmath>

namespace ov
{
// The ERB-rate scale of Glasberg and Moore on which every engine stage spaces its bands.
inline float erbRate (float hz)
{
    return 21.4f * std::log10 (1.0f + 0.00437f * hz);
}

inline float erbRateToHz (float erb)
{
    return (std::pow (10.0f, erb / 21.4f) - 1.0f) / 0.00437f;
}

// Equivalent rectangular bandwidth at a frequency, Hz.
inline float erbBandwidthHz (float hz)
{
    return 24.7f * (0.00437f * hz + 1.0f);
}

// ERB-rate position of 20 Hz, the bottom of every grid.
constexpr float erbRateAt20Hz = 0.7787313f;
} // namespace ov
