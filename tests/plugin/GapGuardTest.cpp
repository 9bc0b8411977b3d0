/*
 * Checks a pause detector against a clock moved by hand. FakeClockGuard swaps the guard's tick
 * source for fakeCounter, the tests move fakeNow with advanceSeconds, and followsPause or arm and
 * apply show the result. The clock is one global that goes back to 1000 whenever a guard is built,
 * so a guard has to exist before time is advanced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/GapGuard.h"

namespace
{
int64_t fakeNow = 0;

int64_t fakeCounter()
{
    return fakeNow;
}

void advanceSeconds (double seconds)
{
    fakeNow += (int64_t) std::llround (seconds * GapGuard::performanceCounterFrequency());
}

struct FakeClockGuard : GapGuard
{
    FakeClockGuard()
    {
        ticks = &fakeCounter;
        fakeNow = 1000;
    }
};
} // namespace

// The threshold is the longer of four blocks and 0.1 s. At 48 kHz four blocks of 512 last 0.043 s,
// so 0.1 s decides; four of 4096 last 0.341 s, so a pause of 0.3 s is still normal.
TEST (GapGuard, OnlyAPauseLongerThanFourBlocksOrATenthOfASecondCounts)
{
    struct Case
    {
        const char* name;
        bool realtime;
        int blockSize;
        double pauseSeconds;
        bool expected;
    };
    const Case cases[] = {
        { "0.5 s stall", true, 512, 0.5, true },
        { "just under 0.1 s", true, 512, 0.099, false },
        { "four long blocks", true, 4096, 0.3, false }, // 4 x 4096 / 48000 = 0.341 s
        { "beyond four long blocks", true, 4096, 0.35, true },
        { "offline rendering", false, 512, 5.0, false },
    };

    for (const auto& c : cases)
    {
        FakeClockGuard guard;
        EXPECT_FALSE (guard.followsPause (c.realtime, c.blockSize, 48000.0)) << "first block: " << c.name;
        advanceSeconds (c.pauseSeconds);
        EXPECT_EQ (guard.followsPause (c.realtime, c.blockSize, 48000.0), c.expected) << c.name;
    }
}

TEST (GapGuard, FirstBlockAfterClearNeverCounts)
{
    FakeClockGuard guard;
    guard.followsPause (true, 512, 48000.0);
    guard.clear();
    advanceSeconds (10.0);
    EXPECT_FALSE (guard.followsPause (true, 512, 48000.0));
}

TEST (GapGuard, SilencesTheLatencyThenFadesInAlongASmoothstep)
{
    // Standard at 48 kHz: 192 samples of latency, a 960-sample fade.
    FakeClockGuard guard;
    guard.arm (192, 48000.0);
    ASSERT_EQ (guard.fadeLength, 960);

    const int n = 1400;
    std::vector<float> processed ((size_t) n, 1.0f);
    // Split across host blocks: the counters carry over.
    for (int at = 0; at < n; at += 100)
    {
        float* out[1] = { processed.data() + at };
        guard.apply (out, 1, std::min (100, n - at));
    }

    for (int i = 0; i < 192; ++i)
        ASSERT_EQ (processed[(size_t) i], 0.0f) << i;

    for (int k = 1; k <= 960; ++k)
    {
        // k = 1 falls on sample 192, the first after the silence, and k = 960 on sample 1151 with
        // gain 1. Halfway, x = 0.5 gives a gain of 0.5.
        const float x = (float) k / 960.0f;
        ASSERT_NEAR (processed[(size_t) (191 + k)], x * x * (3.0f - 2.0f * x), 1.0e-6) << k;
    }

    for (int i = 192 + 960; i < n; ++i)
        ASSERT_EQ (processed[(size_t) i], 1.0f) << "processed once the fade ends: " << i;
    EXPECT_FALSE (guard.isArmed());
}

TEST (GapGuard, ZeroLatencyArmsNothing)
{
    FakeClockGuard guard;
    guard.arm (0, 48000.0);
    EXPECT_FALSE (guard.isArmed());
}

TEST (GapGuard, FadeLengthRoundsHalvesToEven)
{
    FakeClockGuard guard;
    // The fade lasts 0.02 s. Rounding halves up would give 441 here, so this row tells the two
    // roundings apart; 441.5 gives 442 either way.
    guard.arm (1, 22025.0); // 440.5 samples
    EXPECT_EQ (guard.fadeLength, 440);
    guard.arm (1, 22075.0); // 441.5
    EXPECT_EQ (guard.fadeLength, 442);
}
