#include "editor/webview/PageEdge.h"
#include <gtest/gtest.h>

#include <cmath>

using ovweb::pageEdge;

namespace
{
// The embedded window's size in window pixels for a size in the editor's units: JUCE rounds up.
int windowPixels (int units, double scale) { return (int) std::ceil (units * scale); }
} // namespace

// A host's window past the editor's size times the scale by less than two pixels, where the
// editor keeps its own size: the page covers it, and no smaller whole size would.
TEST (PageEdge, ReachesARoundedWindowEdgeWithTheSmallestWholeSize)
{
    for (const double scale : { 1.25, 1.5, 1.75, 2.0, 2.5 })
        for (const int own : { 475, 539, 646, 760, 909, 1088 })
            for (int window = windowPixels (own, scale); window < own * scale + 2.0; ++window)
            {
                const int edge = pageEdge ((float) (window / scale), (float) (1.0 / scale), own);
                const auto at = ::testing::Message() << "scale " << scale << ", " << own << " in " << window;
                EXPECT_GE (windowPixels (edge, scale), window) << at;
                EXPECT_TRUE (edge == own || windowPixels (edge - 1, scale) < window) << at << ": " << edge;
                EXPECT_LE (edge - own, 2) << at;
            }
}

TEST (PageEdge, KeepsItsOwnEdgeWhereNothingIsRounded)
{
    const struct
    {
        const char* what;
        float windowEdge, windowPixel;
        int own;
    } cases[] = {
        { "scale 1, a window's frame beyond", 1090.0f, 1.0f, 1088 },
        { "a window much larger than the editor", 1000.0f, 1.0f / 1.5f, 909 },
        { "a window smaller than the editor", 538.0f, 1.0f / 1.5f, 539 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pageEdge (c.windowEdge, c.windowPixel, c.own), c.own) << c.what;
}
