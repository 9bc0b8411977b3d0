/*
 * Checks the curve drawn for the correction: the weighted correction, plus the node responses,
 * plus the make-up. The tests build a 128-band grid, take the node responses at its band centres
 * and pass them in through a CorrectionDisplaySource. The display code gets finished responses and
 * not the nodes, so they are computed and assigned again after each node change. The reference
 * difference stays at zero throughout.
 */
#include "engine/correction/DisplayCurves.h"
#include "engine/analysis/BandGrid.h"
#include "engine/EngineSettings.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
ov::EqNodeSet silentNodes()
{
    // Nodes are switched off one by one, so the result does not depend on their default state.
    ov::EqNodeSet nodes {};
    for (auto& n : nodes)
        n.on = false;
    return nodes;
}

// The responses the engine hands the display, for the given nodes and channel kind.
std::vector<float> nodeResponses (const ov::BandGrid& grid, const ov::EqNodeSet& nodes, int kind)
{
    std::vector<float> db;
    for (float hz : grid.centreHz)
        db.push_back (nodes.responseDb (kind, hz));
    return db;
}
} // namespace

TEST (DisplayCurves, CorrectionCurveShowsCorrectionNodesAndMakeup)
{
    ov::BandGrid grid;
    grid.prepare (48000.0, 8192, 128);
    const std::vector<float> rd (128, 0.0f), noCorrection (40, 0.0f);
    // Starting at -1 dB shows that all 128 points are written, since a skipped one would fail the
    // check for zero.
    std::vector<float> display (128, -1.0f);

    ov::CorrectionDisplaySource source;
    source.referenceDifference = rd;

    auto nodes = silentNodes();
    auto responses = nodeResponses (grid, nodes, 0);
    source.nodeResponseDb = responses;
    ov::writeCorrectionDisplay (noCorrection, grid, source, display);
    EXPECT_TRUE (std::all_of (display.begin(), display.end(), [] (float v)
                              { return v == 0.0f; }));

    // a +6 dB bell on a display point raises the curve by 6 dB there
    nodes[1].on = true;
    // Placing the bell exactly on a band centre lets its peak be read without interpolation: 6 dB
    // plus 3 dB of make-up gives 9 dB at point 70. Point 0 lies far down the skirt and shows the
    // make-up alone.
    nodes[1].freqHz = grid.centreHz[70];
    nodes[1].gainDb = 6.0f;
    nodes[1].q = 1.0f;
    source.makeupDb = 3.0f;
    responses = nodeResponses (grid, nodes, 0);
    source.nodeResponseDb = responses;
    ov::writeCorrectionDisplay (noCorrection, grid, source, display);
    EXPECT_NEAR (display[70], 9.0f, 1.0e-4f);
    EXPECT_NEAR (display[0], 3.0f, 1.0e-3f);

    // a side node is not drawn on the mid curve; the side curve carries it
    nodes[1].channel = 2;
    responses = nodeResponses (grid, nodes, 1);
    source.nodeResponseDb = responses;
    ov::writeCorrectionDisplay (noCorrection, grid, source, display);
    EXPECT_NEAR (display[70], 3.0f, 1.0e-4f);
    responses = nodeResponses (grid, nodes, 2);
    source.nodeResponseDb = responses;
    ov::writeCorrectionDisplay (noCorrection, grid, source, display);
    EXPECT_NEAR (display[70], 9.0f, 1.0e-4f);
}

TEST (DisplayCurves, CorrectionIsWeightedBeforeTheMakeupIsAdded)
{
    ov::BandGrid grid;
    grid.prepare (48000.0, 8192, 128);
    // With one constant value, spreading 40 corrections over 128 points cannot alter the result.
    const std::vector<float> rd (128, 0.0f), correction (40, 4.0f);
    std::vector<float> display (128);

    ov::CorrectionDisplaySource source;
    source.referenceDifference = rd;
    source.weight = 0.5f;
    source.makeupDb = -1.0f;
    const auto responses = nodeResponses (grid, silentNodes(), 0);
    source.nodeResponseDb = responses;
    ov::writeCorrectionDisplay (correction, grid, source, display);

    // The expected value is 4 * 0.5 - 1 = 1 dB. If the weight also scaled the make-up, it would be
    // 1.5 dB.
    for (size_t i = 0; i < display.size(); ++i)
        EXPECT_NEAR (display[i], 4.0f * 0.5f - 1.0f, 1.0e-4f) << i;
}
