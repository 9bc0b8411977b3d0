#include "engine/core/DelayLine.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The stream delayed by d, zeros before it starts.
std::vector<float> delayed (const std::vector<float>& x, int d)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t n = (size_t) d; n < x.size(); ++n)
        y[n] = x[n - (size_t) d];
    return y;
}

// The stream through a line in runs of the given length, in place or into another buffer.
std::vector<float> throughLine (ov::DelayLine& line, const std::vector<float>& x, int run, int d, bool inPlace)
{
    std::vector<float> y = x, out (x.size());
    for (size_t start = 0; start < x.size(); start += (size_t) run)
    {
        const int n = std::min (run, (int) (x.size() - start));
        line.process (y.data() + start, inPlace ? y.data() + start : out.data() + start, n, d);
    }
    return inPlace ? y : out;
}
} // namespace

TEST (DelayLine, LineOfSizeDPlusOneDelaysByExactlyD)
{
    for (int d : { 0, 1, 7, 64 })
    {
        ov::DelayLine line;
        line.prepare (d + 1);
        for (int n = 0; n < 3 * (d + 1) + 5; ++n)
        {
            float y = (float) (n + 1);
            line.process (&y, &y, 1, d);
            EXPECT_EQ (y, n >= d ? (float) (n + 1 - d) : 0.0f) << "d " << d << " n " << n;
        }
    }
}

TEST (DelayLine, DelayIsLimitedToTheBuffer)
{
    ov::DelayLine line;
    line.prepare (4);
    for (int n = 0; n < 10; ++n)
    {
        float y = (float) (n + 1);
        line.process (&y, &y, 1, 100);
        EXPECT_EQ (y, n >= 3 ? (float) (n - 2) : 0.0f);
    }
    line.reset();
    float y = 5.0f;
    line.process (&y, &y, 1, -3);
    EXPECT_EQ (y, 5.0f);
}

// Runs of any length, in place or not, give the sample-at-a-time stream bit for bit, across the
// ring's wrap and the line's own chunks.
TEST (DelayLine, RunsMatchTheStreamDelayedSampleBySample)
{
    constexpr int size = 100;
    std::vector<float> x (1000);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) ((n * 7919u) % 1009u) / 1009.0f - 0.5f;

    struct Delay { int asked, heard; };
    for (const Delay d : { Delay { 0, 0 }, { 1, 1 }, { 37, 37 }, { size - 1, size - 1 }, { size + 20, size - 1 } })
        for (int run : { 1, 7, 32, ov::DelayLine::chunk + 3, 3 * size })
            for (bool inPlace : { false, true })
            {
                ov::DelayLine line;
                line.prepare (size);
                EXPECT_EQ (throughLine (line, x, run, d.asked, inPlace), delayed (x, d.heard))
                    << "delay " << d.asked << " run " << run << (inPlace ? " in place" : "");
            }

    // A line exactly as long as its delay, as the engine sizes them.
    for (int run : { 7, 32, 250 })
    {
        ov::DelayLine line;
        line.prepare (13 + 1);
        EXPECT_EQ (throughLine (line, x, run, 13, true), delayed (x, 13)) << "run " << run;
    }
}
