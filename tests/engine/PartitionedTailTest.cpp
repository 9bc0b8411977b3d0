#include <gtest/gtest.h>

#include "TestSignals.h"
#include "engine/PartitionedTail.h"
#include "engine/VectorKernels.h"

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

TEST (PartitionedTail, FirstBlockDirectPlusTailIsTheWholeFilterThroughCrossfades)
{
    // The engine's full-rate length, a length of whole partitions plus one tap, and lengths right
    // at and past two blocks, through a crossfade that a second one interrupts halfway.
    for (const bool avx2 : { false, true })
        for (const int taps : { 961, 97, 64, 65 })
        {
            if (avx2 && ! ov::vec::avx2Available())
                continue;
            ov::vec::useAvx2 (avx2);
            SCOPED_TRACE (testing::Message() << taps << " taps, AVX2 " << avx2);
            const auto a = noise (0.1f, taps, 11), b = noise (0.1f, taps, 12), c = noise (0.1f, taps, 13);
            const auto input = noise (0.5f, 40 * block, 14);

            ov::PartitionedTail tail;
            tail.prepare (taps);
            ASSERT_EQ (tail.partitions, (taps - 1) / block);
            TapCrossfade fade { a, a, a };
            tail.setAll (a.data());

            std::vector<float> history (2 * (size_t) block + (size_t) taps, 0.0f); // zeros before the start
            history.insert (history.end(), input.begin(), input.end());
            double worst = 0.0, scale = 0.0;
            for (int blk = 0; blk < 40; ++blk)
            {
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

                const float* x = history.data() + 2 * block + taps + blk * block; // this block's first sample
                tail.pushInput (x - 2 * block);
                tail.computeBlock();
                for (int i = 0; i < block; ++i)
                {
                    double head = 0.0, whole = 0.0;
                    for (int d = 0; d < taps; ++d)
                    {
                        const double term = (double) fade.current[(size_t) (taps - 1 - d)] * x[i - d];
                        whole += term;
                        head += d < block ? term : 0.0;
                        scale = std::max (scale, std::abs (term));
                    }
                    worst = std::max (worst, std::abs (head + tail.output[i] - whole));
                }
            }
            EXPECT_LT (worst, 1e-4 * scale);
        }
    ov::vec::useAvx2 (true);
}
