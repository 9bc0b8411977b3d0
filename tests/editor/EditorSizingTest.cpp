/*
 * Pins the integer arithmetic behind the editor's size: the limit and base width for a display,
 * the 32:19 shape, zoom steps, and the correction of requested sizes. The functions are called
 * with plain values, so no window or display is needed. The last test covers telling a host's
 * rounding at a fractional scale from a real resize.
 */
#include "editor/EditorSizing.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ov::editorSize;

TEST (EditorSizing, LimitAndBaseFollowTheDisplay)
{
    struct Case
    {
        Area area;
        int limit, base;
    };
    // From 2176 pixels of width up, the base here is half the display's width, capped at 1600:
    // 3000 gives 1500 and 3840 gives 1600. 2175 and 2176 sit on either side of the point where the
    // half reaches 1088. On 640 x 480 both results stay at the 800 minimum, though that is wider
    // than the display.
    const Case cases[] = {
        { { 1920, 1040 }, 1643, 1088 },
        { { 3840, 2120 }, 2560, 1600 },
        { { 1366, 728 }, 1118, 919 },
        { { 1024, 700 }, 1024, 800 },
        { { 2560, 1400 }, 2250, 1280 },
        { { 2175, 2000 }, 2175, 1088 },
        { { 2176, 2000 }, 2176, 1088 },
        { { 3000, 2000 }, 2560, 1500 },
        { { 640, 480 }, 800, 800 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (limitFor (c.area), c.limit) << c.area.width << " x " << c.area.height;
        EXPECT_EQ (baseWidthFor (c.area), c.base) << c.area.width << " x " << c.area.height;
    }
}

TEST (EditorSizing, NoDisplayFallsBack)
{
    EXPECT_EQ (limitFor (std::nullopt), 2560);
    EXPECT_EQ (baseWidthFor (std::nullopt), 1088);
}

TEST (EditorSizing, HeightKeepsTheDesignAspect)
{
    // 1643 * 19 / 32 is 975.5, and the height is rounded down.
    EXPECT_EQ (heightFor (1643), 975);
    EXPECT_EQ (heightFor (1088), 646);
    EXPECT_EQ (heightFor (800), 475);
    EXPECT_EQ (heightFor (2560), 1520);
    EXPECT_EQ (heightFor (919), 545);
}

TEST (EditorSizing, StoredWidthIsClamped)
{
    EXPECT_EQ (clampStoredWidth (500, 1643), 800);
    // A stored 0 is treated like any width that is too small.
    EXPECT_EQ (clampStoredWidth (0, 1643), 800);
    EXPECT_EQ (clampStoredWidth (3000, 1643), 1643);
    EXPECT_EQ (clampStoredWidth (1200, 1643), 1200);
}

TEST (EditorSizing, ZoomPercentages)
{
    struct Case
    {
        std::int64_t percent;
        int base, limit, width;
    };
    // The product is cut to whole pixels before the clamp: 87% of 1088 is 946.56 and gives 946.
    // Zero and negative percentages give the limit itself. The last row is the 64-bit maximum over
    // 4096, so its product with a base below 4096 still fits in 64 bits.
    const Case cases[] = {
        { 100, 1088, 1643, 1088 },
        { 150, 1088, 1643, 1632 },
        { 125, 1088, 1643, 1360 },
        { 85, 1088, 1643, 924 },
        { 75, 1088, 1643, 816 },
        { 50, 1088, 1643, 800 },
        { 87, 1088, 1643, 946 },
        { 0, 1088, 1643, 1643 },
        { -5, 1088, 1643, 1643 },
        { 150, 919, 1118, 1118 },
        { 100, 919, 1118, 919 },
        { 85, 919, 1118, 800 },
        { std::numeric_limits<int>::max(), 1088, 1643, 1643 },
        { std::numeric_limits<std::int64_t>::max() / 4096, 1088, 1643, 1643 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zoomWidth (c.percent, c.base, c.limit), c.width) << c.percent;
}

TEST (EditorSizing, ConstrainedSizesFollowTheWidthExactly)
{
    struct Case
    {
        Size requested;
        bool heightOnly;
        int limit;
        Size expected;
    };
    // A size that already fits the rule is kept even when only the height counts: 771 alone would
    // give 1299, but 1300 has that height too. Otherwise the height decides, as 700 gives 1179, or
    // the width does, and the limits apply to the result.
    const Case cases[] = {
        { { 1300, 771 }, false, 2560, { 1300, 771 } },
        { { 1300, 771 }, true, 2560, { 1300, 771 } },
        { { 1300, 800 }, false, 2560, { 1300, 771 } },
        { { 1300, 700 }, true, 2560, { 1179, 700 } },
        { { 1643, 975 }, false, 1118, { 1118, 663 } },
        { { 1118, 663 }, false, 1118, { 1118, 663 } },
        { { 2000, 2000 }, true, 1118, { 1118, 663 } },
        { { 500, 300 }, false, 1643, { 800, 475 } },
        { { 800, 400 }, true, 1643, { 800, 475 } },
    };
    for (const auto& c : cases)
    {
        const auto got = constrain (c.requested, c.heightOnly, c.limit);
        EXPECT_EQ (got.width, c.expected.width) << c.requested.width << " x " << c.requested.height;
        EXPECT_EQ (got.height, c.expected.height) << c.requested.width << " x " << c.requested.height;
    }
    // Runs from the smallest height to the largest. Widths must be rounded up for this: 700 needs
    // 1178.9, and 1178 would give a height of 699.
    for (int h = 475; h <= 1520; ++h)
        ASSERT_GE (heightFor (widthFor (h)), h);
}

// The sizes seen in a host at 1.5: 909 x 539 shown in a 1364 x 810 window came back as 910 x 540.
TEST (EditorSizing, WindowRoundingAtAFractionalScaleKeepsTheLaidOutSize)
{
    using ov::editorSize::isWindowRounding;
    // The window is 1364 / 1.5 = 909.33 wide, which may come back as 909 or 910; both are
    // accepted.
    EXPECT_TRUE (isWindowRounding ({ 909, 539 }, { 910, 540 }, { 1364, 810 }, 1.5));
    EXPECT_TRUE (isWindowRounding ({ 909, 539 }, { 909, 540 }, { 1364, 810 }, 1.5));
    // A window the host really resized, an editor that sized itself, the same size, scale 1.
    EXPECT_FALSE (isWindowRounding ({ 909, 539 }, { 912, 541 }, { 1368, 812 }, 1.5));
    // 1280 x 760 fills the 1920 x 1140 window exactly, so the new size cannot stem from rounding.
    EXPECT_FALSE (isWindowRounding ({ 1280, 760 }, { 909, 539 }, { 1920, 1140 }, 1.5));
    EXPECT_FALSE (isWindowRounding ({ 909, 539 }, { 909, 539 }, { 1364, 810 }, 1.5));
    // At scale 1 there is nothing to round, so even one pixel is a real change.
    EXPECT_FALSE (isWindowRounding ({ 1299, 771 }, { 1300, 771 }, { 1300, 771 }, 1.0));
    // Just after a rescale from 2 to 1 the window is still a pixel taller than 646 x 2: only
    // the old scale recognises it.
    EXPECT_TRUE (isWindowRounding ({ 1088, 646 }, { 1088, 647 }, { 2176, 1293 }, 2.0));
    // 1293 / 2 is 646.5, which rounds up to 647; at scale 1 the same window is about twice the
    // laid-out size.
    EXPECT_FALSE (isWindowRounding ({ 1088, 646 }, { 1088, 647 }, { 2176, 1293 }, 1.0));
}
