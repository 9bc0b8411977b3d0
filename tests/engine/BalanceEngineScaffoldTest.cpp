/*
 * Checks that preparing an engine stores the host's sample rate unrounded.
 */
#include "engine/BalanceEngine.h"
#include <gtest/gtest.h>

TEST (BalanceEngineScaffold, PreparesAtTheHostRate)
{
    ov::BalanceEngine engine;
    engine.prepare (44100.0, 512, 2);
    EXPECT_DOUBLE_EQ (engine.sampleRate, 44100.0);
}
