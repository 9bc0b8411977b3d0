/*
 * Pure integer arithmetic for the editor's size, apart from the display fractions and the host
 * scale. The editor first derives a limit and a base width from the display, then passes them to
 * the clamping functions. The width is the leading value throughout; heights come from heightFor.
 */
#include "editor/EditorSizing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov::editorSize
{
namespace
{
    int intoRange (int width) { return width <= minWidth ? minWidth : std::min (width, maxWidth); }
} // namespace

int limitFor (std::optional<Area> display)
{
    if (! display)
        return maxWidth;

    // Keep room for the host's title bar and the window frame above and below.
    const int byHeight = (display->height - 64) * designWidth / designHeight;
    // A 1920 x 1040 area gives 976 * 1280 / 760 = 1643, less than its width, so 1643 is the limit.
    // A very low display can make byHeight negative, which intoRange turns into minWidth.
    return intoRange (std::min (byHeight, display->width));
}

int baseWidthFor (std::optional<Area> mainDisplay)
{
    if (! mainDisplay)
        return fallbackBaseWidth;

    const int w = mainDisplay->width;
    const int h = mainDisplay->height;
    const int base = w < 2 * fallbackBaseWidth ? fallbackBaseWidth : std::min (w / 2, 1600);
    const int byWidth = static_cast<int> (w * 0.75);
    const int byHeight = static_cast<int> (h * 0.75) * designWidth / designHeight;
    // For 1920 x 1040 the candidates are 1088, 1440 and 1313, so 1088 wins.
    return intoRange (std::min ({ base, byWidth, byHeight }));
}

Size constrain (Size requested, bool heightOnly, int limit)
{
    // A height that already belongs to the width keeps the width (771 is 1299's height and 1300's).
    const bool byHeight = heightOnly && requested.height != heightFor (requested.width);
    // A height dragged to 800 gives width 1348, whose own height is 800 again.
    const int wanted = byHeight ? widthFor (requested.height) : requested.width;
    const int width = std::max (minWidth, std::min (wanted, std::max (limit, minWidth)));
    return { width, heightFor (width) };
}

bool isWindowRounding (Size laidOut, Size requested, Size window, double scale)
{
    const auto near = [&] (Size size)
    { return std::abs (size.width * scale - window.width) < 2.0 && std::abs (size.height * scale - window.height) < 2.0; };
    const bool changed = laidOut.width != requested.width || laidOut.height != requested.height;
    return std::abs (scale - 1.0) > 1.0e-6 && changed && near (laidOut) && near (requested);
}

int clampStoredWidth (int stored, int limit)
{
    return stored < minWidth ? minWidth : std::min (stored, limit);
}

int zoomWidth (std::int64_t percent, int baseWidth, int limit)
{
    // Dividing the maximum by the base width tests for overflow without multiplying;
    // max(baseWidth, 1) avoids a division by zero.
    if (percent <= 0 || percent > std::numeric_limits<std::int64_t>::max() / std::max (baseWidth, 1))
        return limit;

    const std::int64_t requested = percent * baseWidth / 100;
    if (requested < minWidth)
        return minWidth;
    return static_cast<int> (std::min<std::int64_t> (requested, limit));
}
} // namespace ov::editorSize
