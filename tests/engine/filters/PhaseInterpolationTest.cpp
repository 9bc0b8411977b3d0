/*
 * Checks the interpolation kernel against a plain double-precision sum. For each stride and length
 * it makes noise taps and two noise signals, runs one call that fills both outputs, then
 * recomputes each phase by hand. The whole grid is repeated on every path that onEveryPath
 * selects.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "../VectorPaths.h"
#include "engine/filters/PhaseInterpolation.h"

#include <cmath>
#include <vector>

// Every phase of both signals is its sum of taps times samples, whatever was in the outputs
// before; strides of one to three vectors, odd and even lengths, the Master interpolator's too.
TEST (PhaseInterpolation, EveryPhaseOfBothSignalsIsItsWeightedSumOnEveryPath)
{
    vectorpaths::onEveryPath ([]
                              {
        for (int stride : { 8, 16, 24 })
            for (int n : { 1, 2, 3, 8, 31, 48 })
            {
                SCOPED_TRACE (testing::Message() << "stride " << stride << ", " << n << " samples");
                // Each sample owns a run of stride taps, one per phase: at stride 8, phase 3 of
                // sample 2 uses tap 2 * 8 + 3 = 19.
                const auto taps = testsignals::noise (0.3f, n * stride, 21);
                const auto a = testsignals::noise (1.0f, n, 22), b = testsignals::noise (1.0f, n, 23);
                std::vector<float> outA ((size_t) stride, 99.0f), outB ((size_t) stride, -99.0f);
                ov::interpolateAllPhases (taps.data(), stride, a.data(), b.data(), n, outA.data(), outB.data());

                for (int p = 0; p < stride; ++p)
                {
                    double expectedA = 0.0, expectedB = 0.0, scale = 0.0;
                    for (int k = 0; k < n; ++k)
                    {
                        const double tap = taps[(size_t) (k * stride + p)];
                        expectedA += tap * a[(size_t) k];
                        expectedB += tap * b[(size_t) k];
                        // Sums magnitudes, not signed terms, so the tolerance doesn't shrink
                        // towards zero when the terms cancel.
                        scale += std::abs (tap) * (std::abs (a[(size_t) k]) + std::abs (b[(size_t) k]));
                    }
                    ASSERT_NEAR (outA[(size_t) p], expectedA, 1e-6 * scale) << "phase " << p;
                    ASSERT_NEAR (outB[(size_t) p], expectedB, 1e-6 * scale) << "phase " << p;
                }
            } });
}
