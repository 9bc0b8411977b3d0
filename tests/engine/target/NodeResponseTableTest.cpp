/*
 * Checks that one NodeResponseTable, asked again and again while nodes and kind change, gives
 * exactly what the nodes compute directly.
 */
#include "engine/target/NodeResponseTable.h"
#include <gtest/gtest.h>

#include <vector>

// The table must never hand out the responses of nodes or a channel kind it was last asked about.
TEST (NodeResponseTable, FollowsEveryChangeOfTheNodesAndTheKind)
{
    const std::vector<float> hz { 50.0f, 400.0f, 1000.0f, 6000.0f };
    ov::NodeResponseTable table;
    table.prepare (hz);

    ov::EqNodeSet nodes {};
    nodes[2].freqHz = 1000.0f;
    nodes[2].gainDb = 6.0f;
    nodes[4].type = ov::EqNode::lowCut;
    nodes[4].freqHz = 100.0f;
    nodes[4].channel = 2;

    const auto expectResponses = [&] (int kind)
    {
        // The same table serves every call, so an outdated answer from the call before would show
        // here.
        const auto got = table.responsesDb (nodes, kind);
        ASSERT_EQ (got.size(), hz.size());
        for (size_t i = 0; i < hz.size(); ++i)
            EXPECT_EQ (got[i], nodes.responseDb (kind, hz[i])) << "kind " << kind << " at " << hz[i] << " Hz";
    };

    expectResponses (0);
    expectResponses (2);
    // Changes gain, on state and channel one at a time, so each must be noticed by itself.
    nodes[2].gainDb = -3.0f;
    expectResponses (2);
    nodes[4].on = false;
    expectResponses (2);
    nodes[2].channel = 1;
    expectResponses (1);
    expectResponses (0);
}
