#pragma once

#include <cstdint>
#include <optional>

namespace ov
{
// The page is one 1280 x 760 surface; every editor size keeps that aspect.
namespace editorSize
{
    constexpr int designWidth = 1280;
    constexpr int designHeight = 760;
    constexpr int minWidth = 800;
    constexpr int minHeight = 475;
    constexpr int maxWidth = 2560;
    constexpr int fallbackBaseWidth = 1088;

    // A display's user area (the part not covered by task bars), in host pixels.
    struct Area
    {
        int width = 0;
        int height = 0;
    };

    constexpr int heightFor (int width) { return width * designHeight / designWidth; }

    // The narrowest width whose height reaches the given one.
    constexpr int widthFor (int height) { return (height * designWidth + designHeight - 1) / designHeight; }

    struct Size
    {
        int width = 0;
        int height = 0;
    };

    // The window size for a requested one: its width decides (its height when only the height
    // was dragged), kept within minWidth..limit, and the height always follows heightFor.
    Size constrain (Size requested, bool heightOnly, int limit);

    // At a fractional host scale the VST3 wrapper's window is a pixel or two off the editor's
    // size times the scale (its size check rounds 539 x 1.5 = 808.5 up to 810), and the size it
    // hands back is off the laid-out one by as much. True when both sizes are within that
    // rounding of the window: the laid-out size is still the one shown.
    bool isWindowRounding (Size laidOut, Size requested, Size window, double scale);

    // The largest editor width on a display; 2560 when there is no display.
    int limitFor (std::optional<Area> display);

    // The width a new editor opens at, from the main display.
    int baseWidthFor (std::optional<Area> mainDisplay);

    // A stored width clamped into the editor's range.
    int clampStoredWidth (int stored, int limit);

    // The width for a zoom percentage of the base width; 0 or less asks for the limit.
    // 64-bit so that a huge percentage gives the limit rather than overflowing.
    int zoomWidth (std::int64_t percent, int baseWidth, int limit);
} // namespace editorSize
} // namespace ov
