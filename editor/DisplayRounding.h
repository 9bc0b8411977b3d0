#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ov::display
{
// Values cross the page bridge as integers: the nearest one, halves away from zero.
// Non-finite input never reaches the integer conversion.
inline int roundToInt (double x)
{
    if (std::isnan (x))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int> (std::lround (std::clamp (x, lo, hi)));
}

// A value clamped to [floor, ceiling] in the given unit; below the floor, and NaN, give the floor.
inline int scaledClamped (float x, float floor, float ceiling, float scale)
{
    if (! (x >= floor))
        return roundToInt (floor * scale);
    return roundToInt (std::min (x, ceiling) * scale);
}

// 128-point display curves: tenths of a dB within +-999 dB.
inline int curveTenths (float dB) { return scaledClamped (dB, -999.0f, 999.0f, 10.0f); }

// Meters: tenths of a dB from -120 to +30.
inline int meterTenths (float dB) { return scaledClamped (dB, -120.0f, 30.0f, 10.0f); }

// A linear peak in dB; silence and anything not positive read -120.
inline float peakDb (float linear) { return linear > 0.000001f ? 20.0f * std::log10 (linear) : -120.0f; }

// Unclamped values in hundredths or tenths.
inline int hundredths (double x) { return roundToInt (x * 100.0); }
inline int tenths (double x) { return roundToInt (x * 10.0); }

// The processing load in thousandths, 0..1000.
inline int loadThousandths (double proportion)
{
    const double p = std::isnan (proportion) ? 0.0 : std::clamp (proportion, 0.0, 1.0);
    return roundToInt (p * 100.0 * 10.0);
}
} // namespace ov::display
