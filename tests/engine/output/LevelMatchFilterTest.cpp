/*
 * Feeds the same noise to two filters, one through addEnergy in runs of 20 samples and one through
 * process sample by sample, and compares the two energy sums for equality.
 */
#include "../TestSignals.h"
#include "engine/output/LevelMatchFilter.h"
#include <gtest/gtest.h>

// The run-wise energy must be exactly what filtering sample by sample, channel after channel, gives.
TEST (LevelMatchFilter, RunEnergyEqualsSampleBySampleFiltering)
{
    const auto left = testsignals::noise (0.3f, 320, 1), right = testsignals::noise (0.3f, 320, 2);
    for (int channels : { 1, 2 })
    {
        ov::LevelMatchFilter byRun, bySample;
        byRun.prepare (48000.0);
        bySample.prepare (48000.0);

        double runEnergy = 0.0, sampleEnergy = 0.0;
        for (size_t start = 0; start < left.size(); start += 20)
        {
            const float* run[] { left.data() + start, right.data() + start };
            runEnergy = byRun.addEnergy (run, channels, 20, runEnergy);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 20; ++i)
                {
                    // The sums are compared exactly and floating-point addition depends on order,
                    // so channel 0's 20 samples must all be added before channel 1's.
                    const float y = bySample.process (ch, run[ch][i]);
                    sampleEnergy += (double) y * y;
                }
        }
        EXPECT_EQ (runEnergy, sampleEnergy) << channels << " channels";
        // Two sums that both stayed at zero would pass the comparison above.
        EXPECT_GT (runEnergy, 0.0);
    }
}
