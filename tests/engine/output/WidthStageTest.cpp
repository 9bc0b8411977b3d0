/*
 * Checks ov::WidthStage, which scales the side of a stereo pair in place and leaves the mid alone.
 * widen builds left and right from a given mid and side and runs them through a stage whose width
 * has settled, and sideOf takes the side back out of the result. The other tests drive the stage
 * directly, to see its filter state and its width ramp.
 */
#include <gtest/gtest.h>

#include "../TestSignals.h"
#include "engine/output/WidthStage.h"

namespace
{
using namespace testsignals;
constexpr double rate = 48000.0;

struct StereoRun
{
    std::vector<float> left, right;
};

// Runs the stage at a settled width over a signal of the given mid and side.
StereoRun widen (float width, const std::vector<float>& mid, const std::vector<float>& side)
{
    ov::WidthStage stage;
    stage.prepare (rate);
    stage.setWidth (width);
    // 4800 zeros are 100 ms, longer than the 30 ms width ramp, so the signal meets the final width
    // from its first sample. Silence also keeps audio out of the filter before the measurement.
    std::vector<float> settleL (4800, 0.0f), settleR (4800, 0.0f);
    stage.process (settleL.data(), settleR.data(), 4800);

    StereoRun out { mid, mid };
    // Mid and side must have the same length, since side is read at every index of mid.
    for (size_t n = 0; n < mid.size(); ++n)
    {
        out.left[n] = mid[n] + side[n];
        out.right[n] = mid[n] - side[n];
    }
    for (size_t start = 0; start < mid.size(); start += 32)
        stage.process (out.left.data() + start, out.right.data() + start, (int) std::min<size_t> (32, mid.size() - start));
    return out;
}

std::vector<float> sideOf (const StereoRun& run)
{
    std::vector<float> s (run.left.size());
    // Left is mid + side and right is mid - side, so half their difference is the side.
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = (run.left[n] - run.right[n]) * 0.5f;
    return s;
}
} // namespace

TEST (WidthStage, FullWidthLeavesTheAudioUntouchedBitForBit)
{
    const auto left = noise (0.3f, 4096, 1), right = noise (0.3f, 4096, 2);
    auto l = left, r = right;
    ov::WidthStage stage;
    stage.prepare (rate);
    stage.setWidth (1.0f);
    stage.process (l.data(), r.data(), 4096);
    EXPECT_EQ (l, left);
    EXPECT_EQ (r, right);
    // The filter state moves even at a width that changes nothing, so a later change of width does
    // not start from a filter that stood still.
    EXPECT_NE (stage.widthS1, 0.0f) << "the filter keeps running";
}

TEST (WidthStage, ZeroWidthIsMono)
{
    const auto run = widen (0.0f, noise (0.3f, 2048, 3), noise (0.3f, 2048, 4));
    for (size_t n = 0; n < run.left.size(); ++n)
        ASSERT_EQ (run.left[n], run.right[n]);
}

TEST (WidthStage, DoubleWidthRaisesOnlyTheSideAboveAbout900Hz)
{
    struct Case
    {
        double hz, minDb, maxDb;
    };
    // Doubling is 6.02 dB, which the 12 kHz limits enclose, while at 50 Hz the side may rise by
    // 0.3 dB at most.
    for (auto c : { Case { 50.0, 0.0, 0.3 }, Case { 200.0, 0.0, 1.0 }, Case { 5000.0, 5.5, 6.2 }, Case { 12000.0, 5.8, 6.1 } })
    {
        const auto side = sine (c.hz, rate, 0.25f, 9600);
        // The mid has another frequency than the side, 6850 Hz against 5000 Hz, so the two can be
        // told apart in the result.
        const auto mid = sine (c.hz * 1.37, rate, 0.25f, 9600);
        const auto run = widen (2.0f, mid, side);
        const double gainDb = gainToDb (magnitudeAt (sideOf (run), c.hz, rate, 4800) / magnitudeAt (side, c.hz, rate, 4800));
        EXPECT_GE (gainDb, c.minDb) << c.hz;
        EXPECT_LE (gainDb, c.maxDb) << c.hz;
        for (size_t n = 0; n < mid.size(); ++n)
            ASSERT_NEAR ((run.left[n] + run.right[n]) * 0.5f, mid[n], 1e-6f) << "the mid stays as it was";
    }
}

TEST (WidthStage, WidthTargetsAreClampedAndRamped)
{
    ov::WidthStage stage;
    stage.prepare (rate);
    stage.setWidth (3.0f);
    EXPECT_FLOAT_EQ (stage.widthAmount.getTargetValue(), 2.0f);
    stage.setWidth (-1.0f);
    EXPECT_FLOAT_EQ (stage.widthAmount.getTargetValue(), 0.0f);
    // One sample short of the 1440 that 30 ms take at 48 kHz, so the single sample processed next
    // has to end the ramp.
    std::vector<float> l (1439, 0.0f), r (1439, 0.0f);
    stage.process (l.data(), r.data(), 1439);
    EXPECT_TRUE (stage.widthAmount.isSmoothing());
    stage.process (l.data(), r.data(), 1);
    EXPECT_FALSE (stage.widthAmount.isSmoothing()) << "30 ms at 48 kHz";
}
