#pragma once

namespace ov
{
// Samples beyond this magnitude (+96 dBFS) are damage, not signal.
inline constexpr float largestValidSample = 65536.0f;

// In place: NaN, infinities, magnitudes above largestValidSample and denormals become 0, so no
// bad sample from upstream can reach a filter state, a running sum or a meter.
void scrubSamples (float* samples, int numSamples) noexcept;
} // namespace ov
