#pragma once

namespace ov
{
// The ISO 226:2003 equal-loudness contour at 83 phon: the level in dB SPL that sounds as loud as
// 83 dB at 1 kHz, interpolated in log frequency between the standard's third-octave points.
float equalLoudnessLevel83 (float hz) noexcept;

// The contour's own value at 1 kHz, the reference curve's zero.
constexpr float equalLoudnessAt1kHz = 83.01211f;
} // namespace ov
