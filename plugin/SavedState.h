#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ov
{
// The "state" tree from the saved bytes ("VC2!", length, XML text), or an invalid tree when
// they are refused. What comes back is cleaned: a parameter value that is no finite number is
// dropped (the parameter takes its default), and interface values that were numbers before
// the XML round trip are numbers again.
juce::ValueTree readSavedState (const void* data, int sizeInBytes);
} // namespace ov
