/*
 * Compares the dB response of single EQ nodes and of a node set with known values. A node answers
 * for itself with responseDb; the set adds up the switched-on nodes whose channel acts on the
 * asked kind, and getCutRange picks the narrowest range left by the cuts under the same rule.
 * Channel 0 acts on every kind tested, channel 1 on kind 1 and channel 2 on kind 2.
 */
#include "engine/EngineSettings.h"
#include <gtest/gtest.h>

#include <cmath>

namespace
{
ov::EqNode makeNode (int type, float hz, float gainDb, float q, int channel = 0)
{
    // The node stays switched on, as EqNode starts out that way.
    ov::EqNode node;
    node.type = type;
    node.freqHz = hz;
    node.gainDb = gainDb;
    node.q = q;
    node.channel = channel;
    return node;
}
} // namespace

TEST (EqNodeResponse, MatchesTheNodeShapesAtTheirLandmarks)
{
    struct Case
    {
        ov::EqNode node;
        float hz;
        float expectedDb;
        float tolerance;
    };

    // The cuts are second order: at half its corner, a low cut lets through 0.0625 / 1.0625 of the
    // power, or -12.3 dB. Three decades below the corner that law would give -120 dB, but the
    // response stops at exactly -48 dB.
    const Case cases[] = {
        { makeNode (ov::EqNode::bell, 1000.0f, 6.0f, 1.0f), 1000.0f, 6.0f, 1.0e-4f },
        { makeNode (ov::EqNode::bell, 1000.0f, -9.0f, 4.0f), 1000.0f, -9.0f, 1.0e-4f },
        { makeNode (ov::EqNode::bell, 1000.0f, 6.0f, 1.0f), 20.0f, 0.0f, 0.01f },
        { makeNode (ov::EqNode::lowShelf, 1000.0f, 6.0f, 0.7f), 10.0f, 6.0f, 0.01f },
        { makeNode (ov::EqNode::lowShelf, 1000.0f, 6.0f, 0.7f), 20000.0f, 0.0f, 0.01f },
        { makeNode (ov::EqNode::highShelf, 1000.0f, -4.0f, 0.7f), 20.0f, 0.0f, 0.01f },
        { makeNode (ov::EqNode::highShelf, 1000.0f, -4.0f, 0.7f), 20000.0f, -4.0f, 0.02f },
        { makeNode (ov::EqNode::lowCut, 100.0f, 0.0f, 0.7071f), 100.0f, -3.0103f, 1.0e-3f },
        { makeNode (ov::EqNode::lowCut, 100.0f, 0.0f, 0.7071f), 50.0f, -12.3f, 0.1f },
        { makeNode (ov::EqNode::lowCut, 1000.0f, 0.0f, 0.7071f), 1.0f, -48.0f, 0.0f },
        { makeNode (ov::EqNode::highCut, 8000.0f, 0.0f, 0.7071f), 8000.0f, -3.0103f, 1.0e-3f },
        { makeNode (ov::EqNode::highCut, 8000.0f, 12.0f, 0.7071f), 100.0f, 0.0f, 1.0e-3f },
        { makeNode (ov::EqNode::highCut, 20.0f, 0.0f, 0.7071f), 20000.0f, -48.0f, 0.0f },
        // no gain, no bell; an unknown type does nothing
        { makeNode (ov::EqNode::bell, 1000.0f, 0.00005f, 1.0f), 1000.0f, 0.0f, 0.0f },
        { makeNode (7, 1000.0f, 6.0f, 1.0f), 1000.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.node.responseDb (c.hz), c.expectedDb, c.tolerance)
            << "type " << c.node.type << " at " << c.hz << " Hz";
}

TEST (EqNodeResponse, SwitchedOffNodeGivesNothingAndQIsFloored)
{
    auto node = makeNode (ov::EqNode::bell, 1000.0f, 6.0f, 1.0f);
    node.on = false;
    EXPECT_EQ (node.responseDb (1000.0f), 0.0f);

    const auto zeroQ = makeNode (ov::EqNode::bell, 1000.0f, 6.0f, 0.0f);
    // A Q of 0 acts as 0.05. The check is made at 700 Hz because the gain at the centre is 6 dB
    // for any Q.
    const auto floorQ = makeNode (ov::EqNode::bell, 1000.0f, 6.0f, 0.05f);
    EXPECT_FLOAT_EQ (zeroQ.responseDb (700.0f), floorQ.responseDb (700.0f));
    EXPECT_TRUE (std::isfinite (makeNode (ov::EqNode::lowCut, 0.0f, 0.0f, 0.7f).responseDb (0.0f)));
}

TEST (EqNodeSet, SumsOnlyTheNodesActingOnAKind)
{
    ov::EqNodeSet nodes {};
    // Nodes start switched on, so those the test does not use are silenced first.
    for (auto& n : nodes)
        n.on = false;

    nodes[0] = makeNode (ov::EqNode::bell, 1000.0f, 3.0f, 1.0f, 0);
    nodes[1] = makeNode (ov::EqNode::bell, 1000.0f, 4.0f, 1.0f, 1);
    nodes[2] = makeNode (ov::EqNode::bell, 1000.0f, 5.0f, 1.0f, 2);

    EXPECT_NEAR (nodes.responseDb (0, 1000.0f), 3.0f, 1.0e-4f);
    EXPECT_NEAR (nodes.responseDb (1, 1000.0f), 7.0f, 1.0e-4f);
    EXPECT_NEAR (nodes.responseDb (2, 1000.0f), 8.0f, 1.0e-4f);
}

TEST (EqNodeSet, CutRangeIsTheHighestLowCutAndTheLowestHighCut)
{
    ov::EqNodeSet nodes {};
    for (auto& n : nodes)
        n.on = false;

    // Starting at -1 shows that the call itself writes 0, its sign for no cut on that side.
    float lo = -1.0f, hi = -1.0f;
    nodes.getCutRange (0, lo, hi);
    EXPECT_EQ (lo, 0.0f);
    EXPECT_EQ (hi, 0.0f);

    nodes[0] = makeNode (ov::EqNode::lowCut, 80.0f, 0.0f, 0.7f, 0);
    nodes[1] = makeNode (ov::EqNode::lowCut, 150.0f, 0.0f, 0.7f, 0);
    nodes[2] = makeNode (ov::EqNode::highCut, 12000.0f, 0.0f, 0.7f, 0);
    nodes[3] = makeNode (ov::EqNode::highCut, 9000.0f, 0.0f, 0.7f, 0);
    nodes[4] = makeNode (ov::EqNode::lowCut, 400.0f, 0.0f, 0.7f, 2); // side only
    nodes[5] = makeNode (ov::EqNode::highCut, 5000.0f, 0.0f, 0.7f, 1); // mid only
    nodes[5].on = true;

    nodes.getCutRange (0, lo, hi);
    EXPECT_EQ (lo, 150.0f);
    EXPECT_EQ (hi, 9000.0f);

    nodes.getCutRange (1, lo, hi);
    EXPECT_EQ (lo, 150.0f);
    EXPECT_EQ (hi, 5000.0f);

    // The side kind sees the shared cuts and its own 400 Hz low cut: the highest low cut is 400,
    // the lowest high cut 9000, as the 5000 Hz one acts on mid only.
    nodes.getCutRange (2, lo, hi);
    EXPECT_EQ (lo, 400.0f);
    EXPECT_EQ (hi, 9000.0f);

    nodes[4].on = false;
    nodes.getCutRange (2, lo, hi);
    EXPECT_EQ (lo, 150.0f);
}
