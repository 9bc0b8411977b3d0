#pragma once

#include <array>

namespace ov
{
// The Linear-motion house curve: 0 dB below 800 Hz, a lift of about 1.7 dB around 2-3 kHz
// and a gentle shelf of about -1.5 dB from 8 kHz up.
float houseCurveDb (float hz) noexcept;

// How much of the house curve Linear motion adds: full from a quarter of the stronger amount.
float houseAmount (bool musical, float shape, float compress) noexcept;

// The high shelf inside the house curve, tabulated once from 10 Hz to 30 kHz on a log axis.
inline constexpr int houseShelfPoints = 1024;
extern const std::array<float, houseShelfPoints>& houseShelfTable;
} // namespace ov
