#include <gtest/gtest.h>
#include "engine/BalanceEngine.h"

TEST (BalanceEngineScaffold, PreparesAtTheHostRate)
{
    ov::BalanceEngine engine;
    engine.prepare (44100.0, 512, 2);
    EXPECT_DOUBLE_EQ (engine.sampleRate, 44100.0);
}
