#pragma once

#include <cstdint>

namespace ov
{
// Up to eight bands of two bell banks (two channels), laid out lane by lane as [2 x band + channel].
struct BellPairLanes
{
    static constexpr int maxBands = 8;
    static constexpr int size = 2 * maxBands;
    static constexpr int maxSamples = 32; // a run never crosses a control block
};

// One run (the part of a control block inside one call) of a group's bands: the coefficients
// a1, a2, a3, m1 in use where the run starts, their per-sample increments, and per lane all ones
// where the band works in the run, zero where it is neutral (its states end the run cleared).
struct BellPairRun
{
    alignas (32) double start[4][BellPairLanes::size];
    alignas (32) double increment[4][BellPairLanes::size];
    alignas (32) uint64_t keep[BellPairLanes::size];
};

// The states a group's bands carry in and out, and the coefficients where the last run ended.
struct BellPairGroupState
{
    alignas (32) double s1[BellPairLanes::size], s2[BellPairLanes::size];
    alignas (32) double end[4][BellPairLanes::size];
};

// Filters one run of interleaved stereo samples (at most maxSamples) in place through an even
// number of bands (two to eight) with AVX2, in one wavefront: two bands of both channels per
// register, band k on sample t - k, so the serial recursions of all bands overlap. Each lane runs
// exactly the arithmetic of the portable bell, in the same order and without fused multiply-adds,
// so the results are identical.
void runBellPairWavefrontAvx2 (int numBands, const BellPairRun& run, BellPairGroupState& state, float* interleaved, int numSamples) noexcept;
} // namespace ov
