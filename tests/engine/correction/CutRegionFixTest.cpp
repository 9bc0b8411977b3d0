/*
 * Checks how large bell gains near a low cut are corrected in place, and when an earlier result
 * may be reused. Each test calls fixCutRegion with a node set, a chain index and 96 band gains.
 * The call keeps its state in two objects: the CutCache tells which bands the cut affects, the
 * SlotCache holds the gains last seen and whether any were fixed. Repeated calls on the same pair
 * show the reuse.
 */
#include "engine/correction/CutRegionFix.h"
#include "engine/analysis/BandGrid.h"
#include "engine/correction/BandInteractionSolver.h"
#include "engine/correction/CorrectionFinish.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The filter grid with its band-interaction solver, as the engine prepares them.
struct Tables
{
    ov::BandGrid grid;
    ov::BandInteractionSolver solver;

    Tables()
    {
        // The grid has to be prepared first, because the solver is built from it.
        grid.prepare (48000.0, 2048, 96);
        solver.build (48000.0, grid);
    }
};

ov::EqNodeSet nodesWithLowCut (float hz, int channel)
{
    ov::EqNodeSet nodes {};
    for (auto& n : nodes)
        n.on = false;
    nodes[2].on = true;
    nodes[2].type = ov::EqNode::lowCut;
    nodes[2].freqHz = hz;
    nodes[2].q = 0.7071f;
    nodes[2].channel = channel;
    return nodes;
}
} // namespace

TEST (CutRegionFix, WithoutCutNodesTheMatrixGainsStand)
{
    const Tables t;
    ov::CutCache cut;
    ov::SlotCache slot;
    // Set beforehand, so that the check after the call proves the slot was really cleared.
    slot.valid = true;
    std::vector<float> gains (96, 12.0f);

    // a Mid low cut does not act on the L/R chain
    ov::fixCutRegion (nodesWithLowCut (300.0f, 1), 0, t.grid.centreHz, t.solver, cut, slot, gains);
    EXPECT_TRUE (cut.valid);
    EXPECT_FALSE (cut.active);
    EXPECT_FALSE (slot.valid);
    for (auto g : gains)
        EXPECT_EQ (g, 12.0f);
}

TEST (CutRegionFix, LargeGainsInsideTheRegionAreCorrectedAndStayInRange)
{
    const Tables t;
    ov::CutCache cut;
    ov::SlotCache slot;
    std::vector<float> gains (96, 2.0f);
    // Bands below 150 Hz get -36 dB and the rest keep 2 dB, which puts the large gains well inside
    // the region of a 200 Hz cut.
    for (size_t b = 0; t.grid.centreHz[b] < 150.0f; ++b)
        gains[b] = -36.0f;

    const auto before = gains;
    ov::fixCutRegion (nodesWithLowCut (200.0f, 0), 1, t.grid.centreHz, t.solver, cut, slot, gains);

    EXPECT_TRUE (cut.active);
    EXPECT_TRUE (cut.inRegion[0]);
    EXPECT_FALSE (cut.inRegion[60]);
    EXPECT_TRUE (slot.valid);
    EXPECT_TRUE (slot.anyFixed);
    EXPECT_NE (gains, before);
    for (auto g : gains)
    {
        EXPECT_LE (g, ov::maxBellGainDb);
        EXPECT_GE (g, -ov::maxBellGainDb);
    }

    // The same gains again, or gains moved by less than 0.05 dB, reuse the stored fix.
    auto again = before;
    again[0] += 0.04f;
    ov::fixCutRegion (nodesWithLowCut (200.0f, 0), 1, t.grid.centreHz, t.solver, cut, slot, again);
    // The snapshot still holds -36 dB and not -35.96 dB, so the second call did not compute a new
    // fix.
    EXPECT_EQ (slot.gainSnapshot[0], before[0]);
    EXPECT_NEAR (again[5], gains[5], 1.0e-6f);

    // A moved cut node rebuilds the region.
    auto moved = before;
    ov::fixCutRegion (nodesWithLowCut (60.0f, 0), 1, t.grid.centreHz, t.solver, cut, slot, moved);
    // Node 2 is the one switched on, and its frequency sits at index 10 of the key.
    EXPECT_EQ (cut.nodeKey[10], 60.0f);
    EXPECT_FALSE (cut.inRegion[20]);
}

TEST (CutRegionFix, SmallGainsNeedNoFix)
{
    const Tables t;
    ov::CutCache cut;
    ov::SlotCache slot;
    std::vector<float> gains (96, 3.9f);
    ov::fixCutRegion (nodesWithLowCut (200.0f, 0), 0, t.grid.centreHz, t.solver, cut, slot, gains);
    // A valid slot without fixed bands means the gains were examined and could stay.
    EXPECT_TRUE (slot.valid);
    EXPECT_FALSE (slot.anyFixed);
    for (auto g : gains)
        EXPECT_EQ (g, 3.9f);
}
