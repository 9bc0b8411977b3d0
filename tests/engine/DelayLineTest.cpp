/*
 * Feeds a counting ramp through a delay line, so each output value tells its age; zeros come out
 * first.
 */
#include "engine/DelayLine.h"
#include <gtest/gtest.h>

TEST (DelayLine, LineOfSizeDPlusOneDelaysByExactlyD)
{
    for (int d : { 0, 1, 7, 64 })
    {
        ov::DelayLine line;
        line.prepare (d + 1);
        for (int n = 0; n < 3 * (d + 1) + 5; ++n)
        {
            const float y = line.process ((float) (n + 1), d);
            EXPECT_EQ (y, n >= d ? (float) (n + 1 - d) : 0.0f) << "d " << d << " n " << n;
        }
    }
}

TEST (DelayLine, DelayIsLimitedToTheBuffer)
{
    ov::DelayLine line;
    line.prepare (4);
    // Four slots hold a delay of at most 3, so 100 acts as 3 and the first input appears at n = 3.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (line.process ((float) (n + 1), 100), n >= 3 ? (float) (n - 2) : 0.0f);
    line.reset();
    EXPECT_EQ (line.process (5.0f, -3), 5.0f);
}
