#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov
{
// True when two floats differ by no more than float precision of the larger magnitude.
inline bool nearlyEqual (float a, float b) noexcept
{
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b))
           || difference < std::numeric_limits<float>::min();
}

// JUCE 7's SmoothedValue restarts its ramp whenever the target changes at all; a target that only
// differs by rounding must leave a running ramp alone, or a control recomputed every block never settles.
inline void retarget (juce::SmoothedValue<float>& value, float target) noexcept
{
    if (! nearlyEqual (value.getTargetValue(), target))
        value.setTargetValue (target);
}
} // namespace ov
