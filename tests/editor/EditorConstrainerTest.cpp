/*
 * Checks the constrainer in whole pixels, first through checkBounds as a drag would use it and
 * then through the limits a host can query. Each case gets a constrainer of its own, so no width
 * limit carries over.
 */
#include <gtest/gtest.h>
#include "editor/EditorConstrainer.h"

// The corner resizer and the window's own resizing go through checkBounds: exact sizes, the
// undragged edge kept, the limit held.
TEST (EditorConstrainer, DraggedSizesKeepTheRuleAndTheFixedEdge)
{
    struct Case
    {
        juce::Rectangle<int> previous, requested;
        bool top, left, bottom, right;
        int limit;
        juce::Rectangle<int> expected;
    };
    // Heights are 19/32 of the width, rounded down. In the fifth case 1288 gives 764, and the
    // bottom edge stays at 200 + 846 = 1046, so y becomes 282. In the last, 688 is raised to 800
    // and the right edge stays at 1588, so x becomes 788.
    const Case cases[] = {
        { { 10, 20, 1088, 646 }, { 10, 20, 1300, 771 }, false, false, true, true, 2560, { 10, 20, 1300, 771 } },
        { { 10, 20, 1088, 646 }, { 10, 20, 1300, 771 }, false, false, false, false, 2560, { 10, 20, 1300, 771 } },
        { { 10, 20, 1088, 646 }, { 10, 20, 1700, 1000 }, false, false, true, true, 1118, { 10, 20, 1118, 663 } },
        { { 10, 20, 1088, 646 }, { 10, 20, 1088, 700 }, false, false, true, false, 2560, { 10, 20, 1179, 700 } },
        { { 500, 400, 1088, 646 }, { 300, 200, 1288, 846 }, true, true, false, false, 2560, { 300, 282, 1288, 764 } },
        { { 500, 400, 1088, 646 }, { 900, 400, 688, 646 }, false, true, false, false, 2560, { 788, 400, 800, 475 } },
    };
    for (const auto& c : cases)
    {
        ov::EditorConstrainer constrainer;
        constrainer.setWidthLimit (c.limit);
        auto bounds = c.requested;
        constrainer.checkBounds (bounds, c.previous, {}, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ (bounds, c.expected) << c.requested.toString();
    }
}

TEST (EditorConstrainer, HostsSeeLimitsButNoFloatingPointAspect)
{
    ov::EditorConstrainer constrainer;
    constrainer.setWidthLimit (1118);
    EXPECT_EQ (constrainer.getMaximumWidth(), 1118);
    EXPECT_EQ (constrainer.getMaximumHeight(), 663);
    EXPECT_EQ (constrainer.getMinimumWidth(), 800);
    EXPECT_EQ (constrainer.getMinimumHeight(), 475);
    // 0 is JUCE's value for no fixed ratio.
    EXPECT_EQ (constrainer.getFixedAspectRatio(), 0.0);
}
