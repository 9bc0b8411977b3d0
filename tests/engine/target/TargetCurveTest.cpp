/*
 * Exercises free functions that shape and smooth the correction target, using small arrays whose
 * results can be worked out by hand. The curve functions write into buffers the caller has already
 * sized. The two smoothing functions keep no state in these calls: they take the previous value
 * and a time step and return the next value, so the tests loop by feeding the result back in.
 */
#include "engine/target/TargetCurve.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

TEST (TargetCurve, MaskFollowsTheLimitsAndTheCutNodes)
{
    struct Case
    {
        // A cut of 0 stands for no cut node on that side, as the default rows show. A tolerance of
        // 0 asks for the exact value, so the mask must reach 0 and 1 and not merely come close.
        float lowLimit, highLimit, lowCut, highCut, hz, expected, tolerance;
    };

    // Distances are in octaves: 70.7107 Hz is half an octave below 100 Hz and gives 0.5. A third
    // of an octave is a factor of 1.2599, so 126 Hz is just clear of a cut at 100 Hz, and 6349.3
    // Hz just clear of one at 8000 Hz.
    const Case cases[] = {
        // defaults: correction everywhere
        { 20.0f, 20000.0f, 0.0f, 0.0f, 20.0f, 1.0f, 0.0f },
        { 20.0f, 20000.0f, 0.0f, 0.0f, 20000.0f, 1.0f, 0.0f },
        // a low limit fades in over the octave below it
        { 100.0f, 20000.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f },
        { 100.0f, 20000.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.0f },
        { 100.0f, 20000.0f, 0.0f, 0.0f, 70.7107f, 0.5f, 1.0e-3f },
        { 100.0f, 20000.0f, 0.0f, 0.0f, 100.0f, 1.0f, 0.0f },
        // a high limit fades out over the octave above it
        { 20.0f, 5000.0f, 0.0f, 0.0f, 5000.0f, 1.0f, 0.0f },
        { 20.0f, 5000.0f, 0.0f, 0.0f, 7071.07f, 0.5f, 1.0e-3f },
        { 20.0f, 5000.0f, 0.0f, 0.0f, 10000.0f, 0.0f, 0.0f },
        // cut nodes take over a third of an octave inside their frequency
        { 20.0f, 20000.0f, 100.0f, 0.0f, 100.0f, 0.0f, 0.0f },
        { 20.0f, 20000.0f, 100.0f, 0.0f, 126.0f, 1.0f, 0.0f },
        { 20.0f, 20000.0f, 0.0f, 8000.0f, 6349.3f, 1.0f, 1.0e-4f },
        { 20.0f, 20000.0f, 0.0f, 8000.0f, 8000.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const std::array<float, 1> hz { c.hz };
        // Starts outside the mask's range, so an output that was not written cannot pass.
        std::array<float, 1> mask { -1.0f };
        ov::computeCorrectionMask (hz, c.lowLimit, c.highLimit, c.lowCut, c.highCut, mask);
        EXPECT_NEAR (mask[0], c.expected, c.tolerance)
            << c.lowLimit << " " << c.highLimit << " " << c.lowCut << " " << c.highCut << " at " << c.hz;
    }
}

TEST (TargetCurve, ResamplingKeepsTheEndsAndStraightLines)
{
    std::vector<float> in (128), out (40), back (128);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 3.0f * (float) i - 50.0f;

    // Output index l reads input position l x 127 / 39, which maps end to end. For l = 1 that is
    // 3.256, and the line gives -40.23.
    ov::resampleCurve (in, out);
    EXPECT_FLOAT_EQ (out.front(), in.front());
    EXPECT_NEAR (out.back(), in.back(), 1.0e-3f);
    for (size_t l = 0; l < out.size(); ++l)
        EXPECT_NEAR (out[l], 3.0f * (float) l * 127.0f / 39.0f - 50.0f, 1.0e-3f);

    // Going from 40 points back to 128 restores the input because it is a straight line; finer
    // detail would be lost.
    ov::resampleCurve (out, back);
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_NEAR (back[i], in[i], 1.0e-3f);
}

TEST (TargetCurve, PowerMeanLinksTwoChannels)
{
    const std::array<float, 2> a { -20.0f, -300.0f }, b { -20.0f, -300.0f };
    const std::array<float, 1> loud { 0.0f }, silent { -400.0f };
    std::array<float, 2> out {};
    ov::powerMeanDb (a, b, out);
    // This is a mean and not a sum: two equal channels keep their level, where adding the powers
    // would give about -17 dB.
    EXPECT_NEAR (out[0], -20.0f, 1.0e-4f);
    EXPECT_NEAR (out[1], -140.0f, 1.0e-3f); // floored

    std::array<float, 1> half {};
    ov::powerMeanDb (loud, silent, half);
    EXPECT_NEAR (half[0], -3.0103f, 1.0e-3f);
}

TEST (TargetCurve, ProminenceMarksABandAboveItsNeighboursMasking)
{
    constexpr size_t n = 40;
    std::vector<float> levels (n, -40.0f), linear (n), up (n), down (n), prominence (n);
    levels[20] = -10.0f;

    ov::computeProminence (levels, 0.03f, 0.002f, { linear, up, down, prominence });

    EXPECT_FLOAT_EQ (prominence[20], 1.0f);
    EXPECT_LT (prominence[21], 0.01f); // buried under the bump's upward spread
    // Linear holds power, not amplitude: -40 dB becomes 10^-4.
    EXPECT_NEAR (linear[3], 1.0e-4f, 1.0e-9f);
    EXPECT_FLOAT_EQ (up[0], linear[0]);
    EXPECT_FLOAT_EQ (down[n - 1], linear[n - 1]);

    std::vector<float> flat (n, -30.0f);
    // The work buffers still hold the first call's results, so these must not leak into the
    // second.
    ov::computeProminence (flat, 0.03f, 0.002f, { linear, up, down, prominence });
    for (size_t i = 0; i < n; ++i)
        EXPECT_GT (prominence[i], 0.9f); // neighbours spread little at these decays
}

TEST (TargetCurve, AlignedReferenceSitsAtTheWeightedMeanOfTheMusic)
{
    const std::array<float, 3> reference { 0.0f, 2.0f, 4.0f }, level { -30.0f, -20.0f, -40.0f },
        weight { 0.2f, 1.0f, 0.6f };
    std::array<float, 3> aligned {};
    // The fourth argument is the sum of the weights. The music's weighted mean is -50 / 1.8 =
    // -27.78 dB and the reference's is 2.44, so the whole reference moves by -30.22 dB and keeps
    // its shape.
    ov::alignReference (reference, level, weight, 1.8f, aligned);

    float meanLevel = 0.0f, meanAligned = 0.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        meanLevel += weight[i] * level[i] / 1.8f;
        meanAligned += weight[i] * aligned[i] / 1.8f;
    }
    EXPECT_NEAR (meanAligned, meanLevel, 1.0e-4f);
    EXPECT_NEAR (aligned[1] - aligned[0], 2.0f, 1.0e-5f);
}

