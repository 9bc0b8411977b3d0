/*
 * Checks the two ways of compensating a loudness change. The musical way turns a loudness increase
 * directly into a gain, with mid and side increases first mixed by power. The linear way sums band
 * levels into a goal and then glides a make-up value towards it, with a held level deciding
 * whether the signal is loud enough to follow.
 */
#include "engine/correction/MakeupGain.h"
#include "engine/target/HouseCurve.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (MakeupGain, MusicalTakesBackTheLoudnessIncrease)
{
    EXPECT_FLOAT_EQ (ov::musicalMakeupGain (0.0f), 1.0f);
    // The gain is 10^(-increase / 20), so +6 dB gives about 0.501 and -6 dB about 1.995.
    EXPECT_NEAR (ov::musicalMakeupGain (6.0f), std::pow (10.0f, -0.3f), 1.0e-6f);
    EXPECT_NEAR (ov::musicalMakeupGain (-6.0f), std::pow (10.0f, 0.3f), 1.0e-5f);
    // The formula alone would give 0.00001 here, but the result is cut off to an exact zero.
    EXPECT_EQ (ov::musicalMakeupGain (100.0f), 0.0f);
}

TEST (MakeupGain, MidAndSideIncreasesMixByPower)
{
    EXPECT_NEAR (ov::powerMixedLoudnessIncrease (3.0f, 3.0f, 1.0f, -20.0f, -20.0f), 3.0f, 1.0e-5f);
    // A side at -200 dB carries no weight, so the mid's 3 dB decides.
    EXPECT_NEAR (ov::powerMixedLoudnessIncrease (3.0f, 9.0f, 1.0f, -10.0f, -200.0f), 3.0f, 1.0e-4f);
    EXPECT_NEAR (ov::powerMixedLoudnessIncrease (3.0f, 9.0f, 0.0f, -200.0f, -10.0f), 0.0f, 1.0e-4f);
    // With practically no power in either channel the result is a defined 0 dB.
    EXPECT_EQ (ov::powerMixedLoudnessIncrease (3.0f, 9.0f, 1.0f, -400.0f, -400.0f), 0.0f);
}

TEST (MakeupGain, LinearGoalEqualsTheLoudnessAndSkipsTheExtremeBands)
{
    const std::vector<float> hz { 40.0f, 100.0f, 1000.0f, 5000.0f, 18000.0f }, level (5, -20.0f);
    // The outer bands carry 30 dB as bait: a plain power mean over all five would put the goal
    // near -26 dB instead of -4 dB.
    const std::vector<float> correction { 30.0f, 4.0f, 4.0f, 4.0f, 30.0f };

    ov::LoudnessSums sums;
    sums.add (hz, level, correction, 0.0f, 1.0f);
    EXPECT_NEAR (sums.goalDb(), -4.0f, 1.0e-4f);

    ov::LoudnessSums weighted;
    weighted.add (hz, level, correction, 0.0f, 0.5f);
    EXPECT_NEAR (weighted.goalDb(), -2.0f, 1.0e-4f);

    ov::LoudnessSums house;
    house.add (hz, level, std::vector<float> (5, 0.0f), 1.0f, 1.0f);
    const auto h = (ov::houseCurveDb (100.0f) + ov::houseCurveDb (1000.0f) + ov::houseCurveDb (5000.0f)) / 3.0f;
    EXPECT_NEAR (house.goalDb(), -h, 0.05f);

    EXPECT_EQ (ov::LoudnessSums {}.goalDb(), 0.0f);
}

TEST (MakeupGain, LinearMakeupSettlesAndHoldsThroughPauses)
{
    float makeupDb = 0.0f, hold = -200.0f;
    constexpr float dt = 0.0213f;
    // 2000 steps of 21.3 ms are 42.6 s, or about 28 time constants.
    for (int i = 0; i < 2000; ++i)
        ov::updateLinearMakeup (makeupDb, hold, 20.0f, -20.0f, dt);
    EXPECT_NEAR (makeupDb, 20.0f, 1.0e-3f);
    // The update itself does not limit the make-up; the clamp is applied to the value it leaves.
    EXPECT_FLOAT_EQ (std::clamp (makeupDb, -ov::maxLinearMakeupDb, ov::maxLinearMakeupDb), 12.0f);

    // One 1.5 s time constant.
    makeupDb = 0.0f;
    for (int i = 0; i < 100; ++i)
        ov::updateLinearMakeup (makeupDb, hold, 6.0f, -20.0f, 0.015f);
    EXPECT_NEAR (makeupDb, 6.0f * (1.0f - std::exp (-1.0f)), 1.0e-3f);

    // More than 30 dB below the held level the make-up stays put; the hold falls 3 dB/s.
    const auto held = makeupDb;
    // The level is 40 dB below the held -20 dB, so only the hold moves, to about -20.064 dB.
    ov::updateLinearMakeup (makeupDb, hold, -6.0f, -60.0f, dt);
    EXPECT_EQ (makeupDb, held);
    EXPECT_NEAR (hold, -20.0f - 3.0f * dt, 1.0e-5f);
}
