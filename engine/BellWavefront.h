#pragma once

namespace ov
{
// Up to eight consecutive active bands of two bell banks (two channels), laid out lane by lane
// as [2 x band + channel]: coefficients, their per-sample increments and the two states.
struct BellPairGroup
{
    static constexpr int maxBands = 8;
    static constexpr int size = 2 * maxBands;

    alignas (32) double a1[size], a2[size], a3[size], m1[size];
    alignas (32) double da1[size], da2[size], da3[size], dm1[size];
    alignas (32) double s1[size], s2[size];
};

// Filters interleaved stereo samples in place through an even number of a group's bands (two
// to eight) with AVX2: two bands of both channels per register, band k on sample t - k, so the
// serial recursions of all bands overlap. Each lane runs exactly the arithmetic of the portable
// bell, in the same order and without fused multiply-adds, so the results are identical.
void runBellPairGroupAvx2 (BellPairGroup& group, int numBands, float* interleaved, int numSamples) noexcept;
} // namespace ov