TEST (TargetCurve, LevelGateOpensSlowlyAndClosesFaster)
{
    constexpr float dt = 0.0213f;
    EXPECT_EQ (ov::nextLevelGate (0.3f, -20.0f, 0.0f), 0.3f);
    EXPECT_EQ (ov::nextLevelGate (0.0f, -80.0f, dt), 0.0f);

    // Both steps start from the middle, so neither is cut short by the ends of the range.
    const auto opened = ov::nextLevelGate (0.5f, -63.0f, dt) - 0.5f;
    const auto closed = 0.5f - ov::nextLevelGate (0.5f, -75.0f, dt);
    EXPECT_GT (opened, 0.0f);
    EXPECT_GT (closed, 2.0f * opened);

    float gate = 0.0f;
    for (int i = 0; i < 500; ++i)
        gate = ov::nextLevelGate (gate, -63.0f, dt);
    EXPECT_NEAR (gate, 1.0f, 1.0e-4f);
    for (int i = 0; i < 500; ++i)
        gate = ov::nextLevelGate (gate, -90.0f, dt);
    EXPECT_LT (gate, 1.0e-6f);
}

TEST (TargetCurve, SideWeightFollowsTheSideLevel)
{
    EXPECT_EQ (ov::nextSideWeight (0.4f, -30.0f, -10.0f, 0.0f), 0.4f);

    float weight = 1.0f;
    for (int i = 0; i < 300; ++i)
        weight = ov::nextSideWeight (weight, -50.0f, -10.0f, 0.0107f);
    // At a tenth of the distance per step, 300 steps leave about 2 x 10^-14 of the start value,
    // far below this bound.
    EXPECT_LT (weight, 1.0e-6f);

    for (int i = 0; i < 300; ++i)
        weight = ov::nextSideWeight (weight, -30.0f, -10.0f, 0.0107f);
    EXPECT_NEAR (weight, 1.0f, 1.0e-5f);

    // one 10.67 ms frame closes a tenth of the distance
    EXPECT_NEAR (ov::nextSideWeight (0.0f, -30.0f, -10.0f, 0.010666667f), 0.1f, 1.0e-6f);
}
