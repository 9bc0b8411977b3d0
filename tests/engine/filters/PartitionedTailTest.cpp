#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "engine/filters/PartitionedTail.h"
#include "engine/core/VectorKernels.h"

#include <cmath>
#include <vector>

namespace
{
using namespace testsignals;
constexpr int block = ov::PartitionedTail::block;

// Taps blended as the engine blends them: the tail must follow the same taps in its spectra.
struct TapCrossfade
{
    std::vector<float> current, previous, next;

    void start (const std::vector<float>& to)
    {
        previous = current;
        next = to;
    }
    void blend (float w)
    {
        for (size_t k = 0; k < current.size(); ++k)
            current[k] = previous[k] + (next[k] - previous[k]) * w;
    }
};
} // namespace

TEST (PartitionedTail, RunsTheWholeFilterExactlyThroughCrossfades)
{
    // The engine's full-rate length, a length of whole partitions plus one tap, and lengths right
    // at and past two blocks, through a crossfade that a second one interrupts halfway. Taps from
    // the second block of delays on (the first 32 run directly beside it, no delay), or the whole
    // filter one block late.
    for (const bool avx2 : { false, true })
        for (const bool whole : { false, true })
            for (const int taps : { 961, 97, 64, 65 })
            {
                if (avx2 && ! ov::vec::avx2Available())
                    continue;
                ov::vec::useAvx2 (avx2);
                SCOPED_TRACE (testing::Message() << taps << " taps, whole " << whole << ", AVX2 " << avx2);
                const auto a = noise (0.1f, taps, 11), b = noise (0.1f, taps, 12), c = noise (0.1f, taps, 13);
                const auto input = noise (0.5f, 40 * block, 14);

                ov::PartitionedTail tail;
                tail.prepare (taps, whole);
                ASSERT_EQ (tail.partitions, whole ? (taps + block - 1) / block : (taps - 1) / block);
                TapCrossfade fade { a, a, a };
                tail.setAll (a.data());

                std::vector<float> history (2 * (size_t) block + (size_t) taps, 0.0f); // zeros before the start
                history.insert (history.end(), input.begin(), input.end());
                double worst = 0.0, scale = 0.0;
                // y[i] of the block starting at x, through the taps in use, from the delay firstDelay on.
                const auto convolve = [&] (const float* x, int i, int firstDelay)
                {
                    double sum = 0.0;
                    for (int d = firstDelay; d < taps; ++d)
                    {
                        const double term = (double) fade.current[(size_t) (taps - 1 - d)] * x[i - d];
                        sum += term;
                        scale = std::max (scale, std::abs (term));
                    }
                    return sum;
                };
                for (int blk = 0; blk < 40; ++blk)
                {
                    const float* x = history.data() + 2 * block + taps + blk * block; // this block's first sample
                    tail.pushInput (x - 2 * block);
                    if (whole)
                    {
                        // The block just ended, through the taps it was heard with.
                        tail.computeBlock();
                        for (int i = 0; i < block && blk > 0; ++i)
                            worst = std::max (worst, std::abs (tail.output[i] - convolve (x - block, i, 0)));
                    }

                    // Blocks 5-12 crossfade a to b in 8 steps; at block 9 a crossfade to c starts from the blend.
                    if (blk == 5 || blk == 9)
                    {
                        const auto& to = blk == 5 ? b : c;
                        fade.start (to);
                        tail.startCrossfade (to.data());
                    }
                    const int step = blk < 9 ? blk - 4 : blk - 8;
                    if (blk >= 5 && step < 8)
                    {
                        fade.blend ((float) step / 8.0f);
                        tail.blend ((float) step / 8.0f);
                    }
                    else if (blk >= 5 && step == 8)
                    {
                        fade.current = fade.next;
                        tail.finishCrossfade();
                    }

                    if (! whole)
                    {
                        tail.computeBlock();
                        for (int i = 0; i < block; ++i)
                            worst = std::max (worst, std::abs (tail.output[i] - convolve (x, i, block)));
                    }
                }
                EXPECT_LT (worst, 1e-4 * scale);
            }
    ov::vec::useAvx2 (true);
}
