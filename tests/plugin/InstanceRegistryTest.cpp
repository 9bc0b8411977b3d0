/*
 * Checks how instances get their numbers and how a number becomes an analysis phase, first on the
 * registry alone and then through processors, which take an index when built and give it back when
 * destroyed.
 */
#include "plugin/InstanceRegistry.h"
#include "plugin/OrvaneProcessor.h"
#include <gtest/gtest.h>

TEST (InstanceRegistry, ReusesTheLowestFreeIndex)
{
    ov::InstanceRegistry registry;
    EXPECT_EQ (registry.acquire(), 0);
    EXPECT_EQ (registry.acquire(), 1);
    EXPECT_EQ (registry.acquire(), 2);

    registry.release (1);
    registry.release (7); // never handed out: ignored
    registry.release (-1);
    EXPECT_EQ (registry.acquire(), 1);
    EXPECT_EQ (registry.acquire(), 3);
    EXPECT_EQ (registry.inUse.size(), 4u);
}

TEST (InstanceRegistry, AnalysisPhasesSpreadByTheGoldenRatio)
{
    const float phases[] { 0.0f, 0.618034f, 0.236068f, 0.854102f, 0.472136f };

    // The phase is the fractional part of index times 0.618034: index 2 gives 1.236068, so
    // 0.236068.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (ov::analysisPhaseForIndex (i), phases[i], 1.0e-6f) << i;
}

TEST (InstanceRegistry, ProcessorsTakeAndFreeTheirIndex)
{
    auto first = std::make_unique<OrvaneProcessor>();
    OrvaneProcessor second, third;
    // Expecting 0 requires that no other processor is alive at this point.
    EXPECT_EQ (first->instanceIndex, 0);
    EXPECT_EQ (second.instanceIndex, 1);
    EXPECT_EQ (third.instanceIndex, 2);
    EXPECT_NEAR (second.engine.analysisPhase, 0.618034f, 1.0e-6f);

    first.reset();
    OrvaneProcessor fourth;
    EXPECT_EQ (fourth.instanceIndex, 0);
    EXPECT_EQ (fourth.engine.analysisPhase, 0.0f);
}
