/*
 * Checks the house curve at three levels: the stored shelf table, the finished curve in dB, and
 * the amount by which it is applied.
 */
#include "engine/target/HouseCurve.h"
#include "engine/EngineSettings.h"
#include <gtest/gtest.h>

#include <cmath>

TEST (HouseCurve, TableHoldsTheHighShelfOnALogAxis)
{
    ov::EqNode shelf;
    shelf.type = ov::EqNode::highShelf;
    shelf.freqHz = 6250.0f;
    shelf.gainDb = -3.5f;
    shelf.q = 0.75f;

    // Entry i stands for 10 * 3000^(i / 1023) Hz, so the table runs from 10 Hz to 30 kHz and entry
    // 511 lies near 546 Hz.
    for (int i : { 0, 100, 511, 900, 1023 })
        EXPECT_FLOAT_EQ (ov::houseShelfTable[(size_t) i], shelf.responseDb (10.0f * std::pow (3000.0f, (float) i / 1023.0f)));

    EXPECT_NEAR (ov::houseShelfTable.front(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (ov::houseShelfTable.back(), -3.5f, 0.05f);
}

TEST (HouseCurve, LiftsThePresenceAndLowersTheTop)
{
    for (float hz : { 20.0f, 100.0f, 500.0f, 790.0f })
        EXPECT_NEAR (ov::houseCurveDb (hz), 0.0f, 0.05f) << hz;

    for (float hz : { 2000.0f, 2500.0f, 3000.0f })
        EXPECT_NEAR (ov::houseCurveDb (hz), 1.7f, 0.3f) << hz;

    // 40 kHz lies beyond the table's last frequency and must still give the level of the top.
    for (float hz : { 12000.0f, 16000.0f, 20000.0f, 40000.0f })
        EXPECT_NEAR (ov::houseCurveDb (hz), -1.5f, 0.3f) << hz;
}

TEST (HouseCurve, AmountIsFullFromAQuarterInLinearMotionOnly)
{
    EXPECT_EQ (ov::houseAmount (true, 1.0f, 1.0f), 0.0f);
    // The amount is four times the motion, 0.1 giving 0.4, and reaches 1 at 0.25.
    EXPECT_FLOAT_EQ (ov::houseAmount (false, 0.1f, 0.0f), 0.4f);
    EXPECT_FLOAT_EQ (ov::houseAmount (false, (1.0f / 3.0f) * 0.75f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (ov::houseAmount (false, 0.0f, 0.25f), 1.0f);
}
