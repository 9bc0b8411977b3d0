#pragma once

#include "engine/core/RealFft.h"

#include <vector>

namespace ov
{
// A complex FFT of 2 x 32 points (forward, unnormalised, interleaved re, im in 64-byte aligned
// buffers), which transforms two real partitions at once.
struct PairFft
{
    void prepare();
    void forward() noexcept { fftwf_execute (plan.get()); }

    FftwPlan plan;
    AlignedFloats input, output;
};

// A long FIR run as a uniformly partitioned overlap-save convolution in the 32-sample control
// blocks. Either its taps beyond the first 32: at the start of each block it works out that
// block's whole contribution from the inputs of the blocks before, so with the first 32 taps run
// directly the filter is exact and adds no delay. Or the whole filter, one block late: at the
// start of each block it works out the block before. The taps' crossfade is followed in the
// partitions' spectra: the transform is linear, so blending spectra blends the taps the same way.
struct PartitionedTail
{
    static constexpr int block = 32;

    // wholeFilter: all taps, a block late; otherwise the taps from the second block of delays on.
    void prepare (int numTaps, bool wholeFilter);
    void clearInput() noexcept;

    // The filter taps, newest-sample tap last (as the direct form's dot product uses them).
    void setAll (const float* taps) noexcept; // no crossfade
    void startCrossfade (const float* nextTaps) noexcept; // from the spectra in use to these taps
    void blend (float w) noexcept; // in use = start + (end - start) w
    void finishCrossfade() noexcept; // in use = end

    // At a block start: the newest two blocks of input, oldest sample first.
    void pushInput (const float* newestTwoBlocks) noexcept;
    // Into output from the spectra in use: the coming block's contribution, or the whole
    // filter's output for the block just ended.
    void computeBlock() noexcept;

    int taps = 0;
    int firstPartition = 1; // 0 for the whole filter
    int partitions = 0; // of block taps each, from firstPartition on; 0 when the filter is shorter than two blocks
    RealFft fft; // 2 x block points
    PairFft pairFft; // for the partitions of a new design
    std::vector<float> current, previous, next; // partition spectra, the farthest partition first
    std::vector<float> inputs; // input spectra, each written twice, partitions apart
    int inputPos = 0;
    std::vector<float> sum;
    std::vector<float> delayTaps; // a new design's taps by delay, for its partitions' transforms
    float output[block] = {};

private:
    void transformTaps (const float* taps, std::vector<float>& spectra) noexcept;
};
} // namespace ov
