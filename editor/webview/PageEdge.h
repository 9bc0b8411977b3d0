#pragma once

#include <algorithm>
#include <cmath>

namespace ovweb
{
// Where the embedded page ends along one axis, in a component's units: at its own edge, or where
// a window's edge lies past it by no more than two window pixels at a scale other than 1 (the
// window's size rounded up), at the smallest whole edge whose window pixels, rounded up as JUCE
// rounds the embedded window's size, reach the window's edge. With one window pixel per unit
// nothing is rounded, and what lies beyond (a window's frame) is not the page's to cover.
inline int pageEdge (float windowEdge, float windowPixel, int own)
{
    if (std::abs (windowPixel - 1.0f) < 1.0e-3f || windowEdge - (float) own > 2.0f * windowPixel + 1.0e-3f)
        return own;
    return std::max (own, (int) std::floor (windowEdge - windowPixel + 1.0e-3f) + 1);
}
} // namespace ovweb
